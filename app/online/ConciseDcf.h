// The concise form of a DCF (what a configuration manager keeps in 1F22h):
// UNSIGNED32 count of entries, then per entry UNSIGNED16 index, UNSIGNED8
// sub-index, UNSIGNED32 size in bytes and the value's bytes, all
// little-endian.  Made from a DCF's ParameterValue keys, read back, turned
// into a DCF again, and applied to a node with the write rules of
// dcf::WriteValues.
#ifndef FERRULE_APP_ONLINE_CONCISEDCF_H
#define FERRULE_APP_ONLINE_CONCISEDCF_H

#include <cstdint>
#include <string>
#include <vector>

#include "app/online/DcfValues.h"

namespace concise {

struct Entry {
    uint16_t index = 0;
    uint8_t sub = 0;
    std::vector<uint8_t> data;
};

// The values of the DCF at `path` that write-dcf would write, in object
// order, as the bytes of their data types: every ParameterValue (with
// `defaults`, every DefaultValue too) of an entry that is neither
// read-only nor constant and reads as its type.  `$NODEID` is `node`, or
// with `node` 0 the file's [DeviceComissioning] NodeID.  Entries left out
// go to `skipped` with the reason.  False when the file cannot be read or a
// value needs a node-id that neither names.
bool FromDcf(const std::string &path, uint8_t node, bool defaults, std::vector<Entry> &entries,
             std::vector<dcf::ReportLine> &skipped, std::string &error);

std::vector<uint8_t> Encode(const std::vector<Entry> &entries);

// False with `error` for a count or size that runs past the end, or bytes
// left over.
bool Decode(const std::vector<uint8_t> &bytes, std::vector<Entry> &entries, std::string &error);

// A DCF that holds the entries as ParameterValue keys (numbers of 1, 2, 3,
// 4 or 8 bytes as unsigned numbers, other sizes as octet strings), every
// entry read/write: what write-dcf takes.
std::string ToDcfText(const std::vector<Entry> &entries, const std::string &name);

// One line per entry: "1017sub0  2 bytes  E8 03".
std::string ListText(const std::vector<Entry> &entries);

// Reads a concise file; false with `error` when it cannot be read or decoded.
bool ReadFile(const std::string &path, std::vector<Entry> &entries, std::string &error);

// Writes the entries of the concise file at `path` into `node` by
// dcf::WriteValues (the same order, PDO procedure and report), through a
// temporary DCF in `tempDir`.
bool Apply(uint8_t node, const std::string &path, const dcf::WriteOptions &options,
           const std::string &tempDir, std::vector<dcf::ReportLine> &report, std::string &error);

} // namespace concise

#endif
