// CANopen meaning of CAN frames (frame_decode.h).
#include "app/network/frame_decode.h"

#include <linux/can/error.h>
#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/network/emcy_text.h"
#include "platform/co_proto.h"

namespace net {

namespace {

// Appends to a fixed buffer, cutting what does not fit.
class Text {
public:
    // Needs a size of at least 1. The buffer is a valid empty string from here on, even if nothing
    // is added.
    Text(char *buf, size_t size) : buf_(buf), size_(size) { buf_[0] = '\0'; }
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        // With one byte left there is room for the terminator alone.
        if (at_ + 1 >= size_) return;
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(buf_ + at_, size_ - at_, fmt, ap);
        va_end(ap);
        // vsnprintf returns the uncut length, so the sum is clamped to keep at_ on the terminator.
        // With size 8 and at_ 5, adding six characters gives min(7, 11) = 7, and later calls
        // return at once.
        if (n > 0) at_ = std::min(size_ - 1, at_ + size_t(n));
    }
    // " 11 22 33"
    void bytes(const uint8_t *d, size_t n) {
        for (size_t i = 0; i < n; ++i) add(" %02X", unsigned(d[i]));
    }

private:
    // Borrowed from the caller, who must keep it alive as long as this object.
    char *buf_;
    size_t size_;
    // Index of the terminating zero, where the next add continues; stays below size_.
    size_t at_ = 0;
};

// The default PDO identifiers: base + node-id.
constexpr struct {
    uint16_t base;
    uint8_t number;
    // Seen from the node: true when the node sends the PDO, which is why default_pdo copies it to
    // from_node as well.
    bool transmit;
} kPdoBases[] = {
    {CO_COBID_TPDO1, 1, true},  {CO_COBID_RPDO1, 1, false}, {CO_COBID_TPDO2, 2, true},
    {CO_COBID_RPDO2, 2, false}, {CO_COBID_TPDO3, 3, true},  {CO_COBID_RPDO3, 3, false},
    {CO_COBID_TPDO4, 4, true},  {CO_COBID_RPDO4, 4, false},
};

// The node-id of `id` = base + node-id, or 0.
uint8_t node_of(uint32_t id, uint32_t base) {
    // The base itself is not a node: with base 580h, 585h gives 5 and 580h gives 0. Callers use
    // the 0 as "not in this range" and go on to the next one.
    return id > base && id <= base + CO_NODE_ID_MAX ? uint8_t(id - base) : 0;
}

// On a match fills the kind, node, number and direction but no text, which is left to the caller.
// Without a match `out` stays untouched, so it can be tried on identifiers that turn out to be
// something else.
bool default_pdo(uint32_t id, Decoded &out) {
    for (const auto &b : kPdoBases) {
        uint8_t node = node_of(id, b.base);
        if (node == 0) continue;
        out.kind = Kind::Pdo;
        out.node = node;
        out.pdo_number = b.number;
        out.pdo_transmit = b.transmit;
        out.from_node = b.transmit;
        return true;
    }
    return false;
}

// ---- NMT, SYNC, TIME, EMCY ---------------------------------------------------

void nmt(const uint8_t *d, unsigned len, Decoded &out, Text &t) {
    out.kind = Kind::Nmt;
    // Both bytes are read below, so a frame of another length stops here with its kind set and no
    // node.
    if (len != 2) {
        t.add("NMT, bad length %u", len);
        return;
    }
    const char *cmd = nullptr;
    switch (d[0]) {
        case CO_NMT_CS_START: cmd = "start"; break;
        case CO_NMT_CS_STOP: cmd = "stop"; break;
        case CO_NMT_CS_ENTER_PREOP: cmd = "enter pre-operational"; break;
        case CO_NMT_CS_RESET_NODE: cmd = "reset node"; break;
        case CO_NMT_CS_RESET_COMM: cmd = "reset communication"; break;
    }
    // A byte above the highest node-id is stored as 0 so that out.node stays in range; the text
    // still shows the byte as it came. The value for all nodes ends up as 0 too.
    out.node = d[1] <= CO_NODE_ID_MAX ? d[1] : 0;
    if (cmd) t.add("NMT %s", cmd);
    else t.add("NMT unknown command %02Xh", unsigned(d[0]));
    if (d[1] == CO_NODE_ID_ALL) t.add(", all nodes");
    else t.add(", node %u", unsigned(d[1]));
}

// A SYNC may come empty or with a one-byte counter; both are valid forms, and a longer one is
// reported by its length.
void sync(const uint8_t *d, unsigned len, Decoded &out, Text &t) {
    out.kind = Kind::Sync;
    if (len == 0) t.add("SYNC");
    else if (len == 1) t.add("SYNC counter %u", unsigned(d[0]));
    else t.add("SYNC, bad length %u", len);
}

// TIME_OF_DAY: bytes 0-3 milliseconds after midnight (28 bits), bytes 4-5
// days since 1 January 1984.
void time_stamp(const uint8_t *d, unsigned len, Decoded &out, Text &t) {
    out.kind = Kind::Time;
    if (len != 6) {
        t.add("TIME, bad length %u", len);
        return;
    }
    // The upper four bits are not part of the time and must be masked off before the division.
    const uint32_t ms = co_get_le32(d) & 0x0FFFFFFFu;
    const uint16_t days = co_get_le16(d + 4);
    // 14 years of 365 days are 5110, plus the leap days of 1972, 1976 and 1980.
    constexpr int64_t kDays1970To1984 = 5113;
    // The 64-bit constant makes the whole product 64-bit: the largest day count, 65535, gives
    // about 6.1e9 seconds, too many for 32 bits. Day 0 with 3723004 ms reads 1984-01-01
    // 01:02:03.004. A count beyond one day simply runs on into the following dates.
    const time_t secs = time_t((kDays1970To1984 + days) * 86400 + ms / 1000);
    struct tm tm;
    // Broken down as UTC, so the text does not depend on the time zone of the machine.
    gmtime_r(&secs, &tm);
    t.add("TIME %04d-%02d-%02d %02d:%02d:%02d.%03u", tm.tm_year + 1900, tm.tm_mon + 1,
          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, unsigned(ms % 1000));
}

void emcy(uint8_t node, const uint8_t *d, unsigned len, Decoded &out, Text &t) {
    out.kind = Kind::Emcy;
    out.node = node;
    out.from_node = true;
    if (len != CO_EMCY_FRAME_SIZE) {
        t.add("EMCY node %u, bad length %u", unsigned(node), len);
        return;
    }
    out.has_emcy = true;
    // Little-endian like the other CANopen numbers here: bytes 10 81 are code 8110h.
    out.emcy.code = co_get_le16(d);
    out.emcy.error_register = d[2];
    std::memcpy(out.emcy.manufacturer, d + CO_EMCY_MANUF_OFFSET, CO_EMCY_MANUF_SIZE);
    // Scratch space: the text is built here and then copied through Text, which cuts it to what
    // out.text can still take.
    char text[256];
    t.add("EMCY node %u: %s", unsigned(node), emergency_text(out.emcy, text, sizeof text));
}

// ---- PDO -------------------------------------------------------------------------

bool is_signed_type(uint16_t type) {
    // The 40 to 64 bit types have consecutive type numbers and can be tested as a range. INTEGER24
    // has to be listed by itself, because REAL64 lies between it and INTEGER40.
    return type == CO_DEFTYPE_INTEGER8 || type == CO_DEFTYPE_INTEGER16 ||
           type == CO_DEFTYPE_INTEGER32 || type == CO_DEFTYPE_INTEGER24 ||
           (type >= CO_DEFTYPE_INTEGER40 && type <= CO_DEFTYPE_INTEGER64);
}

// BOOLEAN counts as unsigned, so it is shown as 0 or 1 rather than in hexadecimal.
bool is_unsigned_type(uint16_t type) {
    return type == CO_DEFTYPE_BOOLEAN || type == CO_DEFTYPE_UNSIGNED8 ||
           type == CO_DEFTYPE_UNSIGNED16 || type == CO_DEFTYPE_UNSIGNED32 ||
           type == CO_DEFTYPE_UNSIGNED24 ||
           (type >= CO_DEFTYPE_UNSIGNED40 && type <= CO_DEFTYPE_UNSIGNED64);
}

// Expects `raw` as pdo_raw_value leaves it: the value in the low v.bits bits and zeros above. A
// type that is neither an integer nor a real of its full width is shown in hexadecimal.
void pdo_value(const PdoValue &v, uint64_t raw, Text &t) {
    const unsigned bits = v.bits;
    // Sign extension: when the top bit of the field is set, every bit above it is set too. Eight
    // bits FEh become FFFFFFFFFFFFFFFEh, printed as -2. The limits on `bits` keep both shifts
    // defined, and a 64-bit value needs no extension.
    if (is_signed_type(v.type) && bits > 0 && bits < 64 && (raw >> (bits - 1)) & 1)
        t.add("%lld", (long long)(raw | ~((uint64_t(1) << bits) - 1)));
    else if (is_signed_type(v.type)) t.add("%lld", (long long)raw);
    else if (is_unsigned_type(v.type)) t.add("%llu", (unsigned long long)raw);
    else if (v.type == CO_DEFTYPE_REAL32 && bits == 32) {
        uint32_t u = uint32_t(raw);
        float f;
        // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules:
        // 3FC00000h becomes 1.5.
        std::memcpy(&f, &u, sizeof f);
        t.add("%g", double(f));
    } else if (v.type == CO_DEFTYPE_REAL64 && bits == 64) {
        double f;
        std::memcpy(&f, &raw, sizeof f);
        t.add("%g", f);
    } else {
        // One digit for every four bits begun, with leading zeros, so that a 12-bit field has
        // three digits and its width can be seen.
        t.add("0x%0*llX", int((bits + 3) / 4), (unsigned long long)raw);
    }
}

// Writes the mapping's name and then its values in mapping order, such as "name: a = 1, b = 2".
void mapped_pdo(const PdoMapping &m, const uint8_t *d, unsigned len, Text &t) {
    t.add("%s", m.name.c_str());
    // The first value is set off by a colon, those after it by commas.
    const char *sep = ": ";
    for (size_t i = 0; i < m.values.size(); ++i) {
        const PdoValue &v = m.values[i];
        // A value without a name is identified by its object, index and sub-index.
        if (v.name.empty()) t.add("%s%04X:%02X = ", sep, unsigned(v.index), unsigned(v.sub));
        else t.add("%s%s = ", sep, v.name.c_str());
        sep = ", ";
        uint64_t raw = 0;
        // Later values start at or after this one's end, so the text stops at the first value that
        // does not fit. A width of 0 or above 64 bits ends it as well.
        if (!pdo_raw_value(m, i, d, len, raw)) {
            t.add("(missing)");
            return;
        }
        pdo_value(v, raw, t);
    }
}

// ---- SDO -------------------------------------------------------------------------

void index_sub(const uint8_t *d, Text &t) {
    // The index is little-endian in bytes 1 and 2, the sub-index in byte 3: 18 10 01 gives "
    // 1018:01".
    t.add(" %04X:%02X", unsigned(co_get_le16(d + 1)), unsigned(d[3]));
}

// The data of an expedited initiate frame: bytes and their value.
void expedited(const uint8_t *d, Text &t) {
    // Without an indicated size nobody can tell which of the four bytes count, so all are shown
    // and no number is made of them.
    if (!(d[0] & CO_SDO_INI_SIZE_IND)) {
        t.add(", expedited, size not indicated:");
        t.bytes(d + 4, CO_SDO_INI_DATA_SIZE);
        return;
    }
    const unsigned n = unsigned(CO_SDO_INI_SIZE_EXP_GET(d[0]));
    uint32_t value = 0;
    // The first byte is the lowest. A request 2B 17 10 00 E8 03 00 00 indicates two bytes, E8h +
    // 03h * 256, and reads ", 2 bytes: E8 03 (1000)".
    for (unsigned i = 0; i < n; ++i) value |= uint32_t(d[4 + i]) << (8 * i);
    t.add(", %u byte%s:", n, n == 1 ? "" : "s");
    t.bytes(d + 4, n);
    t.add(" (%lu)", (unsigned long)value);
}

// Initiate frames that carry data or a size (download request, upload answer).
void initiate_data(const uint8_t *d, Text &t) {
    index_sub(d, t);
    // The expedited bit has to be tested first: it decides whether bytes 4 to 7 are the data
    // itself or the length of a segmented transfer that follows.
    if (d[0] & CO_SDO_INI_SIZE_EXP) expedited(d, t);
    else if (d[0] & CO_SDO_INI_SIZE_IND) t.add(", size %lu", (unsigned long)co_get_le32(d + 4));
    else t.add(", size not indicated");
}

// Serves download requests and upload answers alike, since both directions lay out a data segment
// the same way: flags in byte 0, up to seven data bytes after it.
void segment(const uint8_t *d, Text &t) {
    const unsigned n = unsigned(CO_SDO_SEG_SIZE_GET(d[0]));
    t.add(" t=%u, %u byte%s", (d[0] & CO_SDO_SEG_TOGGLE) ? 1u : 0u, n, n == 1 ? "" : "s");
    // A segment may carry no data, and then the colon is left out too.
    if (n) {
        t.add(":");
        t.bytes(d + 1, n);
    }
    if (d[0] & CO_SDO_SEG_LAST) t.add(", last");
}

void abort_text(const uint8_t *d, Text &t) {
    t.add("abort");
    index_sub(d, t);
    // The abort code fills bytes 4 to 7, lowest byte first: 00 00 02 06 is 06020000h.
    const uint32_t ac = co_get_le32(d + 4);
    t.add(", %08lXh %s", (unsigned long)ac, co_sdo_ac_str(ac));
}

void block_end(const uint8_t *d, Text &t) {
    // Segments of a block always travel as full frames, so this count alone tells how much of the
    // last one is data. The CRC is shown as received and not compared with anything.
    const unsigned n = unsigned(CO_SDO_BLK_END_SIZE_GET(d[0]));
    t.add(" end, %u byte%s in the last segment, CRC %04Xh", n, n == 1 ? "" : "s",
          unsigned(co_get_le16(d + 1)));
}

// C0h frames, sent by the side that sends the data (the client of a block
// download, the server of a block upload): initiate or end.
void block_data_side(const uint8_t *d, Text &t) {
    const uint8_t b = d[0];
    // Must come before the index is read: an end frame has its CRC in bytes 1 and 2, where an
    // initiate frame has the object index.
    if (b & CO_SDO_BLK_END_FLAG) {
        block_end(d, t);
        return;
    }
    index_sub(d, t);
    if (b & CO_SDO_BLK_SIZE_IND) t.add(", size %lu", (unsigned long)co_get_le32(d + 4));
    else t.add(", size not indicated");
    if (b & CO_SDO_BLK_CRC) t.add(", CRC");
}

// Used for both directions: the receiver of the data names the last segment it got in order and
// the block size for the next sub-block.
void block_ack(const uint8_t *d, Text &t) {
    t.add(" acknowledge, last sequence %u, block size %u", unsigned(d[1]), unsigned(d[2]));
}

// Client and server number their commands differently, hence a function for each side: a first
// byte of 60h is an upload segment request from the client but a finished download initiate from
// the server. sdo has checked the length, so all eight bytes may be read.
void sdo_client(const uint8_t *d, Text &t) {
    const uint8_t b = d[0];
    switch (CO_SDO_CS_GET(b)) {
        case CO_SDO_CCS_DN_INI_REQ: t.add("initiate download"), initiate_data(d, t); return;
        case CO_SDO_CCS_DN_SEG_REQ: t.add("download segment"), segment(d, t); return;
        // An upload request names the object and carries no data, so bytes 4 to 7 are not shown.
        case CO_SDO_CCS_UP_INI_REQ: t.add("initiate upload"), index_sub(d, t); return;
        case CO_SDO_CCS_UP_SEG_REQ:
            t.add("upload segment t=%u", (b & CO_SDO_SEG_TOGGLE) ? 1u : 0u);
            return;
        case CO_SDO_CS_ABORT: abort_text(d, t); return;
        case CO_SDO_CCS_BLK_UP_REQ:
            t.add("block upload");
            // The lowest bits choose the step of the transfer; the value that is not initiate, end
            // or acknowledge is the start, handled by the default case.
            switch (b & CO_SDO_BLK_SUB_MASK) {
                case CO_SDO_BLK_SUB_INI:
                    index_sub(d, t);
                    t.add(", block size %u, threshold %u%s", unsigned(d[4]), unsigned(d[5]),
                          (b & CO_SDO_BLK_CRC) ? ", CRC" : "");
                    return;
                case CO_SDO_BLK_SUB_END: t.add(" end"); return;
                case CO_SDO_BLK_SUB_ACK: block_ack(d, t); return;
                default: t.add(" start"); return;
            }
        case CO_SDO_CCS_BLK_DN_REQ:
            // In a block download the client is the side with the data; sdo_server calls the same
            // function for block uploads.
            t.add("block download"), block_data_side(d, t);
            return;
        default: t.add("unknown command %02Xh", unsigned(b)); return;
    }
}

// Counterpart of sdo_client. Here the upload answers carry data, while the download answers only
// confirm, with the object or the toggle bit.
void sdo_server(const uint8_t *d, Text &t) {
    const uint8_t b = d[0];
    switch (CO_SDO_CS_GET(b)) {
        case CO_SDO_SCS_DN_INI_RES: t.add("initiate download"), index_sub(d, t), t.add(" done"); return;
        case CO_SDO_SCS_DN_SEG_RES:
            t.add("download segment t=%u done", (b & CO_SDO_SEG_TOGGLE) ? 1u : 0u);
            return;
        case CO_SDO_SCS_UP_INI_RES: t.add("initiate upload"), initiate_data(d, t); return;
        case CO_SDO_SCS_UP_SEG_RES: t.add("upload segment"), segment(d, t); return;
        case CO_SDO_CS_ABORT: abort_text(d, t); return;
        case CO_SDO_SCS_BLK_DN_RES:
            t.add("block download");
            // The server has no start command, so the fourth value is reported as unknown here,
            // unlike in sdo_client.
            switch (b & CO_SDO_BLK_SUB_MASK) {
                case CO_SDO_BLK_SUB_INI:
                    index_sub(d, t);
                    t.add(" accepted, block size %u%s", unsigned(d[4]),
                          (b & CO_SDO_BLK_CRC) ? ", CRC" : "");
                    return;
                case CO_SDO_BLK_SUB_END: t.add(" end done"); return;
                case CO_SDO_BLK_SUB_ACK: block_ack(d, t); return;
                default: t.add(" unknown sub-command %02Xh", unsigned(b)); return;
            }
        case CO_SDO_SCS_BLK_UP_RES:
            t.add("block upload"), block_data_side(d, t);
            return;
        default: t.add("unknown command %02Xh", unsigned(b)); return;
    }
}

void sdo(uint8_t node, bool server, const uint8_t *d, unsigned len, uint8_t context,
         Decoded &out, Text &t) {
    out.kind = server ? Kind::SdoServer : Kind::SdoClient;
    out.node = node;
    out.from_node = server;
    t.add("SDO %s node %u: ", server ? "answer" : "request", unsigned(node));
    // The functions below read up to d[7] without looking at the length again.
    if (len != CO_SDO_FRAME_SIZE) {
        t.add("bad length %u", len);
        return;
    }
    // A block segment has a sequence number where other frames have their command, so its content
    // does not give it away: 01h would read as a last download segment. The context bit from
    // Tracker::observe decides, and it must be tested before the command is.
    if (context & kCtxBlockSegment) {
        // The top bit marks the last segment, the rest is the number: 85h is segment 5 and the
        // last.
        const unsigned seq = d[0] & CO_SDO_BLK_SEQ_MASK;
        t.add("block segment %u:", seq);
        t.bytes(d + 1, CO_SDO_SEG_DATA_SIZE);
        if (d[0] & CO_SDO_BLK_SEQ_LAST) t.add(", last");
        return;
    }
    if (server) sdo_server(d, t);
    else sdo_client(d, t);
}

// ---- NMT error control -------------------------------------------------------------

void error_control(uint8_t node, const uint8_t *d, unsigned len, uint8_t context, Decoded &out,
                   Text &t) {
    out.node = node;
    out.from_node = true;
    // nmt_state keeps its default here, as there is no single state byte to take it from.
    if (len != 1) {
        out.kind = Kind::Heartbeat;
        t.add("heartbeat node %u, bad length %u", unsigned(node), len);
        return;
    }
    // A heartbeat never sets bit 7: with it the byte is a guarding answer
    // even when its request was not seen.
    if ((context & kCtxGuardAnswer) || (d[0] & CO_NMT_EC_TOGGLE)) {
        out.kind = Kind::Guarding;
        // The toggle bit is taken off first: 85h is state 05h, OPERATIONAL, with toggle 1.
        out.nmt_state = int16_t(d[0] & CO_NMT_EC_STATE_MASK);
        t.add("guarding answer node %u: %s, toggle %u", unsigned(node),
              nmt_state_text(out.nmt_state), (d[0] & CO_NMT_EC_TOGGLE) ? 1u : 0u);
        return;
    }
    out.kind = Kind::Heartbeat;
    // Bit 7 is known to be clear at this point, so the whole byte is the state.
    out.nmt_state = d[0];
    // State 0 is the one message a node sends on entering pre-operational after a start, so it is
    // named as an event and not as a heartbeat.
    if (d[0] == CO_NMT_ST_BOOTUP) t.add("boot-up node %u", unsigned(node));
    else t.add("heartbeat node %u: %s", unsigned(node), nmt_state_text(d[0]));
}

// ---- LSS and LMT -------------------------------------------------------------------

void lmt_name(const uint8_t *d, Text &t) {
    // The name has a fixed length and no terminator, so every byte is shown. Quotes and bytes
    // outside printable ASCII are escaped, which keeps the closing quote recognisable and control
    // characters out of the text.
    t.add(" '");
    for (unsigned i = 1; i <= CO_LMT_NAME_SIZE; ++i) {
        const unsigned char c = d[i];
        if (c >= 0x20 && c < 0x7F && c != '\'') t.add("%c", c);
        else t.add("\\x%02X", unsigned(c));
    }
    t.add("'");
}

void lmt_serial(const uint8_t *d, Text &t) {
    t.add(" ");
    // Two decimal digits are packed into each byte, so printing in hexadecimal gives the digits
    // back: 12h 34h reads "1234".
    for (unsigned i = 1; i <= CO_LMT_SERIAL_DIGITS / 2; ++i) t.add("%02X", unsigned(d[i]));
}

// LSS/LMT specifiers with a 32-bit value in bytes 1-4 and their names.
const char *lss_value_name(uint8_t cs) {
    // Null means "not one of these" and sends lss_master on to its next group of commands; the two
    // name functions below work the same way.
    switch (cs) {
        case CO_LSS_CS_SWITCH_SEL_VENDOR: return "switch mode selective, vendor-id";
        case CO_LSS_CS_SWITCH_SEL_PRODUCT: return "switch mode selective, product code";
        case CO_LSS_CS_SWITCH_SEL_REVISION: return "switch mode selective, revision";
        case CO_LSS_CS_SWITCH_SEL_SERIAL: return "switch mode selective, serial number";
        case CO_LSS_CS_ID_VENDOR: return "identify remote slaves, vendor-id";
        case CO_LSS_CS_ID_PRODUCT: return "identify remote slaves, product code";
        case CO_LSS_CS_ID_REVISION_LOW: return "identify remote slaves, revision low";
        case CO_LSS_CS_ID_REVISION_HIGH: return "identify remote slaves, revision high";
        case CO_LSS_CS_ID_SERIAL_LOW: return "identify remote slaves, serial low";
        case CO_LSS_CS_ID_SERIAL_HIGH: return "identify remote slaves, serial high";
    }
    return nullptr;
}

const char *lss_inquiry_name(uint8_t cs) {
    // Shared by both directions, because a slave answers an inquiry with the specifier of the
    // request.
    switch (cs) {
        case CO_LSS_CS_INQ_VENDOR: return "vendor-id";
        case CO_LSS_CS_INQ_PRODUCT: return "product code";
        case CO_LSS_CS_INQ_REVISION: return "revision";
        case CO_LSS_CS_INQ_SERIAL: return "serial number";
        case CO_LSS_CS_INQ_NODE_ID: return "node-id";
    }
    return nullptr;
}

// Configure and store services: the answer's byte 1 is the error code.
const char *lss_config_name(uint8_t cs) {
    switch (cs) {
        case CO_LSS_CS_CFG_NODE_ID: return "configure node-id";
        case CO_LSS_CS_CFG_BIT_TIMING: return "configure bit timing";
        case CO_LSS_CS_STORE: return "store configuration";
    }
    return nullptr;
}

// Tries the specifier groups in turn: those with a 32-bit value, the inquiries, the remaining LSS
// services, then the LMT ones. decode has made sure of eight bytes, so the helpers may read them
// all. Services common to LSS and LMT are filed under Kind::Lss.
void lss_master(const uint8_t *d, Decoded &out, Text &t) {
    const uint8_t cs = d[0];
    out.kind = Kind::Lss;
    if (const char *n = lss_value_name(cs)) {
        t.add("LSS %s %08lXh", n, (unsigned long)co_get_le32(d + 1));
        return;
    }
    if (const char *n = lss_inquiry_name(cs)) {
        t.add("LSS inquire %s", n);
        return;
    }
    switch (cs) {
        case CO_LSS_CS_SWITCH_GLOBAL:
            t.add("LSS/LMT switch mode global: %s",
                  d[1] == CO_LSS_MODE_OPERATION       ? "operation"
                  : d[1] == CO_LSS_MODE_CONFIGURATION ? "configuration"
                                                      : "unknown mode");
            return;
        case CO_LSS_CS_CFG_NODE_ID: t.add("LSS/LMT configure node-id %u", unsigned(d[1])); return;
        case CO_LSS_CS_CFG_BIT_TIMING:
            t.add("LSS/LMT configure bit timing, table %u, index %u", unsigned(d[1]),
                  unsigned(d[2]));
            return;
        case CO_LSS_CS_ACTIVATE_BIT_TIMING:
            t.add("LSS/LMT activate bit timing, delay %u ms", unsigned(co_get_le16(d + 1)));
            return;
        case CO_LSS_CS_STORE: t.add("LSS/LMT store configuration"); return;
        case CO_LSS_CS_ID_NON_CFG: t.add("LSS identify non-configured remote slaves"); return;
        // Bytes 1 to 4 hold the number being tried, byte 5 the bit reached, and bytes 6 and 7 the
        // part of the address scanned now and the one to scan next.
        case CO_LSS_CS_FASTSCAN:
            // BitChecked 80h is the scan's first probe: every bit, a reset.
            if (d[5] == CO_LSS_FASTSCAN_RESET)
                t.add("LSS fastscan %08lXh, all bits, sub %u, next %u",
                      (unsigned long)co_get_le32(d + 1), unsigned(d[6]), unsigned(d[7]));
            else
                t.add("LSS fastscan %08lXh, bit %u, sub %u, next %u",
                      (unsigned long)co_get_le32(d + 1), unsigned(d[5]), unsigned(d[6]),
                      unsigned(d[7]));
            return;
    }
    // No LSS service matched, so the kind is switched before the LMT group, whose cases return
    // directly.
    out.kind = Kind::Lmt;
    switch (cs) {
        case CO_LMT_CS_SWITCH_SEL_MANUFACTURER:
            t.add("LMT switch mode selective, manufacturer"), lmt_name(d, t);
            return;
        case CO_LMT_CS_SWITCH_SEL_PRODUCT:
            t.add("LMT switch mode selective, product"), lmt_name(d, t);
            return;
        case CO_LMT_CS_SWITCH_SEL_SERIAL:
            t.add("LMT switch mode selective, serial number"), lmt_serial(d, t);
            return;
        case CO_LMT_CS_ID_MANUFACTURER:
            t.add("LMT identify remote slaves, manufacturer"), lmt_name(d, t);
            return;
        case CO_LMT_CS_ID_PRODUCT: t.add("LMT identify remote slaves, product"), lmt_name(d, t); return;
        case CO_LMT_CS_ID_SERIAL_LOW:
            t.add("LMT identify remote slaves, serial low"), lmt_serial(d, t);
            return;
        case CO_LMT_CS_ID_SERIAL_HIGH:
            t.add("LMT identify remote slaves, serial high"), lmt_serial(d, t);
            return;
        case CO_LMT_CS_INQ_MANUFACTURER: t.add("LMT inquire manufacturer"); return;
        case CO_LMT_CS_INQ_PRODUCT: t.add("LMT inquire product"); return;
        case CO_LMT_CS_INQ_SERIAL: t.add("LMT inquire serial number"); return;
    }
    // Neither group knows the specifier; the kind goes back to LSS, as the text says.
    out.kind = Kind::Lss;
    t.add("LSS unknown command %02Xh", unsigned(cs));
}

// Mirrors lss_master for the answers, with the same change of kind around the LMT group.
void lss_slave(const uint8_t *d, Decoded &out, Text &t) {
    const uint8_t cs = d[0];
    out.kind = Kind::Lss;
    if (const char *n = lss_inquiry_name(cs)) {
        // The node-id is a single byte; the other inquiries answer with 32 bits.
        if (cs == CO_LSS_CS_INQ_NODE_ID) t.add("LSS answer node-id %u", unsigned(d[1]));
        else t.add("LSS answer %s %08lXh", n, (unsigned long)co_get_le32(d + 1));
        return;
    }
    if (const char *n = lss_config_name(cs)) {
        // Byte 1 is 0 for success. Otherwise it is the error, and byte 2 adds a code specific to
        // the device.
        if (d[1] == 0) t.add("LSS/LMT answer %s: done", n);
        else t.add("LSS/LMT answer %s: error %u, specific %u", n, unsigned(d[1]), unsigned(d[2]));
        return;
    }
    switch (cs) {
        case CO_LSS_CS_SWITCH_SEL_RES: t.add("LSS answer switch mode selective: selected"); return;
        case CO_LSS_CS_ID_SLAVE: t.add("LSS answer identify slave"); return;
        case CO_LSS_CS_ID_NON_CFG_SLAVE: t.add("LSS answer identify non-configured slave"); return;
    }
    out.kind = Kind::Lmt;
    switch (cs) {
        case CO_LMT_CS_ID_SLAVE: t.add("LMT answer identify slave"); return;
        case CO_LMT_CS_INQ_MANUFACTURER: t.add("LMT answer manufacturer"), lmt_name(d, t); return;
        case CO_LMT_CS_INQ_PRODUCT: t.add("LMT answer product"), lmt_name(d, t); return;
        case CO_LMT_CS_INQ_SERIAL: t.add("LMT answer serial number"), lmt_serial(d, t); return;
    }
    out.kind = Kind::Lss;
    t.add("LSS answer, unknown command %02Xh", unsigned(cs));
}

void remote(uint32_t id, const PdoMaps *maps, Decoded &out, Text &t) {
    // A remote frame carries no data, so the identifier alone must tell what is asked for. On the
    // error control identifiers it is the master's guarding request; Tracker::observe remembers it
    // to recognise the answer.
    if (uint8_t node = node_of(id, CO_COBID_NMT_EC)) {
        out.kind = Kind::Guarding;
        out.node = node;
        t.add("guarding request node %u", unsigned(node));
        return;
    }
    // The caller may pass no maps at all; then only the default identifiers are known.
    const PdoMapping *m = maps ? maps->find(uint16_t(id)) : nullptr;
    if (m) {
        out.kind = Kind::Pdo;
        t.add("remote request %s", m->name.c_str());
    } else if (default_pdo(id, out)) {
        // default_pdo marks a transmit PDO as coming from the node, but a request for one comes
        // from its consumer.
        out.from_node = false;
        t.add("remote request %cPDO%u node %u", out.pdo_transmit ? 'T' : 'R',
              unsigned(out.pdo_number), unsigned(out.node));
    } else {
        t.add("remote request");
    }
}

// An error frame of the controller, in candump -e's words: the error
// classes with their details, then the controller state it tells.
void error_frame(const fcan_frame &f, Decoded &out, Text &t) {
    out.kind = Kind::Error;
    out.error_frame = true;
    // In an error frame the identifier is not an address but a set of class bits, several of which
    // can be set at once.
    const uint32_t c = f.id;
    // A zeroed copy, so that detail bytes a short frame does not have read as 0.
    uint8_t d[8] = {};
    std::memcpy(d, f.data, f.len > 8 ? 8 : f.len);
    t.add("error frame:");
    const char *sep = " ";
    // Adds a class name and turns the separator into a comma. The test of `sep` further down
    // relies on this to learn whether any class was named.
    auto cls = [&](const char *name) {
        t.add("%s%s", sep, name);
        sep = ", ";
    };
    // Names the set bits from the lowest up; `names` must have eight entries, one for each bit.
    auto flags = [&](uint8_t v, const char *const *names) {
        const char *inner = "";
        for (int b = 0; b < 8; ++b)
            if (v & (1u << b)) {
                t.add("%s%s", inner, names[b]);
                inner = ",";
            }
    };
    if (c & CAN_ERR_TX_TIMEOUT) cls("tx-timeout");
    if (c & CAN_ERR_LOSTARB) {
        cls("lost-arbitration");
        t.add("{at bit %u}", unsigned(d[0]));
    }
    if (c & CAN_ERR_CRTL) {
        static const char *const kCtrl[8] = {"rx-overflow",      "tx-overflow",
                                             "rx-error-warning", "tx-error-warning",
                                             "rx-error-passive", "tx-error-passive",
                                             "back-to-error-active", "unknown"};
        cls("controller-problem");
        t.add("{");
        // A detail byte of 30h has bits 4 and 5 set and gives
        // "{rx-error-passive,tx-error-passive}".
        flags(d[1], kCtrl);
        t.add("}");
    }
    if (c & CAN_ERR_PROT) {
        static const char *const kProt[8] = {"single-bit-error",  "frame-format-error",
                                             "bit-stuffing-error", "tx-dominant-bit-error",
                                             "tx-recessive-bit-error", "bus-overload",
                                             "active-error",      "error-on-tx"};
        cls("protocol-violation");
        // The first pair of braces holds the kinds of violation from byte 2, the second the place
        // in the frame from byte 3.
        t.add("{{");
        flags(d[2], kProt);
        t.add("}{location %02Xh}}", unsigned(d[3]));
    }
    if (c & CAN_ERR_TRX) {
        cls("transceiver-status");
        t.add("{%02Xh}", unsigned(d[4]));
    }
    if (c & CAN_ERR_ACK) cls("no-acknowledgement-on-tx");
    if (c & CAN_ERR_BUSOFF) cls("bus-off");
    if (c & CAN_ERR_BUSERROR) cls("bus-error");
    if (c & CAN_ERR_RESTARTED) cls("restarted-after-bus-off");
    if (c & CAN_ERR_CNT) {
        cls("error-counter-tx-rx");
        t.add("{{%u}{%u}}", unsigned(d[6]), unsigned(d[7]));
    }
    // The separator is still a blank, so no class above was recognised and the raw bits are shown
    // instead.
    if (*sep == ' ') t.add(" class %03lXh", (unsigned long)c);
    // The state the controller is in after this frame, when it tells one.
    const char *state = nullptr;
    // The most severe state is tested first, since one frame can report several: with both a
    // warning and a passive bit set, the controller is error passive. A restart after bus off
    // counts as error active.
    if (c & CAN_ERR_BUSOFF) state = "bus-off";
    else if ((c & CAN_ERR_CRTL) && (d[1] & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE)))
        state = "error passive";
    else if ((c & CAN_ERR_CRTL) && (d[1] & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING)))
        state = "error warning";
    else if (((c & CAN_ERR_CRTL) && (d[1] & CAN_ERR_CRTL_ACTIVE)) || (c & CAN_ERR_RESTARTED))
        state = "error active";
    if (state) t.add("; controller %s", state);
    // A string literal or null, so it outlives the frame and is never freed; null means that the
    // frame tells no state.
    out.error_state = state;
}

} // namespace

