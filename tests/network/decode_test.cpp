// The CANopen decoder: tables of frames and the lines they decode to, the
// emergency texts, the context a Tracker gives block transfers and guarding
// answers, and PDO values named by a mapping.
#include "app/network/emcy_text.h"
#include "app/network/frame_decode.h"
#include "platform/co_proto.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using net::Decoded;
using net::Kind;

// Builds a frame from its payload. Value-initialising f zeroes the data bytes past the payload, so
// short frames have known contents.
fcan_frame frame(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
    fcan_frame f{};
    f.id = id;
    f.flags = flags;
    f.len = uint8_t(data.size());
    // At most eight bytes are copied, while len above takes the list's full count.
    std::copy_n(data.begin(), data.size() > 8 ? 8 : data.size(), f.data);
    return f;
}

// A remote frame carries no data, but its length field still states how many bytes are asked for.
// The length is therefore set by hand after frame() has derived 0 from the empty list.
fcan_frame remote(uint32_t id, uint8_t len = 0) {
    fcan_frame f = frame(id, {}, FCAN_FLAG_RTR);
    f.len = len;
    return f;
}

// Decodes one frame on its own. The defaults mean no knowledge of earlier frames (ctx 0) and no
// PDO mapping (null), so by default only the identifier, flags and bytes decide the result.
Decoded decoded(const fcan_frame &f, uint8_t ctx = 0, const net::PdoMaps *maps = nullptr) {
    Decoded d;
    net::decode(f, ctx, maps, d);
    return d;
}

struct Case {
    fcan_frame f;
    Kind kind;
    // 0 where the frame concerns no single node, such as SYNC, an NMT command to all nodes or LSS.
    int node;
    const char *text;
};

// Compares text, kind and node for each row. No context or mapping is passed, so rows are
// independent and their order does not matter; cases that need either are tested outside this
// helper.
void check(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        Decoded d = decoded(c.f);
        // The std::string makes this a comparison of contents; two character pointers would be
        // compared by address.
        EXPECT_EQ(std::string(d.text), c.text) << std::hex << c.f.id;
        EXPECT_EQ(int(d.kind), int(c.kind)) << c.text;
        EXPECT_EQ(d.node, c.node) << c.text;
    }
}

// An NMT command carries the command byte and then the node, 0 for all. Heartbeat and guarding
// share identifier 0x700 + node and are told apart by the byte: 0x85 is OPERATIONAL (05) with the
// toggle bit 0x80, which a heartbeat never sets. Identifier 0x700 would be node 0 and so stays
// undecoded. In the TIME row, FA 2E 93 02 is 43200250 ms, which is 12 hours and 250 ms, and 12 39
// is day 0x3912 = 14610.
TEST(Decode, NmtSyncTimeHeartbeatAndGuarding) {
    check({
        {frame(0x000, {0x01, 0x05}), Kind::Nmt, 5, "NMT start, node 5"},
        {frame(0x000, {0x02, 0x00}), Kind::Nmt, 0, "NMT stop, all nodes"},
        {frame(0x000, {0x80, 0x7F}), Kind::Nmt, 127, "NMT enter pre-operational, node 127"},
        {frame(0x000, {0x81, 0x03}), Kind::Nmt, 3, "NMT reset node, node 3"},
        {frame(0x000, {0x82, 0x00}), Kind::Nmt, 0, "NMT reset communication, all nodes"},
        {frame(0x000, {0x03, 0x01}), Kind::Nmt, 1, "NMT unknown command 03h, node 1"},
        {frame(0x000, {0x01}), Kind::Nmt, 0, "NMT, bad length 1"},
        {frame(0x080, {}), Kind::Sync, 0, "SYNC"},
        {frame(0x080, {0x07}), Kind::Sync, 0, "SYNC counter 7"},
        // 12:00:00.250 on day 14610 after 1984-01-01 (2024-01-01).
        {frame(0x100, {0xFA, 0x2E, 0x93, 0x02, 0x12, 0x39}), Kind::Time, 0,
         "TIME 2024-01-01 12:00:00.250"},
        {frame(0x100, {1, 2}), Kind::Time, 0, "TIME, bad length 2"},
        {frame(0x705, {0x00}), Kind::Heartbeat, 5, "boot-up node 5"},
        {frame(0x705, {0x05}), Kind::Heartbeat, 5, "heartbeat node 5: OPERATIONAL"},
        {frame(0x77F, {0x7F}), Kind::Heartbeat, 127, "heartbeat node 127: PRE-OPERATIONAL"},
        {frame(0x701, {0x04}), Kind::Heartbeat, 1, "heartbeat node 1: STOPPED"},
        {frame(0x701, {0x33}), Kind::Heartbeat, 1, "heartbeat node 1: unknown state"},
        {frame(0x701, {0x05, 0x00}), Kind::Heartbeat, 1, "heartbeat node 1, bad length 2"},
        {frame(0x702, {0x85}), Kind::Guarding, 2, "guarding answer node 2: OPERATIONAL, toggle 1"},
        {remote(0x702, 1), Kind::Guarding, 2, "guarding request node 2"},
        {frame(0x700, {0x05}), Kind::Other, 0, ""},
        {frame(0x1ABCDEF0, {1}, FCAN_FLAG_EFF), Kind::Other, 0, "extended frame"},
    });
    // A guarding answer without the toggle bit is known only by its request.
    Decoded d = decoded(frame(0x702, {0x7F}), net::kCtxGuardAnswer);
    // The same byte 7F without this context decodes as a heartbeat, as in the 0x77F row above.
    EXPECT_EQ(std::string(d.text), "guarding answer node 2: PRE-OPERATIONAL, toggle 0");
    EXPECT_EQ(d.nmt_state, 0x7F);
    // The guarding request uses the same identifier as the answer, so the direction has to be
    // reported apart from it.
    EXPECT_TRUE(d.from_node);
}

