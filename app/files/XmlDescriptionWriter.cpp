// The XML device description, writing: the WriteXml members of the model
// classes.  The reader is in XmlDescriptionReader.cpp.
#include "app/files/XmlDescription.h"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/save_file.h"
#include "app/files/XmlOut.h"
#include "app/model/CANopen.h"
#include "app/model/TextCompare.h"

using ferrule_out::Capitalised;
using ferrule_out::CommentText;
using ferrule_out::Put;

namespace {

// ---- writing helpers -----------------------------------------------------

bool StartsBr(std::string_view s, size_t i) { return StartsWithNoCase(s.substr(i), "<br />"); }

// A text goes into a CDATA section when it holds a "<" that does not begin a
// "<br />" line break: markup (a tag closed by a later ">") as well as a lone
// "<", which would otherwise make the written file unreadable.
bool NeedsCData(std::string_view s) {
    // The search resumes one past the last hit, so each "<" is tested on its own: "a<b" gives true
    // at once, while a text whose "<" signs all begin line breaks runs to the end and gives false.
    for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1))
        if (!StartsBr(s, i)) return true;
    return false;
}

// CDATA content.  The reader ends a section at "]]" and rejects a "]]" that
// is not followed by ">", so every "]]" of the text is split over two
// sections: the first ends in "] " (the reader trims the blank), the next
// starts with the second "]".
std::string CDataBody(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        // The test looks one character ahead at each "]", so a run is split between each
        // neighbouring pair: "a]]b" becomes two sections, and "]]]" becomes three. The second
        // bracket is not skipped, because it may itself start the next pair.
        if (s[i] == ']' && i + 1 < s.size() && s[i + 1] == ']') out += " ]]><![CDATA[";
    }
    return out;
}

// A whole CDATA section; a text ending in "]" gets a blank before the
// closing "]]>" for the same reason.
std::string CDataSection(std::string_view s) {
    std::string out = "<![CDATA[" + CDataBody(s);
    // CDataBody sees pairs inside the text only. In "x]" the last bracket has no partner there,
    // but it would form one with the closing brackets added below.
    if (!s.empty() && s.back() == ']') out += ' ';
    return out + "]]>";
}

// Content of an element that carries a plain text (names, keywords, units).
std::string Plain(const std::string &s) { return NeedsCData(s) ? CDataSection(s) : s; }

// Every line feed becomes "<br />", a line feed and the indentation of the
// element's children.
std::string LineBreaks(const std::string &s, const char *indent) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Other characters pass through unchanged. "a" and "b" parted by one line feed become "a",
        // the break, a real line feed, the indent and "b", so the indent becomes part of the
        // element's content.
        if (c == '\n') {
            out += "<br />\n";
            out += indent;
        } else {
            out += c;
        }
    }
    return out;
}

// A text element with the line-break and markup rules.
std::string BrokenElement(const char *indent, const char *name, const std::string &text,
                          const char *childIndent) {
    std::string body = LineBreaks(text, childIndent);
    std::string out = std::string(indent) + "<" + name + ">";
    // Testing the original text gives the same answer as testing the body, since the breaks that
    // LineBreaks adds are the one form NeedsCData lets pass. When a section is needed, the added
    // breaks and indentation end up inside it.
    out += NeedsCData(text) ? CDataSection(body) : body;
    out += std::string("</") + name + ">\n";
    return out;
}

// Quoted attribute value.  Values are written as they stand; one that holds a
// double quote (and no single quote) is put between single quotes, which the
// reader accepts alike.
std::string Q(const std::string &v) {
    // A value such as 5" goes between single quotes, and one such as it's falls through to the
    // next line and goes between double quotes.
    if (v.find('"') != std::string::npos && v.find('\'') == std::string::npos) return "'" + v + "'";
    if (v.find('"') == std::string::npos) return "\"" + v + "\"";
    std::string w = v; // both quote kinds: the double quotes cannot be kept
    // The replacement works on the copy. A value a"b'c is written as a'b'c between double quotes,
    // so it reads back changed.
    for (char &c : w)
        if (c == '"') c = '\'';
    return "\"" + w + "\"";
}

