// The whole chain as separate processes: masterapi (library 700) ->
// libipgatedrv.so -> TCP on the loopback -> ferrule-gateway -> masterapi
// (library 400) -> the test's private virtual bus -> ferrule-devsim.  Also
// ferrule-gateway on its own: several clients, a client that disappears,
// an overlong line, standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gateways/tcp/base64.h"
#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "tests/devsim/sim_process.h"
#include "tests/gateway/gateway_process.h"
#include "tools/gateway/lines.h"

namespace {

constexpr uint8_t kNode = 5;

std::string gateway_program() {
    return std::string(std::getenv("FERRULE_BIN")) + "/ferrule-gateway";
}

class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1); // the test's own bus, not a user setting
        ASSERT_TRUE(sim.start(
            {"--quiet", FERRULE_SAMPLES "/demo-device.eds", "--id", "5", "--heartbeat", "0"}))
            << "ferrule-devsim did not start";
        ASSERT_TRUE(gw.start(gateway_program(), {"--timeout", "300"})) << "no gateway";
        const CANopenBoardParam param = {0x7F000001, gw.port()};
        ASSERT_EQ(CANopenInitialize(CANOPEN_LIB_TCPGATEWAY, 0, &param, 3), 1)
            << CANopenGetLastError();
    }
    void TearDown() override {
        CANopenTerminate();
        gw.stop();
        sim.stop();
    }
    SimProcess sim;
    GatewayProcess gw;
};

TEST_F(Chain, TypedReadsAndWrites) {
    uint32_t u32 = 0;
    ASSERT_EQ(CANopenReadUnsigned32(kNode, 0x1000, 0, &u32), 1) << CANopenGetLastError();
    EXPECT_EQ(u32, 0x00040191u);
    int8_t i8 = 0;
    ASSERT_EQ(CANopenReadInteger8(kNode, 0x6000, 1, &i8), 1);
    EXPECT_EQ(i8, int8_t(0xA5));

    EXPECT_EQ(CANopenWriteInteger16(kNode, 0x2001, 0, -12), 1) << CANopenGetLastError();
    int16_t i16 = 0;
    ASSERT_EQ(CANopenReadInteger16(kNode, 0x2001, 0, &i16), 1);
    EXPECT_EQ(i16, -12);
    uint16_t u16 = 0;
    EXPECT_EQ(CANopenWriteUnsigned16(kNode, 0x2100, 2, 999), 1);
    ASSERT_EQ(CANopenReadUnsigned16(kNode, 0x2100, 2, &u16), 1);
    EXPECT_EQ(u16, 999);
    EXPECT_EQ(CANopenWriteUnsigned8(kNode, 0x6200, 1, 0x5A), 1);
    uint8_t u8 = 0;
    ASSERT_EQ(CANopenReadUnsigned8(kNode, 0x6200, 1, &u8), 1);
    EXPECT_EQ(u8, 0x5A);
    EXPECT_EQ(CANopenWriteUnsigned32(kNode, 0x2000, 0, 0xCAFEF00D), 1);
    ASSERT_EQ(CANopenReadUnsigned32(kNode, 0x2000, 0, &u32), 1);
    EXPECT_EQ(u32, 0xCAFEF00Du);
    EXPECT_EQ(CANopenWriteInteger32(kNode, 0x2000, 0, -5), 1);
    int32_t i32 = 0;
    ASSERT_EQ(CANopenReadInteger32(kNode, 0x2000, 0, &i32), 1);
    EXPECT_EQ(i32, -5);
    EXPECT_EQ(CANopenWriteInteger8(kNode, 0x6200, 1, -1), 1);
    ASSERT_EQ(CANopenReadUnsigned8(kNode, 0x6200, 1, &u8), 1);
    EXPECT_EQ(u8, 0xFF);
}