// The switch has no default label, so a compiler that checks enum switches can point out a kind
// added without a name.
const char *kind_name(Kind kind) {
    switch (kind) {
        case Kind::Nmt: return "NMT";
        case Kind::Sync: return "SYNC";
        case Kind::Time: return "TIME";
        case Kind::Emcy: return "EMCY";
        case Kind::Pdo: return "PDO";
        case Kind::SdoClient: return "SDO client";
        case Kind::SdoServer: return "SDO server";
        case Kind::Heartbeat: return "heartbeat";
        case Kind::Guarding: return "node guarding";
        case Kind::Lss: return "LSS";
        case Kind::Lmt: return "LMT";
        case Kind::Error: return "error frame";
        case Kind::Other: break;
    }
    return "other";
}

const char *emergency_text(const Emergency &e, char *buf, size_t size) {
    // Large enough for all eight register names: 79 characters and seven separators of two make
    // 93, plus the terminator.
    char reg[96];
    std::snprintf(buf, size,
                  "%04Xh %s [%s], register %02Xh (%s), manufacturer %02X %02X %02X %02X %02X",
                  unsigned(e.code), emcy_code_text(e.code), emcy_class_text(e.code),
                  unsigned(e.error_register), emcy_register_text(e.error_register, reg, sizeof reg),
                  e.manufacturer[0], e.manufacturer[1], e.manufacturer[2], e.manufacturer[3],
                  e.manufacturer[4]);
    return buf;
}

