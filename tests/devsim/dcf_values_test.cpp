// Configuring from a DCF end to end: ferrule-sdo save-dcf and write-dcf
// against ferrule-devsim nodes on the test's private bus, the saved file
// checked by ferrule-file.
#include <gtest/gtest.h>
#include <unistd.h>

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

// `text` with the ParameterValue of `section` set to `value`.
void set_value(std::string &text, const std::string &section, const std::string &value) {
    const size_t at = text.find("\n" + section);
    ASSERT_NE(at, std::string::npos) << section;
    const size_t next = text.find("\n[", at + 1);
    const size_t key = text.find("ParameterValue=", at);
    if (key == std::string::npos || key > next) {
        text.insert(text.find('\n', at + 1) + 1, "ParameterValue=" + value + "\r\n");
        return;
    }
    const size_t end = text.find_first_of("\r\n", key);
    text.replace(key, end - key, "ParameterValue=" + value);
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
    for (const char *w : {"5 0x1017 0 u16 1234", "5 0x2100 2 u16 555", "5 0x1800 5 u16 77",
                          "5 0x2200 0 str 'hall 3, rack 7'", "5 0x6200 1 u8 0xA5"})
        ASSERT_EQ(tool("ferrule-sdo", std::string("write ") + w), 0) << w;
    const std::string a = dir + "/node5.dcf", b = dir + "/node6.dcf";
    std::string text;
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + eds + "' '" + a + "'", &text), 0) << text;
    EXPECT_NE(text.find("0 refused, 1 skipped"), std::string::npos) << text; /* 1001h: status */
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
 * it are still written; the COB-ID of a valid PDO changes through the
 * PDO procedure (switched off, changed, switched on). */
TEST_F(DcfValues, RefusedEntryIsReportedAndTheRestIsWritten) {
    const std::string a = dir + "/edited.dcf";
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + eds + "' '" + a + "'"), 0);
    std::string text = slurp(a);
    set_value(text, "[1400sub1]", "0x123");
    set_value(text, "[1400sub2]", "250"); /* a reserved transmission type */
    set_value(text, "[2100sub2]", "694");
    std::ofstream(a, std::ios::binary) << text;
    EXPECT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + a + "'", &text), 1);
    EXPECT_NE(text.find("1400sub2  RPDO 1 communication parameter / Transmission type: refused "
                        "(SDO abort 06090030h: value range of parameter exceeded)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1400sub1  RPDO 1 communication parameter / COB-ID used by RPDO: done"),
              std::string::npos);
    EXPECT_NE(text.find("2100sub2  Channel gains / Gain channel 2: done"), std::string::npos);
    EXPECT_NE(text.find(", 1 refused, "), std::string::npos);
    ASSERT_EQ(tool("ferrule-sdo", "read 6 0x2100 2 u16", &text), 0);
    EXPECT_EQ(text, "694\n");
    ASSERT_EQ(tool("ferrule-sdo", "read 6 0x1400 1 u32", &text), 0);
    EXPECT_EQ(text, "291\n");
    /* A DCF that does not read fails as a whole, before any write. */
    std::ofstream(dir + "/broken.dcf") << "[1000\nDataType=0x0007\n";
    EXPECT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + dir + "/broken.dcf'", &text), 1);
}

/* A node with a valid PDO takes no write to its mapping, not even of the
 * value it holds: the DCF writer switches the PDO off, empties the
 * mapping, writes it and switches the PDO on again with its COB-ID last. */
TEST_F(DcfValues, ChangedMappingOfAValidPdoIsWrittenByThePdoProcedure) {
    const std::string a = dir + "/swapped.dcf";
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + eds + "' '" + a + "'"), 0);
    std::string text = slurp(a);
    set_value(text, "[1A00sub1]", "0x20010010");
    set_value(text, "[1A00sub2]", "0x60000108");
    set_value(text, "[1800sub3]", "25"); /* the inhibit time: also protected while valid */
    std::ofstream(a, std::ios::binary) << text;
    ASSERT_EQ(tool("ferrule-sdo", "write-dcf 5 '" + a + "'", &text), 0) << text;
    EXPECT_NE(text.find("0 refused"), std::string::npos) << text;
    for (const auto &[what, want] :
         {std::pair<std::string, std::string>{"0x1A00 1 u32", "536936464\n"},
          {"0x1A00 2 u32", "1610613000\n"},
          {"0x1A00 0 u8", "2\n"},
          {"0x1800 3 u16", "25\n"},
          {"0x1800 1 u32", "389\n"}}) { /* 185h: valid again */
        ASSERT_EQ(tool("ferrule-sdo", "read 5 " + what, &text), 0) << what;
        EXPECT_EQ(text, want) << what;
    }
    /* The same file again: nothing changes, nothing is refused. */
    ASSERT_EQ(tool("ferrule-sdo", "write-dcf 5 '" + a + "'", &text), 0) << text;
    EXPECT_NE(text.find("1A00sub1  TPDO 1 mapping parameter / Mapped object 1: done (unchanged)"),
              std::string::npos)
        << text;
}

