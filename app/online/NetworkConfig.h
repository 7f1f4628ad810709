// Bringing one node of a network project to its configured state through
// masterapi (no Qt): the "configure" command of ferrule-sdo.  A simplified
// CiA 302-2 boot-up of one node:
//
//   1. the node answers a read of 1000h, else it is missing;
//   2. 1000h and the identity 1018h sub 1..3 equal the DCF's values (those
//      the DCF gives, not zero), else it is the wrong device;
//   3. 1020h (configuration date and time) equals the DCF's: up to date,
//      nothing is written;
//   4. else the DCF is written as dcf::WriteValues writes it, then 1020h;
//      a refused entry ends with 1020h set to zero, so that the next run
//      does not take the node for configured;
//   5. with `store`, 1010h sub 1 "save".
//
// The DCF's configuration date and time are its 1020h values, else its
// [FileInfo] ModificationDate and ModificationTime (days since 1 January
// 1984, milliseconds after midnight).
#ifndef FERRULE_APP_ONLINE_NETWORKCONFIG_H
#define FERRULE_APP_ONLINE_NETWORKCONFIG_H

#include <cstdint>
#include <string>
#include <vector>

namespace netcfg {

enum class Outcome { Configured, UpToDate, Refused, WrongIdentity, Missing, Failed };

// "configured", "skipped as up to date", "refused", "wrong identity",
// "missing", "failed".
const char *OutcomeName(Outcome outcome);

// What the DCF says the node is and when it was configured.
struct Expectation {
    bool hasDeviceType = false;
    uint32_t deviceType = 0;
    bool hasIdentity[3] = {false, false, false}; // vendor, product, revision
    uint32_t identity[3] = {0, 0, 0};
    bool hasDate = false;
    uint32_t date = 0, time = 0;
};

// Reads the expectation of the DCF at `path` for node-id `node` (and checks
// that the DCF reads as a description): false with `error` otherwise.
bool ReadExpectation(const std::string &path, uint8_t node, Expectation &expectation,
                     std::string &error);

struct Options {
    bool store = false;
};

struct NodeResult {
    Outcome outcome = Outcome::Failed;
    std::string text;    // why (the refused entry, the identity that differs ...)
    int written = 0;     // entries written
};

// "node 5 (Drive): configured, 24 entries written", "node 4: wrong
// identity: ...": the report line of one node (no line break).
std::string ResultLine(uint8_t node, const std::string &name, const NodeResult &result);

NodeResult ConfigureNode(uint8_t node, const std::string &dcfPath,
                         const Expectation &expectation, const Options &options);

// Days since 1 January 1984 and milliseconds after midnight of an EDS date
// ("MM-DD-YYYY") and time ("hh:mmAM"/"hh:mmPM", or 24-hour "hh:mm");
// false when they do not read so.
bool DateTimeOf(const std::string &date, const std::string &time, uint32_t &days,
                uint32_t &ms);

} // namespace netcfg

#endif
