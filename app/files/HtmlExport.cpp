// HTML export: the page writers (whole description, one object, device
// information) and the fragment writers of the model classes.  The pages are
// HTML 4 in ISO-8859-1; frame headings are German, table labels English.
//
// Fields that hold plain values (names, numbers, limits, paths) are written
// with "&", "<", ">" and '"' as character references, so that a value like
// "Client->Server" or "1 << 3" shows as written and cannot inject markup;
// the texts that carry markup by design (text block bodies, table cells,
// compatibility and restriction notes, error details, notes, citations) are
// written as stored.
#include "app/files/HtmlExport.h"

#include <ctime>
#include <string>

#include "platform/save_file.h"
#include "app/files/CANopenReader.h"
#include "app/files/IniReader.h"
#include "app/files/XmlOut.h"
#include "app/files/XmlReader.h"
#include "app/model/CANopen.h"
#include "app/model/CANopenTypes.h"

using ferrule_out::Capitalised;
using ferrule_out::CommentText;
using ferrule_out::Put;

namespace {

// Escaping must happen exactly once per value: a second pass would turn "&lt;" into "&amp;lt;" and
// show the reference itself on the page.
std::string H(const std::string &s) { return HtmlEscaped(s); }

// Copies byte by byte and replaces just the LF, so "a\nb" becomes "a<BR>b"; a CR stays as it is.
// Nothing is escaped here. Text that needs H() must pass through it before this call, because
// escaping afterwards would break up the inserted <BR> tags.
std::string LfToBr(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "<BR>";
        else out += c;
    }
    return out;
}

// A Reference, Compatibility or Restriction value: line feeds to <BR>, "-"
// when empty.
std::string Note(const std::string &s) { return s.empty() ? std::string("-") : LfToBr(s); }

// Label and value go into the markup unchanged, because callers also pass ready tags such as <EM>
// or <BR>. A caller with a plain value has to wrap it in H() itself.
std::string Row(const std::string &label, const std::string &value) {
    return "\t<TR ALIGN=\"left\" VALIGN=\"top\">\n\t\t<TD CLASS=\"cxx\">" + label +
           "</TD>\n\t\t<TD CLASS=\"cox\">" + value + "</TD>\n\t</TR>\n";
}
std::string RowEm(const std::string &label, const std::string &value) {
    return Row("<EM>" + label + "</EM>", "<EM>" + value + "</EM>");
}
// Differs from RowEm() only in the white space of the source: the closing </TR> follows the last
// cell after a tab instead of on its own line. The table looks the same in a browser.
std::string RowEmOpen(const std::string &label, const std::string &value) {
    return "\t<TR ALIGN=\"left\" VALIGN=\"top\">\n\t\t<TD CLASS=\"cxx\"><EM>" + label +
           "</EM></TD>\n\t\t<TD CLASS=\"cox\"><EM>" + value + "</EM></TD>\t</TR>\n";
}
// Writes TH cells instead of TD. The value is taken as markup, since the callers pass an <A NAME>
// anchor around the index or subindex.
std::string HeadRow(const char *label, const std::string &value) {
    return std::string(
               "\t<TR ALIGN=\"left\" VALIGN=\"top\">\n\t\t<TH CLASS=\"cxx\"><SPAN "
               "STYLE=\"font-variant:small-caps\">") +
           label + "</SPAN></TH>\n\t\t<TH CLASS=\"cox\">" + value + "</TH>\n\t</TR>\n";
}

const char kTableOpen[] = "<TABLE CLASS=\"cox\">\n";
const char kTableClose[] = "</TABLE>\n";
// \xE4 is the single ISO-8859-1 byte for "ä" and so agrees with the charset that WriteHead()
// declares. The hex escape ends at the "t" because that is no hex digit; a following letter from a
// to f would be read as part of the escape.
const char kDeviceHeading[] = "<H2 CLASS=\"cox\"><A NAME=\"dev\">Ger\xE4teinformation</A></H2>\n";