/* Nodes with command and status entries, REAL values and long strings. */
class DcfConfig : public DcfValues {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1);
        ASSERT_TRUE(sim.start({cfg, "--id", "5", "--heartbeat", "0", cfg, "--id", "6",
                               "--heartbeat", "0"}));
    }
    const std::string cfg = FERRULE_TESTS "/config-device.eds";
};

/* Commands (1010h/1011h sub 1) and status (1003h, 1001h) are no settings:
 * save-dcf leaves them out and says so, write-dcf skips them in a file
 * that holds them.  REAL values are saved as decimals that read back as
 * the same bits. */
TEST_F(DcfConfig, CommandsAndStatusAreLeftOutAndRealsAreDecimals) {
    std::string text;
    ASSERT_EQ(tool("ferrule-sdo", "write 5 0x2300 0 u32 0x3EAAAAAB"), 0);
    const std::string a = dir + "/cfg5.dcf";
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + cfg + "' '" + a + "'", &text), 0) << text;
    EXPECT_NE(text.find("1010sub1  Store parameters / Save all parameters: skipped (command entry, "
                        "not kept in the file)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1003sub0  Pre-defined error field / Number of errors: skipped (status "
                        "entry, not kept in the file)"),
              std::string::npos);
    auto saved = parameter_values(slurp(a));
    for (const char *s : {"[1010sub1]", "[1011sub1]", "[1003sub0]", "[1003sub1]", "[1001]"})
        EXPECT_EQ(saved.count(s), 0u) << s;
    EXPECT_EQ(saved.at("[2300]"), "0.33333334");
    EXPECT_EQ(saved.at("[2301]"), "0.1");
    ASSERT_EQ(tool("ferrule-file", "check '" + a + "'", &text), 0) << text;

    /* A file that holds a command entry (as older saves wrote it). */
    text = slurp(a);
    const size_t at = text.find("[1010sub1]");
    ASSERT_NE(at, std::string::npos);
    text.insert(text.find('\n', at) + 1, "ParameterValue=0x1\r\n");
    std::ofstream(a, std::ios::binary) << text;
    ASSERT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + a + "'", &text), 0) << text;
    EXPECT_NE(text.find("1010sub1  Store parameters / Save all parameters: skipped (command entry, "
                        "not written)"),
              std::string::npos)
        << text;
    ASSERT_EQ(tool("ferrule-sdo", "read 6 0x2300 0 u32", &text), 0);
    EXPECT_EQ(text, "1051372203\n"); /* 3EAAAAABh, bit for bit */

    /* A valid EMCY COB-ID takes a new identifier only when switched off
     * first; the writer does that and writes the new value last. */
    text = slurp(a);
    set_value(text, "[1014]", "0x90");
    std::ofstream(a, std::ios::binary) << text;
    ASSERT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + a + "'", &text), 0) << text;
    EXPECT_NE(text.find("1014sub0  COB-ID EMCY: done\n"), std::string::npos) << text;
    ASSERT_EQ(tool("ferrule-sdo", "read 6 0x1014 0 u32", &text), 0);
    EXPECT_EQ(text, "144\n");
}

/* A value that does not fit its entry (its type's range, the entry's
 * limits, its length) is refused with the entry and the reason, and then
 * nothing at all is written. */
