// ipgatedrv: the exported TCPopen... entries, the connection to the gateway
// and the transaction behind every service (send one request line, wait for
// the reply line with the same sequence number).
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <type_traits>

#include "gateways/tcp/base64.h"
#include "gateways/tcp/ipgatedrv.h"
#include "gateways/tcp/tcp_eval.h"
#include "master/cop_api.h"
#include "masterapi/gateway_entries.h"
#include "masterapi/masterapi.h"

namespace {

// Each byte starts a fresh wait, so a line that trickles in may take much longer than this in
// total.
constexpr int kReplyByteTimeoutMs = 66000; // per received byte
constexpr int kConnectTimeoutMs = 10000;

// -1 means not connected; transact and TCPopenTerminate test for that. The entries share this
// state and the one line buffer, so a service must finish before the next begins.
int connection = -1;
// tcp_line_sequence gives 0 for a line without a number. Starting at 1 means such a line matches
// no request until the counter wraps round to 0.
int32_t sequence = 1; // never reset while the library is loaded
// Holds the request until it is sent, then each received line in turn. The extra byte is for the
// NUL.
char line[IPGATE_LINE_MAX + 1];
bool line_cut; // the last line received was longer than the buffer
// Result code of the latest service, 0 after a success. A service therefore overwrites the code of
// the one before it.
int32_t last_error;
// Changed only by the evaluators that get its address: write, number, domain and text. After other
// services it still holds the older value.
uint32_t last_abort;

// Turns an internal code into the interface's result: code 0 returns 1, any other code returns 0
// and is kept for TCPopenGetLastError.
int32_t finish(int32_t code) {
    last_error = code;
    return code == 0 ? 1 : 0;
}

// The result is a parameter because some entries return 1 although the last error says not
// supported.
int32_t unsupported(int32_t result) {
    last_error = CANOPEN_ERR_NOT_SUPPORTED;
    return result;
}

// Adding in unsigned arithmetic lets the counter wrap from 2147483647 to -2147483648 without
// signed overflow.
int32_t take_sequence() {
    const int32_t s = sequence;
    sequence = int32_t(uint32_t(sequence) + 1u);
    return s;
}

// Formats "[seq] " and the request into the line buffer (cut at its size).
void vformat_request(int32_t seq, const char *format, va_list args) {
    // The request is written over the NUL of the head: number 7 and "%u start\r\n" with node 5
    // give "[7] 5 start\r\n".
    const int head = snprintf(line, sizeof line, "[%li] ", long(seq));
    vsnprintf(line + head, sizeof line - size_t(head), format, args);
}

__attribute__((format(printf, 2, 3))) void format_request(int32_t seq, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vformat_request(seq, format, args);
    va_end(args);
}

// Resetting to -1 keeps a descriptor number that the system may hand out again from being used or
// closed here.
void close_connection() {
    if (connection >= 0) close(connection);
    connection = -1;
}

// Receives one line into the buffer, one byte per read, waiting at most
// kReplyByteTimeoutMs for each byte.  False when no line came: time-out,
// receive failure, or the gateway closed the connection before a byte.
bool receive_line() {
    // The buffer is emptied first and ends with a NUL after each byte, so a failed wait leaves a
    // valid string and not the old request.
    size_t n = 0;
    line_cut = false;
    line[0] = '\0';
    for (;;) {
        pollfd p{connection, POLLIN, 0};
        const int ready = poll(&p, 1, kReplyByteTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char c;
        // Reading single bytes takes nothing past the line end from the socket. The next line
        // stays in the kernel, and no rest has to be carried over between calls.
        const ssize_t got = recv(connection, &c, 1, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After such an unfinished last line the next call finds n at 0 and returns false, which
        // ends the loop in transact.
        if (got == 0) return n > 0; // closed: what came so far is the last line
        // Bytes beyond the limit are dropped but still read up to the line feed, so the next call
        // starts at the beginning of a line. n stops at IPGATE_LINE_MAX, the index of the spare
        // byte for the NUL.
        if (n < IPGATE_LINE_MAX) line[n++] = c;
        else line_cut = true;
        line[n] = '\0';
        if (c == '\n') return true;
    }
}

// Sends the request in the line buffer and waits for the reply carrying
// `seq`, which is then in the line buffer.  0, -793 or -794.
int32_t transact(int32_t seq) {
    if (connection < 0) return IPGATE_ERR_SEND;
    const size_t length = strlen(line);
    ssize_t sent;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the host process.
    do sent = send(connection, line, length, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) return IPGATE_ERR_SEND;
    // Lines with another number are dropped, such as the late reply to a service that timed out: a
    // request numbered 8 skips "[7] ..." and reads on. Each dropped line starts the byte time-out
    // again.
    while (receive_line())
        if (tcp_line_sequence(line) == seq) return 0;
    // The connection stays open after a failed wait. A reply that still arrives is skipped by the
    // next service because its number differs.
    return IPGATE_ERR_RECEIVE;
}

// One complete service with the plain evaluator.
__attribute__((format(printf, 1, 2))) int32_t plain_service(const char *format, ...) {
    const int32_t seq = take_sequence();
    va_list args;
    va_start(args, format);
    vformat_request(seq, format, args);
    va_end(args);
    // The line is evaluated only when transact returned 0; after a failure it holds the request or
    // an incomplete reply.
    int32_t r = transact(seq);
    if (r == 0) r = tcp_eval_plain(line);
    return finish(r);
}

// Sets `what` to `value` with the plain evaluator.  The gateway does not
// tell the former value: `previous` becomes 0 once a reply came.
template <typename T>
int32_t setting_service(const char *what, unsigned value, T *previous) {
    // A time-out of 500 is sent as "set sdo_timeout 500". Without a reply *previous stays
    // untouched; with one it becomes 0 even if the gateway reports an error.
    const int32_t seq = take_sequence();
    format_request(seq, "%s %u\r\n", what, value);
    int32_t r = transact(seq);
    if (r == 0) {
        if (previous) *previous = 0;
        r = tcp_eval_plain(line);
    }
    return finish(r);
}

// The caller must have put the complete request, carrying this same number, into the line buffer.
int32_t write_service(int32_t seq) {
    int32_t r = transact(seq);
    if (r == 0) r = tcp_eval_write(line, &last_abort);
    return finish(r);
}

// `type` is the word sent to the gateway, while `bits` and `is_signed` steer the evaluator. All
// three must describe the integer that `value` points to, or the store has the wrong width. Node
// 5, index 0x1000, subindex 0 as "u32" sends "5 read 0x1000 0x0 u32".
int32_t read_number(uint8_t node, uint16_t index, uint8_t subindex, const char *type, int bits,
                    int is_signed, void *value) {
    const int32_t seq = take_sequence();
    format_request(seq, "%u read 0x%lX 0x%X %s\r\n", unsigned(node), (unsigned long)index,
                   unsigned(subindex), type);
    int32_t r = transact(seq);
    if (r == 0) r = tcp_eval_number(line, bits, is_signed, value, &last_abort);
    return finish(r);
}

int32_t text_service(const char *what, char *buffer, int16_t size) {
    const int32_t seq = take_sequence();
    format_request(seq, "info %s\r\n", what);
    int32_t r = transact(seq);
    if (r == 0) r = tcp_eval_text(line, buffer, size, &last_abort);
    return finish(r);
}

} // namespace

extern "C" {

// The old connection is closed before the new one is tried, so a failed call leaves none. The
// address is in host byte order, its first octet in the highest byte.
int32_t TCPopenInitialize(uint32_t address, uint32_t port) {
    close_connection(); // a second Initialize replaces the connection
    // Close-on-exec keeps the socket out of programs the host process starts.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return finish(IPGATE_ERR_SOCKET);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(address);
    // Connect without blocking and wait a bounded time, so that an address
    // that swallows the request does not hold the caller for minutes.
    int err = 0;
    if (connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            // A connect in progress makes the socket writable when it ends, whether it succeeded
            // or failed.
            pollfd p{s, POLLOUT, 0};
            int ready;
            do ready = poll(&p, 1, kConnectTimeoutMs);
            while (ready < 0 && errno == EINTR);
            // SO_ERROR holds the outcome of the connect. It overwrites the EINPROGRESS in err,
            // with 0 on success, so the test below sees the final state.
            socklen_t len = sizeof err;
            if (ready <= 0) err = ETIMEDOUT;
            else if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
    }
    if (err) {
        close(s);
        return finish(IPGATE_ERR_CONNECT);
    }
    // Back to blocking mode: transact retries send only on EINTR, so a full send buffer would
    // otherwise fail the service.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    // Otherwise the kernel may hold back a small segment until earlier data is acknowledged. The
    // result is ignored, since a failure costs only delay.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // one small line each way
    connection = s;
    return finish(0);
}

// Terminating without a connection is an error, so a second call in a row returns 0.
int32_t TCPopenTerminate(void) {
    if (connection < 0) return finish(IPGATE_ERR_CLOSE);
    const int r = close(connection);
    connection = -1;
    // Linux releases the descriptor even when close reports EINTR, so that counts as success and
    // close is not repeated.
    return finish(r == 0 || errno == EINTR ? 0 : IPGATE_ERR_CLOSE);
}

// This is the command of TCPopenSetCANBaudrate with a fixed 4, whatever value was set before.
int32_t TCPopenResetCANInterface(void) { return plain_service("init 4\r\n"); }

// Nothing is asked of the gateway: the status is a constant, and the call returns 1 while the last
// error says not supported.
int32_t TCPopenGetCANStatus(uint8_t *status) {
    if (status) *status = COP_STATUS_CR;
    return unsupported(1);
}

int32_t TCPopenGetCANNodeId(uint8_t *) { return unsupported(0); }

int32_t TCPopenGetCANBaudrate(uint8_t *baudrate) {
    if (baudrate) *baudrate = 0xFF;
    return unsupported(1);
}

int32_t TCPopenSetCANBaudrate(uint8_t baudrate, uint8_t *previous) {
    return setting_service("init", baudrate, previous);
}

int32_t TCPopenSetSDOTimeout(uint16_t ms, uint16_t *previous) {
    return setting_service("set sdo_timeout", ms, previous);
}

// The head is formatted with the coming sequence number before it is taken, so a refused call uses
// up none. Nothing may take a number between the two steps.
int32_t TCPopenWriteSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                        const uint8_t *data) {
    // The longest head has 38 characters: 14 for "[-2147483648] " and 24 for the largest node,
    // index and subindex with their words. It is never cut.
    char head[64];
    const int head_length =
        snprintf(head, sizeof head, "[%li] %u write 0x%lX 0x%X d ", long(sequence), unsigned(node),
                 (unsigned long)index, unsigned(subindex));
    // A negative length counts as 0 and writes an empty value; data may then be null. The sum
    // below, for 3 bytes after the head "[7] 5 write 0x2000 0x1 d ", is 25 + 4 + 2 = 31
    // characters.
    const size_t count = length > 0 ? size_t(length) : 0;
    // A request that does not fit one line would reach the gateway cut and
    // without its line end: refuse it before anything is sent.
    if (size_t(head_length) + b64_encoded_size(count) + 2 > IPGATE_LINE_MAX)
        return finish(COP_ERR_PARAM);
    if (count && !data) return finish(COP_ERR_NULL);
    const int32_t seq = take_sequence();
    memcpy(line, head, size_t(head_length));
    size_t n = size_t(head_length);
    n += b64_encode(data, count, line + n, IPGATE_LINE_MAX - n);
    // Three bytes: the line end and the NUL, which strlen in transact needs.
    memcpy(line + n, "\r\n", 3);
    return write_service(seq);
}

// value_format must be a string literal, as it is joined with its neighbours. value_cast must give
// the exact type its conversion expects, because the value passes through variable arguments.
#define WRITE_ENTRY(name, type, value_format, value_cast)                               \
    int32_t TCPopen##name(uint8_t node, uint16_t index, uint8_t subindex, type value) { \
        const int32_t seq = take_sequence();                                            \
        format_request(seq, "%u write 0x%lX 0x%X " value_format "\r\n", unsigned(node), \
                       (unsigned long)index, unsigned(subindex), value_cast(value));    \
        return write_service(seq);                                                      \
    }
// Unsigned values go out in hexadecimal and signed ones in decimal with a sign: 200 becomes "u8
// 0xC8", -5 becomes "i8 -5" and 5 becomes "i8 +5".
WRITE_ENTRY(WriteUnsigned8, uint8_t, "u8 0x%X", unsigned)
WRITE_ENTRY(WriteUnsigned16, uint16_t, "u16 0x%X", unsigned)
WRITE_ENTRY(WriteUnsigned32, uint32_t, "u32 0x%lX", (unsigned long))
WRITE_ENTRY(WriteInteger8, int8_t, "i8 %+i", int)
WRITE_ENTRY(WriteInteger16, int16_t, "i16 %+i", int)
WRITE_ENTRY(WriteInteger32, int32_t, "i32 %+li", (long))
#undef WRITE_ENTRY

int32_t TCPopenReadSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length,
                       uint8_t *data, int16_t maxlength) {
    const int32_t seq = take_sequence();
    format_request(seq, "%u read 0x%lX 0x%X d\r\n", unsigned(node), (unsigned long)index,
                   unsigned(subindex));
    int32_t r = transact(seq);
    // An error from the evaluator takes precedence over the cut check. When that check fails the
    // call, length and data may already be filled and must be ignored.
    if (r == 0) r = tcp_eval_domain(line, length, data, maxlength, &last_abort);
    // A value cut at the line limit is incomplete: never report it whole.
    if (r == 0 && line_cut) r = COP_ERR_FORMAT;
    return finish(r);
}

