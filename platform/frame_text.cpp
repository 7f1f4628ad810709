// Frame notation of the bus tool (see frame_text.h).
#include "platform/frame_text.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"

namespace {

// Converts CAN frames between the ID#DATA text notation and fcan_frame. Parsing reads the
// identifier, then either a remote request or data bytes, into a local frame that is copied to the
// caller only once the whole text has been accepted, so a refused text leaves the caller's frame
// as it was. Formatting goes the other way, appending each piece to a buffer of fixed size.
int fail(char *why, size_t size, const char *text) {
    if (why != nullptr && size > 0) snprintf(why, size, "%s", text);
    return -1;
}

} // namespace

extern "C" int frame_parse(const char *text, fcan_frame *frame, char *why, size_t why_size) {
    if (text == nullptr || frame == nullptr) return fail(why, why_size, "no frame");
    const char *hash = strchr(text, '#');
    if (hash == nullptr) return fail(why, why_size, "expected ID#DATA, e.g. 181#1122 or 701#R");
    // The count of digits, not the value, picks the format: "181" is a standard frame, while
    // "00000181" is an extended one with the same number.
    size_t digits = size_t(hash - text);
    if (digits == 0 || digits > 8)
        return fail(why, why_size, "the identifier needs 1 to 8 hex digits");
    fcan_frame f;
    memset(&f, 0, sizeof f);
    for (size_t i = 0; i < digits; ++i) {
        int v = plat_hex_digit(text[i]);
        if (v < 0) return fail(why, why_size, "the identifier is not hexadecimal");
        // Eight hex digits fill 32 bits exactly, so this cannot overflow and the range can be
        // checked after the loop.
        f.id = f.id * 16 + uint32_t(v);
    }
    if (digits > 3) {
        if (f.id > 0x1FFFFFFFu)
            return fail(why, why_size, "an extended identifier is at most 1FFFFFFF");
        f.flags |= FCAN_FLAG_EFF;
    } else if (f.id > 0x7FFu) {
        return fail(why, why_size,
                    "a standard identifier is at most 7FF (use 8 digits for extended)");
    }
    const char *p = hash + 1;
    if (*p == 'R' || *p == 'r') {
        f.flags |= FCAN_FLAG_RTR;
        ++p;
        if (*p != '\0') {
            // p[1] may be read because *p is not the terminator here. "R8" passes; "R9" and "R12"
            // are refused.
            if (p[1] != '\0' || *p < '0' || *p > '8')
                return fail(why, why_size, "a remote request takes an optional length 0 to 8");
            f.len = uint8_t(*p - '0');
        }
        *frame = f;
        return 0;
    }
    while (*p != '\0') {
        if (*p == '.') {
            ++p;
            continue;
        }
        int hi = plat_hex_digit(p[0]);
        // The second digit is looked at only when the first is valid, so a lone last digit meets
        // the terminator and is refused instead of being read past.
        int lo = hi < 0 ? -1 : plat_hex_digit(p[1]);
        if (hi < 0 || lo < 0) return fail(why, why_size, "data bytes are pairs of hex digits");
        if (f.len == 8) return fail(why, why_size, "at most 8 data bytes");
        f.data[f.len++] = uint8_t(hi * 16 + lo);
        p += 2;
    }
    *frame = f;
    return 0;
}

extern "C" const char *frame_format(const fcan_frame *frame, char *buf, size_t size) {
    if (buf == nullptr || size == 0) return buf;
    int n;
    if (frame->flags & FCAN_FLAG_ERR)
        n = snprintf(buf, size, "ERR %03X  [%u]", unsigned(frame->id), unsigned(frame->len));
    else if (frame->flags & FCAN_FLAG_EFF)
        n = snprintf(buf, size, "%08X  [%u]", unsigned(frame->id), unsigned(frame->len));
    else n = snprintf(buf, size, "%03X  [%u]", unsigned(frame->id), unsigned(frame->len));
    // snprintf returns the length it wanted, so a cut header ends here; otherwise size - at below
    // would wrap around.
    if (n < 0 || size_t(n) >= size) return buf;
    size_t at = size_t(n);
    if (frame->flags & FCAN_FLAG_RTR) {
        snprintf(buf + at, size - at, "  R");
        return buf;
    }
    unsigned len = frame->len > 8 ? 8 : frame->len;
    if (len > 0) {
        // This blank and the one before each byte make the double gap: "181  [2]  11 22".
        n = snprintf(buf + at, size - at, " ");
        at += n > 0 ? size_t(n) : 0;
    }
    // A cut byte still advances `at` by its full length, possibly past `size`, which ends the loop
    // before size - at is computed again.
    for (unsigned i = 0; i < len && at < size; ++i) {
        n = snprintf(buf + at, size - at, " %02X", unsigned(frame->data[i]));
        if (n < 0) break;
        at += size_t(n);
    }
    return buf;
}
