/*
 * Moves object values between a CANopen node and its description files, in both directions. To
 * write, WriteValues gathers values from a DCF or XDC and hands them to WriteItems, which checks
 * the whole list, sorts it and sends it by SDO through Writer, taking PDO, SDO and COB-ID entries
 * out of use around their changes. To save, SaveValues reads the entries of a description from the
 * node and writes them out as an XDC or as a DCF. The two paths share the packed index and
 * sub-index key, the filter for commands and status, and the report lines that tell what happened
 * to an entry. A refusal by the node ends up in that report and does not stop the remaining
 * writes.
 */
#include "app/online/DcfValues.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <sys/stat.h>

#include "app/files/CANopenReader.h"
#include "app/files/IniReader.h"
#include "app/files/XddDescription.h"
#include "app/model/CANopen.h"
#include "app/model/CANopenObject.h"
#include "app/model/CANopenTypes.h"
#include "app/model/CANopenValues.h"
#include "masterapi/masterapi.h"
#include "platform/co_number.h"
#include "platform/co_proto.h"
#include "platform/save_file.h"
#include "platform/text.h"

namespace dcf {

namespace {

/* Longest value read or written: what one normal SDO transfer of the
 * master carries (its length is a 16-bit count). */
constexpr int16_t kMaxValue = 32767;

// Index in the upper bits and sub-index in the low byte, so that sorting by key sorts by object,
// then by sub-index: 1017h sub 0 gives 101700h. Group and SaveValues take keys apart again with >>
// 8 and a cast to uint8_t.
uint32_t Key(uint16_t index, uint8_t sub) { return uint32_t(index) << 8 | sub; }

std::string EntryText(uint16_t index, uint8_t sub) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04Xsub%X", index, sub);
    return buf;
}

// The ParameterValue keys of a DCF by entry.  False, with `error` naming
// the entry and both lines, when a file gives an entry's section twice.
bool ParameterValues(const std::string &path, std::map<uint32_t, std::string> &out,
                     std::string &error) {
    CIniReader ini(path);
    std::map<std::string, size_t> sectionLine; /* by name in upper case */
    // GetNextEntry gives -1 at the end; a result of 0 carries nothing to use here and is passed
    // over.
    for (int r; (r = ini.GetNextEntry()) != -1;) {
        if (r == 0) continue;
        uint16_t index;
        uint8_t sub;
        if (!EntrySectionName(ini.Section(), index, sub)) continue;
        const uint32_t key = Key(index, sub);
        // The check for a repeated section runs once per section, at its first entry. Names are
        // compared in upper case, so [1018sub1] and [1018SUB1] count as the same section.
        if (r == CIniReader::FirstInSection) {
            std::string name = ini.Section();
            for (char &c : name) c = plat_ascii_upper(c);
            auto [it, fresh] = sectionLine.emplace(name, ini.LineNumber());
            if (!fresh) {
                error = path + ": section [" + ini.Section() + "] is given twice (lines " +
                        std::to_string(it->second) + " and " + std::to_string(ini.LineNumber()) +
                        "): which value is meant is not clear; nothing was written";
                return false;
            }
        }
        // The size test is needed because the comparison looks at 14 characters only: without it a
        // longer key that begins with ParameterValue would match too. A key repeated inside one
        // section leaves its last value.
        if (ini.Key().size() == 14 && plat_ascii_equal_n(ini.Key().data(), "ParameterValue", 14))
            out[key] = ini.Value();
    }
    return true;
}

using Entry = NamedEntry;

std::vector<Entry> EntriesInOrder(const CCANopen &root) { return EntriesInIndexOrder(root); }

bool ReadRoot(const std::string &path, CCANopen &root, std::string &error) {
    return ReadDescriptionFile(path, root, error);
}

// Why an entry is no setting to keep or write: a command or a status of
// the communication profile; null for a setting.
const char *NotASetting(uint16_t index, uint8_t sub) {
    // Used in both directions: WriteItems does not send these entries and SaveValues does not keep
    // them. Sub 0 of the store and restore objects passes as a setting, while their other
    // sub-indexes trigger an action when written.
    switch (index) {
        case CO_IDX_ERROR_REGISTER:
        case CO_IDX_MANUFACTURER_STATUS:
        case CO_IDX_PREDEFINED_ERRORS:
        case CO_IDX_FLASH_STATUS: return "status";
        case CO_IDX_STORE_PARAMETERS:
        case CO_IDX_RESTORE_DEFAULTS: return sub == 0 ? nullptr : "command";
        case CO_IDX_PROGRAM_CONTROL: return "command";
        default: return index >= CO_IDX_OS_COMMAND && index <= CO_IDX_OS_PROMPT ? "command" : nullptr;
    }
}

// A value text for a report: short, on one line.
std::string Quoted(const std::string &text) {
    // A text of 50 bytes comes out as its first 40, an ellipsis and "(50 bytes)". Control
    // characters become spaces so that a report line stays one line.
    constexpr size_t kShown = 40;
    std::string shown = text.substr(0, kShown);
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (text.size() <= kShown) return "\"" + shown + "\"";
    return "\"" + shown + "...\" (" + std::to_string(text.size()) + " bytes)";
}

// The item's value as bytes, checked against its type, its limits and the
// longest value a transfer carries; false with the reason.
bool Encode(const Item &item, uint8_t node, std::vector<uint8_t> &out, std::string &reason) {
    // The steps build on each other: the text must convert before its length can be judged, and
    // the limits are compared on the converted bytes, not on the text.
    std::string why;
    if (!CheckedTextToValue(item.value, item.type, node, out, why)) {
        reason = "value " + Quoted(item.value) + " " + why;
        return false;
    }
    // Writer::Write casts the size to int16_t for the transfer, so a longer value has to be
    // stopped here or its length would no longer be right.
    if (out.size() > size_t(kMaxValue)) {
        reason = "value of " + std::to_string(out.size()) + " bytes, longer than the " +
                 std::to_string(kMaxValue) + " an entry takes here";
        return false;
    }
    // Types without a fixed size, such as strings, have no limits to compare and are done at this
    // point.
    if (DataTypeSize(item.type) == 0) return true;
    uint64_t tmp;
    // Tells whether a limit can be used. An empty one sets no bound, and for types other than
    // reals one that does not read as a number is ignored instead of refusing the value.
    auto limit = [&](const std::string &text) {
        return !text.empty() &&
               (DataTypeIsReal(item.type) || DescriptionTextToNumber(text, node, tmp));
    };
    if (limit(item.low) && CompareValues(out, DescriptionTextToValue(item.low, item.type, node),
                                         item.type) < 0) {
        reason = "value " + Quoted(item.value) + " is below the entry's LowLimit " + item.low;
        return false;
    }
    if (limit(item.high) && CompareValues(out, DescriptionTextToValue(item.high, item.type, node),
                                          item.type) > 0) {
        reason = "value " + Quoted(item.value) + " is above the entry's HighLimit " + item.high;
        return false;
    }
    return true;
}

std::string AbortText(uint32_t code) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "SDO abort %08Xh: ", code);
    return buf + std::string(co_sdo_ac_str(code));
}

