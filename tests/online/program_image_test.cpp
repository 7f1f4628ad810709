// Intel HEX images: the address records, the gaps, and the rules whose
// breach is named with its line.
#include <gtest/gtest.h>

#include "app/online/ProgramImage.h"

namespace {

using firmware::Image;
using firmware::ImageOptions;
using firmware::ParseHex;

// The segment value counts in units of 16, so 1000h moves the following offsets to 10000h. Blank
// lines and CRLF endings are accepted, and the type 05 record adds no bytes to the image.
TEST(ProgramImage, AddressRecordsPlaceTheDataAndGapsTakeTheFillByte) {
    ImageOptions options;
    options.fill = 0x00;
    Image image;
    std::string error;
    // Segment address 1000h -> 10000h; two bytes at 10002h after one at 10000h.
    ASSERT_TRUE(ParseHex(":020000021000EC\r\n"
                         ":01000000AA55\r\n"
                         "\r\n"
                         ":02000200BBCC75\r\n"
                         ":04000005000000CD2A\r\n"
                         ":00000001FF\r\n",
                         options, image, error))
        << error;
    EXPECT_EQ(image.address, 0x10000u);
    // Only 10001h lies between the two records, so it takes the fill byte 00 and is the single gap
    // byte counted.
    EXPECT_EQ(image.bytes, (std::vector<uint8_t>{0xAA, 0x00, 0xBB, 0xCC}));
    EXPECT_EQ(image.gapBytes, 1u);
}

// The overlap is found in either order, and the line named is the one read later. The record with
// byte count 05 also has a checksum that no longer fits, so the length must be checked first. A
// missing end record is reported at the last line.
TEST(ProgramImage, BrokenFilesAreRefusedWithTheirLine) {
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {":0400000001020304F2\n:02000200AABB97\n:00000001FF\n",
         "line 2: overlaps the record of line 1"},
        {":02000200AABB97\n:0400000001020304F2\n:00000001FF\n",
         "line 2: overlaps the record of line 1"},
        {":0400000001020304F3\n:00000001FF\n", "line 1: bad checksum"},
        {":0400000001020304F2\n", "line 1: truncated: no end-of-file record"},
        {":0400000001020304F2\n:00000001FF\n:00000001FF\n",
         "line 3: a record after the end-of-file record"},
        {"0400000001020304F2\n:00000001FF\n", "line 1: not an Intel HEX record"},
        {":0500000001020304F2\n:00000001FF\n",
         "line 1: the record's length does not match its byte count"},
        {":00000006FA\n:00000001FF\n", "line 1: unknown record type 6"},
        {":00000001FF\n", "no data records"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Image image;
        std::string error;
        EXPECT_FALSE(ParseHex(c.text, ImageOptions{}, image, error));
        EXPECT_EQ(error, c.error);
    }
    // Two records far apart span more than the limit.
    ImageOptions small;
    // The second byte lies at 10000h, so the span is 65536 + 1 = 65537 although only two bytes are
    // data. The limit applies to the span.
    small.maxSize = 1000;
    Image image;
    std::string error;
    EXPECT_FALSE(ParseHex(":01000000AA55\n:020000040001F9\n:01000000BB44\n:00000001FF\n", small,
                          image, error));
    EXPECT_EQ(error, "the image spans 65537 bytes, more than 1000");
}

} // namespace
