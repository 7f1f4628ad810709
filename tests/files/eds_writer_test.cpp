// Writing EDS files: the exact text, the object lists, and files that
// cannot be written.
#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// The written file with the lines that depend on the clock replaced.
std::string Stable(std::string text) {
    // The pattern includes the CR LF, so this must run before the line ends are converted. Text in
    // another format is left alone and then shows up as a difference in the comparison.
    text = std::regex_replace(text, std::regex("ModificationTime=[0-9]{2}:[0-9]{2}(AM|PM)\r\n"),
                              "ModificationTime=<time>\r\n");
    return std::regex_replace(text, std::regex("ModificationDate=[0-9]{2}-[0-9]{2}-[0-9]{4}\r\n"),
                              "ModificationDate=<date>\r\n");
}

// Drops a CR only when an LF follows directly. A stray CR stays in the result, so it cannot slip
// through a comparison unnoticed.
std::string Lf(std::string crlf) {
    std::string out;
    for (std::size_t i = 0; i < crlf.size(); ++i)
        if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')) out += crlf[i];
    return out;
}

// A small description with one object of every shape the writer knows.
void Fill(CCANopen &root, bool lss) {
    // The writer splits this at the dot into FileVersion=2 and FileRevision=3.
    root.SetVersion("2.3");
    root.SetDescription("Test device");
    root.SetTime("09:15AM");
    root.SetDate("2024-05-06");
    // Author and company end up in one line, CreatedBy=Ann, ACME.
    root.SetAuthor("Ann");
    root.SetCompany("ACME");
    // The root takes ownership of the record; the returned pointer is only for filling it in and
    // is valid no longer than the root.
    CCANopenDeviceInfo *d = root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    d->SetVendorName("ACME");
    d->SetVendorNumber(0xAB);
    d->SetProductName("Box");
    d->SetProductNumber(0x10);
    d->SetRevisionNumber(0x10002);
    d->SetOrderCode("B-1");
    for (int i : {0, 3, 5, 8}) d->SetBaudRate(i, true); // 1000, 250, 100, 10
    d->SetSimpleBootUpSlave(true);
    d->SetGranularity(8);
    d->SetNrOfRXPDO(4);
    d->SetNrOfTXPDO(2);
    d->SetLSS_Supported(lss);
    d->SetLMT_ProductName("Box LMT");

    // Added before 0x1000 on purpose of the expected text: object sections are written in the
    // order of adding, so [1018] comes before [1000].
    CCANopenObject *o = root.AddObject(0x1018);
    o->SetObjectName("Identity");
    o->SetObjectCode(9);
    CCANopenObjectEntry *e = o->AddEntry(0);
    e->SetParameterName("Count");
    e->SetDataType(5);
    e->SetAccess(1);
    e->SetDefaultValue("1");
    // The subindex appears in the section name as bare upper-case hex, [1018sub1A]. SubNumber is 2
    // all the same, as it counts entries and does not give the highest subindex.
    e = o->AddEntry(0x1A);
    e->SetParameterName("Vendor");
    e->SetDataType(7);
    e->SetAccess(5);
    // Written as PDOMapping=1, since the file holds only a yes or no. The flags below appear as
    // eight hex digits, and the line is left out for entries whose flags are 0.
    e->SetPdoMapping(2);
    e->SetObjFlags(3);

    o = root.AddObject(0x1000);
    o->SetObjectName("Device type");
    o->SetObjectCode(7);
    // This entry gets no name of its own; the ParameterName written for a VAR is the object's.
    e = o->AddEntry(0);
    e->SetDataType(7);
    e->SetAccess(9); // outside the table: empty access text
    e->SetLowLimit("0");
    e->SetHighLimit("0xFF");
    o->AddEntry(1)->SetDataType(5); // only the first entry of a VAR is written

    // Objects with code 0 get just a name and ObjectType=0x0, and no empty line after them. 0x0005
    // has a section like the others but stands in none of the three object lists.
    root.AddObject(0x2000)->SetObjectName("Bare");
    root.AddObject(0x0005)->SetObjectName("Type");
    o = root.AddObject(0x6000); // a VAR without entries: three lines only
    o->SetObjectName("Dev");
    o->SetObjectCode(7);
}

