// CANopen vocabulary (name tables) and the value text codecs.
#include "app/model/CANopenTypes.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <type_traits>

#include "app/model/TextCompare.h"

// ---- name tables -------------------------------------------------------

namespace {

// One row of a name table. The same rows serve both directions, so a text must be unique within
// its table for reading back to give the code that wrote it.
struct Name {
    int code;
    const char *text;
};

const Name kObjectCodes[] = {{0, "NULL"}, {2, "DOMAIN"}, {5, "DEFTYPE"}, {6, "DEFSTRUCT"},
                             {7, "VAR"},  {8, "ARRAY"},  {9, "RECORD"}};

// Rows up to 0x001B belong to both tables; the rest to the object table only.
const Name kDataTypes[] = {
    {0x0001, "Boolean"},         {0x0002, "Integer8"},    {0x0003, "Integer16"},
    {0x0004, "Integer32"},       {0x0005, "Unsigned8"},   {0x0006, "Unsigned16"},
    {0x0007, "Unsigned32"},      {0x0008, "Real32"},      {0x0009, "Visible String"},
    {0x000A, "Octet String"},    {0x000B, "Date"},        {0x000C, "Time Of Day"},
    {0x000D, "Time Difference"}, {0x000F, "Domain"},      {0x0010, "Integer24"},
    {0x0011, "Real64"},          {0x0012, "Integer40"},   {0x0013, "Integer48"},
    {0x0014, "Integer56"},       {0x0015, "Integer64"},   {0x0016, "Unsigned24"},
    {0x0018, "Unsigned40"},      {0x0019, "Unsigned48"},  {0x001A, "Unsigned56"},
    {0x001B, "Unsigned64"},      {0x0020, "PDO CommPar"}, {0x0021, "PDO Mapping"},
    {0x0022, "SDO Parameter"},   {0x0023, "Identity"}};
// Highest code the entry functions accept. They share kDataTypes with the object functions and cut
// it off by this number, so a new row for entries must have a code at or below it.
constexpr int kLastEntryType = 0x001B;
const char kUserDefined[] = "User-defined Type";

const Name kAccessTypes[] = {{0, "CONST"}, {1, "RO"}, {2, "WO"}, {3, "RW"}, {4, "RWR"}, {5, "RWW"}};
const Name kCategories[] = {{0, "Optional"}, {1, "Mandatory"}, {2, "Conditional"}};
const Name kPdoMappings[] = {{0, "No"}, {1, "Default"}, {2, "Optional"}};
const Name kStorables[] = {{0, "No"}, {1, "Yes"}, {2, "Auto"}};
const Name kStates[] = {{0, "Public"}, {1, "Protected"}, {2, "Private"}};
const Name kLanguages[] = {{0, "German"}, {1, "English"}, {2, "Extraterrestrial"}};

// Linear search, so rows need no order and gaps are harmless: 0x000E has no row in kDataTypes and
// yields the fallback. The returned pointer is either a table text or the caller's fallback, and
// the callers copy it into a std::string at once.
template <size_t N>
const char *TextOf(const Name (&table)[N], int code, const char *fallback) {
    for (const Name &n : table)
        if (n.code == code) return n.text;
    return fallback;
}

// The whole text must match a row. An empty optional, not a code, marks a miss, because 0 is a
// real code in several tables and each caller picks its own substitute.
template <size_t N>
std::optional<int> CodeOf(const Name (&table)[N], std::string_view text) {
    for (const Name &n : table)
        if (EqualNoCase(text, n.text)) return n.code;
    return std::nullopt;
}

// Leading-word matching with the plain "0"/"1" fallback of the flag tables.
struct Word {
    const char *word;
    int code;
};
// The first matching row wins, so a word that begins another one must stand after it. Texts that
// match no word give 0 unless they are exactly "1"; the "No" rows therefore only spell out what
// the fallback gives anyway.
template <size_t N>
int CodeOfLeadingWord(const Word (&words)[N], std::string_view text) {
    for (const Word &w : words)
        if (StartsWithNoCase(text, w.word)) return w.code;
    if (text == "1") return 1;
    return 0;
}

} // namespace

std::string ObjectCodeText(int code) { return TextOf(kObjectCodes, code, "NULL"); }
int ObjectCodeFromText(std::string_view text) { return CodeOf(kObjectCodes, text).value_or(0); }

