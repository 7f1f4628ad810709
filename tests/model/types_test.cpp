// Name tables and value codecs of the CANopen vocabulary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/model/CANopenTypes.h"

namespace {

// ---- name tables -------------------------------------------------------

TEST(NameTables, DataTypesObjectAndEntryTables) {
    // Objects and entries have separate type tables. Both know the basic types, but the structure
    // types from 0x0020 on have names only for objects.
    EXPECT_EQ(ObjectDataTypeText(0x0001), "Boolean");
    EXPECT_EQ(ObjectDataTypeText(0x000B), "Date");
    EXPECT_EQ(ObjectDataTypeText(0x0020), "PDO CommPar");
    EXPECT_EQ(ObjectDataTypeText(0x0023), "Identity");
    EXPECT_EQ(EntryDataTypeText(0x001B), "Unsigned64");
    EXPECT_EQ(EntryDataTypeText(0x0020), "User-defined Type");
    // Gaps inside the numbering, codes past the last name, a negative code and one wider than 16
    // bits all get the same fallback text.
    for (int code : {0, 0x000E, 0x0017, 0x001C, 0x001F, 0x0024, -1, 0x10000}) {
        EXPECT_EQ(ObjectDataTypeText(code), "User-defined Type") << code;
        EXPECT_EQ(EntryDataTypeText(code), "User-defined Type") << code;
    }
    // Reading a name ignores case but wants the whole text: one trailing blank, as in "Unsigned16
    // " below, makes it unknown, which is 0.
    EXPECT_EQ(ObjectDataTypeFromText("unsigned16"), 0x0006);
    EXPECT_EQ(ObjectDataTypeFromText("VISIBLE STRING"), 0x0009);
    EXPECT_EQ(ObjectDataTypeFromText("PDO Mapping"), 0x0021);
    // The same text gives 0x0021 from the object table, so the caller must choose the table that
    // fits the record.
    EXPECT_EQ(EntryDataTypeFromText("PDO Mapping"), 0);
    EXPECT_EQ(ObjectDataTypeFromText("void"), 0);
    EXPECT_EQ(ObjectDataTypeFromText("Unsigned16 "), 0);
    EXPECT_EQ(EntryDataTypeFromText("Time Of Day"), 0x000C);
    EXPECT_EQ(EntryDataTypeFromText(""), 0);
    // Every named code reads back from its own text.
    for (int code = 0; code <= 0x23; ++code) {
        std::string t = ObjectDataTypeText(code);
        // Codes without a name share one fallback text, which can't lead back to a single code, so
        // they are left out of the round trip.
        if (t != "User-defined Type") {
            EXPECT_EQ(ObjectDataTypeFromText(t), code);
        }
    }
}

TEST(NameTables, ObjectCodesAndAccess) {
    EXPECT_EQ(ObjectCodeText(7), "VAR");
    EXPECT_EQ(ObjectCodeText(9), "RECORD");
    // Codes outside the table read "NULL" rather than an empty text.
    EXPECT_EQ(ObjectCodeText(3), "NULL");
    EXPECT_EQ(ObjectCodeText(-5), "NULL");
    EXPECT_EQ(ObjectCodeFromText("array"), 8);
    EXPECT_EQ(ObjectCodeFromText("DEFSTRUCT"), 6);
    // A longer word that merely starts with "VAR" is not accepted; object codes are compared as a
    // whole.
    EXPECT_EQ(ObjectCodeFromText("VARIABLE"), 0);

    EXPECT_EQ(AccessTypeText(0), "CONST");
    EXPECT_EQ(AccessTypeText(5), "RWW");
    // Access types differ from the other tables here: past the last code, 5, the text is empty.
    EXPECT_EQ(AccessTypeText(6), "");
    EXPECT_EQ(AccessTypeFromText("rww"), 5);
    EXPECT_EQ(AccessTypeFromText("ro"), 1);
    EXPECT_EQ(AccessTypeFromText("Rw"), 3);
    // Unknown text gives 0, which is also the code of CONST, so the result alone doesn't tell a
    // misspelt access type from a real "CONST".
    EXPECT_EQ(AccessTypeFromText("readonly"), 0);
    EXPECT_EQ(AccessTypeFromText("rw "), 0);
}

// These three parsers look only at how the text begins, ignoring case, so "conditional stuff" and
// "yes, stored" are recognised. A leading blank or a cut-off word such as "Mandat" is not. Each
// text goes through all three, because the same word means different things: "Optional" is
// category 0 but PDO mapping 2, and "Yes" is the default for both mapping and storage 1.
TEST(NameTables, LeadingWordTables) {
    struct Case {
        const char *text;
        int category, pdo, storable;
    } cases[] = {
        {"Optional", 0, 2, 0},    {"Mandatory", 1, 0, 0}, {"conditional stuff", 2, 0, 0},
        {"Possible", 0, 2, 0},    {"default", 0, 1, 0},   {"Yes", 0, 1, 1},
        {"yes, stored", 0, 1, 1}, {"Auto", 0, 0, 2},      {"No", 0, 0, 0},
        {"0", 0, 0, 0},           {"1", 0, 1, 1},         {"2", 0, 0, 0},
        {" Yes", 0, 0, 0},        {"", 0, 0, 0},          {"Mandat", 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CategoryFromText(c.text), c.category) << c.text;
        EXPECT_EQ(PdoMappingFromText(c.text), c.pdo) << c.text;
        EXPECT_EQ(StorableFromText(c.text), c.storable) << c.text;
    }
    EXPECT_EQ(CategoryText(1), "Mandatory");
    // A code outside the table gets the text of code 0, which is "Optional" for the category and
    // "No" for PDO mapping and storage.
    EXPECT_EQ(CategoryText(7), "Optional");
    EXPECT_EQ(PdoMappingText(1), "Default");
    EXPECT_EQ(PdoMappingText(2), "Optional");
    EXPECT_EQ(PdoMappingText(3), "No");
    EXPECT_EQ(StorableText(2), "Auto");
    EXPECT_EQ(StorableText(-1), "No");
}

// Unlike the other tables, unknown text gives -1 for a state, because 0 is the valid state Public.
// StateText turns any such value back into "Invalid".
TEST(NameTables, StatesAndLanguages) {
    EXPECT_EQ(StateText(0), "Public");
    EXPECT_EQ(StateText(2), "Private");
    EXPECT_EQ(StateText(-2), "Invalid");
    EXPECT_EQ(StateText(3), "Invalid");
    EXPECT_EQ(StateFromText("protected"), 1);
    EXPECT_EQ(StateFromText("Public "), -1);
    EXPECT_EQ(StateFromText(""), -1);
    EXPECT_EQ(LanguageText(0), "German");
    EXPECT_EQ(LanguageText(1), "English");
    EXPECT_EQ(LanguageText(5), "Extraterrestrial");
    EXPECT_EQ(LanguageFromText("ENGLISH"), 1);
    // Only the English names count. "Deutsch" is therefore not German (0) but gives 2, the result
    // for an unknown language.
    EXPECT_EQ(LanguageFromText("Deutsch"), 2);
}

// ---- integers ----------------------------------------------------------

enum Kind {
    // The order matters: the table of names in SyntaxAndWidth is indexed by these values, so a new
    // kind must be added at the same place in both.
    U8,
    I8,
    U16,
    I16,
    U32,
    I32,
    HEX16,
    HEX8
};

// The value is a long long so that one field can hold both 4294967295 and -2147483648. It has no
// meaning in cases where ok is false.
struct IntCase {
    Kind kind;
    const char *text;
    bool ok;
    long long value;
};

// Runs the parser for the given kind with a variable of exactly its type and widens the result.
// Signed results keep their sign, so 0xFF read as I8 arrives as -1. After a failed parse, out
// holds whatever the parser left in the local variable, which starts at 0.
bool Parse(Kind kind, const std::string &text, long long &out) {
    bool ok = false;
    switch (kind) {
        case U8: {
            uint8_t v = 0;
            ok = TextToUnsigned8(text, v);
            out = v;
            break;
        }
        case I8: {
            int8_t v = 0;
            ok = TextToInteger8(text, v);
            out = v;
            break;
        }
        case U16: {
            uint16_t v = 0;
            ok = TextToUnsigned16(text, v);
            out = v;
            break;
        }
        case I16: {
            int16_t v = 0;
            ok = TextToInteger16(text, v);
            out = v;
            break;
        }
        case U32: {
            uint32_t v = 0;
            ok = TextToUnsigned32(text, v);
            out = v;
            break;
        }
        case I32: {
            int32_t v = 0;
            ok = TextToInteger32(text, v);
            out = v;
            break;
        }
        case HEX16: {
            uint16_t v = 0;
            // The two hexadecimal kinds use parsers of their own, which read "1000" as 0x1000 even
            // without a prefix.
            ok = HexTextToUnsigned16(text, v);
            out = v;
            break;
        }
        case HEX8: {
            uint8_t v = 0;
            ok = HexTextToUnsigned8(text, v);
            out = v;
            break;
        }
    }
    return ok;
}

// Without a sign, "0x" starts hexadecimal and a leading 0 starts octal, so "0123" is 64 + 16 + 3 =
// 83. A sign forces decimal: "+0123" is 123, "-010" is -10 and "-0x10" fails. Decimal must fit the
// type's range, but hexadecimal and octal may fill all its bits, so I8 takes "0xFF" as -1 and
// refuses "128". Spaces and tabs around the number are allowed, a newline is not. The
// hexadecimal-only parsers accept extra leading zeros only after "0x".
TEST(Integers, SyntaxAndWidth) {
    const IntCase cases[] = {
        // the three radixes at the 8-bit limit
        {U8, "255", true, 255},
        {U8, "0377", true, 255},
        {U8, "0xFF", true, 255},
        {U8, "0x00FF", true, 255},
        {U8, "0X0000ff", true, 255},
        {U8, "256", false, 0},
        {U8, "0400", false, 0},
        {U8, "0x100", false, 0},
        {U8, "+0123", true, 123},
        {U8, "0123", true, 83},
        {U8, "+", false, 0},
        {U8, "-1", false, 0},
        {U8, "08", false, 0},
        {U8, "0", true, 0},
        {U8, "0   ", true, 0},
        {U8, "  \t 7 \t ", true, 7},
        {U8, "", false, 0},
        {U8, "   ", false, 0},
        {U8, "1 2", false, 0},
        {U8, "12a", false, 0},
        {U8, "0x", false, 0},
        {U8, "0x0", true, 0},
        {U8, "0x 1", false, 0},
        {U8, "00", true, 0},
        {U8, "+0", true, 0},
        {U8, "+00012", true, 12},
        {U8, "0000000000000000000000377", true, 255},
        {U8, "99999999999999999999999", false, 0},
        {U8, "1\n", false, 0},
        {U8, "abc", false, 0},
        // signed 8 bits
        {I8, "-128", true, -128},
        {I8, "-129", false, 0},
        {I8, "127", true, 127},
        {I8, "128", false, 0},
        {I8, "-", false, 0},
        {I8, "+", false, 0},
        {I8, " -5 ", true, -5},
        {I8, "0xFF", true, -1},
        {I8, "0x80", true, -128},
        {I8, "0377", true, -1},
        {I8, "-0", true, 0},
        {I8, "--1", false, 0},
        {I8, "-0x10", false, 0},
        {I8, "-010", true, -10},
        {I8, "- 1", false, 0},
        // 16 bits
        {U16, "65535", true, 65535},
        {U16, "65536", false, 0},
        {U16, "0xFFFF", true, 65535},
        {U16, "0x10000", false, 0},
        {U16, "0177777", true, 65535},
        {U16, "0200000", false, 0},
        {I16, "-32768", true, -32768},
        {I16, "32768", false, 0},
        {I16, "0x8000", true, -32768},
        // 32 bits
        {U32, "4294967295", true, 4294967295LL},
        {U32, "4294967296", false, 0},
        {U32, "0xFFFFFFFF", true, 4294967295LL},
        {U32, "0x100000000", false, 0},
        {U32, "037777777777", true, 4294967295LL},
        {U32, "040000000000", false, 0},
        {I32, "-2147483648", true, -2147483648LL},
        {I32, "2147483648", false, 0},
        {I32, "2147483647", true, 2147483647LL},
        {I32, "0x80000000", true, -2147483648LL},
        // hexadecimal only
        {HEX16, "1000", true, 0x1000},
        {HEX16, "0x1000", true, 0x1000},
        {HEX16, "01000", false, 0},
        {HEX16, "0", true, 0},
        {HEX16, " 1a00 ", true, 0x1A00},
        {HEX16, "10000", false, 0},
        {HEX16, "0x0001000", true, 0x1000},
        {HEX16, "", false, 0},
        {HEX16, "0x", false, 0},
        {HEX16, "12G", false, 0},
        {HEX16, "1 2", false, 0},
        {HEX16, "-1", false, 0},
        {HEX8, "FF", true, 255},
        {HEX8, "100", false, 0},
        {HEX8, "0x00ff", true, 255},
        {HEX8, "0F", false, 0},
    };
    // Indexed by Kind, so it follows the order of that enum.
    static const char *names[] = {"U8", "I8", "U16", "I16", "U32", "I32", "HEX16", "HEX8"};
    for (const IntCase &c : cases) {
        long long v = 0;
        bool ok = Parse(c.kind, c.text, v);
        EXPECT_EQ(ok, c.ok) << names[c.kind] << " \"" << c.text << "\"";
        // Values are compared only when success was both expected and reached; a wrong outcome has
        // already been reported above.
        if (ok && c.ok) {
            EXPECT_EQ(v, c.value) << names[c.kind] << " \"" << c.text << "\"";
        }
    }
}

// Callers can preset a default and ignore a failed parse, because the output is written only on
// success. Both texts are well-formed numbers just too large for the type, so the range check has
// to come before the store.
TEST(Integers, FailureLeavesOutputAlone) {
    uint16_t v = 0x1234;
    EXPECT_FALSE(TextToUnsigned16("70000", v));
    EXPECT_EQ(v, 0x1234);
    int8_t s = 9;
    EXPECT_FALSE(TextToInteger8("-129", s));
    EXPECT_EQ(s, 9);
}

TEST(Integers, EmbeddedNulIsNotABlank) {
    uint8_t v = 0;
    // The length 3 keeps the NUL in the string. It counts as a character after the digits and
    // makes the text invalid; a parser that stopped at the NUL would read 12.
    EXPECT_FALSE(TextToUnsigned8(std::string("12\0", 3), v));
}

// ---- octet strings -----------------------------------------------------

struct OctetCase {
    const char *text;
    bool ok;
    std::vector<uint8_t> bytes; // the whole 4-byte buffer on success
};

// With a "0x" prefix the text is a list of items divided by blanks, each needing its own prefix
// and a value up to 0xFF; leading zeros don't count, so "0x0001" is the single byte 1. Without it,
// digits are packed in pairs from the left and a leftover digit forms a byte alone: "0A1" gives
// 0x0A, 0x01. Blanks also end a byte there, as in "1 2 3". Short input is filled up with zeros,
// while too many bytes or no digits at all is a failure.
TEST(OctetString, ListAndPackedForms) {
    const OctetCase cases[] = {
        {"01020304", true, {1, 2, 3, 4}},
        {"0102030405", false, {}},
        {"0x01 0x02", true, {1, 2, 0, 0}},
        {"  0x01\t0X2   0xff ", true, {1, 2, 0xFF, 0}},
        {"0x1 0x2 0x3 0x4", true, {1, 2, 3, 4}},
        {"0x1 0x2 0x3 0x4 0x5", false, {}},
        {"0x100", false, {}},
        {"0x0001", true, {1, 0, 0, 0}},
        {"0x01 02", false, {}},
        {"0x01 0x", false, {}},
        {"0A1B", true, {0x0A, 0x1B, 0, 0}},
        {"0a1b  ", true, {0x0A, 0x1B, 0, 0}},
        {"0A1B x", false, {}},
        {"0A1", true, {0x0A, 0x01, 0, 0}},
        {"1 2 3", true, {1, 2, 3, 0}},
        {"1 2 3 4 5", false, {}},
        {"A", true, {0x0A, 0, 0, 0}},
        {"0", true, {0, 0, 0, 0}},
        {"0  ", true, {0, 0, 0, 0}},
        {"", false, {}},
        {"   ", false, {}},
        {"GG", false, {}},
        {"1G", false, {}},
        {"0A-1B", false, {}},
    };
    for (const OctetCase &c : cases) {
        // Starts with 0xEE everywhere, so that a tail the parser forgot to clear shows up in the
        // comparison.
        uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        bool ok = TextToOctetString(c.text, buf, 4);
        EXPECT_EQ(ok, c.ok) << "\"" << c.text << "\"";
        if (ok && c.ok) {
            EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), c.bytes) << "\"" << c.text << "\"";
        }
    }
}