TEST(EdsWriter, ExactText) {
    CCANopen root;
    Fill(root, false);
    testutil::TempDir dir;
    std::string path = dir.File("out.eds");
    ASSERT_TRUE(root.WriteEds(path));
    std::string text = testutil::ReadAll(path);
    // Every line ends with CR LF.
    EXPECT_EQ(Lf(text).size() * 1, text.size() - std::count(text.begin(), text.end(), '\n'));
    std::string lf = Lf(Stable(text));
    std::size_t fileInfo = lf.find("[FileInfo]");
    ASSERT_NE(fileInfo, std::string::npos);
    // The banner: seven comment lines and an empty line.
    std::string banner = lf.substr(0, fileInfo);
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 8);
    EXPECT_EQ(banner.substr(banner.size() - 2), "\n\n");
    std::size_t pos = 0;
    // Each step moves to the start of the next line, so the seven checks stop just before the
    // empty eighth line.
    for (int i = 0; i < 7; ++i, pos = banner.find('\n', pos) + 1) EXPECT_EQ(banner[pos], ';');
    EXPECT_NE(banner.find("ferrule"), std::string::npos);

    // The raw string has plain LF line ends, which is why it is compared with the converted text.
    const std::string expected = R"([FileInfo]
FileName=out.eds
FileVersion=2
FileRevision=3
EDSVersion=4.0
Description=Test device
CreationTime=09:15AM
CreationDate=2024-05-06
CreatedBy=Ann, ACME
ModificationTime=<time>
ModificationDate=<date>
ModifiedBy=Orin Vale

[DeviceInfo]
VendorName=ACME
VendorNumber=0xAB
ProductName=Box
ProductNumber=0x10
RevisionNumber=0x10002
OrderCode=B-1
BaudRate_10=1
BaudRate_20=0
BaudRate_50=0
BaudRate_125=0
BaudRate_250=1
BaudRate_500=0
BaudRate_800=0
BaudRate_1000=1
SimpleBootUpMaster=0
SimpleBootUpSlave=1
Granularity=8
DynamicChannelsSupported=0
GroupMessaging=0
NrOfRXPDO=4
NrOfTXPDO=2
LSS_Supported=0
LMT_ProductName=Box LMT

[DummyUsage]
Dummy0001=0
Dummy0002=0
Dummy0003=0
Dummy0004=0
Dummy0005=0
Dummy0006=0
Dummy0007=0

[MandatoryObjects]
SupportedObjects=1
1=0x1000

[OptionalObjects]
SupportedObjects=2
1=0x1018
2=0x6000

[ManufacturerObjects]
SupportedObjects=1
1=0x2000

[1018]
ParameterName=Identity
ObjectType=0x9
SubNumber=2

[1018sub0]
ParameterName=Count
ObjectType=0x7
DataType=0x5
AccessType=ro
DefaultValue=1
PDOMapping=0

[1018sub1A]
ParameterName=Vendor
ObjectType=0x7
DataType=0x7
AccessType=rww
PDOMapping=1
ObjFlags=0x00000003

[1000]
ParameterName=Device type
ObjectType=0x7
DataType=0x7
AccessType=
LowLimit=0
HighLimit=0xFF
PDOMapping=0

[2000]
ParameterName=Bare
ObjectType=0x0
[0005]
ParameterName=Type
ObjectType=0x0
[6000]
ParameterName=Dev
ObjectType=0x7
[Comments]
Lines=0

)";
    ASSERT_GE(lf.size(), fileInfo + expected.size());
    EXPECT_EQ(lf.substr(fileInfo, expected.size()), expected);
    // The closing block: comment lines and a final empty line.
    std::string tail = lf.substr(fileInfo + expected.size());
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(tail.substr(tail.size() - 2), "\n\n");
    // Stops one short of the end to skip the final empty line. As the tail ends with LF, the
    // search for the next line end always finds one: for ";a\n\n" the positions are 0 and then 3,
    // where the loop ends.
    for (std::size_t p = 0; p < tail.size() - 1; p = tail.find('\n', p) + 1)
        EXPECT_EQ(tail[p], ';') << tail;
}

TEST(EdsWriter, LssSupportedListsIdentityAsMandatory) {
    CCANopen root;
    Fill(root, true);
    // Added last, yet expected second in the mandatory list: that list runs 0x1000, 0x1001, 0x1018
    // regardless of the order of adding. With LSS set, 0x1018 moves there and leaves the optional
    // list.
    root.AddObject(0x1001);
    testutil::TempDir dir;
    ASSERT_TRUE(root.WriteEds(dir.File("l.eds")));
    std::string lf = Lf(testutil::ReadAll(dir.File("l.eds")));
    EXPECT_NE(lf.find("[MandatoryObjects]\nSupportedObjects=3\n1=0x1000\n2=0x1001\n3=0x1018\n\n"),
              std::string::npos);
    EXPECT_NE(lf.find("[OptionalObjects]\nSupportedObjects=1\n1=0x6000\n\n"), std::string::npos);

    // Without device information LSS counts as not set.
    CCANopen bare;
    bare.AddObject(0x1018);
    // A list without objects is still written, with a count of 0, while the [DeviceInfo] section
    // is left out entirely.
    ASSERT_TRUE(bare.WriteEds(dir.File("b.eds")));
    lf = Lf(testutil::ReadAll(dir.File("b.eds")));
    EXPECT_EQ(lf.find("[DeviceInfo]"), std::string::npos);
    EXPECT_NE(lf.find("[MandatoryObjects]\nSupportedObjects=0\n\n"), std::string::npos);
    EXPECT_NE(lf.find("[OptionalObjects]\nSupportedObjects=1\n1=0x1018\n\n"), std::string::npos);
}

