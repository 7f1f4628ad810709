// Reading EDS/DCF files into the model: sections, keys, lists and failures.
#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks how EDS and DCF text becomes a CANopen model, by reading small inline texts and comparing
// the objects, entries and device data that result. Most tests go through one helper, which writes
// the text to a temporary file, reads it, and returns the model together with the success flag,
// error line and rule. A second helper then fetches objects by position. Many inputs depend on the
// order of their lines, because a key can only reach an entry or device record that exists when
// the key is read. Other tests drive the reader or the one-call entry point directly, to cover
// missing files, tolerant reading and a round trip through the writer.
struct Loaded {
    std::unique_ptr<CCANopen> root = std::make_unique<CCANopen>();
    bool ok = false;
    std::size_t line = 0;
    std::string rule;
};

// The name matters twice: it names the temporary file, and its extension selects the kind given to
// the reader. The reader fills the model through a raw pointer into the result, so the outcome is
// copied out before the reader goes away, while the model lives on in the returned value.
Loaded ReadText(const std::string &text, const std::string &name = "t.eds") {
    testutil::TempDir dir;
    Loaded l;
    CCANopenReader r(l.root.get(), CCANopenReader::KindFromPath(name));
    l.ok = r.Read(dir.Write(name, text));
    l.line = r.ErrorLine();
    l.rule = r.ErrorText();
    return l;
}

// Looks up by position in the model, not by object index. It throws instead of returning null, so
// a missing object fails the one test with a message rather than crashing the whole run. The
// reference points into the model held by the argument, which must outlive it.
const CCANopenObject &Obj(const Loaded &l, int pos) {
    const CCANopenObject *o = l.root->ObjectAt(pos);
    if (!o) throw std::runtime_error("no object at " + std::to_string(pos));
    return *o;
}

// Only the last extension of the file name counts, in any letter case. Dots in a directory name
// are ignored, so "dir.eds/f" gives 0, and "g.eds.bak" gives 0 because its last extension is not a
// known one.
TEST(EdsReader, KindByExtension) {
    struct {
        const char *path;
        int kind;
    } cases[] = {{"a.eds", 1}, {"dir.x/A.EDS", 1}, {"b.Dcf", 2},     {"c.cop", 3},    {"d.COP", 3},
                 {"e.xml", 0}, {"f", 0},           {"dir.eds/f", 0}, {"g.eds.bak", 0}};
    for (auto &c : cases) EXPECT_EQ(CCANopenReader::KindFromPath(c.path), c.kind) << c.path;
}

// A default-constructed reader has no model to fill, so the read must report failure whatever path
// it is given.
TEST(EdsReader, ReaderWithoutRootFails) {
    CCANopenReader r;
    EXPECT_FALSE(r.Read("whatever.eds"));
}

TEST(EdsReader, SetsFilePathAndFormat) {
    testutil::TempDir dir;
    CCANopen root;
    std::string p = dir.Write("x.dcf", "[FileInfo]\r\nFileName=x.dcf\r\n");
    CCANopenReader r(&root, 2);
    EXPECT_TRUE(r.Read(p));
    EXPECT_EQ(root.GetFilePath(), p);
    EXPECT_EQ(root.GetFormat(), 2);
}

// The reader itself treats a file it cannot open like an empty one and returns true, so a caller
// that must tell the two apart has to use ReadDescriptionFile.
TEST(EdsReader, UnopenableFileReadsAsEmptyEds) {
    CCANopen root;
    CCANopenReader r(&root, 1);
    EXPECT_TRUE(r.Read("/nonexistent/none.eds"));
    EXPECT_EQ(root.ObjectCount(), 0);
    EXPECT_FALSE(root.HasDeviceInfo());

    // The one-call entry point reports it.
    CCANopen root2;
    // Starts at 99 so that the later check for 0 proves the call wrote the value: a failure to
    // open belongs to no line.
    std::size_t line = 99;
    std::string rule;
    EXPECT_FALSE(ReadDescriptionFile("/nonexistent/none.eds", root2, &line, &rule));
    EXPECT_EQ(line, 0u);
    EXPECT_NE(rule.find("cannot open"), std::string::npos) << rule;
}