TEST(OctetString, Sizes) {
    uint8_t buf[2] = {7, 7};
    // With size 0 there is nothing to fill, so the call succeeds without judging the text. A
    // negative size or a null buffer with a positive size fails instead.
    EXPECT_TRUE(TextToOctetString("garbage", buf, 0));
    EXPECT_EQ(buf[0], 7); // size 0 touches nothing
    EXPECT_FALSE(TextToOctetString("01", buf, -1));
    EXPECT_FALSE(TextToOctetString("01", nullptr, 2));
    // The buffer still holds 7 in both bytes, so the 0 in the second one proves that the rest is
    // cleared.
    EXPECT_TRUE(TextToOctetString("0x05", buf, 2));
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(buf[1], 0);
}

// ---- DATE and TIME OF DAY ----------------------------------------------

class DateTime : public ::testing::Test {
protected:
    // Changing TZ alone isn't enough: tzset makes the C library take over the new zone, since
    // localtime_r is not required to do so itself.
    void UseZone(const char *tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Every test starts in UTC whatever zone the machine has; TearDown does the same again so that
    // a zone chosen inside a test doesn't leak into the next.
    void SetUp() override { UseZone("UTC0"); }
    void TearDown() override { UseZone("UTC0"); }
};

// Returns the encoded DATE, or an empty vector if the text is refused. Tests that index the result
// must be sure it isn't empty. The 0xEE filling makes bytes that were not written stand out.
std::vector<uint8_t> Date(const char *text) {
    std::vector<uint8_t> d(CANOPEN_DATE_SIZE, 0xEE);
    if (!TextToDate(text, d.data())) return {};
    return d;
}

// The same as Date for the six-byte TIME OF DAY.
std::vector<uint8_t> Tod(const char *text) {
    std::vector<uint8_t> d(CANOPEN_TIME_OF_DAY_SIZE, 0xEE);
    if (!TextToTimeOfDay(text, d.data())) return {};
    return d;
}

TEST_F(DateTime, ThreeSpellingsGiveOneValue) {
    // The first two bytes hold the milliseconds within the minute, low byte first: 0xD36B = 54123,
    // that is 54 s and 123 ms. Then come minute, hour, day, month and the year without its
    // century.
    const std::vector<uint8_t> expected = {0x6B, 0xD3, 47, 11, 11, 11, 10}; // 54123 ms
    EXPECT_EQ(Date("2010-11-11 11:47:54.123"), expected);
    EXPECT_EQ(Date("11.11.2010 11:47:54.123"), expected);
    EXPECT_EQ(Date("11/11/2010 11:47:54.123"), expected);
    // Blanks around the text and several between date and time are allowed, and the two-digit year
    // 10 means 2010.
    EXPECT_EQ(Date("  11.11.10   11:47:54.123  "), expected);
    EXPECT_EQ(DateToText(expected.data()), "2010-11-11 11:47:54.123");

    // 1289476074 s since 1970 = day 9811 since 1984, 42474123 ms after midnight.
    const std::vector<uint8_t> tod = {0x8B, 0x1A, 0x88, 0x02, 0x53, 0x26};
    // The first four bytes are 0x02881A8B = 42474123 and the last two 0x2653 = 9811, both low byte
    // first.
    EXPECT_EQ(Tod("2010-11-11 11:47:54.123"), tod);
    EXPECT_EQ(Tod("11.11.2010 11:47:54.123"), tod);
    EXPECT_EQ(Tod("11/11/10 11:47:54.123"), tod);
    EXPECT_EQ(TimeOfDayToText(tod.data()), "2010-11-11 11:47:54.123");
}

// Two-digit years fall into a window that depends on the target: for DATE 70 to 99 are 19xx, for
// TIME OF DAY only 84 to 99, and smaller numbers are 20xx. The result must then lie between 1970
// or 1984 and the end of 2037. So "1.1.83" is a valid DATE as 1983 but fails as a TIME OF DAY,
// where it means 2083.
TEST_F(DateTime, YearWindowsAndRanges) {
    struct Case {
        const char *text;
        bool date, tod;
    } cases[] = {
        {"1.1.70", true, false},  // 1970
        {"1.1.69", false, false}, // 2069 in both windows
        {"1.1.37", true, true},       {"1.1.38", false, false},
        {"1.1.84", true, true},       {"1.1.83", true, false}, // 1983 / 2083
        {"31.12.1983", true, false},  {"1.1.1984", true, true},
        {"2038-01-01", false, false}, {"2037-12-31 23:59:59.999", true, true},
        {"1969-12-31", false, false}, {"1.1.100", false, false},
        {"1.1.0", true, true},
    };
    for (const Case &c : cases) {
        // A null output only checks the text; nothing is stored.
        EXPECT_EQ(TextToDate(c.text, nullptr), c.date) << c.text;
        EXPECT_EQ(TextToTimeOfDay(c.text, nullptr), c.tod) << c.text;
    }
    // The year byte keeps just the last two digits, so 1970 is stored as 70 and 2000 as 0.
    EXPECT_EQ(Date("1.1.70")[6], 70);
    EXPECT_EQ(Date("1.1.0")[6], 0);
}

// Each field is checked against its own range, not against the calendar, so day 31 passes in
// February and day 32 doesn't. A date must keep to one separator, and only spaces may stand
// between it and the time; a tab or a "T" is refused. Trailing fields may be missing, also after a
// ':' or '.' in the time, but a dash with nothing behind it, as in "2010-", is an error.
TEST_F(DateTime, FieldChecksAndSeparators) {
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"2010-13-01", false},
        {"2010-00-01", false},
        {"2010-02-31", true},
        {"2010-02-32", false},
        {"0.1.2010", false},
        {"2010-1-1 24:00", false},
        {"2010-1-1 23:60", false},
        {"2010-1-1 23:59:60", false},
        {"2010-1-1 23:59:59.1000", false},
        {"2010-1-1 0:0:0.0", true},
        {"2010-11.11", false},
        {"2010-11-11T11:00", false},
        {"2010-11-11 11-00", false},
        {"2010-11-11 11:00:00.5 x", false},
        {"2010-11-11 11:00:00:00", false},
        {"\t2010-11-11", false},
        {"2010-11-11\t11:00", false},
        {"11,11,2010", false},
        {"2010-11-11 11", true},
        {"2010-11-11 11:", true},
        {"2010-11-11   ", true},
        {"2010-11", true},
        {"2010-", false},
        {"x", false},
        {"2010-11-11 11:22:33.", true},
        {"99999999999999999999.1.2010", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TextToDate(c.text, nullptr), c.ok) << c.text;
        // Parses again with a real buffer: checking and storing must agree on which texts are
        // valid.
        EXPECT_EQ(Date(c.text).empty(), !c.ok) << c.text;
    }
    // 31 February is kept as written in a DATE.
    EXPECT_EQ(Date("2010-02-31")[4], 31);
    // Absent fields of the time read 0 once their separator is given.
    std::vector<uint8_t> d = Date("2010-11-11 11:");
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[3], 11);
    EXPECT_EQ(d[2], 0);
}