int32_t TCPopenReadUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *value) {
    return read_number(node, index, subindex, "u8", 8, 0, value);
}
int32_t TCPopenReadUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value) {
    return read_number(node, index, subindex, "u16", 16, 0, value);
}
int32_t TCPopenReadUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value) {
    return read_number(node, index, subindex, "u32", 32, 0, value);
}
// For signed types the number syntax accepts a leading sign and extends bit patterns: 0xFB in 8
// bits is -5.
int32_t TCPopenReadInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t *value) {
    return read_number(node, index, subindex, "i8", 8, 1, value);
}
int32_t TCPopenReadInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t *value) {
    return read_number(node, index, subindex, "i16", 16, 1, value);
}
int32_t TCPopenReadInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t *value) {
    return read_number(node, index, subindex, "i32", 32, 1, value);
}

// The node number is not range checked here; an error the gateway reports for it comes back as
// -600 - n.
int32_t TCPopenStartRemoteNode(uint8_t node) {
    return plain_service("%u start\r\n", unsigned(node));
}
int32_t TCPopenStopRemoteNode(uint8_t node) { return plain_service("%u stop\r\n", unsigned(node)); }
int32_t TCPopenEnterPreOperationalState(uint8_t node) {
    return plain_service("%u preoperational\r\n", unsigned(node));
}
int32_t TCPopenResetNode(uint8_t node) {
    return plain_service("%u reset node\r\n", unsigned(node));
}
int32_t TCPopenResetCommunication(uint8_t node) {
    return plain_service("%u reset communication\r\n", unsigned(node));
}