const char *ExportIdent() { return HtmlExportIdent(); }

// The page format wants the banner to end with the current year.
std::string Copyright() {
    return "Copyright (c) the ferrule developers, " + ferrule_out::CurrentYear();
}

// Asks for language 0. CCANopenText::WriteHtml() writes nothing for a block of another language,
// so such blocks drop out here without a trace on the page.
void WriteTexts(std::FILE *f, const CCANopenTextList &texts) {
    for (const CCANopenText &t : texts) t.WriteHtml(f, 0);
}

void WriteHead(std::FILE *f, const std::string &title, const std::string &version,
               const std::string &source) {
    Put(f,
        "<!--DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
        "\"http://www.w3.org/TR/html4/loose.dtd\"-->\n<HTML>\n");
    // The head is collected in one string because the backslash loop below runs over all of it,
    // title and version included. Text that must keep its backslashes has to be written by a
    // separate Put() after that loop.
    std::string head = "<HEAD>\n<TITLE>" + H(title) + "</TITLE>\n";
    head += " <META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">\n";
    head += " <META HTTP-EQUIV=\"Content-Style-Type\" CONTENT=\"text/css\">\n";
    head += " <META NAME=\"Generator\" CONTENT=\"Ferrule XML Processor V" + H(version) + "\">\n";
    head += " <META NAME=\"Originator\" CONTENT=\"" + std::string(ExportIdent()) + "\">\n";
    head += " <META NAME=\"Copyright\" CONTENT=\"" + Copyright() + "\">\n";
    head += " <META NAME=\"Description\" CONTENT=\"file://" + H(source) + "\">\n";
    head += " <LINK REL=STYLESHEET TYPE=\"text/css\" HREF=\"./CANopenXml.css\">\n";
    // A Windows source path becomes a usable file:// address.
    for (char &c : head)
        if (c == '\\') c = '/';
    Put(f, head);
    Put(f, "</HEAD>\n<BODY LANG=DE>\n");
}

// Closes the page, so it has to be the last writer called before Commit(). Source, target and
// version are escaped here; idents is inserted as markup, since CCANopen::WriteHtml() joins
// several texts with <BR>.
void WriteFoot(std::FILE *f, const std::string &source, const std::string &target,
               const std::string &version, const std::string &idents) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[96];
    std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S %Z", &tm);
    std::string out;
    out += "<P  CLASS=\"coo\">Quelldatei:</P>\n<P  CLASS=\"cox\">" + H(source) + "</P>\n";
    out += "<P  CLASS=\"coo\">HTML Zieldatei:</P>\n<P  CLASS=\"cox\">" + H(target) + "</P>\n";
    out += "<P  CLASS=\"coo\">Generierungsdatum:</P>\n<P  CLASS=\"cox\">" + std::string(date) +
           "</P>\n";
    out +=
        "<P  CLASS=\"coo\">XML/HTML Generator:</P>\n<P  CLASS=\"cox\"><I><B>Ferrule XML "
        "Processor</B>, Version " +
        H(version) + "</I></P>\n";
    // The style attribute is set in single quotes because the font name inside it needs the double
    // quotes.
    out += "<P  CLASS=\"cox\"><SPAN STYLE='font-family:\"Courier New\";font-size:9.0pt'>" + idents +
           "</SPAN></P>\n";
    out +=
        "<P  CLASS=\"coo\">Ferrule XML Processor:</P>\n<P  CLASS=\"cox\">" + Copyright() + "</P>\n";
    out += "</BODY>\n</HTML>\n";
    out += "<!-- ------------------------------------------------------------- -->\n";
    out += "<!-- Generated by the Ferrule XML Processor from a CANopen         -->\n";
    out += "<!-- device description; edit the description, not this page.      -->\n";
    out += "<!-- End of page                                                   -->\n";
    Put(f, out);
}

