// The CiA 311 reader: the real files of tests/corpus/xdd, what each part of
// a description becomes in the model, and input meant to hurt.
#include "app/files/CANopenReader.h"
#include "app/files/XddDescription.h"
#include "app/model/CANopen.h"
#include "app/model/CANopenTypes.h"
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Feeds CiA 311 descriptions to the reader from three sources: the corpus directory beside
// FERRULE_CORPUS, the long kTyped document, and short documents built by Doc or a lambda. Text
// goes through ReadText to ReadXddMemory, files through ReadDescriptionFile; both fill a CCANopen
// or give back a line and a rule. If FERRULE_CORPUS is unset, the path here is empty, Files finds
// nothing and the file counts in the corpus tests fail. LC_ALL and the peak memory belong to the
// whole process, so the tests that set or measure them act on shared state.
fs::path XddCorpus() {
    const char *eds = std::getenv("FERRULE_CORPUS");
    return eds ? fs::path(eds).parent_path() / "xdd" : fs::path();
}

// Lists one directory without entering its subdirectories, so the files of not-canopen do not
// count among those of xdd. Kinds from 4 up are XDD and XDC. A missing directory gives an empty
// list, not an exception, so callers must check the size. The sort gives failures a fixed order,
// which directory_iterator does not promise.
std::vector<fs::path> Files(const fs::path &dir) {
    std::vector<fs::path> out;
    if (!dir.empty() && fs::is_directory(dir))
        for (const auto &e : fs::directory_iterator(dir))
            if (e.is_regular_file() && CCANopenReader::KindFromPath(e.path().string()) >= 4)
                out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(XddCorpus, EveryCanopenFileReadsWithOneObjectPerObjectElement) {
    const std::vector<fs::path> files = Files(XddCorpus());
    // A loop over an empty list would pass, so the exact number is checked. Adding a corpus file
    // means changing it here and in the round trip test, which expects 12 as well.
    ASSERT_EQ(files.size(), 12u) << "tests/corpus/xdd not found beside FERRULE_CORPUS";
    // Counts opening tags in the raw text, independently of the parser, with or without a
    // namespace prefix. The last character class keeps CANopenObjectList out, since an L follows
    // there; CANopenSubObject and end tags already differ at the start.
    const std::regex object("<([A-Za-z0-9_]+:)?CANopenObject[\\s/>]");
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string text = testutil::ReadAll(file.string());
        const auto expected = std::distance(std::sregex_iterator(text.begin(), text.end(), object),
                                            std::sregex_iterator());
        CCANopen root;
        std::size_t line = 0;
        std::string rule;
        ASSERT_TRUE(ReadDescriptionFile(file.string(), root, &line, &rule)) << line << ": " << rule;
        EXPECT_EQ(root.ObjectCount(), expected);
        EXPECT_EQ(root.GetFormat(), file.extension() == ".xdc" ? 5 : 4);
        // Every entry got a data type, from an attribute, a parameter or the
        // dataTypeList.
        for (const CCANopenObject &o : root.Objects())
            for (const CCANopenObjectEntry &e : o.Entries())
                EXPECT_NE(e.GetDataType(), 0)
                    << std::hex << o.GetIndex() << "sub" << int(e.GetSubindex());
    }
}

TEST(XddCorpus, PowerlinkFilesAreRefusedAsNotCanopen) {
    const std::vector<fs::path> files = Files(XddCorpus() / "not-canopen");
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path &file : files) {
        CCANopen root;
        std::size_t line = 0;
        std::string rule;
        EXPECT_FALSE(ReadDescriptionFile(file.string(), root, &line, &rule));
        EXPECT_NE(rule.find("POWERLINK"), std::string::npos) << rule;
        EXPECT_NE(rule.find("not CANopen"), std::string::npos) << rule;
        EXPECT_GT(line, 0u);
    }
}

