// ferrule-file as a real process: exit status, messages and outputs.
#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "tests/files/model_compare.h"
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testutil::Result;
using testutil::RunTool;

// Writes small descriptions into a temporary directory, runs ferrule-file on them through RunTool
// and compares the exit status, standard output and standard error that come back. kEds is the
// shared valid input; two tests append lines to it, which works because it ends with a line break
// inside section [1000]. Status 0 means success, 1 a failed read or write, and 2 a wrong command
// line. Conversions are also judged by their result: the output is read back into a model,
// searched as text, or checked to be absent or unchanged.
const char *kEds =
    "[FileInfo]\r\nCreatedBy=Ann\r\nCreationDate=01-02-2020\r\nCreationTime=10:00AM\r\n"
    "[DeviceInfo]\r\nVendorName=Caf\xe9\r\nLSS_Supported=1\r\n"
    "[MandatoryObjects]\r\n1=0x1000\r\n"
    "[1000]\r\nParameterName=Device type\r\nObjectType=0x7\r\nDataType=0x7\r\nAccessType=ro\r\n"
    "DefaultValue=0x191\r\n";

TEST(FileTool, CheckReportsEachFile) {
    testutil::TempDir dir;
    std::string good = dir.Write("good.eds", kEds);
    std::string bad =
        dir.Write("bad file.eds", "[FileInfo]\r\nFileName=x\r\n[1000]\r\n ObjectType=7\r\n");
    // The tabs make 16 fields: 1000, VAR and A are the first three, the twelve tabs after A put x
    // into field 15, and "sixteen" is the one too many.
    std::string cop = dir.Write("list.cop", "1000\tVAR\tA\t\t\t\t\t\t\t\t\t\t\t\tx\tsixteen\r\n");

    Result ok = RunTool(dir, {"check", good});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, good + ": ok, 1 objects, 1 entries\n");

    // One bad file does not end the run: all four are checked, the messages come in argument
    // order, and a single failure is enough for status 1.
    Result r = RunTool(dir, {"check", good, bad, cop, dir.File("missing.eds")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bad + ":4: an indented line may hold only blanks and a comment\n" + cop +
                         ":1: a line must hold 15 fields, this one holds more\n" +
                         dir.File("missing.eds") +
                         ": cannot open the file: No such file or directory\n");

    // The suffix is a valid one, so only reading can fail. Linux lets a directory be opened for
    // reading and reports the error at the first read, yet the user must see the same kind of
    // message as for a missing file.
    std::filesystem::create_directory(dir.Path() / "dir.eds");
    Result directory = RunTool(dir, {"check", dir.File("dir.eds")});
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.err, dir.File("dir.eds") + ": cannot open the file: Is a directory\n");
}

TEST(FileTool, CheckTolerantWarnsAboutEachSkippedLine) {
    testutil::TempDir dir;
    const std::string f =
        dir.Write("other.eds", std::string(kEds) + "# a comment\r\n[enum:Mode]\r\n0=Off\r\n");
    Result strict = RunTool(dir, {"check", f});
    EXPECT_EQ(strict.status, 1);
    // Warnings go to standard error and the result to standard output, so the count line stays the
    // same as for plain kEds.
    Result r = RunTool(dir, {"check", "--tolerant", f});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, f + ": ok, 1 objects, 1 entries\n");
    EXPECT_EQ(r.err, f + ":16: warning: '#' comment line skipped\n" + f +
                         ":17: warning: section header '[enum:Mode]' skipped with its lines\n" + f +
                         ":18: warning: line of a skipped section skipped\n");
}

TEST(FileTool, UsageErrors) {
    testutil::TempDir dir;
    // No command, an unknown one, too few operands and too many: dump takes exactly one file,
    // convert needs two. Nothing creates a or b, so status 2 instead of 1 shows that the arguments
    // are judged before a file is opened.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"check"}, {"dump"}, {"dump", "a", "b"}, {"convert", "a"}}) {
        Result r = RunTool(dir, args);
        // args[0] on the empty vector would be undefined, hence the test before it.
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("Usage: ferrule-file"), std::string::npos);
    }
    EXPECT_EQ(RunTool(dir, {"--help"}).status, 0);
}

