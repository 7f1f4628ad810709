// The Brisk... entries of serialgatedrv: each service is one request payload
// for the converter, then a poll for its reply payload until the service
// deadline, then the reply's evaluation.
#include "gateways/serial/brisk.h"

#include <string.h>

#include <type_traits>

#include "gateways/serial/brisk_proto.h"
#include "gateways/serial/protocol.h"
#include "gateways/serial/serial_port.h"
#include "masterapi/gateway_entries.h"

namespace {

// Request payload, then the reply payload over it.
uint8_t msg[BRISK_PAYLOAD_MAX];
// Holds the outcome of the latest service in the codes of brisk.h. It is written through fail() on
// every failure and set to 0 on success, so a caller must read it before the next service call
// replaces it.
int32_t last_error;
// Changes only when an SDO reply is evaluated: an abort reply stores its code, a successful SDO
// clears it. Other failures, such as a missing reply, leave the old code standing, so it means
// something only while last_error is BRISK_ERR_SDO_ABORT.
uint32_t last_abort;

// Settable group time-outs (ms) and the fixed ones.
uint16_t sdo_group_timeout = 500;
// These three mirror what set_timeout() last got the converter to accept, and the service deadline
// is computed from them as twice the value. Opening or closing the port does not put them back to
// 500.
uint16_t lss_group_timeout = 500;
uint16_t lmt_group_timeout = 500;
// General services wait twice this, 20 ms. That group also covers the queue reads, the LSS/LMT
// global mode switches, the information texts and the time-out settings themselves. LMT switch
// mode selective takes eight times the value, 80 ms.
constexpr uint32_t kGeneralTimeout = 10;
// Used only for transmitting a message and for requesting one by remote frame. Reading the
// received-message queue runs on kGeneralTimeout.
constexpr uint32_t kMessageTimeout = 10;
constexpr uint32_t kNmtTimeout = 10;

// Pauses between two "not ready" answers: from the first to the cap,
// doubling, so that a fast converter is asked again soon and a slow one
// costs next to no processor time.
constexpr int64_t kFirstPauseNs = 250000;
// The pauses run 0.25, 0.5, 1, 2 and then 4 ms for as long as the wait lasts, so a finished reply
// is noticed at most about 4 ms late.
constexpr int64_t kLongestPauseNs = 4000000;

// Returns 0, the failure value of the entries, so that callers can store the code and leave in one
// statement: return fail(code).
int32_t fail(int32_t code) {
    last_error = code;
    return 0;
}

// Moves the frame layer's small negative codes into the range brisk.h documents, away from the
// converter's own -1 to -128: a CRC error of -2 becomes -902. It must run before another frame
// call can replace frame_error().
int32_t frame_failure() { return fail(frame_error() + BRISK_ERR_FRAME_BASE); }

// Sends the request in msg[0, len): 1 when acknowledged (last error 0).
int32_t request(int32_t len) {
    // Only the split ...Request entries come here. The reply is not fetched, so 1 says that the
    // converter took the request, not that the service succeeded.
    if (!frame_send(msg, len)) return frame_failure();
    last_error = 0;
    return 1;
}

// Asks once for the reply: its length, or -1 with the last error set.
int32_t receive_once() {
    // The reply overwrites the request in msg. That does no harm, because the evaluation reads
    // nothing but the reply.
    int32_t n = 0;
    if (!frame_receive(msg, &n, BRISK_PAYLOAD_MAX)) {
        frame_failure();
        return -1;
    }
    // May be 0 for an empty payload. evaluate() turns that into BRISK_ERR_UNKNOWN_ANSWER, so
    // callers pass the length on unchecked.
    return n;
}

// Asks for the reply until it arrives or `ms` pass while the converter
// says it is not ready: its length, or -1 with the last error set.
int32_t await(uint32_t ms) {
    // The 64-bit product cannot overflow: even the largest wait used here, 4 * 65535 ms, is about
    // 2.6e11 ns.
    const int64_t deadline = sio_clock_ns() + int64_t(ms) * 1000000;
    int64_t pause = kFirstPauseNs;
    for (;;) {
        int32_t n = 0;
        // The converter is asked before the clock is looked at, so even a wait of 0 ms, as for a
        // switch delay of 0, makes one enquiry.
        if (frame_receive(msg, &n, BRISK_PAYLOAD_MAX)) return n;
        const int64_t now = sio_clock_ns();
        // Only "not ready" is worth another enquiry. Any other frame error ends the wait at once,
        // whatever time is left, and after the deadline "not ready" itself becomes the reported
        // error, -901.
        if (frame_error() != BRISK_FRAME_NOT_READY || now >= deadline) {
            frame_failure();
            return -1;
        }
        // The sleep is cut off at the deadline, which leaves one last enquiry at that moment. With
        // 20 ms and instant answers the enquiries fall at 0, 0.25, 0.75, 1.75, 3.75, 7.75, 11.75,
        // 15.75, 19.75 and 20 ms.
        sio_sleep_until(now + pause < deadline ? now + pause : deadline);
        pause = pause * 2 < kLongestPauseNs ? pause * 2 : kLongestPauseNs;
    }
}

// Sends msg[0, len) and awaits the reply for `ms`.  The request's EOT goes
// out with the first enquiry (frame_request).
int32_t exchange(int32_t len, uint32_t ms) {
    // When the request did not get through there is no reply to wait for, so the frame error is
    // reported without an enquiry. The -1 makes evaluate() return 0 and keep that error.
    if (!frame_request(msg, len)) {
        frame_failure();
        return -1;
    }
    // Provisional: await() or the evaluation of the reply replaces it if the service fails later.
    last_error = 0;
    return await(ms);
}

// Tells evaluate() which positive status bytes are legitimate. A positive status that does not fit
// the kind and its exact length is treated as a reply of unexpected form, not as an error code.
enum class Kind {
    Plain, // success or the converter's negative status
    Sdo,   // also an abort reply of 9 bytes
    Slave  // also a slave error of 2 bytes (LSS/LMT configure and store)
};

// Evaluates a reply of `n` bytes (n < 0: no reply, last error already set).
// Success needs status 0 and exactly `len` bytes, or more than `len` bytes
// when `more` is set.  `code` receives a slave's error code.
int32_t evaluate(int32_t n, int32_t len, bool more, Kind kind, uint8_t *code = nullptr) {
    // Returns without touching last_error, because the frame error stored there says more than any
    // code that could be chosen here.
    if (n < 0) return 0;
    if (n < 1) return fail(BRISK_ERR_UNKNOWN_ANSWER);
    // Read as signed, the status byte separates the two error sources: 0xFF is -1, an error of the
    // converter, while 0x05 is 5, an error passed on from a node.
    const int8_t status = static_cast<int8_t>(msg[0]);
    if (status == BRISK_STATUS_OK) {
        // The exact form refuses replies that are too short and too long alike: with len 2, three
        // bytes give -102. The open form fits replies with variable data: for an SDO read len is
        // 6, so 7 bytes, an object without data, is the shortest one accepted.
        if (more ? n > len : n == len) {
            last_error = 0;
            // Cleared only for SDO services, so an NMT or LSS call between an abort and
            // BriskGetLastAbort() does not lose the abort code.
            if (kind == Kind::Sdo) last_abort = 0;
            return 1;
        }
        return fail(BRISK_ERR_UNKNOWN_ANSWER);
    }
    // An abort reply is status, node, index (2 bytes), subindex and abort code (4 bytes), 9 bytes
    // in all, which puts the code at offset 5. The status value itself is not handed on; the
    // caller gets BRISK_ERR_SDO_ABORT.
    if (status > 0 && kind == Kind::Sdo && n == BRISK_ABORT_REPLY) {
        last_abort = co_get_le32(msg + 5);
        return fail(BRISK_ERR_SDO_ABORT);
    }
    // The status becomes the last error, while the second byte goes to the caller through `code`.
    // This is the one case in which an output is written although the service failed.
    if (status > 0 && kind == Kind::Slave && n == 2) {
        if (code) *code = msg[1];
        return fail(status);
    }
    // The converter's own errors are a lone status byte. A negative status followed by more bytes
    // does not match any known form and falls through to BRISK_ERR_UNKNOWN_ANSWER.
    if (status < 0 && n == 1) return fail(status);
    return fail(BRISK_ERR_UNKNOWN_ANSWER);
}

// Takes and returns 32 bits so that doubling a 16-bit group time-out cannot wrap: 65535 ms gives
// 131070 ms.
uint32_t twice(uint32_t ms) { return 2 * ms; }

// ---- request builders: each returns the payload length ----

int32_t sdo_header(uint8_t cmd, uint8_t node, uint16_t index, uint8_t subindex) {
    // All SDO requests start with these five bytes. For node 5, object 1017h, subindex 0 they are
    // cmd, 05, 17, 10, 00, the index going low byte first.
    msg[0] = cmd;
    msg[1] = node;
    co_put_le16(msg + 2, index);
    msg[4] = subindex;
    return BRISK_SDO_HEADER;
}

// The generic write carries an explicit length field at offset 5, so its data starts at 7; the
// typed writes of write_value() have no such field and start at 5. The length must have passed
// write_sdo_args_ok(), since nothing here keeps the copy within msg.
int32_t put_write_sdo(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                      const uint8_t *data) {
    sdo_header(BRISK_CMD_WRITE_SDO, node, index, subindex);
    co_put_le16(msg + 5, static_cast<uint16_t>(length));
    // A length of 0 is allowed together with a null pointer. The test keeps memcpy from being
    // called with null, which is undefined even for 0 bytes.
    if (length > 0) memcpy(msg + 7, data, size_t(length));
    return 7 + length;
}

// Must run before put_write_sdo(). The lower bound matters as much as the upper one: a negative
// int16_t turned into size_t would be an enormous copy.
bool write_sdo_args_ok(int16_t length, const uint8_t *data) {
    return length >= 0 && length <= BRISK_SDO_DATA_MAX && !(length > 0 && !data);
}

// Payload of the services with a one-byte argument: a node number, a mode or a bit rate index. The
// value is sent as given, so range errors are left for the converter to report.
int32_t put_byte(uint8_t cmd, uint8_t value) {
    msg[0] = cmd;
    msg[1] = value;
    return 2;
}

// Payload of the services with a time argument: the switch delay of activate bit timing and the
// time-out settings. 500 ms goes out as F4 01.
int32_t put_word(uint8_t cmd, uint16_t value) {
    msg[0] = cmd;
    co_put_le16(msg + 1, value);
    return 3;
}

int32_t put_code(uint8_t cmd) {
    msg[0] = cmd;
    return 1;
}

// The data length code sits at offset 3 and up to 8 data bytes follow, so the payload is 4 to 12
// bytes. Both callers check 0 <= length <= 8 and the data pointer first.
int32_t put_transmit(uint16_t id, int16_t length, const uint8_t *data) {
    msg[0] = BRISK_CMD_TRANSMIT;
    co_put_le16(msg + 1, id);
    msg[3] = static_cast<uint8_t>(length);
    if (length > 0) memcpy(msg + 4, data, size_t(length));
    return 4 + length;
}

// Same layout as a transmit request but without data, since a remote frame carries a data length
// code and no bytes.
int32_t put_request(uint16_t id, int16_t length) {
    msg[0] = BRISK_CMD_REQUEST;
    co_put_le16(msg + 1, id);
    msg[3] = static_cast<uint8_t>(length);
    return 4;
}

// One command byte and the four 32-bit parts of the LSS address, 1 + 4 * 4 = 17 bytes. The whole
// address travels in one request, and the reply tells whether a slave was selected.
int32_t put_lss_selective(uint32_t vendor, uint32_t product, uint32_t revision, uint32_t serial) {
    msg[0] = BRISK_CMD_LSS_SWITCH_SELECTIVE;
    co_put_le32(msg + 1, vendor);
    co_put_le32(msg + 5, product);
    co_put_le32(msg + 9, revision);
    co_put_le32(msg + 13, serial);
    return 17;
}

// Looks at no more than one character past the expected length, enough to tell "exactly 7" from
// "longer" without walking through a long text. A shorter text must be refused too, because
// put_lmt_selective() copies a fixed number of bytes and would read past its end.
bool lmt_texts_ok(const char *manufacturer, const char *product, const char *serial) {
    return manufacturer && product && serial &&
           strnlen(manufacturer, BRISK_LMT_NAME_LEN + 1) == BRISK_LMT_NAME_LEN &&
           strnlen(product, BRISK_LMT_NAME_LEN + 1) == BRISK_LMT_NAME_LEN &&
           strnlen(serial, BRISK_LMT_SERIAL_LEN + 1) == BRISK_LMT_SERIAL_LEN;
}

// The three texts stand at fixed offsets without terminators: 1 + 7 + 7 + 14 = 29 bytes. The
// converter can split them only by position, which is why their lengths must be exact.
int32_t put_lmt_selective(const char *manufacturer, const char *product, const char *serial) {
    msg[0] = BRISK_CMD_LMT_SWITCH_SELECTIVE;
    memcpy(msg + 1, manufacturer, BRISK_LMT_NAME_LEN);
    memcpy(msg + 8, product, BRISK_LMT_NAME_LEN);
    memcpy(msg + 15, serial, BRISK_LMT_SERIAL_LEN);
    return 29;
}

int32_t put_lmt_bit_timing(uint8_t table, uint8_t baudrate) {
    msg[0] = BRISK_CMD_LMT_CONFIGURE_BIT;
    msg[1] = table;
    msg[2] = baudrate;
    return 3;
}

// ---- reply readers: evaluate, then hand out the values ----

int32_t sdo_write_done(int32_t n) { return evaluate(n, 5, false, Kind::Sdo); }

// Fits the six typed reads: the reply is the 5-byte SDO header and exactly sizeof(T) value bytes,
// so a 16-bit read accepts 7 bytes and nothing else.
template <typename T>
int32_t sdo_read_done(int32_t n, T *value) {
    if (!evaluate(n, 5 + int32_t(sizeof(T)), false, Kind::Sdo)) return 0;
    // A null address is not an error: the service has run and succeeded, and only the value is
    // dropped.
    if (value) {
        using U = std::make_unsigned_t<T>;
        // The value is put together unsigned, low byte first, and turned into T at the end, so the
        // sign needs no special care and the host's byte order plays no part. For an int16_t the
        // bytes FE FF give FFFEh, which is -2.
        U v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v = U(v | (U(msg[5 + i]) << (8 * i)));
        *value = static_cast<T>(v);
    }
    return 1;
}

// Both pointers must be non-null; the two callers check that before they exchange or receive
// anything.
int32_t read_sdo_done(int32_t n, int16_t *length, uint8_t *data, int16_t maxlength) {
    if (!evaluate(n, 6, true, Kind::Sdo)) return 0;
    // The evaluation has made sure of at least 7 bytes, so both bytes of the size field are really
    // part of this reply and not left over from the request.
    const uint16_t size = co_get_le16(msg + 5);
    *length = static_cast<int16_t>(size);
    // The number of bytes copied is the least of three: the size the reply states, the room the
    // caller gave, and the data bytes received after the 7-byte header. With a stated size of 10,
    // room for 8 and a reply of 12 bytes, 5 bytes are copied.
    int32_t copy = size;
    if (copy > maxlength) copy = maxlength;
    if (copy > n - 7) copy = n - 7;
    if (copy > 0) memcpy(data, msg + 7, size_t(copy));
    return 1;
}

// Node, index and subindex stand at the same offsets in a good reply and in an abort reply, so one
// reader serves both. It must run before msg is used again.
void sdo_echo(uint8_t *node, uint16_t *index, uint8_t *subindex) {
    if (node) *node = msg[1];
    if (index) *index = co_get_le16(msg + 2);
    if (subindex) *subindex = msg[4];
}

// Echo and abort code of an SDO reply after its evaluation `ok`.
int32_t sdo_split_done(int32_t n, int32_t ok, uint8_t *node, uint16_t *index, uint8_t *subindex,
                       uint32_t *abort) {
    // After a failure the echo can be trusted to exist only in a full abort reply. A missing
    // reply, a converter error or a malformed one leaves all four outputs untouched.
    const bool aborted = !ok && last_error == BRISK_ERR_SDO_ABORT && n == BRISK_ABORT_REPLY;
    if (ok || aborted) {
        sdo_echo(node, index, subindex);
        if (abort) *abort = ok ? 0 : last_abort;
    }
    return ok;
}

// For replies of status and one value byte. A status byte alone is refused through `len`,
// otherwise msg[1] would still be the request's argument.
int32_t byte_done(int32_t n, int32_t len, uint8_t *out) {
    if (!evaluate(n, len, false, Kind::Plain)) return 0;
    if (out) *out = msg[1];
    return 1;
}

// Queue reads and remote requests share this layout: status, id (2 bytes), length, then data. Here
// too `length` and `data` must be non-null, while `id` may be null.
int32_t message_done(int32_t n, uint16_t *id, int16_t *length, uint8_t *data) {
    if (!evaluate(n, 3, true, Kind::Plain)) return 0;
    if (id) *id = co_get_le16(msg + 1);
    *length = msg[3];
    int32_t copy = msg[3];
    // The reply's length byte can say up to 255, but callers provide for one CAN frame, so never
    // more than 8 bytes are written. The next line also stops at the end of the bytes received.
    if (copy > 8) copy = 8;
    if (copy > n - 4) copy = n - 4;
    if (copy > 0) memcpy(data, msg + 4, size_t(copy));
    return 1;
}

// `len` is the length of the success reply, which repeats the request's arguments' count: 2 bytes
// in most services, 3 for LMT bit timing. A slave error has 2 bytes in either case.
int32_t slave_done(int32_t n, int32_t len, uint8_t *code) {
    if (!evaluate(n, len, false, Kind::Slave, code)) return 0;
    // A success overwrites the caller's variable with 0, so an error code from an earlier call
    // cannot be taken for a new one. After a frame or converter error the variable keeps its old
    // value.
    if (code) *code = 0;
    return 1;
}

int32_t u32_done(int32_t n, uint32_t *value) {
    if (!evaluate(n, 5, false, Kind::Plain)) return 0;
    if (value) *value = co_get_le32(msg + 1);
    return 1;
}

// Copies exactly `chars` bytes and adds no terminator; the caller's buffer needs room for that
// many and must not be read as a C string as it stands.
int32_t text_done(int32_t n, int32_t chars, char *out) {
    if (!evaluate(n, 1 + chars, false, Kind::Plain)) return 0;
    if (out) memcpy(out, msg + 1, size_t(chars));
    return 1;
}

// The reply is status, a count byte and the characters. A null buffer or a size of 0 or less still
// runs the service and reports its success, but nothing is written.
int32_t info(uint8_t cmd, char *buffer, int16_t size) {
    const int32_t n = exchange(put_code(cmd), twice(kGeneralTimeout));
    if (!evaluate(n, 1, true, Kind::Plain)) return 0;
    if (buffer && size > 0) {
        // Bounded by the characters the reply really holds.
        int32_t copy = msg[1];
        // Keeps one place for the terminator: with size 10 and a text of 20 characters, 9 are
        // copied and buffer[9] becomes the NUL. Size 1 gives an empty text.
        if (copy > size - 1) copy = size - 1;
        // Cannot go negative, because the evaluation demanded more than one byte; with n = 2 the
        // text is empty.
        if (copy > n - 2) copy = n - 2;
        memcpy(buffer, msg + 2, size_t(copy));
        buffer[copy] = '\0';
    }
    return 1;
}

// The converter is told first, and the local copy behind the service deadlines changes only after
// its success reply. A refused or lost request therefore leaves both the caller's `previous` and
// the local value as they were. The exchange itself runs on the general time-out, not on the one
// being changed.
int32_t set_timeout(uint8_t cmd, uint16_t ms, uint16_t *previous, uint16_t *group) {
    const int32_t n = exchange(put_word(cmd, ms), twice(kGeneralTimeout));
    if (!evaluate(n, 3, false, Kind::Plain)) return 0;
    if (previous) *previous = co_get_le16(msg + 1);
    *group = ms;
    return 1;
}

template <typename T>
int32_t read_value(uint8_t cmd, uint8_t node, uint16_t index, uint8_t subindex, T *value) {
    // The request is built in msg while the arguments are evaluated, thus before exchange() sends
    // it. `T` only decides the expected reply length and the conversion; the command has to match
    // its width.
    return sdo_read_done(exchange(sdo_header(cmd, node, index, subindex), twice(sdo_group_timeout)),
                         value);
}

// Signed and unsigned entries share this path and the same commands: the callers cast to the
// unsigned type of equal width, and only `width` bytes are sent. The int16_t -2 becomes FE FF at
// offsets 5 and 6, a payload of 7 bytes.
int32_t write_value(uint8_t cmd, uint8_t node, uint16_t index, uint8_t subindex, uint32_t value,
                    int32_t width) {
    sdo_header(cmd, node, index, subindex);
    for (int32_t i = 0; i < width; ++i) msg[5 + i] = static_cast<uint8_t>(value >> (8 * i));
    return sdo_write_done(exchange(5 + width, twice(sdo_group_timeout)));
}

// The reply has a second byte, which is required but not looked at here; the split entries hand it
// out as the node through nmt_done().
int32_t nmt(uint8_t cmd, uint8_t node) {
    return evaluate(exchange(put_byte(cmd, node), twice(kNmtTimeout)), 2, false, Kind::Plain);
}

// Shared by the five NMT ...Response entries. The reply does not name the service, so the caller
// has to keep track of which request it belongs to.
int32_t nmt_done(uint8_t *node) { return byte_done(receive_once(), 2, node); }

} // namespace