// A 16-bit value for an attribute read back as hexadecimal: four digits, or,
// when the first digit would be 0, "0x" and four digits (the reader takes a
// leading 0 only after "0x", so "0020" would not read back).
std::string Hex4(unsigned v) {
    // The mask keeps the low 16 bits, so a wider or sign-extended value still gives four digits:
    // 0xFFFF8130 becomes 8130.
    v &= 0xFFFFu;
    // 0x1000 is the smallest value whose first of four digits is not 0. So 0x1000 is written as
    // 1000, but 0x0FFF as 0x0FFF.
    return ferrule_out::Format(v < 0x1000 ? "0x%04X" : "%04X", v);
}

// Writes straight to the file in list order. A caller that collects output in a string must Put
// that string first, or the texts land ahead of it.
void WriteTexts(std::FILE *f, const CCANopenTextList &texts, int indent) {
    for (const CCANopenText &t : texts) t.WriteXml(f, indent);
}

// Builds the whole table as one string, an optional head row followed by the data rows, and writes
// it in a single Put. An empty table leaves no element at all. Cells get the CDATA rule but do not
// go through LineBreaks, so a line feed in a cell is not turned into a break.
void WriteTable(std::FILE *f, const CCANopenTable &table, const char *name) {
    if (table.IsEmpty()) return;
    auto cell = [](const std::string &c) { return NeedsCData(c) ? CDataSection(c) : c; };
    // The name is padded to six characters to keep the State attribute aligned. Both names passed
    // in this file already have six letters, so the padding adds nothing for them.
    std::string out = ferrule_out::Format("\t\t\t<%-6s     State=", name) +
                      Q(StateText(table.GetState())) + ">\n";
    if (table.HasHead()) {
        // The first cell goes out ahead of the loop, so the separators stand between cells: three
        // cells give two tab elements and none at either end.
        out += "\t\t\t  <Head>" + cell(table.HeadCell(0));
        // Row -1 stands for the head when asking for a cell count; data rows count from 0.
        for (int c = 1; c < table.CellCount(-1); ++c) out += "<tab />" + cell(table.HeadCell(c));
        out += "</Head>\n";
    }
    // The cell count is asked for per row, so rows may differ in length from one another and from
    // the head.
    for (int r = 0; r < table.RowCount(); ++r) {
        out += "\t\t\t  <Data>" + cell(table.Cell(r, 0));
        for (int c = 1; c < table.CellCount(r); ++c) out += "<tab />" + cell(table.Cell(r, c));
        out += "</Data>\n";
    }
    out += ferrule_out::Format("\t\t\t</%s>\n", name);
    Put(f, out);
}

} // namespace

// ---- writers -------------------------------------------------------------

void CCANopenText::WriteXml(std::FILE *f, int indent) const {
    if (!f) return;
    // At least one tab is kept. Without this a negative indent would turn into a huge size in the
    // cast below, and the string constructor would throw.
    if (indent < 1) indent = 1;
    std::string t(static_cast<size_t>(indent), '\t');
    // Language and State are written even when the others are missing. The optional attributes
    // bring their own line, and State comes last because its line also closes the start tag.
    std::string out = t + "<Text    Language=" + Q(LanguageText(m_Language)) + "\n";
    if (!m_Bookmark.empty()) out += t + "         Bookmark=" + Q(m_Bookmark) + "\n";
    if (!m_Keyword.empty()) out += t + "          Keyword=" + Q(m_Keyword) + "\n";
    if (!m_Anchor.empty()) out += t + "           Anchor=" + Q(m_Anchor) + "\n";
    if (!m_Author.empty()) out += t + "           Author=" + Q(m_Author) + "\n";
    if (!m_Date.empty()) out += t + "             Date=" + Q(m_Date) + "\n";
    if (!m_Time.empty()) out += t + "             Time=" + Q(m_Time) + "\n";
    out += t + "            State=" + Q(StateText(m_State)) + ">\n";
    // The body is put in a CDATA section whatever it holds, so NeedsCData is not asked, and its
    // line feeds stay real line feeds. CDataSection's extra blank is not needed: the line feed
    // after the body already parts a final "]" from the closing brackets.
    out += t + "<![CDATA[\n" + t + "\t" + CDataBody(m_Body) + "\n" + t + "  ]]>\n";
    out += t + "</Text>\n";
    Put(f, out);
}

