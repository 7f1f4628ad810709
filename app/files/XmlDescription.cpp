// The XML device description: the WriteXml members of the model classes and
// the reader that maps the element tree back into the model.
#include "app/files/XmlDescription.h"

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/files/FileSave.h"
#include "app/files/XmlOut.h"
#include "app/files/XmlReader.h"
#include "app/model/CANopen.h"

using ferrule_out::Capitalised;
using ferrule_out::Put;

namespace {

// ---- writing helpers -----------------------------------------------------

bool StartsBr(std::string_view s, size_t i) {
    // The pattern is in lower case because the text is lowered before the comparison. A break
    // written with a capital BR therefore matches, while one without the blank before the slash
    // does not and sends its text into a CDATA section.
    static const char kBr[] = "<br />";
    // Keeps s[i + k] inside the text when a "<" stands near its end. The subtraction is unsigned,
    // so i must not lie beyond s.size(); NeedsCData passes positions that find() returned.
    if (s.size() - i < 6) return false;
    for (size_t k = 0; k < 6; ++k)
        if (std::tolower(static_cast<unsigned char>(s[i + k])) != kBr[k]) return false;
    return true;
}

// A text goes into a CDATA section when it holds a "<" that does not begin a
// "<br />" line break: markup (a tag closed by a later ">") as well as a lone
// "<", which would otherwise make the written file unreadable.
bool NeedsCData(std::string_view s) {
    // The first "<" that is not a line break settles the answer, so a text whose only markup is
    // line breaks stays outside CDATA and its breaks remain elements for the reader. For "a < b"
    // the result is true at position 2.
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
    // The look-ahead reads the input, not the output, so the inserted section end is not examined
    // again. "a]]b" gives "a] " in one section and "]b" in the next; "]]]" is split twice, once
    // after each of its first two brackets.
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == ']' && i + 1 < s.size() && s[i + 1] == ']') out += " ]]><![CDATA[";
    }
    return out;
}

// A whole CDATA section; a text ending in "]" gets a blank before the
// closing "]]>" for the same reason.
std::string CDataSection(std::string_view s) {
    std::string out = "<![CDATA[" + CDataBody(s);
    // CDataBody splits between two brackets of the text and cannot see the section end that
    // follows. A text "x]" would otherwise run into it as three brackets in a row.
    if (!s.empty() && s.back() == ']') out += ' ';
    return out + "]]>";
}

// Content of an element that carries a plain text (names, keywords, units).
std::string Plain(const std::string &s) { return NeedsCData(s) ? CDataSection(s) : s; }

// Every line feed becomes "<br />", a line feed and the indentation of the
// element's children.
std::string LineBreaks(const std::string &s, const char *indent) {
    // With an indent of two tabs, "a" and "b" separated by a line feed come out as "a", the break
    // element, a real line feed, two tabs and "b". The real line feed and the indent are layout;
    // the break element is what carries the line feed of the text.
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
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
    // The markup test further down looks at the original text, the output uses the converted one.
    // The inserted breaks could not change the answer, because StartsBr accepts them.
    std::string body = LineBreaks(text, childIndent);
    std::string out = std::string(indent) + "<" + name + ">";
    out += NeedsCData(text) ? CDataSection(body) : body;
    out += std::string("</") + name + ">\n";
    return out;
}

// Quoted attribute value.  Values are written as they stand; one that holds a
// double quote (and no single quote) is put between single quotes, which the
// reader accepts alike.
std::string Q(const std::string &v) {
    // The value say "hi" is written as 'say "hi"'. A value with both kinds, such as it's "x",
    // falls through both tests and is written with its inner double quotes turned into single
    // ones.
    if (v.find('"') != std::string::npos && v.find('\'') == std::string::npos) return "'" + v + "'";
    if (v.find('"') == std::string::npos) return "\"" + v + "\"";
    std::string w = v; // both quote kinds: the double quotes cannot be kept
    for (char &c : w)
        if (c == '"') c = '\'';
    return "\"" + w + "\"";
}

// Text inside a comment: "--" would end the comment's grammar early.
std::string CommentText(const std::string &s) {
    std::string out;
    for (char c : s) {
        // Testing the last character of the output, not of the input, separates runs of any
        // length: "---" becomes "- - -". A dash at the very end needs no care here, because the
        // callers put a blank before the comment's end.
        if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
        out += c;
    }
    return out;
}

// A 16-bit value for an attribute read back as hexadecimal: four digits, or,
// when the first digit would be 0, "0x" and four digits (the reader takes a
// leading 0 only after "0x", so "0020" would not read back).
std::string Hex4(unsigned v) {
    // Without the mask a larger value would print more than four digits, since the width in the
    // format is a minimum and does not cut.
    v &= 0xFFFFu;
    // 0x1000 is the smallest value with a nonzero first digit: 0x1018 is written as "1018", 0x0020
    // as "0x0020".
    return ferrule_out::Format(v < 0x1000 ? "0x%04X" : "%04X", v);
}

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // characters above 127 have where char is signed.
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void WriteTexts(std::FILE *f, const CCANopenTextList &texts, int indent) {
    // An empty list writes nothing, so callers may pass any list. Those that put a comment line
    // beside the texts test for emptiness themselves.
    for (const CCANopenText &t : texts) t.WriteXml(f, indent);
}

// Row -1 is the head and the data rows count from 0, the same numbering the reader uses with
// AppendToCell. Cells are separated by tab elements, from which the reader counts its columns.
void WriteTable(std::FILE *f, const CCANopenTable &table, const char *name) {
    // An empty table leaves no element at all, so its state is not written either.
    if (table.IsEmpty()) return;
    // The decision is made cell by cell. The tab elements between the cells must stay outside
    // CDATA, or the reader would see them as text and put the whole row into one cell.
    auto cell = [](const std::string &c) { return NeedsCData(c) ? CDataSection(c) : c; };
    std::string out = ferrule_out::Format("\t\t\t<%-6s     State=", name) +
                      Q(StateText(table.GetState())) + ">\n";
    if (table.HasHead()) {
        out += "\t\t\t  <Head>" + cell(table.HeadCell(0));
        // Starting at 1 places the separators between the cells and not before the first: three
        // cells give two tab elements.
        for (int c = 1; c < table.CellCount(-1); ++c) out += "<tab />" + cell(table.HeadCell(c));
        out += "</Head>\n";
    }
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
    // A negative indent would turn into a huge length when cast to size_t for the string of tabs.
    if (indent < 1) indent = 1;
    std::string t(static_cast<size_t>(indent), '\t');
    // Language has to be the first attribute. On reading, it creates the text block, and the
    // attributes after it are stored in that block.
    std::string out = t + "<Text    Language=" + Q(LanguageText(m_Language)) + "\n";
    if (!m_Bookmark.empty()) out += t + "         Bookmark=" + Q(m_Bookmark) + "\n";
    if (!m_Keyword.empty()) out += t + "          Keyword=" + Q(m_Keyword) + "\n";
    if (!m_Anchor.empty()) out += t + "           Anchor=" + Q(m_Anchor) + "\n";
    if (!m_Author.empty()) out += t + "           Author=" + Q(m_Author) + "\n";
    if (!m_Date.empty()) out += t + "             Date=" + Q(m_Date) + "\n";
    if (!m_Time.empty()) out += t + "             Time=" + Q(m_Time) + "\n";
    out += t + "            State=" + Q(StateText(m_State)) + ">\n";
    // The body goes into CDATA whatever it holds, so NeedsCData is not asked. A final "]" needs no
    // extra blank as in CDataSection, because a line feed and the indentation stand between the
    // body and the section end.
    out += t + "<![CDATA[\n" + t + "\t" + CDataBody(m_Body) + "\n" + t + "  ]]>\n";
    out += t + "</Text>\n";
    Put(f, out);
}

