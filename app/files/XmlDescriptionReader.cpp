// The XML device description, reading: maps the element tree back into the
// model.  One handler per level of the document (file information and text
// blocks, device information, emergency codes, objects, entries), tried in
// that order.  The writer is XmlDescriptionWriter.cpp.
#include "app/files/XmlDescription.h"

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/files/XmlReader.h"
#include "app/model/CANopen.h"

namespace {

// The pair is copied out of the reader while a token is drained. Attribute names are compared with
// exact case by everything that reads them, unlike the element paths in Token::rel.
struct Attr {
    std::string name;
    std::string value;
};

// Used for the root path alone. The length test comes first, so the loop can index both views by
// the same i without running past the shorter one.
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
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char holding a UTF-8 byte can be.
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns the first attribute of that name, or null when the tag lacks it. The pointer goes into
// the vector and dies when Drain clears that vector for the next token, so handlers copy the value
// at once.
const Attr *Find(const std::vector<Attr> &attrs, const char *name) {
    for (const Attr &a : attrs)
        if (a.name == name) return &a;
    return nullptr;
}

// One token as the level handlers see it.
struct Token {
    bool start;       // an element's start tag
    // The difference from CDATA matters in two places: a table advances its row only on an element
    // token of Values or Format, and Dispatch leaves the device and entry only on an element token
    // of the root.
    bool element;     // start tag or content continued after a child (not CDATA)
    std::string name; // element name
    // With the root path "xml/CANopen", the path "xml/CANopen/Device/VendorName" becomes
    // "/device/vendorname". Handlers mostly test this together with the exact name, so the case of
    // the parent elements is ignored while the element's own name must match exactly.
    std::string rel;  // lower-case path below the root element, "" for the root
    // Both references point at data of the current token, so a Token must not outlive the Dispatch
    // call that builds it.
    const std::vector<Attr> &attrs;
    const std::string &text;
};

// Sets a plain text field from the start tag's text; continued content and
// CDATA (names that hold a "<" are written as CDATA) are appended.
template <class Set, class Append>
void SetOrAppend(const Token &k, Set set, Append append) {
    // Replacing on the start tag lets a repeated element overwrite the earlier value, while later
    // pieces of the same element join up. A start tag with text "a" followed by CDATA "<b" gives
    // "a<b".
    if (k.start) set(k.text);
    else append(k.text);
}

// Turns the reader's flat token stream into model calls. Run drives the reader, Dispatch turns a
// token's path into a relative one, and the level handlers keep their place in the document
// through the member pointers and positions below. Those members are not reset by Run, so one
// instance serves one document.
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
    // Level handlers: true when the token belonged to the level.
    bool OnInformation(const Token &k);
    bool OnDevice(const Token &k);
    bool OnEmergency(const Token &k);
    bool OnObject(const Token &k);
    void OnEntry(const Token &k);
    CCANopenTextList *TextList(const std::string &rel);
    CCANopenTable *Table(const std::string &rel, int **row);

    CCANopen &m_root;
    CXmlReader &m_r;
    // Path of the root element as the reader gave it. Dispatch uses only its length, to cut the
    // root off the front of deeper paths.
    std::string m_rootPath;

    // The pointers from here to m_document are borrowed from the model, which owns the objects.
    // Null means there is nothing to fill, and content for that level is then dropped.
    CCANopenDeviceInfo *m_device = nullptr;
    CCANopenEmergency *m_emergency = nullptr;
    CCANopenEmergencyCode *m_code = nullptr;
    CCANopenObject *m_object = nullptr;
    CCANopenObjectEntry *m_entry = nullptr;
    // The text block that receives body text and line breaks, whichever level it belongs to. It
    // stays set after its element closes, so it has to be cleared when its owner is destroyed.
    CCANopenText *m_text = nullptr;
    CCANopenDeviceProfile *m_document = nullptr;
    // How far reading has come at each level, which decides the list a Text element joins. The
    // root goes 0, then 1 at Device or Emergency, then 2 at Object; an object goes 0, then 1 at
    // its own fields, then 2 at an entry; the other two only tell before from after the first
    // content.
    int m_rootPos = 0, m_devicePos = 0, m_emergencyPos = 0, m_objectPos = 0;
    // Cell position in the tables of the current entry. The column is shared, since Values and
    // Format each set it to 0 again, but each table counts its own rows. Row -1 is the heading
    // row, and column -1 means no table has been opened in this entry.
    int m_column = -1, m_valuesRow = -1, m_formatRow = -1;
    int m_keyword = 0; // keyword number of the Keyword element being read
};

