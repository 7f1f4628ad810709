// Network configuration end to end: ferrule-sdo configure with a project of
// five simulated nodes and five DCFs on the test's private bus.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/devsim/sim_process.h"

namespace {

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// `text` with the ParameterValue of `section` replaced by `value`.
std::string with_value(std::string text, const std::string &section, const std::string &value) {
    const size_t at = text.find("[" + section + "]");
    const size_t key = text.find("ParameterValue=", at);
    const size_t end = text.find('\r', key);
    return text.replace(key, end - key, "ParameterValue=" + value);
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class Configure : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1);
        ASSERT_TRUE(sim.start({eds, "--id", "2-6", "--heartbeat", "0"}));
    }
    int sdo(const std::string &args, std::string *text = nullptr) {
        std::string out;
        const int r = run_shell("'" + bin + "/ferrule-sdo' --timeout 300 " + args, &out);
        if (text) *text = out;
        return r;
    }
    /* A DCF saved from node 2 after a change, and a project of nodes 2..6
     * that each take it (node 4's with another product code). */
    void make_project() {
        ASSERT_EQ(sdo("write 2 0x2100 2 u16 555"), 0);
        ASSERT_EQ(sdo("write 2 0x1017 0 u16 250"), 0);
        ASSERT_EQ(sdo("save-dcf 2 '" + eds + "' '" + dir + "/base.dcf'"), 0);
        // The configuration date and time the DCF gives (days since 1984,
        // ms after midnight).
        const std::string base = with_value(
            with_value(slurp(dir + "/base.dcf"), "1020sub1", "15000"), "1020sub2", "36000000");
        std::string project = "[Topology]\r\nNetName=Line 3\r\nNodes=0x05\r\n";
        for (int n = 2; n <= 6; ++n) {
            const std::string name = "n" + std::to_string(n) + ".dcf";
            std::ofstream(dir + "/" + name, std::ios::binary)
                << (n == 4 ? with_value(base, "1018sub2", "0x999") : base);
            const std::string x = "Node" + std::to_string(n);
            project += x + "Present=0x01\r\n" + x + "Name=Station " + std::to_string(n) +
                       "\r\n" + x + "DCFName=" + name + "\r\n";
        }
        std::ofstream(dir + "/line3.cpj", std::ios::binary) << project;
        ASSERT_EQ(sdo("write 2 0x2100 2 u16 1"), 0); // node 2 to be configured again
    }
    SimProcess sim;
    const std::string dir = std::getenv("FERRULE_VBUS_DIR");
    const std::string bin = std::getenv("FERRULE_BIN");
    const std::string eds = FERRULE_SAMPLES "/network-device.eds";
};

/* Four nodes configured (one of them already up to date), the wrong device
 * reported; the values read back equal the DCF's; a second run skips every
 * node that is up to date; --start starts those. */