void CCANopenDeviceProfile::WriteXml(std::FILE *f) const {
    if (!f) return;
    // Number is written even when empty and stands first, since the reader creates the profile on
    // meeting it and fills in the rest from the attributes that follow. The other attributes are
    // left out when empty.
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

// The place of a text block carries its meaning. The reader counts blocks before the first other
// child as leading texts and the later ones as trailing texts, so leading texts must go out before
// VendorName and trailing texts after the last child.
void CCANopenDeviceInfo::WriteXml(std::FILE *f) const {
    if (!f) return;
    Put(f, "\t<Device Version=" + Q(m_Version) + " State=" + Q(StateText(m_State)) + ">\n");
    if (!m_LeadingTexts.IsEmpty()) {
        WriteTexts(f, m_LeadingTexts, 2);
        Put(f, "\t\t<!-- Device description -->\n");
    }
    std::string out;
    out += "\t\t<VendorName>" + Plain(m_VendorName) + "</VendorName>\n";
    out += "\t\t<ProductName>" + Plain(m_ProductName) + "</ProductName>\n";
    // Widened to unsigned long so that the arguments match the "l" in the formats below.
    unsigned long vendor = m_VendorNumber, product = m_ProductNumber, revision = m_RevisionNumber;
    // The revision number holds the major part in its upper 16 bits and the minor part in the
    // lower 16: 0x00010003 gives Major 1 and Minor 3, with 65539 as the element's content. The
    // reader takes the full number and ignores the two parts.
    unsigned major = (m_RevisionNumber >> 16) & 0xFFFF, minor = m_RevisionNumber & 0xFFFF;
    // With LSS support the numbers are written twice, as a hexadecimal LSS attribute and as
    // decimal content; the reader prefers the attribute. Without it the content alone carries the
    // value. The LMT names belong to the first form and are written there only.
    if (m_LSS_Supported) {
        out += ferrule_out::Format("\t\t<VendorNumber   LSS=\"0x%08lX\"", vendor);
        // The format pads a short name with blanks to seven characters, so "ABC" gets four of
        // them. A longer name is not cut. An empty name gets no attribute, so the reader leaves
        // that field as it is.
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
        out += ferrule_out::Format("\t\t<VendorNumber>%lu</VendorNumber>\n", vendor);
        out += ferrule_out::Format("\t\t<ProductNumber>%lu</ProductNumber>\n", product);
        out += ferrule_out::Format(
            "\t\t<RevisionNumber Major=\"%u\" Minor=\"%u\">%lu</RevisionNumber>\n", major, minor,
            revision);
    }
    out += "\t\t<OrderCode>" + Plain(m_OrderCode) + "</OrderCode>\n";
    // The index is written with each rate and not renumbered after the gap: 4 is followed by 6.
    // The reader goes by this index, not by the order of the elements.
    for (int i = 0; i < BAUDRATE_COUNT; ++i) {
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
    // This element is what sets the LSS flag on reading. The LSS attributes on the numbers above
    // do not set it.
    out += "\t\t<LayerSettingsServices Supported=\"" + YesNoText(m_LSS_Supported) + "\" />\n";
    out += "\t\t<DynamicChannels Supported=\"" + YesNoText(m_DynamicChannelsSupported) + "\" />\n";
    out += "\t\t<GroupMessaging Supported=\"" + YesNoText(m_GroupMessaging) + "\" />\n";
    out += "\t\t<!-- [quenby] extensions: -->\n";
    // The documents write straight to the file, so what has been collected so far must go out
    // first to keep the order of the elements.
    Put(f, out);
    for (const CCANopenDeviceProfile &d : m_Documents) d.WriteXml(f);
    // The buffer has just been written; without clearing it the description would be preceded by a
    // second copy of the elements above.
    out.clear();
    if (!m_Description.empty())
        out += BrokenElement("\t\t", "Description", m_Description, "\t\t\t");
    if (!m_Comment.empty()) out += BrokenElement("\t\t", "Comment", m_Comment, "\t\t\t");
    Put(f, out);
    WriteTexts(f, m_TrailingTexts, 2);
    Put(f, "\t</Device>\n");
}

// As with the device, position separates the two text lists: the reader switches from leading to
// trailing texts at the first Error element.
void CCANopenEmergency::WriteXml(std::FILE *f) const {
    if (!f) return;
    Put(f, "\t<Emergency State=" + Q(StateText(m_State)) + ">\n");
    if (!m_LeadingTexts.IsEmpty()) {
        WriteTexts(f, m_LeadingTexts, 2);
        Put(f, "\t\t<!-- Error description -->\n");
    }
    for (const CCANopenEmergencyCode &c : m_Codes) {
        // The code goes through Hex4 because the reader parses it as hexadecimal: 0x0000 is
        // written as "0x0000", 0x8110 as "8110".
        std::string out = "\t\t<Error Code=\"" + Hex4(unsigned(c.GetCode())) + "\"";
        if (!c.GetText().empty()) out += " Text=" + Q(c.GetText());
        if (c.GetDetails().empty()) {
            out += " />\n";
        } else {
            // The line feeds are converted before the CDATA decision, which looks at the original
            // details. Details and element end share one line, so no layout is added after the
            // text.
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

void CCANopenObjectEntry::WriteXml(std::FILE *f) const {
    if (!f) return;
    // The capitalised form is used for the comment and the element alike, so a name that starts in
    // lower case reads back changed.
    std::string name = Capitalised(m_ParameterName);
    // The comment line is for people reading the file. The name passes through CommentText, since
    // a name with two dashes would break the comment.
    std::string out = ferrule_out::Format("\t\t<!-- Object %04Xh Subindex %Xh: ", unsigned(m_Index),
                                          unsigned(m_Subindex)) +
                      CommentText(name) + " -->\n";
    // The subindex is hexadecimal without a prefix, as the reader parses it: subindex 10 is
    // written as "A", 16 as "10".
    out += ferrule_out::Format("\t\t<Entry   Subindex=\"%X\" State=", unsigned(m_Subindex)) +
           Q(StateText(m_State)) + ">\n";
    out += "\t\t\t<ParameterName>" + Plain(name) + "</ParameterName>\n";
    // Index and type name are both written, but the name serves people: when Index is present the
    // reader does not look at the name.
    out += ferrule_out::Format("\t\t\t<DataType   Index=\"0x%x\">", unsigned(m_DataType)) +
           EntryDataTypeText(m_DataType) + "</DataType>\n";
    out += "\t\t\t<Category   Class=" + Q(CategoryText(m_Category)) + " />\n";
    out += "\t\t\t<Access      Type=" + Q(Upper(AccessTypeText(m_Access))) + " />\n";
    // Mapping 0 is not written. The reader does not touch the field when the element is missing,
    // so a new entry keeps its initial value.
    if (m_PdoMapping != 0)
        out += "\t\t\t<PDO      Mapping=" + Q(PdoMappingText(m_PdoMapping)) + " />\n";
    // The limits are independent, and a missing one is left out rather than written empty. The
    // reader sets just the limits it finds.
    if (!m_LowLimit.empty() && !m_HighLimit.empty())
        out += "\t\t\t<ValueRange   Min=" + Q(m_LowLimit) + " Max=" + Q(m_HighLimit) + " />\n";
    else if (!m_LowLimit.empty()) out += "\t\t\t<ValueRange   Min=" + Q(m_LowLimit) + " />\n";
    else if (!m_HighLimit.empty()) out += "\t\t\t<ValueRange   Max=" + Q(m_HighLimit) + " />\n";
    // The element is also written for an empty value when the storable setting is not 0, since
    // that setting has no other place in the file.
    if (!m_DefaultValue.empty() || m_Storable != 0)
        out += "\t\t\t<Default Storable=" + Q(StorableText(m_Storable)) + ">" +
               Plain(m_DefaultValue) + "</Default>\n";
    if (m_ObjFlags != 0)
        out += ferrule_out::Format("\t\t\t<ObjFlags   Value=\"0x%lX\" />\n",
                                   static_cast<unsigned long>(m_ObjFlags));
    out += "\t\t\t<!-- [quenby] extensions: -->\n";
    // Index and exponent are written together as soon as one of them is not 0; the exponent has an
    // explicit sign, such as "+3", "-3" or "+0". With both at 0 the text is written alone, and
    // without a text the element is left out.
    if (m_Units.GetIndex() != 0 || m_Units.GetExponent() != 0)
        out += ferrule_out::Format("\t\t\t<Units      Index=\"0x%x\" Exponent=\"%+i\">",
                                   unsigned(m_Units.GetIndex()), int(m_Units.GetExponent())) +
               Plain(m_Units.GetText()) + "</Units>\n";
    else if (!m_Units.GetText().empty())
        out += "\t\t\t<Units>" + Plain(m_Units.GetText()) + "</Units>\n";
    // WriteTable writes straight to the file, so the buffer goes out before it and is cleared
    // after it.
    Put(f, out);
    WriteTable(f, m_Values, "Values");
    WriteTable(f, m_Format, "Format");
    out.clear();
    if (!m_Restriction.empty())
        out += BrokenElement("\t\t\t", "Restriction", m_Restriction, "\t\t\t\t");
    if (!m_Compatibility.empty())
        out += BrokenElement("\t\t\t", "Compatibility", m_Compatibility, "\t\t\t\t");
    if (!m_Keyword1.empty())
        out += "\t\t\t<Keyword    Index=\"1\">" + Plain(m_Keyword1) + "</Keyword>\n";
    if (!m_Keyword2.empty())
        out += "\t\t\t<Keyword    Index=\"2\">" + Plain(m_Keyword2) + "</Keyword>\n";
    if (!m_Description.empty())
        out += BrokenElement("\t\t\t", "Description", m_Description, "\t\t\t\t");
    if (!m_Comment.empty()) out += BrokenElement("\t\t\t", "Comment", m_Comment, "\t\t\t\t");
    Put(f, out);
    WriteTexts(f, m_Texts, 3);
    Put(f, "\t\t</Entry>\n");
}

// An object has three text lists that differ in the file by place alone: before ObjectName,
// between the object's own elements and its first entry, and after the entries. Moving one of
// these blocks would move its texts to another list on reading.
void CCANopenObject::WriteXml(std::FILE *f) const {
    if (!f) return;
    std::string name = Capitalised(m_ObjectName);
    std::string out = ferrule_out::Format("\t<!-- Object %04Xh: ", unsigned(m_Index)) +
                      CommentText(name) + " -->\n";
    out += "\t<Object Index=\"" + Hex4(m_Index) + "\" State=" + Q(StateText(m_State)) + ">\n";
    Put(f, out);
    if (!m_LeadingTexts.IsEmpty()) {
        WriteTexts(f, m_LeadingTexts, 2);
        Put(f, "\t\t<!-- Object description -->\n");
    }
    out = "\t\t<ObjectName>" + Plain(name) + "</ObjectName>\n";
    out += ferrule_out::Format("\t\t<ObjectCode Index=\"0x%x\">", unsigned(m_ObjectCode)) +
           ObjectCodeText(m_ObjectCode) + "</ObjectCode>\n";
    out += ferrule_out::Format("\t\t<DataType   Index=\"0x%x\">", unsigned(m_DataType)) +
           ObjectDataTypeText(m_DataType) + "</DataType>\n";
    out += "\t\t<Category   Class=" + Q(CategoryText(m_Category)) + " />\n";
    out += "\t\t<!-- [quenby] extensions: -->\n";
    // The element hangs on the profile number. Version, chapter, page and link are not written
    // when the number is empty.
    if (!m_ProfileNumber.empty()) {
        out += "\t\t<Profile   Number=" + Q(m_ProfileNumber) + " ";
        if (!m_ProfileVersion.empty())
            out += "\n\t\t          Version=" + Q(m_ProfileVersion) + " ";
        if (!m_ProfileChapter.empty())
            out += "\n\t\t          Chapter=" + Q(m_ProfileChapter) + " ";
        if (!m_ProfilePage.empty()) out += "\n\t\t             Page=" + Q(m_ProfilePage) + " ";
        if (!m_ProfileLink.empty()) out += "\n\t\t             Link=" + Q(m_ProfileLink) + " ";
        out += "/>\n";
    }
    if (!m_Compatibility.empty())
        out += BrokenElement("\t\t", "Compatibility", m_Compatibility, "\t\t\t");
    if (!m_Keyword1.empty())
        out += "\t\t<Keyword    Index=\"1\">" + Plain(m_Keyword1) + "</Keyword>\n";
    if (!m_Keyword2.empty())
        out += "\t\t<Keyword    Index=\"2\">" + Plain(m_Keyword2) + "</Keyword>\n";
    if (!m_Description.empty())
        out += BrokenElement("\t\t", "Description", m_Description, "\t\t\t");
    if (!m_Comment.empty()) out += BrokenElement("\t\t", "Comment", m_Comment, "\t\t\t");
    Put(f, out);
    WriteTexts(f, m_MiddleTexts, 2);
    // The entries come after the object's own elements. On reading, the first Entry moves the
    // position on, and texts that follow it go to the detailed list.
    for (const CCANopenObjectEntry &e : m_Entries) e.WriteXml(f);
    if (!m_DetailedTexts.IsEmpty()) {
        Put(f, "\t\t<!-- Detailed description -->\n");
        WriteTexts(f, m_DetailedTexts, 2);
    }
    Put(f, "\t</Object>\n");
}

// Writes the parts in the order from which the reader tells the root's text lists apart: file
// texts, device, emergency, dictionary texts, objects, closing texts. The results of the single
// writes are not looked at here; the caller learns the outcome from Commit at the end.
bool CCANopen::WriteXml(const std::string &path) const {
    ferrule_files::SaveFile save(path);
    std::FILE *f = save.file();
    if (!f) return false;
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";
    out += "<!DOCTYPE CANopen SYSTEM \"CANopenXml.dtd\">\n";
    out += "<!-- CANopen device description written by the Ferrule XML Processor, (c) " +
           ferrule_out::CurrentYear() + " -->\n";
    // The reader refuses a document whose version is not "1.0" before it looks at the children.
    out += "<CANopen Version=" + Q(m_Version) + " State=" + Q(StateText(m_State)) + ">\n";
    out += "\t<!-- File information -->\n";
    // An empty author is replaced by a fixed name, which then is the author when the file is read
    // back.
    out += "\t<Info  Author=" + Q(m_Author.empty() ? std::string("Orin Vale") : m_Author) + "\n";
    if (!m_Company.empty()) out += "\t      Company=" + Q(m_Company) + "\n";
    if (!m_Internet.empty()) out += "\t     Internet=" + Q(m_Internet) + "\n";
    if (!m_EMail.empty()) out += "\t       E-Mail=" + Q(m_EMail) + "\n";
    out += "\t         Date=" + Q(m_Date) + "\n";
    out += "\t         Time=" + Q(m_Time) + "\n";
    // The start tag is left open here because its end depends on the notes: with notes it closes
    // before a CDATA section, without them the element closes itself.
    out += "\t     Revision=" + Q(m_Revision);
    if (!m_Notes.empty())
        out += ">\n\t<![CDATA[\n\t\t" + CDataBody(m_Notes) + "\n\t  ]]>\n\t</Info>\n";
    else out += " />\n";
    Put(f, out);
    // These texts must come before Device and Emergency. Once one of the two has started, the
    // reader files a text of the root under the dictionary.
    WriteTexts(f, m_FileTexts, 1);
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
    for (const CCANopenObject &o : m_Objects) o.WriteXml(f);
    // Closing texts follow the objects, because the reader recognises them by an Object having
    // started before them.
    if (!m_ClosingTexts.IsEmpty()) {
        Put(f, "\t<!-- End of object dictionary -->\n");
        WriteTexts(f, m_ClosingTexts, 1);
    }
    out = "</CANopen>\n\n";
    out += "<!-- =============================================================== -->\n";
    out += "<!-- End of the CANopen device description                           -->\n";
    out += "<!-- Generated by the Ferrule XML Processor on " + ferrule_out::CurrentDateTime() +
           "   -->\n";
    out += "<!-- =============================================================== -->\n";
    Put(f, out);
    return save.Commit(); // a write error must not pass for a complete file
}

// ---- reading -------------------------------------------------------------

namespace {

// The strings are copies, so an attribute stays usable after the XML reader has moved on to the
// next one. The lists keep the order of the document, which matters for Text and Document
// elements.
struct Attr {
    std::string name;
    std::string value;
};

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The name must match in letter case, and the first match wins. The pointer leads into the list
// and ends with it, or with the next Drain that refills it. Null means that the attribute is
// missing, which the callers treat differently from an empty value.
const Attr *Find(const std::vector<Attr> &attrs, const char *name) {
    for (const Attr &a : attrs)
        if (a.name == name) return &a;
    return nullptr;
}

// Run pulls tokens from the XML reader and hands those inside the root to Dispatch, which finds
// the target field from the path and the element name. Between tokens the object remembers the
// current device, object, entry and text and the position among their siblings. This state starts
// afresh in the constructor alone, so one instance reads one document. Root and reader are held by
// reference and must outlive it.
class DescriptionReader {
public:
    DescriptionReader(CCANopen &root, CXmlReader &reader) : m_root(root), m_r(reader) {}
    bool Run();

private:
    // What the current token is: an element's start tag, content that
    // continues it after a child, or a CDATA section inside it.
    enum class Tok {
        Start,
        Continued,
        CData
    };

    bool Drain(std::vector<Attr> &attrs);
    void Dispatch(Tok tok, const std::vector<Attr> &attrs, const std::string &text);
    CCANopenTextList *TextList(const std::string &rel);
    CCANopenTable *Table(const std::string &rel, int **row);

    CCANopen &m_root;
    CXmlReader &m_r;
    // Path of the root element. Dispatch cuts it off, so a Device element below the root
    // "xml/CANopen" is matched as "/device".
    std::string m_rootPath;

    // Pointers into the model, which owns the objects. Null means that there is nothing to fill at
    // that level, and the content of such an element is dropped.
    CCANopenDeviceInfo *m_device = nullptr;
    CCANopenEmergency *m_emergency = nullptr;
    CCANopenEmergencyCode *m_code = nullptr;
    CCANopenObject *m_object = nullptr;
    CCANopenObjectEntry *m_entry = nullptr;
    CCANopenText *m_text = nullptr;
    CCANopenDeviceProfile *m_document = nullptr;
    // Positions that sort the text blocks. Root: 0 at first, 1 after a Device or Emergency start,
    // 2 after an Object start. Device and emergency: 0 before their first child that moves them
    // on, then 1. Object: 0 at first, 1 after one of its own elements, 2 after an Entry start.
    int m_rootPos = 0, m_devicePos = 0, m_emergencyPos = 0, m_objectPos = 0;
    // Table cursor: the column in the current row and one row counter for each table. Row -1 is
    // the head; column -1 means that no table has been entered in this entry, and cell text is
    // then ignored.
    int m_column = -1, m_valuesRow = -1, m_formatRow = -1;
    int m_keyword = 0; // keyword number of the Keyword element being read
};

bool DescriptionReader::Drain(std::vector<Attr> &attrs) {
    attrs.clear();
    while (m_r.GetNextAttribute())
        attrs.push_back({m_r.GetAttributeName(), m_r.GetAttributeValue()});
    // The loop ends at the last attribute and on an error alike, so the reader is asked afterwards
    // which of the two it was.
    return m_r.GetKind() != CXmlReader::kError;
}

// Chooses the list by path and position: the same "/object/text" goes to the leading, middle or
// detailed list depending on what the object has shown so far. Null means that the owner is
// missing, and the text is then skipped.
CCANopenTextList *DescriptionReader::TextList(const std::string &rel) {
    if (rel == "/text") {
        if (m_rootPos == 0) return &m_root.FileTexts();
        if (m_rootPos == 1) return &m_root.DictionaryTexts();
        return &m_root.ClosingTexts();
    }
    if (rel == "/device/text")
        return m_device
                   ? (m_devicePos == 0 ? &m_device->LeadingTexts() : &m_device->TrailingTexts())
                   : nullptr;
    if (rel == "/emergency/text")
        return m_emergency ? (m_emergencyPos == 0 ? &m_emergency->LeadingTexts()
                                                  : &m_emergency->TrailingTexts())
                           : nullptr;
    if (rel == "/object/text") {
        if (!m_object) return nullptr;
        if (m_objectPos == 0) return &m_object->LeadingTexts();
        if (m_objectPos == 1) return &m_object->MiddleTexts();
        return &m_object->DetailedTexts();
    }
    if (rel == "/object/entry/text") return m_entry ? &m_entry->Texts() : nullptr;
    return nullptr;
}

CCANopenTable *DescriptionReader::Table(const std::string &rel, int **row) {
    if (!m_entry) return nullptr;
    // The prefix has 20 characters for both tables, and comparing just these lets the children of
    // the table match too, such as "/object/entry/values/head/tab". The caller receives the row
    // counter belonging to the table; it is left untouched when null is returned.
    if (rel.compare(0, 20, "/object/entry/values") == 0) {
        *row = &m_valuesRow;
        return &m_entry->Values();
    }
    if (rel.compare(0, 20, "/object/entry/format") == 0) {
        *row = &m_formatRow;
        return &m_entry->Format();
    }
    return nullptr;
}

// Handles one token. The path is compared in lower case, but the element name must match exactly:
// a "device" element has the path "/device" and is still ignored. Branches that return when start
// is false take their value from the start tag alone, so that later content of the same element
// cannot overwrite it with a fragment.
void DescriptionReader::Dispatch(Tok tok, const std::vector<Attr> &attrs, const std::string &text) {
    const bool start = tok == Tok::Start;
    const bool element = tok != Tok::CData; // kind 3: start or continued content
    const std::string name = m_r.GetName();
    const std::string path = m_r.GetPath();
    // Without this test a path shorter than the root's would make substr throw.
    if (path.size() < m_rootPath.size()) return;
    const std::string rel = Lower(std::string_view(path).substr(m_rootPath.size()));

    // Sets a plain text field from the start tag's text; continued content and
    // CDATA (names that hold a "<" are written as CDATA) are appended.
    auto setText = [&](auto set, auto append) {
        // A start tag replaces what an earlier element of the same name left behind. A name such
        // as "A<B" arrives in two steps: the start tag sets the text before the section, and the
        // CDATA token appends the name.
        if (start) set(text);
        else append(text);
    };

    if (rel.empty()) {
        // Content of the root itself means that a Device or Entry before it has ended. Clearing
        // m_device is what makes a later Device start a new one instead of adding to the first.
        if (name == "CANopen" && element) {
            m_device = nullptr;
            m_entry = nullptr;
        }
        return;
    }

    // ---- file information and text blocks ----
    if (rel == "/info" && name == "Info") {
        if (start) {
            for (const Attr &a : attrs) {
                if (a.name == "Author") m_root.SetAuthor(a.value);
                else if (a.name == "Company") m_root.SetCompany(a.value);
                else if (a.name == "Revision") m_root.SetRevision(a.value);
                else if (a.name == "Date") m_root.SetDate(a.value);
                else if (a.name == "Time") m_root.SetTime(a.value);
                // The writer writes the addresses; reading them keeps them on a round trip.
                else if (a.name == "Internet") m_root.SetInternet(a.value);
                else if (a.name == "E-Mail") m_root.SetEMail(a.value);
            }
        }
        // Runs for the start tag, continued content and CDATA, so notes broken up by breaks or
        // sections are put together in order.
        m_root.AppendNotes(text);
        return;
    }
    if (rel == "/info/br" && name == "br") {
        // Counting start tags alone gives one line feed for one break, even if the element should
        // bring further tokens. The other br branches follow the same rule.
        if (start) m_root.AppendNotes("\n");
        return;
    }
    if (name == "Text" && (rel == "/text" || rel == "/device/text" || rel == "/emergency/text" ||
                           rel == "/object/text" || rel == "/object/entry/text")) {
        if (start) {
            for (const Attr &a : attrs) {
                // Language creates the block in the list that fits the current position, and the
                // attributes after it go into that block. Without a list m_text becomes null, and
                // the attributes and body that follow are dropped.
                if (a.name == "Language") {
                    CCANopenTextList *list = TextList(rel);
                    m_text = list ? list->AddNew(LanguageFromText(a.value)) : nullptr;
                } else if (m_text) {
                    if (a.name == "Bookmark") m_text->SetBookmark(a.value);
                    else if (a.name == "Keyword") m_text->SetKeyword(a.value);
                    else if (a.name == "Anchor") m_text->SetAnchor(a.value);
                    else if (a.name == "Author") m_text->SetAuthor(a.value);
                    else if (a.name == "Date") m_text->SetDate(a.value);
                    else if (a.name == "Time") m_text->SetTime(a.value);
                    else if (a.name == "State") m_text->SetState(StateFromText(a.value));
                }
            }
        }
        if (m_text) m_text->AppendBody(text);
        return;
    }
    if (name == "br" &&
        (rel == "/text/br" || rel == "/device/text/br" || rel == "/emergency/text/br" ||
         rel == "/object/text/br" || rel == "/object/entry/text/br")) {
        // A body keeps the break as markup, because the text writer puts the body into CDATA as it
        // stands. Descriptions and comments store a bare line feed instead, which LineBreaks turns
        // into a break when writing.
        if (start && m_text) m_text->AppendBody("<br />\n");
        return;
    }

    // ---- device information ----
    if (rel == "/device" && name == "Device") {
        if (start) {
            // From here on a text directly below the root belongs to the dictionary texts.
            m_rootPos = 1;
            if (!m_device) {
                // A second Device frees the first: forget the document and the
                // text block held in it before they are destroyed.
                if (const CCANopenDeviceInfo *old = m_root.GetDeviceInfo()) {
                    m_document = nullptr;
                    // Addresses are compared, so a current text that belongs to another part of
                    // the model is kept.
                    for (const CCANopenTextList *l : {&old->LeadingTexts(), &old->TrailingTexts()})
                        for (const CCANopenText &t : *l)
                            if (&t == m_text) m_text = nullptr;
                }
                // The root takes ownership and m_device keeps the pointer it returns. Any device
                // the root held before is replaced.
                m_device = m_root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
                m_devicePos = 0;
            }
            for (const Attr &a : attrs) {
                if (a.name == "Version") m_device->SetVersion(a.value);
                else if (a.name == "State") m_device->SetState(StateFromText(a.value));
            }
        }
        return;
    }
    if (rel.compare(0, 8, "/device/") == 0) {
        if (!m_device) return;
        CCANopenDeviceInfo &d = *m_device;
        // Text blocks of the device and their breaks have returned further up, so a start tag that
        // gets here is another child. It ends the leading texts.
        if (start) m_devicePos = 1;
        if (rel == "/device/vendorname" && name == "VendorName") {
            setText([&](const std::string &t) { d.SetVendorName(t); },
                    [&](const std::string &t) { d.AppendVendorName(t); });
        } else if (rel == "/device/productname" && name == "ProductName") {
            setText([&](const std::string &t) { d.SetProductName(t); },
                    [&](const std::string &t) { d.AppendProductName(t); });
            // The model's description is built again after each piece of the name, so that a name
            // arriving in several tokens ends up in it complete. While the name is empty the
            // description is left alone.
            if (!d.GetProductName().empty())
                m_root.SetDescription("Objektverzeichnis von '" + d.GetProductName() + "'");
        } else if (rel == "/device/ordercode" && name == "OrderCode") {
            setText([&](const std::string &t) { d.SetOrderCode(t); },
                    [&](const std::string &t) { d.AppendOrderCode(t); });
        } else if ((rel == "/device/vendornumber" && name == "VendorNumber") ||
                   (rel == "/device/productnumber" && name == "ProductNumber") ||
                   (rel == "/device/revisionnumber" && name == "RevisionNumber")) {
            if (!start) return;
            // The LSS attribute goes before the content. For the revision, Major and Minor are not
            // read, because the full number contains both.
            const Attr *lss = Find(attrs, "LSS");
            uint32_t number = Unsigned32OrZero(lss ? lss->value : text);
            const Attr *lmt = Find(attrs, "LMT");
            if (name == "VendorNumber") {
                d.SetVendorNumber(number);
                if (lmt) d.SetLMT_ManufacturerName(lmt->value);
            } else if (name == "ProductNumber") {
                d.SetProductNumber(number);
                if (lmt) d.SetLMT_ProductName(lmt->value);
            } else {
                d.SetRevisionNumber(number);
            }
        } else if (rel == "/device/bautrate" && name == "Bautrate") {
            if (!start) return;
            int index;
            if (const Attr *a = Find(attrs, "Index")) {
                uint8_t v = 255;
                // An index that cannot be parsed becomes 255, so that the range test below can
                // drop it instead of setting some other rate.
                index = TextToUnsigned8(a->value, v) ? v : 255;
            } else {
                // Without an Index attribute the rate is looked up from the element's content. The
                // result may lie outside the table, which is why the test below checks the lower
                // bound as well.
                index = CCANopenDeviceInfo::BaudRateFromText(text);
            }
            const Attr *sup = Find(attrs, "Supported");
            // An element without a Supported attribute counts as supported; its presence is
            // enough. The service elements below use the same rule.
            bool flag = sup ? CCANopenDeviceInfo::FlagFromText(sup->value) : true;
            if (index >= 0 && index < CCANopenDeviceInfo::BAUDRATE_COUNT)
                d.SetBaudRate(index, flag);
        } else if (rel == "/device/simplebootup" && name == "SimpleBootUp") {
            if (!start) return;
            // A missing attribute leaves its flag unchanged, unlike a missing Supported attribute,
            // which means yes.
            if (const Attr *a = Find(attrs, "Master"))
                d.SetSimpleBootUpMaster(CCANopenDeviceInfo::FlagFromText(a->value));
            if (const Attr *a = Find(attrs, "Slave"))
                d.SetSimpleBootUpSlave(CCANopenDeviceInfo::FlagFromText(a->value));
        } else if (rel == "/device/processdataobjects" && name == "ProcessDataObjects") {
            if (!start) return;
            if (const Attr *a = Find(attrs, "RxPDO")) d.SetNrOfRXPDO(Unsigned16OrZero(a->value));
            if (const Attr *a = Find(attrs, "TxPDO")) d.SetNrOfTXPDO(Unsigned16OrZero(a->value));
            if (const Attr *a = Find(attrs, "Granularity"))
                d.SetGranularity(Unsigned8OrZero(a->value));
        } else if ((rel == "/device/layersettingsservices" && name == "LayerSettingsServices") ||
                   (rel == "/device/layersettings" && name == "LayerSettings") ||
                   (rel == "/device/dynamicchannels" && name == "DynamicChannels") ||
                   (rel == "/device/groupmessaging" && name == "GroupMessaging")) {
            if (!start) return;
            const Attr *a = Find(attrs, "Supported");
            bool flag = a ? CCANopenDeviceInfo::FlagFromText(a->value) : true;
            // LayerSettingsServices, the name that is written, and the alternative LayerSettings
            // both end in the last branch.
            if (name == "DynamicChannels") d.SetDynamicChannelsSupported(flag);
            else if (name == "GroupMessaging") d.SetGroupMessaging(flag);
            else d.SetLSS_Supported(flag);
        } else if (rel == "/device/document" && name == "Document") {
            if (!start) return;
            for (const Attr &a : attrs) {
                if (a.name == "Number") {
                    // Number creates the profile and the device takes ownership of it. The
                    // attributes after it fill the profile through m_document.
                    m_document = d.AddDocument(std::make_unique<CCANopenDeviceProfile>(a.value));
                } else if (m_document) {
                    if (a.name == "Title") m_document->SetTitle(a.value);
                    else if (a.name == "Version") m_document->SetVersion(a.value);
                    else if (a.name == "Author") m_document->SetAuthor(a.value);
                    else if (a.name == "Date") m_document->SetDate(a.value);
                    else if (a.name == "Publisher") m_document->SetPublisher(a.value);
                    else if (a.name == "OrderCode") m_document->SetOrderCode(a.value);
                    else if (a.name == "Link") m_document->SetLink(a.value);
                }
            }
        } else if (rel == "/device/description" && name == "Description") {
            // The text is appended, since breaks cut it into several tokens: for "a", a break and
            // "b" the steps are "a", a line feed and "b".
            d.AppendDescription(text);
        } else if (rel == "/device/comment" && name == "Comment") {
            d.AppendComment(text);
        } else if (rel == "/device/description/br" && name == "br") {
            if (start) d.AppendDescription("\n");
        } else if (rel == "/device/comment/br" && name == "br") {
            if (start) d.AppendComment("\n");
        }
        return;
    }

    // ---- emergency codes ----
    if (rel == "/emergency" && name == "Emergency") {
        if (start) {
            m_rootPos = 1;
            // Unlike a second Device, a second Emergency element continues the existing object, so
            // its codes join those already read and the text position is kept.
            m_emergency = m_root.GetEmergency();
            if (!m_emergency) {
                m_emergency = m_root.SetEmergency(std::make_unique<CCANopenEmergency>());
                m_emergencyPos = 0;
            }
            if (const Attr *a = Find(attrs, "State"))
                m_emergency->SetState(StateFromText(a->value));
        }
        return;
    }
    if (rel == "/emergency/error" && name == "Error") {
        if (!m_emergency) return;
        if (start) {
            m_emergencyPos = 1;
            // Cleared before the code is parsed. An Error whose code is missing or unreadable thus
            // loses its text and details, instead of adding them to the error before it.
            m_code = nullptr;
            uint16_t code = 0;
            if (const Attr *a = Find(attrs, "Code"))
                if (HexTextToUnsigned16(a->value, code)) m_code = m_emergency->AddCode(code);
            if (const Attr *a = Find(attrs, "Text"))
                if (m_code) m_code->SetText(a->value);
        }
        if (m_code) m_code->AppendDetails(text);
        return;
    }
    if (rel == "/emergency/error/br" && name == "br") {
        if (start && m_code) m_code->AppendDetails("\n");
        return;
    }

    // ---- objects ----
    if (rel == "/object" && name == "Object") {
        if (start) {
            m_rootPos = 2;
            // A new object starts with a fresh text position and without an entry, because m_entry
            // still points into the object before it.
            m_objectPos = 0;
            m_object = nullptr;
            m_entry = nullptr;
            uint16_t index = 0;
            if (const Attr *a = Find(attrs, "Index"))
                if (HexTextToUnsigned16(a->value, index) && index != 0)
                    m_object = m_root.AddObject(index);
            if (const Attr *a = Find(attrs, "State"))
                if (m_object) m_object->SetState(StateFromText(a->value));
        }
        return;
    }
    if (!m_object || rel.compare(0, 8, "/object/") != 0) return;
    CCANopenObject &o = *m_object;

    if (rel == "/object/entry" && name == "Entry") {
        if (!start) return;
        // Texts of the object that follow belong to the detailed list. The table cursor is reset
        // too, so a table of the new entry starts again at its first row.
        m_objectPos = 2;
        m_column = m_valuesRow = m_formatRow = -1;
        if (const Attr *a = Find(attrs, "Subindex")) {
            // An entry whose subindex does not parse is dropped with its content
            // rather than merged into the entry before it.
            uint8_t sub = 0;
            m_entry = HexTextToUnsigned8(a->value, sub) ? o.AddEntry(sub) : nullptr;
        }
        if (const Attr *a = Find(attrs, "State"))
            if (m_entry) m_entry->SetState(StateFromText(a->value));
        return;
    }

    // Children of the object outside its entries. The prefix includes the final slash, so it
    // matches what lies below an Entry.
    if (rel.compare(0, 14, "/object/entry/") != 0) {
        // The elements that end the leading texts. Others, Entry and unknown names among them, do
        // not set position 1; an Entry sets 2 above.
        static const char *const kPlaced[] = {"ObjectName", "ObjectCode",  "DataType",
                                              "Category",   "Profile",     "Compatibility",
                                              "Keyword",    "Description", "Comment"};
        if (start)
            for (const char *p : kPlaced)
                if (name == p && rel == "/object/" + Lower(p)) m_objectPos = 1;

        if (rel == "/object/objectname" && name == "ObjectName") {
            setText([&](const std::string &t) { o.SetObjectName(t); },
                    [&](const std::string &t) { o.AppendObjectName(t); });
        } else if (rel == "/object/objectcode" && name == "ObjectCode") {
            if (!start) return;
            const Attr *a = Find(attrs, "Index");
            // The numeric index wins over the readable name, here and for the data type; the name
            // is used when the attribute is missing.
            o.SetObjectCode(a ? Unsigned8OrZero(a->value) : ObjectCodeFromText(text));
        } else if (rel == "/object/datatype" && name == "DataType") {
            if (!start) return;
            const Attr *a = Find(attrs, "Index");
            o.SetDataType(a ? Unsigned16OrZero(a->value) : ObjectDataTypeFromText(text));
        } else if (rel == "/object/category" && name == "Category") {
            if (!start) return;
            const Attr *a = Find(attrs, "Class");
            o.SetCategory(CategoryFromText(a ? a->value : text));
        } else if (rel == "/object/profile" && name == "Profile") {
            if (!start) return;
            for (const Attr &a : attrs) {
                if (a.name == "Number") o.SetProfileNumber(a.value);
                else if (a.name == "Version") o.SetProfileVersion(a.value);
                else if (a.name == "Chapter") o.SetProfileChapter(a.value);
                else if (a.name == "Page") o.SetProfilePage(a.value);
                else if (a.name == "Link") o.SetProfileLink(a.value);
            }
        } else if (rel == "/object/keyword" && name == "Keyword") {
            if (start) {
                int16_t k = 0;
                const Attr *a = Find(attrs, "Index");
                // The number is kept in m_keyword because continued content and CDATA of the same
                // element come without the Index attribute. A missing or unreadable index counts
                // as 0.
                m_keyword = (a && TextToInteger16(a->value, k)) ? k : 0;
                o.SetKeyword(m_keyword, text);
            } else {
                // Continued content is joined to what is already stored: a keyword "A<B" is first
                // set to the text of the start tag, and its CDATA part is added here.
                o.SetKeyword(m_keyword, o.GetKeyword(m_keyword) + text);
            }
        } else if (rel == "/object/compatibility" && name == "Compatibility") {
            o.AppendCompatibility(text);
        } else if (rel == "/object/description" && name == "Description") {
            o.AppendDescription(text);
        } else if (rel == "/object/comment" && name == "Comment") {
            o.AppendComment(text);
        } else if (name == "br" && start) {
            if (rel == "/object/compatibility/br") o.AppendCompatibility("\n");
            else if (rel == "/object/description/br") o.AppendDescription("\n");
            else if (rel == "/object/comment/br") o.AppendComment("\n");
        }
        return;
    }

    // ---- entries ----
    if (!m_entry) return;
    CCANopenObjectEntry &e = *m_entry;
    int *row = nullptr;
    if (CCANopenTable *table = Table(rel, &row)) {
        const std::string sub = rel.substr(20); // after "/object/entry/values" or ".../format"
        if (sub.empty()) {
            if (name != "Values" && name != "Format") return;
            // The row advances when the table starts and whenever its own content continues after
            // a child. With a head the steps are: table start, row 0; Head, back to -1; continued,
            // 0; first Data, row 0; continued, 1; second Data, row 1. Without a head the first
            // Data also meets row 0. Each step returns to column 0, so this depends on the reader
            // reporting continued content after each row.
            if (element) {
                m_column = 0;
                ++*row;
            }
            if (start)
                if (const Attr *a = Find(attrs, "State")) table->SetState(StateFromText(a->value));
        } else if (sub == "/head" && name == "Head") {
            // Undoes the step made at the start of the table, so that the head does not use up a
            // data row.
            if (start) *row = -1;
            if (m_column >= 0) table->AppendToCell(-1, m_column, text);
        } else if (sub == "/data" && name == "Data") {
            if (m_column >= 0) table->AppendToCell(*row, m_column, text);
        } else if ((sub == "/head/tab" || sub == "/data/tab") && name == "tab") {
            // A tab element moves to the next cell. The text after it arrives as continued content
            // of Head or Data and goes to the new column.
            if (start) ++m_column;
        } else if ((sub == "/head/br" || sub == "/data/br") && name == "br") {
            // A cell keeps the break as markup, because WriteTable writes cells without converting
            // line feeds. Inside a head the row is -1, so the break lands in the head cell.
            if (start && m_column >= 0) table->AppendToCell(*row, m_column, "<br />");
        }
        return;
    }

    if (rel == "/object/entry/parametername" && name == "ParameterName") {
        setText([&](const std::string &t) { e.SetParameterName(t); },
                [&](const std::string &t) { e.AppendParameterName(t); });
    } else if (rel == "/object/entry/datatype" && name == "DataType") {
        if (!start) return;
        const Attr *a = Find(attrs, "Index");
        e.SetDataType(a ? Unsigned16OrZero(a->value) : EntryDataTypeFromText(text));
    } else if (rel == "/object/entry/category" && name == "Category") {
        if (!start) return;
        const Attr *a = Find(attrs, "Class");
        e.SetCategory(CategoryFromText(a ? a->value : text));
    } else if (rel == "/object/entry/access" && name == "Access") {
        if (!start) return;
        const Attr *a = Find(attrs, "Type");
        e.SetAccess(AccessTypeFromText(a ? a->value : text));
    } else if (rel == "/object/entry/pdo" && name == "PDO") {
        if (!start) return;
        const Attr *a = Find(attrs, "Mapping");
        e.SetPdoMapping(PdoMappingFromText(a ? a->value : text));
    } else if (rel == "/object/entry/lowlimit" && name == "LowLimit") {
        // Limits may stand in elements of their own as well as in ValueRange, the form that is
        // written. Whichever comes later in the entry replaces the earlier value.
        setText([&](const std::string &t) { e.SetLowLimit(t); },
                [&](const std::string &t) { e.AppendLowLimit(t); });
    } else if (rel == "/object/entry/highlimit" && name == "HighLimit") {
        setText([&](const std::string &t) { e.SetHighLimit(t); },
                [&](const std::string &t) { e.AppendHighLimit(t); });
    } else if (rel == "/object/entry/valuerange" && name == "ValueRange") {
        if (!start) return;
        if (const Attr *a = Find(attrs, "Min")) e.SetLowLimit(a->value);
        if (const Attr *a = Find(attrs, "Max")) e.SetHighLimit(a->value);
        // The content of ValueRange serves as a type name, but only while no data type has been
        // set, so a DataType element read before it is not overwritten.
        if (e.GetDataType() == 0) e.SetDataType(EntryDataTypeFromText(text));
    } else if (rel == "/object/entry/default" && name == "Default") {
        if (start)
            if (const Attr *a = Find(attrs, "Storable")) e.SetStorable(StorableFromText(a->value));
        // Runs for an empty start tag as well, which sets the value to the empty text, so an
        // element written for its storable setting alone reads back without a value.
        setText([&](const std::string &t) { e.SetDefaultValue(t); },
                [&](const std::string &t) { e.AppendDefaultValue(t); });
    } else if (rel == "/object/entry/objflags" && name == "ObjFlags") {
        if (!start) return;
        const Attr *a = Find(attrs, "Value");
        e.SetObjFlags(Unsigned32OrZero(a ? a->value : text));
    } else if (rel == "/object/entry/units" && name == "Units") {
        if (start) {
            if (const Attr *a = Find(attrs, "Index")) e.Units().SetIndex(Unsigned8OrZero(a->value));
            if (const Attr *a = Find(attrs, "Exponent")) {
                int8_t x = 0;
                // An exponent that cannot be parsed counts as 0, while a missing attribute leaves
                // the exponent as it is.
                e.Units().SetExponent(TextToInteger8(a->value, x) ? x : 0);
            }
        }
        setText([&](const std::string &t) { e.Units().SetText(t); },
                [&](const std::string &t) { e.Units().AppendText(t); });
    } else if (rel == "/object/entry/keyword" && name == "Keyword") {
        if (start) {
            int16_t k = 0;
            const Attr *a = Find(attrs, "Index");
            m_keyword = (a && TextToInteger16(a->value, k)) ? k : 0;
            e.SetKeyword(m_keyword, text);
        } else {
            e.SetKeyword(m_keyword, e.GetKeyword(m_keyword) + text);
        }
    } else if (rel == "/object/entry/restriction" && name == "Restriction") {
        e.AppendRestriction(text);
    } else if (rel == "/object/entry/compatibility" && name == "Compatibility") {
        e.AppendCompatibility(text);
    } else if (rel == "/object/entry/description" && name == "Description") {
        e.AppendDescription(text);
    } else if (rel == "/object/entry/comment" && name == "Comment") {
        e.AppendComment(text);
    } else if (name == "br" && start) {
        if (rel == "/object/entry/restriction/br") e.AppendRestriction("\n");
        else if (rel == "/object/entry/compatibility/br") e.AppendCompatibility("\n");
        else if (rel == "/object/entry/description/br") e.AppendDescription("\n");
        else if (rel == "/object/entry/comment/br") e.AppendComment("\n");
    }
}

// Works in three steps: find the root element and check it, dispatch what lies inside it, then
// read on to the end. The model is filled along the way, so after a false result it holds what was
// read up to that point and the caller must not take it for a complete description.
bool DescriptionReader::Run() {
    std::vector<Attr> attrs;
    // Tokens before the first element are skipped.
    for (;;) {
        int kind = m_r.GetNextToken();
        if (kind == CXmlReader::kEnd) return true; // nothing to read
        if (kind == CXmlReader::kError) return false;
        // Attributes are fetched before the kind is examined, so when the loop ends at the first
        // element, attrs holds the attributes of the root.
        if (!Drain(attrs)) return false;
        if (kind == CXmlReader::kElement) break;
    }
    m_rootPath = m_r.GetPath();
    // Either test is enough: the whole path without regard to case, or the exact element name.
    if (!EqualNoCase(m_rootPath, "xml/CANopen") && m_r.GetName() != "CANopen") return false;
    for (const Attr &a : attrs) {
        if (a.name == "Version") m_root.SetVersion(a.value);
        else if (a.name == "State") m_root.SetState(StateFromText(a.value));
    }
    // Checked after the attributes, so without a Version attribute the value already in the model
    // decides. On a mismatch no child has been read yet.
    if (m_root.GetVersion() != "1.0") return false;

    for (;;) {
        int kind = m_r.GetNextToken();
        if (kind == CXmlReader::kError) return false;
        // The end of input inside the root element is a cut-off document.
        if (kind == CXmlReader::kEnd) return m_r.GetDepth() == 0;
        if (!Drain(attrs)) return false;
        // An element token at depth 0 marks the end of the root. It must be caught before the
        // dispatch, which expects tokens inside the root.
        if (kind == CXmlReader::kElement && m_r.GetDepth() == 0) break; // the root is closed
        if (kind == CXmlReader::kElement)
            Dispatch(m_r.IsStartTag() ? Tok::Start : Tok::Continued, attrs, m_r.GetText());
        else if (kind == CXmlReader::kCData) Dispatch(Tok::CData, attrs, m_r.GetText());
    }
    // The rest of the input is read although nothing in it is used, so that an XML error after the
    // root still makes the reading fail.
    for (;;) {
        int kind = m_r.GetNextToken();
        if (kind == CXmlReader::kEnd) return true;
        if (kind == CXmlReader::kError) return false;
        if (!Drain(attrs)) return false;
    }
}

} // namespace

bool ReadXml(CCANopen &root, CXmlReader &reader) {
    // A new DescriptionReader for each call, because its positions and pointers must not carry
    // over from another document.
    DescriptionReader r(root, reader);
    return r.Run();
}

bool ReadXml(CCANopen &root, const std::string &path) {
    // The XML reader lives on the stack until the model is filled. The values were copied into the
    // model's objects by then or were dropped, and DescriptionReader, which refers to it, has
    // ended before it.
    CXmlReader reader(path);
    return ReadXml(root, reader);
}
