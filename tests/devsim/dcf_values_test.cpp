// Configuring from a DCF end to end: ferrule-sdo save-dcf and write-dcf
// against ferrule-devsim nodes on the test's private bus, the saved file
// checked by ferrule-file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "tests/devsim/sim_process.h"

namespace {

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The ParameterValue lines of a DCF by section.
std::map<std::string, std::string> parameter_values(const std::string &text) {
    std::map<std::string, std::string> out;
    std::string section;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') section = line;
        else if (line.rfind("ParameterValue=", 0) == 0) out[section] = line.substr(15);
    }
    return out;
}

class DcfValues : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1);
        const std::string eds = FERRULE_SAMPLES "/demo-device.eds";
        ASSERT_TRUE(sim.start({eds, "--id", "5", "--heartbeat", "0", eds, "--id", "6",
                               "--heartbeat", "0"}));
    }
    int tool(const std::string &name, const std::string &args, std::string *text = nullptr) {
        std::string out;
        const int r = run_shell("'" + bin + "/" + name + "' " + args, &out);
        if (text) *text = out;
        return r;
    }
    SimProcess sim;
    const std::string dir = std::getenv("FERRULE_VBUS_DIR");
    const std::string bin = std::getenv("FERRULE_BIN");
    const std::string eds = FERRULE_SAMPLES "/demo-device.eds";
};

/* Values changed on one node travel through a saved DCF into a fresh node:
 * saved again from there, the file holds the same values (the node-id
 * relative ones in their $NODEID form). */
TEST_F(DcfValues, SavedFromOneNodeAndWrittenToAFreshOneLeavesBothAlike) {
    for (const char *w : {"5 0x1017 0 u16 1234", "5 0x2100 2 u16 555", "5 0x1800 3 u16 77",
                          "5 0x2200 0 str 'hall 3, rack 7'", "5 0x6200 1 u8 0xA5"})
        ASSERT_EQ(tool("ferrule-sdo", std::string("write ") + w), 0) << w;
    const std::string a = dir + "/node5.dcf", b = dir + "/node6.dcf";
    std::string text;
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + eds + "' '" + a + "'", &text), 0) << text;
    EXPECT_NE(text.find("0 refused, 0 skipped"), std::string::npos) << text;
    ASSERT_EQ(tool("ferrule-file", "check '" + a + "'", &text), 0) << text;
    const auto saved = parameter_values(slurp(a));
    EXPECT_EQ(saved.at("[1017]"), "0x4D2");
    EXPECT_EQ(saved.at("[2200]"), "hall 3, rack 7");
    EXPECT_EQ(saved.at("[1400sub1]"), "$NODEID+0x200");

    ASSERT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + a + "'", &text), 0) << text;
    EXPECT_NE(text.find("1018sub4  Identity object / Serial number: skipped (read-only)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1008sub0  Manufacturer device name: skipped (constant)"),
              std::string::npos);
    EXPECT_NE(text.find("2200sub0  Location text: done"), std::string::npos);
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 6 '" + eds + "' '" + b + "'", &text), 0) << text;
    EXPECT_EQ(parameter_values(slurp(b)), saved);
    ASSERT_EQ(tool("ferrule-sdo", "read 6 0x1800 1 u32", &text), 0);
    EXPECT_EQ(text, "390\n"); /* 0x186: node 6's own COB-ID */
}

/* A refused entry is reported with its abort text and the entries after
 * it are still written. */
TEST_F(DcfValues, RefusedEntryIsReportedAndTheRestIsWritten) {
    const std::string a = dir + "/edited.dcf";
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + eds + "' '" + a + "'"), 0);
    std::string text = slurp(a);
    /* A COB-ID change of a valid PDO is refused; 2100sub2 comes after it. */
    const std::string cob = "ParameterValue=$NODEID+0x200";
    const size_t at = text.find(cob);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, cob.size(), "ParameterValue=0x123");
    const size_t gain = text.find("[2100sub2]");
    ASSERT_NE(gain, std::string::npos);
    const size_t value = text.find("ParameterValue=", gain);
    text.replace(value, text.find('\r', value) - value, "ParameterValue=694");
    std::ofstream(a, std::ios::binary) << text;
    EXPECT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + a + "'", &text), 1);
    EXPECT_NE(text.find("1400sub1  RPDO 1 communication parameter / COB-ID used by RPDO: refused "
                        "(SDO abort 06090030h: value range of parameter exceeded)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("2100sub2  Channel gains / Gain channel 2: done"), std::string::npos);
    EXPECT_NE(text.find(", 1 refused, "), std::string::npos);
    ASSERT_EQ(tool("ferrule-sdo", "read 6 0x2100 2 u16", &text), 0);
    EXPECT_EQ(text, "694\n");
    /* A DCF that does not read fails as a whole, before any write. */
    std::ofstream(dir + "/broken.dcf") << "[1000\nDataType=0x0007\n";
    EXPECT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + dir + "/broken.dcf'", &text), 1);
}