std::string ObjectDataTypeText(int code) { return TextOf(kDataTypes, code, kUserDefined); }

// No row has code 0, so "void" and an unknown name both come back as 0. The conversion is not
// symmetric there: ObjectDataTypeText(0) gives the user-defined text, not "void".
int ObjectDataTypeFromText(std::string_view text) {
    if (EqualNoCase(text, "void")) return 0;
    return CodeOf(kDataTypes, text).value_or(0);
}

std::string EntryDataTypeText(int code) {
    return code > kLastEntryType ? kUserDefined : TextOf(kDataTypes, code, kUserDefined);
}

// A name that exists only in the object table is found first and then discarded: "PDO Mapping" is
// 0x0021, above kLastEntryType, and so gives 0.
int EntryDataTypeFromText(std::string_view text) {
    int code = CodeOf(kDataTypes, text).value_or(0);
    return code > kLastEntryType ? 0 : code;
}

std::string CategoryText(int code) { return TextOf(kCategories, code, "Optional"); }

// Compares only the beginning, so extra words after the category name do not matter: "Mandatory
// for masters" still gives 1.
int CategoryFromText(std::string_view text) {
    for (const Name &n : kCategories)
        if (StartsWithNoCase(text, n.text)) return n.code;
    return 0;
}

std::string AccessTypeText(int code) { return TextOf(kAccessTypes, code, ""); }
int AccessTypeFromText(std::string_view text) { return CodeOf(kAccessTypes, text).value_or(0); }

std::string PdoMappingText(int code) { return TextOf(kPdoMappings, code, "No"); }

// "Possible" and "Yes" are accepted as input only; PdoMappingText writes the kPdoMappings names,
// so code 2 that was read from "Possible" is written back as "Optional".
int PdoMappingFromText(std::string_view text) {
    static const Word words[] = {
        {"Optional", 2}, {"Possible", 2}, {"Default", 1}, {"Yes", 1}, {"No", 0}};
    return CodeOfLeadingWord(words, text);
}

std::string StorableText(int code) { return TextOf(kStorables, code, "No"); }

int StorableFromText(std::string_view text) {
    static const Word words[] = {{"Yes", 1}, {"Auto", 2}, {"No", 0}};
    return CodeOfLeadingWord(words, text);
}

std::string StateText(int code) { return TextOf(kStates, code, "Invalid"); }
// The miss value lies outside kStates, so an unrecognised state stays distinct from "Public" (0)
// and StateText shows it as "Invalid".
int StateFromText(std::string_view text) { return CodeOf(kStates, text).value_or(-1); }

std::string LanguageText(int code) { return TextOf(kLanguages, code, "Extraterrestrial"); }
int LanguageFromText(std::string_view text) { return CodeOf(kLanguages, text).value_or(2); }

// ---- integer syntax ----------------------------------------------------

namespace {

// Line ends are not blanks, so a number text with a trailing newline is refused by the integer and
// octet string parsers.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Also true when i is at or past the end, which lets callers pass the position after the last
// digit unchecked.
bool OnlyBlanksFrom(std::string_view s, size_t i) {
    for (; i < s.size(); ++i)
        if (!IsBlank(s[i])) return false;
    return true;
}

bool HasHexPrefix(std::string_view s, size_t i) {
    return i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
}

// Hexadecimal digits from s[i] on (prefix already passed): leading zeros are
// skipped, at most `maxDigits` significant digits, then only blanks.  At
// least one digit (zeros included) is required.
bool ReadHexDigits(std::string_view s, size_t i, int maxDigits, uint64_t &pattern) {
    size_t start = i;
    while (i < s.size() && s[i] == '0') ++i;
    uint64_t v = 0;
    // Only digits after the leading zeros count against the width. With maxDigits 2, "0x00FF"
    // passes with two significant digits, while "0x1FF" fails at the third.
    int significant = 0;
    for (int d; i < s.size() && (d = plat_hex_digit(s[i])) >= 0; ++i) {
        if (++significant > maxDigits) return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    // The position, not the digit count, is tested: in "0x0" the skipped zero has moved i, so it
    // is valid, while a bare "0x" has moved nothing and fails.
    if (i == start) return false;
    if (!OnlyBlanksFrom(s, i)) return false;
    pattern = v;
    return true;
}

// The common integer syntax; `pattern` receives the W-bit pattern for the
// hexadecimal and octal forms and the value for the decimal form.
bool ParseInteger(std::string_view s, int bits, bool isSigned, int64_t &out) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i == s.size()) return false;

