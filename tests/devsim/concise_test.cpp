// The concise DCF end to end: made by ferrule-file from a DCF saved from a
// simulated node, read back, turned into a DCF again, and applied to
// another node by ferrule-sdo write-concise.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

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

class Concise : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1);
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

/* Values changed on node 5, saved as a DCF, made concise for node 6 and
 * written there: node 6 then saves the same DCF values as node 5 (the
 * node-id relative ones in their $NODEID form), and DCF -> concise -> DCF
 * -> concise gives the same bytes. */
TEST_F(Concise, ConciseFormCarriesTheDcfValuesToANode) {
    for (const char *w : {"5 0x1017 0 u16 1234", "5 0x2100 2 u16 555",
                          "5 0x2200 0 str 'hall 3, rack 7'", "5 0x6200 1 u8 0xA5"})
        ASSERT_EQ(tool("ferrule-sdo", std::string("write ") + w), 0) << w;
    const std::string a = dir + "/node5.dcf", c = dir + "/node6.cdcf";
    std::string text;
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + eds + "' '" + a + "'", &text), 0) << text;
    ASSERT_EQ(tool("ferrule-file", "convert --to concise --node 6 '" + a + "' '" + c + "'", &text),
              0)
        << text;
    EXPECT_NE(text.find("1018sub4 Identity object / Serial number: left out (read-only)"),
              std::string::npos)
        << text;
    ASSERT_EQ(tool("ferrule-file", "dump '" + c + "'", &text), 0) << text;
    EXPECT_NE(text.find("1017sub0  2 bytes  D2 04\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1400sub1  4 bytes  06 02 00 00\n"), std::string::npos) << text;

    ASSERT_EQ(tool("ferrule-sdo", "write-concise 6 '" + c + "'", &text), 0) << text;
    EXPECT_NE(text.find(" 0 refused, "), std::string::npos) << text;
    const std::string b = dir + "/node6.dcf";
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 6 '" + eds + "' '" + b + "'", &text), 0) << text;
    EXPECT_EQ(parameter_values(slurp(b)), parameter_values(slurp(a)));

    const std::string back = dir + "/back.dcf", again = dir + "/again.cdcf";
    ASSERT_EQ(tool("ferrule-file", "convert '" + c + "' '" + back + "'", &text), 0) << text;
    ASSERT_EQ(tool("ferrule-file", "check '" + back + "'", &text), 0) << text;
    ASSERT_EQ(tool("ferrule-file", "convert --to concise '" + back + "' '" + again + "'", &text),
              0)
        << text;
    EXPECT_EQ(slurp(again), slurp(c));
}

/* A concise file that is cut, or says more than it holds, is refused with
 * what is wrong, and nothing is written. */
TEST_F(Concise, BrokenConciseFilesAreRefused) {
    const struct {
        std::string bytes;
        const char *says;
    } cases[] = {
        {std::string("\x01\x00", 2), "shorter than its entry count"},
        {std::string("\x02\x00\x00\x00\x17\x10\x00\x02\x00\x00\x00\xE8\x03", 13),
         "entry 2 of 2 is cut off at byte 13"},
        {std::string("\x01\x00\x00\x00\x17\x10\x00\x09\x00\x00\x00\xE8\x03", 13),
         "entry 1 (1017sub0) says 9 bytes, 2 are left"},
        {std::string("\x00\x00\x00\x00\x01", 5), "1 bytes after the last entry"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.says);
        const std::string path = dir + "/broken.cdcf";
        std::ofstream(path, std::ios::binary) << k.bytes;
        std::string text;
        EXPECT_EQ(tool("ferrule-file", "dump '" + path + "'", &text), 1);
        EXPECT_NE(text.find(k.says), std::string::npos) << text;
        EXPECT_EQ(tool("ferrule-sdo", "write-concise 6 '" + path + "'", &text), 1);
        EXPECT_NE(text.find(k.says), std::string::npos) << text;
    }
}

} // namespace