extern "C" {

// ---- connection and settings ----

int32_t BriskInitialize(uint32_t port, uint32_t rate) {
    // An index beyond COM9 (or -1) fails in the port layer, so that the
    // protocol's error says why as for any other port that cannot be opened.
    if (!frame_open(int32_t(port), rate)) return fail(BRISK_ERR_FATAL);
    // Clears the error of an earlier failed attempt. The abort code and the group time-outs are
    // not touched.
    last_error = 0;
    return 1;
}

int32_t BriskTerminate(void) {
    // A failed close is reported with the same code as a failed open, BRISK_ERR_FATAL; the frame
    // layer's own error can be had from BriskGetCommError().
    if (!frame_close()) return fail(BRISK_ERR_FATAL);
    last_error = 0;
    return 1;
}

int32_t BriskGetLastError(void) { return last_error; }
uint32_t BriskGetLastAbort(void) { return last_abort; }
const char *BriskGetVersion(void) {
    return "serialgatedrv 1.0.0 (ferrule serial converter client)";
}
// This and the next two entries go straight to the frame layer: they send no service request and
// leave last_error alone.
uint16_t BriskSetCommTimeout(uint16_t ms) { return frame_set_timeout(ms); }
int32_t BriskSetCommRepeat(int32_t count) { return frame_set_repeat(count); }
int32_t BriskGetCommError(void) { return frame_error(); }

// ---- controller ----

int32_t BriskResetCANInterface(void) {
    return evaluate(exchange(put_code(BRISK_CMD_RESET_CAN), twice(kGeneralTimeout)), 1, false,
                    Kind::Plain);
}

int32_t BriskGetCANStatus(uint8_t *status) {
    return byte_done(exchange(put_code(BRISK_CMD_CAN_STATUS), twice(kGeneralTimeout)), 2, status);
}

int32_t BriskGetCANNodeId(uint8_t *node) {
    return byte_done(exchange(put_code(BRISK_CMD_CAN_NODE_ID), twice(kGeneralTimeout)), 2, node);
}

int32_t BriskGetCANBaudrate(uint8_t *baudrate) {
    return byte_done(exchange(put_code(BRISK_CMD_CAN_BAUDRATE), twice(kGeneralTimeout)), 2,
                     baudrate);
}

int32_t BriskSetCANBaudrate(uint8_t baudrate, uint8_t *previous) {
    return byte_done(
        exchange(put_byte(BRISK_CMD_SET_CAN_BAUDRATE, baudrate), twice(kGeneralTimeout)), 2,
        previous);
}

// ---- SDO ----

int32_t BriskWriteSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                      const uint8_t *data) {
    // Checked before msg is filled, so a bad call neither sends anything nor disturbs the abort
    // code.
    if (!write_sdo_args_ok(length, data)) return fail(BRISK_ERR_FATAL);
    return sdo_write_done(
        exchange(put_write_sdo(node, index, subindex, length, data), twice(sdo_group_timeout)));
}