// The failure of the last masterapi service as text.
std::string FailureText() {
    // Call this directly after the service that failed: it reads the last error, which a further
    // service call may replace.
    const int32_t error = CANopenGetLastError();
    if (error == CANOPEN_ERR_SDO_ABORT) return AbortText(CANopenGetLastAbort());
    return "error " + std::to_string(error);
}

// A value read from a node as the text of a ParameterValue key; false for
// the types kept out of the file (unicode strings, domains).
bool ValueText(const uint8_t *data, int16_t length, int type, std::string &out) {
    const size_t size = DataTypeSize(type);
    char buf[32];
    if (size != 0) {
        // The vector starts as zeros and takes at most the type's size, so a short answer is
        // padded and a long one is cut before conversion.
        if (DataTypeIsReal(type)) {
            std::vector<uint8_t> v(size, 0);
            std::copy(data, data + std::min(size, size_t(length)), v.begin());
            out = RealValueText(v, type);
            return true;
        }
        // Puts the little-endian bytes together: E8 03 becomes 0x3E8. Nothing is sign-extended, so
        // an INTEGER16 of -1 arrives as FF FF and is written as 0xFFFF. Bytes missing from a short
        // answer count as zero.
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
    // Two hex digits per byte without separators: the bytes E8 03 become "E803".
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

// ---- writing with the procedure for protected entries --------------------

struct Prepared {
    // Points into the caller's item list, which must stay in place until the writes are done.
    const Item *item;
    std::vector<uint8_t> bytes;
};

// Both ranges are half open: the first index past CO_IDX_PDO_RANGE records no longer belongs to
// the communication records. IsPdoMap works the same way.
bool IsPdoComm(uint16_t i) {
    return (i >= CO_IDX_RPDO_COMM && i < CO_IDX_RPDO_COMM + CO_IDX_PDO_RANGE) ||
           (i >= CO_IDX_TPDO_COMM && i < CO_IDX_TPDO_COMM + CO_IDX_PDO_RANGE);
}
bool IsPdoMap(uint16_t i) {
    return (i >= CO_IDX_RPDO_MAP && i < CO_IDX_RPDO_MAP + CO_IDX_PDO_RANGE) ||
           (i >= CO_IDX_TPDO_MAP && i < CO_IDX_TPDO_MAP + CO_IDX_PDO_RANGE);
}

enum class Kind { Plain, Pdo, Sdo, CobId };

// The group an entry is written with: a PDO (communication and mapping
// record), an SDO parameter record, a single COB-ID entry, or none.
Kind GroupOf(uint16_t index, uint8_t sub, uint32_t &group) {
    // A mapping record lies CO_IDX_PDO_RANGE above its communication record, so subtracting that
    // distance gives both the same group: 1400h and 1600h of the first receive PDO both yield
    // 140000h. Writer::Group adds the distance again to find the mapping.
    if (IsPdoComm(index) || IsPdoMap(index)) {
        group = Key(IsPdoMap(index) ? uint16_t(index - CO_IDX_PDO_RANGE) : index, 0);
        return Kind::Pdo;
    }
    // The sub-index is dropped, so that all entries of one SDO parameter record are written
    // together.
    if (index >= CO_IDX_SDO_SERVER && index <= CO_IDX_SDO_CLIENT_LAST) {
        group = Key(index, 0);
        return Kind::Sdo;
    }
    // Here the sub-index stays in the key, since each EMCY consumer entry is protected on its own;
    // Group gets it back from the low byte.
    if ((sub == 0 && (index == CO_IDX_SYNC_COBID || index == CO_IDX_TIME_COBID ||
                      index == CO_IDX_EMCY_COBID)) ||
        (index == CO_IDX_EMCY_CONSUMER && sub != 0)) {
        group = Key(index, sub);
        return Kind::CobId;
    }
    return Kind::Plain;
}

// A COB-ID entry that a node protects while it is in use, and how to take
// it out of use: set bit 31 (PDO, SDO, EMCY, EMCY consumer), clear the
// producer bit (SYNC) or both bits (TIME).
struct Guard {
    uint16_t index;
    uint8_t sub;
    // For a PDO with COB-ID 185h bit 31 is clear, so it is in use, and Off gives 80000185h. The
    // rest of the identifier is kept, which many nodes insist on when an entry is switched.
    bool InUse(uint32_t v) const {
        if (index == CO_IDX_SYNC_COBID) return (v & CO_COBID_SYNC_PRODUCER) != 0;
        if (index == CO_IDX_TIME_COBID)
            return (v & (CO_COBID_TIME_CONSUMER | CO_COBID_TIME_PRODUCER)) != 0;
        return (v & CO_COBID_INVALID) == 0;
    }
    uint32_t Off(uint32_t v) const {
        if (index == CO_IDX_SYNC_COBID) return v & ~CO_COBID_SYNC_PRODUCER;
        if (index == CO_IDX_TIME_COBID)
            return v & ~(CO_COBID_TIME_CONSUMER | CO_COBID_TIME_PRODUCER);
        return v | CO_COBID_INVALID;
    }
};

// Keeps only the node-id and a reference to the caller's report, which must outlive it. Results go
// to the report and not to the caller, so one refused entry does not hold back the next.
class Writer {
public:
    Writer(uint8_t node, std::vector<ReportLine> &report) : node_(node), report_(report) {}

    void Plain(const Prepared &p) { Write(p); }

    // Writes one group in a fixed order: guards out of use, mapping, other parameters, guards
    // last. For 1400sub1, 1400sub2, 1600sub0 and 1600sub1 the node sees 1400sub1 switched off,
    // 1600sub0 set to 0, 1600sub1, 1600sub0, 1400sub2 and finally the new 1400sub1.
    void Group(Kind kind, uint32_t group, const std::vector<const Prepared *> &items) {
        // With nothing to change, the group is not taken out of use at all, so a running PDO or
        // SDO channel is not interrupted.
        if (Unchanged(items)) {
            for (const Prepared *p : items)
                report_.push_back(Line(*p->item, Outcome::Done, "unchanged"));
            return;
        }
        const uint16_t index = uint16_t(group >> 8);
        std::vector<Guard> guards;
        if (kind == Kind::Pdo) guards.push_back({index, 1});
        // An SDO channel has two COB-IDs, one for each direction, and both have to be out of use
        // while the record changes.
        if (kind == Kind::Sdo) guards = {{index, 1}, {index, 2}};
        if (kind == Kind::CobId) guards.push_back({index, uint8_t(group)});
        auto isGuard = [&](const Item &i) {
            return std::any_of(guards.begin(), guards.end(), [&](const Guard &g) {
                return g.index == i.index && g.sub == i.sub;
            });
        };
        /* Out of use first; the old value is written back at the end when
         * the items give none. */
        std::vector<std::pair<Guard, uint32_t>> switchedOff;
        for (const Guard &g : guards) {
            uint32_t cur;
            // A guard that cannot be read or is already out of use stays as it is. Only a
            // switch-off that succeeded is remembered, so the last loop does not enable something
            // that was disabled before.
            if (!CANopenReadUnsigned32(node_, g.index, g.sub, &cur) || !g.InUse(cur)) continue;
            if (CANopenWriteUnsigned32(node_, g.index, g.sub, g.Off(cur))) switchedOff.push_back({g, cur});
        }
        // The mapping may only change while the PDO is invalid, so this has to stay between the
        // switch-off above and the guard writes below.
        if (kind == Kind::Pdo) Mapping(uint16_t(index + CO_IDX_PDO_RANGE), items);
        // Mapping items carry another index and are passed over here, as Mapping has dealt with
        // them. Guards wait for the loop below, since writing one now could put the group back
        // into use too early.
        for (const Prepared *p : items)
            if (p->item->index == index && !isGuard(*p->item)) Write(*p);
        for (const Guard &g : guards) {
            const Prepared *given = nullptr;
            for (const Prepared *p : items)
                if (p->item->index == g.index && p->item->sub == g.sub) given = p;
            if (given) {
                Write(*given);
                continue;
            }
            // Reached when the items do not give this guard. Setting the old value back is
            // reported only on failure, as the entry is not one the caller asked to write.
            for (const auto &[off, cur] : switchedOff) {
                if (off.index != g.index || off.sub != g.sub) continue;
                if (!CANopenWriteUnsigned32(node_, g.index, g.sub, cur))
                    report_.push_back({g.index, g.sub, "COB-ID in use before", Outcome::Refused,
                                       "could not be set back: " + FailureText()});
            }
        }
    }

private:
    static ReportLine Line(const Item &i, Outcome o, std::string text) {
        return {i.index, i.sub, i.name, o, std::move(text)};
    }

    bool Write(const Prepared &p) {
        if (CANopenWriteSDO(node_, p.item->index, p.item->sub, int16_t(p.bytes.size()),
                            p.bytes.data())) {
            report_.push_back(Line(*p.item, Outcome::Done, ""));
            return true;
        }
        report_.push_back(Line(*p.item, Outcome::Refused, FailureText()));
        return false;
    }

    /* True when the node holds every item's value already. */
    bool Unchanged(const std::vector<const Prepared *> &items) {
        // A failed read, for instance of a write-only entry, or a different length counts as
        // changed, so in doubt the whole group is written.
        std::vector<uint8_t> buf(static_cast<size_t>(kMaxValue));
        for (const Prepared *p : items) {
            int16_t length = 0;
            if (!CANopenReadSDO(node_, p->item->index, p->item->sub, &length, buf.data(), kMaxValue) ||
                size_t(length) != p->bytes.size() ||
                !std::equal(p->bytes.begin(), p->bytes.end(), buf.begin()))
                return false;
        }
        return true;
    }

    /* The mapping record: sub 0 to 0, the mapped objects, sub 0 (the
     * items' or the old count). */
    void Mapping(uint16_t map, const std::vector<const Prepared *> &items) {
        const Prepared *count = nullptr;
        std::vector<const Prepared *> entries;
        for (const Prepared *p : items) {
            if (p->item->index != map) continue;
            if (p->item->sub == 0) count = p;
            else entries.push_back(p);
        }
        // With only the count given there is no mapped object to replace, so it is written
        // directly without first being set to 0.
        if (entries.empty()) {
            if (count) Write(*count);
            return;
        }
        // Has to be read before the next write sets it to 0, or there would be no old count to set
        // back.
        uint8_t old = 0;
        const bool oldKnown = CANopenReadUnsigned8(node_, map, 0, &old) != 0;
        CANopenWriteUnsigned8(node_, map, 0, 0); /* refusals show in the writes below */
        // The count follows the mapped objects because a non-zero sub 0 makes the mapping active,
        // and nodes then check it or refuse further changes to its objects.
        for (const Prepared *p : entries) Write(*p);
        if (count) Write(*count);
        else if (oldKnown && !CANopenWriteUnsigned8(node_, map, 0, old))
            report_.push_back({map, 0, "number of mapped objects", Outcome::Refused,
                               "could not be set back: " + FailureText()});
    }

    uint8_t node_;
    std::vector<ReportLine> &report_;
};

} // namespace

// Returns false when an item fails the check, in which case nothing is sent, or when storing or
// resetting fails. A write the node refuses does not change the result: the caller has to look for
// Refused lines in the report.
bool WriteItems(uint8_t node, const std::vector<Item> &items, const WriteOptions &options,
                std::vector<ReportLine> &report, std::string &error) {
    /* Everything is checked before anything is written. */
    std::vector<Prepared> prepared;
    std::set<uint32_t> seen;
    int bad = 0;
    for (const Item &item : items) {
        ReportLine line{item.index, item.sub, item.name, Outcome::Skipped, ""};
        // Comes before the checks, so a command or status entry is reported as skipped and does
        // not make the whole list fail, whatever its value.
        if (const char *why = NotASetting(item.index, item.sub)) {
            line.text = std::string(why) + " entry, not written";
            report.push_back(line);
            continue;
        }
        Prepared p{&item, {}};
        std::string reason;
        // The second item for the same entry is refused instead of overriding the first, and that
        // stops the whole list. Writer relies on this when it looks for the one item that gives a
        // guard or a count.
        if (!seen.insert(Key(item.index, item.sub)).second) reason = "given twice";
        if (reason.empty() && !Encode(item, node, p.bytes, reason) && reason.empty())
            reason = "value does not fit the entry";
        if (!reason.empty()) {
            line.outcome = Outcome::Refused;
            line.text = reason;
            report.push_back(line);
            ++bad;
            continue;
        }
        prepared.push_back(std::move(p));
    }
    // The loop runs to its end before giving up, so the report names all bad items at once.
    if (bad) {
        error = std::to_string(bad) + (bad == 1 ? " value does" : " values do") +
                " not fit the entry; nothing was written";
        return false;
    }
    // Must be finished before the groups below are built: they hold pointers into this vector,
    // which sorting or growing it would make wrong.
    std::stable_sort(prepared.begin(), prepared.end(), [](const Prepared &a, const Prepared &b) {
        return Key(a.item->index, a.item->sub) < Key(b.item->index, b.item->sub);
    });
    /* Each group is written where its first entry comes. */
    Writer writer(node, report);
    // A sorted list of 1017sub0, 1400sub1, 1600sub1 and 1800sub1 gives the order Plain 0, Pdo
    // 140000h, Pdo 180000h. The mapping 1600sub1 is thus written together with 1400sub1, ahead of
    // 1800h.
    std::map<uint32_t, std::vector<const Prepared *>> groups;
    std::vector<std::pair<Kind, uint32_t>> order; /* Plain: index into prepared */
    for (size_t i = 0; i < prepared.size(); ++i) {
        uint32_t group = 0;
        const Kind kind = GroupOf(prepared[i].item->index, prepared[i].item->sub, group);
        if (kind == Kind::Plain) {
            order.push_back({kind, uint32_t(i)});
            continue;
        }
        auto &members = groups[group];
        // An empty member list means the group is met for the first time, so it enters the order
        // once, however many items it has.
        if (members.empty()) order.push_back({kind, group});
        members.push_back(&prepared[i]);
    }
    for (const auto &[kind, what] : order) {
        if (kind == Kind::Plain) writer.Plain(prepared[what]);
        else writer.Group(kind, what, groups[what]);
    }
    bool ok = true;
    // Storing precedes the reset because a node starts again from its stored parameters; the other
    // way round, the values just written would be lost before they could be saved.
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
        // Index 0 sub 0 stands for no object here, as the reset is an NMT command and not an SDO
        // write.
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

// Turns a description file into items for WriteItems. Problems in the file return before the node
// is addressed, and read-only or constant entries that have a value are reported and left out.
bool WriteValues(uint8_t node, const std::string &path, const WriteOptions &options,
                 std::vector<ReportLine> &report, std::string &error) {
    CCANopen root;
    if (!ReadRoot(path, root, error)) return false;
    // A DCF's ParameterValue keys as the file has them; an XDC's actual
    // values come with the model.
    std::map<uint32_t, std::string> values;
    // Only EDS and DCF files are INI text that ParameterValues can scan; for other kinds the map
    // starts empty and is filled from the model alone.
    const int kind = CCANopenReader::KindFromPath(path);
    if ((kind == CCANopenReader::KindEds || kind == CCANopenReader::KindDcf) &&
        !ParameterValues(path, values, error))
        return false;
    // emplace does not replace an existing key, so a ParameterValue taken from the file wins over
    // the actual value in the model.
    for (const Entry &entry : EntriesInOrder(root))
        if (!entry.entry->GetActualValue().empty())
            values.emplace(Key(entry.entry->GetIndex(), entry.entry->GetSubindex()),
                           entry.entry->GetActualValue());
    std::vector<Item> items;
    for (const Entry &entry : EntriesInOrder(root)) {
        const CCANopenObjectEntry *e = entry.entry;
        Item item{e->GetIndex(), e->GetSubindex(), entry.name, e->GetDataType(), "",
                  e->GetLowLimit(), e->GetHighLimit()};
        // A given value comes first, then the default if the options ask for it. An entry with
        // neither is dropped without a report line.
        auto it = values.find(Key(item.index, item.sub));
        if (it != values.end()) item.value = it->second;
        else if (options.defaults && !e->GetDefaultValue().empty()) item.value = e->GetDefaultValue();
        else continue;
        // Checked only once a value is found, so the report does not list read-only entries for
        // which the file gives nothing.
        const int access = e->GetAccess();
        if (access == ACCESS_RO || access == ACCESS_CONST) {
            report.push_back({item.index, item.sub, item.name, Outcome::Skipped,
                              access == ACCESS_RO ? "read-only" : "constant"});
            continue;
        }
        items.push_back(std::move(item));
    }
    return WriteItems(node, items, options, report, error);
}

// Returns true only when the file was written. Single entries that the node refuses do not fail
// the save, but an entry already in the target file that was not read now does.
bool SaveValues(uint8_t node, const std::string &edsPath, const std::string &outPath,
                std::vector<ReportLine> &report, std::string &error) {
    CCANopen root;
    if (!ReadRoot(edsPath, root, error)) return false;
    std::map<uint32_t, std::string> values;
    std::vector<uint8_t> buffer(static_cast<size_t>(kMaxValue));
    std::set<uint32_t> leftOut; /* commands and status, left out by choice */
    constexpr int kSilentReads = 3; /* reads in a row without an answer */
    int silent = 0;
    for (const Entry &item : EntriesInOrder(root)) {
        const CCANopenObjectEntry *e = item.entry;
        ReportLine line{e->GetIndex(), e->GetSubindex(), item.name, Outcome::Done, ""};
        // A write-only entry cannot be read back and gets no report line.
        if (e->GetAccess() == ACCESS_WO) continue;
        if (const char *why = NotASetting(line.index, line.sub)) {
            line.outcome = Outcome::Skipped;
            line.text = std::string(why) + " entry, not kept in the file";
            leftOut.insert(Key(line.index, line.sub));
            report.push_back(line);
            continue;
        }
        int16_t length = 0;
        std::string text;
        const bool read = CANopenReadSDO(node, line.index, line.sub, &length, buffer.data(), kMaxValue);
        // An SDO abort is an answer too, so it starts the count again: two timeouts, an abort and
        // a timeout leave it at 1, and only three unanswered reads in a row end the save.
        if (read || CANopenGetLastError() == CANOPEN_ERR_SDO_ABORT) silent = 0;
        if (!read) {
            line.outcome = Outcome::Refused;
            line.text = FailureText();
            /* A node that answers nothing (absent, or gone partway) ends
             * the save: no file is better than one with values missing. */
            if (CANopenGetLastError() != CANOPEN_ERR_SDO_ABORT && ++silent == kSilentReads) {
                report.push_back(line);
                error = values.empty() ? "no value could be read from node " + std::to_string(node)
                                       : "node " + std::to_string(node) + " stopped answering at " +
                                             EntryText(line.index, line.sub);
                error += "; " + outPath + " was not written";
                return false;
            }
        } else if (length >= kMaxValue && DataTypeSize(e->GetDataType()) == 0) {
            /* The transfer stops storing at the buffer's end without saying
             * so: a full buffer may be the start of a longer value. */
            line.outcome = Outcome::Skipped;
            line.text = "value of " + std::to_string(kMaxValue) +
                        " bytes or more, cut by the transfer: not kept in the file";
        } else if (!ValueText(buffer.data(), length, e->GetDataType(), text)) {
            line.outcome = Outcome::Skipped;
            line.text = "value not kept in the file (its data type)";
        } else {
            /* A value that is the node-id relative default for this node
             * keeps its "$NODEID" form, so that the file configures other
             * nodes with their own. */
            const std::string &def = e->GetDefaultValue();
            // With the default $NODEID+0x200 and node 5 this gives 05 02 00 00 for an UNSIGNED32.
            // If the node returns the same four bytes, the file gets "$NODEID+0x200" and not
            // "0x205".
            const std::vector<uint8_t> bytes = DescriptionTextToValue(def, e->GetDataType(), node);
            if (def.find('$') != std::string::npos && bytes.size() == size_t(length) &&
                std::equal(bytes.begin(), bytes.end(), buffer.begin()))
                text = def;
            // Only this branch fills the map, so it holds just the values that go into the file.
            values[Key(line.index, line.sub)] = text;
        }
        report.push_back(line);
    }
    if (values.empty()) {
        error = "no value could be read from node " + std::to_string(node) + "; " + outPath +
                " was not written";
        return false;
    }
    /* A file that holds values this save did not read is not replaced
     * with less. */
    struct stat st;
    if (::stat(outPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::map<uint32_t, std::string> old;
        std::string ignored;
        ParameterValues(outPath, old, ignored);
        int missing = 0;
        uint32_t first = 0;
        for (const auto &[key, value] : old) {
            // Commands and status are left out on purpose and do not count as missing; otherwise
            // an older file that lists one could not be replaced. An entry whose read was refused
            // this time does count.
            if (values.count(key) || leftOut.count(key)) continue;
            // The map runs in key order, so the entry named in the message is the lowest one
            // missing.
            if (!missing++) first = key;
        }
        if (missing) {
            error = outPath + " was not replaced: it holds values of " + std::to_string(missing) +
                    (missing == 1 ? " entry" : " entries") + " not read now (first " +
                    EntryText(uint16_t(first >> 8), uint8_t(first)) +
                    "); save to another file or remove it first";
            return false;
        }
    }
    /* An XDC: the values as the entries' actual values. */
    if (CCANopenReader::KindFromPath(outPath) == CCANopenReader::KindXdc) {
        // Goes through all entries and not only those read: an entry without a value is cleared,
        // so that an actual value from the description is not passed off as one from this node.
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
     * with its ParameterValue added, and the node-id; the target is
     * written once, when all of it is there. */
    char *mem = nullptr;
    size_t memSize = 0;
    std::FILE *f = open_memstream(&mem, &memSize);
    if (!f) {
        error = "out of memory";
        return false;
    }
    const size_t slash = outPath.find_last_of('/');
    // Only the name after the last slash is passed on, not the folder.
    root.WriteEds(f, slash == std::string::npos ? outPath : outPath.substr(slash + 1));
    // open_memstream sets the pointer and the size for good only when the stream is flushed or
    // closed, so both may be used only from here on. The buffer comes from malloc and is released
    // with free once copied.
    std::fclose(f);
    const std::string eds(mem, memSize);
    std::free(mem);
    std::string out;
    size_t pos = 0;
    // Copies the text line by line with its line ends unchanged; a last line without a line break
    // is taken up to the end of the text.
    while (pos < eds.size()) {
        size_t end = eds.find('\n', pos);
        end = end == std::string::npos ? eds.size() : end + 1;
        std::string line = eds.substr(pos, end - pos);
        out += line;
        pos = end;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        uint16_t index;
        uint8_t sub;
        // Tested on the copy without its line end, since the closing bracket has to be the last
        // character. The value goes directly below the header and so falls into the right section.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']' &&
            EntrySectionName(line.substr(1, line.size() - 2), index, sub)) {
            auto it = values.find(Key(index, sub));
            if (it != values.end()) out += "ParameterValue=" + it->second + "\r\n";
        }
    }
    char buf[64];
    // The section name with a single m is the spelling of the DCF format; spelled correctly, the
    // section would not be found by other tools.
    std::snprintf(buf, sizeof buf, "\r\n[DeviceComissioning]\r\nNodeID=0x%02X\r\n", node);
    out += buf;
    // The conditions run from left to right, so Commit is reached only after every byte was
    // accepted; a short write ends in the error branch without it.
    plat::SaveFile save(outPath);
    if (save.file() == nullptr ||
        std::fwrite(out.data(), 1, out.size(), save.file()) != out.size() || !save.Commit()) {
        error = "cannot write " + outPath + ": " + std::strerror(errno) + " (the file is unchanged)";
        return false;
    }
    return true;
}

// A line looks like "1017sub0  Heartbeat: refused (error 5)", without the brackets when there is
// no text. The totals come last, and an empty report gives just "0 done, 0 refused, 0 skipped".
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