TEST_F(Chain, SegmentedDomainBothWays) {
    uint8_t buffer[64] = {};
    int16_t length = 0;
    ASSERT_EQ(CANopenReadSDO(kNode, 0x2200, 0, &length, buffer, sizeof buffer), 1)
        << CANopenGetLastError();
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), size_t(length)),
              "Test bench, rack 2, slot 7");
    const std::string text = "Through the gateway, \"quoted\" and segmented";
    ASSERT_EQ(CANopenWriteSDO(kNode, 0x2200, 0, int16_t(text.size()),
                              reinterpret_cast<const uint8_t *>(text.data())),
              1)
        << CANopenGetLastError();
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(CANopenReadSDO(kNode, 0x2200, 0, &length, buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), size_t(length)), text);
    // A smaller buffer gets the start of the value.
    ASSERT_EQ(CANopenReadSDO(kNode, 0x2200, 0, &length, buffer, 7), 1);
    EXPECT_EQ(length, 7);
}

TEST_F(Chain, AbortAndGatewayErrors) {
    uint8_t u8 = 0;
    EXPECT_EQ(CANopenReadUnsigned8(kNode, 0x6666, 0, &u8), 0);
    EXPECT_EQ(CANopenGetLastError(), 4);
    EXPECT_EQ(CANopenGetLastAbort(), 0x06020000u);
    EXPECT_EQ(CANopenWriteUnsigned8(kNode, 0x1000, 0, 1), 0); // read-only, and too short
    EXPECT_EQ(CANopenGetLastError(), 4);
    EXPECT_NE(CANopenGetLastAbort(), 0u);
    // Nobody at node 99: the gateway reports the SDO time-out as its abort
    // code, with the abort's text after it as a comment.
    ASSERT_EQ(CANopenSetSDOTimeout(100, nullptr), 1);
    EXPECT_EQ(CANopenReadUnsigned8(99, 0x1000, 0, &u8), 0);
    EXPECT_EQ(CANopenGetLastError(), 4);
    EXPECT_EQ(CANopenGetLastAbort(), 0x05040000u);
    // A bit-rate index the gateway does not know: error 101.
    EXPECT_EQ(CANopenSetCANBaudrate(12, nullptr), 0);
    EXPECT_EQ(CANopenGetLastError(), -701);
    // Services the protocol does not carry answer at once.
    EXPECT_EQ(CANopenLSSSwitchModeGlobal(1), 0);
    EXPECT_EQ(CANopenGetLastError(), -98);
}

// Requests the node's guarding answer: the NMT state in the low 7 bits.
int nmt_state() {
    int16_t length = 1;
    uint8_t data[8] = {};
    if (!CANopenRequestMessage(0x700 + kNode, &length, data) || length != 1) return -1;
    return data[0] & 0x7F;
}

TEST_F(Chain, NmtRemoteRequestAndQueue) {
    EXPECT_EQ(nmt_state(), 0x7F); // pre-operational
    ASSERT_EQ(CANopenStartRemoteNode(kNode), 1);
    EXPECT_EQ(nmt_state(), 5);
    ASSERT_EQ(CANopenStopRemoteNode(kNode), 1);
    EXPECT_EQ(nmt_state(), 4);
    ASSERT_EQ(CANopenEnterPreOperationalState(0), 1);
    EXPECT_EQ(nmt_state(), 0x7F);

    // A frame from another participant reaches the gateway's queue; one sent
    // through the gateway reaches the bus.
    int err = 0;
    fcan_port *port = fcan_open(std::getenv("FERRULE_CAN_TRANSPORT"), &err);
    ASSERT_NE(port, nullptr) << fcan_last_error();
    fcan_frame f{};
    f.id = 0x222;
    f.len = 3;
    f.data[0] = 0xAB, f.data[1] = 0xCD, f.data[2] = 0xEF;
    ASSERT_EQ(fcan_send(port, &f), 0);
    bool found = false;
    for (int i = 0; i < 50 && !found; ++i) {
        uint16_t id = 0;
        int16_t length = 0;
        uint8_t data[8] = {};
        if (CANopenReadQueue(&id, &length, data)) {
            found = id == 0x222 && length == 3 && data[0] == 0xAB && data[2] == 0xEF;
        } else {
            ASSERT_EQ(CANopenGetLastError(), -30);
            usleep(10000);
        }
    }
    EXPECT_TRUE(found);
    // Reset communication: the node's boot-up message comes through the queue.
    ASSERT_EQ(CANopenResetCommunication(kNode), 1);
    found = false;
    for (int i = 0; i < 100 && !found; ++i) {
        uint16_t id = 0;
        int16_t length = 0;
        uint8_t data[8] = {};
        if (CANopenReadQueue(&id, &length, data))
            found = id == 0x705 && length == 1 && data[0] == 0;
        else usleep(10000);
    }
    EXPECT_TRUE(found) << "no boot-up after reset communication";
    ASSERT_EQ(CANopenResetNode(kNode), 1);

    const uint8_t out[2] = {0x12, 0x34};
    ASSERT_EQ(CANopenTransmitMessage(0x181, 2, out), 1);
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        fcan_frame r;
        if (fcan_recv(port, &r) == 1) seen = r.id == 0x181 && r.len == 2 && r.data[1] == 0x34;
        else fcan_wait(port, 20000);
    }
    EXPECT_TRUE(seen);
    fcan_close(port);
}

