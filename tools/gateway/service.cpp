// Carrying out gateway requests through masterapi.
#include "tools/gateway/service.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gateways/tcp/base64.h"
#include "master/cop_api.h"
#include "masterapi/masterapi.h"
#include "platform/co_proto.h"

namespace gateway {

namespace {

constexpr int16_t kDomainMax = 32767;

// The SDO time-out the driver runs with now, and the one of sessions that
// set none; -1: not known.
int driver_timeout = -1;
int start_timeout = -1;

// Gives the driver the session's SDO time-out before one of its transfers.
void use_timeout(const Session &session) {
    const int wanted = session.sdo_timeout >= 0 ? session.sdo_timeout : start_timeout;
    if (wanted < 0 || wanted == driver_timeout) return;
    if (CANopenSetSDOTimeout(uint16_t(wanted), nullptr)) driver_timeout = wanted;
}

// The reply to a failed masterapi call.  A time-out of an SDO transfer is
// reported as the abort code the node would have got for it.
std::string failure(bool sdo = false) {
    const int32_t e = CANopenGetLastError();
    if (e == CANOPEN_ERR_SDO_ABORT) return error_body(CANopenGetLastAbort(), true);
    if (e == COP_ERR_TIMEOUT && sdo) return error_body(CO_SDO_AC_TIMEOUT, true);
    if (e == COP_ERR_TIMEOUT) return error_body(kTimeOut, false);
    return error_body(kNotExecuted, false);
}

std::string done(int32_t ok) { return ok ? "OK" : failure(); }
std::string sdo_done(int32_t ok) { return ok ? "OK" : failure(true); }

std::string printf_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char *format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

uint64_t get_le(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// A reply text stays one line: control characters become blanks.
std::string one_line(const char *text) {
    std::string s = text;
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

std::string value_text(const Request &r, const uint8_t *data, int length) {
    switch (r.type) {
        case Type::Boolean: return printf_text("%u", unsigned(data[0]));
        case Type::Unsigned: return printf_text("%llu", (unsigned long long)get_le(data, r.bytes));
        case Type::Integer: {
            uint64_t v = get_le(data, r.bytes);
            if (r.bytes < 8 && (v >> (8 * r.bytes - 1) & 1)) v |= ~uint64_t(0) << (8 * r.bytes);
            return printf_text("%lld", (long long)int64_t(v));
        }
        case Type::Real32: {
            const uint32_t bits = uint32_t(get_le(data, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            return printf_text("%.9g", double(f));
        }
        case Type::Real64: {
            const uint64_t bits = get_le(data, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            return printf_text("%.17g", d);
        }
        case Type::VisibleString: {
            while (length > 0 && data[length - 1] == 0) --length; // padding
            for (int i = 0; i < length; ++i)
                if (data[i] < 0x20 || data[i] > 0x7E) return error_body(kNotExecuted, false);
            return quoted(std::string_view(reinterpret_cast<const char *>(data), size_t(length)));
        }
        case Type::OctetString: {
            if (length == 0) return "\"\"";
            std::string s;
            for (int i = 0; i < length; ++i) s += printf_text("%02X", unsigned(data[i]));
            return s;
        }
        case Type::Domain: {
            // An empty domain is a lone "=": an empty reply body is no value.
            if (length == 0) return "=";
            std::string s(b64_encoded_size(size_t(length)), '\0');
            b64_encode(data, size_t(length), s.data(), s.size());
            return s;
        }
    }
    return error_body(kNotExecuted, false);
}

std::string read_entry(const Request &r, uint8_t node) {
    const bool numeric = r.bytes > 0;
    uint8_t small[8] = {};
    if (numeric && (r.bytes == 1 || r.bytes == 2 || r.bytes == 4)) {
        int32_t ok;
        if (r.bytes == 1) ok = CANopenReadUnsigned8(node, r.index, r.subindex, small);
        else if (r.bytes == 2) {
            uint16_t v;
            ok = CANopenReadUnsigned16(node, r.index, r.subindex, &v);
            small[0] = uint8_t(v), small[1] = uint8_t(v >> 8);
        } else {
            uint32_t v;
            ok = CANopenReadUnsigned32(node, r.index, r.subindex, &v);
            for (int i = 0; i < 4; ++i) small[i] = uint8_t(v >> (8 * i));
        }
        if (!ok) return failure(true);
        return value_text(r, small, r.bytes);
    }
    static std::vector<uint8_t> buffer(kDomainMax);
    int16_t length = 0;
    if (!CANopenReadSDO(node, r.index, r.subindex, &length, buffer.data(), kDomainMax))
        return failure(true);
    if (numeric && length != r.bytes) return error_body(kNotExecuted, false);
    return value_text(r, buffer.data(), length);
}

std::string write_entry(const Request &r, uint8_t node) {
    // An empty value still has a data address: masterapi takes a null one
    // for a missing argument.
    static const uint8_t nothing = 0;
    const uint8_t *d = r.data.empty() ? &nothing : r.data.data();
    const size_t n = r.data.size();
    if (r.bytes > 0 && n == 1)
        return sdo_done(CANopenWriteUnsigned8(node, r.index, r.subindex, d[0]));
    if (r.bytes > 0 && n == 2)
        return sdo_done(CANopenWriteUnsigned16(node, r.index, r.subindex, uint16_t(get_le(d, 2))));
    if (r.bytes > 0 && n == 4)
        return sdo_done(CANopenWriteUnsigned32(node, r.index, r.subindex, uint32_t(get_le(d, 4))));
    return sdo_done(CANopenWriteSDO(node, r.index, r.subindex, int16_t(n), d));
}

std::string frame_text(int16_t length, const uint8_t *data) {
    std::string s = printf_text("%d", int(length));
    for (int i = 0; i < length && i < 8; ++i) s += printf_text(" 0x%02X", unsigned(data[i]));
    return s;
}

} // namespace

const char *copyright_text() {
    return "ferrule-gateway, CiA 309-3 ASCII gateway. Copyright (c) the ferrule authors.";
}
const char *version_text() { return "ferrule-gateway " FERRULE_VERSION; }

void note_start_timeout() {
    // The driver tells the time-out it replaces; 500 ms is the master
    // core's own, kept when a driver does not tell.
    uint16_t previous = 0;
    if (!CANopenSetSDOTimeout(500, &previous)) return;
    if (previous == 0) previous = 500;
    else CANopenSetSDOTimeout(previous, nullptr);
    start_timeout = driver_timeout = previous;
}

std::string help_text() {
    return "Requests: [SEQ] [[NET] NODE] COMMAND ..., '#' begins a comment\r\n"
           "  [NODE] read INDEX SUB TYPE          (r) read an entry\r\n"
           "  [NODE] write INDEX SUB TYPE VALUE   (w) write an entry\r\n"
           "  [NODE] start | stop | preop | reset node | reset comm   NMT (0: all)\r\n"
           "  init INDEX                          CAN bit rate, CiA index 0..8\r\n"
           "  set node NODE | set sdo_timeout MS | set network 1   this client's defaults\r\n"
           "  send ID LENGTH BYTE... | send ID rtr LENGTH          CAN message\r\n"
           "  receive                             oldest received message, OK: none\r\n"
           "  info firmware | hardware | copyright | version\r\n"
           "  help                                this text\r\n"
           "TYPE: b u8 u16 u24 u32 u40 u48 u56 u64 i8 ... i64 r32 r64 vs os d";
}

std::string execute(const Request &r, Session &session) {
    const int node = r.node >= 0 ? r.node : session.default_node;
    switch (r.command) {
        case Command::Read:
        case Command::Write:
        case Command::Start:
        case Command::Stop:
        case Command::PreOperational:
        case Command::ResetNode:
        case Command::ResetCommunication:
            if (node < 0) return error_body(kNotExecuted, false); // no default node
            break;
        default: break;
    }
    const uint8_t n = uint8_t(node);
    switch (r.command) {
        case Command::Empty: return "";
        case Command::Read: use_timeout(session); return read_entry(r, n);
        case Command::Write: use_timeout(session); return write_entry(r, n);
        case Command::Start: return done(CANopenStartRemoteNode(n));
        case Command::Stop: return done(CANopenStopRemoteNode(n));
        case Command::PreOperational: return done(CANopenEnterPreOperationalState(n));
        case Command::ResetNode: return done(CANopenResetNode(n));
        case Command::ResetCommunication: return done(CANopenResetCommunication(n));
        case Command::Init: return done(CANopenSetCANBaudrate(uint8_t(r.number), nullptr));
        case Command::SetSdoTimeout:
            if (!CANopenSetSDOTimeout(uint16_t(r.number), nullptr)) return failure();
            session.sdo_timeout = driver_timeout = int(r.number);
            return "OK";
        case Command::SetNode: session.default_node = int(r.number); return "OK";
        case Command::SetNetwork: return "OK";
        case Command::Send: return done(CANopenTransmitMessage(r.id, r.length, r.frame));
        case Command::SendRemote: {
            int16_t length = r.length;
            uint8_t data[8] = {};
            if (!CANopenRequestMessage(r.id, &length, data)) return failure();
            return frame_text(length, data);
        }
        case Command::Receive: {
            uint16_t id = 0;
            int16_t length = 0;
            uint8_t data[8] = {};
            if (CANopenReadQueue(&id, &length, data))
                return printf_text("0x%03X ", unsigned(id)) + frame_text(length, data);
            if (CANopenGetLastError() == COP_ERR_RX_EMPTY) return "OK";
            return failure();
        }
        case Command::Info: {
            char text[256] = {};
            switch (r.info) {
                case Info::Firmware:
                    if (!CANopenGetFirmwareVersion(text, sizeof text - 1)) return failure();
                    return quoted(one_line(text));
                case Info::Hardware:
                    if (!CANopenGetHardwareVersion(text, sizeof text - 1)) return failure();
                    return quoted(one_line(text));
                case Info::Copyright: return quoted(copyright_text());
                case Info::Version: return quoted(version_text());
            }
            break;
        }
        case Command::Help: return help_text();
    }
    return error_body(kNotSupported, false);
}

} // namespace gateway