    // The shift is defined only for widths below 64; the callers use 8, 16 and 32. Within these,
    // every product below is checked against the limit before it can grow past 64 bits.
    const uint64_t patternLimit = (uint64_t{1} << bits) - 1;
    auto fromPattern = [&](uint64_t p) {
        int64_t v = static_cast<int64_t>(p);
        // Two's complement by hand: with 8 signed bits, pattern 0xFF has bit 7 set and becomes 255
        // - 256 = -1. For unsigned types the pattern is the value.
        if (isSigned && (p >> (bits - 1)) & 1) v -= static_cast<int64_t>(uint64_t{1} << bits);
        out = v;
    };

    if (HasHexPrefix(s, i)) {
        uint64_t p;
        if (!ReadHexDigits(s, i + 2, bits / 4, p)) return false;
        fromPattern(p);
        return true;
    }
    // The hexadecimal test has to come first, since "0x10" starts with a zero too. "010" is 8,
    // "0377" read as a signed 8-bit value is -1, "0400" exceeds 8 bits, and "08" fails because the
    // 8 is left over.
    if (s[i] == '0') { // octal (a "0" alone is octal zero as well)
        uint64_t v = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '7'; ++i) {
            v = v * 8 + static_cast<uint64_t>(s[i] - '0');
            if (v > patternLimit) return false;
        }
        if (!OnlyBlanksFrom(s, i)) return false;
        fromPattern(v);
        return true;
    }

    bool negative = false;
    // A sign leads straight to the decimal form, so "-010" is -10 although "010" is 8, and "-0x10"
    // fails at the x. For unsigned types a "-" is not consumed, and the missing digits then make
    // the text fail.
    if (s[i] == '+' || (isSigned && s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // The negative range is one larger: with 8 signed bits the limit is 128 after "-" and 127
    // otherwise, so "-128" is accepted and "128" is not.
    const uint64_t limit =
        isSigned ? (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1) : patternLimit;
    size_t start = i;
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        if (v > limit) return false;
    }
    if (i == start || !OnlyBlanksFrom(s, i)) return false;
    out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// Width and signedness come from T, and ParseInteger has checked the range, so the cast loses
// nothing. `value` is assigned only on success, which keeps the caller's old value on failure.
template <class T>
bool ParseAs(std::string_view text, T &value) {
    int64_t v;
    if (!ParseInteger(text, static_cast<int>(sizeof(T) * 8), std::is_signed_v<T>, v)) return false;
    value = static_cast<T>(v);
    return true;
}

template <class T>
bool ParseHexAs(std::string_view s, T &value) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i == s.size()) return false;
    uint64_t p;
    // Two hexadecimal digits per byte, so a 16-bit target takes at most four significant digits.
    const int maxDigits = static_cast<int>(sizeof(T) * 2);
    if (HasHexPrefix(s, i)) {
        if (!ReadHexDigits(s, i + 2, maxDigits, p)) return false;
    } else if (s[i] == '0') {
        // Refusing other texts with a leading zero keeps apart what ParseInteger would read as
        // octal.
        if (!OnlyBlanksFrom(s, i + 1)) return false; // "0" alone; "0..." fails
        p = 0;
    } else {
        if (!ReadHexDigits(s, i, maxDigits, p)) return false;
    }
    value = static_cast<T>(p);
    return true;
}

} // namespace

bool TextToUnsigned8(std::string_view text, uint8_t &value) { return ParseAs(text, value); }
bool TextToInteger8(std::string_view text, int8_t &value) { return ParseAs(text, value); }
bool TextToUnsigned16(std::string_view text, uint16_t &value) { return ParseAs(text, value); }
bool TextToInteger16(std::string_view text, int16_t &value) { return ParseAs(text, value); }
bool TextToUnsigned32(std::string_view text, uint32_t &value) { return ParseAs(text, value); }
bool TextToInteger32(std::string_view text, int32_t &value) { return ParseAs(text, value); }

bool HexTextToUnsigned16(std::string_view text, uint16_t &value) { return ParseHexAs(text, value); }
bool HexTextToUnsigned8(std::string_view text, uint8_t &value) { return ParseHexAs(text, value); }