// The revision starts as "1.0"; FileVersion replaces it and FileRevision is appended after a dot.
// So 3 and 7 give "3.7", while a lone FileRevision=2 gives "1.0.2". Creation and modification keys
// share one date and one time in the root: the later non-empty value in the file wins, which is
// why the empty ModificationTime leaves "10:00AM" standing.
TEST(EdsReader, FileInfoIntoRootAndDeviceInfo) {
    struct {
        const char *text;
        const char *revision, *date, *time;
    } cases[] = {
        {"FileVersion=3\nFileRevision=7\n", "3.7", "", ""},
        {"FileRevision=2\n", "1.0.2", "", ""},
        {"CreationDate=01-02-2020\nCreationTime=10:00AM\nModificationDate=03-04-"
         "2021\nModificationTime=\n",
         "1.0", "03-04-2021", "10:00AM"},
        {"ModificationDate=03-04-2021\nCreationDate=01-02-2020\n", "1.0", "01-02-2020", ""},
    };
    for (auto &c : cases) {
        Loaded l = ReadText(std::string("[FileInfo]\n") + c.text);
        ASSERT_TRUE(l.ok) << c.text;
        EXPECT_EQ(l.root->GetRevision(), c.revision) << c.text;
        // An empty expectation means the date is not compared, not that it has to be empty.
        if (*c.date) {
            EXPECT_EQ(l.root->GetDate(), c.date) << c.text;
        }
        if (*c.time) {
            EXPECT_EQ(l.root->GetTime(), c.time) << c.text;
        }
    }

    // The device record keeps what the first [FileInfo] said. The second one comes after
    // [DeviceInfo], and its "late" and "5" must not replace "My device" and "4.2".
    Loaded l = ReadText(
        "[FileInfo]\nEDSVersion=4.2\nDescription=My device\nCreatedBy=Ann\n"
        "[DeviceInfo]\nVendorName=V\n[FileInfo]\nDescription=late\nEDSVersion=5\n");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.root->GetAuthor(), "Ann");
    EXPECT_EQ(l.root->GetDescription(), "CANopen Objektverzeichnis"); // root Description untouched
    ASSERT_TRUE(l.root->HasDeviceInfo());
    EXPECT_EQ(l.root->GetDeviceInfo()->GetVersion(), "4.2");
    EXPECT_EQ(l.root->GetDeviceInfo()->GetDescription(), "My device");

    // Without any [FileInfo] the device record falls back to version "4.0".
    Loaded none = ReadText("[DeviceInfo]\nVendorName=V\n");
    EXPECT_EQ(none.root->GetDeviceInfo()->GetVersion(), "4.0");
}