// A device profile with data types and parameters (prefixed, namespace
// 1.0) and a communication profile that refers to them.
const char *kTyped = R"(<?xml version="1.0" encoding="UTF-8"?>
<c:ISO15745ProfileContainer xmlns:c="http://www.canopen.org/xml/1.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
 <c:ISO15745Profile>
  <c:ProfileHeader><c:ISO15745Reference><c:ProfileTechnology>CANopen</c:ProfileTechnology></c:ISO15745Reference></c:ProfileHeader>
  <c:ProfileBody xsi:type="c:ProfileBody_Device_CANopen" fileCreator="Ann" fileVersion="3">
   <c:DeviceIdentity>
    <c:vendorName>Caf&#233; &amp; Co</c:vendorName><c:vendorID>0x0000ABCD</c:vendorID>
    <c:productName>Pump</c:productName><c:productID>0x12</c:productID>
    <c:orderNumber>P-1</c:orderNumber>
   </c:DeviceIdentity>
   <c:ApplicationProcess>
    <c:dataTypeList>
     <c:array name="A" uniqueID="T_ARR"><c:subrange lowerLimit="1" upperLimit="2"/><c:INT/></c:array>
     <c:struct name="S" uniqueID="T_REC">
      <c:varDeclaration name="n" uniqueID="V0"><c:USINT/></c:varDeclaration>
      <c:varDeclaration name="a" uniqueID="V1"><c:REAL/></c:varDeclaration>
      <c:varDeclaration name="b" uniqueID="V2"><c:STRING/></c:varDeclaration>
     </c:struct>
     <c:enum name="E" uniqueID="T_ENUM"><c:UINT/>
      <c:enumValue value="0"><c:label lang="en">Off</c:label></c:enumValue>
      <c:enumValue value="1"><c:label lang="en">On</c:label></c:enumValue>
     </c:enum>
    </c:dataTypeList>
    <c:parameterList>
     <c:parameter uniqueID="P_MODE" access="readWriteOutput">
      <c:label lang="en">Mode</c:label><c:label lang="de">Betriebsart</c:label>
      <c:description lang="fr">Mode de marche</c:description>
      <c:dataTypeIDRef uniqueIDRef="T_ENUM"/>
      <c:defaultValue value="1"/><c:actualValue value="0"/>
      <c:allowedValues><c:range><c:minValue value="0"/><c:maxValue value="1"/></c:range></c:allowedValues>
     </c:parameter>
     <c:parameter uniqueID="P_ARR" access="readWrite"><c:dataTypeIDRef uniqueIDRef="T_ARR"/></c:parameter>
     <c:parameter uniqueID="P_REC"><c:dataTypeIDRef uniqueIDRef="T_REC"/></c:parameter>
     <c:parameter uniqueID="P_IN" access="readWriteInput"><c:DINT/></c:parameter>
    </c:parameterList>
   </c:ApplicationProcess>
  </c:ProfileBody>
 </c:ISO15745Profile>
 <c:ISO15745Profile>
  <c:ProfileBody xsi:type="c:ProfileBody_CommunicationNetwork_CANopen">
   <c:ApplicationLayers>
    <c:CANopenObjectList>
     <c:CANopenObject index="1000" name="Device type" objectType="7" dataType="0007" accessType="const" defaultValue="0x191" PDOmapping="no"/>
     <c:CANopenObject index="1018" name="Identity" objectType="9">
      <c:CANopenSubObject subIndex="00" name="Count" objectType="7" dataType="0005" accessType="ro" defaultValue="3"/>
      <c:CANopenSubObject subIndex="03" name="Revision" objectType="7" dataType="0007" accessType="ro" defaultValue="0x00020001"/>
     </c:CANopenObject>
     <c:CANopenObject index="1400" name="RPDO" objectType="9">
      <c:CANopenSubObject subIndex="01" name="COB-ID" objectType="7" dataType="0007" accessType="rw" defaultValue="$NODEID+0x200" lowLimit="0x181" highLimit="0x7FF" objFlags="0010"/>
     </c:CANopenObject>
     <c:CANopenObject index="2000" name="Mode" objectType="7" uniqueIDRef="P_MODE" PDOmapping="RPDO" denotation="main mode"/>
     <c:CANopenObject index="2001" name="Arr" objectType="8" uniqueIDRef="P_ARR">
      <c:CANopenSubObject subIndex="00" name="n" objectType="7"/>
      <c:CANopenSubObject subIndex="01" name="e1" objectType="7" PDOmapping="TPDO"/>
     </c:CANopenObject>
     <c:CANopenObject index="2002" name="Rec" objectType="9" uniqueIDRef="P_REC">
      <c:CANopenSubObject subIndex="00" name="n" objectType="7"/>
      <c:CANopenSubObject subIndex="01" name="a" objectType="7"/>
      <c:CANopenSubObject subIndex="02" name="b" objectType="7"/>
     </c:CANopenObject>
     <c:CANopenObject index="2003" name="In" objectType="7" uniqueIDRef="P_IN" PDOmapping="default"/>
    </c:CANopenObjectList>
   </c:ApplicationLayers>
   <c:TransportLayers><c:PhysicalLayer><c:baudRate>
    <c:supportedBaudRate value="125 Kbps"/><c:supportedBaudRate value="1000 Kbps"/><c:supportedBaudRate value="auto-baudRate"/>
   </c:baudRate></c:PhysicalLayer></c:TransportLayers>
   <c:NetworkManagement>
    <c:CANopenGeneralFeatures granularity="8" nrOfRxPDO="2" nrOfTxPDO="3" layerSettingServiceSlave="true" bootUpSlave="true"/>
    <c:CANopenMasterFeatures bootUpMaster="false"/>
   </c:NetworkManagement>
  </c:ProfileBody>
 </c:ISO15745Profile>
