// The codec of values as description files write them (DefaultValue,
// ParameterValue, limits), shared by the simulator and the DCF commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/model/CANopenTypes.h"
#include "app/model/CANopenValues.h"

namespace {

TEST(DescriptionValues, NumbersAndValuesAsDescriptionFilesWriteThem) {
    struct Case {
        const char *text;
        bool ok;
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
        EXPECT_EQ(DescriptionTextToNumber(c.text, 5, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    using V = std::vector<uint8_t>;
    EXPECT_EQ(DescriptionTextToValue("-1", CANOPEN_INTEGER16, 1), (V{0xFF, 0xFF}));
    EXPECT_EQ(DescriptionTextToValue("0x12345678", CANOPEN_UNSIGNED32, 1), (V{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(DescriptionTextToValue("1.5", CANOPEN_REAL32, 1), (V{0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(DescriptionTextToValue("true", CANOPEN_BOOLEAN, 1), (V{1}));
    EXPECT_EQ(DescriptionTextToValue("0102AB", CANOPEN_OCTET_STRING, 1), (V{0x01, 0x02, 0xAB}));
    EXPECT_EQ(DescriptionTextToValue("abc", CANOPEN_VISIBLE_STRING, 1), (V{'a', 'b', 'c'}));
    EXPECT_EQ(DescriptionTextToValue("garbage", CANOPEN_UNSIGNED16, 1), (V{0, 0}));
    EXPECT_EQ(DescriptionTextToValue("", CANOPEN_UNSIGNED24, 1), (V{0, 0, 0}));
    // UNICODE_STRING defaults are served as UTF-16LE: from UTF-8 text, from
    // ISO-8859-1 text that is not UTF-8, beyond U+FFFF as a surrogate pair.
    EXPECT_EQ(DescriptionTextToValue("abc\xE2\x9C\x93", CO_DEFTYPE_UNICODE_STRING, 1),
              (V{0x61, 0, 0x62, 0, 0x63, 0, 0x13, 0x27}));
    EXPECT_EQ(DescriptionTextToValue("Caf\xE9", CO_DEFTYPE_UNICODE_STRING, 1), (V{'C', 0, 'a', 0, 'f', 0, 0xE9, 0}));
    EXPECT_EQ(DescriptionTextToValue("\xF0\x9D\x84\x9E", CO_DEFTYPE_UNICODE_STRING, 1), (V{0x34, 0xD8, 0x1E, 0xDD}));
    EXPECT_EQ(DescriptionTextToValue("\xC0\x80", CO_DEFTYPE_UNICODE_STRING, 1), (V{0xC0, 0, 0x80, 0}))
        << "an overlong form is not UTF-8";
    EXPECT_TRUE(DescriptionTextToValue("", CO_DEFTYPE_UNICODE_STRING, 1).empty());
}

} // namespace