// Numbers may be decimal or hexadecimal: 4660 and 0x1234 are the same value written both ways. The
// lower-case "productname" must be recognised as well.
TEST(EdsReader, DeviceInfoKeys) {
    Loaded l = ReadText(
        "[DeviceInfo]\nVendorName=ACME\nproductname=Box\nVendorNumber=0x1234\n"
        "ProductNumber=4660\nRevisionNumber=0x00010002\nOrderCode=X-1\n"
        "BaudRate_10=1\nBaudRate_20=0\nBaudRate_50=1\nBaudRate_100=1\nBaudRate_125=0x1\n"
        "BaudRate_250=1\nBaudRate_500=1\nBaudRate_800=0\nBaudRate_1000=1\n"
        "SimpleBootUpMaster=0\nSimpleBootUpSlave=1\nGranularity=8\n"
        "DynamicChannelsSupported=1\nGroupMessaging=1\nLSS_Supported=1\n"
        "NrOfRXPDO=4\nNrOfTXPDO=0x5\nLMT_ManufacturerName=M\nLMT_ProductName=P\n");
    ASSERT_TRUE(l.ok);
    const CCANopenDeviceInfo &d = *l.root->GetDeviceInfo();
    EXPECT_EQ(d.GetVendorName(), "ACME");
    EXPECT_EQ(d.GetProductName(), "Box");
    EXPECT_EQ(d.GetVendorNumber(), 0x1234u);
    EXPECT_EQ(d.GetProductNumber(), 4660u);
    EXPECT_EQ(d.GetRevisionNumber(), 0x10002u);
    EXPECT_EQ(d.GetOrderCode(), "X-1");
    // Positions run from the fastest rate to the slowest, the reverse of the order in the text.
    // The two false values, at 1 and 7, are therefore BaudRate_800 and BaudRate_20.
    const bool rates[9] = {true, false, true, true, true, true, true, false, true}; // 1000 ... 10
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.GetBaudRate(i), rates[i]) << i;
    EXPECT_FALSE(d.GetSimpleBootUpMaster());
    EXPECT_TRUE(d.GetSimpleBootUpSlave());
    EXPECT_EQ(d.GetGranularity(), 8);
    EXPECT_TRUE(d.GetDynamicChannelsSupported());
    EXPECT_TRUE(d.GetGroupMessaging());
    EXPECT_TRUE(d.GetLSS_Supported());
    EXPECT_EQ(d.GetNrOfRXPDO(), 4);
    EXPECT_EQ(d.GetNrOfTXPDO(), 5);
    EXPECT_EQ(d.GetLMT_ManufacturerName(), "M");
    EXPECT_EQ(d.GetLMT_ProductName(), "P");

    // Values that do not parse count as 0.
    Loaded bad = ReadText("[DeviceInfo]\nVendorNumber=12ab\nGranularity=300\nLSS_Supported=yes\n");
    // A bad value does not fail the read. "12ab" is not cut down to its leading 12, an
    // out-of-range 300 is neither kept nor clamped, and "yes" does not count as true.
    ASSERT_TRUE(bad.ok);
    EXPECT_EQ(bad.root->GetDeviceInfo()->GetVendorNumber(), 0u);
    EXPECT_EQ(bad.root->GetDeviceInfo()->GetGranularity(), 0);
    EXPECT_FALSE(bad.root->GetDeviceInfo()->GetLSS_Supported());
}

// In a list section the value is what creates an object; the key can be any name, such as
// "anything". SupportedObjects is the exception in any letter case, otherwise 0x3000 would become
// a seventh object. The values 0 and "junk" create nothing, and 4097 is 0x1001 in decimal.
TEST(EdsReader, ObjectListsCreateObjectsWithProfileReferences) {
    Loaded l = ReadText(
        "[MandatoryObjects]\nSupportedObjects=1\n1=0x1000\n"
        "[OptionalObjects]\nSupportedObjects=5\n1=0x0002\n2=4097\n3=0x6000\n4=0xA000\n5=0\n6=junk\n"
        "[ManufacturerObjects]\nanything=0x2000\nSUPPORTEDOBJECTS=0x3000\n");
    ASSERT_TRUE(l.ok);
    struct {
        uint16_t index;
        int category;
        const char *number, *chapter;
    } want[] = {
        {0x1000, 1, "CiA DS-301", "Communication profile"},
        {0x0002, 0, "CiA DS-301", "Data type entry"},
        {0x1001, 0, "CiA DS-301", "Communication profile"},
        {0x6000, 0, "Device profile", ""},
        {0xA000, 0, "(reserved)", ""},
        {0x2000, 0, "Manufacturer specific", ""},
    };
    // Objects stand in the order of the list lines, not sorted by index: 0x0002 follows 0x1000.
    // Only the mandatory list gives category 1.
    ASSERT_EQ(l.root->ObjectCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const CCANopenObject &o = Obj(l, i);
        EXPECT_EQ(o.GetIndex(), want[i].index) << i;
        EXPECT_EQ(o.GetCategory(), want[i].category) << i;
        EXPECT_EQ(o.GetProfileNumber(), want[i].number) << i;
        EXPECT_EQ(o.GetProfileChapter(), want[i].chapter) << i;
        EXPECT_EQ(o.EntryCount(), 0) << i;
    }
}