// Gives a mapped value as a number, with the types sorted as in pdo_value. False, with `out`
// untouched, for a type that is not numeric or a real of the wrong width. Integers beyond 2^53 are
// rounded to the nearest double.
bool value_number(uint16_t type, unsigned bits, uint64_t raw, double &out) {
    // Checked before the shifts below, which are undefined for such widths.
    if (bits == 0 || bits > 64) return false;
    if (is_signed_type(type)) {
        // Sign extension as in pdo_value: 12 bits FFFh become all ones, which is -1.
        if (bits < 64 && (raw >> (bits - 1)) & 1) raw |= ~((uint64_t(1) << bits) - 1);
        out = double(int64_t(raw));
    } else if (is_unsigned_type(type)) {
        out = double(raw);
    } else if (type == CO_DEFTYPE_REAL32 && bits == 32) {
        const uint32_t u = uint32_t(raw);
        float f;
        std::memcpy(&f, &u, sizeof f);
        out = double(f);
    } else if (type == CO_DEFTYPE_REAL64 && bits == 64) {
        std::memcpy(&out, &raw, sizeof out);
    } else {
        return false;
    }
    return true;
}

// Fetches value `i` of a PDO, whose values are packed without gaps in mapping order. On false
// `raw` is left as it was.
bool pdo_raw_value(const PdoMapping &m, size_t i, const uint8_t *d, unsigned len, uint64_t &raw) {
    if (i >= m.values.size()) return false;
    unsigned pos = 0;
    // The start of a value is the sum of the widths before it, so entries not shown to anyone
    // still have to be in the mapping.
    for (size_t k = 0; k < i; ++k) pos += m.values[k].bits;
    const unsigned bits = m.values[i].bits;
    // The value must fit completely: one that is cut off by a short frame counts as missing.
    if (bits == 0 || bits > 64 || pos + bits > len * 8u) return false;
    raw = 0;
    // Bits are numbered from the lowest bit of the first byte, and values may cross byte borders.
    // With widths 4 and 8 and data 5A C3, value 1 starts at bit 4: the 5 becomes its low digit and
    // the 3 its high digit, 35h.
    for (unsigned b = 0; b < bits; ++b, ++pos)
        if (d[pos / 8] & (1u << (pos % 8))) raw |= uint64_t(1) << b;
    return true;
}

