#include "app/online/DcfValues.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "app/files/CANopenReader.h"
#include "app/files/IniReader.h"
#include "app/files/XddDescription.h"
#include "app/model/CANopen.h"
#include "app/model/CANopenObject.h"
#include "app/model/CANopenTypes.h"
#include "masterapi/masterapi.h"
#include "platform/co_number.h"
#include "platform/co_proto.h"
#include "platform/save_file.h"
#include "platform/text.h"
#include "tools/devsim/od.h"

namespace dcf {

namespace {

constexpr int16_t kMaxValue = 4096; /* longest value read or written */

uint32_t Key(uint16_t index, uint8_t sub) { return uint32_t(index) << 8 | sub; }

// "1018", "1018sub2", "1018SUB2" -> index and subindex.
bool SectionEntry(const std::string &section, uint16_t &index, uint8_t &sub) {
    if (section.size() < 4) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int d = plat_hex_digit(section[i]);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    index = uint16_t(v);
    if (section.size() == 4) {
        sub = 0;
        return true;
    }
    if (section.size() < 8 || section.size() > 9 || !plat_ascii_equal_n(section.data() + 4, "sub", 3))
        return false;
    uint32_t s = 0;
    for (size_t i = 7; i < section.size(); ++i) {
        const int d = plat_hex_digit(section[i]);
        if (d < 0) return false;
        s = s << 4 | uint32_t(d);
    }
    sub = uint8_t(s);
    return true;
}

// The ParameterValue keys of a DCF by entry.
std::map<uint32_t, std::string> ParameterValues(const std::string &path) {
    std::map<uint32_t, std::string> out;
    CIniReader ini(path);
    for (int r; (r = ini.GetNextEntry()) != -1;) {
        if (r == 0) continue;
        uint16_t index;
        uint8_t sub;
        if (ini.Key().size() == 14 && plat_ascii_equal_n(ini.Key().data(), "ParameterValue", 14) &&
            SectionEntry(ini.Section(), index, sub))
            out[Key(index, sub)] = ini.Value();
    }
    return out;
}

struct Entry {
    const CCANopenObjectEntry *entry;
    std::string name;
};

// Every entry of the description, in object order.
std::vector<Entry> EntriesInOrder(const CCANopen &root) {
    std::vector<Entry> out;
    for (int i = 0; i < root.ObjectCount(); ++i) {
        const CCANopenObject *o = root.ObjectAt(i);
        for (int k = 0; k < o->EntryCount(); ++k) {
            const CCANopenObjectEntry *e = o->EntryAt(k);
            std::string name = o->GetObjectName();
            if (o->HasSubEntries()) name += " / " + e->GetParameterName();
            out.push_back({e, name});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) {
        return Key(a.entry->GetIndex(), a.entry->GetSubindex()) <
               Key(b.entry->GetIndex(), b.entry->GetSubindex());
    });
    return out;
}

bool ReadRoot(const std::string &path, CCANopen &root, std::string &error) {
    size_t line = 0;
    std::string rule;
    if (ReadDescriptionFile(path, root, &line, &rule)) return true;
    error = path + (line ? ":" + std::to_string(line) : std::string()) + ": " + rule;
    return false;
}

// The value text as the bytes of `type`; false when a number type's text
// is no number.
bool Encode(const std::string &text, int type, uint8_t node, std::vector<uint8_t> &out) {
    const size_t size = devsim::type_size(uint16_t(type));
    if (size != 0 && !devsim::type_is_real(uint16_t(type))) {
        const bool word = type == CO_DEFTYPE_BOOLEAN && (plat_ascii_equal(text.c_str(), "true") ||
                                                         plat_ascii_equal(text.c_str(), "false"));
        uint64_t v;
        if (!word && !co_parse_number(text.data(), text.size(), node, &v)) return false;
    }
    out = devsim::parse_value(text, uint16_t(type), node);
    return out.size() <= size_t(kMaxValue);
}

std::string AbortText(uint32_t code) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "SDO abort %08Xh: ", code);
    return buf + std::string(co_sdo_ac_str(code));
}

// The failure of the last masterapi service as text.
std::string FailureText() {
    const int32_t error = CANopenGetLastError();
    if (error == CANOPEN_ERR_SDO_ABORT) return AbortText(CANopenGetLastAbort());
    return "error " + std::to_string(error);
}