// Listing an index twice does not merge the objects. The [1000] section then goes to the first
// match only, so the second object keeps its empty name and has no entry.
TEST(EdsReader, IndexInTwoListsGivesTwoObjectsAndTheSectionFillsTheFirst) {
    Loaded l = ReadText(
        "[MandatoryObjects]\n1=0x1000\n[OptionalObjects]\n1=0x1000\n"
        "[1000]\nParameterName=Device type\nObjectType=0x7\nDataType=0x0007\n");
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.root->ObjectCount(), 2);
    EXPECT_EQ(Obj(l, 0).GetObjectName(), "Device type");
    EXPECT_EQ(Obj(l, 0).EntryCount(), 1);
    EXPECT_EQ(Obj(l, 1).GetObjectName(), "");
    EXPECT_EQ(Obj(l, 1).EntryCount(), 0);
}

// The profile reference is filled in when a list creates the object, so an object that exists only
// through its own section has an empty one.
TEST(EdsReader, UnlistedObjectSectionCreatesOptionalObject) {
    Loaded l = ReadText("[2000]\nParameterName=Free\nObjectType=7\n");
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.root->ObjectCount(), 1);
    EXPECT_EQ(Obj(l, 0).GetCategory(), 0);
    EXPECT_EQ(Obj(l, 0).GetProfileNumber(), "");
}

TEST(EdsReader, SectionNamesThatAreReadAndIgnored) {
    // Which sections reach the model; each section names its object.
    struct {
        const char *section;
        bool object, entry;
        uint16_t index;
        int sub;
    } cases[] = {
        {"1018", true, false, 0x1018, -1},   {"a", true, false, 0x000A, -1},
        {"FFFF", true, false, 0xFFFF, -1},   {"0002", false, false, 0, -1},
        {"0", false, false, 0, -1},          {"10180", false, false, 0, -1},
        {"1018sub1", true, true, 0x1018, 1}, {"1018SUB1", true, true, 0x1018, 1},
        {"1018Sub0", true, true, 0x1018, 0}, {"1018subFF", true, true, 0x1018, 255},
        {"1018sub01", false, false, 0, -1},  {"1018sub00", false, false, 0, -1},
        {"1018sub100", false, false, 0, -1}, {"018sub1", false, false, 0, -1},
        {"0018sub1", false, false, 0, -1},   {"1018sub", false, false, 0, -1},
        {"1018x1", false, false, 0, -1},     {"DummyUsage", false, false, 0, -1},
        {"1018subG", false, false, 0, -1},
    };
    // Each name is read in a file of its own, so one case cannot create an object for the next. An
    // ignored section is not an error: the read still succeeds and simply leaves the model empty.
    for (auto &c : cases) {
        Loaded l = ReadText(std::string("[") + c.section + "]\nParameterName=N\nDataType=0x7\n");
        ASSERT_TRUE(l.ok) << c.section;
        ASSERT_EQ(l.root->ObjectCount(), c.object ? 1 : 0) << c.section;
        if (!c.object) continue;
        const CCANopenObject &o = Obj(l, 0);
        EXPECT_EQ(o.GetIndex(), c.index) << c.section;
        // An object section without ObjectType reads as a VAR.
        ASSERT_EQ(o.EntryCount(), 1) << c.section;
        // The -1 in the object rows is only a filler; the entry made for a plain object section
        // has subindex 0.
        EXPECT_EQ(o.EntryAt(0)->GetSubindex(), c.entry ? c.sub : 0) << c.section;
        EXPECT_EQ(o.EntryAt(0)->GetParameterName(), "N") << c.section;
        // A sub-section without a parent creates the object too, but its keys describe the entry
        // alone. The object keeps an empty name and object code 0.
        EXPECT_EQ(o.GetObjectName(), c.entry ? "" : "N") << c.section;
        EXPECT_EQ(o.GetObjectCode(), c.entry ? 0 : OBJECTCODE_VAR) << c.section;
    }
}

