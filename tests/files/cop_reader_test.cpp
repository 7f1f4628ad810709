// Reading ".cop" object lists: fields, quoting, objects and entries, failures.
#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Checks how the object-list reader turns text lines of 15 fields into objects and entries, and
// what it reports when a line is wrong. Each test builds the text, often with Row, and passes it
// to ReadCop, which writes it to a temporary file, reads it and returns a Loaded. That holds the
// object tree together with the result, the error line and the error text, so a test can inspect
// what was read even after a failure.
struct Loaded {
    std::unique_ptr<CCANopen> root = std::make_unique<CCANopen>();
    bool ok = false;
    std::size_t line = 0;
    std::string rule;
};

Loaded ReadCop(const std::string &text) {
    testutil::TempDir dir;
    Loaded l;
    // The reader gets a plain pointer to the tree, which the Loaded owns and which outlives the
    // reader. The 3 is the format that the tree reports afterwards.
    CCANopenReader r(l.root.get(), 3);
    l.ok = r.Read(dir.Write("list.cop", text));
    // The line and text are copied out here because the reader ends with this function.
    l.line = r.ErrorLine();
    l.rule = r.ErrorText();
    return l;
}

// One line from 15 fields joined by `sep`.
std::string Row(std::initializer_list<const char *> fields, char sep = '\t') {
    std::string s;
    for (const char *f : fields) {
        // A separator is added only once the string holds something, so the first field, the
        // index, must not be empty or the row would lose a column.
        if (!s.empty()) s += sep;
        s += f;
    }
    return s + "\r\n";
}

TEST(CopReader, ObjectLineCreatesObjectAndEntry) {
    // One VAR line fills both levels: the object and its entry with subindex 0, which share the
    // name, the data type and the keywords.
    Loaded l =
        ReadCop(Row({"1000", "VAR", "Device type", "Unsigned32", "ro", "0", "0xFFFFFFFF", "0x191",
                     "Default", "CiA DS-301", "7.5.2.1", "kw1", "kw2", "Yes", "Device type:"}));
    ASSERT_TRUE(l.ok) << l.rule;
    ASSERT_TRUE(l.root->HasDeviceInfo());
    EXPECT_EQ(l.root->GetDeviceInfo()->GetState(), -1);
    EXPECT_EQ(l.root->GetFormat(), 3);
    ASSERT_EQ(l.root->ObjectCount(), 1);
    const CCANopenObject &o = *l.root->ObjectAt(0);
    EXPECT_EQ(o.GetIndex(), 0x1000);
    EXPECT_EQ(o.GetObjectName(), "Device type");
    EXPECT_EQ(o.GetObjectCode(), 7);
    EXPECT_EQ(o.GetDataType(), 7);
    EXPECT_EQ(o.GetCategory(), 1);
    EXPECT_EQ(o.GetProfileNumber(), "CiA DS-301");
    EXPECT_EQ(o.GetProfileChapter(), "7.5.2.1");
    EXPECT_EQ(o.GetKeyword1(), "kw1");
    EXPECT_EQ(o.GetKeyword2(), "kw2");
    // The object takes the first line of the description and turns a colon at its end into a full
    // stop; the entry keeps the text as written.
    EXPECT_EQ(o.GetDescription(), "Device type.");
    ASSERT_EQ(o.EntryCount(), 1);
    const CCANopenObjectEntry &e = *o.EntryAt(0);
    EXPECT_EQ(e.GetSubindex(), 0);
    EXPECT_EQ(e.GetParameterName(), "Device type");
    EXPECT_EQ(e.GetDataType(), 7);
    EXPECT_EQ(e.GetAccess(), 1);
    EXPECT_EQ(e.GetLowLimit(), "0");
    EXPECT_EQ(e.GetHighLimit(), "0xFFFFFFFF");
    EXPECT_EQ(e.GetDefaultValue(), "0x191");
    EXPECT_EQ(e.GetPdoMapping(), 1);
    EXPECT_EQ(e.GetKeyword1(), "kw1");
    EXPECT_EQ(e.GetStorable(), 1);
    EXPECT_EQ(e.GetCategory(), 1);
    EXPECT_EQ(e.GetDescription(), "Device type:");
}