/* An XDC saved from one node carries the node's values as actual values;
 * write-dcf takes it and a fresh node then reads back the same values. */
TEST_F(DcfValues, XdcSavedFromOneNodeConfiguresAnother) {
    for (const char *w : {"5 0x1017 0 u16 4321", "5 0x2100 2 u16 321", "5 0x2200 0 str 'bay 9'"})
        ASSERT_EQ(tool("ferrule-sdo", std::string("write ") + w), 0) << w;
    const std::string x = dir + "/node5.xdc";
    std::string text;
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + eds + "' '" + x + "'", &text), 0) << text;
    ASSERT_EQ(tool("ferrule-file", "check '" + x + "'", &text), 0) << text;
    EXPECT_NE(slurp(x).find("actualValue=\"0x10E1\""), std::string::npos);
    ASSERT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + x + "'", &text), 0) << text;
    EXPECT_NE(text.find("2200sub0  Location text: done"), std::string::npos) << text;
    struct Read {
        const char *args, *value;
    } reads[] = {{"6 0x1017 0 u16", "4321\n"}, {"6 0x2100 2 u16", "321\n"}, {"6 0x2200 0 str", "bay 9\n"},
                 {"6 0x1800 1 u32", "390\n"}}; /* $NODEID kept: node 6's own COB-ID */
    for (const Read &r : reads) {
        ASSERT_EQ(tool("ferrule-sdo", std::string("read ") + r.args, &text), 0) << r.args;
        EXPECT_EQ(text, r.value) << r.args;
    }
    /* A node simulated from the XDC starts with its actual values (but
     * 1017h, which --heartbeat sets). */
    SimProcess configured;
    ASSERT_TRUE(configured.start({x, "--id", "7", "--heartbeat", "0"}));
    for (const Read &r : reads) {
        std::string args = r.args;
        if (args == "6 0x1017 0 u16") continue;
        args[0] = '7';
        ASSERT_EQ(tool("ferrule-sdo", "read " + args, &text), 0) << args;
        EXPECT_EQ(text, args == "7 0x1800 1 u32" ? "391\n" : r.value) << args;
    }
}

/* A simulator started from the XDD written for a description answers every
 * read as one started from the EDS does (node-id relative values aside). */
TEST_F(DcfValues, SimulatorFromXddAnswersLikeOneFromTheEds) {
    const std::string xdd = dir + "/demo.xdd";
    std::string text;
    ASSERT_EQ(tool("ferrule-file", "convert --to xdd '" + eds + "' '" + xdd + "'", &text), 0) << text;
    SimProcess other;
    ASSERT_TRUE(other.start({xdd, "--id", "7", "--heartbeat", "0"}));
    CCANopen root;
    ASSERT_TRUE(ReadDescriptionFile(eds, root));
    int compared = 0;
    for (const CCANopenObject &o : root.Objects())
        for (const CCANopenObjectEntry &e : o.Entries()) {
            if (e.GetDefaultValue().find("$NODEID") != std::string::npos) continue;
            char args[32];
            std::snprintf(args, sizeof args, "0x%04X %u", e.GetIndex(), e.GetSubindex());
            std::string a, b;
            const int ra = tool("ferrule-sdo", std::string("read 5 ") + args, &a);
            const int rb = tool("ferrule-sdo", std::string("read 7 ") + args, &b);
            EXPECT_EQ(ra, rb) << args;
            /* a refusal names the node it was sent to */
            if (const size_t at = b.find("read 7 "); at != std::string::npos) b[at + 5] = '5';
            EXPECT_EQ(a, b) << args;
            compared += ra == 0;
        }
    EXPECT_GT(compared, 30);
}

} // namespace