// ---- octet strings -----------------------------------------------------

bool TextToOctetString(std::string_view s, uint8_t *buffer, int size) {
    // Size 0 is settled before the pointer test, so a null buffer is acceptable for an empty
    // value.
    if (size == 0) return true;
    if (size < 0 || !buffer) return false;
    // Bytes the text does not reach stay zero: "1A2B" with size 4 gives 1A 2B 00 00. Unlike the
    // number parsers, a failure further down leaves the buffer cleared or partly filled.
    std::memset(buffer, 0, static_cast<size_t>(size));

    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i == s.size()) return false;
    // A lone "0" stands for a value of all zero bytes, whatever the size. Longer texts with a
    // leading zero, such as "0A1B", go on to the forms below.
    if (s[i] == '0' && OnlyBlanksFrom(s, i + 1)) return true;

    int count = 0;
    // The first token decides the form for the whole text, and this loop ends only by returning,
    // so prefixed and packed bytes cannot be mixed.
    if (HasHexPrefix(s, i)) {
        // List form: blank-separated "0x.." tokens of 8 bits each.
        while (true) {
            while (i < s.size() && IsBlank(s[i])) ++i;
            if (i == s.size()) return true;
            size_t end = i;
            while (end < s.size() && !IsBlank(s[end])) ++end;
            std::string_view token = s.substr(i, end - i);
            uint64_t p;
            if (!HasHexPrefix(token, 0) || !ReadHexDigits(token, 2, 2, p)) return false;
            // Tested before the write, so a text with more bytes than the buffer holds fails
            // instead of being cut off.
            if (count == size) return false;
            buffer[count++] = static_cast<uint8_t>(p);
            i = end;
        }
    }

    // Packed form: pairs of digits; a lone digit before a blank or the end
    // is a byte by itself; a blank after a pair ends the value.
    while (i < s.size()) {
        int hi = plat_hex_digit(s[i]);
        // A blank gets here only after a lone digit and its own blank; it is accepted if nothing
        // but blanks follows. Any other character that is no hexadecimal digit fails.
        if (hi < 0) return OnlyBlanksFrom(s, i) && IsBlank(s[i]);
        if (count == size) return false;
        // "1 2" gives the bytes 01 02, and "1 23" gives 01 23. At the end of the text the step of
        // 2 puts i one past the size, which the loop condition tolerates.
        if (i + 1 == s.size() || IsBlank(s[i + 1])) {
            buffer[count++] = static_cast<uint8_t>(hi);
            i += 2; // past the digit and its blank
            continue;
        }
        int lo = plat_hex_digit(s[i + 1]);
        if (lo < 0) return false;
        buffer[count++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
        // A blank after a full pair must be trailing, so "12 34" fails although "1 2" is accepted.
        if (i < s.size() && IsBlank(s[i])) return OnlyBlanksFrom(s, i);
    }
    return true;
}

// ---- DATE and TIME OF DAY ------------------------------------------------

namespace {

// Plain int fields, so that the parser can fill them through int pointers in whatever order the
// separator calls for. Months count from 1 and the year is the full number, unlike std::tm.
struct DateTime {
    int year, month, day, hour, minute, second, millis;
};

// Date texts allow spaces only; a tab, which IsBlank accepts for numbers, makes them fail.
bool OnlySpacesFrom(std::string_view s, size_t i) {
    for (; i < s.size(); ++i)
        if (s[i] != ' ') return false;
    return true;
}

// A run of decimal digits (an absent run is 0); saturates so that long runs
// fail the range checks instead of overflowing.
int ReadField(std::string_view s, size_t &i) {
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // The cap is far above every valid field, and one more digit on top of it stays near ten
        // million, well inside a long.
        if (v > 1000000) v = 1000000;
    }
    return static_cast<int>(v);
}