// Identifier 0x181 with the bytes 1 and 2 is sent as "send 0x181 2 0x1 0x2". Data may be null only
// for length 0.
int32_t TCPopenTransmitMessage(uint16_t id, int16_t length, const uint8_t *data) {
    if (length != 0 && !data) return finish(COP_ERR_NULL);
    // A CAN message has at most 8 bytes, as for the CAN drivers; more would
    // read past the caller's message and could cut the line.
    if (length > 8) return finish(COP_ERR_PARAM);
    const int32_t seq = take_sequence();
    format_request(seq, "send 0x%03X %i", unsigned(id), int(length));
    size_t n = strlen(line);
    // snprintf returns the length it wanted to write, so n can pass the end of the buffer. The
    // bound on n stops the loop before the remaining size would underflow.
    for (int i = 0; i < length && n < IPGATE_LINE_MAX; ++i)
        n += size_t(snprintf(line + n, sizeof line - n, " 0x%X", unsigned(data[i])));
    if (n < IPGATE_LINE_MAX) snprintf(line + n, sizeof line - n, "\r\n");
    int32_t r = transact(seq);
    if (r == 0) r = tcp_eval_plain(line);
    return finish(r);
}

// *length is read as the requested byte count before the evaluator gets it, so the caller must set
// it on each call.
int32_t TCPopenRequestMessage(uint16_t id, int16_t *length, uint8_t *data) {
    if (!length) return finish(COP_ERR_NULL);
    const int32_t seq = take_sequence();
    format_request(seq, "send 0x%03X rtr %i\r\n", unsigned(id), int(*length));
    int32_t r = transact(seq);
    if (r == 0) r = tcp_eval_remote(line, length, data);
    return finish(r);
}