// Fields that are not given are taken from the current local time. The expected values come from a
// clock reading made just before the calls.
TEST_F(DateTime, MissingFieldsComeFromNow) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // In the last minute of the day the date could change between this reading and the parser's
    // own, so the test is skipped then.
    if (t.tm_hour == 23 && t.tm_min == 59) GTEST_SKIP() << "too close to midnight";

    // A single number is the day; month, year and time come from the clock.
    std::vector<uint8_t> d = Date("15");
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[4], 15);
    EXPECT_EQ(d[5], t.tm_mon + 1);
    EXPECT_EQ(d[6], (t.tm_year + 1900) % 100);
    // The two bytes form the milliseconds within the minute. The current time is used in whole
    // seconds, so the value is a multiple of 1000 and at most 59000.
    EXPECT_LE(d[0] | d[1] << 8, 59000);
    EXPECT_EQ((d[0] | d[1] << 8) % 1000, 0); // milliseconds 0

    // Even an empty text is valid and means the present moment.
    d = Date("");
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[4], t.tm_mday);
    EXPECT_EQ(d[3], t.tm_hour);

    d = Date("7.3."); // absent year run reads 0 -> 2000
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[6], 0);

    // With dashes the first number is the year, so two numbers are year and month, and the day is
    // today's.
    d = Date("2011-05");
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[5], 5);
    EXPECT_EQ(d[4], t.tm_mday);
}