// Collects the attributes of the current token, replacing those of the token before.
// GetNextAttribute returns false both at the end of the attributes and on bad markup, so the kind
// is tested afterwards to tell the two apart. Run calls this for tokens it does not use as well,
// so that errors in their attributes are noticed.
bool DescriptionReader::Drain(std::vector<Attr> &attrs) {
    attrs.clear();
    while (m_r.GetNextAttribute())
        attrs.push_back({m_r.GetAttributeName(), m_r.GetAttributeValue()});
    return m_r.GetKind() != CXmlReader::kError;
}

// Picks the list for a Text element from its parent and from what has been read there so far. A
// Text directly below the root goes to the file texts at first, to the dictionary texts after a
// Device or Emergency, and to the closing texts after an Object. Null means the parent was not
// accepted into the model, and the block is dropped.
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
        // Position 0 means that none of the object's own fields and no entry has started yet;
        // OnObject and OnEntry move it on.
        if (m_objectPos == 0) return &m_object->LeadingTexts();
        if (m_objectPos == 1) return &m_object->MiddleTexts();
        return &m_object->DetailedTexts();
    }
    if (rel == "/object/entry/text") return m_entry ? &m_entry->Texts() : nullptr;
    return nullptr;
}

// Chooses the table and its row counter by the first 20 characters, which is the length of both
// prefixes, so children such as "/object/entry/values/data" match too. "/object/entry/valuerange"
// does not, because its 20th character is "r" and not "s". The row pointer is set only when a
// table is returned.
CCANopenTable *DescriptionReader::Table(const std::string &rel, int **row) {
    if (!m_entry) return nullptr;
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

void DescriptionReader::Dispatch(Tok tok, const std::vector<Attr> &attrs, const std::string &text) {
    const std::string path = m_r.GetPath();
    // A path shorter than the root's would make the substr below throw, so such a token is
    // ignored.
    if (path.size() < m_rootPath.size()) return;
    const Token k{tok == Tok::Start,
                  tok != Tok::CData,
                  m_r.GetName(),
                  Lower(std::string_view(path).substr(m_rootPath.size())),
                  attrs,
                  text};
    if (k.rel.empty()) {
        if (k.name == "CANopen" && k.element) {
            // Run has consumed the root's start tag, so an element token here is content of the
            // root after a child. The device and the entry are therefore finished, and a later
            // Device start tag will build a new device information instead of adding to this one.
            m_device = nullptr;
            m_entry = nullptr;
        }
        return;
    }
    // The order matters. OnInformation must take the Text elements before OnDevice and OnObject,
    // which consume what they do not recognise below their own element. OnObject also consumes
    // tokens outside objects, so OnEntry sees only entry tokens inside an accepted object.
    if (OnInformation(k) || OnDevice(k) || OnEmergency(k) || OnObject(k)) return;
    OnEntry(k);
}

// File information and text blocks.
bool DescriptionReader::OnInformation(const Token &k) {
    if (k.rel == "/info" && k.name == "Info") {
        if (k.start) {
            for (const Attr &a : k.attrs) {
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
        // Runs for the start tag, for continued content and for CDATA alike, so notes split by br
        // elements are put together piece by piece.
        m_root.AppendNotes(k.text);
        return true;
    }
    if (k.rel == "/info/br" && k.name == "br") {
        // A br can also yield a token that is not a start tag; testing for the start keeps it to
        // one line break per element. The other br branches follow the same rule.
        if (k.start) m_root.AppendNotes("\n");
        return true;
    }
    if (k.name == "Text" &&
        (k.rel == "/text" || k.rel == "/device/text" || k.rel == "/emergency/text" ||
         k.rel == "/object/text" || k.rel == "/object/entry/text")) {
        if (k.start) {
            for (const Attr &a : k.attrs) {
                if (a.name == "Language") {
                    // The block is created when the Language attribute is met, and the loop goes
                    // through the attributes in document order, so the ones that describe the
                    // block need to come after Language in the tag.
                    CCANopenTextList *list = TextList(k.rel);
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
        if (m_text) m_text->AppendBody(k.text);
        return true;
    }
    if (k.name == "br" &&
        (k.rel == "/text/br" || k.rel == "/device/text/br" || k.rel == "/emergency/text/br" ||
         k.rel == "/object/text/br" || k.rel == "/object/entry/text/br")) {
        // Text bodies keep the break as markup, whereas notes, descriptions and comments store a
        // bare newline.
        if (k.start && m_text) m_text->AppendBody("<br />\n");
        return true;
    }
    return false;
}

// Device information.
bool DescriptionReader::OnDevice(const Token &k) {
    if (k.rel == "/device" && k.name == "Device") {
        if (k.start) {
            m_rootPos = 1;
            // While m_device is still set, a further Device start tag goes on filling the same
            // object. Only after Dispatch has cleared the pointer is a new one made.
            if (!m_device) {
                // A second Device frees the first: forget the document and the
                // text block held in it before they are destroyed.
                if (const CCANopenDeviceInfo *old = m_root.GetDeviceInfo()) {
                    m_document = nullptr;
                    // m_text may just as well point to a block in another part of the model that
                    // survives, so it is compared by address with the blocks of both old lists and
                    // cleared only on a match.
                    for (const CCANopenTextList *l : {&old->LeadingTexts(), &old->TrailingTexts()})
                        for (const CCANopenText &t : *l)
                            if (&t == m_text) m_text = nullptr;
                }
                // Ownership passes to the model; m_device keeps the plain pointer that
                // SetDeviceInfo returns.
                m_device = m_root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
                m_devicePos = 0;
            }
            for (const Attr &a : k.attrs) {
                if (a.name == "Version") m_device->SetVersion(a.value);
                else if (a.name == "State") m_device->SetState(StateFromText(a.value));
            }
        }
        return true;
    }
    if (k.rel.compare(0, 8, "/device/") == 0) {
        // Returning true consumes the token, so device content without a device goes no further.
        if (!m_device) return true;
        CCANopenDeviceInfo &d = *m_device;
        // Text elements were taken by OnInformation and never get here. Hence the first other
        // child marks the point after which texts are trailing ones.
        if (k.start) m_devicePos = 1;
        if (k.rel == "/device/vendorname" && k.name == "VendorName") {
            SetOrAppend(
                k, [&](const std::string &t) { d.SetVendorName(t); },
                [&](const std::string &t) { d.AppendVendorName(t); });
        } else if (k.rel == "/device/productname" && k.name == "ProductName") {
            SetOrAppend(
                k, [&](const std::string &t) { d.SetProductName(t); },
                [&](const std::string &t) { d.AppendProductName(t); });
            // The name may arrive in several pieces, so the description is rebuilt after each one
            // from the whole name so far. With "IO" and then "-8", the last pass leaves the
            // description ending in 'IO-8'. An empty name leaves the description as it was.
            if (!d.GetProductName().empty())
                m_root.SetDescription("Objektverzeichnis von '" + d.GetProductName() + "'");
        } else if (k.rel == "/device/ordercode" && k.name == "OrderCode") {
            SetOrAppend(
                k, [&](const std::string &t) { d.SetOrderCode(t); },
                [&](const std::string &t) { d.AppendOrderCode(t); });
        } else if ((k.rel == "/device/vendornumber" && k.name == "VendorNumber") ||
                   (k.rel == "/device/productnumber" && k.name == "ProductNumber") ||
                   (k.rel == "/device/revisionnumber" && k.name == "RevisionNumber")) {
            // Numbers are converted from the start tag alone; a later piece converted by itself
            // would overwrite the complete value.
            if (!k.start) return true;
            const Attr *lss = Find(k.attrs, "LSS");
            // The attribute wins over the element text when both are given.
            uint32_t number = Unsigned32OrZero(lss ? lss->value : k.text);
            const Attr *lmt = Find(k.attrs, "LMT");
            if (k.name == "VendorNumber") {
                d.SetVendorNumber(number);
                if (lmt) d.SetLMT_ManufacturerName(lmt->value);
            } else if (k.name == "ProductNumber") {
                d.SetProductNumber(number);
                if (lmt) d.SetLMT_ProductName(lmt->value);
            } else {
                d.SetRevisionNumber(number);
            }
        } else if (k.rel == "/device/bautrate" && k.name == "Bautrate") {
            if (!k.start) return true;
            int index;
            if (const Attr *a = Find(k.attrs, "Index")) {
                // An Index that does not parse becomes 255, which the range check below rejects as
                // long as BAUDRATE_COUNT is not above 255. The same check covers a text that
                // BaudRateFromText maps outside the range.
                uint8_t v = 255;
                index = TextToUnsigned8(a->value, v) ? v : 255;
            } else {
                index = CCANopenDeviceInfo::BaudRateFromText(k.text);
            }
            const Attr *sup = Find(k.attrs, "Supported");
            // A Bautrate element without Supported counts as supported: naming the rate is enough.
            bool flag = sup ? CCANopenDeviceInfo::FlagFromText(sup->value) : true;
            if (index >= 0 && index < CCANopenDeviceInfo::BAUDRATE_COUNT)
                d.SetBaudRate(index, flag);
        } else if (k.rel == "/device/simplebootup" && k.name == "SimpleBootUp") {
            if (!k.start) return true;
            // The two attributes are independent, and one that is absent leaves its flag in the
            // model untouched.
            if (const Attr *a = Find(k.attrs, "Master"))
                d.SetSimpleBootUpMaster(CCANopenDeviceInfo::FlagFromText(a->value));
            if (const Attr *a = Find(k.attrs, "Slave"))
                d.SetSimpleBootUpSlave(CCANopenDeviceInfo::FlagFromText(a->value));
        } else if (k.rel == "/device/processdataobjects" && k.name == "ProcessDataObjects") {
            if (!k.start) return true;
            if (const Attr *a = Find(k.attrs, "RxPDO")) d.SetNrOfRXPDO(Unsigned16OrZero(a->value));
            if (const Attr *a = Find(k.attrs, "TxPDO")) d.SetNrOfTXPDO(Unsigned16OrZero(a->value));
            if (const Attr *a = Find(k.attrs, "Granularity"))
                d.SetGranularity(Unsigned8OrZero(a->value));
        } else if ((k.rel == "/device/layersettingsservices" &&
                    k.name == "LayerSettingsServices") ||
                   (k.rel == "/device/layersettings" && k.name == "LayerSettings") ||
                   (k.rel == "/device/dynamicchannels" && k.name == "DynamicChannels") ||
                   (k.rel == "/device/groupmessaging" && k.name == "GroupMessaging")) {
            if (!k.start) return true;
            const Attr *a = Find(k.attrs, "Supported");
            bool flag = a ? CCANopenDeviceInfo::FlagFromText(a->value) : true;
            if (k.name == "DynamicChannels") d.SetDynamicChannelsSupported(flag);
            else if (k.name == "GroupMessaging") d.SetGroupMessaging(flag);
            else d.SetLSS_Supported(flag);
        } else if (k.rel == "/device/document" && k.name == "Document") {
            if (!k.start) return true;
            for (const Attr &a : k.attrs) {
                if (a.name == "Number") {
                    // Number creates the document and hands it to the device information; the
                    // attributes after it in the tag fill it through the borrowed pointer. Number
                    // therefore has to come before them.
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
        } else if (k.rel == "/device/description" && k.name == "Description") {
            // There is no set on the start tag here, so several Description elements in one device
            // add up instead of replacing each other. Comment works the same way.
            d.AppendDescription(k.text);
        } else if (k.rel == "/device/comment" && k.name == "Comment") {
            d.AppendComment(k.text);
        } else if (k.rel == "/device/description/br" && k.name == "br") {
            if (k.start) d.AppendDescription("\n");
        } else if (k.rel == "/device/comment/br" && k.name == "br") {
            if (k.start) d.AppendComment("\n");
        }
        return true;
    }
    return false;
}

// Emergency codes.
bool DescriptionReader::OnEmergency(const Token &k) {
    if (k.rel == "/emergency" && k.name == "Emergency") {
        if (k.start) {
            m_rootPos = 1;
            // Unlike Device, a second Emergency element adds to the existing block. Nothing is
            // destroyed, so m_text and m_code stay valid, and m_emergencyPos keeps its value.
            m_emergency = m_root.GetEmergency();
            if (!m_emergency) {
                m_emergency = m_root.SetEmergency(std::make_unique<CCANopenEmergency>());
                m_emergencyPos = 0;
            }
            if (const Attr *a = Find(k.attrs, "State"))
                m_emergency->SetState(StateFromText(a->value));
        }
        return true;
    }
    if (k.rel == "/emergency/error" && k.name == "Error") {
        if (!m_emergency) return true;
        if (k.start) {
            m_emergencyPos = 1;
            // Cleared before the code is parsed, so that an Error with a missing or unreadable
            // Code loses its text and details instead of adding them to the code before it.
            m_code = nullptr;
            uint16_t code = 0;
            if (const Attr *a = Find(k.attrs, "Code"))
                if (HexTextToUnsigned16(a->value, code)) m_code = m_emergency->AddCode(code);
            // Looked up only after the code exists. Because Find searches by name, Code and Text
            // may stand in either order in the tag.
            if (const Attr *a = Find(k.attrs, "Text"))
                if (m_code) m_code->SetText(a->value);
        }
        if (m_code) m_code->AppendDetails(k.text);
        return true;
    }
    if (k.rel == "/emergency/error/br" && k.name == "br") {
        if (k.start && m_code) m_code->AppendDetails("\n");
        return true;
    }
    // Other children of Emergency also end here; OnObject then consumes them without effect.
    return false;
}

// Objects, up to their entries.
bool DescriptionReader::OnObject(const Token &k) {
    if (k.rel == "/object" && k.name == "Object") {
        if (k.start) {
            m_rootPos = 2;
            m_objectPos = 0;
            // Both pointers are cleared first, so an object whose Index is missing, unreadable or
            // 0 is skipped with all its content, and its entries cannot land in the object before
            // it.
            m_object = nullptr;
            m_entry = nullptr;
            uint16_t index = 0;
            if (const Attr *a = Find(k.attrs, "Index"))
                if (HexTextToUnsigned16(a->value, index) && index != 0)
                    m_object = m_root.AddObject(index);
            if (const Attr *a = Find(k.attrs, "State"))
                if (m_object) m_object->SetState(StateFromText(a->value));
        }
        return true;
    }
    // True here also swallows tokens that belong to no level at all. OnEntry depends on this,
    // because it uses m_object without testing it.
    if (!m_object || k.rel.compare(0, 8, "/object/") != 0) return true;
    CCANopenObject &o = *m_object;

    // The Entry element and what it holds are the entry level's.
    if ((k.rel == "/object/entry" && k.name == "Entry") ||
        k.rel.compare(0, 14, "/object/entry/") == 0)
        return false;

    // The elements that end the leading texts of an object. A Text after one of them goes to the
    // middle texts; an element not listed here leaves the position alone. The names are lowered
    // for the path comparison, so "ObjectName" is looked up as "/object/objectname".
    static const char *const kPlaced[] = {"ObjectName", "ObjectCode",  "DataType",
                                          "Category",   "Profile",     "Compatibility",
                                          "Keyword",    "Description", "Comment"};
    if (k.start)
        for (const char *p : kPlaced)
            if (k.name == p && k.rel == "/object/" + Lower(p)) m_objectPos = 1;

    if (k.rel == "/object/objectname" && k.name == "ObjectName") {
        SetOrAppend(
            k, [&](const std::string &t) { o.SetObjectName(t); },
            [&](const std::string &t) { o.AppendObjectName(t); });
    } else if (k.rel == "/object/objectcode" && k.name == "ObjectCode") {
        if (!k.start) return true;
        const Attr *a = Find(k.attrs, "Index");
        // A numeric Index attribute takes precedence over the name in the element text. Data
        // types, here and in entries, follow the same pattern.
        o.SetObjectCode(a ? Unsigned8OrZero(a->value) : ObjectCodeFromText(k.text));
    } else if (k.rel == "/object/datatype" && k.name == "DataType") {
        if (!k.start) return true;
        const Attr *a = Find(k.attrs, "Index");
        o.SetDataType(a ? Unsigned16OrZero(a->value) : ObjectDataTypeFromText(k.text));
    } else if (k.rel == "/object/category" && k.name == "Category") {
        if (!k.start) return true;
        const Attr *a = Find(k.attrs, "Class");
        o.SetCategory(CategoryFromText(a ? a->value : k.text));
    } else if (k.rel == "/object/profile" && k.name == "Profile") {
        if (!k.start) return true;
        for (const Attr &a : k.attrs) {
            if (a.name == "Number") o.SetProfileNumber(a.value);
            else if (a.name == "Version") o.SetProfileVersion(a.value);
            else if (a.name == "Chapter") o.SetProfileChapter(a.value);
            else if (a.name == "Page") o.SetProfilePage(a.value);
            else if (a.name == "Link") o.SetProfileLink(a.value);
        }
    } else if (k.rel == "/object/keyword" && k.name == "Keyword") {
        if (k.start) {
            int16_t number = 0;
            const Attr *a = Find(k.attrs, "Index");
            // A missing or unreadable Index selects keyword 0. The number is remembered because
            // continued content and CDATA have to reach the same keyword, and only the start tag's
            // value is used to find it.
            m_keyword = (a && TextToInteger16(a->value, number)) ? number : 0;
            o.SetKeyword(m_keyword, k.text);
        } else {
            // Keywords have no append call, so the stored text is read back, extended and set
            // again.
            o.SetKeyword(m_keyword, o.GetKeyword(m_keyword) + k.text);
        }
    } else if (k.rel == "/object/compatibility" && k.name == "Compatibility") {
        o.AppendCompatibility(k.text);
    } else if (k.rel == "/object/description" && k.name == "Description") {
        o.AppendDescription(k.text);
    } else if (k.rel == "/object/comment" && k.name == "Comment") {
        o.AppendComment(k.text);
    } else if (k.name == "br" && k.start) {
        if (k.rel == "/object/compatibility/br") o.AppendCompatibility("\n");
        else if (k.rel == "/object/description/br") o.AppendDescription("\n");
        else if (k.rel == "/object/comment/br") o.AppendComment("\n");
    }
    return true;
}

// Entries (reached only inside an object) and their content.
void DescriptionReader::OnEntry(const Token &k) {
    if (k.rel == "/object/entry" && k.name == "Entry") {
        if (!k.start) return;
        m_objectPos = 2;
        // Makes the table position start afresh for each entry. The rows begin at -1 so that the
        // first Values or Format token, which adds one, arrives at row 0.
        m_column = m_valuesRow = m_formatRow = -1;
        if (const Attr *a = Find(k.attrs, "Subindex")) {
            // An entry whose subindex does not parse is dropped with its content
            // rather than merged into the entry before it.
            uint8_t sub = 0;
            // m_object is not null here, since OnObject passes entry tokens on only while an
            // object is accepted.
            m_entry = HexTextToUnsigned8(a->value, sub) ? m_object->AddEntry(sub) : nullptr;
        }
        if (const Attr *a = Find(k.attrs, "State"))
            if (m_entry) m_entry->SetState(StateFromText(a->value));
        return;
    }
    // Drops the content of an entry that was refused, before the reference below is formed.
    if (!m_entry) return;
    CCANopenObjectEntry &e = *m_entry;
    int *row = nullptr;
    if (CCANopenTable *table = Table(k.rel, &row)) {
        const std::string sub = k.rel.substr(20); // after "/object/entry/values" or ".../format"
        if (sub.empty()) {
            if (k.name != "Values" && k.name != "Format") return;
            if (k.element) {
                // Each element token of the table begins a new row at column 0: the start tag
                // gives row 0, and the content continued after a Data child gives the next one.
                // With a Head and two Data children the row goes 0, -1 in Head, 0 for the first
                // Data, and 1 for the second. CDATA does not count.
                m_column = 0;
                ++*row;
            }
            if (k.start)
                if (const Attr *a = Find(k.attrs, "State"))
                    table->SetState(StateFromText(a->value));
        } else if (sub == "/head" && k.name == "Head") {
            // Moves the counter to the heading row. The token after Head then adds one, so the
            // first Data still lands in row 0, just as it does in a table without a Head.
            if (k.start) *row = -1;
            if (m_column >= 0) table->AppendToCell(-1, m_column, k.text);
        } else if (sub == "/data" && k.name == "Data") {
            if (m_column >= 0) table->AppendToCell(*row, m_column, k.text);
        } else if ((sub == "/head/tab" || sub == "/data/tab") && k.name == "tab") {
            // Text before the tab is already in the old column, and what continues after it goes
            // to the next. "a", tab, "b" fills columns 0 and 1.
            if (k.start) ++m_column;
        } else if ((sub == "/head/br" || sub == "/data/br") && k.name == "br") {
            // Uses the row counter for headings too; inside Head it is -1, so the break reaches
            // the heading cell.
            if (k.start && m_column >= 0) table->AppendToCell(*row, m_column, "<br />");
        }
        // Anything below a table ends here, known or not, and is not compared with the entry's
        // fields.
        return;
    }

    if (k.rel == "/object/entry/parametername" && k.name == "ParameterName") {
        SetOrAppend(
            k, [&](const std::string &t) { e.SetParameterName(t); },
            [&](const std::string &t) { e.AppendParameterName(t); });
    } else if (k.rel == "/object/entry/datatype" && k.name == "DataType") {
        if (!k.start) return;
        const Attr *a = Find(k.attrs, "Index");
        e.SetDataType(a ? Unsigned16OrZero(a->value) : EntryDataTypeFromText(k.text));
    } else if (k.rel == "/object/entry/category" && k.name == "Category") {
        if (!k.start) return;
        const Attr *a = Find(k.attrs, "Class");
        e.SetCategory(CategoryFromText(a ? a->value : k.text));
    } else if (k.rel == "/object/entry/access" && k.name == "Access") {
        if (!k.start) return;
        const Attr *a = Find(k.attrs, "Type");
        e.SetAccess(AccessTypeFromText(a ? a->value : k.text));
    } else if (k.rel == "/object/entry/pdo" && k.name == "PDO") {
        if (!k.start) return;
        const Attr *a = Find(k.attrs, "Mapping");
        e.SetPdoMapping(PdoMappingFromText(a ? a->value : k.text));
    } else if (k.rel == "/object/entry/lowlimit" && k.name == "LowLimit") {
        SetOrAppend(
            k, [&](const std::string &t) { e.SetLowLimit(t); },
            [&](const std::string &t) { e.AppendLowLimit(t); });
    } else if (k.rel == "/object/entry/highlimit" && k.name == "HighLimit") {
        SetOrAppend(
            k, [&](const std::string &t) { e.SetHighLimit(t); },
            [&](const std::string &t) { e.AppendHighLimit(t); });
    } else if (k.rel == "/object/entry/valuerange" && k.name == "ValueRange") {
        if (!k.start) return;
        // Sets the same limits as LowLimit and HighLimit, so whichever element comes last in the
        // entry wins.
        if (const Attr *a = Find(k.attrs, "Min")) e.SetLowLimit(a->value);
        if (const Attr *a = Find(k.attrs, "Max")) e.SetHighLimit(a->value);
        // The text supplies the data type only when none is set yet. An earlier DataType element
        // is kept, and a later one overwrites this value.
        if (e.GetDataType() == 0) e.SetDataType(EntryDataTypeFromText(k.text));
    } else if (k.rel == "/object/entry/default" && k.name == "Default") {
        // The attribute is read from the start tag alone, while the value itself may continue in
        // later pieces, CDATA included.
        if (k.start)
            if (const Attr *a = Find(k.attrs, "Storable"))
                e.SetStorable(StorableFromText(a->value));
        SetOrAppend(
            k, [&](const std::string &t) { e.SetDefaultValue(t); },
            [&](const std::string &t) { e.AppendDefaultValue(t); });
    } else if (k.rel == "/object/entry/objflags" && k.name == "ObjFlags") {
        if (!k.start) return;
        const Attr *a = Find(k.attrs, "Value");
        e.SetObjFlags(Unsigned32OrZero(a ? a->value : k.text));
    } else if (k.rel == "/object/entry/units" && k.name == "Units") {
        if (k.start) {
            if (const Attr *a = Find(k.attrs, "Index"))
                e.Units().SetIndex(Unsigned8OrZero(a->value));
            if (const Attr *a = Find(k.attrs, "Exponent")) {
                int8_t x = 0;
                // x may not be relied on after a failed conversion, so an unreadable exponent is
                // set to 0 explicitly.
                e.Units().SetExponent(TextToInteger8(a->value, x) ? x : 0);
            }
        }
        SetOrAppend(
            k, [&](const std::string &t) { e.Units().SetText(t); },
            [&](const std::string &t) { e.Units().AppendText(t); });
    } else if (k.rel == "/object/entry/keyword" && k.name == "Keyword") {
        if (k.start) {
            int16_t number = 0;
            const Attr *a = Find(k.attrs, "Index");
            // Shares m_keyword with the object level. That works because each Keyword start tag
            // sets it again before its own continued content arrives.
            m_keyword = (a && TextToInteger16(a->value, number)) ? number : 0;
            e.SetKeyword(m_keyword, k.text);
        } else {
            e.SetKeyword(m_keyword, e.GetKeyword(m_keyword) + k.text);
        }
    } else if (k.rel == "/object/entry/restriction" && k.name == "Restriction") {
        e.AppendRestriction(k.text);
    } else if (k.rel == "/object/entry/compatibility" && k.name == "Compatibility") {
        e.AppendCompatibility(k.text);
    } else if (k.rel == "/object/entry/description" && k.name == "Description") {
        e.AppendDescription(k.text);
    } else if (k.rel == "/object/entry/comment" && k.name == "Comment") {
        e.AppendComment(k.text);
    } else if (k.name == "br" && k.start) {
        if (k.rel == "/object/entry/restriction/br") e.AppendRestriction("\n");
        else if (k.rel == "/object/entry/compatibility/br") e.AppendCompatibility("\n");
        else if (k.rel == "/object/entry/description/br") e.AppendDescription("\n");
        else if (k.rel == "/object/entry/comment/br") e.AppendComment("\n");
    }
}

// Works in three phases: find and check the root element, dispatch the tokens inside it, then read
// the rest of the input only to detect errors. Drain follows each token that is neither the end
// nor an error, before the token is used.
bool DescriptionReader::Run() {
    std::vector<Attr> attrs;
    // Tokens before the first element are skipped.
    for (;;) {
        int kind = m_r.GetNextToken();
        // Input without any element counts as success and leaves the model unchanged.
        if (kind == CXmlReader::kEnd) return true; // nothing to read
        if (kind == CXmlReader::kError) return false;
        if (!Drain(attrs)) return false;
        if (kind == CXmlReader::kElement) break;
    }
    m_rootPath = m_r.GetPath();
    // Either test is enough: the whole path in any case, or the element name in exact case. The
    // second accepts a CANopen root whose path differs from "xml/CANopen".
    if (!EqualNoCase(m_rootPath, "xml/CANopen") && m_r.GetName() != "CANopen") return false;
    for (const Attr &a : attrs) {
        if (a.name == "Version") m_root.SetVersion(a.value);
        else if (a.name == "State") m_root.SetState(StateFromText(a.value));
    }
    // Tested on the model after the attributes are stored, so Version and State may already have
    // changed when reading is refused here.
    if (m_root.GetVersion() != "1.0") return false;

    for (;;) {
        int kind = m_r.GetNextToken();
        if (kind == CXmlReader::kError) return false;
        // The end of input inside the root element is a cut-off document.
        if (kind == CXmlReader::kEnd) return m_r.GetDepth() == 0;
        if (!Drain(attrs)) return false;
        // Depth 0 on an element token means that the root's end has been reached. The token must
        // not be dispatched, as it holds no content for the model.
        if (kind == CXmlReader::kElement && m_r.GetDepth() == 0) break; // the root is closed
        // Other kinds of token have been checked by Drain and are otherwise passed over.
        if (kind == CXmlReader::kElement)
            Dispatch(m_r.IsStartTag() ? Tok::Start : Tok::Continued, attrs, m_r.GetText());
        else if (kind == CXmlReader::kCData) Dispatch(Tok::CData, attrs, m_r.GetText());
    }
    // The model is complete by now, but bad markup after the root still makes the result false, so
    // false does not mean that nothing was read.
    for (;;) {
        int kind = m_r.GetNextToken();
        if (kind == CXmlReader::kEnd) return true;
        if (kind == CXmlReader::kError) return false;
        if (!Drain(attrs)) return false;
    }
}

} // namespace

// The handler object lives only for this call and keeps references to both arguments, so each
// document starts with fresh positions and null pointers.
bool ReadXml(CCANopen &root, CXmlReader &reader) {
    DescriptionReader r(root, reader);
    return r.Run();
}

bool ReadXml(CCANopen &root, const std::string &path) {
    // Opening is not checked here; a file that cannot be read has to show up as an error token in
    // Run.
    CXmlReader reader(path);
    return ReadXml(root, reader);
}