int32_t BriskWriteInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t value) {
    return write_value(BRISK_CMD_WRITE_U8, node, index, subindex, uint8_t(value), 1);
}
int32_t BriskWriteInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t value) {
    return write_value(BRISK_CMD_WRITE_U16, node, index, subindex, uint16_t(value), 2);
}
int32_t BriskWriteInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t value) {
    return write_value(BRISK_CMD_WRITE_U32, node, index, subindex, uint32_t(value), 4);
}
int32_t BriskWriteUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t value) {
    return write_value(BRISK_CMD_WRITE_U8, node, index, subindex, value, 1);
}
int32_t BriskWriteUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t value) {
    return write_value(BRISK_CMD_WRITE_U16, node, index, subindex, value, 2);
}
int32_t BriskWriteUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t value) {
    return write_value(BRISK_CMD_WRITE_U32, node, index, subindex, value, 4);
}

int32_t BriskReadSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length, uint8_t *data,
                     int16_t maxlength) {
    // Unlike the typed reads, this one insists on its output addresses, because read_sdo_done()
    // writes through them without a test.
    if (!length || !data) return fail(BRISK_ERR_FATAL);
    const int32_t n =
        exchange(sdo_header(BRISK_CMD_READ_SDO, node, index, subindex), twice(sdo_group_timeout));
    return read_sdo_done(n, length, data, maxlength);
}

