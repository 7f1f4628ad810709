// The command-line programs speak one dialect: --help prints the usage to
// standard output with exit status 0, --version prints "PROGRAM VERSION",
// a wrong command line gives the usage header on standard error and exit
// status 2, and the programs that use a bus take --bus TRANSPORT, which wins over
// every setting that names another bus.
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/devsim/sim_process.h"

namespace {

using testutil::Result;
using testutil::RunProgram;

const char *const kPrograms[] = {"ferrule-bus", "ferrule-file", "ferrule-devsim", "ferrule-sdo",
                                 "ferrule-slcan"};

TEST(ToolDialect, HelpVersionAndWrongCommandLines) {
    testutil::TempDir dir;
    for (const std::string program : kPrograms) {
        const std::string usage = "Usage: " + program;
        Result help = RunProgram(dir, program, {"--help"});
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << program << ": " << help.out;
        EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << program;

        Result version = RunProgram(dir, program, {"--version"});
        EXPECT_EQ(version.status, 0) << program;
        EXPECT_EQ(version.out, program + " " FERRULE_VERSION "\n");

        Result wrong = RunProgram(dir, program, {"--no-such-option"});
        EXPECT_EQ(wrong.status, 2) << program;
        EXPECT_EQ(wrong.out, "") << program;
        EXPECT_FALSE(wrong.err.empty()) << program;
    }
}

// --bus TRANSPORT and the positional shorthand name the same bus.
TEST(ToolDialect, BusOptionAndPositionalBus) {
    testutil::TempDir dir;
    for (const auto &args : {std::vector<std::string>{"--bus", "vbus:dialect", "send", "123#11"},
                             std::vector<std::string>{"send", "--bus", "vbus:dialect", "123#11"},
                             std::vector<std::string>{"send", "vbus:dialect", "123#11"}}) {
        Result r = RunProgram(dir, "ferrule-bus", args);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(RunProgram(dir, "ferrule-bus", {"send", "123#11", "--bus"}).status, 2);
    // A bus that cannot be opened is named with its cause.
    Result sdo = RunProgram(dir, "ferrule-sdo",
                            {"--bus", "socketcan:nosuchcan0", "read", "5", "1000", "0", "u32"});
    EXPECT_EQ(sdo.status, 1);
    EXPECT_NE(sdo.err.find("no network interface nosuchcan0"), std::string::npos) << sdo.err;
}

} // namespace

namespace {

// An explicit --bus wins over a stand-in configuration file that names
// another transport: the programs reach the device on the given bus.
TEST(ToolDialect, ExplicitBusWinsOverTheStandinConfiguration) {
    testutil::TempDir dir;
    const std::string conf = dir.File("standin.conf");
    FILE *f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("PCAN_USBBUS1 = vbus:not_this_one\n", f);
    std::fclose(f);
    setenv("FERRULE_STANDIN_CONF", conf.c_str(), 1);
    SimProcess sim;
    ASSERT_TRUE(sim.start(
        {"--quiet", FERRULE_SAMPLES "/demo-device.eds", "--id", "5", "--heartbeat", "0"}));
    const std::string bus = std::getenv("FERRULE_CAN_TRANSPORT");

    Result sdo = RunProgram(dir, "ferrule-sdo",
                            {"--bus", bus, "--timeout", "300", "read", "5", "0x1000", "0", "u32"});
    EXPECT_EQ(sdo.status, 0) << sdo.err;

    const std::string requests = dir.File("requests");
    f = std::fopen(requests.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[1] 5 read 0x1000 0 u32\n", f);
    std::fclose(f);
    const std::string command = std::string(std::getenv("FERRULE_BIN")) +
                                "/ferrule-gateway --timeout 300 --stdin --bus " + bus + " < " +
                                requests;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    EXPECT_EQ(out, "[1] 262545\r\n");
    unsetenv("FERRULE_STANDIN_CONF");
}

} // namespace
