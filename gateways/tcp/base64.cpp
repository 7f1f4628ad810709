// Base64 encoding and the lenient decoding of domain values.
#include "gateways/tcp/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six-bit value of an alphabet character, or -1.
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Stores `byte` when there is room and counts it in any case.
void put(uint8_t byte, uint8_t *out, int size, size_t &count) {
    if (out && size > 0 && count < size_t(size)) out[count] = byte;
    ++count;
}

} // namespace

extern "C" {

size_t b64_encoded_size(size_t length) { return (length + 2) / 3 * 4; }

size_t b64_encode(const uint8_t *data, size_t length, char *out, size_t room) {
    size_t n = 0;
    for (size_t i = 0; i < length && n < room; i += 3) {
        const size_t left = length - i;
        const uint32_t group = uint32_t(data[i]) << 16 |
                               (left > 1 ? uint32_t(data[i + 1]) << 8 : 0) |
                               (left > 2 ? data[i + 2] : 0);
        const char chars[4] = {kAlphabet[group >> 18 & 63], kAlphabet[group >> 12 & 63],
                               left > 1 ? kAlphabet[group >> 6 & 63] : '=',
                               left > 2 ? kAlphabet[group & 63] : '='};
        for (int k = 0; k < 4 && n < room; ++k) out[n++] = chars[k];
    }
    return n;
}

int b64_decode(const char *text, uint8_t *out, int size, size_t *total, const char **end) {
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    size_t count = 0;
    uint32_t bits = 0; // the characters of the group being read
    int chars = 0;
    for (int v; (v = sextet(static_cast<unsigned char>(*p))) >= 0; ++p) {
        bits = bits << 6 | uint32_t(v);
        if (++chars == 4) {
            put(uint8_t(bits >> 16), out, size, count);
            put(uint8_t(bits >> 8), out, size, count);
            put(uint8_t(bits), out, size, count);
            bits = 0;
            chars = 0;
        }
    }
    switch (chars) {
        case 1: // six bits, in the high part of one byte
            put(uint8_t(bits << 2), out, size, count);
            break;
        case 2: // twelve bits: one byte and four spare bits
            put(uint8_t(bits >> 4), out, size, count);
            if (bits & 0x0F) put(uint8_t(bits << 4), out, size, count);
            break;
        case 3: // eighteen bits: two bytes and two spare bits
            put(uint8_t(bits >> 10), out, size, count);
            put(uint8_t(bits >> 2), out, size, count);
            if (bits & 0x03) put(uint8_t(bits << 6), out, size, count);
            break;
        default: break;
    }
    while (*p == '=') ++p;
    if (total) *total = count;
    if (end) *end = p;
    const size_t stored = size > 0 && count > size_t(size) ? size_t(size) : (size > 0 ? count : 0);
    return int(stored);
}

} // extern "C"
