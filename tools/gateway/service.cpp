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

// Longest value of a normal SDO transfer through masterapi, and of a block
// transfer through this gateway.
constexpr int16_t kDomainMax = 32767;
// 2^20 is 1048576 bytes. read_entry allocates a buffer of this size, and such a length still fits
// the int that value_text takes.
constexpr uint32_t kBlockMax = 1u << 20;

// The SDO time-out the driver runs with now, and the one of sessions that
// set none; -1: not known.
int driver_timeout = -1;
// Filled by note_start_timeout. While it is -1, a session that chose no time-out leaves the driver
// as it is.
int start_timeout = -1;

// Gives the driver the session's SDO time-out before one of its transfers.
void use_timeout(const Session &session) {
    // All sessions share the one driver, so a session without its own value must put the start
    // value back. With a start value of 500, client A sets 2000; a read by client B sets 500
    // again, and A's next read sets 2000.
    const int wanted = session.sdo_timeout >= 0 ? session.sdo_timeout : start_timeout;
    if (wanted < 0 || wanted == driver_timeout) return;
    // The new value is remembered only when the driver took it, so a refused one is tried again
    // before the next transfer. The transfer itself goes ahead either way.
    if (CANopenSetSDOTimeout(uint16_t(wanted), nullptr)) driver_timeout = wanted;
}

// The reply to a failed masterapi call.  A time-out of an SDO transfer is
// reported as the abort code the node would have got for it.
std::string failure(bool sdo = false) {
    // No error is passed in; masterapi is asked for its last one. An SDO abort is answered with
    // its abort code, everything else with one of the gateway's own error numbers.
    const int32_t e = CANopenGetLastError();
    if (e == CANOPEN_ERR_SDO_ABORT) return error_body(CANopenGetLastAbort(), true);
    if (e == COP_ERR_TIMEOUT && sdo) return error_body(CO_SDO_AC_TIMEOUT, true);
    if (e == COP_ERR_TIMEOUT) return error_body(kTimeOut, false);
    // The remaining masterapi errors are not told apart in the reply: the client sees ERROR 102
    // for them.
    return error_body(kNotExecuted, false);
}

// masterapi calls give nonzero for success. Use this one for NMT, LSS and CAN services, where a
// time-out is ERROR 103, and sdo_done for SDO transfers, where it becomes an abort code.
std::string done(int32_t ok) { return ok ? "OK" : failure(); }
std::string sdo_done(int32_t ok) { return ok ? "OK" : failure(true); }