// A value read from a node as the text of a ParameterValue key; false for
// the types kept out of the file (unicode strings, domains).
bool ValueText(const uint8_t *data, int16_t length, int type, std::string &out) {
    const size_t size = devsim::type_size(uint16_t(type));
    char buf[32];
    if (size != 0) {
        uint64_t v = 0;
        for (size_t i = 0; i < size && i < size_t(length); ++i) v |= uint64_t(data[i]) << (8 * i);
        std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
        out = buf;
        return true;
    }
    if (type == CO_DEFTYPE_VISIBLE_STRING) {
        out.assign(reinterpret_cast<const char *>(data), size_t(length));
        /* A line break or NUL would end or break the INI line: hex instead
         * is no visible string any more, so such a value is left out. */
        return std::none_of(out.begin(), out.end(),
                            [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
    }
    if (type == CO_DEFTYPE_OCTET_STRING) {
        out.clear();
        for (int16_t i = 0; i < length; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", data[i]);
            out += buf;
        }
        return true;
    }
    return false;
}

} // namespace

bool WriteValues(uint8_t node, const std::string &path, const WriteOptions &options,
                 std::vector<ReportLine> &report, std::string &error) {
    CCANopen root;
    if (!ReadRoot(path, root, error)) return false;
    // A DCF's ParameterValue keys as the file has them; an XDC's actual
    // values come with the model.
    const int kind = CCANopenReader::KindFromPath(path);
    std::map<uint32_t, std::string> values;
    if (kind == CCANopenReader::KindEds || kind == CCANopenReader::KindDcf) values = ParameterValues(path);
    for (const Entry &item : EntriesInOrder(root))
        if (!item.entry->GetActualValue().empty())
            values.emplace(Key(item.entry->GetIndex(), item.entry->GetSubindex()),
                           item.entry->GetActualValue());
    for (const Entry &item : EntriesInOrder(root)) {
        const CCANopenObjectEntry *e = item.entry;
        ReportLine line{e->GetIndex(), e->GetSubindex(), item.name, Outcome::Done, ""};
        auto it = values.find(Key(line.index, line.sub));
        std::string text;
        if (it != values.end()) text = it->second;
        else if (options.defaults && !e->GetDefaultValue().empty()) text = e->GetDefaultValue();
        else continue;
        const int access = e->GetAccess();
        std::vector<uint8_t> bytes;
        if (access == ACCESS_RO || access == ACCESS_CONST) {
            line.outcome = Outcome::Skipped;
            line.text = access == ACCESS_RO ? "read-only" : "constant";
        } else if (!Encode(text, e->GetDataType(), node, bytes)) {
            line.outcome = Outcome::Skipped;
            line.text = "value \"" + text + "\" does not read as its data type";
        } else if (!CANopenWriteSDO(node, line.index, line.sub, int16_t(bytes.size()),
                                    bytes.data())) {
            line.outcome = Outcome::Refused;
            line.text = FailureText();
        }
        report.push_back(line);
    }
    bool ok = true;
    if (options.store) {
        ReportLine line{CO_IDX_STORE_PARAMETERS, 1, "Store parameters / save all", Outcome::Done, ""};
        if (!CANopenWriteUnsigned32(node, line.index, line.sub, CO_STORE_SIGNATURE_SAVE)) {
            line.outcome = Outcome::Refused;
            line.text = FailureText();
            ok = false;
        }
        report.push_back(line);
    }
    if (options.reset) {
        ReportLine line{0, 0, "NMT reset node", Outcome::Done, ""};
        if (!CANopenResetNode(node)) {
            line.outcome = Outcome::Refused;
            line.text = FailureText();
            ok = false;
        }
        report.push_back(line);
    }
    if (!ok) error = "storing or resetting the node failed";
    return ok;
}

bool SaveValues(uint8_t node, const std::string &edsPath, const std::string &outPath,
                std::vector<ReportLine> &report, std::string &error) {
    CCANopen root;
    if (!ReadRoot(edsPath, root, error)) return false;
    std::map<uint32_t, std::string> values;
    std::vector<uint8_t> buffer(static_cast<size_t>(kMaxValue));
    for (const Entry &item : EntriesInOrder(root)) {
        const CCANopenObjectEntry *e = item.entry;
        ReportLine line{e->GetIndex(), e->GetSubindex(), item.name, Outcome::Done, ""};
        if (e->GetAccess() == ACCESS_WO) continue;
        int16_t length = 0;
        std::string text;
        if (!CANopenReadSDO(node, line.index, line.sub, &length, buffer.data(), kMaxValue)) {
            line.outcome = Outcome::Refused;
            line.text = FailureText();
        } else if (!ValueText(buffer.data(), length, e->GetDataType(), text)) {
            line.outcome = Outcome::Skipped;
            line.text = "value not kept in the file (its data type)";
        } else {
            /* A value that is the node-id relative default for this node
             * keeps its "$NODEID" form, so that the file configures other
             * nodes with their own. */
            std::vector<uint8_t> bytes;
            const std::string &def = e->GetDefaultValue();
            if (def.find('$') != std::string::npos && Encode(def, e->GetDataType(), node, bytes) &&
                bytes.size() == size_t(length) && std::equal(bytes.begin(), bytes.end(), buffer.begin()))
                text = def;
            values[Key(line.index, line.sub)] = text;
        }
        report.push_back(line);
    }
    /* An XDC: the values as the entries' actual values. */
    if (CCANopenReader::KindFromPath(outPath) == CCANopenReader::KindXdc) {
        for (int i = 0; i < root.ObjectCount(); ++i) {
            CCANopenObject *o = root.ObjectAt(i);
            for (int k = 0; k < o->EntryCount(); ++k) {
                CCANopenObjectEntry *e = o->EntryAt(k);
                auto it = values.find(Key(e->GetIndex(), e->GetSubindex()));
                e->SetActualValue(it == values.end() ? std::string() : it->second);
            }
        }
        if (WriteXdd(root, outPath, true, node)) return true;
        error = "cannot write " + outPath;
        return false;
    }
    /* The description as the EDS writer writes it, each entry's section
     * with its ParameterValue added, and the node-id. */
    if (!root.WriteEds(outPath)) {
        error = "cannot write " + outPath;
        return false;
    }
    std::ifstream in(outPath, std::ios::binary);
    const std::string eds((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error = "cannot read back " + outPath;
        return false;
    }
    std::string out;
    size_t pos = 0;
    while (pos < eds.size()) {
        size_t end = eds.find('\n', pos);
        end = end == std::string::npos ? eds.size() : end + 1;
        std::string line = eds.substr(pos, end - pos);
        out += line;
        pos = end;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        uint16_t index;
        uint8_t sub;
        if (line.size() > 2 && line.front() == '[' && line.back() == ']' &&
            SectionEntry(line.substr(1, line.size() - 2), index, sub)) {
            auto it = values.find(Key(index, sub));
            if (it != values.end()) out += "ParameterValue=" + it->second + "\r\n";
        }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "\r\n[DeviceComissioning]\r\nNodeID=0x%02X\r\n", node);
    out += buf;
    plat::SaveFile save(outPath);
    if (save.file() == nullptr ||
        std::fwrite(out.data(), 1, out.size(), save.file()) != out.size() || !save.Commit()) {
        error = "cannot write " + outPath;
        return false;
    }
    return true;
}

std::string ReportText(const std::vector<ReportLine> &report) {
    std::string out;
    char head[32];
    for (const ReportLine &l : report) {
        std::snprintf(head, sizeof head, "%04Xsub%X", l.index, l.sub);
        out += head;
        out += "  " + l.name + ": ";
        out += l.outcome == Outcome::Done ? "done" : l.outcome == Outcome::Refused ? "refused" : "skipped";
        if (!l.text.empty()) out += " (" + l.text + ")";
        out += "\n";
    }
    out += std::to_string(CountOf(report, Outcome::Done)) + " done, " +
           std::to_string(CountOf(report, Outcome::Refused)) + " refused, " +
           std::to_string(CountOf(report, Outcome::Skipped)) + " skipped\n";
    return out;
}

int CountOf(const std::vector<ReportLine> &report, Outcome outcome) {
    return int(std::count_if(report.begin(), report.end(),
                             [outcome](const ReportLine &l) { return l.outcome == outcome; }));
}

} // namespace dcf