// Writes the heading in first once, ahead of the first table that is not empty. The caller holds
// written across the calls of one group and sets it back to false before the next group. If only
// subindexes 1 and 2 have a table, the output is the heading, "Subindex 01h" with its table, then
// "Subindex 02h" with its table.
void WriteTableWithLabel(std::FILE *f, const CCANopenTable &t, const char *first, bool &written,
                         unsigned sub, bool withSubindex) {
    // This test must come before the heading is written, so that a group with nothing but empty
    // tables leaves no heading behind.
    if (t.IsEmpty()) return;
    if (!written) {
        Put(f, first);
        written = true;
    }
    if (withSubindex) Put(f, ferrule_out::Format("<P  CLASS=\"coo\">Subindex %02Xh</P>\n", sub));
    t.WriteHtml(f);
}

// An entry's text blocks under a heading with its subindex and name.
void WriteEntryTexts(std::FILE *f, unsigned idx, const CCANopenObjectEntry &e) {
    if (e.Texts().IsEmpty()) return;
    const unsigned sub = e.GetSubindex();
    // Text headings use the anchor prefix "obj", the description tables use "idx". Index 1018h
    // with subindex 1 gives "obj1018sub01" here and "idx1018sub01" in the table, so a link can aim
    // at either place.
    Put(f, ferrule_out::Format("<H4 CLASS=\"cox\">Subindex <A "
                               "NAME=\"obj%04Xsub%02X\">%02Xh</A>&nbsp;&nbsp; <EM>",
                               idx, sub, sub) +
               H(Capitalised(e.GetParameterName())) + "</EM></H4>\n");
    WriteTexts(f, e.Texts());
}

// The rows an entry's table has in both layouts: access to restriction.
std::string AccessRows(const CCANopenObjectEntry &e) {
    // Range and default value are plain values and are escaped, as a limit may hold "<" or "&".
    // The restriction may carry markup and goes through Note() alone. An empty default value shows
    // as "No".
    std::string out = Row("Access", AccessTypeText(e.GetAccess()));
    out += Row("PDO Mapping", PdoMappingText(e.GetPdoMapping()));
    out += Row("Value Range", H(e.ValueRangeText()));
    out += Row("Default Value",
               e.GetDefaultValue().empty() ? std::string("No") : H(e.GetDefaultValue()));
    out += RowEm("Storable", StorableText(e.GetStorable()));
    out += RowEmOpen("Restriction", Note(e.GetRestriction()));
    return out;
}

} // namespace

const char *HtmlExportIdent() { return "HtmlExport.cpp: ferrule HTML export 1.0"; }

// ---- fragments ------------------------------------------------------------

void CCANopenText::WriteHtml(std::FILE *f, int language) const {
    // A null file or a language other than the requested one writes nothing at all, not even the
    // anchor, so links to a block in another language find no target on the page.
    if (!f || m_Language != language) return;
    std::string out;
    if (!m_Anchor.empty()) out += "<A   NAME=\"" + H(m_Anchor) + "\"></A>\n";
    if (!m_Bookmark.empty()) out += "<P  CLASS=\"coo\">" + H(m_Bookmark) + "</P>\n";
    out += m_Body + "\n";
    Put(f, out);
}

// Builds the whole table in memory and writes it with one Put(). Cells are inserted as stored,
// since they may carry markup. The first column has the class "cxx", the further ones "cox".
void CCANopenTable::WriteHtml(std::FILE *f) const {
    if (!f) return;
    std::string out = kTableOpen;
    if (HasHead()) {
        out += "\t<TR ALIGN=\"left\" VALIGN=\"top\">\n\t\t<TH CLASS=\"cxx\">" + HeadCell(0) +
               "</TH>\n";
        // Row -1 stands for the head row in CellCount(). Column 0 is already written above, so
        // both cell loops start at 1.
        for (int c = 1; c < CellCount(-1); ++c)
            out += "\t\t<TH CLASS=\"cox\">" + HeadCell(c) + "</TH>\n";
        out += "\t</TR>\n";
    }
    for (int r = 0; r < RowCount(); ++r) {
        // Row numbers may have gaps: a number below RowCount() without a row is passed over and
        // leaves no empty line in the table.
        if (!HasRow(r)) continue;
        out +=
            "\t<TR ALIGN=\"left\" VALIGN=\"top\">\n\t\t<TD CLASS=\"cxx\">" + Cell(r, 0) + "</TD>\n";
        for (int c = 1; c < CellCount(r); ++c)
            out += "\t\t<TD CLASS=\"cox\">" + Cell(r, c) + "</TD>\n";
        out += "\t</TR>\n";
    }
    out += kTableClose;
    Put(f, out);
}

