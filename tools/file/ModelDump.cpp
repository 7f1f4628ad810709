// Text and JSON dumps of a description model (see ModelDump.h).
#include "tools/file/ModelDump.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "app/model/CANopen.h"
#include "app/model/CANopenTypes.h"

namespace {

// Receives the walk of the model.  A null key marks a list element.
class Sink {
public:
    virtual ~Sink() = default;
    // Each Begin needs its End and each BeginList its EndList, innermost first, because both sinks
    // keep a stack of open containers. Inside a list, Item comes before every element, which is
    // then written with a null key.
    virtual void Begin(const char *key) = 0; // object value
    virtual void End() = 0;
    virtual void BeginList(const char *key, int count) = 0; // list value
    virtual void EndList() = 0;
    virtual void Item(const std::string &label) = 0; // next list element
    virtual void Str(const char *key, const std::string &v) = 0;
    // The meaning is a gloss for readers of the text dump; the JSON dump drops it and keeps the
    // bare number.
    virtual void Int(const char *key, long long v, const std::string &meaning = "") = 0;
    virtual void Hex(const char *key, unsigned long v, int width) = 0;
    virtual void Bool(const char *key, bool v) = 0;
    virtual void Absent(const char *key) = 0;
};

// ---- text: "Path.Field = value" -------------------------------------------

// Texts are quoted; quote, backslash, control bytes and bytes from 0x7F up
// are escaped, so every line is plain ASCII and no byte is lost.
std::string Quote(const std::string &s) {
    std::string out = "\"";
    // The loop variable is unsigned so that bytes from 0x80 up compare as 128 to 255. As negative
    // values they would pass the test for control bytes and print with sign-extended digits.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Builds each line's full path from a stack with one component per open container. An entry's
// index comes out as "Objects[0x1018].Entries[0].Index = 0x1018": the lists supply
// "Objects[0x1018]" and "Entries[0]", and the objects opened with a null key add empty components
// that Line() skips.
class TextSink : public Sink {
public:
    explicit TextSink(std::FILE *f) : f_(f) {}
    void Begin(const char *key) override { Push(key); }
    void End() override { path_.pop_back(); }
    void BeginList(const char *key, int count) override {
        // The count is written before the list's own component is pushed, so it appears under the
        // plain name, as in "Entries = 3". For a list without a key it becomes the value of the
        // element itself, as in "Rows[0] = 2".
        Line(key, std::to_string(count));
        Push(key);
        // base_ remembers the component without a label. It grows and shrinks only with lists,
        // while path_ also follows objects.
        base_.push_back(path_.back());
    }
    void EndList() override {
        path_.pop_back();
        base_.pop_back();
    }
    void Item(const std::string &label) override {
        // The label is put on the saved base, not on the current component, which still carries
        // the previous label; appending would turn "Entries[0]" into "Entries[0][1]".
        path_.back() = base_.back() + "[" + label + "]";
    }
    void Str(const char *key, const std::string &v) override { Line(key, Quote(v)); }
    void Int(const char *key, long long v, const std::string &meaning) override {
        // Format 1 is written as "1 (EDS)"; an empty meaning leaves just the number.
        Line(key, std::to_string(v) + (meaning.empty() ? "" : " (" + meaning + ")"));
    }
    void Hex(const char *key, unsigned long v, int width) override {
        char buf[32];
        // The width is a minimum filled with zeros: 5 at width 8 gives 0x00000005, and a value
        // with more digits is not cut.
        std::snprintf(buf, sizeof buf, "0x%0*lX", width, v);
        Line(key, buf);
    }
    void Bool(const char *key, bool v) override { Line(key, v ? "true" : "false"); }
    void Absent(const char *key) override { Line(key, "absent"); }

private:
    // A list element that is itself a list or object has no key: its
    // component is the element label alone.
    void Push(const char *key) { path_.push_back(key ? key : ""); }
    void Line(const char *key, const std::string &value) {
        std::string p;
        for (const std::string &c : path_) {
            if (c.empty()) continue;
            // A component that starts with a bracket belongs to a nested list without a key and
            // joins its parent without a dot, giving "Rows[0][1]". The empty components were
            // skipped above, so reading the first character is valid.
            if (!p.empty() && c[0] != '[') p += '.';
            p += c;
        }
        // Without a key the value belongs to the current element, and the path alone stands left
        // of the equals sign.
        if (key) {
            if (!p.empty()) p += '.';
            p += key;
        }
        std::fprintf(f_, "%s = %s\n", p.c_str(), value.c_str());
    }
    std::FILE *f_;
    std::vector<std::string> path_, base_;
};

// ---- JSON -----------------------------------------------------------------

// Texts are ISO-8859-1: each byte from 0x80 up becomes the character of the
// same code point, so the output is valid UTF-8 and can be mapped back.
std::string JsonString(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else if (c >= 0x80) {
            // Two bytes are enough because code points end at 0xFF. For 0xE9 the upper two bits
            // give 0xC0 | 3 = 0xC3 and the lower six give 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Writes the JSON while the walk runs, without building a tree. first_ has one flag per open
// container, telling whether it is still empty; the flag decides on the comma before a member, and
// the depth of the stack gives the indentation.
class JsonSink : public Sink {
public:
    explicit JsonSink(std::FILE *f) : f_(f) {
        std::fputs("{", f_);
        // The root object counts as an open container, so its members are indented by one level.
        first_.push_back(true);
    }
    // Closes the root brace that the constructor wrote. It has to be called once, after the walk
    // has closed every other container; the destructor does not do it.
    void Finish() { std::fputs("\n}\n", f_); }
    void Begin(const char *key) override { Open(key, '{'); }
    void End() override { Close('}'); }
    void BeginList(const char *key, int) override { Open(key, '['); }
    void EndList() override { Close(']'); }
    // Array elements need no label: commas and line breaks come from Prefix(), and the null key
    // that follows leaves the name out.
    void Item(const std::string &) override {}
    void Str(const char *key, const std::string &v) override { Value(key, JsonString(v)); }
    void Int(const char *key, long long v, const std::string &) override {
        Value(key, std::to_string(v));
    }
    // JSON has no hexadecimal numbers, so the value is written in decimal and the width is
    // ignored: 0x1018 becomes 4120.
    void Hex(const char *key, unsigned long v, int) override { Value(key, std::to_string(v)); }
    void Bool(const char *key, bool v) override { Value(key, v ? "true" : "false"); }
    void Absent(const char *key) override { Value(key, "null"); }

private:
    void Prefix(const char *key) {
        // The comma is written ahead of a member instead of after it, so nothing has to know which
        // member is the last.
        std::fputs(first_.back() ? "\n" : ",\n", f_);
        first_.back() = false;
        for (std::size_t i = 0; i < first_.size(); ++i) std::fputs("  ", f_);
        if (key) std::fprintf(f_, "%s: ", JsonString(key).c_str());
    }
    void Value(const char *key, const std::string &v) {
        Prefix(key);
        std::fputs(v.c_str(), f_);
    }
    void Open(const char *key, char bracket) {
        // Prefix() must run before the push: the comma and the indentation of the opening bracket
        // belong to the parent container.
        Prefix(key);
        std::fputc(bracket, f_);
        first_.push_back(true);
    }
    void Close(char bracket) {
        bool empty = first_.back();
        // The flag is popped before indenting, which lines the closing bracket up with the line
        // that opened it. An empty container skips the line break and closes directly, as "[]".
        first_.pop_back();
        if (!empty) {
            std::fputc('\n', f_);
            for (std::size_t i = 0; i < first_.size(); ++i) std::fputs("  ", f_);
        }
        std::fputc(bracket, f_);
    }
    std::FILE *f_;
    std::vector<bool> first_;
};

// ---- the walk -------------------------------------------------------------

std::string Hex4(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

void Texts(Sink &s, const char *key, const CCANopenTextList &list) {
    // An empty list is still announced, so the key is present in both dumps: as a count of 0 in
    // the text and as "[]" in the JSON.
    s.BeginList(key, list.GetCount());
    int i = 0;
    for (const CCANopenText &t : list) {
        s.Item(std::to_string(i++));
        s.Begin(nullptr);
        s.Int("Language", t.GetLanguage(), LanguageText(t.GetLanguage()));
        s.Str("Body", t.GetBody());
        s.Str("Bookmark", t.GetBookmark());
        s.Str("Keyword", t.GetKeyword());
        s.Str("Anchor", t.GetAnchor());
        s.Str("Author", t.GetAuthor());
        s.Str("Date", t.GetDate());
        s.Str("Time", t.GetTime());
        s.Int("State", t.GetState(), StateText(t.GetState()));
        s.End();
    }
    s.EndList();
}

void Table(Sink &s, const char *key, const CCANopenTable &t) {
    s.Begin(key);
    // Row number -1 asks for the cell count of the head row, whose cells are then read through
    // HeadCell(); data rows count from 0.
    s.BeginList("Head", t.CellCount(-1));
    for (int c = 0; c < t.CellCount(-1); ++c) {
        s.Item(std::to_string(c));
        s.Str(nullptr, t.HeadCell(c));
    }
    s.EndList();
    s.BeginList("Rows", t.RowCount());
    for (int r = 0; r < t.RowCount(); ++r) {
        s.Item(std::to_string(r));
        // A missing row keeps its place, so the rows after it retain their numbers. It is written
        // as "Rows[1] = absent" in the text and as null in the JSON, which differs from a row that
        // exists with no cells.
        if (!t.HasRow(r)) {
            s.Absent(nullptr);
            continue;
        }
        // The row is a list inside a list and has no key of its own; cell 2 of row 0 gets the path
        // "Rows[0][2]".
        s.BeginList(nullptr, t.CellCount(r));
        for (int c = 0; c < t.CellCount(r); ++c) {
            s.Item(std::to_string(c));
            s.Str(nullptr, t.Cell(r, c));
        }
        s.EndList();
    }
    s.EndList();
    s.Int("State", t.GetState(), StateText(t.GetState()));
    s.End();
}

// Writes its fields into whatever object is open, so the caller has to put Begin and End around
// it. Object(), DeviceInfo() and Emergency() work the same way, while Table() and Texts() open
// their own container.
void Entry(Sink &s, const CCANopenObjectEntry &e) {
    s.Hex("Index", e.GetIndex(), 4);
    s.Int("Subindex", e.GetSubindex());
    s.Str("ParameterName", e.GetParameterName());
    s.Int("DataType", e.GetDataType(), EntryDataTypeText(e.GetDataType()));
    s.Int("Category", e.GetCategory(), CategoryText(e.GetCategory()));
    s.Int("Access", e.GetAccess(), AccessTypeText(e.GetAccess()));
    s.Int("PdoMapping", e.GetPdoMapping(), PdoMappingText(e.GetPdoMapping()));
    s.Str("LowLimit", e.GetLowLimit());
    s.Str("HighLimit", e.GetHighLimit());
    s.Str("DefaultValue", e.GetDefaultValue());
    // Configured values only where a configuration file gave them, so that
    // the dump of a description stays as it was.
    if (!e.GetActualValue().empty()) s.Str("ActualValue", e.GetActualValue());
    if (!e.GetDenotation().empty()) s.Str("Denotation", e.GetDenotation());
    s.Hex("ObjFlags", e.GetObjFlags(), 8);
    s.Int("Storable", e.GetStorable(), StorableText(e.GetStorable()));
    s.Str("Restriction", e.GetRestriction());
    s.Str("Compatibility", e.GetCompatibility());
    s.Str("Keyword 1", e.GetKeyword1());
    s.Str("Keyword 2", e.GetKeyword2());
    s.Str("Description", e.GetDescription());
    s.Str("Comment", e.GetComment());
    s.Int("State", e.GetState(), StateText(e.GetState()));
    s.Begin("Units");
    s.Int("Index", e.Units().GetIndex());
    s.Int("Exponent", e.Units().GetExponent());
    s.Str("Text", e.Units().GetText());
    s.End();
    Table(s, "Format", e.Format());
    Table(s, "Values", e.Values());
    Texts(s, "Texts", e.Texts());
}

void Object(Sink &s, const CCANopenObject &o) {
    s.Hex("Index", o.GetIndex(), 4);
    s.Str("ObjectName", o.GetObjectName());
    s.Int("ObjectCode", o.GetObjectCode(), ObjectCodeText(o.GetObjectCode()));
    s.Int("DataType", o.GetDataType(), ObjectDataTypeText(o.GetDataType()));
    s.Int("Category", o.GetCategory(), CategoryText(o.GetCategory()));
    s.Str("Profile Number", o.GetProfileNumber());
    s.Str("Profile Version", o.GetProfileVersion());
    s.Str("Profile Chapter", o.GetProfileChapter());
    s.Str("Profile Page", o.GetProfilePage());
    s.Str("Profile Link", o.GetProfileLink());
    s.Str("Compatibility", o.GetCompatibility());
    s.Str("Keyword 1", o.GetKeyword1());
    s.Str("Keyword 2", o.GetKeyword2());
    s.Str("Description", o.GetDescription());
    s.Str("Comment", o.GetComment());
    s.Int("State", o.GetState(), StateText(o.GetState()));
    s.BeginList("Entries", o.EntryCount());
    int i = 0;
    for (const CCANopenObjectEntry &e : o.Entries()) {
        // Entries are labelled by their position in the list, not by subindex, so two entries with
        // the same subindex still have different paths.
        s.Item(std::to_string(i++));
        s.Begin(nullptr);
        Entry(s, e);
        s.End();
    }
    s.EndList();
    Texts(s, "Leading texts", o.LeadingTexts());
    Texts(s, "Middle texts", o.MiddleTexts());
    Texts(s, "Detailed texts", o.DetailedTexts());
}

void DeviceInfo(Sink &s, const CCANopenDeviceInfo &d) {
    s.Str("VendorName", d.GetVendorName());
    s.Str("ProductName", d.GetProductName());
    s.Hex("VendorNumber", d.GetVendorNumber(), 8);
    s.Hex("ProductNumber", d.GetProductNumber(), 8);
    s.Hex("RevisionNumber", d.GetRevisionNumber(), 8);
    s.Str("OrderCode", d.GetOrderCode());
    s.Begin("BaudRates");
    // The key pointer only has to stay valid during the call, since both sinks use up the key of a
    // Bool before they return.
    for (int i = 0; i < CCANopenDeviceInfo::BAUDRATE_COUNT; ++i)
        s.Bool(CCANopenDeviceInfo::BaudRateText(i).c_str(), d.GetBaudRate(i));
    s.End();
    s.Bool("SimpleBootUpMaster", d.GetSimpleBootUpMaster());
    s.Bool("SimpleBootUpSlave", d.GetSimpleBootUpSlave());
    s.Int("NrOfRXPDO", d.GetNrOfRXPDO());
    s.Int("NrOfTXPDO", d.GetNrOfTXPDO());
    s.Int("Granularity", d.GetGranularity());
    s.Bool("DynamicChannelsSupported", d.GetDynamicChannelsSupported());
    s.Bool("GroupMessaging", d.GetGroupMessaging());
    s.Bool("LSS_Supported", d.GetLSS_Supported());
    s.Str("LMT_ManufacturerName", d.GetLMT_ManufacturerName());
    s.Str("LMT_ProductName", d.GetLMT_ProductName());
    s.Str("Version", d.GetVersion());
    s.Str("Description", d.GetDescription());
    s.Str("Comment", d.GetComment());
    s.Int("State", d.GetState(), StateText(d.GetState()));
    s.BeginList("Documents", d.DocumentCount());
    for (int i = 0; i < d.DocumentCount(); ++i) {
        const CCANopenDeviceProfile &p = *d.DocumentAt(i);
        s.Item(std::to_string(i));
        s.Begin(nullptr);
        s.Str("Number", p.GetNumber());
        s.Str("Title", p.GetTitle());
        s.Str("Version", p.GetVersion());
        s.Str("Author", p.GetAuthor());
        s.Str("Date", p.GetDate());
        s.Str("Publisher", p.GetPublisher());
        s.Str("OrderCode", p.GetOrderCode());
        s.Str("Link", p.GetLink());
        s.End();
    }
    s.EndList();
    Texts(s, "Leading texts", d.LeadingTexts());
    Texts(s, "Trailing texts", d.TrailingTexts());
}

void Emergency(Sink &s, const CCANopenEmergency &e) {
    s.Int("State", e.GetState(), StateText(e.GetState()));
    s.BeginList("Codes", e.CodeCount());
    for (int i = 0; i < e.CodeCount(); ++i) {
        const CCANopenEmergencyCode &c = *e.CodeAt(i);
        s.Item(std::to_string(i));
        s.Begin(nullptr);
        // The mask keeps 32 bits. Where unsigned long has 64, a negative code would otherwise be
        // sign-extended to 16 digits; -1 is written as 0xFFFFFFFF, and 0x1000 passes unchanged.
        s.Hex("Code", static_cast<unsigned long>(c.GetCode()) & 0xFFFFFFFFul, 4);
        s.Str("Text", c.GetText());
        s.Str("Details", c.GetDetails());
        s.End();
    }
    s.EndList();
    Texts(s, "Leading texts", e.LeadingTexts());
    Texts(s, "Trailing texts", e.TrailingTexts());
}

const char *FormatName(int format) {
    switch (format) {
        case 0: return "XML";
        case 1: return "EDS";
        case 2: return "DCF";
        case 3: return "object list";
        case 4: return "XDD";
        case 5: return "XDC";
        // An unlisted number still shows in the text dump, for example as "9 (unknown)".
        default: return "unknown";
    }
}

// Both dumps come from this one walk, and the order of the calls is the order of the output. A
// field added here therefore appears in the text and in the JSON alike.
void Walk(Sink &s, const CCANopen &r) {
    s.Str("FilePath", r.GetFilePath());
    s.Int("Format", r.GetFormat(), FormatName(r.GetFormat()));
    s.Int("State", r.GetState(), StateText(r.GetState()));
    s.Str("Description", r.GetDescription());
    s.Str("Version", r.GetVersion());
    s.Str("Author", r.GetAuthor());
    s.Str("Company", r.GetCompany());
    s.Str("Revision", r.GetRevision());
    s.Str("Date", r.GetDate());
    s.Str("Time", r.GetTime());
    s.Str("Internet", r.GetInternet());
    s.Str("EMail", r.GetEMail());
    s.Str("Notes", r.GetNotes());
    // The part is dereferenced only after this test. When it is missing, the key is still written,
    // as "absent" or null, so that a missing part can be told from one with empty fields.
    if (r.HasDeviceInfo()) {
        s.Begin("DeviceInfo");
        DeviceInfo(s, *r.GetDeviceInfo());
        s.End();
    } else {
        s.Absent("DeviceInfo");
    }
    if (r.HasEmergency()) {
        s.Begin("Emergency");
        Emergency(s, *r.GetEmergency());
        s.End();
    } else {
        s.Absent("Emergency");
    }
    // Objects are labelled by index; a repeated index gets "#2", "#3", ...
    s.BeginList("Objects", r.ObjectCount());
    // One counter for each 16-bit index. An object's index is used directly as the subscript and
    // so has to stay below 0x10000.
    std::vector<int> seen(0x10000, 0);
    for (const CCANopenObject &o : r.Objects()) {
        // The count includes the current object: the first with index 0x1018 gets n = 1 and the
        // plain label, the second n = 2 and "0x1018#2". This keeps the text paths of repeated
        // objects apart.
        int n = ++seen[o.GetIndex()];
        s.Item(Hex4(o.GetIndex()) + (n > 1 ? "#" + std::to_string(n) : ""));
        s.Begin(nullptr);
        Object(s, o);
        s.End();
    }
    s.EndList();
    Texts(s, "File texts", r.FileTexts());
    Texts(s, "Dictionary texts", r.DictionaryTexts());
    Texts(s, "Closing texts", r.ClosingTexts());
}

} // namespace

// Each text line is complete when written, so nothing has to be closed after the walk. The stream
// remains the caller's to flush and close, here and in the JSON dump.
void DumpModelText(const CCANopen &root, std::FILE *out) {
    TextSink s(out);
    Walk(s, root);
}

void DumpModelJson(const CCANopen &root, std::FILE *out) {
    JsonSink s(out);
    Walk(s, root);
    // Without this call the root object would stay open and the output would not be valid JSON.
    s.Finish();
}