// ObjectType=0x7 is the line that creates the entry at subindex 0. Keys before it can only reach
// the object, while those after it reach the entry, so the order of the lines in this text is the
// point of the test.
TEST(EdsReader, SimpleObjectEntryCreatedByObjectType) {
    Loaded l = ReadText(
        "[MandatoryObjects]\n1=0x1000\n"
        "[1000]\nDataType=0x0007\nParameterName=Device type\nAccessType=rw\nObjectType=0x7\n"
        "AccessType=RO\nPDOMapping=2\nDefaultValue=0x191 \nLowLimit=1\nHighLimit=$NODEID+5\n"
        "ObjFlags=0x3\nSubNumber=9\nParameterValue=5\n");
    ASSERT_TRUE(l.ok);
    const CCANopenObject &o = Obj(l, 0);
    EXPECT_EQ(o.GetDataType(), 7);
    EXPECT_EQ(o.GetObjectCode(), 7);
    ASSERT_EQ(o.EntryCount(), 1);
    const CCANopenObjectEntry &e = *o.EntryAt(0);
    EXPECT_EQ(e.GetDataType(), 0); // DataType came before ObjectType created the entry
    EXPECT_EQ(e.GetSubindex(), 0);
    EXPECT_EQ(e.GetIndex(), 0x1000);
    // ParameterName also came before ObjectType, yet unlike the data type it is found on the new
    // entry.
    EXPECT_EQ(e.GetParameterName(), "Device type");
    EXPECT_EQ(e.GetCategory(), 1);
    EXPECT_EQ(e.GetAccess(), 1); // the AccessType before ObjectType had no entry to reach
    // PDOMapping=2 is stored as 1, and the blank after 0x191 is dropped from the default value.
    EXPECT_EQ(e.GetPdoMapping(), 1);
    EXPECT_EQ(e.GetDefaultValue(), "0x191");
    EXPECT_EQ(e.GetLowLimit(), "1");
    // Limits are kept as text, so an expression with $NODEID survives unevaluated.
    EXPECT_EQ(e.GetHighLimit(), "$NODEID+5");
    EXPECT_EQ(e.GetObjFlags(), 3u);
}

// For a record the entries come from the sub-sections; ObjectType=0x9 creates none itself. Its
// DataType therefore stays on the object.
TEST(EdsReader, RecordWithSubObjects) {
    Loaded l = ReadText(
        "[OptionalObjects]\n1=0x1018\n"
        "[1018]\nParameterName=Identity\nObjectType=0x9\nDataType=0x23\nAccessType=ro\nSubNumber="
        "3\n"
        "[1018sub0]\nParameterName=Count\nObjectType=0x7\nDataType=0x5\nAccessType="
        "ro\nDefaultValue=2\n"
        "[1018sub1]\nParameterName=Vendor\nObjectType=0x7\nDataType=0x7\nAccessType="
        "rww\nPDOMapping=0\n"
        "[1018sub1]\nParameterName=Again\n");
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.root->ObjectCount(), 1);
    const CCANopenObject &o = Obj(l, 0);
    EXPECT_EQ(o.GetObjectCode(), 9);
    EXPECT_EQ(o.GetDataType(), 0x23);
    ASSERT_EQ(o.EntryCount(), 3); // a repeated sub section appends again
    // Subindex 0 counts as mandatory even though the object itself is only optional, whereas
    // subindex 1 takes over the object's 0.
    EXPECT_EQ(o.EntryAt(0)->GetCategory(), 1);
    EXPECT_EQ(o.EntryAt(0)->GetDataType(), 5);
    EXPECT_EQ(o.EntryAt(0)->GetAccess(), 1);
    EXPECT_EQ(o.EntryAt(0)->GetDefaultValue(), "2");
    EXPECT_EQ(o.EntryAt(1)->GetCategory(), 0); // the object's category
    EXPECT_EQ(o.EntryAt(1)->GetAccess(), 5);
    EXPECT_EQ(o.EntryAt(1)->GetParameterName(), "Vendor");
    EXPECT_EQ(o.EntryAt(2)->GetParameterName(), "Again");
    EXPECT_EQ(o.EntryAt(2)->GetSubindex(), 1);
}