// Text blocks go straight to the file while tables are first collected in out. Each collected
// piece therefore has to be written with Put() before the next WriteTexts() or
// WriteTableWithLabel() call, or the parts of the page would change places.
void CCANopenObject::WriteHtml(std::FILE *f) const {
    if (!f) return;
    using ferrule_out::Format;
    const unsigned idx = m_Index;
    const std::string name = Capitalised(m_ObjectName);
    // Character references are not decoded inside an HTML comment and "-->" would end it, so the
    // name passes through CommentText() here and through H() in the visible heading.
    std::string out = Format("<!-- Object %04Xh: ", idx) + CommentText(name) + " -->\n";
    out += Format("<H3 CLASS=\"cox\">Objekt <A NAME=\"obj%04X\">%04Xh</A>&nbsp;&nbsp; <EM>", idx,
                  idx) +
           H(name) + "</EM></H3>\n";
    Put(f, out);
    WriteTexts(f, LeadingTexts());

    // An object with no entry at all counts as compound too: the loops below then write no entry
    // tables. The other branch is thus entered with exactly one entry, which is what makes its
    // EntryAt(0) valid.
    const bool compound = HasSubEntries() || EntryCount() != 1;
    // Starts out afresh, because its former content is already in the file. A simple object has no
    // table with a subindex row, so its heading carries the anchor "idx....sub00" as well, and a
    // link to subindex 0 works for both layouts.
    if (compound)
        out = Format("<P  CLASS=\"cxx\"><A NAME=\"idx%04X\">Object Description</A></P>\n", idx);
    else
        out = Format(
            "<P  CLASS=\"cxx\"><A NAME=\"idx%04X\">Object</A> <A "
            "NAME=\"idx%04Xsub00\">Description</A></P>\n",
            idx, idx);
    out += kTableOpen;
    out += HeadRow("Index", Format("<A NAME=\"idx%04X\">%04Xh</A>", idx, idx));
    out += Row("Name", H(m_ObjectName));
    out += Row("Object Code", ObjectCodeText(m_ObjectCode));
    out += Row("Data Type", ObjectDataTypeText(m_DataType));
    out += Row("Category", CategoryText(m_Category));
    // The order matters: H() first, then Note(). The other way round the <BR> tags made from line
    // feeds would be escaped and shown as text. The compatibility note may hold markup, so it
    // skips H().
    out += RowEmOpen("Reference", Note(H(ProfileReferenceText())));
    out += RowEmOpen("Compatibility", Note(GetCompatibility()));
    out += kTableClose;
    Put(f, out);

    if (compound) {
        out = Format("<P  CLASS=\"cxx\"><A NAME=\"idx%04Xsub00\">Entry Description</A></P>\n", idx);
        for (const CCANopenObjectEntry &e : m_Entries) {
            const unsigned sub = e.GetSubindex();
            out += kTableOpen;
            out += HeadRow("Subindex", Format("<A NAME=\"idx%04Xsub%02X\">%02Xh</A>",
                                              unsigned(e.GetIndex()), sub, sub));
            out += Row("Description", H(e.GetParameterName()));
            out += Row("Data Type", EntryDataTypeText(e.GetDataType()));
            out += Row("Entry Category", CategoryText(e.GetCategory()));
            out += AccessRows(e);
            out += RowEmOpen("Compatibility", Note(e.GetCompatibility()));
            out += kTableClose;
        }
        Put(f, out);
        // The entries are walked once per kind of content: all formats, then all values, then the
        // middle texts, then the entry texts. Each table group needs its own reset of written to
        // get its heading.
        bool written = false;
        for (const CCANopenObjectEntry &e : m_Entries)
            WriteTableWithLabel(f, e.Format(), "<P  CLASS=\"cxx\">Format Description</P>\n",
                                written, e.GetSubindex(), true);
        written = false;
        for (const CCANopenObjectEntry &e : m_Entries)
            WriteTableWithLabel(f, e.Values(), "<P  CLASS=\"cxx\">Value Description</P>\n", written,
                                e.GetSubindex(), true);
        WriteTexts(f, MiddleTexts());
        for (const CCANopenObjectEntry &e : m_Entries) WriteEntryTexts(f, idx, e);
    } else {
        const CCANopenObjectEntry &e = *EntryAt(0);
        out = "<P  CLASS=\"cxx\">Entry Description</P>\n";
        out += kTableOpen;
        out += AccessRows(e);
        out += kTableClose;
        Put(f, out);
        bool written = false;
        // With a single entry the subindex line above the table would say nothing, so withSubindex
        // is false and the 0 passed as sub is not used.
        WriteTableWithLabel(f, e.Format(), "<P  CLASS=\"cxx\">Format Description</P>\n", written, 0,
                            false);
        written = false;
        WriteTableWithLabel(f, e.Values(), "<P  CLASS=\"cxx\">Value Description</P>\n", written, 0,
                            false);
        WriteTexts(f, MiddleTexts());
        WriteEntryTexts(f, idx, e);
    }
    WriteTexts(f, DetailedTexts());
}

