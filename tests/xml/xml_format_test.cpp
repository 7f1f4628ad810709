// The XML device description: exact output, reading back, and round trips of
// the corpus through EDS -> model -> XML -> model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "app/files/CANopenReader.h"
#include "app/files/XmlDescription.h"
#include "app/files/XmlReader.h"
#include "app/model/CANopen.h"
#include "tests/files/model_compare.h"
#include "tests/files/test_util.h"

namespace {

// Puts '\r' before each '\n', so expected text can be written with bare newlines and compared with
// output whose lines end in CRLF: "a\nb\n" becomes "a\r\nb\r\n". Text that already holds "\r\n"
// would get a second '\r', so callers pass plain newlines.
std::string Crlf(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Drops the banner lines (they carry the year and the date of writing).
std::string WithoutBanners(const std::string &s) {
    std::istringstream in(s);
    std::string line, out;
    // getline splits at '\n' and leaves the '\r' in the line, so a wrong line ending still shows
    // up in a comparison. A last line without a newline gains one here, which is why both sides of
    // a comparison go through this function.
    while (std::getline(in, line))
        if (line.find("Ferrule XML Processor") == std::string::npos) out += line + "\n";
    return out;
}

// Returns the bytes WriteXml put on disk. The check is EXPECT because ASSERT cannot be used in a
// function that returns a value, so after a failed write the test still goes on to read the file.
// Two calls with the same directory and the default name target the same file; keep the returned
// string rather than the path.
std::string WriteToString(const CCANopen &root, const testutil::TempDir &dir,
                          const char *name = "out.xml") {
    std::string path = dir.File(name);
    EXPECT_TRUE(root.WriteXml(path));
    return testutil::ReadAll(path);
}

// Parses straight from doc's buffer. Opening and reading both finish before the return, so a
// temporary such as the result of Doc() lives long enough.
bool ReadString(CCANopen &root, const std::string &doc) {
    CXmlReader r;
    r.OpenMemory(doc.data(), doc.size());
    return ReadXml(root, r);
}

// Wraps body in a declaration and a root element. rootAttrs is pasted directly behind the tag
// name, so it must be empty or begin with a space: " Version=\"1.1\"" gives <CANopen
// Version="1.1">. Nothing is escaped, so body may hold any markup, broken or not.
std::string Doc(const std::string &body, const char *rootAttrs = " Version=\"1.0\"") {
    return std::string("<?xml version=\"1.0\"?>\n<CANopen") + rootAttrs + ">\n" + body +
           "</CANopen>\n";
}

// ---- exact output --------------------------------------------------------

TEST(XmlWriter, WholeDocumentBytes) {
    // The pointers dev, obj and e are kept because the model is changed once more after it has
    // been written, to match what the reader returns.
    CCANopen root;
    root.SetAuthor("A. Writer");
    root.SetCompany("Works");
    root.SetEMail("a@b.c");
    root.SetDate("2020-01-02");
    root.SetTime("03:04PM");
    root.SetRevision("2.1");
    root.SetNotes("Note one");
    // The argument of AddNew ends up as the Language attribute: 0 is written as German here, and 1
    // as English for the entry text further down.
    root.FileTexts().AddNew(0)->SetBody("File text");
    auto *dev = root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    dev->SetVendorName("Vendor");
    dev->SetProductName("Prod");
    // Written twice in one element: as eight hexadecimal digits in LSS and as decimal content,
    // 0x1234 = 4096 + 512 + 48 + 4 = 4660.
    dev->SetVendorNumber(0x1234);
    dev->SetProductNumber(7);
    // The upper 16 bits become Major and the lower 16 bits Minor, so 0x00020003 gives 2 and 3,
    // with the decimal content 2 * 65536 + 3 = 131075.
    dev->SetRevisionNumber(0x00020003);
    dev->SetOrderCode("OC-1");
    // Index 3 is the 250 row of the expected text. That list goes from index 4 to index 6: no
    // element is written for index 5.
    dev->SetBaudRate(3, true);
    dev->SetLSS_Supported(true);
    // Three characters on purpose: the LMT attribute is padded with spaces to seven, so "ABC" is
    // written with four spaces behind it.
    dev->SetLMT_ManufacturerName("ABC");
    dev->SetNrOfRXPDO(4);
    dev->SetNrOfTXPDO(2);
    dev->SetGranularity(8);
    auto *doc = dev->AddDocument(std::make_unique<CCANopenDeviceProfile>("CiA 301"));
    doc->SetTitle("Application layer");
    doc->SetVersion("4.2");
    dev->SetDescription("Line 1\nLine 2");
    auto *emc = root.SetEmergency(std::make_unique<CCANopenEmergency>());
    // A code without details gives an empty Error element that closes itself; the next code has
    // details, which become the element's content.
    emc->AddCode(0x1000)->SetText("Generic error");
    auto *c2 = emc->AddCode(0x8110);
    c2->SetText("CAN overrun");
    c2->SetDetails("Messages lost");
    auto *obj = root.AddObject(0x1000);
    obj->SetObjectName("device type");
    obj->SetObjectCode(7);
    obj->SetDataType(7);
    obj->SetCategory(1);
    obj->SetProfileNumber("CiA DS-301");
    obj->SetProfileChapter("Communication profile");
    auto *e = obj->AddEntry(0);
    e->SetParameterName("device type");
    e->SetDataType(7);
    e->SetCategory(1);
    e->SetAccess(1);
    e->SetLowLimit("0");
    e->SetDefaultValue("0x00020192");
    auto *t = e->Texts().AddNew(1);
    t->SetBookmark("Hint");
    // States are numbers in the model and words in the file: 0 is Public, 1 Protected and 2
    // Private.
    t->SetState(2);
    t->SetBody("Entry text");

    testutil::TempDir dir;
    std::string got = WriteToString(root, dir);
    // The expected text leaves out the banner lines and the closing comment block. It ends with
    // the blank line after the root element, the point at which got is cut below.
    std::string want = Crlf(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
        "<!DOCTYPE CANopen SYSTEM \"CANopenXml.dtd\">\n"
        "<CANopen Version=\"1.0\" State=\"Public\">\n"
        "\t<!-- File information -->\n"
        "\t<Info  Author=\"A. Writer\"\n"
        "\t      Company=\"Works\"\n"
        "\t       E-Mail=\"a@b.c\"\n"
        "\t         Date=\"2020-01-02\"\n"
        "\t         Time=\"03:04PM\"\n"
        "\t     Revision=\"2.1\">\n"
        "\t<![CDATA[\n\t\tNote one\n\t  ]]>\n"
        "\t</Info>\n"
        "\t<Text    Language=\"German\"\n"
        "\t            State=\"Public\">\n"
        "\t<![CDATA[\n\t\tFile text\n\t  ]]>\n"
        "\t</Text>\n"
        "\t<!-- Device information -->\n"
        "\t<Device Version=\"4.0\" State=\"Public\">\n"
        "\t\t<VendorName>Vendor</VendorName>\n"
        "\t\t<ProductName>Prod</ProductName>\n"
        "\t\t<VendorNumber   LSS=\"0x00001234\" LMT=\"ABC    \">4660</VendorNumber>\n"
        "\t\t<ProductNumber  LSS=\"0x00000007\">7</ProductNumber>\n"
        "\t\t<RevisionNumber LSS=\"0x00020003\" Major=\"2\" Minor=\"3\">131075</RevisionNumber>\n"
        "\t\t<OrderCode>OC-1</OrderCode>\n"
        "\t\t<Bautrate Index=\"0\" Supported=\"No\">1000</Bautrate>\n"
        "\t\t<Bautrate Index=\"1\" Supported=\"No\">800</Bautrate>\n"
        "\t\t<Bautrate Index=\"2\" Supported=\"No\">500</Bautrate>\n"
        "\t\t<Bautrate Index=\"3\" Supported=\"Yes\">250</Bautrate>\n"
        "\t\t<Bautrate Index=\"4\" Supported=\"No\">125</Bautrate>\n"
        "\t\t<Bautrate Index=\"6\" Supported=\"No\">50</Bautrate>\n"
        "\t\t<Bautrate Index=\"7\" Supported=\"No\">20</Bautrate>\n"
        "\t\t<Bautrate Index=\"8\" Supported=\"No\">10</Bautrate>\n"
        "\t\t<SimpleBootUp Master=\"No\" Slave=\"No\" />\n"
        "\t\t<ProcessDataObjects RxPDO=\"4\" TxPDO=\"2\" Granularity=\"8\" />\n"
        "\t\t<LayerSettingsServices Supported=\"Yes\" />\n"
        "\t\t<DynamicChannels Supported=\"No\" />\n"
        "\t\t<GroupMessaging Supported=\"No\" />\n"
        "\t\t<!-- [quenby] extensions: -->\n"
        "\t\t<Document Number=\"CiA 301\" \n"
        "\t\t           Title=\"Application layer\" \n"
        "\t\t         Version=\"4.2\" />\n"
        "\t\t<Description>Line 1<br />\n\t\t\tLine 2</Description>\n"
        "\t</Device>\n"
        "\t<!-- Emergency messages -->\n"
        "\t<Emergency State=\"Public\">\n"
        "\t\t<Error Code=\"1000\" Text=\"Generic error\" />\n"
        "\t\t<Error Code=\"8110\" Text=\"CAN overrun\">Messages lost</Error>\n"
        "\t</Emergency>\n"
        "\t<!-- Object 1000h: Device type -->\n"
        "\t<Object Index=\"1000\" State=\"Public\">\n"
        "\t\t<ObjectName>Device type</ObjectName>\n"
        "\t\t<ObjectCode Index=\"0x7\">VAR</ObjectCode>\n"
        "\t\t<DataType   Index=\"0x7\">Unsigned32</DataType>\n"
        "\t\t<Category   Class=\"Mandatory\" />\n"
        "\t\t<!-- [quenby] extensions: -->\n"
        "\t\t<Profile   Number=\"CiA DS-301\" \n"
        "\t\t          Chapter=\"Communication profile\" />\n"
        "\t\t<!-- Object 1000h Subindex 0h: Device type -->\n"
        "\t\t<Entry   Subindex=\"0\" State=\"Public\">\n"
        "\t\t\t<ParameterName>Device type</ParameterName>\n"
        "\t\t\t<DataType   Index=\"0x7\">Unsigned32</DataType>\n"
        "\t\t\t<Category   Class=\"Mandatory\" />\n"
        "\t\t\t<Access      Type=\"RO\" />\n"
        "\t\t\t<ValueRange   Min=\"0\" />\n"
        "\t\t\t<Default Storable=\"No\">0x00020192</Default>\n"
        "\t\t\t<!-- [quenby] extensions: -->\n"
        "\t\t\t<Text    Language=\"English\"\n"
        "\t\t\t         Bookmark=\"Hint\"\n"
        "\t\t\t            State=\"Private\">\n"
        "\t\t\t<![CDATA[\n\t\t\t\tEntry text\n\t\t\t  ]]>\n"
        "\t\t\t</Text>\n"
        "\t\t</Entry>\n"
        "\t</Object>\n"
        "</CANopen>\n"
        "\n");
    // Banners aside, the bytes are exactly the format's; the closing block
    // is four comment lines.
    size_t end = got.find("</CANopen>\r\n\r\n");
    // ASSERT rather than EXPECT, because the position is used for arithmetic and substr next,
    // which npos would spoil.
    ASSERT_NE(end, std::string::npos);
    // Length of the string just found: 10 characters for the closing tag and 2 for each of the two
    // CRLFs. end now points at the first closing comment line.
    end += 14;
    EXPECT_EQ(WithoutBanners(got.substr(0, end)), WithoutBanners(want));
    // The byte comparison has dropped the banners, so their place is checked separately: a comment
    // has to start on the line right after the DOCTYPE.
    EXPECT_NE(got.find("<!DOCTYPE CANopen SYSTEM \"CANopenXml.dtd\">\r\n<!-- "), std::string::npos);
    std::istringstream tail(got.substr(end));
    std::string line;
    int lines = 0;
    while (std::getline(tail, line)) {
        ++lines;
        // rfind with position 0 can match at the start of the line and nowhere else, so this is a
        // "starts with" test.
        EXPECT_EQ(line.rfind("<!--", 0), 0u) << line;
        // The '\r' left by getline is part of the pattern, so this checks both that the comment
        // closes on its own line and that the line ends in CRLF.
        EXPECT_NE(line.find("-->\r"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 4);

    CCANopen back;
    ASSERT_TRUE(ReadString(back, got));
    // Names come back capitalised, the root description from the product name.
    EXPECT_EQ(back.ObjectAt(0)->GetObjectName(), "Device type");
    EXPECT_EQ(back.GetDescription(), "Objektverzeichnis von 'Prod'");
    EXPECT_EQ(back.GetDeviceInfo()->GetLMT_ManufacturerName(), "ABC    ");
    const CCANopenText *bt = back.ObjectAt(0)->EntryAt(0)->Texts().GetAt(0);
    ASSERT_NE(bt, nullptr);
    EXPECT_EQ(bt->GetState(), 2);
    EXPECT_EQ(bt->GetLanguage(), 1);
    EXPECT_EQ(bt->GetBody(), "Entry text");
    // These four changes turn the source model into what reading is expected to give. They must
    // come after the write, or the test would no longer show that the writer capitalises the names
    // and pads the manufacturer name.
    obj->SetObjectName("Device type");
    e->SetParameterName("Device type");
    root.SetDescription("Objektverzeichnis von 'Prod'");
    dev->SetLMT_ManufacturerName("ABC    ");
    auto diff = modelcmp::Compare(root, back, modelcmp::Scope::All);
    EXPECT_TRUE(diff.empty()) << modelcmp::Join(diff);
}

// With company, e-mail and notes unset, their attributes disappear and Info closes itself instead
// of holding a CDATA block. An empty author is replaced by a default name, and the revision
// appears as "1.0" without having been set.
TEST(XmlWriter, EmptyAuthorAndNoNotes) {
    CCANopen root;
    root.SetDate("d");
    root.SetTime("t");
    testutil::TempDir dir;
    std::string got = WriteToString(root, dir);
    EXPECT_NE(got.find(Crlf(
                  "\t<Info  Author=\"Orin Vale\"\n\t         Date=\"d\"\n\t         Time=\"t\"\n"
                  "\t     Revision=\"1.0\" />\n")),
              std::string::npos);
    // The whole output is searched, so the section's heading comment "Device information" has to
    // be absent as well as the element. The same goes for the emergency list.
    EXPECT_EQ(got.find("Device"), std::string::npos);
    EXPECT_EQ(got.find("Emergency"), std::string::npos);
}

TEST(XmlWriter, UnwritableTargetFails) {
    CCANopen root;
    // The directory does not exist, so the file cannot be opened for writing; the failure has to
    // arrive as the return value.
    EXPECT_FALSE(root.WriteXml("/nonexistent-dir/x.xml"));
}

// ---- the format's edge cases --------------------------------------------

struct EntryFixture {
    CCANopen root;
    // Both pointers refer to objects owned by root and are valid as long as root keeps them. Tests
    // change the entry through them between two calls of RoundTrip.
    CCANopenObject *obj;
    CCANopenObjectEntry *entry;
    EntryFixture() {
        obj = root.AddObject(0x2000);
        obj->SetObjectName("x");
        obj->SetObjectCode(7);
        entry = obj->AddEntry(0);
    }
    // Writes root, reads the text into a new model and returns the first entry of its first
    // object, or null if no object came back. The entry belongs to back, so it outlives this call,
    // but the next call frees it: take the new result each time, as OptionalEntryElements does.
    CCANopenObjectEntry *RoundTrip(std::string *xml = nullptr) {
        testutil::TempDir dir;
        std::string s = WriteToString(root, dir);
        // Handed out before reading, so a test can still inspect the text when reading it back
        // fails.
        if (xml) *xml = s;
        back = std::make_unique<CCANopen>();
        EXPECT_TRUE(ReadString(*back, s));
        return back->ObjectCount() ? back->ObjectAt(0)->EntryAt(0) : nullptr;
    }
    std::unique_ptr<CCANopen> back;
};

// The newline is written as a br element followed by a line break and one tab more than the
// element itself has. The reader has to fold all of that into a single '\n' again, or descriptions
// would grow with each round trip.
TEST(XmlFormat, TwoLineDescription) {
    EntryFixture f;
    f.entry->SetDescription("first\nsecond");
    std::string xml;
    auto *e = f.RoundTrip(&xml);
    EXPECT_NE(xml.find(Crlf("\t\t\t<Description>first<br />\n\t\t\t\tsecond</Description>\n")),
              std::string::npos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetDescription(), "first\nsecond");
}

// A description with markup goes into a CDATA section, where the br and the indentation are plain
// characters. They therefore come back as part of the text: this case does not return the original
// string, and the test pins that result.
TEST(XmlFormat, TwoLineDescriptionWithMarkup) {
    EntryFixture f;
    f.entry->SetDescription("<b>first</b>\nsecond");
    std::string xml;
    auto *e = f.RoundTrip(&xml);
    EXPECT_NE(
        xml.find(Crlf(
            "\t\t\t<Description><![CDATA[<b>first</b><br />\n\t\t\t\tsecond]]></Description>\n")),
        std::string::npos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetDescription(), "<b>first</b><br />\n\t\t\t\tsecond");
}

TEST(XmlFormat, OptionalEntryElements) {
    EntryFixture f;
    f.entry->SetLowLimit("1");
    std::string xml;
    auto *e = f.RoundTrip(&xml);
    // Elements whose values are all at their defaults are left out completely, and a range with
    // one limit carries just that attribute. The missing one reads back as an empty string.
    EXPECT_EQ(xml.find("<PDO"), std::string::npos);
    EXPECT_EQ(xml.find("<ObjFlags"), std::string::npos);
    EXPECT_EQ(xml.find("<Default"), std::string::npos);
    EXPECT_NE(xml.find("\t\t\t<ValueRange   Min=\"1\" />\r\n"), std::string::npos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetLowLimit(), "1");
    EXPECT_EQ(e->GetHighLimit(), "");

    // Second pass on the same entry, now with the upper limit alone. Clearing the lower one
    // matters, since otherwise Min would be written too.
    f.entry->SetLowLimit("");
    f.entry->SetHighLimit("100");
    f.entry->SetPdoMapping(2);
    f.entry->SetObjFlags(3);
    // A storable state other than the default is enough to produce a Default element, even though
    // the value is empty; 2 is written as "Auto".
    f.entry->SetStorable(2);
    f.entry->Units().SetExponent(-3);
    f.entry->Units().SetText("s");
    e = f.RoundTrip(&xml);
    EXPECT_NE(xml.find("\t\t\t<ValueRange   Max=\"100\" />\r\n"), std::string::npos);
    EXPECT_NE(xml.find("\t\t\t<PDO      Mapping=\"Optional\" />\r\n"), std::string::npos);
    EXPECT_NE(xml.find("\t\t\t<ObjFlags   Value=\"0x3\" />\r\n"), std::string::npos);
    EXPECT_NE(xml.find("\t\t\t<Default Storable=\"Auto\"></Default>\r\n"), std::string::npos);
    // The unit index was never set and is still written, as 0x0, once the exponent or the text
    // gives a reason for the element.
    EXPECT_NE(xml.find("\t\t\t<Units      Index=\"0x0\" Exponent=\"-3\">s</Units>\r\n"),
              std::string::npos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetPdoMapping(), 2);
    EXPECT_EQ(e->GetObjFlags(), 3u);
    EXPECT_EQ(e->GetStorable(), 2);
    EXPECT_EQ(e->Units().GetExponent(), -3);
    EXPECT_EQ(e->Units().GetText(), "s");
}

TEST(XmlFormat, ValuesTable) {
    EntryFixture f;
    CCANopenTable &t = f.entry->Values();
    t.SetState(1);
    // Row -1 is the heading row and is written as Head; rows from 0 on become Data elements. The
    // cells of a row are separated by tab elements, so "A" and "B" give A<tab />B.
    t.AppendToCell(-1, 0, "A");
    t.AppendToCell(-1, 1, "B");
    t.AppendToCell(0, 0, "1");
    t.AppendToCell(0, 1, "one");
    t.AppendToCell(1, 0, "2");
    // A br inside a cell is written as it stands, while the i element in the Format table below
    // makes the writer use CDATA. Both forms must read back to the same cell text.
    t.AppendToCell(1, 1, "two<br />lines");
    // This table has no heading row, so its output must contain no Head element.
    f.entry->Format().AppendToCell(0, 0, "<i>x</i>");
    f.entry->Format().SetState(0);
    std::string xml;
    auto *e = f.RoundTrip(&xml);
    EXPECT_NE(xml.find(Crlf("\t\t\t<Values     State=\"Protected\">\n"
                            "\t\t\t  <Head>A<tab />B</Head>\n"
                            "\t\t\t  <Data>1<tab />one</Data>\n"
                            "\t\t\t  <Data>2<tab />two<br />lines</Data>\n"
                            "\t\t\t</Values>\n"
                            "\t\t\t<Format     State=\"Public\">\n"
                            "\t\t\t  <Data><![CDATA[<i>x</i>]]></Data>\n"
                            "\t\t\t</Format>\n")),
              std::string::npos);
    ASSERT_NE(e, nullptr);
    std::vector<std::string> diff;
    modelcmp::Differ d(diff);
    modelcmp::CompareTable(d, "Values", t, e->Values());
    modelcmp::CompareTable(d, "Format", f.entry->Format(), e->Format());
    EXPECT_TRUE(diff.empty()) << modelcmp::Join(diff);
}

// Without an Index the element's text selects the rate: 250 sets flag 3 and 100 sets flag 5,
// although the writer has no element for 5. Supported is matched without regard to case, so "no"
// leaves flag 1 off. The index "x" and the text "1 000" select nothing.
TEST(XmlFormat, BautrateByText) {
    CCANopen root;
    ASSERT_TRUE(
        ReadString(root, Doc("<Device><Bautrate>250</Bautrate><Bautrate>100</Bautrate>"
                             "<Bautrate Index=\"1\" Supported=\"no\"/><Bautrate Index=\"x\"/>"
                             "<Bautrate>1 000</Bautrate></Device>\n")));
    const CCANopenDeviceInfo *d = root.GetDeviceInfo();
    ASSERT_NE(d, nullptr);
    // Checks all nine flags, so a rate switched on by one of the unusable elements fails too; "1
    // 000" taken as 1000 would show up at index 0.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d->GetBaudRate(i), i == 3 || i == 5) << i;
}

TEST(XmlFormat, RootVersion) {
    CCANopen a, b, c;
    // A different version is refused, but a missing one is accepted and leaves the model at "1.0".
    // The State word is matched without regard to case.
    EXPECT_FALSE(ReadString(a, Doc("", " Version=\"1.1\"")));
    EXPECT_TRUE(ReadString(b, Doc("", "")));
    EXPECT_EQ(b.GetVersion(), "1.0");
    EXPECT_TRUE(ReadString(c, Doc("", " State=\"private\"")));
    EXPECT_EQ(c.GetState(), 2);
    CCANopen d, e, f;
    // The right version does not help if the root element has another name.
    EXPECT_FALSE(ReadString(d, "<?xml version=\"1.0\"?><Other Version=\"1.0\"/>"));
    // A document without a root element describes nothing: it fails,
    // saying why.
    for (const char *text : {"", "   \n", "<?xml version=\"1.0\"?>\n",
                             "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", "<!-- only -->"}) {
        // A new reader for each text, while the model e is shared: none of these failed reads may
        // leave an object in it, which is checked after the loop.
        CXmlReader r;
        r.OpenMemory(text, strlen(text));
        std::string why;
        EXPECT_FALSE(ReadXml(e, r, &why)) << text;
        EXPECT_EQ(why, "the document has no root element") << text;
    }
    EXPECT_EQ(e.ObjectCount(), 0);
    // An upper-case XML declaration is tolerated, and an Object with nothing but an Index is
    // enough to create an object.
    EXPECT_TRUE(
        ReadString(f, "<?XML version=\"1.0\"?>\n<CANopen><Object Index=\"1000\"/></CANopen>"));
    EXPECT_EQ(f.ObjectCount(), 1);
}

TEST(XmlFormat, TextBlockPositions) {
    // Dictionary texts without device information and emergency list come
    // back as File texts.
    CCANopen root;
    root.FileTexts().AddNew(0)->SetBody("file");
    root.DictionaryTexts().AddNew(0)->SetBody("dict");
    auto *noEntries = root.AddObject(0x2000);
    // The file does not say which list a text came from; the reader goes by its position. In an
    // object without entries nothing marks the end of the middle part, so this detailed text comes
    // back as a middle text.
    noEntries->DetailedTexts().AddNew(0)->SetBody("after nothing");
    auto *withEntries = root.AddObject(0x2001);
    // With an entry present the three lists stay apart: the leading text comes first, the middle
    // text before the entry and the detailed text after it.
    withEntries->LeadingTexts().AddNew(0)->SetBody("lead");
    withEntries->MiddleTexts().AddNew(0)->SetBody("middle");
    withEntries->AddEntry(0);
    withEntries->DetailedTexts().AddNew(0)->SetBody("detail");
    root.ClosingTexts().AddNew(0)->SetBody("closing");
    testutil::TempDir dir;
    CCANopen back;
    ASSERT_TRUE(ReadString(back, WriteToString(root, dir)));
    // The file text and the dictionary text, which nothing separates in this document. The closing
    // text stays apart because it follows the objects.
    EXPECT_EQ(back.FileTexts().GetCount(), 2);
    EXPECT_EQ(back.DictionaryTexts().GetCount(), 0);
    EXPECT_EQ(back.ClosingTexts().GetCount(), 1);
    ASSERT_EQ(back.ObjectCount(), 2);
    EXPECT_EQ(back.ObjectAt(0)->MiddleTexts().GetCount(), 1);
    EXPECT_EQ(back.ObjectAt(0)->DetailedTexts().GetCount(), 0);
    EXPECT_EQ(back.ObjectAt(1)->LeadingTexts().GetAt(0)->GetBody(), "lead");
    EXPECT_EQ(back.ObjectAt(1)->MiddleTexts().GetAt(0)->GetBody(), "middle");
    EXPECT_EQ(back.ObjectAt(1)->DetailedTexts().GetAt(0)->GetBody(), "detail");

    // With device information the dictionary texts keep their place.
    root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    // The Device element now stands between the two text blocks, so the same two texts split into
    // one and one instead of two and none.
    CCANopen back2;
    ASSERT_TRUE(ReadString(back2, WriteToString(root, dir)));
    EXPECT_EQ(back2.FileTexts().GetCount(), 1);
    EXPECT_EQ(back2.DictionaryTexts().GetCount(), 1);
}

// In a text body a br is kept as markup and gets a newline behind it, unlike in a description or
// an error's details, where it turns into the newline alone. The CDATA part is appended directly,
// without a separator.
TEST(XmlFormat, TextBodyLineBreaks) {
    CCANopen root;
    ASSERT_TRUE(ReadString(
        root,
        Doc("<Text Language=\"English\" Anchor=\"a\">one<br/>two<![CDATA[<b>x</b>]]></Text>\n")));
    ASSERT_EQ(root.FileTexts().GetCount(), 1);
    EXPECT_EQ(root.FileTexts().GetAt(0)->GetBody(), "one<br />\ntwo<b>x</b>");
    EXPECT_EQ(root.FileTexts().GetAt(0)->GetAnchor(), "a");
}

// Codes from both Emergency elements collect in one list, and the second element, having no State,
// leaves the first one's Protected (1) in place. An Error with a missing or non-hexadecimal Code
// is dropped with its content. Codes are hexadecimal with or without "0x".
TEST(XmlFormat, EmergencyCodes) {
    CCANopen root;
    ASSERT_TRUE(ReadString(
        root, Doc("<Emergency State=\"Protected\"><Error Code=\"1000\" Text=\"a\">x<br/>y</Error>"
                  "<Error Text=\"no code\">dropped</Error><Error Code=\"zz\"/></Emergency>\n"
                  "<Emergency><Error Code=\"0x2310\"/></Emergency>\n")));
    const CCANopenEmergency *e = root.GetEmergency();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->CodeCount(), 2);
    EXPECT_EQ(e->GetState(), 1);
    EXPECT_EQ(e->CodeAt(0)->GetCode(), 0x1000);
    EXPECT_EQ(e->CodeAt(0)->GetDetails(), "x\ny");
    EXPECT_EQ(e->CodeAt(1)->GetCode(), 0x2310);
    // A code without a Text attribute gets this placeholder instead of an empty text.
    EXPECT_EQ(e->CodeAt(1)->GetText(), "(unknown)");
}

// Index 0 creates no object, and the name inside it must not end up in the next one. The subindex
// "1G" is refused as a whole rather than read as 1, which would have overwritten the name of the
// valid entry.
TEST(XmlFormat, ObjectsAndEntriesThatCreateNothing) {
    CCANopen root;
    ASSERT_TRUE(ReadString(
        root, Doc("<Object Index=\"0\"><ObjectName>zero</ObjectName></Object>\n"
                  "<Object Index=\"1A00\"><Entry "
                  "Subindex=\"1\"><ParameterName>one</ParameterName></Entry>"
                  "<Entry State=\"Private\"/>"
                  "<Entry Subindex=\"1G\"><ParameterName>bad</ParameterName></Entry></Object>\n")));
    ASSERT_EQ(root.ObjectCount(), 1);
    const CCANopenObject *o = root.ObjectAt(0);
    EXPECT_EQ(o->GetIndex(), 0x1A00);
    EXPECT_EQ(o->GetObjectName(), "");
    ASSERT_EQ(o->EntryCount(), 1);
    EXPECT_EQ(o->EntryAt(0)->GetParameterName(), "one"); // the bad entry's content is dropped
    EXPECT_EQ(o->EntryAt(0)->GetState(), 2); // an Entry without Subindex keeps the previous
}

TEST(XmlFormat, SecondDeviceReplacesTheFirst) {
    // The first Device is freed when the second replaces it: a Document or
    // Text element without its creating attribute must not reach into it.
    CCANopen root;
    ASSERT_TRUE(
        ReadString(root, Doc("<Text Language=\"German\">root</Text>\n"
                             "<Device><Text Language=\"German\">old</Text>"
                             "<VendorName>first</VendorName><Document Number=\"301\"/></Device>\n"
                             "<Device><Document Title=\"t\"/><Text Bookmark=\"b\">lost</Text>"
                             "<ProductName>second</ProductName></Device>\n"
                             "<Text Anchor=\"a\">more</Text>\n")));
    const CCANopenDeviceInfo *d = root.GetDeviceInfo();
    ASSERT_NE(d, nullptr);
    // The second Device starts empty instead of being merged with the first, so the vendor name is
    // gone.
    EXPECT_EQ(d->GetVendorName(), "");
    EXPECT_EQ(d->GetProductName(), "second");
    // A Document needs its Number and a Text its Language to be created; the second Device has
    // neither, so both lists stay empty.
    EXPECT_EQ(d->DocumentCount(), 0);
    EXPECT_TRUE(d->LeadingTexts().IsEmpty());
    // The last Text has an Anchor but no Language. It creates nothing, and its content must not be
    // appended to the earlier root text either.
    ASSERT_EQ(root.FileTexts().GetCount(), 1);
    EXPECT_EQ(root.FileTexts().GetAt(0)->GetBody(), "root");
}

TEST(XmlFormat, TextsThatWouldBreakTheMarkup) {
    // A lone "<", "]]>" inside a CDATA body, quotes in attribute values and
    // "--" in names shown in comments are written so that they read back.
    EntryFixture f;
    f.obj->SetObjectName("a -- b <c");
    f.entry->SetParameterName("say \"hi\"");
    f.entry->SetDescription("x < y");
    f.entry->SetLowLimit("\"q\"");
    // Holds the CDATA end mark in the middle and brackets at the end, which would run into the
    // section's own "]]>". Both places have to survive unchanged.
    f.entry->Texts().AddNew(0)->SetBody("a ]]> b ]]]");
    f.entry->SetComment("<b>[1]</b> ]]] [2]");
    // The largest two-digit hexadecimal subindex, to check that it is written and read without
    // loss.
    f.entry->SetSubindex(0xFF);
    f.root.SetInternet("http://x");
    auto *e = f.RoundTrip();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(f.back->ObjectAt(0)->GetObjectName(), "A -- b <c");
    EXPECT_EQ(e->GetSubindex(), 0xFF);
    EXPECT_EQ(e->GetParameterName(), "Say \"hi\"");
    EXPECT_EQ(e->GetDescription(), "x < y");
    EXPECT_EQ(e->GetLowLimit(), "\"q\"");
    EXPECT_EQ(e->Texts().GetAt(0)->GetBody(), "a ]]> b ]]]");
    EXPECT_EQ(e->GetComment(), "<b>[1]</b> ]]] [2]");
    EXPECT_EQ(f.back->GetInternet(), "http://x");
}

TEST(XmlFormat, LowIndexesAndCodesReadBack) {
    // Four hexadecimal digits with a leading 0 would not read back; such an
    // index or code is written with "0x".
    CCANopen root;
    root.AddObject(0x0020)->SetObjectName("PDO CommPar");
    root.AddObject(0x1000);
    auto *emc = root.SetEmergency(std::make_unique<CCANopenEmergency>());
    emc->AddCode(0x0000)->SetText("Error reset");
    // The first digit is not 0, so this code needs no prefix and shares the list with one that
    // does.
    emc->AddCode(0x1000)->SetText("Generic");
    testutil::TempDir dir;
    std::string xml = WriteToString(root, dir);
    EXPECT_NE(xml.find("\t<Object Index=\"0x0020\" State=\"Public\">\r\n"), std::string::npos);
    EXPECT_NE(xml.find("\t<Object Index=\"1000\" State=\"Public\">\r\n"), std::string::npos);
    EXPECT_NE(xml.find("\t\t<Error Code=\"0x0000\" Text=\"Error reset\" />\r\n"),
              std::string::npos);
    CCANopen back;
    ASSERT_TRUE(ReadString(back, xml));
    ASSERT_EQ(back.ObjectCount(), 2);
    EXPECT_EQ(back.ObjectAt(0)->GetIndex(), 0x0020);
    ASSERT_EQ(back.GetEmergency()->CodeCount(), 2);
    EXPECT_EQ(back.GetEmergency()->CodeAt(0)->GetCode(), 0);
}

// After the cut-off document come a closing tag that does not match its opening tag, a DOCTYPE
// naming another root element, and a second root element.
TEST(XmlFormat, BrokenDocumentsFail) {
    const char *docs[] = {
        "<?xml version=\"1.0\"?>\n<CANopen Version=\"1.0\">\n<Object Index=\"1000\">", // cut off
        "<?xml version=\"1.0\"?>\n<CANopen Version=\"1.0\">\n<Object></Objekt></CANopen>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE X><CANopen/>",
        "<CANopen/><CANopen/>",
    };
    for (const char *d : docs) {
        CCANopen root;
        EXPECT_FALSE(ReadString(root, d)) << d;
    }
    CCANopen root;
    // The overload that takes a path must report a file it cannot open as a failed read.
    EXPECT_FALSE(ReadXml(root, std::string("/nonexistent/file.xml")));
}

// Reads through the general reader, with the kind derived from the file name. Format 0 stands for
// XML in the model, and the path is stored with it. The name stays "in": capitalising is done when
// writing, not when reading.
TEST(XmlFormat, ReadThroughTheDescriptionReader) {
    testutil::TempDir dir;
    std::string path =
        dir.Write("dev.xml", Doc("<Object Index=\"6000\"><ObjectName>in</ObjectName></Object>\n"));
    CCANopen root;
    CCANopenReader reader(&root, CCANopenReader::KindFromPath(path));
    ASSERT_TRUE(reader.Read(path));
    EXPECT_EQ(root.GetFormat(), 0);
    EXPECT_EQ(root.GetFilePath(), path);
    ASSERT_EQ(root.ObjectCount(), 1);
    EXPECT_EQ(root.ObjectAt(0)->GetObjectName(), "in");
}

// ---- corpus round trips ---------------------------------------------------

std::string Capital(std::string s) {
    // Changes just the ASCII letters a to z, independent of the locale: "device type" becomes
    // "Device type", while an empty name or one starting with a digit stays as it is.
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// What the XML format does to a model read from an EDS: names are written
// with a capital first letter, an empty author becomes the default author,
// the 100 kbit/s flag is not written, and reading sets the root description
// from the product name.
void AsWrittenToXml(CCANopen &m) {
    if (m.GetAuthor().empty()) m.SetAuthor("Orin Vale");
    for (int i = 0; i < m.ObjectCount(); ++i) {
        CCANopenObject *o = m.ObjectAt(i);
        o->SetObjectName(Capital(o->GetObjectName()));
        for (int k = 0; k < o->EntryCount(); ++k)
            o->EntryAt(k)->SetParameterName(Capital(o->EntryAt(k)->GetParameterName()));
    }
    if (CCANopenDeviceInfo *d = m.GetDeviceInfo()) {
        // Index 5 is the 100 kbit/s flag. The writer has no element for it, so it reads back as
        // off whatever the EDS said.
        d->SetBaudRate(5, false);
        // Without a product name the reader has nothing to build the description from, so the
        // model's own description is left alone.
        if (!d->GetProductName().empty())
            m.SetDescription("Objektverzeichnis von '" + d->GetProductName() + "'");
    }
}

TEST(XmlCorpus, EveryEdsFileRoundTrips) {
    const char *corpus = std::getenv("FERRULE_CORPUS");
    // The test needs the corpus directory from the environment and fails, rather than being
    // skipped, when the variable is not set.
    ASSERT_NE(corpus, nullptr);
    testutil::TempDir dir;
    int read = 0;
    for (const auto &ent : std::filesystem::directory_iterator(corpus)) {
        std::string path = ent.path().string();
        int kind = CCANopenReader::KindFromPath(path);
        if (kind != 1 && kind != 2) continue;
        CCANopen eds;
        // A file that cannot be read as a description is passed over without failing the test; the
        // count checked at the end keeps the test from succeeding on a mostly unreadable corpus.
        if (!ReadDescriptionFile(path, eds)) continue;
        ++read;
        SCOPED_TRACE(path);
        std::string xml1 = dir.File("a.xml"), xml2 = dir.File("b.xml");
        // Written before AsWrittenToXml changes the model. In the other order the adjustments
        // would hide whether the writer itself applies them.
        ASSERT_TRUE(eds.WriteXml(xml1));
        CCANopen back;
        ASSERT_TRUE(ReadXml(back, xml1));
        AsWrittenToXml(eds);
        // Path and format describe where a model was loaded from, not what it contains. They
        // differ between the two by nature, so they are made equal before everything is compared.
        back.SetFilePath(eds.GetFilePath());
        back.SetFormat(eds.GetFormat());
        auto diff = modelcmp::Compare(eds, back, modelcmp::Scope::All);
        EXPECT_TRUE(diff.empty()) << modelcmp::Join(diff);
        // Writing the model that was read back must give the same text again, apart from the
        // banners. This catches losses that the model comparison does not look at.
        ASSERT_TRUE(back.WriteXml(xml2));
        EXPECT_EQ(WithoutBanners(testutil::ReadAll(xml1)), WithoutBanners(testutil::ReadAll(xml2)));
    }
    // At least 41 files must have been read, so an empty or wrong directory cannot pass.
    EXPECT_GT(read, 40);
}

} // namespace