TEST_F(Chain, InformationAndController) {
    char text[128] = {};
    ASSERT_EQ(CANopenGetFirmwareVersion(text, sizeof text), 1) << CANopenGetLastError();
    EXPECT_NE(std::string(text), "");
    ASSERT_EQ(CANopenGetHardwareVersion(text, sizeof text), 1);
    EXPECT_NE(std::string(text).find("vbus:"), std::string::npos) << text;
    EXPECT_NE(std::string(CANopenGetLibraryVersion()).find("ipgatedrv"), std::string::npos);
    uint8_t previous = 7, load = 0, status = 0;
    ASSERT_EQ(CANopenSetCANBaudrate(3, &previous), 1);
    EXPECT_EQ(previous, 0);
    ASSERT_EQ(CANopenResetCANInterface(), 1);
    CANopenGetCANBusLoad(&load, &status);
    EXPECT_EQ(load, 255);
    // The reset re-initialises the gateway's interface at 125 kbit/s: the
    // node at 250 kbit/s is out of earshot until the rate is set back.
    uint32_t u32 = 0;
    EXPECT_EQ(CANopenReadUnsigned32(kNode, 0x1000, 0, &u32), 0);
    ASSERT_EQ(CANopenSetCANBaudrate(3, &previous), 1);
    EXPECT_EQ(CANopenReadUnsigned32(kNode, 0x1000, 0, &u32), 1) << "the bus works after init";
}