// An empty queue also returns 0; only the last error, -30, tells it from a failure.
int32_t TCPopenReadQueue(uint16_t *id, int16_t *length, uint8_t *data) {
    const int32_t seq = take_sequence();
    format_request(seq, "receive\r\n");
    int32_t r = transact(seq);
    if (r == 0) r = tcp_eval_message(line, id, length, data);
    return finish(r);
}

int32_t TCPopenGetQueueStatus(uint8_t *) { return unsupported(0); }
int32_t TCPopenClearQueue(void) { return unsupported(0); }

// The LSS and LMT services below send nothing, use no sequence number and leave their out-values
// untouched.
int32_t TCPopenLSSSwitchModeGlobal(uint8_t) { return unsupported(0); }
int32_t TCPopenLSSSwitchModeSelective(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t *) {
    return unsupported(0);
}
int32_t TCPopenLSSConfigureNodeId(uint8_t, uint8_t *) { return unsupported(0); }
int32_t TCPopenLSSConfigureBitTiming(uint8_t, uint8_t *) { return unsupported(0); }
int32_t TCPopenLSSActivateBitTiming(uint16_t, uint8_t *) { return unsupported(0); }
int32_t TCPopenLSSStoreConfiguration(uint8_t *) { return unsupported(0); }
int32_t TCPopenLSSInquireVendorId(uint32_t *) { return unsupported(0); }
int32_t TCPopenLSSInquireProductCode(uint32_t *) { return unsupported(0); }
int32_t TCPopenLSSInquireRevisionNumber(uint32_t *) { return unsupported(0); }
int32_t TCPopenLSSInquireSerialNumber(uint32_t *) { return unsupported(0); }
int32_t TCPopenLSSInquireNodeId(uint8_t *) { return unsupported(0); }
int32_t TCPopenLMTSwitchModeGlobal(uint8_t) { return unsupported(0); }
int32_t TCPopenLMTSwitchModeSelective(const char *, const char *, const char *) {
    return unsupported(0);
}
int32_t TCPopenLMTConfigureNodeId(uint8_t, uint8_t *) { return unsupported(0); }
int32_t TCPopenLMTConfigureBitTiming(uint8_t, uint8_t, uint8_t *) { return unsupported(0); }
int32_t TCPopenLMTActivateBitTiming(uint16_t, uint8_t *) { return unsupported(0); }
int32_t TCPopenLMTStoreConfiguration(uint8_t *) { return unsupported(0); }
int32_t TCPopenLMTInquireManufacturerName(char *) { return unsupported(0); }
int32_t TCPopenLMTInquireProductName(char *) { return unsupported(0); }
int32_t TCPopenLMTInquireSerialNumber(char *) { return unsupported(0); }