// Expects the state without the toggle bit; error_control masks it off before calling.
const char *nmt_state_text(int state) {
    switch (state) {
        case CO_NMT_ST_BOOTUP: return "BOOT-UP";
        case CO_NMT_ST_STOP: return "STOPPED";
        case CO_NMT_ST_START: return "OPERATIONAL";
        case CO_NMT_ST_PREOP: return "PRE-OPERATIONAL";
    }
    return "unknown state";
}

// Sorts a frame by its flags first and then by its identifier, and leaves kind, fields and text in
// `out`. `context` is what Tracker::observe returned for this same frame; without it, block
// segments are read as commands.
void decode(const fcan_frame &f, uint8_t context, const PdoMaps *maps, Decoded &out) {
    // Clears what an earlier frame left behind, since the functions below set only the fields they
    // know. Must precede `t`, which writes straight into out.text.
    out = Decoded();
    Text t(out.text, sizeof out.text);
    // Must come first, because the identifier of an error frame holds class bits and would be
    // mistaken for an address.
    if (f.flags & FCAN_FLAG_ERR) return error_frame(f, out, t);
    // The services decoded here use 11-bit identifiers; masking a 29-bit one down to them would
    // give false matches.
    if (f.flags & FCAN_FLAG_EFF) {
        t.add("extended frame");
        return;
    }
    const uint32_t id = f.id & CO_COBID_MASK;
    // Taken out before any data is looked at, as a remote frame has a length but no content.
    if (f.flags & FCAN_FLAG_RTR) {
        remote(id, maps, out, t);
        return;
    }
    // A longer length is cut to the eight data bytes of a classic frame, which bounds every read
    // below.
    const unsigned len = f.len > 8 ? 8 : f.len;
    const uint8_t *d = f.data;
    // The order matters from here on: the fixed services come before the PDO maps, so a mapping
    // set on an SDO identifier, for example, is not used.
    if (id == CO_COBID_NMT) return nmt(d, len, out, t);
    if (id == CO_COBID_SYNC) return sync(d, len, out, t);
    if (uint8_t node = node_of(id, CO_COBID_SDO_TX)) return sdo(node, true, d, len, context, out, t);
    if (uint8_t node = node_of(id, CO_COBID_SDO_RX)) return sdo(node, false, d, len, context, out, t);
    if (uint8_t node = node_of(id, CO_COBID_NMT_EC)) return error_control(node, d, len, context, out, t);
    if (id == CO_COBID_LSS_MASTER || id == CO_COBID_LSS_SLAVE) {
        // Both functions read up to d[7], so shorter frames are turned away here.
        if (len != 8) {
            out.kind = Kind::Lss;
            t.add("LSS/LMT, bad length %u", len);
        } else if (id == CO_COBID_LSS_MASTER) {
            lss_master(d, out, t);
        } else {
            lss_slave(d, out, t);
        }
        return;
    }
    // A known mapping goes before EMCY, TIME and the default PDOs, so a PDO that was moved to one
    // of their identifiers is still shown with its values.
    const PdoMapping *m = maps ? maps->find(uint16_t(id)) : nullptr;
    if (m) {
        default_pdo(id, out); // the node and number when the identifier is a default one
        // Needed for identifiers outside the default ranges, where default_pdo has set nothing.
        out.kind = Kind::Pdo;
        mapped_pdo(*m, d, len, t);
        return;
    }
    // EMCY shares its base with SYNC, but the base itself was handled above and node_of gives 0
    // for it.
    if (uint8_t node = node_of(id, CO_COBID_EMCY)) return emcy(node, d, len, out, t);
    if (id == CO_COBID_TIME) return time_stamp(d, len, out, t);
    // An identifier that matches nothing here either leaves the default kind and an empty text.
    if (default_pdo(id, out)) {
        t.add("%cPDO%u node %u", out.pdo_transmit ? 'T' : 'R', unsigned(out.pdo_number),
              unsigned(out.node));
        return;
    }
}