// Number of open file descriptors of process `pid`.
int open_files(pid_t pid) {
    int n = 0;
    for (const auto &e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

TEST_F(Chain, ServerTakesClientsInTurn) {
    LineClient a(gw.port()), b(gw.port());
    ASSERT_TRUE(a.connected() && b.connected());
    ASSERT_EQ(a.send_text("[0] info version\r\n"), true);
    ASSERT_EQ(a.line().rfind("[0] \"ferrule-gateway ", 0), 0u);
    const int files = open_files(gw.pid());
    // A client asks for something slow and disappears before the reply; the
    // gateway closes its end.
    {
        LineClient gone(gw.port());
        ASSERT_TRUE(gone.send_text("[1] set sdo_timeout 300\r\n[2] 99 read 0x1000 0 u8\r\n"));
        EXPECT_EQ(gone.line(), "[1] OK");
    }
    for (int i = 0; i < 200 && open_files(gw.pid()) != files; ++i) usleep(10000);
    EXPECT_EQ(open_files(gw.pid()), files);
    ASSERT_TRUE(a.send_text("[10] 5 read 0x1000 0 u32\r\n[11] 5 read 0x6000 1 u8\r\n"));
    ASSERT_TRUE(b.send_text("[20] 5 read 0x2001 0 i16\r\n"));
    EXPECT_EQ(a.line(), "[10] 262545");
    EXPECT_EQ(a.line(), "[11] 165");
    EXPECT_EQ(b.line(), "[20] 215");
    // An overlong line: a syntax error for it, the next line in step.
    const std::string overlong =
        "[30] 5 write 0x2200 0 vs " + std::string(gateway::kLineMax, 'x') + "\r\n";
    ASSERT_TRUE(b.send_text(overlong + "[31] 5 start\r\nbogus\r\n[32] 5 read 0x6666 0 u8\r\n"));
    EXPECT_EQ(b.line(), "[30] ERROR: 101 #Syntax error.");
    EXPECT_EQ(b.line(), "[31] OK");
    EXPECT_EQ(b.line(), "ERROR: 100 #Request not supported.");
    EXPECT_EQ(b.line(), "[32] ERROR: 0x06020000 #object does not exist in the object dictionary");
    EXPECT_TRUE(gw.running());
    EXPECT_EQ(gw.stop(), 0) << "SIGTERM ends the gateway normally";
}

// Each connection has its own defaults, a request cut by the end of its
// connection is never carried out, and an empty value can be written.
TEST_F(Chain, ClientsKeepToThemselves) {
    LineClient a(gw.port()), b(gw.port());
    ASSERT_TRUE(a.connected() && b.connected());
    ASSERT_TRUE(a.send_text("set node 5\r\n[1] read 0x1000 0 u32\r\n"));
    EXPECT_EQ(a.line(), "OK");
    EXPECT_EQ(a.line(), "[1] 262545");
    ASSERT_TRUE(b.send_text("[2] read 0x1000 0 u32\r\n"));
    EXPECT_EQ(b.line(), "[2] ERROR: 105 #No default node set.") << "A's default node reached B";

    // A client closes its sending side in the middle of a line: the line is
    // dropped, nothing is answered and nothing is written.
    {
        LineClient cut(gw.port());
        ASSERT_TRUE(cut.send_text("[3] 5 write 0x2001 0 i16 -4"));
        cut.shutdown_write();
        EXPECT_EQ(cut.line(), "") << "a line without its end was carried out";
    }
    ASSERT_TRUE(a.send_text("[4] read 0x2001 0 i16\r\n"));
    EXPECT_EQ(a.line(), "[4] 215");

    // Empty values, written as the reads give them back.
    ASSERT_TRUE(
        a.send_text("[5] write 0x2200 0 vs \"\"\r\n[6] read 0x2200 0 vs\r\n"
                    "[7] write 0x2200 0 d\r\n[8] read 0x2200 0 d\r\n"
                    "[9] write 0x2200 0 os \"\"\r\n[10] read 0x2200 0 os\r\n"));
    EXPECT_EQ(a.line(), "[5] OK");
    EXPECT_EQ(a.line(), "[6] \"\"");
    EXPECT_EQ(a.line(), "[7] OK");
    EXPECT_EQ(a.line(), "[8] =");
    EXPECT_EQ(a.line(), "[9] OK");
    EXPECT_EQ(a.line(), "[10] \"\"");
}

// A command file as written for other gateways, sent in one piece: one
// reply line per request line, blank and comment lines included.
TEST_F(Chain, ScriptsOfOtherGatewaysRunUnchanged) {
    LineClient c(gw.port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(
        c.send_text("# read the device type\n"
                    "[1] 5 read 0x1000 0 u32\n"
                    "\n"
                    "[0x10] 5 read 0x2001 0 i16   # a comment after a request\n"
                    "[3] 5 write 0x2200 0 vs \"a # kept\" #not kept\n"
                    "[4] 5 read 0x2200 0 vs\n"
                    "[5] 5 read 0x6666 0 u8\n"
                    "[6] help\n"
                    "[7] 5 read 0x1018 1 u32\n"));
    EXPECT_EQ(c.line(), "");
    EXPECT_EQ(c.line(), "[1] 262545");
    EXPECT_EQ(c.line(), "");
    EXPECT_EQ(c.line(), "[16] 215");
    EXPECT_EQ(c.line(), "[3] OK");
    EXPECT_EQ(c.line(), "[4] \"a # kept\"");
    EXPECT_EQ(c.line(), "[5] ERROR: 0x06020000 #object does not exist in the object dictionary");
    const std::string help = c.line();
    EXPECT_EQ(help.rfind("[6] ", 0), 0u) << help;
    std::string rest;
    for (std::string l = c.line(); !l.empty() && l.rfind("[7]", 0) != 0; l = c.line()) rest += l;
    EXPECT_NE(rest.find("write INDEX SUB TYPE VALUE"), std::string::npos) << rest;
    EXPECT_TRUE(gw.running());
}

// Forms of CANopenNode's gateway: one line end per reply (help included),
// long values, network and node numbers, reads without a type, the hex and
// Base64 types.
TEST_F(Chain, FormsOfTheCommonGateway) {
    LineClient c(gw.port());
    ASSERT_TRUE(c.connected());
    // Each help text is one reply: its lines separated by LF, one CR LF at
    // its end, the next reply right after it.
    for (const char *topic : {"", " datatype", " lss"}) {
        ASSERT_TRUE(
            c.send_text(std::string("[1] help") + topic + "\r\n[2] 5 read 0x1018 1 u32\r\n"));
        const std::string help = c.reply();
        EXPECT_EQ(help.rfind("[1] ", 0), 0u) << help;
        EXPECT_EQ(help.find('\r'), help.size() - 2) << help;
        EXPECT_GT(std::count(help.begin(), help.end(), '\n'), 5) << help;
        EXPECT_EQ(c.reply(), "[2] 16646145\r\n") << topic;
    }
    ASSERT_TRUE(c.send_text("[3] help datatype\r\n[4] help lss\r\n"));
    EXPECT_NE(c.reply().find("x8 x16 x32 x64"), std::string::npos);
    EXPECT_NE(c.reply().find("lss_allnodes"), std::string::npos);

    // A 4000-character text, written and read back.
    const std::string text(4000, 't');
    ASSERT_TRUE(c.send_text("[5] 5 write 0x2200 0 vs " + text + "\r\n[6] 5 read 0x2200 0 vs\r\n"));
    EXPECT_EQ(c.line(), "[5] OK");
    EXPECT_EQ(c.line(), "[6] \"" + text + "\"");

    const struct {
        const char *request;
        const char *reply;
    } cases[] = {
        {"[7] 1 5 read 0x1000 0 u32", "[7] 262545"},
        {"[8] 2 5 read 0x1000 0 u32", "[8] ERROR: 106 #Unsupported net."},
        {"[9] 0 read 0x1000 0 u32", "[9] ERROR: 107 #Unsupported node."},
        {"[10] 128 read 0x1000 0 u32", "[10] ERROR: 107 #Unsupported node."},
        {"[11] set network 1", "[11] OK"},
        {"[12] set network 3", "[12] ERROR: 106 #Unsupported net."},
        {"[13] 5 read 0x1000 0", "[13] 91 01 04 00"},
        {"[14] 5 read 0x1000 0 x32", "[14] 0x00040191"},
        {"[15] 5 read 0x6000 1 x8", "[15] 0xA5"},
        {"[16] 5 write 0x2200 0 os AAH/", "[16] OK"},
        {"[17] 5 read 0x2200 0 hex", "[17] 00 01 FF"},
        {"[18] 5 read 0x2200 0 os", "[18] AAH/"},
        {"[19] 5 read 0x2200 0 us", "[19] AAH/"},
        {"[20] 5 write 0x2200 0 hex 41 42", "[20] OK"},
        {"[21] 5 read 0x2200 0 vs", "[21] \"AB\""},
        {"[22] 5 write 0x2000 0 x32 0xCAFE", "[22] OK"},
        {"[23] 5 read 0x2000 0 u32", "[23] 51966"},
        {"[24] lss_store", "[24] ERROR: 103 #Time-out."},
    };
    for (const auto &k : cases) {
        ASSERT_TRUE(c.send_text(std::string(k.request) + "\r\n"));
        EXPECT_EQ(c.line(), k.reply) << k.request;
    }
}

// Octet strings as hexadecimal pairs behind the gateway's option.
TEST(GatewayServer, OctetStringsInHexOnRequest) {
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    SimProcess sim;
    ASSERT_TRUE(sim.start(
        {"--quiet", FERRULE_SAMPLES "/demo-device.eds", "--id", "5", "--heartbeat", "0"}));
    GatewayProcess gw;
    ASSERT_TRUE(gw.start(gateway_program(), {"--octet-hex", "--timeout", "300"}));
    LineClient c(gw.port());
    ASSERT_TRUE(
        c.send_text("[1] 5 write 0x2200 0 os 414243\r\n[2] 5 read 0x2200 0 os\r\n"
                    "[3] 5 read 0x2200 0 vs\r\n"));
    EXPECT_EQ(c.line(), "[1] OK");
    EXPECT_EQ(c.line(), "[2] 414243");
    EXPECT_EQ(c.line(), "[3] \"ABC\"");
}

// A domain of 64 KiB in one line, by block transfer and without.
TEST(GatewayServer, LongDomainsBothWays) {
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    SimProcess sim;
    ASSERT_TRUE(sim.start(
        {"--quiet", FERRULE_SAMPLES "/domain-device.eds", "--id", "6", "--heartbeat", "0"}));
    GatewayProcess gw;
    ASSERT_TRUE(gw.start(gateway_program(), {"--timeout", "1000"}));
    LineClient c(gw.port());
    std::string bytes(65536, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    std::string b64(b64_encoded_size(bytes.size()), '\0');
    b64_encode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), b64.data(),
               b64.size());
    ASSERT_TRUE(c.send_text("[1] set sdo_block 1\r\n[2] 6 write 0x2300 0 d " + b64 +
                            "\r\n[3] 6 read 0x2300 0 d\r\n"));
    EXPECT_EQ(c.line(), "[1] OK");
    EXPECT_EQ(c.line(20000), "[2] OK");
    EXPECT_EQ(c.line(20000), "[3] " + b64);
    // Without block transfer a read is one normal transfer: 32767 bytes at
    // most; the smaller value goes both ways.
    const std::string small = b64.substr(0, 40000);
    ASSERT_TRUE(c.send_text("[4] set sdo_block 0\r\n[5] 6 write 0x2300 0 d " + small +
                            "\r\n[6] 6 read 0x2300 0 d\r\n"));
    EXPECT_EQ(c.line(), "[4] OK");
    EXPECT_EQ(c.line(20000), "[5] OK");
    EXPECT_EQ(c.line(20000), "[6] " + small);
}

// The layer setting services on three devices without a node-id: find
// them one by one, give them node-ids, and reach them by SDO afterwards.
TEST(GatewayServer, LayerSettingServices) {
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    SimProcess sim;
    const std::string eds = FERRULE_SAMPLES "/demo-device.eds";
    ASSERT_TRUE(sim.start({"--quiet", eds, "--unconfigured", "--serial", "0x30", "--heartbeat", "0",
                           eds, "--unconfigured", "--serial", "0x20", "--heartbeat", "0", eds,
                           "--unconfigured", "--serial", "0x10", "--heartbeat", "0"}));
    GatewayProcess gw;
    ASSERT_TRUE(gw.start(gateway_program(), {"--timeout", "300"}));
    LineClient c(gw.port());
    // The smallest identity first; it is left in configuration state.
    ASSERT_TRUE(c.send_text("[1] _lss_fastscan 60\r\n"));
    const std::string found = c.line(20000);
    ASSERT_EQ(found.rfind("[1] 0x", 0), 0u) << found;
    EXPECT_EQ(found.substr(found.size() - 10), "0x00000010") << found;
    ASSERT_TRUE(
        c.send_text("[2] lss_inquire_addr 3\r\n[3] lss_get_node\r\n"
                    "[4] lss_set_node 40\r\n[5] lss_get_node\r\n[6] lss_store\r\n"
                    "[7] lss_conf_bitrate 0 3\r\n[8] lss_switch_glob 0\r\n"));
    EXPECT_EQ(c.line(), "[2] 0x00000010");
    EXPECT_EQ(c.line(), "[3] 0xFF");
    EXPECT_EQ(c.line(), "[4] OK");
    EXPECT_EQ(c.line(), "[5] 0xFF") << "the node-id is pending until the device boots";
    EXPECT_EQ(c.line(), "[6] OK");
    EXPECT_EQ(c.line(), "[7] OK");
    EXPECT_EQ(c.line(), "[8] OK");
    // The other two in one request, their notes before the reply.
    ASSERT_TRUE(c.send_text("[9] lss_allnodes 60 50 0\r\n"));
    const std::string all = c.reply(60000);
    EXPECT_EQ(all.find('\r'), all.size() - 2) << all;
    EXPECT_NE(all.find("# Node-ID 50 assigned to: "), std::string::npos) << all;
    EXPECT_NE(all.find("# Node-ID 51 assigned to: "), std::string::npos) << all;
    EXPECT_NE(all.find("# Found 2 nodes, search finished.\n[9] OK\r\n"), std::string::npos) << all;
    for (const char *node : {"40", "50", "51"}) {
        ASSERT_TRUE(c.send_text(std::string("[10] ") + node + " read 0x1000 0 u32\r\n"));
        EXPECT_EQ(c.line(5000), "[10] 262545") << "node " << node;
    }
    // A selected device answers; an identity nobody has times out.
    ASSERT_TRUE(c.send_text("[11] lss_switch_sel 0 0 0 1\r\n"));
    EXPECT_EQ(c.line(), "[11] ERROR: 103 #Time-out.");
}

// All 32 places taken by connections that never send: a new client still
// gets in once one of them has been idle for the idle time.
TEST(GatewayServer, IdleClientsGiveWay) {
    GatewayProcess gw;
    ASSERT_TRUE(gw.start(gateway_program(), {"--idle", "1"})) << "no gateway";
    std::vector<std::unique_ptr<LineClient>> silent;
    for (int i = 0; i < 32; ++i) {
        silent.push_back(std::make_unique<LineClient>(gw.port()));
        ASSERT_TRUE(silent.back()->connected());
    }
    LineClient late(gw.port());
    ASSERT_TRUE(late.send_text("[1] info version\r\n"));
    EXPECT_EQ(late.line(10000).rfind("[1] \"ferrule-gateway ", 0), 0u);
    EXPECT_EQ(gw.stop(), 0);
}

TEST(GatewayStdin, RequestsFromAPipe) {
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    SimProcess sim;
    ASSERT_TRUE(sim.start(
        {"--quiet", FERRULE_SAMPLES "/demo-device.eds", "--id", "5", "--heartbeat", "0"}));
    const std::string requests = std::string(std::getenv("FERRULE_VBUS_DIR")) + "/requests.txt";
    FILE *f = std::fopen(requests.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "[1] 5 read 0x1008 0 vs\nset node 5\n[2] read 0x2200 0 d\n\n[3] info version\n"
        "[4] 5 write 0x2000 0 u32 0x10\n[5] read 0x2000 0 u32\n[6] 5 write 0x2000 0 u32 7",
        f);
    std::fclose(f);
    const std::string command = gateway_program() + " --stdin < " + requests;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out,
              "[1] \"Ferrule demo I/O device\"\r\n"
              "OK\r\n"
              "[2] VGVzdCBiZW5jaCwgcmFjayAyLCBzbG90IDc=\r\n"
              "\r\n"
              "[3] \"ferrule-gateway " FERRULE_VERSION
              "\"\r\n"
              "[4] OK\r\n"
              "[5] 16\r\n"); // [6] had no line end: dropped
}

} // namespace