TEST_F(Configure, ProjectBringsTheNetworkToItsDcfs) {
    make_project();
    // Node 6 holds the DCF's date and time already: up to date, not written.
    ASSERT_EQ(sdo("write 6 0x1020 1 u32 15000"), 0);
    ASSERT_EQ(sdo("write 6 0x1020 2 u32 36000000"), 0);
    std::string text;
    ASSERT_EQ(sdo("--jobs 1 configure '" + dir + "/line3.cpj'", &text), 1) << text;
    EXPECT_TRUE(has(text, "network Line 3: 5 nodes\n")) << text;
    for (int n : {2, 3, 5})
        EXPECT_TRUE(has(text, "node " + std::to_string(n) + " (Station " + std::to_string(n) +
                                  "): configured, "))
            << text;
    EXPECT_TRUE(has(text, "node 6 (Station 6): skipped as up to date\n")) << text;
    EXPECT_TRUE(has(text, "node 4 (Station 4): wrong identity: product code (1018h sub 2) "
                          "00000404h, the DCF says 00000999h\n"))
        << text;
    ASSERT_EQ(sdo("read 6 0x2100 2 u16", &text), 0);
    EXPECT_NE(text, "555\n");
    // A second run, in parallel, skips all that are up to date.
    ASSERT_EQ(sdo("--start configure '" + dir + "/line3.cpj'", &text), 1) << text;
    for (int n : {2, 3, 5, 6})
        EXPECT_TRUE(has(text, "node " + std::to_string(n) + " (Station " + std::to_string(n) +
                                  "): skipped as up to date\n"))
            << text;
    EXPECT_TRUE(has(text, "node 2: started\n")) << text;
    EXPECT_FALSE(has(text, "node 4: started")) << text;
    for (int n : {2, 3, 5}) {
        ASSERT_EQ(sdo("read " + std::to_string(n) + " 0x1020 1 u32", &text), 0);
        EXPECT_EQ(text, "15000\n") << n;
        ASSERT_EQ(sdo("read " + std::to_string(n) + " 0x2100 2 u16", &text), 0);
        EXPECT_EQ(text, "555\n") << n;
        ASSERT_EQ(sdo("read " + std::to_string(n) + " 0x1017 0 u16", &text), 0);
        EXPECT_EQ(text, "250\n") << n;
    }
    ASSERT_EQ(sdo("read 4 0x2100 2 u16", &text), 0);
    EXPECT_NE(text, "555\n"); // the wrong device was not written
}

/* A refused entry is named; 1020h is left unset so that the next run
 * configures the node again instead of skipping it. */
TEST_F(Configure, RefusedNodeIsNotTakenForConfigured) {
    make_project();
    /* An RPDO mapping of 1000h, which the device cannot map. */
    const std::string bad = with_value(slurp(dir + "/n3.dcf"), "1600sub1", "0x10000020");
    std::ofstream(dir + "/n3.dcf", std::ios::binary) << bad;
    std::string text;
    ASSERT_EQ(sdo("configure '" + dir + "/line3.cpj'", &text), 1) << text;
    EXPECT_TRUE(has(text, "node 3 (Station 3): refused: 1600sub1")) << text;
    EXPECT_TRUE(has(text, "SDO abort 06040041h")) << text;
    ASSERT_EQ(sdo("configure '" + dir + "/line3.cpj'", &text), 1) << text;
    EXPECT_TRUE(has(text, "node 3 (Station 3): refused: 1600sub1")) << text;
}

/* A project that cannot be used is refused before any node is touched. */
TEST_F(Configure, BadProjectsAreRefusedBeforeTheBus) {
    make_project();
    const struct {
        std::string project;
        const char *says;
    } cases[] = {
        {"[Topology]\r\nNodes=1\r\nNode3Present=0x01\r\nNode3DCFName=gone.dcf\r\n",
         "project refused: node 3: "},
        {"[Topology]\r\nNodes=2\r\nNode3Present=0x01\r\nNode3DCFName=n3.dcf\r\n",
         "bad.cpj:2: Nodes says 2, 1 nodes are present"},
        {"[Topology]\r\nNodes=1\r\nNode300Present=0x01\r\n", "bad.cpj:3: node-id 300 outside 1..127"},
        {"[Topology]\r\nNodes=1\r\nNode3Present=0x01\r\n",
         "bad.cpj:3: node 3 is present but has no Node3DCFName"},
        {"[Network]\r\n", "bad.cpj: no [Topology] section"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        std::ofstream(dir + "/bad.cpj", std::ios::binary) << c.project;
        std::string text;
        EXPECT_EQ(sdo("configure '" + dir + "/bad.cpj'", &text), 3) << text;
        EXPECT_TRUE(has(text, c.says)) << text;
    }
    std::string text;
    ASSERT_EQ(sdo("read 3 0x2100 2 u16", &text), 0);
    EXPECT_NE(text, "555\n");
}

} // namespace