int32_t BriskReadInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t *value) {
    return read_value(BRISK_CMD_READ_U8, node, index, subindex, value);
}
int32_t BriskReadInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t *value) {
    return read_value(BRISK_CMD_READ_U16, node, index, subindex, value);
}
int32_t BriskReadInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t *value) {
    return read_value(BRISK_CMD_READ_U32, node, index, subindex, value);
}
int32_t BriskReadUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *value) {
    return read_value(BRISK_CMD_READ_U8, node, index, subindex, value);
}
int32_t BriskReadUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value) {
    return read_value(BRISK_CMD_READ_U16, node, index, subindex, value);
}
int32_t BriskReadUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value) {
    return read_value(BRISK_CMD_READ_U32, node, index, subindex, value);
}

int32_t BriskSetSDOTimeout(uint16_t ms, uint16_t *previous) {
    return set_timeout(BRISK_CMD_SET_SDO_TIMEOUT, ms, previous, &sdo_group_timeout);
}

// ---- NMT ----

int32_t BriskStartRemoteNode(uint8_t node) { return nmt(BRISK_CMD_NMT_START, node); }
int32_t BriskStopRemoteNode(uint8_t node) { return nmt(BRISK_CMD_NMT_STOP, node); }
int32_t BriskEnterPreOperationalState(uint8_t node) { return nmt(BRISK_CMD_NMT_PREOP, node); }
int32_t BriskResetNode(uint8_t node) { return nmt(BRISK_CMD_NMT_RESET_NODE, node); }
int32_t BriskResetCommunication(uint8_t node) { return nmt(BRISK_CMD_NMT_RESET_COMM, node); }