TEST(CopReader, SubindexLines) {
    // The separator may change from line to line: tab, semicolon and comma all occur here.
    // "Subindex" matches in any case, with or without a space, and its number may be hexadecimal.
    // "Subindexx" has no number, so its line is skipped without an error.
    std::string text =
        Row({"1018", "RECORD", "Identity", "Identity", "", "", "", "", "", "", "", "", "", "",
             "Id"}) +
        Row({"1018", "Subindex 0", "Count", "Unsigned8", "ro", "", "", "4", "No", "", "", "", "",
             "No", ""}) +
        Row({"1018", "SUBINDEX0x03", "Revision", "Unsigned32", "ro", "", "", "", "No", "", "", "",
             "", "", ""}) +
        Row({"1018", "Subindexx", "ignored", "", "", "", "", "", "", "", "", "", "", "", ""}) +
        Row({"2000", "subindex 2", "Second", "Integer16", "rw", "", "", "", "Possible", "Mfr", "",
             "", "", "Auto", "\"line one\nline two\""},
            ';') +
        Row({"2000", "Subindex 1", "First", "PDO CommPar", "rw", "", "", "", "", "", "", "", "", "",
             ""},
            ',');
    Loaded l = ReadCop(text);
    ASSERT_TRUE(l.ok) << l.line << ": " << l.rule;
    ASSERT_EQ(l.root->ObjectCount(), 2);
    const CCANopenObject &id = *l.root->ObjectAt(0);
    EXPECT_EQ(id.GetObjectCode(), 9);
    EXPECT_EQ(id.GetDataType(), 0x23);
    // The RECORD line makes no entry and the "Subindexx" line is dropped, which leaves subindexes
    // 0 and 3.
    ASSERT_EQ(id.EntryCount(), 2);
    EXPECT_EQ(id.EntryAt(0)->GetSubindex(), 0);
    EXPECT_EQ(id.EntryAt(0)->GetCategory(), 1);
    EXPECT_EQ(id.EntryAt(1)->GetSubindex(), 3);
    EXPECT_EQ(id.EntryAt(1)->GetCategory(), 0);
    EXPECT_EQ(id.EntryAt(1)->GetParameterName(), "Revision");

    // A subindex line creates its object; the object code stays NULL.
    const CCANopenObject &m = *l.root->ObjectAt(1);
    EXPECT_EQ(m.GetIndex(), 0x2000);
    // The object does not exist yet, so it takes its name and profile from the first subindex line
    // that mentions it; the later "First" does not replace them.
    EXPECT_EQ(m.GetObjectName(), "Second");
    EXPECT_EQ(m.GetObjectCode(), 0);
    EXPECT_EQ(m.GetCategory(), 0);
    EXPECT_EQ(m.GetProfileNumber(), "Mfr");
    ASSERT_EQ(m.EntryCount(), 2);
    // Entries stay in file order and are not sorted: subindex 2 comes before 1.
    EXPECT_EQ(m.EntryAt(0)->GetSubindex(), 2);
    EXPECT_EQ(m.EntryAt(0)->GetPdoMapping(), 2);
    EXPECT_EQ(m.EntryAt(0)->GetStorable(), 2);
    EXPECT_EQ(m.EntryAt(0)->GetDescription(), "line one\nline two");
    EXPECT_EQ(m.GetDescription(), "line one");
    EXPECT_EQ(m.EntryAt(1)->GetDataType(), 0); // not in the entry table
}

TEST(CopReader, QuotedFieldsHoldSeparatorsAndLineEnds) {
    // The x after the closing quote is consumed as a separator and the two quotes after it form an
    // empty field. "Unsigned8" therefore lands in the access column and "rw" in the low limit, and
    // the line has nine tabs after "rw" so that "end" is still field 15.
    std::string text =
        "\"2000\";\"ARRAY\";\"Outputs; eight, all\";\"Unsigned8\";\"\";\"\";\"\";\"\";\"\";\"Mfr\";"
        "\"\";\"\";\"\";\"\";\"First line:\r\nsecond\tline\"\r\n"
        "2000\tSubindex 1\t\"a\tb\"x\"\"\tUnsigned8\trw\t\t\t\t\t\t\t\t\t\"end\"\r\n";
    Loaded l = ReadCop(text);
    ASSERT_TRUE(l.ok) << l.line << ": " << l.rule;
    ASSERT_EQ(l.root->ObjectCount(), 1);
    const CCANopenObject &o = *l.root->ObjectAt(0);
    EXPECT_EQ(o.GetObjectName(), "Outputs; eight, all");
    EXPECT_EQ(o.GetObjectCode(), 8);
    // The quoted text contains a line end, which neither ends the record nor stays in the object's
    // description: only the first line is used.
    EXPECT_EQ(o.GetDescription(), "First line.");
    ASSERT_EQ(o.EntryCount(), 1);
    // After a closing quote the next byte is the separator, whatever it is.
    EXPECT_EQ(o.EntryAt(0)->GetParameterName(), "a\tb");
    EXPECT_EQ(o.EntryAt(0)->GetDataType(), 0);    // the empty quoted field
    EXPECT_EQ(o.EntryAt(0)->GetLowLimit(), "rw"); // so every later column moves one to the right
    EXPECT_EQ(o.EntryAt(0)->GetDescription(), "end");
}

