/*
 * Names the PDOs of a description, finds their communication and mapping objects, and formats the
 * parameters read from the node. A text made by PdoListTexts is what LocatePdo parses back, so
 * both must keep the same prefixes and count from 1. DescribeMapping adds types and names to a
 * mapping whose count and values are already filled in, and FormatMappingRow shows the raw fields
 * of one row.
 */
#include "app/ui/PdoObjects.h"

#include <cstdio>

#include "app/model/CANopen.h"

namespace {

// Offsets 0..511 from a range base: the CiA 301 room for 512 PDOs.
constexpr int PDO_RANGE_SIZE = 512;

// The single argument is always passed as unsigned long, so each format needs exactly one
// conversion with the `l` modifier, also for the 8-bit and 16-bit parameters.
std::string Format(const char *fmt, unsigned long value) {
    char buf[64]; // the longest text, the window title, with any number
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

// n of "<prefix><n>" with n >= 1, or 0.
int NumberAfter(std::string_view text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix || text.size() == prefix.size()) return 0;
    long n = 0;
    for (char c : text.substr(prefix.size())) {
        // The limit is tested before the next digit is added, so n stays at or below 5129 and
        // cannot overflow. Numbers of 513 and above may still get through here; LocatePdo then
        // finds no object for them.
        if (c < '0' || c > '9' || n > PDO_RANGE_SIZE) return 0;
        n = n * 10 + (c - '0');
    }
    return int(n);
}

} // namespace

std::vector<std::string> PdoListTexts(const CCANopen &description) {
    std::vector<std::string> list;
    const CCANopenDeviceInfo *info = description.GetDeviceInfo();
    if (info == nullptr) return list;
    for (unsigned i = 1; i <= info->GetNrOfRXPDO(); ++i) list.push_back(Format("RxPDO%lu", i));
    for (unsigned i = 1; i <= info->GetNrOfTXPDO(); ++i) list.push_back(Format("TxPDO%lu", i));
    return list;
}

PdoLocation LocatePdo(const CCANopen &description, std::string_view text) {
    PdoLocation where;
    if (int n = NumberAfter(text, "RxPDO"); n > 0) {
        where.kind = PdoKind::Receive;
        where.number = n;
        where.commBase = 0x1400;
        where.mapBase = 0x1600;
    } else if (int m = NumberAfter(text, "TxPDO"); m > 0) {
        where.kind = PdoKind::Transmit;
        where.number = m;
        where.commBase = 0x1800;
        where.mapBase = 0x1A00;
    } else {
        return where;
    }
    where.valid = true;
    int seen = 0;
    for (int offset = 0; offset < PDO_RANGE_SIZE; ++offset) {
        // Numbers count existing objects, not offsets. If the description has 1400h and 1402h but
        // not 1401h, RxPDO2 has offset 2 and gets 1402h and 1602h.
        if (description.FindObject(uint16_t(where.commBase + offset)) < 0) continue;
        if (++seen == where.number) {
            where.found = true;
            where.commIndex = uint16_t(where.commBase + offset);
            where.mapIndex = uint16_t(where.mapBase + offset);
            break;
        }
    }
    return where;
}

PdoCommTexts FormatCommParams(const PdoCommParams &p) {
    PdoCommTexts t;
    t.entries = Format("%lu", p.entries);
    // Sub-index 0 tells how many parameters exist, so one beyond it stays empty instead of showing
    // the default 0 as if it had been read.
    if (p.entries >= 1) t.cobId = Format("0x%08lX", p.cobId);
    if (p.entries >= 2) t.transmissionType = Format("%lu", p.transmissionType);
    if (p.entries >= 3) t.inhibitTime = Format("%lu", p.inhibitTime);
    if (p.entries >= 4) t.cmsPriority = Format("%lu", p.cmsPriority);
    if (p.entries >= 5) t.eventTimer = Format("%lu", p.eventTimer);
    return t;
}

std::string CobIdText(uint32_t cobId) { return Format("COB-Id. = 0x%03lX", cobId); }

void DescribeMapping(const CCANopen &description, PdoMapping &mapping) {
    for (int row = 0; row < PDO_MAX_MAPPED; ++row) {
        // The defaults are set first, so each `continue` below leaves a complete row and nothing
        // stays from an earlier mapping. Type 0 counts as one byte in PdoTypeSize and ends the
        // integer part in PdoAnswerText.
        mapping.types[row] = 0;
        mapping.objects[row] = "(none)";
        if (row >= mapping.Rows()) continue;
        // A mapping value packs index, sub-index and length in bits: 62000108h is object 6200h,
        // sub-index 01h, 8 bits long.
        const uint16_t index = uint16_t(mapping.values[row] >> 16);
        const uint8_t subindex = uint8_t(mapping.values[row] >> 8);
        const CCANopenObject *object = description.ObjectByIndex(index);
        if (object == nullptr) continue;
        const int pos = object->FindEntry(subindex);
        if (pos < 0) continue;
        const CCANopenObjectEntry *entry = object->EntryAt(pos);
        mapping.types[row] = entry->GetDataType();
        mapping.objects[row] =
            entry->GetParameterName() + " (" + EntryDataTypeText(entry->GetDataType()) + ")";
    }
}

PdoMappingRowTexts FormatMappingRow(const PdoMapping &mapping, int row) {
    PdoMappingRowTexts t;
    if (row < 0 || row >= mapping.Rows()) return t;
    const uint32_t v = mapping.values[row];
    t.index = Format("0x%04lX", v >> 16);
    t.subindex = Format("0x%02lX", (v >> 8) & 0xFF);
    t.length = Format("%lu", v & 0xFF);
    return t;
}

std::string PdoWindowTitle(int nodeId) {
    if (nodeId <= 0) return "Process Data Objects - Offline";
    return Format("Process Data Objects - Node #%lu", unsigned(nodeId));
}