// ---- raw messages and the queue ----

int32_t BriskTransmitMessage(uint16_t id, int16_t length, const uint8_t *data) {
    if (length < 0 || length > 8 || (length > 0 && !data)) return fail(BRISK_ERR_FATAL);
    return evaluate(exchange(put_transmit(id, length, data), twice(kMessageTimeout)), 3, false,
                    Kind::Plain);
}

int32_t BriskRequestMessage(uint16_t id, int16_t *length, uint8_t *data) {
    if (!length || !data) return fail(BRISK_ERR_FATAL);
    // `length` works in both directions: going in it is the data length code of the remote frame,
    // and on success it is overwritten with the length from the reply.
    const int32_t n = exchange(put_request(id, *length), twice(kMessageTimeout));
    // The id is already known to the caller, so the echoed one is dropped;
    // BriskRequestMessageResponse() hands it out.
    return message_done(n, nullptr, length, data);
}

int32_t BriskReadQueue(uint16_t *id, int16_t *length, uint8_t *data) {
    if (!length || !data) return fail(BRISK_ERR_FATAL);
    const int32_t n = exchange(put_code(BRISK_CMD_READ_QUEUE), twice(kGeneralTimeout));
    return message_done(n, id, length, data);
}

int32_t BriskGetQueueStatus(uint8_t *status) {
    const int32_t n = exchange(put_code(BRISK_CMD_QUEUE_STATUS), twice(kGeneralTimeout));
    // The reply holds no value byte: status 0 is the whole answer and is passed on as 0. A
    // negative status makes the entry fail and is found in BriskGetLastError().
    if (!evaluate(n, 1, false, Kind::Plain)) return 0;
    if (status) *status = 0;
    return 1;
}

int32_t BriskClearQueue(void) {
    return evaluate(exchange(put_code(BRISK_CMD_CLEAR_QUEUE), twice(kGeneralTimeout)), 1, false,
                    Kind::Plain);
}