void CCANopenDeviceInfo::WriteHtml(std::FILE *f) const {
    if (!f) return;
    using ferrule_out::Format;
    WriteTexts(f, m_LeadingTexts);
    // Made for formats with "%ssupported": true yields "supported", false yields "not supported".
    // The blank belongs to the returned word, so the formats have none before "supported".
    auto sup = [](bool flag) { return flag ? "" : "not "; };
    std::string out = "<P  CLASS=\"cxx\">Device Description</P>\n";
    out += kTableOpen;
    out += Row("Product Name", H(m_ProductName));
    out += Row("Vendor Name", H(m_VendorName));
    out += Row("Vendor Id.", Format("%08lXh (%lu)", static_cast<unsigned long>(m_VendorNumber),
                                    static_cast<unsigned long>(m_VendorNumber)));
    out += Row("Product Code", Format("%08lXh (%lu)", static_cast<unsigned long>(m_ProductNumber),
                                      static_cast<unsigned long>(m_ProductNumber)));
    // The upper and lower 16 bits are shown as two decimal numbers: 0x00010002 becomes "00010002h
    // (V1.2)".
    out += Row("Revision No.",
               Format("%08lXh (V%lu.%lu)", static_cast<unsigned long>(m_RevisionNumber),
                      static_cast<unsigned long>(m_RevisionNumber >> 16),
                      static_cast<unsigned long>(m_RevisionNumber & 0xFFFF)));
    out += Row("Order Code", H(m_OrderCode));
    // The order must match the index of m_BaudRates, where 0 is 1000 kbit/s. If BAUDRATE_COUNT
    // grew without a new name here, the missing element would be a null pointer passed to "%s".
    static const char *const kRates[BAUDRATE_COUNT] = {"1000", "800", "500", "250", "125",
                                                       "100",  "50",  "20",  "10"};
    for (int i = 0; i < BAUDRATE_COUNT; ++i) {
        if (i == 5) continue; // 100 kbit/s has no row
        // The label shows the array index, not a running number, so "Baudrate 4" (125 kBit/s) is
        // followed by "Baudrate 6" (50 kBit/s).
        out += Row(Format("Baudrate %i", i),
                   Format("%s kBit/s %ssupported.", kRates[i], sup(m_BaudRates[i])));
    }
    out += Row("NMT", Format("Boot-up master functionality is %ssupported.<BR>Boot-up slave "
                             "functionality is %ssupported.",
                             sup(m_SimpleBootUpMaster), sup(m_SimpleBootUpSlave)));
    // Granularity 0 reads "0 (not modifiable)", while 8 reads "8 Bit."
    out += Row("PDO", Format("%u Receive PDO(s) supported.<BR>%u Transmit PDO(s) "
                             "supported.<BR>Mapping granularity: %u %s",
                             unsigned(m_NrOfRXPDO), unsigned(m_NrOfTXPDO), unsigned(m_Granularity),
                             m_Granularity != 0 ? "Bit." : "(not modifiable)"));
    out += Row("DS-301", Format("Group messaging is %ssupported.", sup(m_GroupMessaging)));
    out += Row("DSP-302",
               Format("Dynamic channels are %ssupported.", sup(m_DynamicChannelsSupported)));
    out += Row("DSP-305", Format("LSS functionality is %ssupported.", sup(m_LSS_Supported)));
    out += RowEm("DSP-306", "EDS Version " + H(m_Version));
    out += kTableClose;
    if (!m_Documents.IsEmpty()) {
        out += "<P  CLASS=\"cxx\">Referenced Documents</P>\n";
        out += kTableOpen;
        // The number is a plain value and is escaped; the citation is inserted as stored because
        // it may contain markup.
        for (const CCANopenDeviceProfile &d : m_Documents)
            out += Row(H(d.GetNumber()), d.CitationText());
        out += kTableClose;
    }
    Put(f, out);
    WriteTexts(f, m_TrailingTexts);
}

