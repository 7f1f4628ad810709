// The command-line programs speak one dialect: --help prints the usage to
// standard output with exit status 0, --version prints "PROGRAM VERSION",
// a wrong command line gives the usage header on standard error and exit
// status 2, and the programs that use a bus take --bus TRANSPORT.
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <string>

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
}

} // namespace
