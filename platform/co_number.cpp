// Numbers with $NODEID as device description files write them.
#include "platform/co_number.h"

#include <ctype.h>

#include <string_view>

#include "platform/text.h"

namespace {

bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

/* One unsigned term: $NODEID, 0x..., 0... (octal) or decimal. */
bool parse_term(std::string_view t, uint8_t node_id, uint64_t &v) {
    if (t.empty()) return false;
    if (t.size() == 7 && plat_ascii_equal_n(t.data(), "$NODEID", 7)) {
        v = node_id;
        return true;
    }
    int base = 10;
    size_t i = 0;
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
        if (acc > (UINT64_MAX - d) / base) return false; /* overflow */
        acc = acc * base + d;
    }
    v = acc;
    return true;
}

} // namespace

extern "C" int co_parse_number(const char *text, size_t length, uint8_t node_id, uint64_t *value) {
    std::string_view s(text, length);
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    if (s.empty()) return 0;
    uint64_t sum = 0;
    size_t pos = 0;
    bool any = false;
    while (pos < s.size()) {
        bool neg = false;
        while (pos < s.size() && (s[pos] == '+' || s[pos] == '-' || is_space(s[pos]))) {
            if (s[pos] == '-') neg = !neg;
            ++pos;
        }
        size_t end = pos;
        while (end < s.size() && s[end] != '+' && s[end] != '-' && !is_space(s[end])) ++end;
        if (end == pos) return 0; /* operator without operand */
        uint64_t v;
        if (!parse_term(s.substr(pos, end - pos), node_id, v)) return 0;
        sum = neg ? sum - v : sum + v;
        any = true;
        pos = end;
        while (pos < s.size() && is_space(s[pos])) ++pos;
        if (pos < s.size() && s[pos] != '+' && s[pos] != '-') return 0; /* two operands in a row */
    }
    if (!any) return 0;
    *value = sum;
    return 1;
}