// Reads the date/time text into `dt`; fields not given keep the current
// local date and time (milliseconds 0).  The year is checked by the caller.
bool ParseDateTime(std::string_view s, DateTime &dt) {
    // The clock is read before parsing, so each field the text leaves out already holds its
    // default.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    dt = {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          0};

    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    // The text ends at the end or where only spaces remain.
    auto atEnd = [&] { return OnlySpacesFrom(s, i); };
    // A blank text is valid and means the current local date and time.
    if (atEnd()) return true;

    int first = ReadField(s, i);
    if (atEnd()) {
        // A number on its own is a day of the current month.
        dt.day = first;
    } else {
        char sep = s[i];
        // The first separator fixes the order of the fields: "5.3.2024" is 5 March, "5/3/2024" is
        // 3 May.
        int *order[3];
        if (sep == '-') {
            order[0] = &dt.year, order[1] = &dt.month, order[2] = &dt.day;
        } else if (sep == '.') {
            order[0] = &dt.day, order[1] = &dt.month, order[2] = &dt.year;
        } else if (sep == '/') {
            order[0] = &dt.month, order[1] = &dt.day, order[2] = &dt.year;
        } else {
            return false;
        }
        *order[0] = first;
        bool ended = false;
        for (int f = 1; f < 3; ++f) {
            // The same separator must be used throughout. Reading s[i] is in bounds because atEnd
            // was false just before, so a character other than a space remains.
            if (s[i] != sep) return false;
            ++i;
            *order[f] = ReadField(s, i);
            // The date may stop early, with the rest left at the defaults: "2024-03" keeps today's
            // day. A time can follow only when all three date fields are given.
            if (atEnd()) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            // After the third date field: spaces, then the time.
            if (s[i] != ' ') return false;
            while (i < s.size() && s[i] == ' ') ++i;
            int *time[4] = {&dt.hour, &dt.minute, &dt.second, &dt.millis};
            const char seps[3] = {':', ':', '.'};
            for (int f = 0; f < 4; ++f) {
                *time[f] = ReadField(s, i);
                // The time may stop after any field; "10:30" leaves the seconds at the current
                // ones. The last field is a count of milliseconds, so ".5" means 5 ms.
                if (atEnd()) break;
                // The test for f == 3 comes first because seps has only three elements; text left
                // after the milliseconds fails here.
                if (f == 3 || s[i] != seps[f]) return false;
                ++i;
            }
        }
    }

    // Also catches empty fields, which ReadField gives as 0: "2024-" yields month 0 and fails.
    return dt.month >= 1 && dt.month <= 12 && dt.day >= 1 && dt.day <= 31 && dt.hour >= 0 &&
           dt.hour <= 23 && dt.minute >= 0 && dt.minute <= 59 && dt.second >= 0 &&
           dt.second <= 59 && dt.millis >= 0 && dt.millis <= 999;
}

// Shifts instead of copying memory, so the byte order does not depend on the machine. Bits above
// `bytes` bytes are dropped; callers keep their values within the width.
void PutLe(uint8_t *out, uint64_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) out[b] = static_cast<uint8_t>(v >> (8 * b));
}

uint64_t GetLe(const uint8_t *in, int bytes) {
    uint64_t v = 0;
    for (int b = bytes - 1; b >= 0; --b) v = v << 8 | in[b];
    return v;
}

// 1 January 1984 and 1 January 2038, 00:00 UTC, in seconds since 1970.
constexpr long long kEpoch1984 = 441763200LL;
constexpr long long kEnd2037 = 2145916800LL;

} // namespace

bool TextToDate(std::string_view text, uint8_t *date) {
    DateTime dt;
    if (!ParseDateTime(text, dt)) return false;
    // Two-digit years: 37 becomes 2037 and 70 becomes 1970, while 38 to 69 become 2038 to 2069 and
    // fail the next check. DateToText splits the stored year at 70 as well, so the two must change
    // together.
    if (dt.year < 100) dt.year += dt.year < 70 ? 2000 : 1900;
    if (dt.year < 1970 || dt.year > 2037) return false;
    if (date) {
        // Seconds and milliseconds share one 16-bit field; the largest value, 59 * 1000 + 999 =
        // 59999, fits.
        PutLe(date, static_cast<uint64_t>(dt.second * 1000 + dt.millis), 2);
        date[2] = static_cast<uint8_t>(dt.minute);
        date[3] = static_cast<uint8_t>(dt.hour);
        date[4] = static_cast<uint8_t>(dt.day);
        date[5] = static_cast<uint8_t>(dt.month);
        date[6] = static_cast<uint8_t>(dt.year % 100);
    }
    return true;
}

