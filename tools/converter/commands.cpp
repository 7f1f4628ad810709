// Converter commands carried out through masterapi.
#include "tools/converter/commands.h"

#include <cstring>

#include "gateways/serial/brisk_proto.h"
#include "master/cop_api.h"
#include "masterapi/masterapi.h"

namespace converter {

namespace {

// Reply under construction.
struct Reply {
    // The caller's buffer. No append checks for room, so the sum of the fields chained by each
    // helper has to fit it.
    uint8_t *p;
    // Both the next write offset and the reply length so far. A copied Reply shares the buffer but
    // counts on its own, which is why helpers that take it by value return r.n.
    size_t n = 0;
    Reply &u8(uint8_t v) {
        p[n++] = v;
        return *this;
    }
    Reply &u16(uint16_t v) {
        co_put_le16(p + n, v);
        n += 2;
        return *this;
    }
    Reply &u32(uint32_t v) {
        co_put_le32(p + n, v);
        n += 4;
        return *this;
    }
    Reply &bytes(const void *src, size_t len) {
        std::memcpy(p + n, src, len);
        n += len;
        return *this;
    }
};

// masterapi's error as a one-byte negative status.
int8_t status_of(int32_t error) {
    // Anything outside -128..-1 becomes -128, including zero and positive values, so a failed
    // service can't be reported as status 0. For example -5 stays -5, while -1000 and 0 both give
    // -128.
    return error >= -128 && error <= -1 ? static_cast<int8_t>(error) : int8_t(-128);
}

// Reads the library's last error, so call it straight after the service that failed, before
// another masterapi call can replace that error.
size_t failed(Reply r) {
    r.u8(uint8_t(status_of(CANopenGetLastError())));
    return r.n;
}

size_t status_only(Reply r, int8_t status) {
    r.u8(uint8_t(status));
    return r.n;
}

// SDO request header fields.
struct Sdo {
    uint8_t node;
    uint16_t index;
    uint8_t sub;
};

Sdo sdo_of(const uint8_t *q) { return Sdo{q[1], co_get_le16(q + 2), q[4]}; }

// Takes the Reply by reference, unlike the other helpers, because the caller goes on appending
// behind these four bytes and needs its count moved on.
Reply &echo(Reply &r, const Sdo &s) { return r.u8(s.node).u16(s.index).u8(s.sub); }

// Failure of an SDO service: the abort reply, or the error status.
size_t sdo_failed(Reply r, const Sdo &s) {
    const int32_t e = CANopenGetLastError();
    // Only an abort carries the header echo and the abort code. Other errors, such as a failure
    // with no answer to quote, shrink to a single status byte.
    if (e != CANOPEN_ERR_SDO_ABORT) return status_only(r, status_of(e));
    r.u8(BRISK_STATUS_ABORT);
    echo(r, s).u32(CANopenGetLastAbort());
    return r.n;
}

size_t sdo_done(Reply r, int32_t ok, const Sdo &s) {
    // The service has already run as an argument of this call, so its last error is still current
    // when sdo_failed reads it. Success gives 5 bytes: status and header echo.
    if (!ok) return sdo_failed(r, s);
    r.u8(BRISK_STATUS_OK);
    return echo(r, s).n;
}

// The width of T fixes both the type of the read service and the number of value bytes in the
// reply, giving 6, 7 or 9 bytes in total for 8, 16 and 32 bits.
template <typename T>
size_t sdo_read(Reply r, const Sdo &s, int32_t (*read)(uint8_t, uint16_t, uint8_t, T *)) {
    T v{};
    if (!read(s.node, s.index, s.sub, &v)) return sdo_failed(r, s);
    r.u8(BRISK_STATUS_OK);
    echo(r, s);
    // Sends the low byte first whatever the machine's byte order: a 16-bit 1234h goes out as 34
    // 12. Widening to 32 bits first keeps the shifts unsigned.
    for (size_t i = 0; i < sizeof(T); ++i) r.u8(uint8_t(uint32_t(v) >> (8 * i)));
    return r.n;
}

// Failure of an LSS/LMT configure or store service: the slave's code with
// 2 bytes, or the error status.
size_t slave_failed(Reply r, uint8_t code) {
    const int32_t e = CANopenGetLastError();
    // A positive error means the slave refused, and code then holds its detail byte. The cap at
    // 127 keeps the status positive when read as a signed byte, so it can't be mistaken for a
    // masterapi error; 200 is sent as 127.
    if (e > 0) return r.u8(uint8_t(e > 127 ? 127 : e)).u8(code).n;
    return status_only(r, status_of(e));
}

// The out-values are taken by address: they are read only after the
// service that fills them has run.
size_t ok_byte(Reply r, int32_t ok, const uint8_t *value) {
    // On failure the value is not looked at, since the service may not have filled it.
    if (!ok) return failed(r);
    return r.u8(BRISK_STATUS_OK).u8(*value).n;
}

size_t ok_only(Reply r, int32_t ok) {
    if (!ok) return failed(r);
    return r.u8(BRISK_STATUS_OK).n;
}

size_t ok_word(Reply r, int32_t ok, const uint16_t *value) {
    if (!ok) return failed(r);
    return r.u8(BRISK_STATUS_OK).u16(*value).n;
}

size_t ok_u32(Reply r, int32_t ok, const uint32_t *value) {
    if (!ok) return failed(r);
    return r.u8(BRISK_STATUS_OK).u32(*value).n;
}

size_t text(Reply r, const char *t) {
    size_t len = t ? std::strlen(t) : 0;
    // The length travels in one byte, so a longer text is cut: 300 characters are sent as the
    // first 255, for a reply of 257 bytes.
    if (len > 255) len = 255;
    return r.u8(BRISK_STATUS_OK).u8(uint8_t(len)).bytes(t, len).n;
}

size_t message(Reply r, int32_t ok, const uint16_t *id, const int16_t *len, const uint8_t *data) {
    if (!ok) return failed(r);
    // Clamping to 0..8 keeps the length byte honest and the copy inside the callers' 8-byte data
    // buffer. The reply is 4 bytes plus the data.
    const uint8_t n = uint8_t(*len < 0 ? 0 : *len > 8 ? 8 : *len);
    return r.u8(BRISK_STATUS_OK).u16(*id).u8(n).bytes(data, n).n;
}

// The request length each fixed-size command needs; 0 for the commands of
// variable length and the unknown ones.
size_t fixed_length(uint8_t cmd) {
    // Lengths include the command byte. A new fixed-size command has to be entered here as well as
    // in the dispatch, or known() rejects it before it gets there.
    switch (cmd) {
        case BRISK_CMD_READ_SDO:
        case BRISK_CMD_READ_U8:
        case BRISK_CMD_READ_U16:
        case BRISK_CMD_READ_U32: return BRISK_SDO_HEADER;
        case BRISK_CMD_WRITE_U8: return BRISK_SDO_HEADER + 1;
        case BRISK_CMD_WRITE_U16: return BRISK_SDO_HEADER + 2;
        case BRISK_CMD_WRITE_U32: return BRISK_SDO_HEADER + 4;
        case BRISK_CMD_SET_SDO_TIMEOUT:
        case BRISK_CMD_SET_LSS_TIMEOUT:
        case BRISK_CMD_SET_LMT_TIMEOUT:
        case BRISK_CMD_LSS_ACTIVATE_BIT:
        case BRISK_CMD_LMT_ACTIVATE_BIT:
        case BRISK_CMD_LMT_CONFIGURE_BIT: return 3;
        case BRISK_CMD_NMT_START:
        case BRISK_CMD_NMT_STOP:
        case BRISK_CMD_NMT_PREOP:
        case BRISK_CMD_NMT_RESET_NODE:
        case BRISK_CMD_NMT_RESET_COMM:
        case BRISK_CMD_LSS_SWITCH_GLOBAL:
        case BRISK_CMD_LSS_CONFIGURE_NODE:
        case BRISK_CMD_LSS_CONFIGURE_BIT:
        case BRISK_CMD_LMT_SWITCH_GLOBAL:
        case BRISK_CMD_LMT_CONFIGURE_NODE:
        case BRISK_CMD_SET_CAN_BAUDRATE: return 2;
        case BRISK_CMD_REQUEST: return 4;
        // One command byte and four 32-bit numbers: 1 + 4 * 4 = 17.
        case BRISK_CMD_LSS_SWITCH_SELECTIVE: return 17;
        // One command byte, then three texts starting at offsets 1, 8 and 15 and ending at 29, as
        // run_lmt cuts them up.
        case BRISK_CMD_LMT_SWITCH_SELECTIVE: return 29;
        case BRISK_CMD_LSS_STORE:
        case BRISK_CMD_LSS_INQUIRE_VENDOR:
        case BRISK_CMD_LSS_INQUIRE_PRODUCT:
        case BRISK_CMD_LSS_INQUIRE_REVISION:
        case BRISK_CMD_LSS_INQUIRE_SERIAL:
        case BRISK_CMD_LSS_INQUIRE_NODE:
        case BRISK_CMD_LMT_STORE:
        case BRISK_CMD_LMT_INQUIRE_MANUFACTURER:
        case BRISK_CMD_LMT_INQUIRE_PRODUCT:
        case BRISK_CMD_LMT_INQUIRE_SERIAL:
        case BRISK_CMD_READ_QUEUE:
        case BRISK_CMD_QUEUE_STATUS:
        case BRISK_CMD_CLEAR_QUEUE:
        case BRISK_CMD_RESET_CAN:
        case BRISK_CMD_CAN_STATUS:
        case BRISK_CMD_CAN_NODE_ID:
        case BRISK_CMD_CAN_BAUDRATE:
        case BRISK_CMD_FIRMWARE:
        case BRISK_CMD_HARDWARE:
        case BRISK_CMD_COPYRIGHT: return 1;
        default: return 0;
    }
}

// Right length for the command?  False for an unknown command too.
bool length_ok(const uint8_t *q, size_t len) {
    switch (q[0]) {
        case BRISK_CMD_WRITE_SDO:
            // The order of the tests matters: the 16-bit size at bytes 5 and 6 may be read only
            // once 7 bytes are known to exist. A write of 4 data bytes must be exactly 11 bytes
            // long.
            return len >= 7 && co_get_le16(q + 5) <= BRISK_SDO_DATA_MAX &&
                   len == 7u + co_get_le16(q + 5);
        // Here the data length sits in byte 3, behind the 16-bit identifier, so a full 8-byte
        // message makes a 12-byte request.
        case BRISK_CMD_TRANSMIT: return len >= 4 && q[3] <= 8 && len == 4u + q[3];
        default: return fixed_length(q[0]) == len;
    }
}

bool known(uint8_t cmd) {
    // The two variable-length commands are named because fixed_length() gives 0 for them too.
    // Another such command needs an entry here and a case in length_ok().
    return cmd == BRISK_CMD_WRITE_SDO || cmd == BRISK_CMD_TRANSMIT || fixed_length(cmd) != 0;
}

size_t run_lss(Reply r, const uint8_t *q) {
    uint8_t code = 0, value = 0;
    uint32_t u = 0;
    int32_t ok;
    switch (q[0]) {
        case BRISK_CMD_LSS_SWITCH_GLOBAL:
            // The value pointer aims into the request, so the success reply simply echoes the
            // argument. The same trick serves the LMT global switch and the NMT commands.
            return ok_byte(r, CANopenLSSSwitchModeGlobal(q[1]), &q[1]);
        case BRISK_CMD_LSS_SWITCH_SELECTIVE:
            ok = CANopenLSSSwitchModeSelective(co_get_le32(q + 1), co_get_le32(q + 5),
                                               co_get_le32(q + 9), co_get_le32(q + 13), &value);
            return ok_byte(r, ok, &value);
        case BRISK_CMD_LSS_CONFIGURE_NODE:
            // The service runs in the condition, so code is filled before slave_failed() reads it.
            // Passing both in one argument list would leave that order open, because code goes by
            // value.
            if (!CANopenLSSConfigureNodeId(q[1], &code)) return slave_failed(r, code);
            return r.u8(BRISK_STATUS_OK).u8(q[1]).n;
        case BRISK_CMD_LSS_CONFIGURE_BIT:
            if (!CANopenLSSConfigureBitTiming(q[1], &code)) return slave_failed(r, code);
            return r.u8(BRISK_STATUS_OK).u8(q[1]).n;
        case BRISK_CMD_LSS_ACTIVATE_BIT:
            ok = CANopenLSSActivateBitTiming(co_get_le16(q + 1), &value);
            return ok_byte(r, ok, &value);
        case BRISK_CMD_LSS_STORE:
            if (!CANopenLSSStoreConfiguration(&code)) return slave_failed(r, code);
            // The zero second byte gives success the same two-byte shape as a refusal by the
            // slave.
            return r.u8(BRISK_STATUS_OK).u8(0).n;
        case BRISK_CMD_LSS_INQUIRE_VENDOR: return ok_u32(r, CANopenLSSInquireVendorId(&u), &u);
        case BRISK_CMD_LSS_INQUIRE_PRODUCT: return ok_u32(r, CANopenLSSInquireProductCode(&u), &u);
        case BRISK_CMD_LSS_INQUIRE_REVISION:
            return ok_u32(r, CANopenLSSInquireRevisionNumber(&u), &u);
        case BRISK_CMD_LSS_INQUIRE_SERIAL: return ok_u32(r, CANopenLSSInquireSerialNumber(&u), &u);
        case BRISK_CMD_LSS_INQUIRE_NODE: return ok_byte(r, CANopenLSSInquireNodeId(&value), &value);
        default: return status_only(r, BRISK_STATUS_UNKNOWN_COMMAND);
    }
}

size_t run_lmt(Reply r, const uint8_t *q) {
    uint8_t code = 0, value = 0;
    switch (q[0]) {
        case BRISK_CMD_LMT_SWITCH_GLOBAL:
            return ok_byte(r, CANopenLMTSwitchModeGlobal(q[1]), &q[1]);
        case BRISK_CMD_LMT_SWITCH_SELECTIVE: {
            // The payload's texts carry no terminators.
            char manufacturer[BRISK_LMT_NAME_LEN + 1] = {};
            char product[BRISK_LMT_NAME_LEN + 1] = {};
            char serial[BRISK_LMT_SERIAL_LEN + 1] = {};
            // Each copy leaves the last byte of its zeroed array untouched, so the strings end
            // properly even when a field is filled to its full width.
            std::memcpy(manufacturer, q + 1, BRISK_LMT_NAME_LEN);
            std::memcpy(product, q + 8, BRISK_LMT_NAME_LEN);
            std::memcpy(serial, q + 15, BRISK_LMT_SERIAL_LEN);
            return ok_only(r, CANopenLMTSwitchModeSelective(manufacturer, product, serial));
        }
        case BRISK_CMD_LMT_CONFIGURE_NODE:
            if (!CANopenLMTConfigureNodeId(q[1], &code)) return slave_failed(r, code);
            return r.u8(BRISK_STATUS_OK).u8(q[1]).n;
        case BRISK_CMD_LMT_CONFIGURE_BIT:
            if (!CANopenLMTConfigureBitTiming(q[1], q[2], &code)) return slave_failed(r, code);
            // Both the table and the index byte of the request are echoed, so this reply has 3
            // bytes where the LSS counterpart has 2.
            return r.u8(BRISK_STATUS_OK).u8(q[1]).u8(q[2]).n;
        case BRISK_CMD_LMT_ACTIVATE_BIT:
            return ok_byte(r, CANopenLMTActivateBitTiming(co_get_le16(q + 1), &value), &value);
        case BRISK_CMD_LMT_STORE:
            if (!CANopenLMTStoreConfiguration(&code)) return slave_failed(r, code);
            return r.u8(BRISK_STATUS_OK).u8(0).n;
        case BRISK_CMD_LMT_INQUIRE_MANUFACTURER:
        case BRISK_CMD_LMT_INQUIRE_PRODUCT: {
            char name[BRISK_LMT_NAME_LEN + 1] = {};
            const int32_t ok = q[0] == BRISK_CMD_LMT_INQUIRE_PRODUCT
                                   ? CANopenLMTInquireProductName(name)
                                   : CANopenLMTInquireManufacturerName(name);
            if (!ok) return failed(r);
            // The name is sent at full width with no length byte and no terminator. Bytes the
            // service left unwritten go out as the zeros set above.
            return r.u8(BRISK_STATUS_OK).bytes(name, BRISK_LMT_NAME_LEN).n;
        }
        case BRISK_CMD_LMT_INQUIRE_SERIAL: {
            char serial[BRISK_LMT_SERIAL_LEN + 1] = {};
            if (!CANopenLMTInquireSerialNumber(serial)) return failed(r);
            return r.u8(BRISK_STATUS_OK).bytes(serial, BRISK_LMT_SERIAL_LEN).n;
        }
        default: return status_only(r, BRISK_STATUS_UNKNOWN_COMMAND);
    }
}

} // namespace

void run_deferred(const Deferred &later) {
    uint8_t previous = 0;
    // The results are dropped because the host already has its reply. A default Deferred has
    // command 0 and matches neither branch.
    if (later.command == BRISK_CMD_RESET_CAN) CANopenResetCANInterface();
    else if (later.command == BRISK_CMD_SET_CAN_BAUDRATE)
        CANopenSetCANBaudrate(later.argument, &previous);
}

size_t execute(const uint8_t *q, size_t len, uint8_t *reply, const Identity &identity,
               Deferred *later) {
    Reply r{reply};
    *later = Deferred{};
    // The empty request is tested first so that q[0] is not read from nothing. Unknown codes must
    // be sorted out before the length test, which fails for them as well and would give the wrong
    // status.
    if (len == 0 || !known(q[0])) return status_only(r, BRISK_STATUS_UNKNOWN_COMMAND);
    if (!length_ok(q, len)) return status_only(r, BRISK_STATUS_BAD_REQUEST);
    const uint8_t cmd = q[0];
    uint8_t b = 0;
    uint16_t w = 0, id = 0;
    int16_t n = 0;
    uint8_t data[8] = {};
    switch (cmd) {
        case BRISK_CMD_WRITE_SDO: {
            const Sdo s = sdo_of(q);
            return sdo_done(
                r, CANopenWriteSDO(s.node, s.index, s.sub, int16_t(co_get_le16(q + 5)), q + 7), s);
        }
        case BRISK_CMD_READ_SDO: {
            const Sdo s = sdo_of(q);
            int16_t got = 0;
            // The data is read straight into its final place, behind 1 status, 4 header and 2
            // length bytes. The header is written only afterwards; on failure sdo_failed() writes
            // from the start of the same buffer and its shorter length hides any leftovers.
            if (!CANopenReadSDO(s.node, s.index, s.sub, &got, reply + 7, BRISK_SDO_DATA_MAX))
                return sdo_failed(r, s);
            if (got < 0) got = 0;
            if (got > BRISK_SDO_DATA_MAX) got = BRISK_SDO_DATA_MAX;
            r.u8(BRISK_STATUS_OK);
            echo(r, s).u16(uint16_t(got));
            // r.n is 7 here and the data is already in place, so only its length is added: 4 bytes
            // read give an 11-byte reply.
            return r.n + size_t(got);
        }
        case BRISK_CMD_WRITE_U8: {
            const Sdo s = sdo_of(q);
            return sdo_done(r, CANopenWriteUnsigned8(s.node, s.index, s.sub, q[5]), s);
        }
        case BRISK_CMD_WRITE_U16: {
            const Sdo s = sdo_of(q);
            return sdo_done(r, CANopenWriteUnsigned16(s.node, s.index, s.sub, co_get_le16(q + 5)),
                            s);
        }
        case BRISK_CMD_WRITE_U32: {
            const Sdo s = sdo_of(q);
            return sdo_done(r, CANopenWriteUnsigned32(s.node, s.index, s.sub, co_get_le32(q + 5)),
                            s);
        }
        case BRISK_CMD_READ_U8: return sdo_read<uint8_t>(r, sdo_of(q), CANopenReadUnsigned8);
        case BRISK_CMD_READ_U16: return sdo_read<uint16_t>(r, sdo_of(q), CANopenReadUnsigned16);
        case BRISK_CMD_READ_U32: return sdo_read<uint32_t>(r, sdo_of(q), CANopenReadUnsigned32);
        case BRISK_CMD_SET_SDO_TIMEOUT:
            return ok_word(r, CANopenSetSDOTimeout(co_get_le16(q + 1), &w), &w);
        case BRISK_CMD_SET_LSS_TIMEOUT:
            return ok_word(r, CANopenSetLSSTimeout(co_get_le16(q + 1), &w), &w);
        case BRISK_CMD_SET_LMT_TIMEOUT:
            return ok_word(r, CANopenSetLMTTimeout(co_get_le16(q + 1), &w), &w);
        case BRISK_CMD_NMT_START: return ok_byte(r, CANopenStartRemoteNode(q[1]), &q[1]);
        case BRISK_CMD_NMT_STOP: return ok_byte(r, CANopenStopRemoteNode(q[1]), &q[1]);
        case BRISK_CMD_NMT_PREOP: return ok_byte(r, CANopenEnterPreOperationalState(q[1]), &q[1]);
        case BRISK_CMD_NMT_RESET_NODE: return ok_byte(r, CANopenResetNode(q[1]), &q[1]);
        case BRISK_CMD_NMT_RESET_COMM: return ok_byte(r, CANopenResetCommunication(q[1]), &q[1]);
        case BRISK_CMD_TRANSMIT:
            id = co_get_le16(q + 1);
            return ok_word(r, CANopenTransmitMessage(id, int16_t(q[3]), q + 4), &id);
        case BRISK_CMD_REQUEST:
            id = co_get_le16(q + 1);
            // n passes the wanted length to the service, and message() reads the same variable
            // afterwards for the reply.
            n = q[3];
            return message(r, CANopenRequestMessage(id, &n, data), &id, &n, data);
        case BRISK_CMD_READ_QUEUE:
            return message(r, CANopenReadQueue(&id, &n, data), &id, &n, data);
        case BRISK_CMD_QUEUE_STATUS: return ok_only(r, CANopenGetQueueStatus(&b));
        case BRISK_CMD_CLEAR_QUEUE: return ok_only(r, CANopenClearQueue());
        // The constant 1 stands for a successful service: the reply is built now, while the reset
        // itself is left to run_deferred().
        case BRISK_CMD_RESET_CAN: *later = Deferred{cmd, 0}; return ok_only(r, 1);
        case BRISK_CMD_CAN_STATUS: return ok_byte(r, CANopenGetCANStatus(&b), &b);
        case BRISK_CMD_CAN_NODE_ID: return ok_byte(r, CANopenGetCANNodeId(&b), &b);
        case BRISK_CMD_CAN_BAUDRATE: return ok_byte(r, CANopenGetCANBaudrate(&b), &b);
        case BRISK_CMD_SET_CAN_BAUDRATE:
            // The current index is fetched first because the reply reports it and the restart
            // depends on it. With index 2 in use, a request for 4 answers 2 and defers the change;
            // a request for 2 answers the same and defers nothing.
            if (!CANopenGetCANBaudrate(&b)) return failed(r);
            if (q[1] > 8) return status_only(r, COP_ERR_BAUDRATE);
            if (q[1] != b) *later = Deferred{cmd, q[1]};
            return ok_byte(r, 1, &b);
        case BRISK_CMD_FIRMWARE: return text(r, identity.firmware);
        case BRISK_CMD_HARDWARE: return text(r, identity.hardware);
        case BRISK_CMD_COPYRIGHT: return text(r, identity.copyright);
        default:
            // This relies on the numeric order of the command codes: those between the two bounds
            // are LSS. What remains goes to run_lmt(), since known() has removed foreign codes and
            // the cases above have taken the rest.
            if (cmd >= BRISK_CMD_LSS_SWITCH_GLOBAL && cmd <= BRISK_CMD_SET_LSS_TIMEOUT)
                return run_lss(r, q);
            return run_lmt(r, q);
    }
}

} // namespace converter