// The identifier is 0x080 + node. Bytes 0 and 1 are the error code low byte first (10 82 is
// 8210h), byte 2 is the error register and bytes 3 to 7 belong to the manufacturer. Register 11h
// has bits 0 and 4 set, hence "generic, communication". A node of 0 would make the identifier that
// of SYNC.
TEST(Decode, EmergencyClassesTextsAndRegister) {
    check({
        {frame(0x085, {0x10, 0x82, 0x11, 0, 0, 0, 0, 0}), Kind::Emcy, 5,
         "EMCY node 5: 8210h PDO not processed due to length error [monitoring], register 11h "
         "(generic, communication), manufacturer 00 00 00 00 00"},
        {frame(0x0FF, {0x00, 0x00, 0x00, 1, 2, 3, 4, 5}), Kind::Emcy, 127,
         "EMCY node 127: 0000h error reset or no error [no error], register 00h (none), "
         "manufacturer 01 02 03 04 05"},
        {frame(0x081, {0x10, 0x42, 0x09, 0xDE, 0xAD, 0xBE, 0xEF, 0x00}), Kind::Emcy, 1,
         "EMCY node 1: 4210h device temperature [temperature], register 09h (generic, "
         "temperature), manufacturer DE AD BE EF 00"},
        {frame(0x081, {0x10, 0x82}), Kind::Emcy, 1, "EMCY node 1, bad length 2"},
    });
    Decoded d = decoded(frame(0x083, {0x30, 0x81, 0x91, 0xAA, 0, 0, 0, 0x55}));
    // Stops the test here if no emergency was decoded, as the fields below would then mean
    // nothing.
    ASSERT_TRUE(d.has_emcy);
    EXPECT_EQ(d.emcy.code, 0x8130);
    EXPECT_EQ(d.emcy.error_register, 0x91);
    EXPECT_EQ(d.emcy.manufacturer[0], 0xAA);
    // Index 4 is the frame's last byte, since the manufacturer part starts at frame byte 3.
    EXPECT_EQ(d.emcy.manufacturer[4], 0x55);

    // An unlisted code falls back to a wider text: 8199h has no entry of its own and gets
    // "communication", the text for 81xxh, and 10ABh gets "generic". The class does not follow
    // from the first digit alone, for 1100h is unknown though 10ABh is generic.
    const struct {
        uint16_t code;
        const char *cls, *text;
    } codes[] = {
        {0x1000, "generic", "generic"},
        {0x10AB, "generic", "generic"},
        {0x2310, "current", "current, device output side"},
        {0x2400, "current", "current"},
        {0x3120, "voltage", "mains voltage"},
        {0x4100, "temperature", "ambient temperature"},
        {0x5530, "device hardware", "device hardware"},
        {0x6301, "device software", "data set"},
        {0x7000, "additional modules", "additional modules"},
        {0x8110, "monitoring", "CAN overrun (objects lost)"},
        {0x8120, "monitoring", "CAN in error passive mode"},
        {0x8130, "monitoring", "life guard or heartbeat error"},
        {0x8140, "monitoring", "recovered from bus off"},
        {0x8220, "monitoring", "PDO length exceeded"},
        {0x8230, "monitoring", "DAM MPDO not processed, destination object not available"},
        {0x8199, "monitoring", "communication"},
        {0x9000, "external", "external"},
        {0xF001, "additional functions", "additional functions"},
        {0xFF42, "device specific", "device specific"},
        {0x1100, "unknown class", "unknown error code"},
        {0xA000, "unknown class", "unknown error code"},
    };
    for (const auto &c : codes) {
        EXPECT_STREQ(net::emcy_class_text(c.code), c.cls) << std::hex << c.code;
        EXPECT_STREQ(net::emcy_code_text(c.code), c.text) << std::hex << c.code;
    }
    // All eight register bits give the longest text, 93 characters and a terminator, which fits in
    // 128.
    char buf[128];
    EXPECT_STREQ(net::emcy_register_text(0xFF, buf, sizeof buf),
                 "generic, current, voltage, temperature, communication, device profile, "
                 "reserved, manufacturer");
    // "generic, " is nine characters and fills the buffer with its terminator, so "current" is cut
    // off entirely. The result must still be terminated.
    char tiny[10];
    EXPECT_STREQ(net::emcy_register_text(0x03, tiny, sizeof tiny), "generic, ");
}

