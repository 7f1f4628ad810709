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

// Writes every entry of the file at `path` (a DCF, or an XDC with its
// actual values) that has a ParameterValue or actualValue (or,
// with `defaults`, a DefaultValue), in object order, to `node`; read-only
// and constant entries and values that do not read as their type are
// skipped.  A refused write is reported with its abort text and the rest is
// still written.  False only when the file cannot be read (`error` says
// why) or the store/reset asked for failed (its line is in the report).
bool WriteValues(uint8_t node, const std::string &path, const WriteOptions &options,
                 std::vector<ReportLine> &report, std::string &error);

// Reads every readable entry that the description at `edsPath` lists from
// `node` and writes the description with those values as ParameterValue
// (and the node-id in [DeviceComissioning]) to `outPath`; an `outPath`
// ending in ".xdc" gets a CiA 311 XDC with the values as actual values.  Entries that
// fail to read are reported and left without a value.  False when a file
// cannot be read or written.
bool SaveValues(uint8_t node, const std::string &edsPath, const std::string &outPath,
                std::vector<ReportLine> &report, std::string &error);

// The report as text, one line per entry ("2000sub1  Name: done"), and a
// closing count.
std::string ReportText(const std::vector<ReportLine> &report);

// Counts of the report's outcomes.
int CountOf(const std::vector<ReportLine> &report, Outcome outcome);

} // namespace dcf

#endif
