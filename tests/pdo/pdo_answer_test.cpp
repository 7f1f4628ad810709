// The text of a requested PDO answer: mapped values in the radix, then the
// bytes left over.
#include <gtest/gtest.h>

#include <vector>

#include "app/model/CANopenTypes.h"
#include "app/ui/PdoAnswer.h"
#include "app/ui/ValueText.h"

TEST(PdoData, AnswerTextByMappedTypesInTheRadix) {
    const int U8 = CANOPEN_UNSIGNED8, U16 = CANOPEN_UNSIGNED16, U32 = CANOPEN_UNSIGNED32,
              I8 = CANOPEN_INTEGER8, I16 = CANOPEN_INTEGER16, I32 = CANOPEN_INTEGER32,
              VS = CANOPEN_VISIBLE_STRING;
    struct {
        std::vector<int> types;
        std::vector<uint8_t> data;
        int radix;
        const char *text;
    } cases[] = {
        // one mapped Unsigned16 and a 4-byte answer: the value, then two bytes
        {{U16}, {0x34, 0x12, 0x56, 0x78}, RADIX_HEX, "0x1234 0x56 0x78 "},
        {{U16}, {0x34, 0x12, 0x56, 0x78}, RADIX_DEC, "4660 86 120 "},
        {{U16}, {0x34, 0x12, 0x56, 0x78}, RADIX_OCT, "011064 126 170 "},
        {{I8, I16, I32}, {0xFF, 0xFE, 0xFF, 0x05, 0, 0, 0x80}, RADIX_DEC, "-1 -2 -2147483643 "},
        {{I8, I16, I32},
         {0xFF, 0xFE, 0xFF, 0x05, 0, 0, 0x80},
         RADIX_HEX,
         "0xFF 0xFFFE 0x80000005 "},
        {{I8, I16, I32},
         {0xFF, 0xFE, 0xFF, 0x05, 0, 0, 0x80},
         RADIX_OCT,
         "377 177776 20000000005 "},
        {{I8, U8}, {0x05, 0x07}, RADIX_DEC, "+5 7 "},
        {{U32}, {0xFF, 0xFF, 0xFF, 0xFF}, RADIX_DEC, "4294967295 "},
        {{U32}, {1, 2}, RADIX_HEX, "0x01 0x02 "}, // too short for the value: bytes
        {{VS, U16}, {0x41, 0x42, 0x43}, RADIX_HEX, "0x41 0x42 0x43 "}, // other type ends the values
        {{U8, U8, U8}, {1}, RADIX_HEX, "0x01 "},
        {{}, {9, 10}, RADIX_DEC, "9 10 "},
        {{U16}, {}, RADIX_HEX, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PdoAnswerText(c.types.data(), int(c.types.size()), c.data.data(),
                                int(c.data.size()), c.radix),
                  QLatin1String(c.text));
    }
}