// Writes one self-closing element. Number is there even when empty; the other attributes appear
// only when filled, each starting a new line and ending in a blank. With Number alone the element
// therefore fits on one line.
void CCANopenDeviceProfile::WriteXml(std::FILE *f) const {
    if (!f) return;
    std::string out = "\t\t<Document Number=" + Q(m_Number) + " ";
    if (!m_Title.empty()) out += "\n\t\t           Title=" + Q(m_Title) + " ";
    if (!m_Version.empty()) out += "\n\t\t         Version=" + Q(m_Version) + " ";
    if (!m_Author.empty()) out += "\n\t\t          Author=" + Q(m_Author) + " ";
    if (!m_Date.empty()) out += "\n\t\t            Date=" + Q(m_Date) + " ";
    if (!m_Publisher.empty()) out += "\n\t\t       Publisher=" + Q(m_Publisher) + " ";
    if (!m_OrderCode.empty()) out += "\n\t\t       OrderCode=" + Q(m_OrderCode) + " ";
    if (!m_Link.empty()) out += "\n\t\t            Link=" + Q(m_Link) + " ";
    out += "/>\n";
    Put(f, out);
}

// The element order is fixed here: leading texts, identity numbers, baud rates, capabilities,
// documents, description and comment, trailing texts. Strings are collected in a buffer, while
// nested writers go straight to the file, so the buffer is written out before each nested call.
void CCANopenDeviceInfo::WriteXml(std::FILE *f) const {
    if (!f) return;
    Put(f, "\t<Device Version=" + Q(m_Version) + " State=" + Q(StateText(m_State)) + ">\n");
    // The separating comment depends on the leading texts: with none, nothing has to be set apart
    // from the device data that follows.
    if (!m_LeadingTexts.IsEmpty()) {
        WriteTexts(f, m_LeadingTexts, 2);
        Put(f, "\t\t<!-- Device description -->\n");
    }
    std::string out;
    out += "\t\t<VendorName>" + Plain(m_VendorName) + "</VendorName>\n";
    out += "\t\t<ProductName>" + Plain(m_ProductName) + "</ProductName>\n";
    unsigned long vendor = m_VendorNumber, product = m_ProductNumber, revision = m_RevisionNumber;
    // The upper 16 bits are the major and the lower 16 the minor revision. A number of 0x00010002
    // gives Major 1 and Minor 2, with 65538 as the element's content.
    unsigned major = (m_RevisionNumber >> 16) & 0xFFFF, minor = m_RevisionNumber & 0xFFFF;
    if (m_LSS_Supported) {
        out += ferrule_out::Format("\t\t<VendorNumber   LSS=\"0x%08lX\"", vendor);
        // The name is padded with blanks to at least seven characters inside the quotes: "ABC"
        // gets four. A longer name is not cut, and an empty one leaves the attribute out.
        if (!m_LMT_ManufacturerName.empty())
            out += " LMT=" + Q(ferrule_out::Format("%-7s", m_LMT_ManufacturerName.c_str()));
        out += ferrule_out::Format(">%lu</VendorNumber>\n", vendor);
        out += ferrule_out::Format("\t\t<ProductNumber  LSS=\"0x%08lX\"", product);
        if (!m_LMT_ProductName.empty())
            out += " LMT=" + Q(ferrule_out::Format("%-7s", m_LMT_ProductName.c_str()));
        out += ferrule_out::Format(">%lu</ProductNumber>\n", product);
        out += ferrule_out::Format("\t\t<RevisionNumber LSS=\"0x%08lX\"", revision);
        out += ferrule_out::Format(" Major=\"%u\" Minor=\"%u\">%lu</RevisionNumber>\n", major,
                                   minor, revision);
    } else {
        // Without LSS support the same three decimal numbers are written, but the hexadecimal LSS
        // attributes and the LMT names are dropped, even if the names are filled in the model.
        out += ferrule_out::Format("\t\t<VendorNumber>%lu</VendorNumber>\n", vendor);
        out += ferrule_out::Format("\t\t<ProductNumber>%lu</ProductNumber>\n", product);
        out += ferrule_out::Format(
            "\t\t<RevisionNumber Major=\"%u\" Minor=\"%u\">%lu</RevisionNumber>\n", major, minor,
            revision);
    }
    out += "\t\t<OrderCode>" + Plain(m_OrderCode) + "</OrderCode>\n";
    for (int i = 0; i < BAUDRATE_COUNT; ++i) {
        // Skipping does not renumber: Index goes from 4 to 6, so it stays the position in
        // m_BaudRates. Unsupported rates are still written, with their Supported value saying so.
        if (i == 5)
            continue; // 100 kbit/s (a reserved entry of the bit-timing table) is not written
        out += ferrule_out::Format("\t\t<Bautrate Index=\"%i\" Supported=\"%s\">%s</Bautrate>\n", i,
                                   YesNoText(m_BaudRates[i]).c_str(), BaudRateText(i).c_str());
    }
    out += "\t\t<SimpleBootUp Master=\"" + YesNoText(m_SimpleBootUpMaster) + "\" Slave=\"" +
           YesNoText(m_SimpleBootUpSlave) + "\" />\n";
    out += ferrule_out::Format(
        "\t\t<ProcessDataObjects RxPDO=\"%u\" TxPDO=\"%u\" Granularity=\"%u\" />\n",
        unsigned(m_NrOfRXPDO), unsigned(m_NrOfTXPDO), unsigned(m_Granularity));
    out += "\t\t<LayerSettingsServices Supported=\"" + YesNoText(m_LSS_Supported) + "\" />\n";
    out += "\t\t<DynamicChannels Supported=\"" + YesNoText(m_DynamicChannelsSupported) + "\" />\n";
    out += "\t\t<GroupMessaging Supported=\"" + YesNoText(m_GroupMessaging) + "\" />\n";
    out += "\t\t<!-- [quenby] extensions: -->\n";
    // The buffer must reach the file before the documents, which write to it directly.
    Put(f, out);
    for (const CCANopenDeviceProfile &d : m_Documents) d.WriteXml(f);
    // The buffer has already been written, so it is emptied to keep its elements from appearing a
    // second time.
    out.clear();
    if (!m_Description.empty())
        out += BrokenElement("\t\t", "Description", m_Description, "\t\t\t");
    if (!m_Comment.empty()) out += BrokenElement("\t\t", "Comment", m_Comment, "\t\t\t");
    Put(f, out);
    WriteTexts(f, m_TrailingTexts, 2);
    Put(f, "\t</Device>\n");
}