TEST(FileTool, DumpText) {
    testutil::TempDir dir;
    Result r = RunTool(dir, {"dump", dir.Write("d.eds", kEds)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each text ends with its line break, so a value must match to its end; "Objects = 1" alone
    // would also accept 10. The byte 0xE9 must arrive as the four characters \xE9, and fields the
    // EDS leaves out are still listed.
    for (const char *line :
         {"Format = 1 (EDS)\n", "Author = \"Ann\"\n", "Date = \"01-02-2020\"\n",
          "DeviceInfo.VendorName = \"Caf\\xE9\"\n", "DeviceInfo.LSS_Supported = true\n",
          "DeviceInfo.BaudRates.125 = false\n", "Emergency = absent\n", "Objects = 1\n",
          "Objects[0x1000].ObjectName = \"Device type\"\n",
          "Objects[0x1000].Profile Number = \"CiA DS-301\"\n",
          "Objects[0x1000].Entries[0].Access = 1 (RO)\n",
          "Objects[0x1000].Entries[0].DefaultValue = \"0x191\"\n",
          "Objects[0x1000].Entries[0].Values.Rows = 0\n", "Closing texts = 0\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // Every line is "path = value" in plain ASCII.
    for (unsigned char c : r.out) EXPECT_LT(c, 0x80);
}

TEST(FileTool, DumpJson) {
    testutil::TempDir dir;
    Result r = RunTool(dir, {"dump", "--json", dir.Write("d.eds", kEds)});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
    // The byte 0xE9 becomes the UTF-8 pair C3 A9, and the index 0x1000 becomes decimal 4096, since
    // JSON has no hexadecimal numbers. An absent part is null, an empty table or list is [].
    for (const char *part :
         {"\"Format\": 1,", "\"VendorName\": \"Caf\xc3\xa9\",", "\"LSS_Supported\": true,",
          "\"Emergency\": null,", "\"ObjectName\": \"Device type\",", "\"Keyword 1\": \"\",",
          "\"Index\": 4096,", "\"Rows\": []", "\"File texts\": []"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    // Brackets balance outside strings.
    int depth = 0;
    // Inside a string a bracket is only text, and a backslash skips the next character, so an
    // escaped quote does not end the string. Both kinds of bracket share one counter.
    bool inString = false;
    for (std::size_t i = 0; i < r.out.size(); ++i) {
        char c = r.out[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') inString = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        // Checked at each character, because a closing bracket ahead of its opening one could
        // still end at depth 0.
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

TEST(FileTool, ConvertToEds) {
    testutil::TempDir dir;
    // Without --to the suffix of the output name picks the format; upper case shows that case does
    // not matter.
    std::string in = dir.Write("in.eds", kEds), out = dir.File("Out.EDS");
    Result r = RunTool(dir, {"convert", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    CCANopen a, b;
    ASSERT_TRUE(ReadDescriptionFile(in, a));
    ASSERT_TRUE(ReadDescriptionFile(out, b));
    std::vector<std::string> diffs = modelcmp::Compare(a, b, modelcmp::Scope::Eds);
    EXPECT_TRUE(diffs.empty()) << modelcmp::Join(diffs);

    Result unreadable = RunTool(dir, {"convert", dir.File("none.eds"), dir.File("x.eds")});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.err.find("cannot open"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.eds")));

    Result broken =
        RunTool(dir, {"convert", dir.Write("b.eds", "[1000]\r\nX =1\r\n"), dir.File("y.eds")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, dir.File("b.eds") +
                              ":2: a key may hold only letters, digits and '_' and must be "
                              "followed directly by '='\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("y.eds")));

    Result unwritable = RunTool(dir, {"convert", in, dir.File("no/such/dir.eds")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos);

    Result unknown = RunTool(dir, {"convert", in, dir.File("out.txt")});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown output format"), std::string::npos);
}

TEST(FileTool, AFailedSaveKeepsThePreviousFile) {
    testutil::TempDir dir;
    const std::string in = dir.Write("in.eds", kEds);
    const std::string previous = "previous contents\n";
    // A disk that fills up after 600 bytes: every format fails and says so,
    // and the file that was there before is untouched.
    for (const char *name : {"o.eds", "o.xml", "o.html"}) {
        const std::string out = dir.Write(name, previous);
        // kEds is only 252 bytes, but the EDS written from it also passes 600, as the other two
        // formats do. With a limit above the output size the run would succeed and the test would
        // prove nothing.
        Result r = RunTool(dir, {"convert", in, out}, {"", 600});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("cannot write '" + out + "'"), std::string::npos) << r.err;
        EXPECT_EQ(testutil::ReadAll(out), previous) << name;
    }
    // Converting a file onto itself replaces it only when all was written.
    const std::string self = dir.Write("self.eds", kEds);
    // Input and output are one file, so writing in place would destroy the only copy; after the
    // failure it must still equal kEds byte for byte.
    EXPECT_EQ(RunTool(dir, {"convert", self, self}, {"", 600}).status, 1);
    EXPECT_EQ(testutil::ReadAll(self), kEds);
    EXPECT_EQ(RunTool(dir, {"convert", self, self}).status, 0);
    CCANopen back;
    EXPECT_TRUE(ReadDescriptionFile(self, back));
    // No temporary file is left behind.
    for (const auto &e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    // A FIFO (or any other non-regular file) is refused at once, not
    // blocked on or replaced.
    const std::string fifo = dir.File("fifo.xml");
    // Opening a FIFO for writing waits for a reader, and this test has none, so a tool that did
    // not look at the file type first would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Result r = RunTool(dir, {"convert", in, fifo});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(FileTool, OutputToAFullDiskFails) {
    testutil::TempDir dir;
    const std::string in = dir.Write("in.eds", kEds);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"check", in}, std::vector<std::string>{"dump", in},
          std::vector<std::string>{"dump", "--json", in}}) {
        // On Linux every write to /dev/full fails for lack of space. Output as short as check's
        // one line can stay in the stream buffer until the end, so the result of the final flush
        // counts too.
        Result r = RunTool(dir, args, {"/dev/full", 0});
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find("writing the output failed"), std::string::npos) << r.err;
    }
}

// A DCF's configured values reach an XDC through convert --to (whatever
// OUT's name), and a POWERLINK file is refused by check with its line.
TEST(FileTool, ConvertToXdcKeepsConfiguredValuesAndCheckRefusesPowerlink) {
    testutil::TempDir dir;
    // The two lines join section [1000], the last one of kEds, and so configure object 1000h.
    const std::string dcf = dir.Write(
        "node.dcf", std::string(kEds) + "ParameterValue=0x20191\r\nDenotation=drive 1\r\n");
    const std::string out = dir.File("node.out");
    Result r = RunTool(dir, {"convert", "--to", "xdc", dcf, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testutil::ReadAll(out);
    EXPECT_NE(text.find("actualValue=\"0x20191\" denotation=\"drive 1\""), std::string::npos) << text;
    EXPECT_EQ(RunTool(dir, {"convert", "--to", "xdd", dcf, dir.File("node.xdd")}).status, 0);
    EXPECT_EQ(testutil::ReadAll(dir.File("node.xdd")).find("actualValue"), std::string::npos);
    Result bad = RunTool(dir, {"convert", "--to", "pdf", dcf, out});
    EXPECT_EQ(bad.status, 2);

    const char *corpus = std::getenv("FERRULE_CORPUS");
    // Stops here because building a std::string from a null pointer is undefined.
    ASSERT_NE(corpus, nullptr);
    const std::string powerlink =
        std::string(corpus) + "/../xdd/not-canopen/OpenAutomationTechnologies__openCONFIGURATOR_XDD_editor__"
                              "com.br_automation.buoat.xddeditor.editor_resources_IPSupportTemplate.xdd";
    Result p = RunTool(dir, {"check", powerlink});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, powerlink + ":2: a POWERLINK device description, not CANopen\n");
}

} // namespace