TEST(CopReader, Failures) {
    const std::string good =
        Row({"1000", "VAR", "A", "Unsigned32", "ro", "", "", "", "", "", "", "", "", "", "x"});
    struct {
        const char *name;
        std::string text;
        // Counted from 1. For the open quote it is the line where the record began, although the
        // field runs on to the end of the file.
        std::size_t line;
        int objects;
    } cases[] = {
        {"16 fields", good + "1001\tVAR\tB\t\t\t\t\t\t\t\t\t\t\t\t\tsixteen\r\n", 2, 1},
        {"14 fields", good + "1001\tVAR\tB\t\t\t\t\t\t\t\t\t\t\tfourteen\r\n", 2, 1},
        {"end of file inside a line", good + "1001\tVAR\tB\t", 2, 1},
        {"last line without line end", good + "1001\tVAR\tB\t\t\t\t\t\t\t\t\t\t\t\tx", 2, 1},
        {"open quote", good + "1001\tVAR\t\"B\t\t\t\r\n", 2, 1},
        {"index not hexadecimal", good + "01001\tVAR\tB\t\t\t\t\t\t\t\t\t\t\t\tx\r\n", 2, 1},
        {"empty line", good + "\r\n" + good, 2, 1},
    };
    // A last line without a line end fails even with all 15 fields. The index 01001 has five
    // digits, one more than the good rows. After the empty line a good row follows, but reading
    // has already stopped.
    for (auto &c : cases) {
        Loaded l = ReadCop(c.text);
        EXPECT_FALSE(l.ok) << c.name;
        EXPECT_EQ(l.line, c.line) << c.name << ": " << l.rule;
        EXPECT_FALSE(l.rule.empty()) << c.name;
        EXPECT_EQ(l.root->ObjectCount(), c.objects) << c.name;
    }
}

TEST(CopReader, EmptyAndMissingFiles) {
    // An empty file is a valid list: it has no objects, but the device information is set up just
    // as for a filled one.
    Loaded empty = ReadCop("");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.root->HasDeviceInfo());
    EXPECT_EQ(empty.root->GetDeviceInfo()->GetState(), -1);

    CCANopen root;
    CCANopenReader r(&root, 3);
    // A file that cannot be opened is a failure, unlike an empty one.
    EXPECT_FALSE(r.Read("/nonexistent/list.cop"));
}

TEST(CopReader, ExistingObjectIsLookedUpAndLfLinesWork) {
    // "6000" and "0x6000" are the same index, so the second line finds the first line's object. It
    // changes the object code from VAR to ARRAY but leaves the name and the profile as they were.
    // The lines end in a bare line feed here.
    std::string text =
        "6000,VAR,In,Unsigned8,ro,,,,,P,C,,,,d\n"
        "0x6000,ARRAY,Other name,Unsigned16,,,,,,Q,D,,,,e\n"
        "6000,Subindex 1,Sub,Unsigned8,rw,,,,,,,,,,\n";
    Loaded l = ReadCop(text);
    ASSERT_TRUE(l.ok) << l.rule;
    ASSERT_EQ(l.root->ObjectCount(), 1);
    const CCANopenObject &o = *l.root->ObjectAt(0);
    EXPECT_EQ(o.GetObjectName(), "In");
    EXPECT_EQ(o.GetProfileNumber(), "P");
    EXPECT_EQ(o.GetObjectCode(), 8); // the second object line changes the code
    ASSERT_EQ(o.EntryCount(), 2);    // VAR line: entry 0; ARRAY line: none; subindex 1
    EXPECT_EQ(o.EntryAt(1)->GetSubindex(), 1);
}

} // namespace