</c:ISO15745ProfileContainer>
)";

// Reports a missing entry without ending the test. ASSERT macros need a void function, while
// ADD_FAILURE only records. FindEntry gives a position, negative when absent, and EntryAt takes
// that position, which need not equal the subindex: 1018h in kTyped goes from subindex 0 straight
// to 3.
const CCANopenObjectEntry &Entry(const CCANopen &root, uint16_t index, uint8_t sub) {
    const CCANopenObject *o = root.ObjectByIndex(index);
    if (!o || o->FindEntry(sub) < 0) {
        ADD_FAILURE() << std::hex << index << "sub" << int(sub) << " missing";
        // The result is a reference, so this entry must be static to outlive the call; the
        // caller's comparisons then run on an empty entry instead of a null pointer.
        static CCANopenObjectEntry none;
        return none;
    }
    return *o->EntryAt(o->FindEntry(sub));
}

bool ReadText(CCANopen &root, const std::string &text, std::size_t *line = nullptr,
              std::string *why = nullptr) {
    return ReadXddMemory(root, text.data(), text.size(), line, why);
}

TEST(XddReader, ObjectsTypesParametersAndIdentity) {
    // The user's language is German, but P_MODE has its description only in French, so the check
    // further down reaches the last choice. The test never calls setlocale; the environment alone
    // has to be enough.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    CCANopen root;
    std::string why;
    ASSERT_TRUE(ReadText(root, kTyped, nullptr, &why)) << why;
    unsetenv("LC_ALL");
    ASSERT_EQ(root.ObjectCount(), 7);

    const CCANopenDeviceInfo &info = *root.GetDeviceInfo();
    // Character reference 233 is U+00E9 and must arrive as the UTF-8 bytes C3 A9, the amp entity
    // as a plain ampersand.
    EXPECT_EQ(info.GetVendorName(), "Caf\xc3\xa9 & Co");
    EXPECT_EQ(info.GetVendorNumber(), 0xABCDu);
    EXPECT_EQ(info.GetProductNumber(), 0x12u);
    EXPECT_EQ(info.GetRevisionNumber(), 0x00020001u); // from 1018sub3
    EXPECT_EQ(info.GetOrderCode(), "P-1");
    EXPECT_EQ(root.GetAuthor(), "Ann");
    EXPECT_EQ(root.GetRevision(), "3");
    // 125 and 1000 Kbps are the indexes 0 and 4; the loop also proves that auto-baudRate, listed
    // beside them, switches on none of the others.
    for (int i = 0; i < CCANopenDeviceInfo::BAUDRATE_COUNT; ++i)
        EXPECT_EQ(info.GetBaudRate(i), i == 0 || i == 4) << i;
    EXPECT_TRUE(info.GetLSS_Supported());
    EXPECT_TRUE(info.GetSimpleBootUpSlave());
    EXPECT_EQ(info.GetNrOfRXPDO(), 2);
    EXPECT_EQ(info.GetNrOfTXPDO(), 3);
    EXPECT_EQ(info.GetGranularity(), 8);

    // Expected values come from two places: attributes of the object element, and the parameter
    // its uniqueIDRef names. 1000h and 1400h use attributes alone. 2000h takes type, access,
    // limits and values from P_MODE: UINT gives 6, readWriteOutput gives ACCESS_RWW, the range
    // gives 0 and 1. A parameter without access, such as P_REC, gives ACCESS_RO. In mapping, RPDO
    // and TPDO both become 2, default becomes 1, and "no" or a missing attribute 0.
    struct Case {
        uint16_t index;
        uint8_t sub;
        int type, access, mapping;
        const char *low, *high, *def, *actual;
    } cases[] = {
        {0x1000, 0, 7, ACCESS_CONST, 0, "", "", "0x191", ""},
        {0x1400, 1, 7, ACCESS_RW, 0, "0x181", "0x7FF", "$NODEID+0x200", ""},
        {0x2000, 0, 6, ACCESS_RWW, 2, "0", "1", "1", "0"}, // enum over UINT
        {0x2001, 0, 5, ACCESS_RW, 0, "", "", "", ""},      // array: count
        {0x2001, 1, 3, ACCESS_RW, 2, "", "", "", ""},      // array: element INT
        {0x2002, 0, 5, ACCESS_RO, 0, "", "", "", ""},      // struct members
        {0x2002, 1, 8, ACCESS_RO, 0, "", "", "", ""},
        {0x2002, 2, 9, ACCESS_RO, 0, "", "", "", ""},
        {0x2003, 0, 4, ACCESS_RWR, 1, "", "", "", ""},
    };
    // An array parameter spreads over its object: subindex 0 is the count, type 5, and subindex 1
    // takes the element type INT, 3. A struct hands out its members in order, so n, a and b at 0,
    // 1 and 2 give USINT 5, REAL 8 and STRING 9.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.index << "sub" << int(c.sub));
        const CCANopenObjectEntry &e = Entry(root, c.index, c.sub);
        EXPECT_EQ(e.GetDataType(), c.type);
        EXPECT_EQ(e.GetAccess(), c.access);
        EXPECT_EQ(e.GetPdoMapping(), c.mapping);
        EXPECT_EQ(e.GetLowLimit(), c.low);
        EXPECT_EQ(e.GetHighLimit(), c.high);
        EXPECT_EQ(e.GetDefaultValue(), c.def);
        EXPECT_EQ(e.GetActualValue(), c.actual);
    }
    // objFlags is hexadecimal without a prefix: 0010 is 16, not ten.
    EXPECT_EQ(Entry(root, 0x1400, 1).GetObjFlags(), 0x10u);
    EXPECT_EQ(Entry(root, 0x2000, 0).GetDenotation(), "main mode");
    // Cells count from 0, so this is the label of the second enumValue; an enum type leaves its
    // names in the entry's value table.
    EXPECT_EQ(Entry(root, 0x2000, 0).Values().Cell(1, 1), "On");
    EXPECT_EQ(root.ObjectByIndex(0x2000)->GetDescription(), "Mode de marche"); // only language
    // The document states no category, so the reader has to supply it for 1018h.
    EXPECT_EQ(root.ObjectByIndex(0x1018)->GetCategory(), CATEGORY_MANDATORY);
    EXPECT_EQ(root.ObjectByIndex(0x2001)->GetObjectCode(), 8);
}

