// The codec of values as description files write them (DefaultValue,
// ParameterValue, limits), shared by the simulator and the DCF commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/model/CANopenTypes.h"
#include "app/model/CANopenValues.h"

namespace {

// Numbers are read in 64 bits with C's prefixes, so "010" is octal 8 and "08" is refused because 8
// is no octal digit. A negative number comes back as its two's complement: "-5" is
// 0xFFFFFFFFFFFFFFFB. Twenty nines overflow 64 bits and are refused rather than wrapped or capped.
TEST(DescriptionValues, NumbersAndValuesAsDescriptionFilesWriteThem) {
    struct Case {
        const char *text;
        bool ok;
        // Meaningful only where ok is true; the 0 in refused rows is never compared.
        uint64_t value;
    } cases[] = {
        {"$NODEID+0x180", true, 0x185},
        {"0x180+$NODEID", true, 0x185},
        {"$nodeid + 0x200", true, 0x205},
        {"$NODEID", true, 5},
        {"0x10", true, 16},
        {"010", true, 8},
        {"0", true, 0},
        {"  42  ", true, 42},
        {"+12", true, 12},
        {"-5", true, uint64_t(-5)},
        {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {"", false, 0},
        {"0x", false, 0},
        {"08", false, 0},
        {"12abc", false, 0},
        {"0x180+", false, 0},
        {"1 2", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (auto &c : cases) {
        uint64_t v = 0;
        // The 5 is the node-ID that stands in for $NODEID, so "$NODEID+0x180" must give 5 + 0x180
        // = 0x185.
        EXPECT_EQ(DescriptionTextToNumber(c.text, 5, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    using V = std::vector<uint8_t>;
    // The 64-bit -1 is cut to the two bytes of the type.
    EXPECT_EQ(DescriptionTextToValue("-1", CANOPEN_INTEGER16, 1), (V{0xFF, 0xFF}));
    EXPECT_EQ(DescriptionTextToValue("0x12345678", CANOPEN_UNSIGNED32, 1), (V{0x78, 0x56, 0x34, 0x12}));
    // 1.5 is 0x3FC00000 as a single, stored low byte first like the integers.
    EXPECT_EQ(DescriptionTextToValue("1.5", CANOPEN_REAL32, 1), (V{0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(DescriptionTextToValue("true", CANOPEN_BOOLEAN, 1), (V{1}));
    // Hex pairs keep their reading order; unlike numbers, an octet string is not turned low byte
    // first.
    EXPECT_EQ(DescriptionTextToValue("0102AB", CANOPEN_OCTET_STRING, 1), (V{0x01, 0x02, 0xAB}));
    EXPECT_EQ(DescriptionTextToValue("abc", CANOPEN_VISIBLE_STRING, 1), (V{'a', 'b', 'c'}));
    // This codec reports no failure: text that is no number becomes zeros at the type's width. A
    // caller that must tell a bad value from a real 0 needs CheckedTextToValue.
    EXPECT_EQ(DescriptionTextToValue("garbage", CANOPEN_UNSIGNED16, 1), (V{0, 0}));
    EXPECT_EQ(DescriptionTextToValue("", CANOPEN_UNSIGNED24, 1), (V{0, 0, 0}));
    // UNICODE_STRING defaults are served as UTF-16LE: from UTF-8 text, from
    // ISO-8859-1 text that is not UTF-8, beyond U+FFFF as a surrogate pair.
    EXPECT_EQ(DescriptionTextToValue("abc\xE2\x9C\x93", CO_DEFTYPE_UNICODE_STRING, 1),
              (V{0x61, 0, 0x62, 0, 0x63, 0, 0x13, 0x27}));
    // E9 opens a three-byte UTF-8 sequence that never follows, so the whole text is taken as
    // ISO-8859-1, one UTF-16 unit per byte.
    EXPECT_EQ(DescriptionTextToValue("Caf\xE9", CO_DEFTYPE_UNICODE_STRING, 1), (V{'C', 0, 'a', 0, 'f', 0, 0xE9, 0}));
    // U+1D11E less 0x10000 is 0xD11E; its top ten bits 0x34 give D834 and its low ten bits 0x11E
    // give DD1E, each low byte first.
    EXPECT_EQ(DescriptionTextToValue("\xF0\x9D\x84\x9E", CO_DEFTYPE_UNICODE_STRING, 1), (V{0x34, 0xD8, 0x1E, 0xDD}));
    EXPECT_EQ(DescriptionTextToValue("\xC0\x80", CO_DEFTYPE_UNICODE_STRING, 1), (V{0xC0, 0, 0x80, 0}))
        << "an overlong form is not UTF-8";
    // A string has no fixed width, so empty text gives no bytes, where the empty UNSIGNED24 above
    // gives three zeros.
    EXPECT_TRUE(DescriptionTextToValue("", CO_DEFTYPE_UNICODE_STRING, 1).empty());
}

// Values a DCF must hold as they are: the type's range decides, with the
// reason in the words a report shows.
TEST(DescriptionValues, CheckedValuesRefuseWhatDoesNotFitTheType) {
    // For signed types the notation sets the upper limit: decimal "200" is above 127 for Integer8,
    // while hex may fill the whole width, so "0xFF" passes and "0x100" is measured against 255.
    struct Case {
        const char *text;
        int type;
        const char *reason; // "" when accepted
        // Left empty in refused rows, where the value is not compared.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"255", CANOPEN_UNSIGNED8, "", {0xFF}},
        {"300", CANOPEN_UNSIGNED8, "is above 255, the largest Unsigned8", {}},
        {"-1", CANOPEN_UNSIGNED16, "is below 0, the least Unsigned16", {}},
        {"0x1FFFFFFFF", CANOPEN_UNSIGNED32, "is above 4294967295, the largest Unsigned32", {}},
        {"127", CANOPEN_INTEGER8, "", {0x7F}},
        {"200", CANOPEN_INTEGER8, "is above 127, the largest Integer8", {}},
        {"-128", CANOPEN_INTEGER8, "", {0x80}},
        {"-129", CANOPEN_INTEGER8, "is below -128, the least Integer8", {}},
        {"0xFF", CANOPEN_INTEGER8, "", {0xFF}}, // a bit pattern
        {"0x100", CANOPEN_INTEGER8, "is above 255, the largest Integer8", {}},
        {"-9223372036854775808", CANOPEN_INTEGER64, "", {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"0xFFFFFFFFFFFFFFFF", CANOPEN_UNSIGNED64, "", std::vector<uint8_t>(8, 0xFF)},
        {"18446744073709551616", CANOPEN_UNSIGNED64, "is no number", {}},
        {"$NODEID+0x180", CANOPEN_UNSIGNED32, "", {0x85, 0x01, 0, 0}},
        {"$NODEID-6", CANOPEN_UNSIGNED8, "is below 0, the least Unsigned8", {}},
        {"true", CANOPEN_BOOLEAN, "", {1}},
        {"2", CANOPEN_BOOLEAN, "is above 1, the largest Boolean", {}},
        {"abc", CANOPEN_UNSIGNED16, "is no number", {}},
        {"abc", CANOPEN_REAL32, "is no Real32 number", {}},
        {"-0.5", CANOPEN_REAL32, "", {0, 0, 0, 0xBF}},
        {"0xBF000000", CANOPEN_REAL32, "", {0, 0, 0, 0xBF}}, // as older saves wrote it
        {"0x1BF000000", CANOPEN_REAL32, "is no Real32 bit pattern", {}},
        {"1e39", CANOPEN_REAL32, "is beyond the range of Real32", {}},
        {"3.4028235e38", CANOPEN_REAL32, "", {0xFF, 0xFF, 0x7F, 0x7F}}, // rounds to the largest
        {"0.1", CANOPEN_REAL64, "", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> v;
        std::string reason;
        // Node-ID 5 again: "$NODEID-6" comes to -1, and the range check applies to that result.
        const bool ok = CheckedTextToValue(c.text, c.type, 5, v, reason);
        EXPECT_EQ(ok, *c.reason == 0) << c.text;
        // The output is checked only on success and the reason only on refusal, so the test leaves
        // open what each holds in the other case.
        if (ok) EXPECT_EQ(v, c.bytes) << c.text;
        else EXPECT_EQ(reason, c.reason) << c.text;
    }
}

// A REAL written as text reads back as the very same bits, in the shortest
// decimal: for every float exponent and a spread of mantissas, denormals,
// infinities and NaNs.
TEST(DescriptionValues, RealTextReadsBackAsTheSameBits) {
    // Lays out the low n bytes of a bit pattern low byte first, as the codec does: 0x3DCCCCCD with
    // n = 4 gives CD CC CC 3D.
    auto bytes = [](uint64_t bits, size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(bits >> (8 * i));
        return v;
    };
    // Includes the smallest denormal, negative zero, both infinities and a NaN with a payload bit.
    // They are kept as bit patterns because a float comparison would call -0 equal to 0 and a NaN
    // unequal to itself.
    std::vector<uint64_t> singles = {0x3EAAAAAB, 0x00000001, 0x80000000, 0x7F800000,
                                     0xFF800000, 0x7FC00000, 0x7FC00001, 0x3DCCCCCD,
                                     0x7F7FFFFF, 0xFF7FFFFF}; // the largest floats
    // e fills the exponent field and the wrapped product, shifted down to 23 bits, the mantissa;
    // the sign stays 0. For e = 1 this gives 0x00CF1BBC; e = 255 has a nonzero mantissa and so is
    // a NaN.
    for (uint32_t e = 0; e < 256; ++e) singles.push_back(e << 23 | (e * 2654435761u) >> 9);
    for (uint64_t b : singles) {
        const std::vector<uint8_t> v = bytes(b, 4);
        const std::string text = RealValueText(v, CANOPEN_REAL32);
        EXPECT_EQ(DescriptionTextToValue(text, CANOPEN_REAL32, 1), v) << text;
    }
    // The doubles are 0.1, the smallest denormal, the largest finite value and a NaN with a
    // payload bit.
    for (uint64_t b : {uint64_t(0x3FB999999999999A), uint64_t(1), uint64_t(0x7FEFFFFFFFFFFFFF),
                       uint64_t(0x7FF8000000000001)}) {
        const std::vector<uint8_t> v = bytes(b, 8);
        EXPECT_EQ(DescriptionTextToValue(RealValueText(v, CANOPEN_REAL64), CANOPEN_REAL64, 1), v);
    }
    // The round trip alone would also pass with needless digits such as 0.100000001; these three
    // lines pin the shortest form.
    EXPECT_EQ(RealValueText(bytes(0x3DCCCCCD, 4), CANOPEN_REAL32), "0.1");
    EXPECT_EQ(RealValueText(bytes(0xBF000000, 4), CANOPEN_REAL32), "-0.5");
    EXPECT_EQ(RealValueText(bytes(0x3FB999999999999A, 8), CANOPEN_REAL64), "0.1");
}

} // namespace
