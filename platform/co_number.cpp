// Numbers with $NODEID as device description files write them.
#include "platform/co_number.h"

#include <ctype.h>

#include <string_view>

#include "platform/text.h"

namespace {

// isspace is undefined for negative values, which a plain char can have for bytes above 0x7F.
bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

/* One unsigned term: $NODEID, 0x..., 0... (octal) or decimal. */
bool parse_term(std::string_view t, uint8_t node_id, uint64_t &v) {
    if (t.empty()) return false;
    // The whole term must match: "$NODEID1" has 8 characters, goes on to the digits and fails
    // there.
    if (t.size() == 7 && plat_ascii_equal_n(t.data(), "$NODEID", 7)) {
        v = node_id;
        return true;
    }
    int base = 10;
    size_t i = 0;
    // A lone "0" stays decimal. "08" is octal and fails at the 8, and "0x" fails below for want of
    // digits.
    if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (t.size() > 1 && t[0] == '0') {
        base = 8;
        i = 1;
    }
    if (i >= t.size()) return false;
    uint64_t acc = 0;
    for (; i < t.size(); ++i) {
        const int d = plat_hex_digit(t[i]);
        if (d < 0 || d >= base) return false;
        // Tested before multiplying, as the product could wrap unnoticed. For 18446744073709551615
        // the last step has acc equal to the limit 1844674407370955161 and passes; a final 6
        // lowers the limit by one and is refused.
        if (acc > (UINT64_MAX - d) / base) return false; /* overflow */
        acc = acc * base + d;
    }
    v = acc;
    return true;
}

/* The sum of the terms both as the 64-bit pattern and as the exact value
 * (`exact_ok` false when that lies beyond 64 bits either way). */
bool parse_sum(std::string_view s, uint8_t node_id, uint64_t &pattern, unsigned __int128 &mag,
               bool &negative, bool &exact_ok) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    if (s.empty()) return false;
    uint64_t sum = 0;
    __int128 exact = 0;
    // Far below the 128-bit limit, yet each term is under 2^64, so only a sum of more than 2^36
    // terms can pass it.
    constexpr __int128 kBound = (static_cast<__int128>(1) << 100);
    exact_ok = true;
    size_t pos = 0;
    bool any = false;
    while (pos < s.size()) {
        bool neg = false;
        // Signs may repeat and each minus flips the result, so "--1" is 1.
        while (pos < s.size() && (s[pos] == '+' || s[pos] == '-' || is_space(s[pos]))) {
            if (s[pos] == '-') neg = !neg;
            ++pos;
        }
        size_t end = pos;
        while (end < s.size() && s[end] != '+' && s[end] != '-' && !is_space(s[end])) ++end;
        if (end == pos) return false; /* operator without operand */
        uint64_t v;
        if (!parse_term(s.substr(pos, end - pos), node_id, v)) return false;
        // Unsigned arithmetic wraps, which yields the two's complement: "-1" gives
        // 0xFFFFFFFFFFFFFFFF.
        sum = neg ? sum - v : sum + v;
        exact = neg ? exact - v : exact + v;
        if (exact > kBound || exact < -kBound) exact_ok = false; /* stays false */
        any = true;
        pos = end;
        while (pos < s.size() && is_space(s[pos])) ++pos;
        if (pos < s.size() && s[pos] != '+' && s[pos] != '-') return false; /* two operands in a row */
    }
    if (!any) return false;
    pattern = sum;
    negative = exact < 0;
    mag = static_cast<unsigned __int128>(negative ? -exact : exact);
    // Only the final sum counts here, so "0xFFFFFFFFFFFFFFFF+1-1" is still exact.
    if (mag > UINT64_MAX) exact_ok = false;
    return true;
}

} // namespace

// Ignores exact_ok: "0xFFFFFFFFFFFFFFFF+1" succeeds with the wrapped value 0, where
// co_parse_number_exact returns 0 for failure.
extern "C" int co_parse_number(const char *text, size_t length, uint8_t node_id, uint64_t *value) {
    uint64_t pattern;
    unsigned __int128 mag;
    bool negative, exact_ok;
    if (!parse_sum(std::string_view(text, length), node_id, pattern, mag, negative, exact_ok))
        return 0;
    *value = pattern;
    return 1;
}

// Both outputs are left untouched on failure.
extern "C" int co_parse_number_exact(const char *text, size_t length, uint8_t node_id,
                                     uint64_t *magnitude, int *negative) {
    uint64_t pattern;
    unsigned __int128 mag;
    bool neg, exact_ok;
    if (!parse_sum(std::string_view(text, length), node_id, pattern, mag, neg, exact_ok) ||
        !exact_ok)
        return 0;
    *magnitude = static_cast<uint64_t>(mag);
    *negative = neg ? 1 : 0;
    return 1;
}