TEST(EdsReader, SyntaxErrorFailsAndKeepsWhatWasRead) {
    Loaded l = ReadText(
        "[1000]\nParameterName=A\nObjectType=7\n[1001]\nParameterName =B\n[1002]\nObjectType=7\n");
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.line, 5u);
    EXPECT_FALSE(l.rule.empty());
    // [1001] is never classified: its first line is the faulty one.
    ASSERT_EQ(l.root->ObjectCount(), 1);
    EXPECT_EQ(Obj(l, 0).GetObjectName(), "A");

    std::size_t line = 0;
    std::string rule;
    CCANopen root;
    testutil::TempDir dir;
    EXPECT_FALSE(ReadDescriptionFile(dir.Write("bad.eds", "[FileInfo]\n\nFileName = x\n"), root,
                                     &line, &rule));
    // Empty lines count, so the faulty line is 3.
    EXPECT_EQ(line, 3u);
    EXPECT_NE(rule.find("'='"), std::string::npos) << rule;
}

TEST(EdsReader, ASectionWithoutObjectTypeIsAVar) {
    // As other tools write them: the default object type applies; sections
    // with the key keep their rules (an ARRAY without sub-sections stays
    // empty).
    Loaded l = ReadText(
        "[1000]\nParameterName=Device type\nDataType=0x0007\nAccessType=ro\n"
        "DefaultValue=0x191\nPDOMapping=0\n"
        "[1001]\nObjectType=0x8\nParameterName=Arr\nDataType=0x5\n");
    ASSERT_TRUE(l.ok) << l.rule;
    const CCANopenObject &var = Obj(l, 0);
    EXPECT_EQ(var.GetObjectCode(), OBJECTCODE_VAR);
    ASSERT_EQ(var.EntryCount(), 1);
    const CCANopenObjectEntry &e = *var.EntryAt(0);
    EXPECT_EQ(e.GetSubindex(), 0);
    EXPECT_EQ(e.GetParameterName(), "Device type");
    // With no ObjectType key in the section, DataType is not lost to the entry as it is when it
    // stands before an explicit ObjectType.
    EXPECT_EQ(e.GetDataType(), 7);
    EXPECT_EQ(e.GetAccess(), ACCESS_RO);
    EXPECT_EQ(e.GetDefaultValue(), "0x191");
    EXPECT_EQ(Obj(l, 1).GetObjectCode(), OBJECTCODE_ARRAY);
    EXPECT_EQ(Obj(l, 1).EntryCount(), 0);
}