// The attribute lets the compiler check the arguments against the format, which a plain variadic
// function would not get.
std::string printf_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char *format, ...) {
    // Longer texts are cut at 63 characters. The longest one built here, the last note of
    // lss_all_nodes, takes 60 with a three-digit count, so a longer format needs a larger array.
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Puts the value together from the lowest byte up: 34 12 gives 0x1234. `bytes` must not exceed 8,
// and the widening before the shift is needed because shifts go up to 56 bits.
uint64_t get_le(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// A reply text stays one line: control characters become blanks.
std::string one_line(const char *text) {
    std::string s = text;
    // Without the cast, bytes from 0x80 on would be negative where char is signed and would turn
    // into blanks as well.
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return s;
}

std::string hex_pairs(const uint8_t *data, int length, const char *between) {
    // An empty value is answered as a pair of quotes, so that the reply still holds a word. The
    // bytes 1, 2, 255 with a blank between give "01 02 FF".
    if (length == 0) return "\"\"";
    std::string s;
    for (int i = 0; i < length; ++i) {
        if (i) s += between;
        s += printf_text("%02X", unsigned(data[i]));
    }
    return s;
}

// Callers deal with length 0 first, because the mark for an empty value depends on the type: "="
// for a domain, a pair of quotes for the others.
std::string base64_text(const uint8_t *data, int length) {
    std::string s(b64_encoded_size(size_t(length)), '\0');
    b64_encode(data, size_t(length), s.data(), s.size());
    return s;
}

// Turns the raw little-endian bytes of an entry into the reply text. For a numeric type `data`
// must hold r.bytes bytes; read_entry sees to that before it calls.
std::string value_text(const Request &r, const uint8_t *data, int length, const Dialect &dialect) {
    switch (r.type) {
        case Type::Boolean: return printf_text("%u", unsigned(data[0]));
        case Type::Unsigned:
            // Two digits for each byte, with leading zeros, so the width of the type stays
            // visible: 26 read as x16 gives 0x001A.
            if (r.hex_reply)
                return printf_text("0x%0*llX", r.bytes * 2,
                                   (unsigned long long)get_le(data, r.bytes));
            return printf_text("%llu", (unsigned long long)get_le(data, r.bytes));
        case Type::Integer: {
            uint64_t v = get_le(data, r.bytes);
            // Extends the sign to 64 bits. For i8 the byte FE has bit 7 set, so all bits from 8 up
            // are set and the result is -2. Eight bytes are left out: they are complete already,
            // and a shift by 64 is undefined.
            if (r.bytes < 8 && (v >> (8 * r.bytes - 1) & 1)) v |= ~uint64_t(0) << (8 * r.bytes);
            return printf_text("%lld", (long long)int64_t(v));
        }
        case Type::Real32: {
            const uint32_t bits = uint32_t(get_le(data, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            // Nine significant digits are enough to get the same float back when the text is read
            // again; a double needs the seventeen used below.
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
            // What remains after the padding must be printable ASCII, or the read fails with ERROR
            // 102. The bytes 41 42 00 00 give "AB", while 41 00 42 is refused because its zero is
            // not at the end.
            for (int i = 0; i < length; ++i)
                if (data[i] < 0x20 || data[i] > 0x7E) return error_body(kNotExecuted, false);
            return quoted(std::string_view(reinterpret_cast<const char *>(data), size_t(length)));
        }
        case Type::OctetString:
            if (dialect.octet_hex) return hex_pairs(data, length, "");
            if (length == 0) return "\"\"";
            return base64_text(data, length);
        // Stays Base64 in the octet-hex dialect too; that switch concerns octet strings alone.
        case Type::UnicodeString:
            if (length == 0) return "\"\"";
            return base64_text(data, length);
        case Type::Hex: return hex_pairs(data, length, " ");
        case Type::Domain:
            // An empty domain is a lone "=": an empty reply body is no value.
            if (length == 0) return "=";
            return base64_text(data, length);
    }
    // Reached only with a value outside the enumeration, since each Type returns above.
    return error_body(kNotExecuted, false);
}

// Takes one of three ways: numbers of 1, 2 or 4 bytes use the typed calls, other types use a block
// transfer when the session asked for it, and the rest use a normal SDO transfer. Each way ends in
// value_text with little-endian bytes.
std::string read_entry(const Request &r, uint8_t node, const Session &session) {
    const bool numeric = r.bytes > 0;
    uint8_t small[8] = {};
    if (numeric && (r.bytes == 1 || r.bytes == 2 || r.bytes == 4)) {
        int32_t ok;
        if (r.bytes == 1) ok = CANopenReadUnsigned8(node, r.index, r.subindex, small);
        else if (r.bytes == 2) {
            uint16_t v;
            ok = CANopenReadUnsigned16(node, r.index, r.subindex, &v);
            // The typed call gives a number in host form; it is split low byte first because
            // value_text expects the order of the wire.
            small[0] = uint8_t(v), small[1] = uint8_t(v >> 8);
        } else {
            uint32_t v;
            ok = CANopenReadUnsigned32(node, r.index, r.subindex, &v);
            for (int i = 0; i < 4; ++i) small[i] = uint8_t(v >> (8 * i));
        }
        if (!ok) return failure(true);
        return value_text(r, small, r.bytes, session.dialect);
    }
    if (!numeric && session.sdo_block) {
        // Allocated at the first block read and reused by later ones. The text is built before the
        // function returns, so nothing refers to the buffer afterwards; this relies on requests
        // being carried out one at a time.
        static std::vector<uint8_t> big(kBlockMax);
        uint32_t length = 0;
        if (!CANopenReadSDOBlock(node, r.index, r.subindex, &length, big.data(), kBlockMax))
            return failure(true);
        return value_text(r, big.data(), int(length), session.dialect);
    }
    // As large as the int16_t length can express, so a normal transfer cannot report more than the
    // buffer holds.
    static std::vector<uint8_t> buffer(kDomainMax);
    int16_t length = 0;
    if (!CANopenReadSDO(node, r.index, r.subindex, &length, buffer.data(), kDomainMax))
        return failure(true);
    // Widths 3, 5, 6, 7 and 8 arrive here with the length the device chose. Without the check, a
    // u64 read of a 4-byte entry would mix in four bytes left from an earlier read; it answers
    // ERROR 102 instead.
    if (numeric && length != r.bytes) return error_body(kNotExecuted, false);
    return value_text(r, buffer.data(), length, session.dialect);
}

std::string write_entry(const Request &r, uint8_t node, const Session &session) {
    // An empty value still has a data address: masterapi takes a null one
    // for a missing argument.
    static const uint8_t nothing = 0;
    const uint8_t *d = r.data.empty() ? &nothing : r.data.data();
    const size_t n = r.data.size();
    // The test of r.bytes keeps texts out of the typed calls: a visible string of one character
    // also has n == 1 but belongs to the general transfer below.
    if (r.bytes > 0 && n == 1)
        return sdo_done(CANopenWriteUnsigned8(node, r.index, r.subindex, d[0]));
    if (r.bytes > 0 && n == 2)
        return sdo_done(CANopenWriteUnsigned16(node, r.index, r.subindex, uint16_t(get_le(d, 2))));
    if (r.bytes > 0 && n == 4)
        return sdo_done(CANopenWriteUnsigned32(node, r.index, r.subindex, uint32_t(get_le(d, 4))));
    // Values longer than one normal transfer of the master can take go by
    // block transfer whatever the session chose.
    if (r.bytes == 0 && (session.sdo_block || n > size_t(kDomainMax)))
        return sdo_done(CANopenWriteSDOBlock(node, r.index, r.subindex, uint32_t(n), d));
    // Left for numbers of other widths, such as u24 or u64, and for other values of at most 32767
    // bytes while block transfer is off, so the cast to int16_t keeps the length.
    return sdo_done(CANopenWriteSDO(node, r.index, r.subindex, int16_t(n), d));
}

// The reply to an LSS service that also gives the device's error code:
// `refused` when the device refused it.
std::string lss_done(int32_t ok, uint8_t code, int refused) {
    // The call's own result comes first: `code` means something only when the device has answered.
    if (!ok) return failure();
    return code ? error_body(uint32_t(refused), false) : "OK";
}

// Same order as the arguments of lss_switch_sel, and in a number form that request accepts.
std::string identity_text(const uint32_t id[4]) {
    return printf_text("0x%08X 0x%08X 0x%08X 0x%08X", unsigned(id[0]), unsigned(id[1]),
                       unsigned(id[2]), unsigned(id[3]));
}

std::string lss_inquire(int sub) {
    // `sub` picks the function directly from this table, so it must not exceed 3. A negative one
    // asks for all four parts.
    int32_t (*const inquire[4])(uint32_t *) = {
        CANopenLSSInquireVendorId, CANopenLSSInquireProductCode, CANopenLSSInquireRevisionNumber,
        CANopenLSSInquireSerialNumber};
    uint32_t id[4] = {};
    if (sub >= 0) {
        if (!inquire[sub](&id[0])) return failure();
        return printf_text("0x%08X", unsigned(id[0]));
    }
    // The first part that fails ends the request; a partial identity is not reported.
    for (int i = 0; i < 4; ++i)
        if (!inquire[i](&id[i])) return failure();
    return identity_text(id);
}

// Finds every device without a node-id, one fastscan after the other, and
// gives them node-ids from `first` on (stored when `store`).  Each found
// device is a note line before the reply.
std::string lss_all_nodes(uint16_t window, uint32_t first, bool store) {
    // Every way out puts the notes before its result, so the client learns which devices already
    // have a node-id even when the search fails later.
    std::string notes;
    // Each pass adds one device at most and uses up one node-id, so with `first` at 1 or more the
    // table has room for all of them.
    uint32_t seen[CO_NODE_ID_MAX][4] = {};
    uint32_t found = 0;
    for (uint32_t node = first; node <= CO_NODE_ID_MAX; ++node) {
        uint32_t id[4] = {};
        // The scan leaves the device it found in configuration state, which is why the services
        // below need no address.
        if (!CANopenLSSFastscan(window, id, nullptr)) {
            // A time-out is the normal end: no device without a node-id answered any more. With
            // `first` 2 and two devices, they get 2 and 3, and the third scan times out and
            // reports 2 nodes.
            if (CANopenGetLastError() != COP_ERR_TIMEOUT) return notes + failure();
            notes += printf_text("# Found %u nodes, search finished.\n", unsigned(found));
            return notes + "OK";
        }
        for (uint32_t k = 0; k < found; ++k)
            if (std::memcmp(seen[k], id, sizeof id) == 0) {
                // A device that answers every probe, or one that kept no
                // node-id: the scan would never end.
                CANopenLSSSwitchModeGlobal(0);
                notes += "# " + identity_text(id) + " was found twice, search stopped.\n";
                return notes + error_body(kNotExecuted, false);
            }
        // Remembered before the node-id is given, so that the device is recognised if a later scan
        // finds it again.
        std::memcpy(seen[found++], id, sizeof id);
        uint8_t code = 0;
        if (!CANopenLSSConfigureNodeId(uint8_t(node), &code) || code) {
            // Puts all devices back to waiting, so that none is left in configuration state when
            // the search ends early.
            CANopenLSSSwitchModeGlobal(0);
            notes +=
                "# " + identity_text(id) + ": node-id " + std::to_string(node) + " not taken.\n";
            return notes + (code ? error_body(kLssNodeId, false) : failure());
        }
        // Storing has to come before the switch to waiting, because the service acts on the device
        // in configuration state. `code` is 0 here, as the step above returned otherwise.
        if (store && (!CANopenLSSStoreConfiguration(&code) || code)) {
            CANopenLSSSwitchModeGlobal(0);
            notes +=
                "# " + identity_text(id) + ": node-id " + std::to_string(node) + " not stored.\n";
            return notes + (code ? error_body(kLssStore, false) : failure());
        }
        // The device must leave configuration state before the next pass, or it would receive the
        // next device's node-id as well.
        if (!CANopenLSSSwitchModeGlobal(0)) return notes + failure();
        notes +=
            printf_text("# Node-ID %u assigned to: ", unsigned(node)) + identity_text(id) + "\n";
    }
    // The node-ids ran out before a scan timed out, so devices may remain. The reply is still OK,
    // and only this note tells the difference.
    notes += printf_text("# Not all nodes scanned: no node-ids left; found %u nodes.\n",
                         unsigned(found));
    return notes + "OK";
}

std::string frame_text(int16_t length, const uint8_t *data) {
    std::string s = printf_text("%d", int(length));
    // The bound of 8 protects the array whatever length was reported. Two bytes 1 and 255 give "2
    // 0x01 0xFF".
    for (int i = 0; i < length && i < 8; ++i) s += printf_text(" 0x%02X", unsigned(data[i]));
    return s;
}

} // namespace

const char *copyright_text() {
    return "ferrule-gateway, CiA 309-3 ASCII gateway. Copyright (c) the ferrule authors.";
}
// FERRULE_VERSION has to be a string literal, as it is joined to the text by the preprocessor's
// neighbouring-literal rule.
const char *version_text() { return "ferrule-gateway " FERRULE_VERSION; }

void note_start_timeout() {
    // The driver tells the time-out it replaces; 500 ms is the master
    // core's own, kept when a driver does not tell.
    uint16_t previous = 0;
    // The only way used here to learn the present value is to replace it. If the call fails, both
    // variables stay -1 and use_timeout does nothing for sessions without their own value.
    if (!CANopenSetSDOTimeout(500, &previous)) return;
    // With 0 the 500 just set stays in force; any other value, say 1000, is put back.
    if (previous == 0) previous = 500;
    else CANopenSetSDOTimeout(previous, nullptr);
    start_timeout = driver_timeout = previous;
}

// Lines are separated by LF and the last one has none, because reply_line adds the CR LF. A text
// must not begin with '#', or reply_line would move that line before the sequence number.
std::string help_text(HelpTopic topic) {
    switch (topic) {
        case HelpTopic::DataTypes:
            return "Data types of read and write:\n"
                   "  b                  boolean, 0 or 1\n"
                   "  i8 i16 ... i64     signed integers (also i24 i40 i48 i56), decimal\n"
                   "  u8 u16 ... u64     unsigned integers (also u24 u40 u48 u56), decimal\n"
                   "  x8 x16 x32 x64     unsigned integers, replies in hexadecimal\n"
                   "  r32 r64            floating point numbers\n"
                   "  vs                 visible string: a word, or \"text\" with \"\" for a "
                   "quote\n"
                   "  os                 octet string, Base64 (pairs of hexadecimal digits\n"
                   "                     when the gateway runs with --octet-hex)\n"
                   "  us                 unicode string, Base64 of its bytes\n"
                   "  d                  domain, Base64\n"
                   "  hex                any value, its bytes as hexadecimal pairs\n"
                   "A read without a type answers in the hex form.";
        case HelpTopic::Lss:
            return "Layer setting services (a node-id before them is not used):\n"
                   "  lss_switch_glob 0|1                 all devices to waiting (0) or\n"
                   "                                      configuration (1) state\n"
                   "  lss_switch_sel VENDOR PRODUCT REVISION SERIAL\n"
                   "                                      one device to configuration state\n"
                   "  lss_set_node NODE                   node-id 1..127, 255: none\n"
                   "  lss_conf_bitrate 0 INDEX            bit rate by CiA index\n"
                   "  lss_activate_bitrate DELAY_MS       switch the bit rate of all devices\n"
                   "  lss_store                           store node-id and bit rate\n"
                   "  lss_inquire_addr [SUB]              identity, or one part of it (0..3)\n"
                   "  lss_get_node                        node-id of the device\n"
                   "  _lss_fastscan [WINDOW_MS]           find a device without node-id\n"
                   "  lss_allnodes [WINDOW_MS [FIRST STORE]]\n"
                   "                                      give node-ids from FIRST on (default\n"
                   "                                      2 1) to every device without one";
        case HelpTopic::General: break;
    }
    return "Requests: [SEQ] [[NET] NODE] COMMAND ..., '#' begins a comment\n"
           "  [NODE] read INDEX SUB [TYPE]        (r) read an entry\n"
           "  [NODE] write INDEX SUB TYPE VALUE   (w) write an entry\n"
           "  [NODE] start | stop | preop | reset node | reset comm   NMT (0: all)\n"
           "  init INDEX                          CAN bit rate, CiA index 0..8\n"
           "  set node NODE | set sdo_timeout MS | set sdo_block 0|1 | set network 1\n"
           "                                      this client's defaults\n"
           "  send ID LENGTH BYTE... | send ID rtr LENGTH          CAN message\n"
           "  receive                             oldest received message, OK: none\n"
           "  info firmware | hardware | copyright | version\n"
           "  lss_...                             layer setting services: help lss\n"
           "  help [datatype | lss]               this text, the types, LSS\n"
           "TYPE: b i8..i64 u8..u64 x8..x64 r32 r64 vs os us d hex (help datatype)";
}

// Carries out a request that parse_request accepted and returns the reply body without its line
// end. Numbers are narrowed by casts without a range check here, so the ranges have to be settled
// before the call. Only the "set" commands change the session.
std::string execute(const Request &r, Session &session) {
    // Node 0 is a real choice, all nodes for NMT, so the test is for a negative value and not for
    // zero.
    const int node = r.node >= 0 ? r.node : session.default_node;
    switch (r.command) {
        case Command::Read:
        case Command::Write:
        case Command::Start:
        case Command::Stop:
        case Command::PreOperational:
        case Command::ResetNode:
        case Command::ResetCommunication:
            // Checked ahead of the main switch so that only commands that address a node need one;
            // "init" or "receive" work in a session without a default node.
            if (node < 0) return error_body(kNoDefaultNode, false);
            break;
        default: break;
    }
    // For the other commands node may be -1 and this becomes 255; they do not use it.
    const uint8_t n = uint8_t(node);
    switch (r.command) {
        // answer() replies to empty lines itself and does not get here with one.
        case Command::Empty: return "";
        case Command::Read: use_timeout(session); return read_entry(r, n, session);
        case Command::Write: use_timeout(session); return write_entry(r, n, session);
        case Command::Start: return done(CANopenStartRemoteNode(n));
        case Command::Stop: return done(CANopenStopRemoteNode(n));
        case Command::PreOperational: return done(CANopenEnterPreOperationalState(n));
        case Command::ResetNode: return done(CANopenResetNode(n));
        case Command::ResetCommunication: return done(CANopenResetCommunication(n));
        case Command::Init: return done(CANopenSetCANBaudrate(uint8_t(r.number), nullptr));
        case Command::SetSdoTimeout:
            // The driver is asked at once, so a refused value is reported and the session keeps
            // its old one.
            if (!CANopenSetSDOTimeout(uint16_t(r.number), nullptr)) return failure();
            // Noting the driver's value too spares the next transfer of this session a second
            // call.
            session.sdo_timeout = driver_timeout = int(r.number);
            return "OK";
        case Command::SetNode: session.default_node = int(r.number); return "OK";
        // There is nothing to keep, as the gateway serves a single network.
        case Command::SetNetwork: return "OK";
        // Concerns types without a numeric width; numbers go by normal transfer in either mode.
        case Command::SetSdoBlock: session.sdo_block = r.number != 0; return "OK";
        case Command::Send: return done(CANopenTransmitMessage(r.id, r.length, r.frame));
        case Command::SendRemote: {
            // A copy, because the call takes a pointer and the reply uses the length found there
            // afterwards.
            int16_t length = r.length;
            uint8_t data[8] = {};
            if (!CANopenRequestMessage(r.id, &length, data)) return failure();
            return frame_text(length, data);
        }
        case Command::Receive: {
            uint16_t id = 0;
            int16_t length = 0;
            uint8_t data[8] = {};
            // Three digits hold an 11-bit identifier: id 0x85 with the one byte 5 gives "0x085 1
            // 0x05".
            if (CANopenReadQueue(&id, &length, data))
                return printf_text("0x%03X ", unsigned(id)) + frame_text(length, data);
            // An empty queue is not an error; a bare OK tells it apart from a message, which
            // begins with its id.
            if (CANopenGetLastError() == COP_ERR_RX_EMPTY) return "OK";
            return failure();
        }
        case Command::Info: {
            char text[256] = {};
            switch (r.info) {
                case Info::Firmware:
                    // One byte less than the array is offered, so the last zero of the cleared
                    // array still ends the text.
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
        case Command::Help: return help_text(r.topic);
        case Command::LssSwitchGlobal: return done(CANopenLSSSwitchModeGlobal(uint8_t(r.number)));
        case Command::LssSwitchSelective: {
            // Needed for the call but not reported; the reply follows the call's result.
            uint8_t selected = 0;
            return done(
                CANopenLSSSwitchModeSelective(r.lss[0], r.lss[1], r.lss[2], r.lss[3], &selected));
        }
        case Command::LssSetNode: {
            uint8_t code = 0;
            return lss_done(CANopenLSSConfigureNodeId(uint8_t(r.number), &code), code, kLssNodeId);
        }
        case Command::LssConfigureBitRate: {
            uint8_t code = 0;
            return lss_done(CANopenLSSConfigureBitTiming(uint8_t(r.number), &code), code,
                            kLssBitRate);
        }
        case Command::LssActivateBitRate: {
            uint8_t rate = 0;
            return done(CANopenLSSActivateBitTiming(uint16_t(r.number), &rate));
        }
        case Command::LssStore: {
            uint8_t code = 0;
            return lss_done(CANopenLSSStoreConfiguration(&code), code, kLssStore);
        }
        case Command::LssInquireAddress: return lss_inquire(r.lss_sub);
        case Command::LssGetNode: {
            uint8_t id = 0;
            if (!CANopenLSSInquireNodeId(&id)) return failure();
            return printf_text("0x%02X", unsigned(id));
        }
        case Command::LssFastscan: {
            uint32_t id[4] = {};
            // Here a time-out is answered as ERROR 103, while in lss_all_nodes the same result
            // ends the search with OK.
            if (!CANopenLSSFastscan(uint16_t(r.lss[0]), id, nullptr)) return failure();
            return identity_text(id);
        }
        case Command::LssAllNodes:
            // The three numbers are the time-out of each scan, the first node-id and the store
            // flag.
            return lss_all_nodes(uint16_t(r.lss[0]), r.lss[1], r.lss[2] != 0);
    }
    // Also the end for an Info value outside its enumeration, which leaves the switch by its
    // break.
    return error_body(kNotSupported, false);
}

} // namespace gateway
