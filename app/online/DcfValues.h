// Configuring a node from a device configuration file (DCF) and keeping a
// node's values as one, through masterapi (no Qt): the "Write DCF values"
// and "Save node values as DCF" commands of the program and the write-dcf
// and save-dcf commands of ferrule-sdo.
//
// The description's entries come from the file reader (object order, data
// type, access type, DefaultValue); the DCF's ParameterValue keys, which
// the reader leaves aside, are read here from the same file.
#ifndef FERRULE_APP_ONLINE_DCFVALUES_H
#define FERRULE_APP_ONLINE_DCFVALUES_H

#include <cstdint>
#include <string>
#include <vector>

namespace dcf {

enum class Outcome { Done, Refused, Skipped };

// One line of a report: the entry, what happened and why ("" when done).
struct ReportLine {
    uint16_t index = 0;
    uint8_t sub = 0;
    std::string name;
    Outcome outcome = Outcome::Done;
    std::string text;
};

struct WriteOptions {
    bool defaults = false; // entries without ParameterValue take their DefaultValue
    bool store = false;    // 1010h/1 "save" afterwards
    bool reset = false;    // NMT reset node at the end
};

// One value to write: the entry, its data type as device files give it,
// the value text as a DCF writes it ($NODEID stands for the node) and the
// limits the description gives ("" for none).
struct Item {
    uint16_t index = 0;
    uint8_t sub = 0;
    std::string name;
    int type = 0;
    std::string value;
    std::string low, high;
};

// Writes `items` to `node`, for every caller that configures a node from
// values (DCF, concise DCF, a project's configuration):
// - every value is checked first (the type's range, the limits, the
//   length; an entry given twice); when one fails nothing is written, its
//   line says why and the result is false;
// - entries that hold commands or status, not settings (1010h/1011h sub
//   1.., 1003h, 1001h, 1002h, 1023h-1026h, 1F51h, 1F57h), are skipped;
// - entries whose values the node has already are not written ("unchanged");
// - protected entries follow CiA 301's procedure: a PDO whose parameters
//   change is switched off (bit 31 of its COB-ID), its mapping's sub 0 is
//   set to 0, the mapped objects are written, then sub 0, then the other
//   parameters and the COB-ID last (the old one is written back when the
//   items do not give one).  The COB-IDs of SDO parameters (1200h-12FFh)
//   and of 1005h, 1012h, 1014h and 1028h are switched off before their
//   record or value changes in the same way.
// A refused write is reported with its abort text and the rest is still
// written.  Then 1010h/1 "save" and NMT reset when `options` ask; false
// when either fails.
bool WriteItems(uint8_t node, const std::vector<Item> &items, const WriteOptions &options,
                std::vector<ReportLine> &report, std::string &error);

// Writes every entry of the file at `path` (a DCF, or an XDC with its
// actual values) that has a ParameterValue or actualValue (or, with
// `defaults`, a DefaultValue) through WriteItems; read-only and
// constant entries are skipped.  False when the file cannot be read or
// gives an entry twice (`error` says why; nothing is written), or as
// WriteItems.
bool WriteValues(uint8_t node, const std::string &path, const WriteOptions &options,
                 std::vector<ReportLine> &report, std::string &error);

// Reads every readable entry that the description at `edsPath` lists from
// `node` and writes the description with those values as ParameterValue
// (and the node-id in [DeviceComissioning]) to `outPath`, once, through
// plat::SaveFile; an `outPath` ending in ".xdc" gets a CiA 311 XDC with the
// values as actual values.  Entries that fail to read are reported and left without
// a value; command and status entries are left out; a value longer than a
// transfer here carries (32767 bytes) is left out and reported as cut.
// False, with `outPath` untouched, when a file cannot be read or written,
// when no value could be read, or when `outPath` holds values of entries
// that were not read now (it would be replaced with less).
bool SaveValues(uint8_t node, const std::string &edsPath, const std::string &outPath,
                std::vector<ReportLine> &report, std::string &error);

// The report as text, one line per entry ("2000sub1  Name: done"), and a
// closing count.
std::string ReportText(const std::vector<ReportLine> &report);

// Counts of the report's outcomes.
int CountOf(const std::vector<ReportLine> &report, Outcome outcome);

} // namespace dcf

#endif