bool TextToTimeOfDay(std::string_view text, uint8_t *timeOfDay) {
    DateTime dt;
    if (!ParseDateTime(text, dt)) return false;
    // The split is at 84 here because the day count starts in 1984: 84 becomes 1984, while 83
    // becomes 2083 and is refused below.
    if (dt.year < 100) dt.year += dt.year < 84 ? 2000 : 1900;
    if (dt.year < 1984 || dt.year > 2037) return false;
    std::tm local{};
    local.tm_year = dt.year - 1900;
    local.tm_mon = dt.month - 1;
    local.tm_mday = dt.day;
    local.tm_hour = dt.hour;
    local.tm_min = dt.minute;
    local.tm_sec = dt.second;
    local.tm_isdst = -1; // let the time-zone rules decide
    // Turns local time into UTC seconds, so the stored value depends on the time zone in force;
    // TimeOfDayToText applies the reverse conversion.
    std::time_t t = std::mktime(&local);
    // A local time that lies before 1984 in UTC has no TIME OF DAY value.
    if (t == static_cast<std::time_t>(-1) || static_cast<long long>(t) < kEpoch1984) return false;
    if (timeOfDay) {
        long long secs = static_cast<long long>(t);
        PutLe(timeOfDay, static_cast<uint64_t>((secs % 86400) * 1000 + dt.millis), 4);
        // 5113 is the number of days from 1970 to 1984 (kEpoch1984 / 86400). The check against
        // kEpoch1984 keeps the difference from going negative.
        PutLe(timeOfDay + 4, static_cast<uint64_t>(secs / 86400 - 5113), 2);
    }
    return true;
}

std::string DateToText(const uint8_t *date) {
    static const uint8_t zero[CANOPEN_DATE_SIZE] = {};
    if (!date) date = zero;
    unsigned ms = static_cast<unsigned>(GetLe(date, 2));
    int minute = date[2];
    // The low five bits are the hour, and the top bit adds one hour. TextToDate never sets that
    // bit, so its own values come back unchanged.
    int hour = (date[3] & 0x1F) + ((date[3] & 0x80) ? 1 : 0);
    int day = date[4] & 0x1F;
    int month = date[5];
    int year = date[6] < 70 ? date[6] + 2000 : date[6] + 1900;
    // With day, month and year bytes all zero there is no calendar date to print, so 1970-01-01 is
    // shown; the time part still comes from the bytes.
    if (date[4] == 0 && date[5] == 0 && date[6] == 0) {
        year = 1970;
        month = 1;
        day = 1;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04i-%02i-%02i %02i:%02i:%02i.%03u", year, month, day, hour,
                  minute, static_cast<int>(ms / 1000), ms % 1000);
    return buf;
}

std::string TimeOfDayToText(const uint8_t *timeOfDay) {
    static const uint8_t zero[CANOPEN_TIME_OF_DAY_SIZE] = {};
    if (!timeOfDay) timeOfDay = zero;
    unsigned long ms = static_cast<unsigned long>(GetLe(timeOfDay, 4));
    long long days = static_cast<long long>(GetLe(timeOfDay + 4, 2));
    long long secs = days * 86400 + static_cast<long long>(ms / 1000) + kEpoch1984;
    // A 16-bit day count reaches past the year 2160. Values after the start of 2038 are shown as
    // second 0 of 1970, converted to local time.
    if (secs > kEnd2037) secs = 0;
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04i-%02i-%02i %02i:%02i:%02i.%03lu", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  ms % 1000);
    return buf;
}

std::string CurrentTimeText12() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Hours 0 and 12 both show as 12: 00:05 gives "12:05AM", 12:05 gives "12:05PM" and 13:05 gives
    // "01:05PM".
    int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d%s", hour12, local.tm_min,
                  local.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

std::string HtmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each character is handled by itself, so text that is already escaped gets its ampersands
    // escaped again; apply this once, when writing. Single quotes pass unchanged.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

bool HtmlLinkAllowed(std::string_view link) {
    for (char c : link)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (!link.empty() && link[0] == ' ') return false;
    // A scheme is what precedes the first ':' when no '/', '?' or '#'
    // comes before it.
    const std::size_t end = link.find_first_of(":/?#");
    // "docs/a:b" is relative, because the slash comes before the colon, and an empty link passes
    // too. "C:/docs" has the scheme "C" and is refused.
    if (end == std::string_view::npos || link[end] != ':') return true;
    const std::string_view scheme = link.substr(0, end);
    return EqualNoCase(scheme, "http") || EqualNoCase(scheme, "https") ||
           EqualNoCase(scheme, "file");
}