// ---- PdoMaps -------------------------------------------------------------------------

void PdoMaps::set(uint16_t cob_id, PdoMapping mapping) {
    // Keeps maps_ sorted by identifier with one entry for each, which the binary search in find
    // depends on. With 181h and 201h present, 1A0h goes in between; setting 181h again replaces
    // its mapping.
    auto it = std::lower_bound(maps_.begin(), maps_.end(), cob_id,
                               [](const Entry &e, uint16_t id) { return e.cob_id < id; });
    if (it != maps_.end() && it->cob_id == cob_id) it->mapping = std::move(mapping);
    else maps_.insert(it, Entry{cob_id, std::move(mapping)});
}

void PdoMaps::erase(uint16_t cob_id) {
    // Removing keeps the order of the other entries, so the list stays sorted. An identifier that
    // is not there changes nothing.
    maps_.erase(std::remove_if(maps_.begin(), maps_.end(),
                               [cob_id](const Entry &e) { return e.cob_id == cob_id; }),
                maps_.end());
}

void PdoMaps::clear() { maps_.clear(); }

// The result points into maps_, so it must not be kept across a later set, erase or clear. Null
// when the identifier has no mapping.
const PdoMapping *PdoMaps::find(uint16_t cob_id) const {
    auto it = std::lower_bound(maps_.begin(), maps_.end(), cob_id,
                               [](const Entry &e, uint16_t id) { return e.cob_id < id; });
    return it != maps_.end() && it->cob_id == cob_id ? &it->mapping : nullptr;
}