TEST_F(DcfConfig, ValuesOutsideTheirRangeAreRefusedBeforeAnythingIsWritten) {
    const std::string a = dir + "/cfg.dcf", b = dir + "/bad.dcf";
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + cfg + "' '" + a + "'"), 0);
    const std::string good = slurp(a);
    struct Case {
        const char *section, *value, *says;
    } cases[] = {
        {"[6200sub1]", "300", "6200sub1  Digital outputs / Outputs 1 to 8: refused (value \"300\" "
                              "is above 255, the largest Unsigned8)"},
        {"[2302]", "200", "is above 127, the largest Integer8"},
        {"[2302]", "-129", "is below -128, the least Integer8"},
        {"[2100sub1]", "-1", "is below 0, the least Unsigned16"},
        {"[2303]", "0x1FFFFFFFF", "is above 4294967295, the largest Unsigned32"},
        {"[2300]", "abc", "is no Real32 number"},
        {"[2300]", "1e39", "is beyond the range of Real32"},
        {"[2100sub2]", "1001", "is above the entry's HighLimit 1000"},
        {"[2100sub2]", "0", "is below the entry's LowLimit 1"},
    };
    std::string text;
    for (const Case &c : cases) {
        text = good;
        set_value(text, "[2000]", "4321"); /* a good value before the bad one */
        set_value(text, c.section, c.value);
        std::ofstream(b, std::ios::binary) << text;
        EXPECT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + b + "'", &text), 1) << c.value;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_NE(text.find("nothing was written"), std::string::npos) << text;
        ASSERT_EQ(tool("ferrule-sdo", "read 6 0x2000 0 u32", &text), 0);
        EXPECT_EQ(text, "1234\n") << c.value;
    }
    /* Accepted: a bit pattern in a signed type, a negative value within range. */
    text = good;
    set_value(text, "[2302]", "0xFF");
    set_value(text, "[2001]", "-400");
    std::ofstream(b, std::ios::binary) << text;
    ASSERT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + b + "'", &text), 0) << text;
    ASSERT_EQ(tool("ferrule-sdo", "read 6 0x2302 0 i8", &text), 0);
    EXPECT_EQ(text, "-1\n");

    /* A value far too long is named briefly, not echoed. */
    text = good;
    set_value(text, "[2000]", std::string(100000, '7'));
    std::ofstream(b, std::ios::binary) << text;
    EXPECT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + b + "'", &text), 1);
    EXPECT_NE(text.find("(100000 bytes) is no number"), std::string::npos) << text.substr(0, 400);
    EXPECT_LT(text.size(), 20000u);
    text = good;
    set_value(text, "[2304]", std::string(40000, 'x'));
    std::ofstream(b, std::ios::binary) << text;
    EXPECT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + b + "'", &text), 1);
    EXPECT_NE(text.find("value of 40000 bytes, longer than the 32767 an entry takes here"),
              std::string::npos)
        << text.substr(0, 400);

    /* A section given twice: which value counts is unclear, so nothing is written. */
    text = good + "\r\n[2000]\r\nParameterValue=99\r\n";
    std::ofstream(b, std::ios::binary) << text;
    EXPECT_EQ(tool("ferrule-sdo", "write-dcf 6 '" + b + "'", &text), 1);
    EXPECT_NE(text.find("section [2000] is given twice"), std::string::npos) << text;
    EXPECT_EQ(text.find("2000sub0  Operating hours"), std::string::npos) << text;
}

/* A value longer than a VISIBLE_STRING's old 4096-byte buffer is kept
 * whole; one longer than a transfer carries is left out and said so. */
TEST_F(DcfConfig, LongStringsAreSavedWholeOrReportedAsCut) {
    const std::string value = dir + "/value.txt", a = dir + "/long.dcf";
    std::string text;
    std::ofstream(value, std::ios::binary) << std::string(5000, 'n');
    ASSERT_EQ(tool("ferrule-sdo", "download 5 0x2304 0 '" + value + "'", &text), 0) << text;
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + cfg + "' '" + a + "'", &text), 0) << text;
    EXPECT_EQ(parameter_values(slurp(a)).at("[2304]"), std::string(5000, 'n'));

    std::ofstream(value, std::ios::binary) << std::string(40000, 'n');
    ASSERT_EQ(tool("ferrule-sdo", "download 5 0x2304 0 '" + value + "'", &text), 0) << text;
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + cfg + "' '" + dir + "/long2.dcf'", &text), 0);
    EXPECT_NE(text.find("2304sub0  Notes: skipped (value of 32767 bytes or more, cut by the "
                        "transfer: not kept in the file)"),
              std::string::npos)
        << text.substr(0, 2000);
    EXPECT_EQ(parameter_values(slurp(dir + "/long2.dcf")).count("[2304]"), 0u);
}