void CCANopenEmergency::WriteHtml(std::FILE *f) const {
    if (!f) return;
    using ferrule_out::Format;
    WriteTexts(f, m_LeadingTexts);
    std::string out = "<P  CLASS=\"cxx\"><A NAME=\"emcCode\">Emergency Messages</A></P>\n";
    out += kTableOpen;
    for (const CCANopenEmergencyCode &c : m_Codes) {
        // Keeps the low 16 bits so that "%04X" gives four digits: 0xFFFF8130 shows as 8130h. The
        // detail headings below mask in the same way, so table and heading agree.
        unsigned code = unsigned(c.GetCode()) & 0xFFFFu;
        out += Format(
                   "\t<TR ALIGN=\"left\" VALIGN=\"top\">\n\t\t<TD CLASS=\"cxx\"><A "
                   "NAME=\"#emc%04X\">%04Xh</A></TD>\n",
                   code, code) +
               "\t\t<TD CLASS=\"cox\">" + H(c.GetText()) + "</TD>\n\t</TR>\n";
    }
    out += kTableClose;
    // A second pass, so that the table stays in one piece and the details follow it. A code
    // without details appears in the table alone.
    for (const CCANopenEmergencyCode &c : m_Codes) {
        if (c.GetDetails().empty()) continue;
        out += Format("<H4 CLASS=\"cox\">Error %04Xh&nbsp;&nbsp; <EM>",
                      unsigned(c.GetCode()) & 0xFFFFu) +
               H(c.GetText()) + "</EM></H4>\n";
        out += "<P  CLASS=\"cox\">" + c.GetDetails() + "</P>\n";
    }
    Put(f, out);
    WriteTexts(f, m_TrailingTexts);
}

// ---- pages ------------------------------------------------------------------

bool CCANopenObject::WriteHtmlPage(const std::string &path, const std::string &title,
                                   const std::string &version, const std::string &source) const {
    // Title, version and source come from the caller, because they belong to the whole description
    // and not to one object. Without an open file the method returns false before writing
    // anything.
    plat::SaveFile save(path);
    std::FILE *f = save.file();
    if (!f) return false;
    WriteHead(f, title, version, source);
    WriteHtml(f);
    Put(f, "<!-- File information -->\n<H3 CLASS=\"cox\">Dateiinformationen</H3>\n");
    WriteFoot(f, source, path, version, ExportIdent());
    // The results of the single Put() calls are not looked at, so the return value of Commit() is
    // what tells the caller whether the page was written.
    return save.Commit();
}