// ---- LSS ----

int32_t BriskLSSSwitchModeGlobal(uint8_t mode) {
    return evaluate(exchange(put_byte(BRISK_CMD_LSS_SWITCH_GLOBAL, mode), twice(kGeneralTimeout)),
                    2, false, Kind::Plain);
}

int32_t BriskLSSSwitchModeSelective(uint32_t vendor, uint32_t product, uint32_t revision,
                                    uint32_t serial, uint8_t *selected) {
    return byte_done(
        exchange(put_lss_selective(vendor, product, revision, serial), twice(lss_group_timeout)), 2,
        selected);
}

int32_t BriskLSSConfigureNodeId(uint8_t node, uint8_t *code) {
    return slave_done(
        exchange(put_byte(BRISK_CMD_LSS_CONFIGURE_NODE, node), twice(lss_group_timeout)), 2, code);
}

int32_t BriskLSSConfigureBitTiming(uint8_t baudrate, uint8_t *code) {
    return slave_done(
        exchange(put_byte(BRISK_CMD_LSS_CONFIGURE_BIT, baudrate), twice(lss_group_timeout)), 2,
        code);
}

int32_t BriskLSSActivateBitTiming(uint16_t delay, uint8_t *baudrate) {
    // The wait follows the switch delay instead of the LSS time-out. A delay of 100 ms gives 400
    // ms, and the largest delay, 65535, gives 262140 ms, which the unsigned product holds.
    return byte_done(exchange(put_word(BRISK_CMD_LSS_ACTIVATE_BIT, delay), 4u * delay), 2,
                     baudrate);
}

int32_t BriskLSSStoreConfiguration(uint8_t *code) {
    return slave_done(exchange(put_code(BRISK_CMD_LSS_STORE), twice(lss_group_timeout)), 2, code);
}

int32_t BriskLSSInquireVendorId(uint32_t *value) {
    return u32_done(exchange(put_code(BRISK_CMD_LSS_INQUIRE_VENDOR), twice(lss_group_timeout)),
                    value);
}
int32_t BriskLSSInquireProductCode(uint32_t *value) {
    return u32_done(exchange(put_code(BRISK_CMD_LSS_INQUIRE_PRODUCT), twice(lss_group_timeout)),
                    value);
}
int32_t BriskLSSInquireRevisionNumber(uint32_t *value) {
    return u32_done(exchange(put_code(BRISK_CMD_LSS_INQUIRE_REVISION), twice(lss_group_timeout)),
                    value);
}
int32_t BriskLSSInquireSerialNumber(uint32_t *value) {
    return u32_done(exchange(put_code(BRISK_CMD_LSS_INQUIRE_SERIAL), twice(lss_group_timeout)),
                    value);
}
int32_t BriskLSSInquireNodeId(uint8_t *node) {
    return byte_done(exchange(put_code(BRISK_CMD_LSS_INQUIRE_NODE), twice(lss_group_timeout)), 2,
                     node);
}

int32_t BriskSetLSSTimeout(uint16_t ms, uint16_t *previous) {
    return set_timeout(BRISK_CMD_SET_LSS_TIMEOUT, ms, previous, &lss_group_timeout);
}

// ---- LMT ----

int32_t BriskLMTSwitchModeGlobal(uint8_t mode) {
    return evaluate(exchange(put_byte(BRISK_CMD_LMT_SWITCH_GLOBAL, mode), twice(kGeneralTimeout)),
                    2, false, Kind::Plain);
}

int32_t BriskLMTSwitchModeSelective(const char *manufacturer, const char *product,
                                    const char *serial) {
    if (!lmt_texts_ok(manufacturer, product, serial)) return fail(BRISK_ERR_FATAL);
    // The texts must be checked before this line, as the builder copies fixed lengths. Success is
    // a lone status byte, unlike the LSS counterpart, which also returns a `selected` byte.
    return evaluate(exchange(put_lmt_selective(manufacturer, product, serial), 8 * kGeneralTimeout),
                    1, false, Kind::Plain);
}

int32_t BriskLMTConfigureNodeId(uint8_t node, uint8_t *code) {
    return slave_done(
        exchange(put_byte(BRISK_CMD_LMT_CONFIGURE_NODE, node), twice(lmt_group_timeout)), 2, code);
}

int32_t BriskLMTConfigureBitTiming(uint8_t table, uint8_t baudrate, uint8_t *code) {
    // The request has two arguments, table and bit rate, and the success reply is 3 bytes long; a
    // slave error is still recognised by its 2 bytes.
    return slave_done(exchange(put_lmt_bit_timing(table, baudrate), twice(lmt_group_timeout)), 3,
                      code);
}

int32_t BriskLMTActivateBitTiming(uint16_t delay, uint8_t *baudrate) {
    return byte_done(exchange(put_word(BRISK_CMD_LMT_ACTIVATE_BIT, delay), 4u * delay), 2,
                     baudrate);
}

int32_t BriskLMTStoreConfiguration(uint8_t *code) {
    return slave_done(exchange(put_code(BRISK_CMD_LMT_STORE), twice(lmt_group_timeout)), 2, code);
}

int32_t BriskLMTInquireManufacturerName(char *name) {
    return text_done(
        exchange(put_code(BRISK_CMD_LMT_INQUIRE_MANUFACTURER), twice(lmt_group_timeout)),
        BRISK_LMT_NAME_LEN, name);
}
int32_t BriskLMTInquireProductName(char *name) {
    return text_done(exchange(put_code(BRISK_CMD_LMT_INQUIRE_PRODUCT), twice(lmt_group_timeout)),
                     BRISK_LMT_NAME_LEN, name);
}
int32_t BriskLMTInquireSerialNumber(char *serial) {
    return text_done(exchange(put_code(BRISK_CMD_LMT_INQUIRE_SERIAL), twice(lmt_group_timeout)),
                     BRISK_LMT_SERIAL_LEN, serial);
}