TEST_F(DateTime, DateToTextFlagsAndZero) {
    const uint8_t zero[7] = {};
    // Day and month 0 can't be printed as they are; an all-zero date becomes 1 January 1970
    // instead of 2000-00-00.
    EXPECT_EQ(DateToText(zero), "1970-01-01 00:00:00.000");
    // The first two bytes are 0x2710 = 10000 ms, hence 10 seconds. The top bit of the hour byte is
    // a flag that moves the printed hour from 9 to 10. Only the low five bits of the fifth byte
    // are the day, 4; the 3 in the upper bits doesn't reach the text.
    const uint8_t summer[7] = {0x10, 0x27, 5, 0x80 | 9, (3 << 5) | 4, 7, 99}; // 10000 ms
    EXPECT_EQ(DateToText(summer), "1999-07-04 10:05:10.000");
    // The date is replaced because day, month and year are all zero, yet the hour is kept.
    const uint8_t midday[7] = {0, 0, 0, 12, 0, 0, 0}; // day/month/year all zero
    EXPECT_EQ(DateToText(midday), "1970-01-01 12:00:00.000");
    const uint8_t big[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // never crashes
    EXPECT_FALSE(DateToText(big).empty());
}

TEST_F(DateTime, TimeOfDayAfter2037AndZones) {
    // The first four bytes are 0x3039 = 12345 ms, of which 345 remain after whole seconds are
    // taken off.
    const uint8_t late[6] = {0x39, 0x30, 0, 0, 0xFF, 0xFF}; // 12345 ms, day 65535
    // Beyond 2037 the instant becomes 1970 UTC; only ms modulo 1000 stays.
    EXPECT_EQ(TimeOfDayToText(late), "1970-01-01 00:00:00.345");
    UseZone("CET-1");
    // The replacement is an instant in UTC and still passes through the local zone, so the same
    // bytes now show 01:00.
    EXPECT_EQ(TimeOfDayToText(late), "1970-01-01 01:00:00.345");

    // All zero is a real value here, midnight UTC on 1 January 1984, which is 01:00 in this zone.
    const uint8_t epoch[6] = {};
    EXPECT_EQ(TimeOfDayToText(epoch), "1984-01-01 01:00:00.000");

    // Local time with summer time: 1 July 2010 12:00 CEST is 10:00 UTC.
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // The text is local time and the bytes hold UTC. The zone rule has summer time from the last
    // Sunday in March to the last one in October, so two hours are taken off in July.
    std::vector<uint8_t> t = Tod("2010-07-01 12:00:00");
    ASSERT_FALSE(t.empty());
    // The top byte is widened before the shift, because a value of 0x80 or more shifted by 24
    // wouldn't fit into an int.
    unsigned long ms = t[0] | t[1] << 8 | t[2] << 16 | static_cast<unsigned long>(t[3]) << 24;
    EXPECT_EQ(t[4] | t[5] << 8, 9678);
    // 10 hours of 3600000 ms each, on day 9678 since 1984; formatting adds the two hours again.
    EXPECT_EQ(ms, 36000000UL);
    EXPECT_EQ(TimeOfDayToText(t.data()), "2010-07-01 12:00:00.000");

    // 1 January 1984 00:30 in Central Europe is still 1983 in UTC.
    UseZone("CET-1");
    // The lower limit applies after the conversion to UTC: 00:30 here is 23:30 on 31 December
    // 1983, before day 0, while 01:00 is exactly the first instant that can be stored.
    EXPECT_FALSE(TextToTimeOfDay("1984-01-01 00:30", nullptr));
    EXPECT_TRUE(TextToTimeOfDay("1984-01-01 01:00", nullptr));
}

} // namespace