int32_t TCPopenGetFirmwareVersion(char *buffer, int16_t size) {
    return text_service("firmware", buffer, size);
}
int32_t TCPopenGetHardwareVersion(char *buffer, int16_t size) {
    return text_service("hardware", buffer, size);
}
int32_t TCPopenGetCopyright(char *buffer, int16_t size) {
    return text_service("copyright", buffer, size);
}

// Unlike the LSS and LMT services above, the two time-out setters return 1.
int32_t TCPopenSetLSSTimeout(uint16_t, uint16_t *) { return unsupported(1); }
int32_t TCPopenSetLMTTimeout(uint16_t, uint16_t *) { return unsupported(1); }

// Reading does not clear the code, but the next service replaces it, so fetch it directly after
// the failed call.
int32_t TCPopenGetLastError(void) { return last_error; }
// Belongs to the latest service only when the last error is 4.
uint32_t TCPopenGetLastAbort(void) { return last_abort; }
// The argument is handed back and not stored; the wait for a reply stays at kReplyByteTimeoutMs.
uint16_t TCPopenSetCommTimeout(uint16_t timeout) { return timeout; }
int32_t TCPopenSetCommRepeat(int32_t count) { return count; }
int32_t TCPopenGetCommError(void) { return 0; }
const char *TCPopenGetVersion(void) { return "ipgatedrv 1.0 (ferrule CiA 309-3 gateway client)"; }