TEST(XddReader, LabelInTheUsersLanguageElseEnglishElseFirst) {
    // The object has no name attribute, so its name can only come from the label of parameter P.
    // Namespace, header and profile types are left out too, and the reader must accept that.
    auto doc = [](const std::string &labels) {
        return std::string(
                   R"(<ISO15745ProfileContainer><ISO15745Profile><ProfileBody><ApplicationProcess><parameterList>
<parameter uniqueID="P">)") +
               labels +
               R"(<USINT/></parameter></parameterList></ApplicationProcess></ProfileBody></ISO15745Profile>
<ISO15745Profile><ProfileBody><ApplicationLayers><CANopenObjectList><CANopenObject index="2000" objectType="7" uniqueIDRef="P"/>
</CANopenObjectList></ApplicationLayers></ProfileBody></ISO15745Profile></ISO15745ProfileContainer>)";
    };
    // de_AT matches the label de by its language part alone. For fr_FR there is no French label,
    // and en-US counts as English and wins over the German one before it. C names no language and
    // no English label exists, so the first, Italian, is taken.
    struct Case {
        const char *locale, *labels, *name;
    } cases[] = {
        {"de_AT", R"(<label lang="en">Speed</label><label lang="de">Drehzahl</label>)", "Drehzahl"},
        {"fr_FR", R"(<label lang="de">Drehzahl</label><label lang="en-US">Speed</label>)", "Speed"},
        {"C", R"(<label lang="it">Velocita</label><label lang="de">Drehzahl</label>)", "Velocita"},
    };
    for (const Case &c : cases) {
        // The language changes within one process, so the reader must look at the environment at
        // each read; German kept from the first case would give Drehzahl in the second, not Speed.
        setenv("LC_ALL", c.locale, 1);
        CCANopen root;
        std::string why;
        EXPECT_TRUE(ReadText(root, doc(c.labels), nullptr, &why)) << why;
        ASSERT_EQ(root.ObjectCount(), 1);
        EXPECT_EQ(root.ObjectAt(0)->GetObjectName(), c.name) << c.locale;
    }
    unsetenv("LC_ALL");
}