// Writes the codes in stored order between the leading and trailing texts. Both kinds of text are
// optional, and their separating comments appear only along with them.
void CCANopenEmergency::WriteXml(std::FILE *f) const {
    if (!f) return;
    Put(f, "\t<Emergency State=" + Q(StateText(m_State)) + ">\n");
    if (!m_LeadingTexts.IsEmpty()) {
        WriteTexts(f, m_LeadingTexts, 2);
        Put(f, "\t\t<!-- Error description -->\n");
    }
    for (const CCANopenEmergencyCode &c : m_Codes) {
        // Hex4 picks the form of the code: 0x8130 is written as 8130, while code 0 becomes 0x0000.
        std::string out = "\t\t<Error Code=\"" + Hex4(unsigned(c.GetCode())) + "\"";
        if (!c.GetText().empty()) out += " Text=" + Q(c.GetText());
        // Without details the element closes itself. With them the start tag is ended first and
        // the details become its content.
        if (c.GetDetails().empty()) {
            out += " />\n";
        } else {
            // These are the rules of BrokenElement, spelled out here because the start tag carries
            // attributes, which that helper cannot write.
            std::string details = LineBreaks(c.GetDetails(), "\t\t\t");
            out += NeedsCData(c.GetDetails()) ? ">" + CDataSection(details) + "</Error>\n"
                                              : ">" + details + "</Error>\n";
        }
        Put(f, out);
    }
    if (!m_TrailingTexts.IsEmpty()) {
        Put(f, "\t\t<!-- Detailed description -->\n");
        WriteTexts(f, m_TrailingTexts, 2);
    }
    Put(f, "\t</Emergency>\n");
}