int32_t BriskSetLMTTimeout(uint16_t ms, uint16_t *previous) {
    return set_timeout(BRISK_CMD_SET_LMT_TIMEOUT, ms, previous, &lmt_group_timeout);
}

// ---- information texts ----

int32_t BriskGetFirmwareVersion(char *buffer, int16_t size) {
    return info(BRISK_CMD_FIRMWARE, buffer, size);
}
int32_t BriskGetHardwareVersion(char *buffer, int16_t size) {
    return info(BRISK_CMD_HARDWARE, buffer, size);
}
int32_t BriskGetCopyright(char *buffer, int16_t size) {
    return info(BRISK_CMD_COPYRIGHT, buffer, size);
}

// ---- split entries: the request alone, then one reply without a deadline ----

int32_t BriskWriteSDORequest(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                             const uint8_t *data) {
    if (!write_sdo_args_ok(length, data)) return fail(BRISK_ERR_FATAL);
    return request(put_write_sdo(node, index, subindex, length, data));
}

int32_t BriskWriteSDOReponse(uint8_t *node, uint16_t *index, uint8_t *subindex, uint32_t *abort) {
    const int32_t n = receive_once();
    // The inner call evaluates the reply and sets last_error and last_abort before
    // sdo_split_done() runs, which relies on both to tell an abort from other failures. `n` is
    // passed twice because the length decides there as well.
    return sdo_split_done(n, sdo_write_done(n), node, index, subindex, abort);
}

int32_t BriskReadSDORequest(uint8_t node, uint16_t index, uint8_t subindex) {
    return request(sdo_header(BRISK_CMD_READ_SDO, node, index, subindex));
}

int32_t BriskReadSDOReponse(int16_t *length, uint8_t *data, int16_t maxlength, uint8_t *node,
                            uint16_t *index, uint8_t *subindex, uint32_t *abort) {
    // Tested ahead of receive_once(), so a call with a null address does not ask the converter for
    // the reply. `node`, `index`, `subindex` and `abort` may be null.
    if (!length || !data) return fail(BRISK_ERR_FATAL);
    const int32_t n = receive_once();
    return sdo_split_done(n, read_sdo_done(n, length, data, maxlength), node, index, subindex,
                          abort);
}

int32_t BriskStartRemoteNodeRequest(uint8_t node) {
    return request(put_byte(BRISK_CMD_NMT_START, node));
}
int32_t BriskStartRemoteNodeResponse(uint8_t *node) { return nmt_done(node); }
int32_t BriskStopRemoteNodeRequest(uint8_t node) {
    return request(put_byte(BRISK_CMD_NMT_STOP, node));
}
int32_t BriskStopRemoteNodeResponse(uint8_t *node) { return nmt_done(node); }
int32_t BriskEnterPreOperationalStateRequest(uint8_t node) {
    return request(put_byte(BRISK_CMD_NMT_PREOP, node));
}
int32_t BriskEnterPreOperationalStateResponse(uint8_t *node) { return nmt_done(node); }
int32_t BriskResetNodeRequest(uint8_t node) {
    return request(put_byte(BRISK_CMD_NMT_RESET_NODE, node));
}
int32_t BriskResetNodeResponse(uint8_t *node) { return nmt_done(node); }
int32_t BriskResetCommunicationRequest(uint8_t node) {
    return request(put_byte(BRISK_CMD_NMT_RESET_COMM, node));
}
int32_t BriskResetCommunicationResponse(uint8_t *node) { return nmt_done(node); }

int32_t BriskTransmitMessageRequest(uint16_t id, int16_t length, const uint8_t *data) {
    if (length < 0 || length > 8 || (length > 0 && !data)) return fail(BRISK_ERR_FATAL);
    return request(put_transmit(id, length, data));
}
int32_t BriskTransmitMessageResponse(uint16_t *id) {
    // If the reply is not ready yet, this returns 0 with -901, and the caller may call the entry
    // again later. The same holds for the other ...Response entries, which all ask once.
    const int32_t n = receive_once();
    if (!evaluate(n, 3, false, Kind::Plain)) return 0;
    if (id) *id = co_get_le16(msg + 1);
    return 1;
}

int32_t BriskRequestMessageRequest(uint16_t id, int16_t length) {
    // Here the data length code comes by value, since the reply's length is delivered by the
    // separate response entry.
    return request(put_request(id, length));
}
int32_t BriskRequestMessageResponse(uint16_t *id, int16_t *length, uint8_t *data) {
    if (!length || !data) return fail(BRISK_ERR_FATAL);
    return message_done(receive_once(), id, length, data);
}

int32_t BriskReadQueueRequest(void) { return request(put_code(BRISK_CMD_READ_QUEUE)); }
int32_t BriskReadQueueResponse(uint16_t *id, int16_t *length, uint8_t *data) {
    if (!length || !data) return fail(BRISK_ERR_FATAL);
    return message_done(receive_once(), id, length, data);
}

