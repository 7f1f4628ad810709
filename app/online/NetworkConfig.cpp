/*
 * Configures one CANopen node from a DCF, and leaves it alone when its 1020h date and time already
 * match the file's. ReadExpectation takes from the file what the node should report: device type,
 * identity and configuration date. ConfigureNode compares these with the node, writes the values
 * through dcf::WriteValues, stamps 1020h and saves if asked. The order matters: identity is
 * settled before anything is written, and the stamp follows the entries. The outcome and its
 * reason travel in NodeResult, which ResultLine turns into one line of text.
 */
#include "app/online/NetworkConfig.h"

#include <cstdio>
#include <map>

#include "app/files/CANopenReader.h"
#include "app/files/IniReader.h"
#include "app/model/CANopen.h"
#include "app/online/DcfValues.h"
#include "masterapi/masterapi.h"
#include "platform/co_number.h"
#include "platform/co_proto.h"
#include "platform/text.h"

namespace netcfg {

namespace {

constexpr int32_t kTimeout = -50;

std::string Hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08Xh", unsigned(v));
    return buf;
}

// Changes ASCII letters only, whatever the locale, so section and key names compare the same
// everywhere.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The last masterapi failure as text.
std::string FailureText() {
    // Has to run straight after the failing call, since a further masterapi call may replace the
    // stored error.
    const int32_t error = CANopenGetLastError();
    if (error == CANOPEN_ERR_SDO_ABORT) {
        const uint32_t code = CANopenGetLastAbort();
        return "SDO abort " + Hex32(code) + ": " + co_sdo_ac_str(code);
    }
    return error == kTimeout ? std::string("no answer") : "error " + std::to_string(error);
}

// Days from 1 January 1970 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts a leap day at the end of its year; January and
    // February belong to the year before. 1 January 1984 thus becomes day 306 of year 1983, and
    // the result is 5113.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

} // namespace

const char *OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Configured: return "configured";
        case Outcome::UpToDate: return "skipped as up to date";
        case Outcome::Refused: return "refused";
        case Outcome::WrongIdentity: return "wrong identity";
        case Outcome::Missing: return "missing";
        case Outcome::Failed: return "failed";
    }
    return "?";
}

// A configured node gives, for example, "node 5 (Pump): configured, 12 entries written"; the entry
// count is left out for other outcomes.
std::string ResultLine(uint8_t node, const std::string &name, const NodeResult &r) {
    std::string s = "node " + std::to_string(node);
    if (!name.empty()) s += " (" + name + ")";
    s += std::string(": ") + OutcomeName(r.outcome);
    if (r.outcome == Outcome::Configured) s += ", " + std::to_string(r.written) + " entries written";
    if (!r.text.empty()) s += ": " + r.text;
    return s;
}

// The date is month-day-year, and the outputs are set only on success. "01-02-1984" with "1:30PM"
// gives 1 day and 48600000 ms, counted from 1 January 1984 and from midnight as 1020h holds them.
bool DateTimeOf(const std::string &date, const std::string &time, uint32_t &days, uint32_t &ms) {
    unsigned mo = 0, d = 0, y = 0, h = 0, mi = 0;
    char ampm[3] = {};
    if (std::sscanf(date.c_str(), "%u-%u-%u", &mo, &d, &y) != 3 || mo < 1 || mo > 12 || d < 1 ||
        d > 31 || y < 1984 || y > 9999)
        return false;
    // Two fields mean a 24-hour time, three a time with AM or PM.
    const int n = std::sscanf(time.c_str(), "%u:%u%2s", &h, &mi, ampm);
    if (n < 2 || mi > 59) return false;
    if (n == 3) {
        const std::string p = Lower(ampm);
        if ((p != "am" && p != "pm") || h < 1 || h > 12) return false;
        // The modulo takes 12 to 0 first, so 12 AM is hour 0 and 12 PM is hour 12.
        h = h % 12 + (p == "pm" ? 12 : 0);
    } else if (h > 23) {
        return false;
    }
    days = uint32_t(DaysFromCivil(y, mo, d) - DaysFromCivil(1984, 1, 1));
    ms = (h * 60 + mi) * 60000u;
    return true;
}

bool ReadExpectation(const std::string &path, uint8_t node, Expectation &e, std::string &error) {
    {
        // Loaded only so that an unreadable description is refused with its error. The model is
        // dropped again, as the reader leaves ParameterValue aside and the keys are read anew
        // below.
        CCANopen root;
        if (!ReadDescriptionFile(path, root, error)) return false;
    }
    // Section (lower case) -> key (lower case) -> value.
    std::map<std::string, std::map<std::string, std::string>> ini;
    CIniReader reader(path);
    // Lines with a syntax error are passed over; of a repeated key the last value stays.
    for (int r; (r = reader.GetNextEntry()) != CIniReader::EndOfFile;)
        if (r != CIniReader::SyntaxError) ini[Lower(reader.Section())][Lower(reader.Key())] = reader.Value();
    // ParameterValue goes before DefaultValue. One that is present but does not parse yields no
    // value; the default is not tried then. The node number goes to the parser for values that
    // depend on it.
    auto value = [&](const char *section, uint32_t &out) {
        auto s = ini.find(section);
        if (s == ini.end()) return false;
        auto k = s->second.find("parametervalue");
        if (k == s->second.end()) k = s->second.find("defaultvalue");
        uint64_t v = 0;
        if (k == s->second.end() || !co_parse_number(k->second.data(), k->second.size(), node, &v))
            return false;
        out = uint32_t(v);
        return true;
    };
    e = Expectation{};
    // The entry may stand as a plain variable or as sub-index 0, so both section names are tried.
    e.hasDeviceType = value("1000", e.deviceType) || value("1000sub0", e.deviceType);
    const char *ids[3] = {"1018sub1", "1018sub2", "1018sub3"};
    // A zero in the file counts as not given, so ConfigureNode does not compare that part of the
    // identity.
    for (int i = 0; i < 3; ++i) e.hasIdentity[i] = value(ids[i], e.identity[i]) && e.identity[i] != 0;
    // 1020h in the file has precedence if both halves are there and not both zero; otherwise the
    // file's modification date and time stand in. With neither, hasDate stays false and the node
    // is never taken for up to date.
    if (value("1020sub1", e.date) && value("1020sub2", e.time) && (e.date != 0 || e.time != 0)) {
        e.hasDate = true;
    } else {
        const auto &info = ini["fileinfo"];
        auto d = info.find("modificationdate"), t = info.find("modificationtime");
        e.hasDate = d != info.end() && t != info.end() && DateTimeOf(d->second, t->second, e.date, e.time);
    }
    return true;
}