// Writes one subindex of an object. Values that are zero or empty mostly leave their element out,
// so a missing element stands for the unset value. Buffered text is written out ahead of the
// tables and the texts, which go directly to the file.
void CCANopenObjectEntry::WriteXml(std::FILE *f) const {
    if (!f) return;
    // The capitalised name is used for both the comment and the ParameterName element, so the file
    // may differ in case from m_ParameterName, which itself stays unchanged.
    std::string name = Capitalised(m_ParameterName);
    // The name appears twice under different rules: XML does not allow a double hyphen inside a
    // comment, so CommentText is used here, and Plain is used for the element below.
    std::string out = ferrule_out::Format("\t\t<!-- Object %04Xh Subindex %Xh: ", unsigned(m_Index),
                                          unsigned(m_Subindex)) +
                      CommentText(name) + " -->\n";
    // Subindex is hexadecimal without a prefix, so 10 is written as A and 16 as 10. The DataType
    // index below does carry "0x".
    out += ferrule_out::Format("\t\t<Entry   Subindex=\"%X\" State=", unsigned(m_Subindex)) +
           Q(StateText(m_State)) + ">\n";
    out += "\t\t\t<ParameterName>" + Plain(name) + "</ParameterName>\n";
    out += ferrule_out::Format("\t\t\t<DataType   Index=\"0x%x\">", unsigned(m_DataType)) +
           EntryDataTypeText(m_DataType) + "</DataType>\n";
    out += "\t\t\t<Category   Class=" + Q(CategoryText(m_Category)) + " />\n";
    out += "\t\t\t<Access      Type=" + Q(UpperAscii(AccessTypeText(m_Access))) + " />\n";
    if (m_PdoMapping != 0)
        out += "\t\t\t<PDO      Mapping=" + Q(PdoMappingText(m_PdoMapping)) + " />\n";
    // The limits are strings, so a limit of "0" counts as present. Low "0" with no high limit
    // gives Min alone, and with neither limit there is no ValueRange element.
    if (!m_LowLimit.empty() && !m_HighLimit.empty())
        out += "\t\t\t<ValueRange   Min=" + Q(m_LowLimit) + " Max=" + Q(m_HighLimit) + " />\n";
    else if (!m_LowLimit.empty()) out += "\t\t\t<ValueRange   Min=" + Q(m_LowLimit) + " />\n";
    else if (!m_HighLimit.empty()) out += "\t\t\t<ValueRange   Max=" + Q(m_HighLimit) + " />\n";
    // Either part is enough to write the element. A storable entry without a default value gives
    // an element with the Storable attribute and no content.
    if (!m_DefaultValue.empty() || m_Storable != 0)
        out += "\t\t\t<Default Storable=" + Q(StorableText(m_Storable)) + ">" +
               Plain(m_DefaultValue) + "</Default>\n";
    if (m_ObjFlags != 0)
        out += ferrule_out::Format("\t\t\t<ObjFlags   Value=\"0x%lX\" />\n",
                                   static_cast<unsigned long>(m_ObjFlags));
    out += "\t\t\t<!-- [quenby] extensions: -->\n";
    // A nonzero index or exponent brings out both attributes. The exponent has its sign in every
    // case: 3 is written as +3, 0 as +0 and -3 as -3. If both are 0, a unit text is written
    // without attributes, and without a text there is no element.
    if (Units().GetIndex() != 0 || Units().GetExponent() != 0)
        out += ferrule_out::Format("\t\t\t<Units      Index=\"0x%x\" Exponent=\"%+i\">",
                                   unsigned(Units().GetIndex()), int(Units().GetExponent())) +
               Plain(Units().GetText()) + "</Units>\n";
    else if (!Units().GetText().empty())
        out += "\t\t\t<Units>" + Plain(Units().GetText()) + "</Units>\n";
    // WriteTable writes to the file itself, so what has been collected must go out first and the
    // buffer is emptied after the tables.
    Put(f, out);
    WriteTable(f, Values(), "Values");
    // Inside this class a plain Format names the entry's own table, which is why the formatting
    // function is called with its namespace in these members.
    WriteTable(f, Format(), "Format");
    out.clear();
    if (!GetRestriction().empty())
        out += BrokenElement("\t\t\t", "Restriction", GetRestriction(), "\t\t\t\t");
    if (!GetCompatibility().empty())
        out += BrokenElement("\t\t\t", "Compatibility", GetCompatibility(), "\t\t\t\t");
    if (!GetKeyword1().empty())
        out += "\t\t\t<Keyword    Index=\"1\">" + Plain(GetKeyword1()) + "</Keyword>\n";
    if (!GetKeyword2().empty())
        out += "\t\t\t<Keyword    Index=\"2\">" + Plain(GetKeyword2()) + "</Keyword>\n";
    if (!m_Description.empty())
        out += BrokenElement("\t\t\t", "Description", m_Description, "\t\t\t\t");
    if (!GetComment().empty()) out += BrokenElement("\t\t\t", "Comment", GetComment(), "\t\t\t\t");
    Put(f, out);
    WriteTexts(f, Texts(), 3);
    Put(f, "\t\t</Entry>\n");
}