// Requests run on 0x600 + node and answers on 0x580 + node, and the direction decides what a
// command byte means: A4h from the client asks for a block upload, from the server it accepts a
// block download. Bytes 1 to 3 hold the index, low byte first, and the subindex.
TEST(Decode, SdoClientAndServer) {
    // The command byte counts the unused bytes. 2Bh has 2 in bits 2 and 3, so 4 - 2 = 2 bytes are
    // data: E8 03 is 1000. Segment 15h has 2 in bits 1 to 3, so 7 - 2 = 5 bytes, with bit 4 as
    // toggle 1 and bit 0 marking the last. Block end C9h has 2 in bits 2 to 4, again leaving 5.
    check({
        {frame(0x605, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: initiate upload 1000:00"},
        {frame(0x585, {0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0F, 0x00}), Kind::SdoServer, 5,
         "SDO answer node 5: initiate upload 1000:00, 4 bytes: 91 01 0F 00 (983441)"},
        {frame(0x585, {0x42, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0F, 0x00}), Kind::SdoServer, 5,
         "SDO answer node 5: initiate upload 1000:00, expedited, size not indicated: 91 01 0F 00"},
        {frame(0x585, {0x41, 0x08, 0x10, 0x00, 0x1A, 0, 0, 0}), Kind::SdoServer, 5,
         "SDO answer node 5: initiate upload 1008:00, size 26"},
        {frame(0x605, {0x2B, 0x17, 0x10, 0x00, 0xE8, 0x03, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: initiate download 1017:00, 2 bytes: E8 03 (1000)"},
        {frame(0x585, {0x60, 0x17, 0x10, 0x00, 0, 0, 0, 0}), Kind::SdoServer, 5,
         "SDO answer node 5: initiate download 1017:00 done"},
        {frame(0x605, {0x21, 0x08, 0x10, 0x00, 0x0E, 0, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: initiate download 1008:00, size 14"},
        {frame(0x605, {0x00, 'F', 'e', 'r', 'r', 'u', 'l', 'e'}), Kind::SdoClient, 5,
         "SDO request node 5: download segment t=0, 7 bytes: 46 65 72 72 75 6C 65"},
        {frame(0x605, {0x15, 'a', 'b', 0, 0, 0, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: download segment t=1, 5 bytes: 61 62 00 00 00, last"},
        {frame(0x585, {0x30, 0, 0, 0, 0, 0, 0, 0}), Kind::SdoServer, 5,
         "SDO answer node 5: download segment t=1 done"},
        {frame(0x605, {0x70, 0, 0, 0, 0, 0, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: upload segment t=1"},
        {frame(0x585, {0x0B, 'x', 'y', 0, 0, 0, 0, 0}), Kind::SdoServer, 5,
         "SDO answer node 5: upload segment t=0, 2 bytes: 78 79, last"},
        {frame(0x585, {0x80, 0x00, 0x20, 0x01, 0x00, 0x00, 0x02, 0x06}), Kind::SdoServer, 5,
         "SDO answer node 5: abort 2000:01, 06020000h object does not exist in the object "
         "dictionary"},
        {frame(0x605, {0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x04, 0x05}), Kind::SdoClient, 5,
         "SDO request node 5: abort 1000:00, 05040000h SDO protocol timed out"},
        {frame(0x585, {0x80, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}), Kind::SdoServer, 5,
         "SDO answer node 5: abort 0000:00, 12345678h unknown abort code"},
        {frame(0x605, {0xA4, 0x08, 0x10, 0x00, 0x7F, 0x00, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: block upload 1008:00, block size 127, threshold 0, CRC"},
        {frame(0x605, {0xA3, 0, 0, 0, 0, 0, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: block upload start"},
        {frame(0x605, {0xA2, 0x04, 0x7F, 0, 0, 0, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: block upload acknowledge, last sequence 4, block size 127"},
        {frame(0x605, {0xC6, 0x08, 0x10, 0x00, 0x20, 0, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: block download 1008:00, size 32, CRC"},
        {frame(0x605, {0xC9, 0x34, 0x12, 0, 0, 0, 0, 0}), Kind::SdoClient, 5,
         "SDO request node 5: block download end, 5 bytes in the last segment, CRC 1234h"},
        {frame(0x585, {0xA4, 0x08, 0x10, 0x00, 0x10, 0, 0, 0}), Kind::SdoServer, 5,
         "SDO answer node 5: block download 1008:00 accepted, block size 16, CRC"},
        {frame(0x585, {0xC2, 0x08, 0x10, 0x00, 0x20, 0, 0, 0}), Kind::SdoServer, 5,
         "SDO answer node 5: block upload 1008:00, size 32"},
        {frame(0x585, {0xE0, 0, 0, 0, 0, 0, 0, 0}), Kind::SdoServer, 5,
         "SDO answer node 5: unknown command E0h"},
        {frame(0x605, {0x40, 0x00, 0x10}), Kind::SdoClient, 5, "SDO request node 5: bad length 3"},
    });
}

// Without a mapping the identifier alone names the PDO: 0x4FF is 0x480 + 127, so TPDO4 of node
// 127. Identifiers whose node part is 0, such as 0x180 and 0x580, belong to no node and stay
// undecoded. With a mapping, the values are cut from the payload bit by bit.
TEST(Decode, PdosByDefaultIdentifiersAndByMapping) {
    check({
        {frame(0x185, {1, 2}), Kind::Pdo, 5, "TPDO1 node 5"},
        {frame(0x205, {1}), Kind::Pdo, 5, "RPDO1 node 5"},
        {frame(0x4FF, {}), Kind::Pdo, 127, "TPDO4 node 127"},
        {frame(0x501, {}), Kind::Pdo, 1, "RPDO4 node 1"},
        {remote(0x385, 4), Kind::Pdo, 5, "remote request TPDO3 node 5"},
        {frame(0x180, {}), Kind::Other, 0, ""},
        {frame(0x580, {}), Kind::Other, 0, ""},
    });
    Decoded t = decoded(frame(0x185, {}));
    // Transmit and receive are named from the node's side, so a TPDO comes from the node and an
    // RPDO goes to it.
    EXPECT_TRUE(t.pdo_transmit && t.from_node);
    EXPECT_EQ(t.pdo_number, 1);
    Decoded r = decoded(frame(0x305, {}));
    EXPECT_FALSE(r.pdo_transmit || r.from_node);
    // 0x305 is 0x300 + 5, the second receive PDO of node 5.
    EXPECT_EQ(r.pdo_number, 2);

    net::PdoMaps maps;
    // The entries pack without gaps from the lowest bit: 8 + 16 + 1 + 7 = 32 bits, exactly four
    // bytes.
    maps.set(0x185, {"TPDO1 demo",
                     {{0x6000, 1, 8, CO_DEFTYPE_UNSIGNED8, "inputs"},
                      {0x6401, 1, 16, CO_DEFTYPE_INTEGER16, "analog 1"},
                      {0x2002, 0, 1, CO_DEFTYPE_BOOLEAN, ""},
                      {0x2003, 0, 7, CO_DEFTYPE_OCTET_STRING, "bits"}}});
    // By default 0x3F0 is TPDO3 of node 112 (0x380 + 0x70); a mapping set for an identifier takes
    // precedence over that reading.
    maps.set(0x3F0, {"PDO on its own identifier", {{0x2004, 0, 32, CO_DEFTYPE_REAL32, "speed"}}});
    // D4 FE is 0xFED4, -300 as a signed 16-bit value. The last byte 03 is shared: bit 0 is the
    // Boolean 1 and the upper seven bits are 1. The Boolean has no name in the mapping, so its
    // index and subindex are shown.
    EXPECT_STREQ(decoded(frame(0x185, {0x12, 0xD4, 0xFE, 0x03}), 0, &maps).text,
                 "TPDO1 demo: inputs = 18, analog 1 = -300, 2002:00 = 1, bits = 0x01");
    // Three bytes end at bit 24, just where the Boolean begins. The list stops at the first value
    // that is missing, so "bits" is not mentioned.
    EXPECT_STREQ(decoded(frame(0x185, {0x12, 0xD4, 0xFE}), 0, &maps).text,
                 "TPDO1 demo: inputs = 18, analog 1 = -300, 2002:00 = (missing)");
    Decoded own = decoded(frame(0x3F0, {0x00, 0x00, 0xC0, 0x3F}), 0, &maps);
    EXPECT_STREQ(own.text, "PDO on its own identifier: speed = 1.5");
    EXPECT_EQ(own.kind, Kind::Pdo);
    // A remote frame brings no payload, so only the name of the mapping is shown, without values
    // marked as missing.
    EXPECT_STREQ(decoded(remote(0x3F0), 0, &maps).text, "remote request PDO on its own identifier");

    // The same values as numbers, for plots.
    const net::PdoMapping &demo = *maps.find(0x185);
    const uint8_t data[] = {0x12, 0xD4, 0xFE, 0x03};
    // One entry short of the mapping: the fourth value is an octet string, which has no number and
    // is checked further down.
    const double want[] = {18, -300, 1};
    for (size_t i = 0; i < 3; ++i) {
        uint64_t raw = 0;
        double v = 0;
        // Getting a number takes two steps: pdo_raw_value cuts out the bits without regard to the
        // type, and value_number then applies type and width. The raw 0xFED4 becomes -300 only in
        // the second. Each must succeed before its result is used, hence the ASSERTs.
        ASSERT_TRUE(net::pdo_raw_value(demo, i, data, 4, raw)) << i;
        ASSERT_TRUE(net::value_number(demo.values[i].type, demo.values[i].bits, raw, v)) << i;
        EXPECT_EQ(v, want[i]) << i;
    }
    uint64_t raw = 0;
    double v = 0;
    EXPECT_FALSE(net::value_number(CO_DEFTYPE_OCTET_STRING, 7, 1, v)) << "not a number";
    // Index 2 starts at bit 24, the first bit past a three-byte frame.
    EXPECT_FALSE(net::pdo_raw_value(demo, 2, data, 3, raw)) << "frame too short";
    // The mapping has four values, so 3 is the last valid index.
    EXPECT_FALSE(net::pdo_raw_value(demo, 4, data, 4, raw)) << "beyond the mapping";
    // The length is passed as 4 because the bytes begin with zeros and could not be measured as a
    // string.
    ASSERT_TRUE(net::pdo_raw_value(*maps.find(0x3F0), 0, (const uint8_t *)"\0\0\xC0\x3F", 4, raw));
    ASSERT_TRUE(net::value_number(CO_DEFTYPE_REAL32, 32, raw, v));
    EXPECT_EQ(v, 1.5);
    // Erasing takes the mapping away, and find then reports null, which callers must check before
    // dereferencing.
    maps.erase(0x3F0);
    EXPECT_EQ(maps.find(0x3F0), nullptr);
    // No maps are passed here, so this shows the default reading of the identifier that the
    // mapping had replaced.
    EXPECT_STREQ(decoded(frame(0x3F0, {1})).text, "TPDO3 node 112");
}

// 0x7E5 carries requests and 0x7E4 answers, so one command byte yields two texts. Commands common
// to both protocols are labelled "LSS/LMT", and a frame shorter than eight bytes is refused before
// its parameters are read. LSS numbers come low byte first (78 56 34 12 is 12345678h), but the LMT
// serial number is packed decimal digits in reading order. An unprintable byte in an LMT name is
// shown as an escape.
TEST(Decode, LssAndLmt) {
    check({
        {frame(0x7E5, {0x04, 0x01, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS/LMT switch mode global: configuration"},
        {frame(0x7E5, {0x40, 0x23, 0x01, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS switch mode selective, vendor-id 00000123h"},
        {frame(0x7E4, {0x44, 0, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS answer switch mode selective: selected"},
        {frame(0x7E5, {0x11, 0x05, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS/LMT configure node-id 5"},
        {frame(0x7E4, {0x11, 0x00, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS/LMT answer configure node-id: done"},
        {frame(0x7E4, {0x13, 0x01, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS/LMT answer configure bit timing: error 1, specific 0"},
        {frame(0x7E5, {0x13, 0x00, 0x04, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS/LMT configure bit timing, table 0, index 4"},
        {frame(0x7E5, {0x15, 0x64, 0x00, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS/LMT activate bit timing, delay 100 ms"},
        {frame(0x7E5, {0x5A, 0, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0, "LSS inquire vendor-id"},
        {frame(0x7E4, {0x5D, 0x78, 0x56, 0x34, 0x12, 0, 0, 0}), Kind::Lss, 0,
         "LSS answer serial number 12345678h"},
        {frame(0x7E4, {0x5E, 0x07, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0, "LSS answer node-id 7"},
        {frame(0x7E5, {0x4C, 0, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS identify non-configured remote slaves"},
        {frame(0x7E4, {0x50, 0, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0,
         "LSS answer identify non-configured slave"},
        {frame(0x7E5, {0x01, 'F', 'e', 'r', 'r', 'u', 'l', 0x01}), Kind::Lmt, 0,
         "LMT switch mode selective, manufacturer 'Ferrul\\x01'"},
        {frame(0x7E5, {0x03, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}), Kind::Lmt, 0,
         "LMT switch mode selective, serial number 00000012345678"},
        {frame(0x7E5, {0x26, 0, 0, 0, 0, 0, 0, 0}), Kind::Lmt, 0, "LMT inquire serial number"},
        {frame(0x7E4, {0x25, 'D', 'e', 'm', 'o', ' ', ' ', ' '}), Kind::Lmt, 0,
         "LMT answer product 'Demo   '"},
        {frame(0x7E4, {0x09, 0, 0, 0, 0, 0, 0, 0}), Kind::Lmt, 0, "LMT answer identify slave"},
        {frame(0x7E5, {0x99, 0, 0, 0, 0, 0, 0, 0}), Kind::Lss, 0, "LSS unknown command 99h"},
        {frame(0x7E5, {0x04, 0x01}), Kind::Lss, 0, "LSS/LMT, bad length 2"},
    });
}

// A block download of 10 bytes in one sub-block, then a block upload with a
// block size of 2: the tracker marks exactly the segments, and decodes every
// frame around them by its command byte.
TEST(Tracker, BlockTransfersAndGuarding) {
    // The steps are one conversation and must stay in this order. Inside a sub-block the first
    // byte is a sequence number with 80h marking the last segment, so 01h and 82h would otherwise
    // look like a download segment and an abort. Ten bytes make segments of 7 and 3, which the end
    // frame D1h confirms. After the client's abort the byte 02h is an ordinary upload segment
    // again. The guarding request covers only one answer: the second identical 05h is a heartbeat.
    const struct {
        fcan_frame f;
        const char *text;
    } steps[] = {
        {frame(0x605, {0xC6, 0x08, 0x10, 0x00, 0x0A, 0, 0, 0}),
         "SDO request node 5: block download 1008:00, size 10, CRC"},
        {frame(0x585, {0xA4, 0x08, 0x10, 0x00, 0x7F, 0, 0, 0}),
         "SDO answer node 5: block download 1008:00 accepted, block size 127, CRC"},
        {frame(0x605, {0x01, 1, 2, 3, 4, 5, 6, 7}),
         "SDO request node 5: block segment 1: 01 02 03 04 05 06 07"},
        {frame(0x605, {0x82, 8, 9, 10, 0, 0, 0, 0}),
         "SDO request node 5: block segment 2: 08 09 0A 00 00 00 00, last"},
        {frame(0x585, {0xA2, 0x02, 0x7F, 0, 0, 0, 0, 0}),
         "SDO answer node 5: block download acknowledge, last sequence 2, block size 127"},
        {frame(0x605, {0xD1, 0x00, 0x00, 0, 0, 0, 0, 0}),
         "SDO request node 5: block download end, 3 bytes in the last segment, CRC 0000h"},
        {frame(0x585, {0xA1, 0, 0, 0, 0, 0, 0, 0}), "SDO answer node 5: block download end done"},
        {frame(0x605, {0xA0, 0x08, 0x10, 0x00, 0x02, 0x00, 0, 0}),
         "SDO request node 5: block upload 1008:00, block size 2, threshold 0"},
        {frame(0x585, {0xC2, 0x08, 0x10, 0x00, 0x0A, 0, 0, 0}),
         "SDO answer node 5: block upload 1008:00, size 10"},
        {frame(0x605, {0xA3, 0, 0, 0, 0, 0, 0, 0}), "SDO request node 5: block upload start"},
        {frame(0x585, {0x01, 1, 2, 3, 4, 5, 6, 7}),
         "SDO answer node 5: block segment 1: 01 02 03 04 05 06 07"},
        {frame(0x585, {0x02, 8, 9, 10, 0, 0, 0, 0}),
         "SDO answer node 5: block segment 2: 08 09 0A 00 00 00 00"},
        {frame(0x605, {0xA2, 0x02, 0x02, 0, 0, 0, 0, 0}),
         "SDO request node 5: block upload acknowledge, last sequence 2, block size 2"},
        // The client aborts in the middle of the next sub-block.
        {frame(0x585, {0x01, 11, 0, 0, 0, 0, 0, 0}),
         "SDO answer node 5: block segment 1: 0B 00 00 00 00 00 00"},
        {frame(0x605, {0x80, 0x08, 0x10, 0x00, 0x00, 0x00, 0x04, 0x05}),
         "SDO request node 5: abort 1008:00, 05040000h SDO protocol timed out"},
        {frame(0x585, {0x02, 0, 0, 0, 0, 0, 0, 0}),
         "SDO answer node 5: upload segment t=0, 6 bytes: 00 00 00 00 00 00"},
        {remote(0x705, 1), "guarding request node 5"},
        {frame(0x705, {0x05}), "guarding answer node 5: OPERATIONAL, toggle 0"},
        {frame(0x705, {0x05}), "heartbeat node 5: OPERATIONAL"},
    };
    // One tracker serves the whole sequence; a new one for each frame would forget the open
    // transfer and the pending guarding request.
    net::Tracker tracker;
    for (const auto &s : steps) {
        // Each frame must be shown to the tracker once, in bus order. The returned context belongs
        // to that frame and goes to its own decode.
        const uint8_t ctx = tracker.observe(s.f);
        EXPECT_STREQ(decoded(s.f, ctx).text, s.text);
    }
}

} // namespace

namespace {

// The last sub-block acknowledged only up to segment 1 of 3: the server
// (upload) and the client (download) send segments 2 and 3 again, and they
// decode as block segments, not as segmented transfer or abort.
TEST(Tracker, LastSubBlockPartlyAcknowledged) {
    // The upload has 15h = 21 bytes, so three segments. Seeing the last flag in 83h must not end
    // the transfer: the acknowledge names only sequence 1, and the remaining two are sent again,
    // numbered from 1. Only an acknowledge that reaches the last segment closes it. In the
    // download the repeated segment is 81h, which by its command bits alone would be an abort.
    const struct {
        fcan_frame f;
        const char *text;
    } steps[] = {
        {frame(0x605, {0xA0, 0x08, 0x10, 0x00, 0x7F, 0x00, 0, 0}),
         "SDO request node 5: block upload 1008:00, block size 127, threshold 0"},
        {frame(0x585, {0xC2, 0x08, 0x10, 0x00, 0x15, 0, 0, 0}),
         "SDO answer node 5: block upload 1008:00, size 21"},
        {frame(0x605, {0xA3, 0, 0, 0, 0, 0, 0, 0}), "SDO request node 5: block upload start"},
        {frame(0x585, {0x01, 1, 2, 3, 4, 5, 6, 7}),
         "SDO answer node 5: block segment 1: 01 02 03 04 05 06 07"},
        {frame(0x585, {0x02, 8, 9, 10, 11, 12, 13, 14}),
         "SDO answer node 5: block segment 2: 08 09 0A 0B 0C 0D 0E"},
        {frame(0x585, {0x83, 15, 16, 17, 18, 19, 20, 21}),
         "SDO answer node 5: block segment 3: 0F 10 11 12 13 14 15, last"},
        {frame(0x605, {0xA2, 0x01, 0x7F, 0, 0, 0, 0, 0}),
         "SDO request node 5: block upload acknowledge, last sequence 1, block size 127"},
        {frame(0x585, {0x01, 8, 9, 10, 11, 12, 13, 14}),
         "SDO answer node 5: block segment 1: 08 09 0A 0B 0C 0D 0E"},
        {frame(0x585, {0x82, 15, 16, 17, 18, 19, 20, 21}),
         "SDO answer node 5: block segment 2: 0F 10 11 12 13 14 15, last"},
        {frame(0x605, {0xA2, 0x02, 0x7F, 0, 0, 0, 0, 0}),
         "SDO request node 5: block upload acknowledge, last sequence 2, block size 127"},
        // The same for a download.
        {frame(0x605, {0xC6, 0x08, 0x10, 0x00, 0x0E, 0, 0, 0}),
         "SDO request node 5: block download 1008:00, size 14, CRC"},
        {frame(0x585, {0xA4, 0x08, 0x10, 0x00, 0x7F, 0, 0, 0}),
         "SDO answer node 5: block download 1008:00 accepted, block size 127, CRC"},
        {frame(0x605, {0x01, 1, 2, 3, 4, 5, 6, 7}),
         "SDO request node 5: block segment 1: 01 02 03 04 05 06 07"},
        {frame(0x605, {0x82, 8, 9, 10, 11, 12, 13, 14}),
         "SDO request node 5: block segment 2: 08 09 0A 0B 0C 0D 0E, last"},
        {frame(0x585, {0xA2, 0x01, 0x7F, 0, 0, 0, 0, 0}),
         "SDO answer node 5: block download acknowledge, last sequence 1, block size 127"},
        {frame(0x605, {0x81, 8, 9, 10, 11, 12, 13, 14}),
         "SDO request node 5: block segment 1: 08 09 0A 0B 0C 0D 0E, last"},
    };
    // Shared by the upload and the download, so the test also shows that a finished transfer
    // leaves nothing behind that upsets the next one on the same node.
    net::Tracker tracker;
    for (const auto &s : steps) {
        const uint8_t ctx = tracker.observe(s.f);
        EXPECT_STREQ(decoded(s.f, ctx).text, s.text);
    }
}

// Error frames in candump -e's words with the controller state they tell,
// and the fastscan's first probe.
TEST(Decode, ErrorFramesAndFastscanReset) {
    // The identifier holds error class bits: 0x044 is controller problem (04h) with bus-off (40h),
    // and 0x208 is protocol violation (08h) with error counters (200h). The counters in bytes 6
    // and 7 are shown only with that class, so the 60h in the first row does not appear, while 88h
    // and 01h in the third read as 136 and 1. Where several states apply, bus-off wins over error
    // passive.
    const struct {
        fcan_frame f;
        // The state is null where the frame tells nothing about the controller's state, as a
        // protocol violation does not.
        const char *text, *state;
    } cases[] = {
        {frame(0x004, {0, 0x04, 0, 0, 0, 0, 0x60, 0}, FCAN_FLAG_ERR),
         "error frame: controller-problem{rx-error-warning}; controller error warning",
         "error warning"},
        {frame(0x044, {0, 0x30, 0, 0, 0, 0, 0, 0}, FCAN_FLAG_ERR),
         "error frame: controller-problem{rx-error-passive,tx-error-passive}, bus-off; "
         "controller bus-off",
         "bus-off"},
        {frame(0x208, {0, 0, 0x04, 0x0A, 0, 0, 0x88, 0x01}, FCAN_FLAG_ERR),
         "error frame: protocol-violation{{bit-stuffing-error}{location 0Ah}}, "
         "error-counter-tx-rx{{136}{1}}",
         nullptr},
        {frame(0x100, {0, 0, 0, 0, 0, 0, 0, 0}, FCAN_FLAG_ERR),
         "error frame: restarted-after-bus-off; controller error active", "error active"},
    };
    for (const auto &c : cases) {
        const Decoded d = decoded(c.f);
        EXPECT_EQ(d.kind, Kind::Error);
        EXPECT_STREQ(d.text, c.text);
        // Null is turned into an empty string on both sides, so "no state" compares equal in
        // either form.
        EXPECT_STREQ(d.error_state ? d.error_state : "", c.state ? c.state : "");
    }
    // Byte 5 is the bit being checked: 80h stands for all bits, the probe that begins a scan.
    EXPECT_STREQ(decoded(frame(0x7E5, {0x51, 0, 0, 0, 0, 0x80, 0, 0})).text,
                 "LSS fastscan 00000000h, all bits, sub 0, next 0");
    // 1Fh is 31, the highest bit of the 32-bit number being scanned.
    EXPECT_STREQ(decoded(frame(0x7E5, {0x51, 0, 0, 0, 0, 0x1F, 0, 0})).text,
                 "LSS fastscan 00000000h, bit 31, sub 0, next 0");
}

} // namespace