bool CCANopenDeviceInfo::WriteHtmlPage(const std::string &path, const std::string &title,
                                       const std::string &version,
                                       const std::string &source) const {
    plat::SaveFile save(path);
    std::FILE *f = save.file();
    if (!f) return false;
    WriteHead(f, title, version, source);
    // The heading is written by the page writers and not by WriteHtml(). The full export uses the
    // same constant, so the anchor "dev" is the same on both pages.
    Put(f, std::string("<!-- Device information -->\n") + kDeviceHeading);
    WriteHtml(f);
    Put(f, "<!-- File information -->\n<H2 CLASS=\"cox\">Dateiinformationen</H2>\n");
    WriteFoot(f, source, path, version, ExportIdent());
    return save.Commit();
}

// Puts the page together in reading order: head, file texts, dictionary with its objects, closing
// texts, emergency messages, device information, file information and foot. The emergency and
// device parts, headings included, appear only if the description has them.
bool CCANopen::WriteHtml(const std::string &path) const {
    plat::SaveFile save(path);
    std::FILE *f = save.file();
    if (!f) return false;
    const std::string title =
        m_Description.empty() ? std::string("CANopen Objektverzeichnis") : m_Description;
    WriteHead(f, title, m_Version, m_FilePath);
    Put(f, "<H1 CLASS=\"cox\">Objektverzeichnis</H1>\n");
    WriteTexts(f, m_FileTexts);
    Put(f, "<H2 CLASS=\"cox\"><A NAME=\"obj\">Objektebeschreibung</A></H2>\n");
    WriteTexts(f, m_DictionaryTexts);
    for (const CCANopenObject &o : m_Objects) o.WriteHtml(f);
    WriteTexts(f, m_ClosingTexts);
    if (m_Emergency) {
        Put(f,
            "<!-- Emergency messages -->\n<H2 CLASS=\"cox\"><A "
            "NAME=\"emc\">Fehlermeldungen</A></H2>\n");
        m_Emergency->WriteHtml(f);
    }
    if (m_DeviceInfo) {
        Put(f, std::string("<!-- Device information -->\n") + kDeviceHeading);
        m_DeviceInfo->WriteHtml(f);
    }
    // Author and company are left out when empty, whereas the date line is written in any case.
    // The notes below go in unescaped, since they may carry markup.
    std::string out = "<!-- File information -->\n<H2 CLASS=\"cox\">Dateiinformationen</H2>\n";
    if (!m_Author.empty())
        out += "<P  CLASS=\"coo\">Autor:</P>\n<P  CLASS=\"cox\">" + H(m_Author) + "</P>\n";
    if (!m_Company.empty())
        out += "<P  CLASS=\"coo\">Firma:</P>\n<P  CLASS=\"cox\">" + H(m_Company) + "</P>\n";
    out += "<P  CLASS=\"coo\">Datum:</P>\n<P  CLASS=\"cox\">" + H(m_Date) + " " + H(m_Time) +
           "  <EM>Revision:</EM> " + H(m_Revision) + "</P>\n";
    if (!m_Notes.empty()) out += m_Notes + "\n";
    Put(f, out);
    // The leading std::string makes the + operators join text instead of adding pointers. The <BR>
    // tags reach the page as tags because WriteFoot() does not escape this argument.
    const std::string idents = std::string(CCANopen::Ident()) + "<BR>" + CCANopenReader::Ident() +
                               "<BR>" + CXmlReader::Ident() + "<BR>" + CIniReader::Ident();
    WriteFoot(f, m_FilePath, path, m_Version, idents);
    return save.Commit();
}