NodeResult ConfigureNode(uint8_t node, const std::string &dcfPath, const Expectation &e,
                         const Options &options) {
    NodeResult result;
    uint32_t v = 0;
    // This read doubles as the presence test: any failure, even an SDO abort, ends as Missing
    // before anything is written.
    if (!CANopenReadUnsigned32(node, CO_IDX_DEVICE_TYPE, 0, &v)) {
        result.outcome = Outcome::Missing;
        result.text = "1000h: " + FailureText();
        return result;
    }
    if (e.hasDeviceType && v != e.deviceType) {
        result.outcome = Outcome::WrongIdentity;
        result.text = "device type (1000h) " + Hex32(v) + ", the DCF says " + Hex32(e.deviceType);
        return result;
    }
    static const char *const kNames[3] = {"vendor-id", "product code", "revision number"};
    // Each part the file gives must be readable and exactly equal; a different revision number
    // alone stops the configuration.
    for (uint8_t i = 0; i < 3; ++i) {
        if (!e.hasIdentity[i]) continue;
        if (!CANopenReadUnsigned32(node, CO_IDX_IDENTITY, uint8_t(i + 1), &v)) {
            result.outcome = Outcome::WrongIdentity;
            result.text = std::string(kNames[i]) + " (1018h sub " + std::to_string(i + 1) +
                          "): " + FailureText();
            return result;
        }
        if (v != e.identity[i]) {
            result.outcome = Outcome::WrongIdentity;
            result.text = std::string(kNames[i]) + " (1018h sub " + std::to_string(i + 1) + ") " +
                          Hex32(v) + ", the DCF says " + Hex32(e.identity[i]);
            return result;
        }
    }
    // A failed read of 1020h is no error here: the node just counts as not up to date and is
    // configured.
    if (e.hasDate) {
        uint32_t date = 0, time = 0;
        if (CANopenReadUnsigned32(node, CO_IDX_CONFIG_DATE_TIME, CO_SUB_CONFIG_DATE, &date) &&
            CANopenReadUnsigned32(node, CO_IDX_CONFIG_DATE_TIME, CO_SUB_CONFIG_TIME, &time) &&
            date == e.date && time == e.time) {
            result.outcome = Outcome::UpToDate;
            return result;
        }
    }
    std::vector<dcf::ReportLine> report;
    std::string error;
    // Store and reset stay off: WriteValues would save before 1020h is stamped, and even after a
    // refused entry. Saving is done at the end instead.
    dcf::WriteOptions write;
    if (!dcf::WriteValues(node, dcfPath, write, report, error)) {
        // Only the text is set here; the outcome keeps the value NodeResult starts with.
        result.text = error;
        return result;
    }
    result.written = dcf::CountOf(report, dcf::Outcome::Done);
    for (const dcf::ReportLine &l : report) {
        // The first refused entry decides the result and gives the text; skipped entries do not
        // count against the node. The other entries have been written by then, 1020h perhaps among
        // them if the DCF lists it, which is why it is cleared below.
        if (l.outcome != dcf::Outcome::Refused) continue;
        char head[16];
        std::snprintf(head, sizeof head, "%04Xsub%X", unsigned(l.index), unsigned(l.sub));
        result.outcome = Outcome::Refused;
        result.text = std::string(head) + " " + l.name + ": " + l.text;
        // Not configured: the next run must not take it for up to date.
        (void)CANopenWriteUnsigned32(node, CO_IDX_CONFIG_DATE_TIME, CO_SUB_CONFIG_DATE, 0);
        (void)CANopenWriteUnsigned32(node, CO_IDX_CONFIG_DATE_TIME, CO_SUB_CONFIG_TIME, 0);
        return result;
    }
    // Stamped once no entry was refused, so that a matching date stands for a complete
    // configuration. A node that rejects 1020h ends as Refused although its entries were written.
    if (e.hasDate &&
        !(CANopenWriteUnsigned32(node, CO_IDX_CONFIG_DATE_TIME, CO_SUB_CONFIG_DATE, e.date) &&
          CANopenWriteUnsigned32(node, CO_IDX_CONFIG_DATE_TIME, CO_SUB_CONFIG_TIME, e.time))) {
        result.outcome = Outcome::Refused;
        result.text = "1020h (configuration date and time): " + FailureText();
        return result;
    }
    // Comes after the stamp, so that the saved parameters can include the new date and time.
    if (options.store &&
        !CANopenWriteUnsigned32(node, CO_IDX_STORE_PARAMETERS, 1, CO_STORE_SIGNATURE_SAVE)) {
        result.outcome = Outcome::Refused;
        result.text = "1010h sub 1 (store): " + FailureText();
        return result;
    }
    result.outcome = Outcome::Configured;
    return result;
}

} // namespace netcfg