int32_t BriskLSSSwitchModeGlobalRequest(uint8_t mode) {
    return request(put_byte(BRISK_CMD_LSS_SWITCH_GLOBAL, mode));
}
int32_t BriskLSSSwitchModeGlobalResponse(void) {
    return evaluate(receive_once(), 2, false, Kind::Plain);
}
int32_t BriskLSSSwitchModeSelectiveRequest(uint32_t vendor, uint32_t product, uint32_t revision,
                                           uint32_t serial) {
    return request(put_lss_selective(vendor, product, revision, serial));
}
int32_t BriskLSSSwitchModeSelectiveResponse(uint8_t *selected) {
    return byte_done(receive_once(), 2, selected);
}
int32_t BriskLSSConfigureNodeIdRequest(uint8_t node) {
    return request(put_byte(BRISK_CMD_LSS_CONFIGURE_NODE, node));
}
int32_t BriskLSSConfigureNodeIdResponse(uint8_t *code) {
    return slave_done(receive_once(), 2, code);
}
int32_t BriskLSSConfigureBitTimingRequest(uint8_t baudrate) {
    return request(put_byte(BRISK_CMD_LSS_CONFIGURE_BIT, baudrate));
}
int32_t BriskLSSConfigureBitTimingResponse(uint8_t *code) {
    return slave_done(receive_once(), 2, code);
}
int32_t BriskLSSActivateBitTimingRequest(uint16_t delay) {
    return request(put_word(BRISK_CMD_LSS_ACTIVATE_BIT, delay));
}
int32_t BriskLSSActivateBitTimingResponse(uint8_t *baudrate) {
    return byte_done(receive_once(), 2, baudrate);
}
int32_t BriskLSSStoreConfigurationRequest(void) { return request(put_code(BRISK_CMD_LSS_STORE)); }
int32_t BriskLSSStoreConfigurationResponse(uint8_t *code) {
    return slave_done(receive_once(), 2, code);
}
int32_t BriskLSSInquireVendorIdRequest(void) {
    return request(put_code(BRISK_CMD_LSS_INQUIRE_VENDOR));
}
int32_t BriskLSSInquireVendorIdResponse(uint32_t *value) { return u32_done(receive_once(), value); }
int32_t BriskLSSInquireProductCodeRequest(void) {
    return request(put_code(BRISK_CMD_LSS_INQUIRE_PRODUCT));
}
int32_t BriskLSSInquireProductCodeResponse(uint32_t *value) {
    return u32_done(receive_once(), value);
}
int32_t BriskLSSInquireRevisionNumberRequest(void) {
    return request(put_code(BRISK_CMD_LSS_INQUIRE_REVISION));
}
int32_t BriskLSSInquireRevisionNumberResponse(uint32_t *value) {
    return u32_done(receive_once(), value);
}
int32_t BriskLSSInquireSerialNumberRequest(void) {
    return request(put_code(BRISK_CMD_LSS_INQUIRE_SERIAL));
}
int32_t BriskLSSInquireSerialNumberResponse(uint32_t *value) {
    return u32_done(receive_once(), value);
}
int32_t BriskLSSInquireNodeIdRequest(void) { return request(put_code(BRISK_CMD_LSS_INQUIRE_NODE)); }
int32_t BriskLSSInquireNodeIdResponse(uint8_t *node) { return byte_done(receive_once(), 2, node); }

int32_t BriskLMTSwitchModeGlobalRequest(uint8_t mode) {
    return request(put_byte(BRISK_CMD_LMT_SWITCH_GLOBAL, mode));
}
int32_t BriskLMTSwitchModeGlobalResponse(void) {
    return evaluate(receive_once(), 2, false, Kind::Plain);
}
int32_t BriskLMTSwitchModeSelectiveRequest(const char *manufacturer, const char *product,
                                           const char *serial) {
    // The same exact-length rule as in the combined entry, because the same builder copies the
    // texts.
    if (!lmt_texts_ok(manufacturer, product, serial)) return fail(BRISK_ERR_FATAL);
    return request(put_lmt_selective(manufacturer, product, serial));
}
int32_t BriskLMTSwitchModeSelectiveResponse(void) {
    return evaluate(receive_once(), 1, false, Kind::Plain);
}
int32_t BriskLMTConfigureNodeIdRequest(uint8_t node) {
    return request(put_byte(BRISK_CMD_LMT_CONFIGURE_NODE, node));
}
int32_t BriskLMTConfigureNodeIdResponse(uint8_t *code) {
    return slave_done(receive_once(), 2, code);
}
int32_t BriskLMTConfigureBitTimingRequest(uint8_t table, uint8_t baudrate) {
    return request(put_lmt_bit_timing(table, baudrate));
}
int32_t BriskLMTConfigureBitTimingResponse(uint8_t *code) {
    // Must agree with the 3 bytes the combined entry expects; with 2, a good reply would be
    // reported as BRISK_ERR_UNKNOWN_ANSWER.
    return slave_done(receive_once(), 3, code);
}
int32_t BriskLMTActivateBitTimingRequest(uint16_t delay) {
    return request(put_word(BRISK_CMD_LMT_ACTIVATE_BIT, delay));
}
int32_t BriskLMTActivateBitTimingResponse(uint8_t *baudrate) {
    return byte_done(receive_once(), 2, baudrate);
}
int32_t BriskLMTStoreConfigurationRequest(void) { return request(put_code(BRISK_CMD_LMT_STORE)); }
int32_t BriskLMTStoreConfigurationResponse(uint8_t *code) {
    return slave_done(receive_once(), 2, code);
}
int32_t BriskLMTInquireManufacturerNameRequest(void) {
    return request(put_code(BRISK_CMD_LMT_INQUIRE_MANUFACTURER));
}
int32_t BriskLMTInquireManufacturerNameResponse(char *name) {
    return text_done(receive_once(), BRISK_LMT_NAME_LEN, name);
}
int32_t BriskLMTInquireProductNameRequest(void) {
    return request(put_code(BRISK_CMD_LMT_INQUIRE_PRODUCT));
}
int32_t BriskLMTInquireProductNameResponse(char *name) {
    return text_done(receive_once(), BRISK_LMT_NAME_LEN, name);
}
int32_t BriskLMTInquireSerialNumberRequest(void) {
    return request(put_code(BRISK_CMD_LMT_INQUIRE_SERIAL));
}
int32_t BriskLMTInquireSerialNumberResponse(char *serial) {
    // Writes 14 characters, twice as many as the two name entries, again without a terminator.
    return text_done(receive_once(), BRISK_LMT_SERIAL_LEN, serial);
}

} // extern "C"

// masterapi binds these entries by name: each must have the prototype its
// list gives.
#define BRISK_CHECK(ret, name, params) \
    static_assert(std::is_same_v<decltype(&Brisk##name), ret(*) params>, #name);
// Expands to one static_assert for each entry of the list, so a changed signature stops the build
// instead of letting masterapi call through a pointer of the wrong type. It produces no code at
// run time.
API_GATEWAY_ENTRIES(BRISK_CHECK)
#undef BRISK_CHECK