/* save-dcf never replaces a user's file with less: a silent node fails
 * with the file untouched, and so does a node that lacks entries the
 * file has values of. */
TEST_F(DcfConfig, SaveWithASilentNodeKeepsTheFile) {
    const std::string a = dir + "/keep.dcf";
    std::string text;
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + cfg + "' '" + a + "'", &text), 0) << text;
    const std::string before = slurp(a);
    EXPECT_EQ(tool("ferrule-sdo", "save-dcf 9 '" + cfg + "' '" + a + "'", &text), 1);
    EXPECT_NE(text.find("no value could be read from node 9"), std::string::npos) << text;
    EXPECT_EQ(slurp(a), before);
    EXPECT_EQ(tool("ferrule-sdo", "save-dcf 9 '" + cfg + "' '" + dir + "/new.dcf'"), 1);
    EXPECT_FALSE(std::ifstream(dir + "/new.dcf").good());

    /* Node 6 restarted as the plain demo device lacks 2300h and more. */
    sim.stop();
    ASSERT_TRUE(sim.start({cfg, "--id", "5", "--heartbeat", "0", eds, "--id", "6", "--heartbeat",
                           "0"}));
    EXPECT_EQ(tool("ferrule-sdo", "save-dcf 6 '" + cfg + "' '" + a + "'", &text), 1);
    EXPECT_NE(text.find("was not replaced: it holds values of"), std::string::npos) << text;
    EXPECT_EQ(slurp(a), before);
}

/* A full disk: an upload onto an existing file and a save-dcf whose DCF
 * no longer fits both fail and leave the user's file as it was, with no
 * temporary file behind (a small tmpfs in a private mount namespace). */
TEST_F(DcfConfig, FullDiskKeepsTheUsersFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs in a private namespace";
    const std::string a = dir + "/small.dcf", old = dir + "/old.bin", value = dir + "/value.txt";
    std::string text;
    ASSERT_EQ(tool("ferrule-sdo", "save-dcf 5 '" + cfg + "' '" + a + "'", &text), 0) << text;
    std::ofstream(old, std::ios::binary) << std::string(3000, 'o');
    std::ofstream(value, std::ios::binary) << std::string(20000, 'v');
    ASSERT_EQ(tool("ferrule-sdo", "download 5 0x2304 0 '" + value + "'", &text), 0) << text;
    /* Room for the old DCF's size only: the new one is 20000 bytes longer. */
    const size_t room = (slurp(a).size() + 4095) / 4096 * 4096;
    const std::string m = dir + "/disk", sdo = bin + "/ferrule-sdo";
    const std::string script =
        "mkdir -p '" + m + "' && unshare -m sh -c '"
        "mount -t tmpfs -o size=1m tmpfs \"$0\" || exit 77\n"
        "cp \"$1\" \"$0/node.dcf\"; cp \"$2\" \"$0/value.bin\"\n"
        "dd if=/dev/zero of=\"$0/fill\" bs=4096 2>/dev/null\n"
        "\"$3\" upload 5 0x2304 0 \"$0/value.bin\"; echo \"upload=$?\"\n"
        "cmp -s \"$2\" \"$0/value.bin\" && echo upload-kept\n"
        "truncate -s -$4 \"$0/fill\"\n"
        "\"$3\" save-dcf 5 \"$5\" \"$0/node.dcf\" >/dev/null; echo \"save=$?\"\n"
        "cmp -s \"$1\" \"$0/node.dcf\" && echo dcf-kept\n"
        "echo files: $(ls \"$0\")\n"
        "' '" + m + "' '" + a + "' '" + old + "' '" + sdo + "' " + std::to_string(room) + " '" +
        cfg + "'";
    const int r = run_shell(script, &text);
    if (r == 77 || text.rfind("unshare: ", 0) == 0)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << text;
    EXPECT_NE(text.find("upload=1"), std::string::npos) << text;
    EXPECT_NE(text.find("upload-kept"), std::string::npos) << text;
    EXPECT_NE(text.find("No space left on device (the file is unchanged)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("save=1"), std::string::npos) << text;
    EXPECT_NE(text.find("dcf-kept"), std::string::npos) << text;
    EXPECT_NE(text.find("files: fill node.dcf value.bin\n"), std::string::npos) << text;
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