// Writes the object's own data first, then its entries in stored order. Three groups of texts have
// fixed places: before the object name, between the object's data and its entries, and after the
// entries.
void CCANopenObject::WriteXml(std::FILE *f) const {
    if (!f) return;
    std::string name = Capitalised(m_ObjectName);
    std::string out = ferrule_out::Format("\t<!-- Object %04Xh: ", unsigned(m_Index)) +
                      CommentText(name) + " -->\n";
    // An index of 0x1018 is written as 1018, one of 0x0005 as 0x0005.
    out += "\t<Object Index=\"" + Hex4(m_Index) + "\" State=" + Q(StateText(m_State)) + ">\n";
    Put(f, out);
    if (!LeadingTexts().IsEmpty()) {
        WriteTexts(f, LeadingTexts(), 2);
        Put(f, "\t\t<!-- Object description -->\n");
    }
    // This is an assignment, not an append: the start tag held in the buffer has already been
    // written.
    out = "\t\t<ObjectName>" + Plain(name) + "</ObjectName>\n";
    out += ferrule_out::Format("\t\t<ObjectCode Index=\"0x%x\">", unsigned(m_ObjectCode)) +
           ObjectCodeText(m_ObjectCode) + "</ObjectCode>\n";
    out += ferrule_out::Format("\t\t<DataType   Index=\"0x%x\">", unsigned(m_DataType)) +
           ObjectDataTypeText(m_DataType) + "</DataType>\n";
    out += "\t\t<Category   Class=" + Q(CategoryText(m_Category)) + " />\n";
    out += "\t\t<!-- [quenby] extensions: -->\n";
    // The number decides on the whole element. Version, chapter, page and link are not written
    // when it is empty, even if they are filled.
    if (!m_ProfileNumber.empty()) {
        out += "\t\t<Profile   Number=" + Q(m_ProfileNumber) + " ";
        if (!GetProfileVersion().empty())
            out += "\n\t\t          Version=" + Q(GetProfileVersion()) + " ";
        if (!m_ProfileChapter.empty())
            out += "\n\t\t          Chapter=" + Q(m_ProfileChapter) + " ";
        if (!GetProfilePage().empty())
            out += "\n\t\t             Page=" + Q(GetProfilePage()) + " ";
        if (!GetProfileLink().empty())
            out += "\n\t\t             Link=" + Q(GetProfileLink()) + " ";
        out += "/>\n";
    }
    if (!GetCompatibility().empty())
        out += BrokenElement("\t\t", "Compatibility", GetCompatibility(), "\t\t\t");
    if (!m_Keyword1.empty())
        out += "\t\t<Keyword    Index=\"1\">" + Plain(m_Keyword1) + "</Keyword>\n";
    if (!m_Keyword2.empty())
        out += "\t\t<Keyword    Index=\"2\">" + Plain(m_Keyword2) + "</Keyword>\n";
    if (!m_Description.empty())
        out += BrokenElement("\t\t", "Description", m_Description, "\t\t\t");
    if (!GetComment().empty()) out += BrokenElement("\t\t", "Comment", GetComment(), "\t\t\t");
    Put(f, out);
    // The object's data was written just above, so these texts follow it and come before the first
    // entry.
    WriteTexts(f, MiddleTexts(), 2);
    for (const CCANopenObjectEntry &e : m_Entries) e.WriteXml(f);
    if (!DetailedTexts().IsEmpty()) {
        Put(f, "\t\t<!-- Detailed description -->\n");
        WriteTexts(f, DetailedTexts(), 2);
    }
    Put(f, "\t</Object>\n");
}