// The split entries: the protocol has no separate request and response
// steps.  They take whatever arguments a caller passes and send nothing.
#define SPLIT(service, response)                                   \
    int32_t TCPopen##service##Request() { return unsupported(0); } \
    int32_t TCPopen##service##response() { return unsupported(0); }
// The second argument becomes part of the exported symbol, so these two end in Reponse and the
// rest in Response. A caller that looks symbols up by name needs exactly this spelling.
SPLIT(WriteSDO, Reponse)
SPLIT(ReadSDO, Reponse)
SPLIT(StartRemoteNode, Response)
SPLIT(StopRemoteNode, Response)
SPLIT(EnterPreOperationalState, Response)
SPLIT(ResetNode, Response)
SPLIT(ResetCommunication, Response)
SPLIT(TransmitMessage, Response)
SPLIT(RequestMessage, Response)
SPLIT(ReadQueue, Response)
SPLIT(LSSSwitchModeGlobal, Response)
SPLIT(LSSSwitchModeSelective, Response)
SPLIT(LSSConfigureNodeId, Response)
SPLIT(LSSConfigureBitTiming, Response)
SPLIT(LSSActivateBitTiming, Response)
SPLIT(LSSStoreConfiguration, Response)
SPLIT(LSSInquireVendorId, Response)
SPLIT(LSSInquireProductCode, Response)
SPLIT(LSSInquireRevisionNumber, Response)
SPLIT(LSSInquireSerialNumber, Response)
SPLIT(LSSInquireNodeId, Response)
SPLIT(LMTSwitchModeGlobal, Response)
SPLIT(LMTSwitchModeSelective, Response)
SPLIT(LMTConfigureNodeId, Response)
SPLIT(LMTConfigureBitTiming, Response)
SPLIT(LMTActivateBitTiming, Response)
SPLIT(LMTStoreConfiguration, Response)
SPLIT(LMTInquireManufacturerName, Response)
SPLIT(LMTInquireProductName, Response)
SPLIT(LMTInquireSerialNumber, Response)
#undef SPLIT

} // extern "C"

// Every entry that masterapi binds has the type its list gives.
#define CHECK_ENTRY(ret, name, params) \
    static_assert(std::is_same_v<ret(*) params, decltype(&TCPopen##name)>, #name);
// C linkage leaves parameter types out of the symbol, so a mismatch would otherwise show only at
// run time. Here it stops the build with the entry's name, and so does a listed entry that is not
// declared.
API_GATEWAY_ENTRIES(CHECK_ENTRY)
#undef CHECK_ENTRY