// The split is at the first dot, so "3.14.1" gives 3 and "14.1". Without a dot, or with nothing
// before it, both parts fall back to 1 and 0; "7" therefore does not become version 7.
TEST(EdsWriter, FileVersionFromRootVersion) {
    struct {
        const char *version, *fileVersion, *fileRevision;
    } cases[] = {{"1.0", "1", "0"},
                 {"3.14.1", "3", "14.1"},
                 {"7", "1", "0"},
                 {".5", "1", "0"},
                 {"", "1", "0"}};
    testutil::TempDir dir;
    for (auto &c : cases) {
        CCANopen root;
        root.SetVersion(c.version);
        ASSERT_TRUE(root.WriteEds(dir.File("v.eds")));
        std::string lf = Lf(testutil::ReadAll(dir.File("v.eds")));
        // The line ends on both sides make the match exact, so a longer revision cannot pass as a
        // shorter one.
        EXPECT_NE(lf.find(std::string("\nFileVersion=") + c.fileVersion +
                          "\nFileRevision=" + c.fileRevision + "\n"),
                  std::string::npos)
            << c.version;
    }
}

// Each CR and each LF becomes one blank, hence the two blanks after "two". Left as they were,
// "[Injected]" would start a section and "AccessType=rw" would be read as a key.
TEST(EdsWriter, LineEndsInsideTextsCannotBreakTheFile) {
    CCANopen root;
    root.SetDescription("two\r\nlines\n[Injected]");
    CCANopenObject *o = root.AddObject(0x2000);
    o->SetObjectName("name\nAccessType=rw");
    o->SetObjectCode(7);
    o->AddEntry(0)->SetDefaultValue("\xe9\xff");
    testutil::TempDir dir;
    ASSERT_TRUE(root.WriteEds(dir.File("i.eds")));
    std::string text = testutil::ReadAll(dir.File("i.eds"));
    EXPECT_NE(text.find("Description=two  lines [Injected]\r\n"), std::string::npos);
    EXPECT_NE(text.find("DefaultValue=\xe9\xff\r\n"), std::string::npos); // bytes unchanged

    CCANopen back;
    CCANopenReader r(&back, 1);
    ASSERT_TRUE(r.Read(dir.File("i.eds"))) << r.ErrorLine() << ": " << r.ErrorText();
    ASSERT_EQ(back.ObjectCount(), 1);
    EXPECT_EQ(back.ObjectAt(0)->GetObjectName(), "name AccessType=rw");
    // Access 0 shows that "AccessType=rw" stayed part of the name and did not reach the entry.
    EXPECT_EQ(back.ObjectAt(0)->EntryAt(0)->GetAccess(), 0);
}

TEST(EdsWriter, ReadingBackGivesRevisionFromFileVersion) {
    testutil::TempDir dir;
    CCANopen first;
    CCANopenReader r1(&first, 1);
    ASSERT_TRUE(r1.Read(dir.Write("a.eds", "[FileInfo]\r\nFileVersion=5\r\nFileRevision=9\r\n")));
    EXPECT_EQ(first.GetRevision(), "5.9");
    ASSERT_TRUE(first.WriteEds(dir.File("b.eds")));
    std::string lf = Lf(testutil::ReadAll(dir.File("b.eds")));
    // Reading fills the revision, but the writer takes these two lines from the version, which is
    // still at its default here. So 5 and 9 are not carried into the new file.
    EXPECT_NE(lf.find("\nFileVersion=1\nFileRevision=0\n"), std::string::npos);
}

TEST(EdsWriter, UnwritablePathFails) {
    CCANopen root;
    testutil::TempDir dir;
    EXPECT_FALSE(root.WriteEds("/nonexistent/dir/x.eds"));
    EXPECT_FALSE(root.WriteEds(dir.Path().string())); // a directory
    // This Linux device opens normally and refuses the data with a "no space" error, so the writer
    // has to check the result of writing and not just of opening.
    EXPECT_FALSE(root.WriteEds("/dev/full"));         // the write itself fails
}

} // namespace