// Writes the complete document: prolog, root start tag, file information, the optional device and
// emergency parts, the objects and the closing comments. All parts share the one file handle owned
// by the SaveFile, so the order of the calls is the order in the file. The result is false when
// the file cannot be opened or when Commit fails.
bool CCANopen::WriteXml(const std::string &path) const {
    plat::SaveFile save(path);
    std::FILE *f = save.file();
    if (!f) return false;
    // The declared encoding has to match the bytes of the model's strings, as they are put into
    // the output here without any conversion.
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";
    out += "<!DOCTYPE CANopen SYSTEM \"CANopenXml.dtd\">\n";
    out += "<!-- CANopen device description written by the Ferrule XML Processor, (c) " +
           ferrule_out::CurrentYear() + " -->\n";
    out += "<CANopen Version=" + Q(m_Version) + " State=" + Q(StateText(m_State)) + ">\n";
    out += "\t<!-- File information -->\n";
    // An empty author is replaced by a fixed name, so Author is not written empty. Company,
    // Internet and E-Mail are left out when empty, whereas Date, Time and Revision are written in
    // any case.
    out += "\t<Info  Author=" + Q(m_Author.empty() ? std::string("Orin Vale") : m_Author) + "\n";
    if (!m_Company.empty()) out += "\t      Company=" + Q(m_Company) + "\n";
    if (!m_Internet.empty()) out += "\t     Internet=" + Q(m_Internet) + "\n";
    if (!m_EMail.empty()) out += "\t       E-Mail=" + Q(m_EMail) + "\n";
    out += "\t         Date=" + Q(m_Date) + "\n";
    out += "\t         Time=" + Q(m_Time) + "\n";
    // The start tag is left open here, because the notes decide how it ends.
    out += "\t     Revision=" + Q(m_Revision);
    // Notes turn Info into an element with a CDATA section as content; without them it closes
    // itself. As with a Text body, the line feed after the notes keeps a final "]" apart from the
    // closing brackets.
    if (!m_Notes.empty())
        out += ">\n\t<![CDATA[\n\t\t" + CDataBody(m_Notes) + "\n\t  ]]>\n\t</Info>\n";
    else out += " />\n";
    Put(f, out);
    WriteTexts(f, m_FileTexts, 1);
    // The device part may be missing, and then neither its comment nor its element is written. The
    // emergency part below works the same way.
    if (m_DeviceInfo) {
        Put(f, "\t<!-- Device information -->\n");
        m_DeviceInfo->WriteXml(f);
    }
    if (m_Emergency) {
        Put(f, "\t<!-- Emergency messages -->\n");
        m_Emergency->WriteXml(f);
    }
    if (!m_DictionaryTexts.IsEmpty()) {
        Put(f, "\t<!-- Object dictionary -->\n");
        WriteTexts(f, m_DictionaryTexts, 1);
    }
    // Objects are written in the order the model holds them; no sorting takes place here.
    for (const CCANopenObject &o : m_Objects) o.WriteXml(f);
    if (!m_ClosingTexts.IsEmpty()) {
        Put(f, "\t<!-- End of object dictionary -->\n");
        WriteTexts(f, m_ClosingTexts, 1);
    }
    // The root element ends here. XML allows comments after it, so the closing lines do not
    // disturb the document.
    out = "</CANopen>\n\n";
    out += "<!-- =============================================================== -->\n";
    out += "<!-- End of the CANopen device description                           -->\n";
    out += "<!-- Generated by the Ferrule XML Processor on " + ferrule_out::CurrentDateTime() +
           "   -->\n";
    out += "<!-- =============================================================== -->\n";
    Put(f, out);
    return save.Commit(); // a write error must not pass for a complete file
}