// ---- Tracker -------------------------------------------------------------------------

namespace {

// Who sends the segments of a block transfer now.
enum : uint8_t { kNoBlock = 0, kClientSegments, kServerSegments, kOtherStep };

} // namespace

// Forgets open guarding requests and block transfers, as needed before following an unrelated
// sequence of frames, where old state would mislabel the first ones.
void Tracker::reset() {
    std::fill(std::begin(guard_pending_), std::end(guard_pending_), false);
    std::fill(std::begin(block_), std::end(block_), Block());
}

// Follows the bus and returns the context bits that decode needs for this frame. Frames must be
// passed once each and in bus order, because every call moves the state of its node on.
uint8_t Tracker::observe(const fcan_frame &f) {
    if (f.flags & (FCAN_FLAG_EFF | FCAN_FLAG_ERR)) return 0;
    const uint32_t id = f.id & CO_COBID_MASK;
    if (uint8_t node = node_of(id, CO_COBID_NMT_EC)) {
        if (f.flags & FCAN_FLAG_RTR) {
            // Remembered until the next error control message of this node, which is then taken as
            // the answer.
            guard_pending_[node] = true;
            return 0;
        }
        if (!guard_pending_[node]) return 0;
        // One request accounts for one answer; a message after that is a heartbeat again unless a
        // new request was seen.
        guard_pending_[node] = false;
        return kCtxGuardAnswer;
    }
    if (f.flags & FCAN_FLAG_RTR || f.len != CO_SDO_FRAME_SIZE) return 0;
    const uint8_t server = node_of(id, CO_COBID_SDO_TX);
    const uint8_t client = node_of(id, CO_COBID_SDO_RX);
    if (!server && !client) return 0;
    // Both directions of a node share one state, since the answers of one side decide what the
    // other may send next.
    Block &b = block_[server ? server : client];
    const uint8_t d0 = f.data[0];
    // A segment of the block now running (sequence numbers start at 1, so
    // an abort, 80h, is none): the sub-block ends with its block size or
    // with the last segment, then the other side answers.
    if (b.phase == (server ? kServerSegments : kClientSegments) &&
        (d0 & CO_SDO_BLK_SEQ_MASK) != 0) {
        const unsigned seq = d0 & CO_SDO_BLK_SEQ_MASK;
        if (d0 & CO_SDO_BLK_SEQ_LAST) {
            b.last_seen = true;
            // Kept to compare with the acknowledgement, which tells whether the last segment
            // arrived in order.
            b.last_seq = uint8_t(seq);
        }
        // Comparing with >= lets the sub-block end even if earlier segments were not seen. With a
        // block size of 3, segment 3 ends it, and the acknowledgement after it is read as a
        // command.
        if (b.last_seen || seq >= b.block_size) b.phase = kOtherStep;
        return kCtxBlockSegment;
    }
    const uint8_t cs = CO_SDO_CS_GET(d0);
    const uint8_t sub = d0 & CO_SDO_BLK_SUB_MASK;
    // An acknowledgement short of the last segment: the segments after it
    // come again as a new sub-block.
    auto resent = [&b](uint8_t ackseq) { return b.last_seen && ackseq < b.last_seq; };
    auto start_block = [&b](uint8_t phase, uint8_t size) {
        b.phase = phase;
        // A size outside 1 to 127 is taken as 127, the highest sequence number, so that the
        // sub-block still comes to an end.
        b.block_size = size == 0 || size > CO_SDO_BLK_SEQ_MASK ? CO_SDO_BLK_SEQ_MASK : size;
    };
    if (server) {
        if (cs == CO_SDO_SCS_BLK_DN_RES && sub == CO_SDO_BLK_SUB_INI) {
            b.last_seen = false;
            // The server's answer to a block download brings the block size in byte 4, and the
            // client's segments follow.
            start_block(kClientSegments, f.data[4]);
        } else if (cs == CO_SDO_SCS_BLK_DN_RES && sub == CO_SDO_BLK_SUB_ACK &&
                   b.phase == kOtherStep && (!b.last_seen || resent(f.data[1]))) {
            // Another sub-block follows when the last segment has not been seen or must be
            // repeated: if it was number 5, an acknowledgement of 3 leads here and one of 5 does
            // not. Its size may differ from the one before.
            b.last_seen = false;
            start_block(kClientSegments, f.data[2]);
        } else if (cs == CO_SDO_SCS_BLK_UP_RES && !(d0 & CO_SDO_BLK_END_FLAG)) {
            b.phase = kOtherStep; // the client's start follows
        } else if (cs == CO_SDO_CS_ABORT || cs == CO_SDO_SCS_BLK_DN_RES) {
            // Also reached by an acknowledgement that covers the last segment: the data is
            // through, and the end frames that remain are plain commands.
            b = Block();
        }
        return 0;
    }
    if (cs == CO_SDO_CCS_BLK_UP_REQ) {
        if (sub == CO_SDO_BLK_SUB_INI) {
            b = Block();
            // Stored as it came, because the segments begin only after the server's answer and the
            // client's start; start_block brings it into range then.
            b.block_size = f.data[4];
        } else if (sub == CO_SDO_BLK_SUB_START && b.phase == kOtherStep) {
            // Valid only in the step after the server's initiate answer, which has set kOtherStep;
            // now the server sends.
            b.last_seen = false;
            start_block(kServerSegments, b.block_size);
        } else if (sub == CO_SDO_BLK_SUB_ACK && b.phase == kOtherStep &&
                   (!b.last_seen || resent(f.data[1]))) {
            // As for downloads with the sides exchanged: the client acknowledges and names the
            // next block size.
            b.last_seen = false;
            start_block(kServerSegments, f.data[2]);
        } else {
            // The end, a complete acknowledgement or a start out of turn leaves no segments to
            // expect.
            b = Block();
        }
        return 0;
    }
    // This takes in aborts and block download requests too; the client's segments count as such
    // only once the server's answer has opened the sub-block.
    b = Block(); // any other request starts anew
    return 0;
}

} // namespace net
