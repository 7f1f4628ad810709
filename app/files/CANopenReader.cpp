// Reading EDS/DCF files and ".cop" object lists into the description model.
#include "app/files/CANopenReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "app/files/IniReader.h"
#include "app/files/XddDescription.h"
#include "app/files/XmlDescription.h"
#include "app/model/CANopen.h"
#include "app/model/CANopenTypes.h"
#include "app/model/TextCompare.h"
#include "platform/fileio.h"
#include "platform/syserr.h"

FERRULE_IMPLEMENT_CLASS(CCANopenReader, CObject)

namespace {

bool Same(std::string_view a, std::string_view b) { return EqualNoCase(a, b); }

// A hexadecimal digit that may lead an index or subindex: 1-9, A-F.
inline bool LeadDigit(char c) { return plat_hex_digit(c) > 0; }

// Hexadecimal digits into `v`; false at the first other character.
bool HexDigits(std::string_view s, unsigned &v) {
    v = 0;
    for (char c : s) {
        int d = plat_hex_digit(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
}

// One to four hex digits, the first of them not "0".
bool ParseObjectSection(std::string_view name, uint16_t &index) {
    if (name.empty() || name.size() > 4 || !LeadDigit(name[0])) return false;
    unsigned v = 0;
    if (!HexDigits(name, v)) return false;
    index = static_cast<uint16_t>(v);
    return true;
}

// Four hex digits (the first not "0"), "sub" in any case, then "0" or one or
// two hex digits of which the first is not "0".
bool ParseSubSection(std::string_view name, uint16_t &index, uint8_t &sub) {
    if (name.size() < 8 || name.size() > 9) return false;
    if (!ParseObjectSection(name.substr(0, 4), index)) return false;
    if (!Same(name.substr(4, 3), "sub")) return false;
    std::string_view s = name.substr(7);
    if (s == "0") {
        sub = 0;
        return true;
    }
    if (!LeadDigit(s[0])) return false;
    unsigned v = 0;
    if (!HexDigits(s, v)) return false;
    sub = static_cast<uint8_t>(v);
    return true;
}

// Profile reference of an object named in an object list, by index range.
void SetProfileByRange(CCANopenObject &obj) {
    uint16_t i = obj.GetIndex();
    if (i <= 0x0FFF) {
        obj.SetProfileNumber("CiA DS-301");
        obj.SetProfileChapter("Data type entry");
    } else if (i <= 0x1FFF) {
        obj.SetProfileNumber("CiA DS-301");
        obj.SetProfileChapter("Communication profile");
    } else if (i <= 0x5FFF) {
        obj.SetProfileNumber("Manufacturer specific");
    } else if (i <= 0x9FFF) {
        obj.SetProfileNumber("Device profile");
    } else {
        obj.SetProfileNumber("(reserved)");
    }
}

CCANopenObject &ObjectFor(CCANopen &root, uint16_t index) {
    CCANopenObject *obj = root.ObjectByIndex(index);
    return obj ? *obj : *root.AddObject(index);
}

// Baud-rate keys and the flag index (by baud-rate index) they set.
struct BaudKey {
    const char *key;
    int index;
};
const BaudKey kBaudKeys[] = {
    {"BaudRate_10", 8},  {"BaudRate_20", 7},  {"BaudRate_50", 6},
    {"BaudRate_100", 5}, {"BaudRate_125", 4}, {"BaudRate_250", 3},
    {"BaudRate_500", 2}, {"BaudRate_800", 1}, {"BaudRate_1000", 0},
};

// Applies an entry key of an object or sub-object section to `e`; false for
// any other key.
bool ApplyEntryKey(CCANopenObjectEntry &e, std::string_view key, const std::string &value) {
    if (Same(key, "DataType")) e.SetDataType(Unsigned16OrZero(value));
    else if (Same(key, "AccessType")) e.SetAccess(AccessTypeFromText(value));
    else if (Same(key, "PDOMapping")) e.SetPdoMapping(Unsigned16OrZero(value) != 0 ? 1 : 0);
    else if (Same(key, "LowLimit")) e.SetLowLimit(value);
    else if (Same(key, "HighLimit")) e.SetHighLimit(value);
    else if (Same(key, "DefaultValue")) e.SetDefaultValue(value);
    else if (Same(key, "ObjFlags")) e.SetObjFlags(Unsigned32OrZero(value));
    // A DCF's configured value and its name.
    else if (Same(key, "ParameterValue")) e.SetActualValue(value);
    else if (Same(key, "Denotation")) e.SetDenotation(value);
    else return false;
    return true;
}

// "xxxxName" / "xxxxValue": the sub-entry names and values of a compact
// array (CompactSubObj) with index xxxx.
bool ParseCompactSection(std::string_view name, std::string_view what, uint16_t &index) {
    return name.size() == 4 + what.size() && Same(name.substr(4), what) &&
           ParseObjectSection(name.substr(0, 4), index);
}

// An object section's keys as read, kept to the section's end: a section
// without ObjectType, and a compact array, are completed only then.
struct ObjectKeys {
    bool objectType = false;
    unsigned compact = 0; // CompactSubObj
    std::vector<std::pair<std::string, std::string>> entryKeys;
};

// A compact array: N sub-entries of one type described by the object
// section itself, names and values from [xxxxName] and [xxxxValue].
struct Compact {
    unsigned count = 0;
    std::vector<std::pair<std::string, std::string>> entryKeys;
    std::map<unsigned, std::string> names, values;
};

} // namespace

int CCANopenReader::KindFromPath(const std::string &path) {
    const std::string_view ext = FileExtension(path);
    if (Same(ext, ".eds")) return KindEds;
    if (Same(ext, ".dcf")) return KindDcf;
    if (Same(ext, ".cop")) return KindObjectList;
    if (Same(ext, ".xdd") || Same(ext, ".xpd")) return KindXdd;
    if (Same(ext, ".xdc")) return KindXdc;
    return KindXml;
}

bool CCANopenReader::Fail(std::size_t line, std::string text) {
    m_errorLine = line;
    m_errorText = std::move(text);
    return false;
}

bool CCANopenReader::Read(const std::string &path) {
    m_errorLine = 0;
    m_errorText.clear();
    if (!m_root) return Fail(0, "no description to read into");
    m_root->SetFilePath(path);
    m_root->SetFormat(m_kind);
    switch (m_kind) {
        case KindEds:
        case KindDcf: return ReadEds(path);
        case KindObjectList: return ReadObjectList(path);
        case KindXdd:
        case KindXdc: {
            std::size_t line = 0;
            std::string why;
            if (ReadXdd(*m_root, path, &line, &why)) return true;
            return Fail(line, why);
        }
        default:
            // ---- XML device descriptions: handed to the XML reader ----
            std::string why;
            if (ReadXml(*m_root, path, &why)) return true;
            // A CiA 311 description under another extension (".xml").
            if (m_root->ObjectCount() == 0 && !m_root->HasDeviceInfo()) {
                std::size_t line = 0;
                std::string xddWhy;
                if (ReadXdd(*m_root, path, &line, &xddWhy)) {
                    m_root->SetFormat(KindXdd);
                    return true;
                }
                if (xddWhy.find("not ISO15745ProfileContainer") == std::string::npos &&
                    xddWhy.find("not well-formed") == std::string::npos)
                    return Fail(line, xddWhy);
            }
            return Fail(0, why.empty() ? std::string("not a readable XML device description")
                                       : "not a readable XML device description: " + why);
    }
}

// ---- EDS and DCF -----------------------------------------------------------

bool CCANopenReader::ReadEds(const std::string &path) {
    enum Section {
        Ignored,
        FileInfo,
        DeviceInfo,
        ObjectList,
        Object,
        SubObject
    };
    CCANopen &root = *m_root;
    CIniReader ini(path);
    ini.SetTolerant(m_tolerant);
    m_warnings.clear();
    Section section = Ignored;
    int listCategory = CATEGORY_OPTIONAL;
    CCANopenObject *object = nullptr;
    CCANopenObjectEntry *entry = nullptr;
    std::string edsVersion = "4.0";
    std::string description;
    ObjectKeys keys;                                        // of the object section being read
    std::map<uint16_t, Compact> compact;                    // compact arrays, by index
    std::set<uint16_t> withSubSections;                     // objects with [xxxxsubN] sections
    std::map<unsigned, std::string> *compactList = nullptr; // Name/Value section

    // A section that has no ObjectType key reads as a VAR: as if
    // "ObjectType=0x7" stood after its ParameterName (VAR is the default
    // object type of the format); sections with the key keep their rules.
    auto finishObject = [&] {
        if (section != Object || !object) return;
        if (!keys.objectType) {
            object->SetObjectCode(OBJECTCODE_VAR);
            if (object->EntryCount() == 0) {
                CCANopenObjectEntry *e = object->AddEntry(0);
                e->SetParameterName(object->GetObjectName());
                e->SetCategory(object->GetCategory());
                for (const auto &[k, v] : keys.entryKeys) ApplyEntryKey(*e, k, v);
            }
        } else if (keys.compact > 0 && object->HasSubEntries()) {
            Compact &c = compact[object->GetIndex()];
            c.count = keys.compact;
            c.entryKeys = keys.entryKeys;
        }
    };

    // Compact arrays become ordinary entries once the file is read, unless
    // the object has sub-sections of its own: sub-index 0 "Number of
    // entries" (UNSIGNED8, ro, the count), then sub-indexes 1 to N of the
    // object's type and attributes, named from [xxxxName] or else after the
    // object ("Name 1", "Name 2", ...), with defaults from [xxxxValue].
    auto expandCompact = [&] {
        for (auto &[index, c] : compact) {
            CCANopenObject *obj = root.ObjectByIndex(index);
            if (!obj || c.count == 0 || withSubSections.count(index) || obj->EntryCount() != 0)
                continue;
            const unsigned n = c.count > 254 ? 254 : c.count;
            CCANopenObjectEntry *e = obj->AddEntry(0);
            e->SetParameterName("Number of entries");
            e->SetCategory(CATEGORY_MANDATORY);
            e->SetDataType(CANOPEN_UNSIGNED8);
            e->SetAccess(ACCESS_RO);
            e->SetDefaultValue(std::to_string(n));
            for (unsigned s = 1; s <= n; ++s) {
                e = obj->AddEntry(static_cast<uint8_t>(s));
                auto name = c.names.find(s);
                e->SetParameterName(name != c.names.end()
                                        ? name->second
                                        : obj->GetObjectName() + " " + std::to_string(s));
                e->SetCategory(obj->GetCategory());
                e->SetDataType(obj->GetDataType());
                for (const auto &[k, v] : c.entryKeys) ApplyEntryKey(*e, k, v);
                auto value = c.values.find(s);
                if (value != c.values.end()) e->SetDefaultValue(value->second);
            }
        }
    };

    for (;;) {
        int res = ini.GetNextEntry();
        if (res == CIniReader::EndOfFile) {
            finishObject();
            expandCompact();
            for (const CIniReader::Warning &w : ini.Warnings())
                m_warnings.push_back({w.line, w.text});
            return true;
        }
        if (res == CIniReader::SyntaxError) return Fail(ini.LineNumber(), ini.ErrorText());

        if (res == CIniReader::FirstInSection) {
            finishObject();
            keys = ObjectKeys();
            compactList = nullptr;
            const std::string &name = ini.Section();
            uint16_t index = 0;
            uint8_t sub = 0;
            object = nullptr;
            entry = nullptr;
            if (Same(name, "FileInfo")) {
                section = FileInfo;
            } else if (Same(name, "DeviceInfo")) {
                section = DeviceInfo;
                if (!root.HasDeviceInfo()) {
                    CCANopenDeviceInfo *info =
                        root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
                    info->SetVersion(edsVersion);
                    info->AppendDescription(description);
                }
            } else if (Same(name, "MandatoryObjects")) {
                section = ObjectList;
                listCategory = CATEGORY_MANDATORY;
            } else if (Same(name, "OptionalObjects") || Same(name, "ManufacturerObjects")) {
                section = ObjectList;
                listCategory = CATEGORY_OPTIONAL;
            } else if (ParseObjectSection(name, index)) {
                section = Object;
                object = &ObjectFor(root, index);
            } else if (ParseSubSection(name, index, sub)) {
                section = SubObject;
                withSubSections.insert(index);
                object = &ObjectFor(root, index);
                entry = object->AddEntry(sub);
                entry->SetCategory(sub == 0 ? CATEGORY_MANDATORY : object->GetCategory());
            } else if (ParseCompactSection(name, "Name", index)) {
                section = Ignored;
                compactList = &compact[index].names;
            } else if (ParseCompactSection(name, "Value", index)) {
                section = Ignored;
                compactList = &compact[index].values;
            } else {
                section = Ignored;
            }
        }

        const std::string &key = ini.Key();
        const std::string &value = ini.Value();
        switch (section) {
            case Ignored:
                if (compactList && !Same(key, "NrOfEntries")) {
                    // Keys are sub-indexes in decimal.
                    unsigned sub = 0;
                    bool digits = !key.empty() && key.size() <= 3;
                    for (char ch : key) {
                        digits = digits && ch >= '0' && ch <= '9';
                        sub = sub * 10 + unsigned(ch - '0');
                    }
                    if (digits && sub >= 1 && sub <= 254) (*compactList)[sub] = value;
                }
                break;

            case FileInfo:
                if (Same(key, "EDSVersion")) edsVersion = value;
                else if (Same(key, "FileVersion")) root.SetRevision(value);
                else if (Same(key, "FileRevision"))
                    root.SetRevision(root.GetRevision() + "." + value);
                else if (Same(key, "Description")) description = value;
                else if (Same(key, "CreationTime")) root.SetTime(value);
                else if (Same(key, "CreationDate")) root.SetDate(value);
                else if (Same(key, "CreatedBy")) root.SetAuthor(value);
                else if (Same(key, "ModificationTime")) {
                    if (!value.empty()) root.SetTime(value);
                } else if (Same(key, "ModificationDate")) {
                    if (!value.empty()) root.SetDate(value);
                }
                break;

            case DeviceInfo: {
                CCANopenDeviceInfo &info = *root.GetDeviceInfo();
                if (Same(key, "VendorName")) info.SetVendorName(value);
                else if (Same(key, "ProductName")) info.SetProductName(value);
                else if (Same(key, "VendorNumber")) info.SetVendorNumber(Unsigned32OrZero(value));
                else if (Same(key, "ProductNumber")) info.SetProductNumber(Unsigned32OrZero(value));
                else if (Same(key, "RevisionNumber"))
                    info.SetRevisionNumber(Unsigned32OrZero(value));
                else if (Same(key, "OrderCode")) info.SetOrderCode(value);
                else if (Same(key, "SimpleBootUpMaster"))
                    info.SetSimpleBootUpMaster(Unsigned16OrZero(value) != 0);
                else if (Same(key, "SimpleBootUpSlave"))
                    info.SetSimpleBootUpSlave(Unsigned16OrZero(value) != 0);
                else if (Same(key, "Granularity")) info.SetGranularity(Unsigned8OrZero(value));
                else if (Same(key, "DynamicChannelsSupported"))
                    info.SetDynamicChannelsSupported(Unsigned16OrZero(value) != 0);
                else if (Same(key, "GroupMessaging"))
                    info.SetGroupMessaging(Unsigned16OrZero(value) != 0);
                else if (Same(key, "LSS_Supported"))
                    info.SetLSS_Supported(Unsigned16OrZero(value) != 0);
                else if (Same(key, "NrOfRXPDO")) info.SetNrOfRXPDO(Unsigned16OrZero(value));
                else if (Same(key, "NrOfTXPDO")) info.SetNrOfTXPDO(Unsigned16OrZero(value));
                else if (Same(key, "LMT_ManufacturerName")) info.SetLMT_ManufacturerName(value);
                else if (Same(key, "LMT_ProductName")) info.SetLMT_ProductName(value);
                else {
                    for (const BaudKey &b : kBaudKeys)
                        if (Same(key, b.key)) {
                            info.SetBaudRate(b.index, Unsigned16OrZero(value) != 0);
                            break;
                        }
                }
                break;
            }

            case ObjectList: {
                if (Same(key, "SupportedObjects")) break;
                uint16_t index = Unsigned16OrZero(value);
                if (index == 0) break;
                CCANopenObject *obj = root.AddObject(index);
                obj->SetCategory(listCategory);
                SetProfileByRange(*obj);
                break;
            }

            case Object:
            case SubObject:
                if (section == Object) {
                    if (Same(key, "ObjectType")) keys.objectType = true;
                    else if (Same(key, "CompactSubObj")) keys.compact = Unsigned8OrZero(value);
                    else if (Same(key, "DataType") || Same(key, "AccessType") ||
                             Same(key, "PDOMapping") || Same(key, "LowLimit") ||
                             Same(key, "HighLimit") || Same(key, "DefaultValue") ||
                             Same(key, "ObjFlags") || Same(key, "ParameterValue") ||
                             Same(key, "Denotation"))
                        keys.entryKeys.emplace_back(key, value);
                }
                if (Same(key, "ParameterName")) {
                    if (section == Object) object->SetObjectName(value);
                    else entry->SetParameterName(value);
                } else if (Same(key, "ObjectType")) {
                    if (section == SubObject) break;
                    object->SetObjectCode(Unsigned8OrZero(value));
                    if (!object->HasSubEntries()) {
                        entry = object->AddEntry(0);
                        entry->SetParameterName(object->GetObjectName());
                        entry->SetCategory(object->GetCategory());
                    }
                } else if (Same(key, "DataType")) {
                    int type = Unsigned16OrZero(value);
                    if (section == Object) object->SetDataType(type);
                    if (entry) entry->SetDataType(type);
                } else if (!entry) {
                    break; // the remaining keys need an entry
                } else if (Same(key, "AccessType")) {
                    entry->SetAccess(AccessTypeFromText(value));
                } else if (Same(key, "PDOMapping")) {
                    entry->SetPdoMapping(Unsigned16OrZero(value) != 0 ? 1 : 0);
                } else if (Same(key, "LowLimit")) {
                    entry->SetLowLimit(value);
                } else if (Same(key, "HighLimit")) {
                    entry->SetHighLimit(value);
                } else if (Same(key, "DefaultValue")) {
                    entry->SetDefaultValue(value);
                } else if (Same(key, "ObjFlags")) {
                    entry->SetObjFlags(Unsigned32OrZero(value));
                } else if (Same(key, "ParameterValue")) {
                    entry->SetActualValue(value); // a DCF's configured value
                } else if (Same(key, "Denotation")) {
                    entry->SetDenotation(value);
                }
                break;
        }
    }
}

// ---- object lists (".cop") -------------------------------------------------

namespace {

// Byte reader in text mode: a CR LF pair reads as one '\n'.
class TextBytes {
public:
    explicit TextBytes(int fd) : m_fd(fd), m_buf(64 * 1024) {}
    ~TextBytes() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Next byte, or -1 at the end of the file.
    int Get() {
        int c = Raw();
        if (c == '\r') {
            int n = Raw();
            if (n == '\n') return '\n';
            if (n >= 0) --m_pos; // not a pair: the CR stands for itself
        }
        return c;
    }

private:
    int Raw() {
        if (m_pos == m_end) {
            if (m_fd < 0) return -1;
            // Keep the last byte so that one step back stays possible.
            std::size_t keep = m_end > 0 ? 1 : 0;
            if (keep) m_buf[0] = m_buf[m_end - 1];
            ssize_t n;
            do {
                n = ::read(m_fd, m_buf.data() + keep, m_buf.size() - keep);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                ::close(m_fd);
                m_fd = -1;
                m_pos = m_end = keep;
                return -1;
            }
            m_pos = keep;
            m_end = keep + static_cast<std::size_t>(n);
        }
        return static_cast<unsigned char>(m_buf[m_pos++]);
    }

    int m_fd;
    std::vector<char> m_buf;
    std::size_t m_pos = 0, m_end = 0;
};

inline bool IsSeparator(int c) { return c == '\t' || c == ',' || c == ';'; }

constexpr int kColumns = 15;

} // namespace

bool CCANopenReader::ReadObjectList(const std::string &path) {
    CCANopen &root = *m_root;
    if (!root.HasDeviceInfo()) root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    root.GetDeviceInfo()->SetState(STATE_INVALID);

    int err = 0;
    int fd = plat_open_regular(path.c_str(), &err);
    if (fd < 0) {
        char buf[128];
        return Fail(0, std::string("cannot open the file: ") + plat_strerror(err, buf, sizeof buf));
    }
    TextBytes in(fd);
    std::string col[kColumns];
    std::size_t line = 1; // line of the current byte

    for (;;) {
        std::size_t lineStart = line;
        int c = in.Get();
        if (c < 0) return true; // end of file where a line would begin

        for (int f = 0; f < kColumns; ++f) {
            std::string &field = col[f];
            field.clear();
            if (f > 0) c = in.Get();
            int sep;
            if (c == '"') {
                const std::size_t quoteLine = line;
                for (;;) {
                    c = in.Get();
                    if (c < 0) return Fail(quoteLine, "the file ends inside a quoted field");
                    if (c == '"') break;
                    if (c == '\n') ++line;
                    field.push_back(static_cast<char>(c));
                }
                sep = in.Get(); // the one byte after the closing quote, whatever it is
            } else {
                while (c >= 0 && c != '\n' && !IsSeparator(c)) {
                    field.push_back(static_cast<char>(c));
                    c = in.Get();
                }
                sep = c;
            }
            if (sep < 0) return Fail(line, "the file ends inside a line");
            if (f < kColumns - 1) {
                if (sep == '\n')
                    return Fail(line, "a line must hold 15 fields, this one holds fewer");
            } else if (sep != '\n') {
                return Fail(line, "a line must hold 15 fields, this one holds more");
            }
            if (sep == '\n') ++line;
        }

        uint16_t index = 0;
        if (!HexTextToUnsigned16(col[0], index))
            return Fail(lineStart, "the first field must be a hexadecimal index");
        const bool mandatoryIndex = index == 0x1000 || index == 0x1001 || index == 0x1018;

        CCANopenObject *obj = root.ObjectByIndex(index);
        if (!obj) {
            obj = root.AddObject(index);
            obj->SetObjectName(col[2]);
            obj->SetDataType(ObjectDataTypeFromText(col[3]));
            obj->SetProfileNumber(col[9]);
            obj->SetProfileChapter(col[10]);
            obj->SetKeyword1(col[11]);
            obj->SetKeyword2(col[12]);
            obj->SetCategory(mandatoryIndex ? CATEGORY_MANDATORY : CATEGORY_OPTIONAL);
            std::string first = col[14].substr(0, col[14].find('\n'));
            if (!first.empty() && first.back() == ':') first.back() = '.';
            obj->AppendDescription(first);
        }

        auto fillEntry = [&](CCANopenObjectEntry &e) {
            e.SetDataType(EntryDataTypeFromText(col[3]));
            e.SetAccess(AccessTypeFromText(col[4]));
            e.SetLowLimit(col[5]);
            e.SetHighLimit(col[6]);
            e.SetDefaultValue(col[7]);
            e.SetPdoMapping(PdoMappingFromText(col[8]));
            e.SetKeyword1(col[11]);
            e.SetKeyword2(col[12]);
            e.SetStorable(StorableFromText(col[13]));
            e.AppendDescription(col[14]);
        };

        const std::string &kind = col[1];
        if (kind.size() < 8 || !Same(std::string_view(kind).substr(0, 8), "Subindex")) {
            obj->SetObjectCode(ObjectCodeFromText(kind));
            if (!obj->HasSubEntries()) {
                CCANopenObjectEntry *e = obj->AddEntry(0);
                e->SetParameterName(obj->GetObjectName());
                e->SetCategory(mandatoryIndex ? CATEGORY_MANDATORY : CATEGORY_OPTIONAL);
                fillEntry(*e);
            }
        } else {
            uint8_t sub = 0;
            if (TextToUnsigned8(std::string_view(kind).substr(8), sub)) {
                CCANopenObjectEntry *e = obj->AddEntry(sub);
                e->SetParameterName(col[2]);
                e->SetCategory(sub == 0 ? CATEGORY_MANDATORY : CATEGORY_OPTIONAL);
                fillEntry(*e);
            }
        }
    }
}

// ---- one-call entry point --------------------------------------------------

bool ReadDescriptionFile(const std::string &path, CCANopen &root, std::size_t *line,
                         std::string *rule, std::vector<CCANopenReader::Warning> *tolerated) {
    int err = 0;
    int fd = plat_open_regular(path.c_str(), &err);
    if (fd < 0) {
        char buf[128];
        if (line) *line = 0;
        if (rule)
            *rule = std::string("cannot open the file: ") + plat_strerror(err, buf, sizeof buf);
        return false;
    }
    ::close(fd);
    CCANopenReader reader(&root, CCANopenReader::KindFromPath(path));
    reader.SetTolerant(tolerated != nullptr);
    const bool ok = reader.Read(path);
    if (tolerated) *tolerated = reader.Warnings();
    if (ok) return true;
    if (line) *line = reader.ErrorLine();
    if (rule) *rule = reader.ErrorText();
    return false;
}

std::string ReadFailureText(const std::string &path, std::size_t line, const std::string &rule) {
    if (line == 0) return path + ": " + rule;
    return path + ":" + std::to_string(line) + ": " + rule;
}

bool ReadDescriptionFile(const std::string &path, CCANopen &root, std::string &error) {
    std::size_t line = 0;
    std::string rule;
    if (ReadDescriptionFile(path, root, &line, &rule)) return true;
    error = ReadFailureText(path, line, rule);
    return false;
}

const char *CCANopenReader::Ident() { return "CANopenReader.cpp: ferrule description reader 1.0"; }

bool EntrySectionName(std::string_view section, uint16_t &index, uint8_t &sub) {
    unsigned v = 0;
    if (section.size() < 4 || !HexDigits(section.substr(0, 4), v)) return false;
    index = static_cast<uint16_t>(v);
    sub = 0;
    if (section.size() == 4) return true;
    if (section.size() < 8 || section.size() > 9 || !Same(section.substr(4, 3), "sub") ||
        !HexDigits(section.substr(7), v))
        return false;
    sub = static_cast<uint8_t>(v);
    return true;
}

std::vector<NamedEntry> EntriesInIndexOrder(const CCANopen &root) {
    std::vector<NamedEntry> out;
    for (int i = 0; i < root.ObjectCount(); ++i) {
        const CCANopenObject *o = root.ObjectAt(i);
        for (int k = 0; k < o->EntryCount(); ++k) {
            const CCANopenObjectEntry *e = o->EntryAt(k);
            std::string name = o->GetObjectName();
            if (o->HasSubEntries()) name += " / " + e->GetParameterName();
            out.push_back({e, name});
        }
    }
    auto key = [](const NamedEntry &e) {
        return uint32_t(e.entry->GetIndex()) << 8 | e.entry->GetSubindex();
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const NamedEntry &a, const NamedEntry &b) { return key(a) < key(b); });
    out.erase(std::unique(out.begin(), out.end(),
                          [&](const NamedEntry &a, const NamedEntry &b) { return key(a) == key(b); }),
              out.end());
    return out;
}