// A communication profile around the given objects, and optionally a
// device profile with the given application process content.
std::string Doc(const std::string &objects, const std::string &process = "") {
    return "<?xml version=\"1.0\"?>\n<ISO15745ProfileContainer "
           "xmlns=\"http://www.canopen.org/xml/1.1\">\n"
           "<ISO15745Profile><ProfileBody><DeviceIdentity/><ApplicationProcess>\n" +
           process +
           "\n</ApplicationProcess></ProfileBody></ISO15745Profile>\n"
           "<ISO15745Profile><ProfileBody><ApplicationLayers><CANopenObjectList>\n" +
           objects +
           "\n</CANopenObjectList></ApplicationLayers></ProfileBody></ISO15745Profile>\n"
           "</ISO15745ProfileContainer>\n";
}

TEST(XddReader, HostileOrBrokenInputIsRefusedWithLineAndRule) {
    // 300 elements pass the limit of 256 and none is closed, so the depth must be refused before
    // the end of the text makes it malformed.
    std::string nest;
    for (int i = 0; i < 300; ++i) nest += "<a>";
    struct Case {
        const char *what;
        std::string text;
        std::size_t line;
        const char *rule;
    } cases[] = {
        {"entity bomb",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE ISO15745ProfileContainer [\n<!ENTITY a "
         "\"aaaaaaaaaa\">\n"
         "<!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<ISO15745ProfileContainer>&b;</"
         "ISO15745ProfileContainer>\n",
         4, "document type declaration"},
        {"undeclared entity", Doc("<CANopenObject index=\"1000\" name=\"&lol;\"/>"), 7,
         "entity '&lol;'"},
        {"deep nesting", "<ISO15745ProfileContainer>\n" + nest, 2, "nested more than 256 deep"},
        {"mismatched end tag", Doc("<CANopenObject index=\"1000\">\n</CANopenSubObject>"), 8,
         "not well-formed"},
        {"missing data type",
         Doc("<CANopenObject index=\"2000\" uniqueIDRef=\"P\"/>",
             "<parameterList><parameter uniqueID=\"P\">\n<dataTypeIDRef "
             "uniqueIDRef=\"NOPE\"/></parameter></parameterList>"),
         5, "data type 'NOPE' is not in the dataTypeList"},
        {"dangling uniqueIDRef", Doc("<CANopenObject index=\"2000\" uniqueIDRef=\"GONE\"/>"), 7,
         "uniqueIDRef 'GONE' names no parameter"},
        {"data type loop",
         Doc("<CANopenObject index=\"2000\" objectType=\"8\" uniqueIDRef=\"P\"/>",
             "<dataTypeList><array uniqueID=\"T\"><dataTypeIDRef "
             "uniqueIDRef=\"T\"/></array></dataTypeList>\n"
             "<parameterList><parameter uniqueID=\"P\"><dataTypeIDRef "
             "uniqueIDRef=\"T\"/></parameter></parameterList>"),
         4, "loop"},
        {"template loop",
         Doc("<CANopenObject index=\"2000\" uniqueIDRef=\"P\"/>",
             "<parameterList>\n<parameter uniqueID=\"P\" templateIDRef=\"Q\"/>\n"
             "<parameter uniqueID=\"Q\" templateIDRef=\"P\"/></parameterList>"),
         6, "loop"},
        {"bad index", Doc("<CANopenObject index=\"12G4\"/>"), 7, "without a valid index"},
        {"no object list",
         "<ISO15745ProfileContainer><ISO15745Profile/></ISO15745ProfileContainer>", 1,
         "no CANopenObjectList"},
        {"other root", "<CANopen Version=\"1.0\"/>", 1, "not ISO15745ProfileContainer"},
        {"other technology",
         "<ISO15745ProfileContainer><ISO15745Profile><ProfileHeader><ISO15745Reference>\n"
         "<ProfileTechnology>EtherCAT</ProfileTechnology></ISO15745Reference></ProfileHeader>"
         "</ISO15745Profile></ISO15745ProfileContainer>",
         2, "'EtherCAT', not CANopen"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CCANopen root;
        // Starts at 0, which no case expects, so a refusal that left it unset would be noticed.
        std::size_t line = 0;
        std::string why;
        EXPECT_FALSE(ReadText(root, c.text, &line, &why));
        EXPECT_NE(why.find(c.rule), std::string::npos) << why;
        EXPECT_EQ(line, c.line) << why;
    }
}

// Peak resident memory of the process, which Linux gives in KiB. The mark never falls, so the
// difference of two calls is how far the peak grew in between, even if the memory was freed again.
long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A text node of 100 MB, read from a file: refused once the text passes the
// reader's limit, and the process never holds more than a few MiB for it.
TEST(XddReader, HugeTextNodeIsRefusedInBoundedMemory) {
    testutil::TempDir dir;
    const std::string path = dir.File("huge.xdd");
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("<ISO15745ProfileContainer><ISO15745Profile><ProfileHeader><ProfileName>", f);
        // Written 1 MiB at a time, because building the whole text in memory would raise the peak
        // by 100 MiB before the reader runs and hide what the reader uses.
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
        std::fputs("</ProfileName></ProfileHeader></ISO15745Profile></ISO15745ProfileContainer>\n",
                   f);
        std::fclose(f);
    }
    // Taken after the file is written, so the chunk is already part of the base value.
    const long before = PeakKiB();
    CCANopen root;
    std::size_t line = 0;
    std::string rule;
    EXPECT_FALSE(ReadDescriptionFile(path, root, &line, &rule));
    EXPECT_NE(rule.find("longer than the limit"), std::string::npos) << rule;
    // 16 MiB leaves room for the parser and its buffers but is far below the 100 MiB of text, so a
    // reader that gathered the whole node before measuring it would fail.
    EXPECT_LT(PeakKiB() - before, 16 * 1024) << "KiB more at peak";
}

TEST(XddReader, MalformedFileNamesFileLineAndRule) {
    testutil::TempDir dir;
    const std::string path = dir.Write("bad.xdc", Doc("<CANopenObject index=\"1000\">\n</Oops>"));
    CCANopen root;
    std::size_t line = 0;
    std::string rule;
    ASSERT_FALSE(ReadDescriptionFile(path, root, &line, &rule));
    EXPECT_EQ(ReadFailureText(path, line, rule), path + ":8: not well-formed XML");
}

// An XDD under the ".xml" name of the program's own format is read as an
// XDD; a file that is neither keeps the XML reader's message.
TEST(XddReader, XmlNamedXddIsReadAsXdd) {
    testutil::TempDir dir;
    CCANopen root;
    std::size_t line = 0;
    std::string rule;
    ASSERT_TRUE(ReadDescriptionFile(dir.Write("device.xml", kTyped), root, &line, &rule)) << rule;
    // 4 is the XDD format: the content decides it here, not the suffix, and the actualValue in
    // kTyped does not make it an XDC.
    EXPECT_EQ(root.GetFormat(), 4);
    EXPECT_EQ(root.ObjectCount(), 7);
    CCANopen other;
    EXPECT_FALSE(ReadDescriptionFile(dir.Write("other.xml", "<Other/>"), other, &line, &rule));
    EXPECT_NE(rule.find("the root element is not CANopen"), std::string::npos) << rule;
}

} // namespace
