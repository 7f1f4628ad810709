// HTML export: page frame, fragments and the corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/files/CANopenReader.h"
#include "app/files/HtmlExport.h"
#include "app/model/CANopen.h"
#include "tests/files/test_util.h"

namespace {

// Drops a CR only when an LF follows it, so "a\r\nb" becomes "a\nb" while a lone CR stays and
// still shows up as a mismatch. The bound check on i + 1 keeps a CR at the very end of the string.
std::string Lf(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

// What a fragment writer puts into a file, with CR LF shown as LF.
std::string Fragment(const std::function<void(std::FILE *)> &write) {
    // The temporary file is opened in binary update mode, so bytes come back exactly as the writer
    // put them, and the file disappears when it is closed.
    std::FILE *f = std::tmpfile();
    write(f);
    std::string out;
    // C requires a reposition or flush between writing and reading on one stream; without it the
    // loop below could not rely on seeing the output.
    std::rewind(f);
    // Kept as int because EOF lies outside the unsigned char range; in a char, a 0xFF byte could
    // be mistaken for the end of the file.
    int c;
    while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
    std::fclose(f);
    return Lf(out);
}

bool Has(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

// Builds the anchor that opens an object's heading, with the index padded to four upper-case hex
// digits: 0x1000 gives obj1000, 0x2A would give obj002A. Even an eight-digit index takes only 23
// bytes including the terminator, so the buffer is large enough.
std::string ObjectAnchor(unsigned index) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "<A NAME=\"obj%04X\">", index);
    return buf;
}

// Opening of a table row, shared by the expected strings and the row helper in the device test, so
// a change to the row markup is made here once. Some longer literals below spell the same text out
// and need the same edit.
const char kRowOpen[] = "\t<TR ALIGN=\"left\" VALIGN=\"top\">\n";

// Compares the complete output, so any change in whitespace or row order fails here. The numeric
// settings come back as words: object code 7 as VAR, data type 7 as Unsigned32, category 1 as
// Mandatory, access 1 as RO. With no limits set, Value Range shows the data type name.
TEST(HtmlFragments, SimpleObject) {
    CCANopenObject o(0x1000);
    o.SetObjectName("device type");
    o.SetObjectCode(7);
    o.SetDataType(7);
    o.SetCategory(1);
    auto *e = o.AddEntry(0);
    e->SetAccess(1);
    e->SetDataType(7);
    std::string got = Fragment([&](std::FILE *f) { o.WriteHtml(f); });
    // The heading and the leading HTML comment capitalise the first letter of the name, while the
    // Name row keeps it as set. The Reference, Compatibility and Restriction rows close with a tab
    // instead of a newline before the end of the row; that difference is part of the expected
    // text.
    std::string want =
        std::string(
            "<!-- Object 1000h: Device type -->\n"
            "<H3 CLASS=\"cox\">Objekt <A NAME=\"obj1000\">1000h</A>&nbsp;&nbsp; <EM>Device "
            "type</EM></H3>\n"
            "<P  CLASS=\"cxx\"><A NAME=\"idx1000\">Object</A> <A "
            "NAME=\"idx1000sub00\">Description</A></P>\n"
            "<TABLE CLASS=\"cox\">\n"
            "\t<TR ALIGN=\"left\" VALIGN=\"top\">\n"
            "\t\t<TH CLASS=\"cxx\"><SPAN STYLE=\"font-variant:small-caps\">Index</SPAN></TH>\n"
            "\t\t<TH CLASS=\"cox\"><A NAME=\"idx1000\">1000h</A></TH>\n"
            "\t</TR>\n") +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\">Name</TD>\n\t\t<TD CLASS=\"cox\">device type</TD>\n\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\">Object Code</TD>\n\t\t<TD CLASS=\"cox\">VAR</TD>\n\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\">Data Type</TD>\n\t\t<TD CLASS=\"cox\">Unsigned32</TD>\n\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\">Category</TD>\n\t\t<TD CLASS=\"cox\">Mandatory</TD>\n\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\"><EM>Reference</EM></TD>\n\t\t<TD "
        "CLASS=\"cox\"><EM>-</EM></TD>\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\"><EM>Compatibility</EM></TD>\n\t\t<TD "
        "CLASS=\"cox\"><EM>-</EM></TD>\t</TR>\n" +
        "</TABLE>\n"
        "<P  CLASS=\"cxx\">Entry Description</P>\n"
        "<TABLE CLASS=\"cox\">\n" +
        kRowOpen + "\t\t<TD CLASS=\"cxx\">Access</TD>\n\t\t<TD CLASS=\"cox\">RO</TD>\n\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\">PDO Mapping</TD>\n\t\t<TD CLASS=\"cox\">No</TD>\n\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\">Value Range</TD>\n\t\t<TD CLASS=\"cox\">Unsigned32</TD>\n\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\">Default Value</TD>\n\t\t<TD CLASS=\"cox\">No</TD>\n\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\"><EM>Storable</EM></TD>\n\t\t<TD "
        "CLASS=\"cox\"><EM>No</EM></TD>\n\t</TR>\n" +
        kRowOpen +
        "\t\t<TD CLASS=\"cxx\"><EM>Restriction</EM></TD>\n\t\t<TD "
        "CLASS=\"cox\"><EM>-</EM></TD>\t</TR>\n" +
        "</TABLE>\n";
    EXPECT_EQ(got, want);
    // The lambda ignores the temporary file and passes null, so what is exercised is that
    // WriteHtml returns normally without a stream. The empty result follows from nothing having
    // been written to the temporary file.
    EXPECT_EQ(Fragment([&](std::FILE *) { o.WriteHtml(nullptr); }), "");
}

TEST(HtmlFragments, CompoundObjects) {
    // A VAR object with two entries counts as compound; an entry list 1, 2, 5
    // with format tables prints the labels 01h, 02h and 05h.
    CCANopenObject o(0x2000);
    o.SetObjectCode(7);
    o.SetProfileNumber("CiA 401");
    o.SetProfilePage("12");
    o.SetCompatibility("line 1\nline 2");
    // The gap between 2 and 5 makes position and subindex differ: EntryAt(2) below is the entry
    // with subindex 5 and EntryAt(1) the one with subindex 2. A writer that labelled entries by
    // position would be caught.
    for (int sub : {1, 2, 5}) {
        auto *e = o.AddEntry(static_cast<uint8_t>(sub));
        e->SetParameterName("bit field");
        e->Format().AppendToCell(0, 0, "b" + std::to_string(sub));
        e->SetLowLimit("0");
        e->SetHighLimit("9");
    }
    // Row -1 holds the column headings, which come out as TH cells; rows from 0 upwards are data.
    o.EntryAt(2)->Values().AppendToCell(-1, 0, "V");
    o.EntryAt(2)->Values().AppendToCell(-1, 1, "Meaning");
    o.EntryAt(2)->Values().AppendToCell(1, 0, "1"); // row 0 stays absent
    o.EntryAt(2)->Texts().AddNew(0)->SetBody("about five");
    // Stored under language 1, while the fragment carries only language 0 texts, so this body must
    // be missing from the output.
    o.EntryAt(1)->Texts().AddNew(1)->SetBody("English only");
    std::string got = Fragment([&](std::FILE *f) { o.WriteHtml(f); });
    EXPECT_TRUE(Has(got, "<P  CLASS=\"cxx\"><A NAME=\"idx2000\">Object Description</A></P>\n"));
    EXPECT_TRUE(Has(got, "<TD CLASS=\"cox\"><EM>CiA 401, Page 12</EM></TD>\t</TR>\n"));
    // A newline inside a plain value becomes a BR tag, which keeps the line break visible in the
    // table cell.
    EXPECT_TRUE(Has(got, "<TD CLASS=\"cox\"><EM>line 1<BR>line 2</EM></TD>\t</TR>\n"));
    EXPECT_TRUE(Has(got, "<P  CLASS=\"cxx\"><A NAME=\"idx2000sub00\">Entry Description</A></P>\n"));
    EXPECT_TRUE(Has(got, "\t\t<TH CLASS=\"cox\"><A NAME=\"idx2000sub05\">05h</A></TH>\n"));
    EXPECT_TRUE(Has(got, "\t\t<TD CLASS=\"cxx\">Entry Category</TD>\n"));
    EXPECT_TRUE(Has(got, "\t\t<TD CLASS=\"cox\">0,..,9</TD>\n"));
    size_t first = got.find("<P  CLASS=\"cxx\">Format Description</P>\n");
    ASSERT_NE(first, std::string::npos);
    // All three entries have a format table but share one title. The title text starts 16
    // characters into the match, so searching from first + 30 skips that occurrence and finds only
    // a second one.
    EXPECT_EQ(got.find("Format Description", first + 30), std::string::npos);
    size_t p1 = got.find("<P  CLASS=\"coo\">Subindex 01h</P>\n");
    size_t p2 = got.find("<P  CLASS=\"coo\">Subindex 02h</P>\n");
    size_t p5 = got.find("<P  CLASS=\"coo\">Subindex 05h</P>\n");
    // npos is the largest size_t, so a missing label breaks the chain at the next comparison; only
    // the last position needs its own test against npos.
    EXPECT_TRUE(first < p1 && p1 < p2 && p2 < p5 && p5 != std::string::npos);
    // The label for 05h follows the title directly because entries 1 and 2 have no value table.
    // The absent row 0 produces no TR, and row 1 gets a single TD since only its first column was
    // filled.
    EXPECT_TRUE(
        Has(got,
            "<P  CLASS=\"cxx\">Value Description</P>\n<P  CLASS=\"coo\">Subindex 05h</P>\n"
            "<TABLE CLASS=\"cox\">\n\t<TR ALIGN=\"left\" VALIGN=\"top\">\n\t\t<TH "
            "CLASS=\"cxx\">V</TH>\n"
            "\t\t<TH CLASS=\"cox\">Meaning</TH>\n\t</TR>\n\t<TR ALIGN=\"left\" VALIGN=\"top\">\n"
            "\t\t<TD CLASS=\"cxx\">1</TD>\n\t</TR>\n</TABLE>\n"));
    EXPECT_TRUE(Has(got,
                    "<H4 CLASS=\"cox\">Subindex <A NAME=\"obj2000sub05\">05h</A>&nbsp;&nbsp; "
                    "<EM>Bit field</EM></H4>\n"
                    "about five\n"));
    EXPECT_FALSE(Has(got, "English only"));
}

TEST(HtmlFragments, PlainValuesAreEscaped) {
    CCANopenObject o(0x2001);
    o.SetObjectName("Client->Server <x> --><script>");
    auto *e = o.AddEntry(0);
    e->SetDefaultValue("1 << 3");
    std::string got = Fragment([&](std::FILE *f) { o.WriteHtml(f); });
    EXPECT_TRUE(Has(got, "<EM>Client-&gt;Server &lt;x&gt; --&gt;&lt;script&gt;</EM></H3>"));
    // Inside an HTML comment the name is not entity-escaped, but its "-->" would end the comment
    // early, so it is written as "- ->". The single "->" and the angle brackets stay as they are.
    EXPECT_TRUE(Has(got, "<!-- Object 2001h: Client->Server <x> - -><script> -->\n"));
    EXPECT_TRUE(Has(got, "<TD CLASS=\"cox\">1 &lt;&lt; 3</TD>"));
}

TEST(HtmlFragments, DeviceInformation) {
    CCANopenDeviceInfo d;
    d.SetProductName("P");
    d.SetVendorNumber(0x1A);
    // The high word is the major and the low word the minor number, so 0x00030001 is shown as V3.1
    // beside the full eight hex digits.
    d.SetRevisionNumber(0x00030001);
    d.SetBaudRate(0, true);
    d.SetBaudRate(5, true);
    d.SetSimpleBootUpSlave(true);
    d.SetNrOfRXPDO(4);
    d.SetLSS_Supported(true);
    // Ownership moves into d, and the returned pointer refers to the instance held there; the
    // title set through it appears in the output of d.
    auto *doc = d.AddDocument(std::make_unique<CCANopenDeviceProfile>("CiA 301"));
    doc->SetTitle("Application layer");
    std::string got = Fragment([&](std::FILE *f) { d.WriteHtml(f); });
    // Builds one complete table row. Joining two calls in a single check also proves that the rows
    // are adjacent.
    auto row = [](const std::string &l, const std::string &v) {
        return std::string(kRowOpen) + "\t\t<TD CLASS=\"cxx\">" + l +
               "</TD>\n\t\t<TD CLASS=\"cox\">" + v + "</TD>\n\t</TR>\n";
    };
    // rfind with position 0 can match only at the start of the string, so a result of 0 means
    // "starts with" and anything else gives npos.
    EXPECT_EQ(got.rfind("<P  CLASS=\"cxx\">Device Description</P>\n<TABLE CLASS=\"cox\">\n" +
                            row("Product Name", "P"),
                        0),
              0u);
    EXPECT_TRUE(Has(got, row("Vendor Id.", "0000001Ah (26)")));
    EXPECT_TRUE(Has(got, row("Revision No.", "00030001h (V3.1)")));
    EXPECT_TRUE(Has(got, row("Baudrate 0", "1000 kBit/s supported.") +
                             row("Baudrate 1", "800 kBit/s not supported.")));
    // The table goes from index 4 straight to 6: index 5 gets no row, even though it was switched
    // on above.
    EXPECT_TRUE(Has(got, row("Baudrate 4", "125 kBit/s not supported.") +
                             row("Baudrate 6", "50 kBit/s not supported.")));
    EXPECT_TRUE(Has(got, row("NMT",
                             "Boot-up master functionality is not supported.<BR>Boot-up slave "
                             "functionality is supported.")));
    EXPECT_TRUE(Has(got, row("PDO",
                             "4 Receive PDO(s) supported.<BR>0 Transmit PDO(s) "
                             "supported.<BR>Mapping granularity: 0 (not modifiable)")));
    EXPECT_TRUE(Has(got, row("DSP-305", "LSS functionality is supported.")));
    // Appending the table end pins this as the last row. The EDS version was never set here, so
    // 4.0 is the default.
    EXPECT_TRUE(Has(got, row("<EM>DSP-306</EM>", "<EM>EDS Version 4.0</EM>") + "</TABLE>\n"));
    EXPECT_TRUE(Has(got, "<P  CLASS=\"cxx\">Referenced Documents</P>\n<TABLE CLASS=\"cox\">\n" +
                             row("CiA 301", "<em>Application layer</em>.") + "</TABLE>\n"));
    // Granularity 0 was reported as not modifiable above; a non-zero value is printed as a bit
    // count, so the same object is written again after the change.
    d.SetGranularity(8);
    EXPECT_TRUE(
        Has(Fragment([&](std::FILE *f) { d.WriteHtml(f); }), "Mapping granularity: 8 Bit."));
}

// Each code gets a table row, but only 8110h has details and therefore also a section of its own
// after the table. Leading texts come before everything else.
TEST(HtmlFragments, EmergencyAndTexts) {
    CCANopenEmergency e;
    e.LeadingTexts().AddNew(0)->SetBody("intro");
    e.AddCode(0x1000)->SetText("Generic");
    auto *c = e.AddCode(0x8110);
    c->SetText("Overrun");
    c->SetDetails("lost");
    std::string got = Fragment([&](std::FILE *f) { e.WriteHtml(f); });
    EXPECT_EQ(got, std::string("intro\n<P  CLASS=\"cxx\"><A NAME=\"emcCode\">Emergency "
                               "Messages</A></P>\n<TABLE CLASS=\"cox\">\n") +
                       kRowOpen +
                       "\t\t<TD CLASS=\"cxx\"><A NAME=\"#emc1000\">1000h</A></TD>\n\t\t<TD "
                       "CLASS=\"cox\">Generic</TD>\n\t</TR>\n" +
                       kRowOpen +
                       "\t\t<TD CLASS=\"cxx\"><A NAME=\"#emc8110\">8110h</A></TD>\n\t\t<TD "
                       "CLASS=\"cox\">Overrun</TD>\n\t</TR>\n" +
                       "</TABLE>\n<H4 CLASS=\"cox\">Error 8110h&nbsp;&nbsp; "
                       "<EM>Overrun</EM></H4>\n<P  CLASS=\"cox\">lost</P>\n");

    // The anchor and the bookmark each get their own markup ahead of the body. The body is treated
    // as ready-made HTML: its br tag is not escaped and its newline is kept, unlike in plain
    // object values. Asking for language 1 yields nothing because the text was created for
    // language 0.
    CCANopenText t(0);
    t.SetAnchor("a1");
    t.SetBookmark("Title");
    t.SetBody("x<br />\ny");
    EXPECT_EQ(Fragment([&](std::FILE *f) { t.WriteHtml(f, 0); }),
              "<A   NAME=\"a1\"></A>\n<P  CLASS=\"coo\">Title</P>\nx<br />\ny\n");
    EXPECT_EQ(Fragment([&](std::FILE *f) { t.WriteHtml(f, 1); }), "");
}

// ---- pages -------------------------------------------------------------------

TEST(HtmlPages, WholeDescriptionFrame) {
    testutil::TempDir dir;
    CCANopen root;
    root.SetFilePath("C:\\dir\\dev.eds");
    root.SetAuthor("Me");
    root.FileTexts().AddNew(0)->SetBody("german file text");
    root.FileTexts().AddNew(1)->SetBody("english file text");
    root.AddObject(0x1000)->AddEntry(0);
    std::string target = dir.File("page.htm");
    ASSERT_TRUE(root.WriteHtml(target));
    std::string raw = testutil::ReadAll(target);
    // The first LF must directly follow the first CR: with CR LF at offset 10, LF is found at 11.
    // If the page had no CR LF, the right side would wrap to 0 and the check would fail.
    EXPECT_EQ(raw.find('\n'), raw.find("\r\n") + 1); // CR LF line ends
    std::string got = Lf(raw);
    EXPECT_EQ(
        got.rfind("<!--DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                  "\"http://www.w3.org/TR/html4/loose.dtd\"-->\n<HTML>\n<HEAD>\n"
                  "<TITLE>CANopen Objektverzeichnis</TITLE>\n"
                  " <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">\n"
                  " <META HTTP-EQUIV=\"Content-Style-Type\" CONTENT=\"text/css\">\n"
                  " <META NAME=\"Generator\" CONTENT=\"Ferrule XML Processor V1.0\">\n",
                  0),
        0u);
    // The description link turns backslashes into forward slashes and adds the file scheme,
    // whereas the source file entry near the end of the page keeps the path as set.
    EXPECT_TRUE(
        Has(got,
            " <META NAME=\"Description\" CONTENT=\"file://C:/dir/dev.eds\">\n"
            " <LINK REL=STYLESHEET TYPE=\"text/css\" HREF=\"./CANopenXml.css\">\n</HEAD>\n<BODY "
            "LANG=DE>\n"
            "<H1 CLASS=\"cox\">Objektverzeichnis</H1>\ngerman file text\n"
            "<H2 CLASS=\"cox\"><A NAME=\"obj\">Objektebeschreibung</A></H2>\n<!-- Object 1000h"));
    // The copyright banner ends with the current year.
    const std::time_t now = std::time(nullptr);
    // tm_year counts from 1900, so a value of 124 stands for 2024.
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_TRUE(
        Has(got, " <META NAME=\"Copyright\" CONTENT=\"Copyright (c) the ferrule developers, " +
                     std::to_string(1900 + local.tm_year) + "\">\n"));
    // These must run before the emergency and device parts are attached below; their headings
    // appear only once those parts exist.
    EXPECT_FALSE(Has(got, "english file text"));
    EXPECT_FALSE(Has(got, "Fehlermeldungen"));
    // E4 is the a-umlaut in ISO-8859-1, the charset the page declares. The escape ends at the "t";
    // a following hex digit would be taken into it.
    EXPECT_FALSE(Has(got, "Ger\xE4teinformation"));
    EXPECT_TRUE(Has(
        got,
        "<!-- File information -->\n<H2 CLASS=\"cox\">Dateiinformationen</H2>\n"
        "<P  CLASS=\"coo\">Autor:</P>\n<P  CLASS=\"cox\">Me</P>\n<P  CLASS=\"coo\">Datum:</P>\n"));
    EXPECT_TRUE(Has(got,
                    "<P  CLASS=\"coo\">Quelldatei:</P>\n<P  CLASS=\"cox\">C:\\dir\\dev.eds</P>\n"
                    "<P  CLASS=\"coo\">HTML Zieldatei:</P>\n<P  CLASS=\"cox\">" +
                        target +
                        "</P>\n"
                        "<P  CLASS=\"coo\">Generierungsdatum:</P>\n"));
    EXPECT_TRUE(Has(got,
                    "<P  CLASS=\"coo\">XML/HTML Generator:</P>\n<P  CLASS=\"cox\"><I><B>Ferrule "
                    "XML Processor</B>, "
                    "Version 1.0</I></P>\n<P  CLASS=\"cox\"><SPAN STYLE='font-family:\"Courier "
                    "New\";font-size:9.0pt'>"));
    // Four identification lines for the whole description.
    size_t span = got.find("9.0pt'>");
    size_t end = got.find("</SPAN>", span);
    std::string ids = got.substr(span, end - span);
    // Separators are counted, not lines: three BR tags divide four lines.
    int brs = 0;
    for (size_t p = ids.find("<BR>"); p != std::string::npos; p = ids.find("<BR>", p + 1)) ++brs;
    EXPECT_EQ(brs, 3);
    EXPECT_TRUE(Has(got, "</BODY>\n</HTML>\n<!-- "));

    // Empty parts are enough to bring their sections into the page, which is written over the
    // earlier one.
    root.SetEmergency(std::make_unique<CCANopenEmergency>());
    root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    ASSERT_TRUE(root.WriteHtml(target));
    got = Lf(testutil::ReadAll(target));
    size_t emc = got.find(
        "<!-- Emergency messages -->\n<H2 CLASS=\"cox\"><A "
        "NAME=\"emc\">Fehlermeldungen</A></H2>\n");
    size_t dev = got.find(
        "<!-- Device information -->\n<H2 CLASS=\"cox\"><A "
        "NAME=\"dev\">Ger\xE4teinformation</A></H2>\n");
    // Both positions need their own test, since a missing device section would be npos and still
    // satisfy the order check.
    EXPECT_NE(emc, std::string::npos);
    EXPECT_NE(dev, std::string::npos);
    EXPECT_LT(emc, dev);
}

TEST(HtmlPages, ObjectAndDevicePages) {
    testutil::TempDir dir;
    CCANopenObject o(0x1018);
    o.SetObjectCode(9);
    o.AddEntry(0);
    std::string target = dir.File("~FRL0815.html");
    ASSERT_TRUE(o.WriteHtmlPage(target, "DeviceInfo", "1.0", "D:\\x.xml"));
    std::string got = Lf(testutil::ReadAll(target));
    EXPECT_TRUE(Has(got, "<TITLE>DeviceInfo</TITLE>\n"));
    EXPECT_TRUE(Has(got,
                    "<!-- File information -->\n<H3 CLASS=\"cox\">Dateiinformationen</H3>\n<P  "
                    "CLASS=\"coo\">Quelldatei:"));
    // Holds for the entire page, so the object above must stay free of multi-line values, which
    // would add BR tags of their own.
    EXPECT_FALSE(Has(got, "<BR>")); // a single identification line

    CCANopenDeviceInfo d;
    // Overwrites the object page. Here the file information heading is an H2, while the object
    // page uses an H3.
    ASSERT_TRUE(d.WriteHtmlPage(target, "DeviceInfo", "1.0", "D:\\x.xml"));
    got = Lf(testutil::ReadAll(target));
    EXPECT_TRUE(Has(got,
                    "<BODY LANG=DE>\n<!-- Device information -->\n<H2 CLASS=\"cox\"><A "
                    "NAME=\"dev\">Ger\xE4teinformation</A></H2>\n"
                    "<P  CLASS=\"cxx\">Device Description</P>\n"));
    EXPECT_TRUE(Has(got, "<!-- File information -->\n<H2 CLASS=\"cox\">Dateiinformationen</H2>\n"));

    // All three page writers report a target that cannot be created through their return value.
    EXPECT_FALSE(o.WriteHtmlPage("/nonexistent-dir/p.html", "t", "1.0", ""));
    EXPECT_FALSE(d.WriteHtmlPage("/nonexistent-dir/p.html", "t", "1.0", ""));
    CCANopen root;
    EXPECT_FALSE(root.WriteHtml("/nonexistent-dir/p.html"));
}

TEST(HtmlCorpus, EveryFileExports) {
    const char *corpus = std::getenv("FERRULE_CORPUS");
    // The corpus directory is required: without the variable the test fails instead of being
    // skipped.
    ASSERT_NE(corpus, nullptr);
    testutil::TempDir dir;
    int exported = 0;
    for (const auto &ent : std::filesystem::directory_iterator(corpus)) {
        std::string path = ent.path().string();
        if (ent.path().extension() == ".tsv") continue;
        CCANopen root;
        // A file the reader rejects is passed over silently, so the count at the end is what
        // catches a reader that rejects too much.
        if (!ReadDescriptionFile(path, root)) continue;
        // Adds the path to any failure message in this iteration; without it the failing corpus
        // file could not be identified.
        SCOPED_TRACE(path);
        // The same target serves every iteration, so each export has to replace the previous page
        // completely.
        std::string target = dir.File("all.htm");
        ASSERT_TRUE(root.WriteHtml(target));
        std::string got = testutil::ReadAll(target);
        // The text is compared raw here, without Lf, so the CR LF endings at the close of the page
        // are checked too.
        EXPECT_TRUE(Has(got, "</BODY>\r\n</HTML>\r\n"));
        for (int i = 0; i < root.ObjectCount(); ++i)
            EXPECT_TRUE(Has(got, ObjectAnchor(root.ObjectAt(i)->GetIndex())));
        if (root.GetDeviceInfo()) {
            ASSERT_TRUE(root.GetDeviceInfo()->WriteHtmlPage(dir.File("dev.html"), "DeviceInfo",
                                                            "1.0", path));
        }
        ++exported;
    }
    // At least 41 files must have been exported, which keeps an empty or mostly unreadable corpus
    // from passing.
    EXPECT_GT(exported, 40);
}

} // namespace