TEST(EdsReader, CompactArraysBecomeEntriesThatWriteBackAsSubSections) {
    const char *text =
        "[1003]\nParameterName=Errors\nObjectType=0x8\nDataType=0x0007\nAccessType=ro\n"
        "DefaultValue=0\nCompactSubObj=3\n"
        "[1003Name]\nNrOfEntries=1\n2=Second\n"
        "[1003Value]\nNrOfEntries=1\n3=0x55\n"
        // With sub-sections of its own, CompactSubObj is not expanded.
        "[2000]\nParameterName=Own\nObjectType=0x8\nDataType=0x5\nCompactSubObj=9\n"
        "[2000sub0]\nParameterName=n\nDataType=0x5\nAccessType=ro\nDefaultValue=1\n";
    // CompactSubObj=3 yields four entries: subindex 0 holding the count 3, then 1 to 3 with the
    // object's data type, access and default. Default names are the object's name plus the
    // subindex; [1003Name] replaces the one of 2, and [1003Value] changes the default of 3 from 0
    // to 0x55.
    Loaded l = ReadText(text);
    ASSERT_TRUE(l.ok) << l.rule;
    auto entries = [](const CCANopenObject &o) {
        std::vector<std::string> out;
        for (const CCANopenObjectEntry &e : o.Entries())
            out.push_back(std::to_string(e.GetSubindex()) + " " + e.GetParameterName() + " " +
                          std::to_string(e.GetDataType()) + " " + std::to_string(e.GetAccess()) +
                          " " + e.GetDefaultValue());
        return out;
    };
    const std::vector<std::string> expected{"0 Number of entries 5 1 3", "1 Errors 1 7 1 0",
                                            "2 Second 7 1 0", "3 Errors 3 7 1 0x55"};
    EXPECT_EQ(entries(Obj(l, 0)), expected);
    EXPECT_EQ(entries(Obj(l, 1)), (std::vector<std::string>{"0 n 5 1 1"}));

    testutil::TempDir dir;
    const std::string out = dir.File("back.eds");
    ASSERT_TRUE(l.root->WriteEds(out));
    CCANopen back;
    // The same expected list is used after the round trip, so names and values filled in by the
    // expansion must be present in the written file.
    ASSERT_TRUE(ReadDescriptionFile(out, back));
    ASSERT_NE(back.ObjectByIndex(0x1003), nullptr);
    EXPECT_EQ(entries(*back.ObjectByIndex(0x1003)), expected);
}

TEST(EdsReader, TolerantReadingSkipsWhatOtherToolsWriteWithWarnings) {
    const std::string text =
        "# written by another tool\n"
        "[1000]\nParameterName=A\nObjectType=0x7\nDataType=0x7\n"
        "[enum:Mode]\n0=Off\n1=On\n"
        "[1001]\nParameterName=B\nObjectType=0x7\nDataType=0x5\n";
    Loaded strict = ReadText(text);
    EXPECT_FALSE(strict.ok);
    EXPECT_EQ(strict.line, 1u);

    testutil::TempDir dir;
    CCANopen root;
    CCANopenReader r(&root, CCANopenReader::KindEds);
    r.SetTolerant(true);
    ASSERT_TRUE(r.Read(dir.Write("t.eds", text))) << r.ErrorText();
    EXPECT_EQ(root.ObjectCount(), 2);
    std::vector<std::size_t> lines;
    for (const auto &w : r.Warnings()) lines.push_back(w.line);
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 6, 7, 8}));
    EXPECT_NE(r.Warnings()[1].text.find("[enum:Mode]"), std::string::npos);
}

TEST(EdsReader, KeysAndSectionsIgnoreCase) {
    Loaded l = ReadText(
        "[fileinfo]\nfileversion=2\n[MANDATORYOBJECTS]\n1=0x1000\n"
        "[1000]\nPARAMETERNAME=x\nobjecttype=0x7\naccesstype=CONST\ndatatype=0x7\n");
    ASSERT_TRUE(l.ok);
    // FileVersion without FileRevision gives just "2", with no ".0" added.
    EXPECT_EQ(l.root->GetRevision(), "2");
    ASSERT_EQ(l.root->ObjectCount(), 1);
    EXPECT_EQ(Obj(l, 0).GetObjectName(), "x");
    EXPECT_EQ(Obj(l, 0).EntryAt(0)->GetDataType(), 7);
}

} // namespace
