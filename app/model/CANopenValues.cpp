// Values as device description files write them.
#include "app/model/CANopenValues.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/model/CANopenTypes.h"
#include "platform/co_number.h"
#include "platform/text.h"

// Converts between the texts of device description files and little-endian value bytes, with the
// type's byte size steering the choice of path. Size 0 sends a text to the string conversions;
// other sizes lead to the real or integer parser and then to LeBytes. DescriptionTextToValue is
// the lenient way in and turns unreadable numbers into zeros, while CheckedTextToValue adds range
// checks and gives a reason when it refuses. RealValueText and CompareValues go the other way and
// rebuild numbers from the bytes. Nothing is kept between calls.
size_t DataTypeSize(int type) {
    switch (type) {
        case CANOPEN_BOOLEAN:
        case CANOPEN_INTEGER8:
        case CANOPEN_UNSIGNED8: return 1;
        case CANOPEN_INTEGER16:
        case CANOPEN_UNSIGNED16: return 2;
        case CANOPEN_INTEGER24:
        case CANOPEN_UNSIGNED24: return 3;
        case CANOPEN_INTEGER32:
        case CANOPEN_UNSIGNED32:
        case CANOPEN_REAL32: return 4;
        case CANOPEN_INTEGER40:
        case CANOPEN_UNSIGNED40: return 5;
        case CANOPEN_INTEGER48:
        case CANOPEN_UNSIGNED48:
        case CANOPEN_TIME_OF_DAY:
        case CANOPEN_TIME_DIFFERENCE: return 6;
        case CANOPEN_INTEGER56:
        case CANOPEN_UNSIGNED56: return 7;
        case CANOPEN_INTEGER64:
        case CANOPEN_UNSIGNED64:
        case CANOPEN_REAL64: return 8;
        default: return 0; /* strings, domains, unicode, unknown types */
    }
}

bool DataTypeIsSigned(int type) {
    switch (type) {
        case CANOPEN_INTEGER8:
        case CANOPEN_INTEGER16:
        case CANOPEN_INTEGER24:
        case CANOPEN_INTEGER32:
        case CANOPEN_INTEGER40:
        case CANOPEN_INTEGER48:
        case CANOPEN_INTEGER56:
        case CANOPEN_INTEGER64: return true;
        default: return false;
    }
}

bool DataTypeIsReal(int type) { return type == CANOPEN_REAL32 || type == CANOPEN_REAL64; }
bool DataTypeIsVariable(int type) { return DataTypeSize(type) == 0; }

namespace {

/* The least magnitude that rounds to infinity as a REAL32: halfway between
 * the largest float and 2^128 (ties go to the even one, infinity). */
constexpr double kRealOverflow = 0x1.ffffffp+127;

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// bytes above 0x7F can be as plain char.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Keeps the low n bytes: 0x1234 gives 34 12 with n = 2 and just 34 with n = 1. n must not exceed
// 8, as a shift by 64 bits is undefined.
std::vector<uint8_t> LeBytes(uint64_t v, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
    return out;
}

bool ParseReal(std::string_view text, int type, uint8_t nodeId, std::vector<uint8_t> &out) {
    const std::string s(Trim(text));
    if (s.empty()) return false;
    const size_t n = DataTypeSize(type);
    // Hex is caught before strtod, which would read 0x3F800000 as the number 1065353216. Here it
    // is a bit pattern, and as a REAL32 it becomes 00 00 80 3F, which is 1.0.
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        uint64_t bits;
        if (!DescriptionTextToNumber(s, nodeId, bits)) return false;
        out = LeBytes(bits, n);
        return true;
    }
    char *end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0') return false;
    if (type == CANOPEN_REAL32) {
        /* Beyond the type's range is infinity (a cast would be undefined). */
        const float f = std::isfinite(d) && std::fabs(d) >= kRealOverflow
                            ? std::copysign(HUGE_VALF, float(d > 0 ? 1 : -1))
                            : static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        out = LeBytes(bits, 4);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out = LeBytes(bits, 8);
    }
    return true;
}

/* Octet strings: "0102AB", "01 02 AB" or "0x01 0x02"; anything else is
 * taken as the bytes of the text. */
std::vector<uint8_t> ParseOctets(std::string_view text) {
    const std::string_view s = Trim(text);
    std::vector<uint8_t> out;
    std::string digits;
    bool ok = true;
    size_t i = 0;
    // Gathers hex digits wherever blanks fall and pairs them at the end, so "1 2" is the one byte
    // 12. A character that fits neither form turns the whole text into plain bytes.
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        // Must come before the plain digit test, since the 0 of "0x" is itself a hex digit.
        if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            size_t j = i + 2, k = j;
            while (k < s.size() && plat_hex_digit(s[k]) >= 0) ++k;
            if (k == j || k - j > 2) {
                ok = false;
                break;
            }
            if (k - j == 1) digits += '0';
            digits.append(s.substr(j, k - j));
            i = k;
            continue;
        }
        if (plat_hex_digit(s[i]) < 0) {
            ok = false;
            break;
        }
        digits += s[i++];
    }
    // The fallback copies the untrimmed text, blanks at the ends included. An odd digit count such
    // as "012" also lands here and gives the bytes 30 31 32.
    if (!ok || digits.size() % 2 != 0) return std::vector<uint8_t>(text.begin(), text.end());
    for (size_t k = 0; k < digits.size(); k += 2)
        out.push_back(uint8_t(plat_hex_digit(digits[k]) << 4 | plat_hex_digit(digits[k + 1])));
    return out;
}

/* A UNICODE_STRING as a peer expects it on the bus: UTF-16LE code units
 * (surrogate pairs beyond U+FFFF).  The text is read as UTF-8 when it is
 * valid UTF-8, else byte by byte as ISO-8859-1 (the character set of
 * description files). */
std::vector<uint8_t> Utf16Le(std::string_view text) {
    std::vector<uint32_t> cps;
    bool utf8 = true;
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000}; /* shortest forms */
    for (size_t i = 0; i < text.size() && utf8;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int more = c < 0x80             ? 0
                         : (c & 0xE0) == 0xC0 ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : -1;
        // Refuses a sequence cut off by the end of the text, which also keeps the loop below from
        // reading past it.
        if (more < 0 || text.size() - i <= size_t(more)) {
            utf8 = false;
            break;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three more bytes. C3 A9 starts with 3, then 3 << 6 | 0x29 gives 0xE9.
        uint32_t cp = more == 0 ? c : c & (0x3Fu >> more);
        for (int k = 1; k <= more && utf8; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + size_t(k)]);
            utf8 = (cc & 0xC0) == 0x80;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF aren't valid UTF-8. C0 80, for
        // instance, decodes to 0, below the 0x80 that a two-byte form must reach.
        if (utf8 && (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            utf8 = false;
        cps.push_back(cp);
        i += size_t(more) + 1;
    }
    if (!utf8) {
        cps.clear();
        for (unsigned char c : text) cps.push_back(c);
    }
    std::vector<uint8_t> out;
    auto unit = [&](uint32_t u) {
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    };
    for (uint32_t cp : cps) {
        if (cp < 0x10000) {
            unit(cp);
        } else {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00 and goes out as 3D D8 00
            // DE.
            cp -= 0x10000;
            unit(0xD800 | (cp >> 10));
            unit(0xDC00 | (cp & 0x3FF));
        }
    }
    return out;
}

// Flipping the sign bit and subtracting it carries it through the upper bits: 0xFF in one byte
// becomes 0x7F, and minus 0x80 that is -1. bytes must be at least 1.
int64_t SignExtend(uint64_t v, size_t bytes) {
    if (bytes >= 8) return int64_t(v);
    const unsigned bits = unsigned(bytes * 8);
    const uint64_t m = uint64_t(1) << (bits - 1);
    v &= (uint64_t(1) << bits) - 1;
    return int64_t((v ^ m) - m);
}

double RealOf(const std::vector<uint8_t> &v, int type) {
    uint64_t bits = 0;
    for (size_t i = 0; i < v.size() && i < 8; ++i) bits |= uint64_t(v[i]) << (8 * i);
    if (type == CANOPEN_REAL32) {
        const uint32_t b = uint32_t(bits);
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

} // namespace

bool DescriptionTextToNumber(std::string_view text, uint8_t nodeId, uint64_t &value) {
    return co_parse_number(text.data(), text.size(), nodeId, &value) != 0;
}

// Has no way to report failure: "300" as UNSIGNED8 loses its upper byte and becomes 2C. Callers
// that must notice this use CheckedTextToValue.
std::vector<uint8_t> DescriptionTextToValue(std::string_view text, int type, uint8_t nodeId) {
    const size_t n = DataTypeSize(type);
    switch (type) {
        case CANOPEN_VISIBLE_STRING: return std::vector<uint8_t>(text.begin(), text.end());
        case CO_DEFTYPE_UNICODE_STRING: return Utf16Le(text);
        case CANOPEN_OCTET_STRING:
        case CANOPEN_DOMAIN: return ParseOctets(text);
        default: break;
    }
    if (n == 0) /* unknown variable-length types: kept as written */
        return std::vector<uint8_t>(text.begin(), text.end());
    std::vector<uint8_t> out;
    if (DataTypeIsReal(type)) {
        if (!ParseReal(text, type, nodeId, out)) out.assign(n, 0);
        return out;
    }
    uint64_t v = 0;
    const std::string_view t = Trim(text);
    if (type == CANOPEN_BOOLEAN) {
        if (t.size() == 4 && plat_ascii_equal_n(t.data(), "true", 4)) v = 1;
        else if (!DescriptionTextToNumber(t, nodeId, v)) v = 0;
    } else if (!DescriptionTextToNumber(t, nodeId, v)) {
        v = 0;
    }
    return LeBytes(v, n);
}

// Rebuilds both numbers first, because the least significant byte comes first and a bytewise
// comparison would order them wrongly. Missing bytes count as zero, and a type of size 0 leaves
// both at 0, so they compare equal.
int CompareValues(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int type) {
    const size_t n = DataTypeSize(type);
    if (DataTypeIsReal(type)) {
        const double x = RealOf(a, type), y = RealOf(b, type);
        if (std::isnan(x) || std::isnan(y)) return 0;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    uint64_t x = 0, y = 0;
    for (size_t i = 0; i < n && i < 8; ++i) {
        if (i < a.size()) x |= uint64_t(a[i]) << (8 * i);
        if (i < b.size()) y |= uint64_t(b[i]) << (8 * i);
    }
    if (DataTypeIsSigned(type)) {
        const int64_t sx = SignExtend(x, n), sy = SignExtend(y, n);
        return sx < sy ? -1 : sx > sy ? 1 : 0;
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

bool CheckedTextToValue(std::string_view text, int type, uint8_t nodeId,
                        std::vector<uint8_t> &value, std::string &reason) {
    const size_t n = DataTypeSize(type);
    if (n == 0) {
        value = DescriptionTextToValue(text, type, nodeId);
        return true;
    }
    const std::string_view t = Trim(text);
    const std::string typeName = EntryDataTypeText(type);
    if (DataTypeIsReal(type)) {
        if (!ParseReal(t, type, nodeId, value)) {
            reason = "is no " + typeName + " number";
            return false;
        }
        const bool hex = t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
        uint64_t mag;
        int negative;
        // Hex must fit the type's own width: 0x100000000 is refused for a REAL32, where ParseReal
        // alone would keep the low 32 bits. The n < 8 test avoids a shift by 64.
        if (hex && (!co_parse_number_exact(t.data(), t.size(), nodeId, &mag, &negative) ||
                    negative || (n < 8 && mag >> (8 * n) != 0))) {
            reason = "is no " + typeName + " bit pattern";
            return false;
        }
        if (!hex && type == CANOPEN_REAL32) {
            const double d = std::strtod(std::string(t).c_str(), nullptr);
            if (std::isfinite(d) && std::fabs(d) >= kRealOverflow) {
                reason = "is beyond the range of " + typeName;
                return false;
            }
        }
        return true;
    }
    uint64_t mag;
    int negative;
    if (type == CANOPEN_BOOLEAN &&
        ((t.size() == 4 && plat_ascii_equal_n(t.data(), "true", 4)) ||
         (t.size() == 5 && plat_ascii_equal_n(t.data(), "false", 5)))) {
        value = DescriptionTextToValue(t, type, nodeId);
        return true;
    }
    if (!co_parse_number_exact(t.data(), t.size(), nodeId, &mag, &negative)) {
        uint64_t pattern;
        // The lenient parser tells the two failures apart: it accepts a number too large for 64
        // bits, which the exact one refuses.
        reason = DescriptionTextToNumber(t, nodeId, pattern) ? "is beyond 64 bits" : "is no number";
        return false;
    }
    const unsigned bits = unsigned(n * 8);
    // INTEGER8 ends up with least 128 and most 127, UNSIGNED8 with least 0 and most 255. At 64
    // bits the mask is set directly, as the shift would be undefined.
    const uint64_t all = bits >= 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1;
    uint64_t most = all, least = 0; /* least: magnitude of the lowest value */
    if (type == CANOPEN_BOOLEAN) most = 1;
    if (DataTypeIsSigned(type)) {
        least = uint64_t(1) << (bits - 1);
        // A text that starts with 0 and has no sign or $ then lifts this to the full mask, so 0xFF
        // passes as INTEGER8 while 255 is refused as above 127.
        most = least - 1;
        /* A bit pattern written in hex or octal without signs. */
        if (!t.empty() && t[0] == '0' && t.find_first_of("+-$") == std::string_view::npos)
            most = all;
    }
    char limit[48];
    // Sign and magnitude are tested apart, so -128 passes for INTEGER8 and -129 doesn't. Unsigned
    // types have least 0 and refuse -1.
    if (negative && mag > least) {
        if (least == 0) std::snprintf(limit, sizeof limit, "0");
        else std::snprintf(limit, sizeof limit, "-%llu", static_cast<unsigned long long>(least));
        reason = std::string("is below ") + limit + ", the least " + typeName;
        return false;
    }
    if (!negative && mag > most) {
        std::snprintf(limit, sizeof limit, "%llu", static_cast<unsigned long long>(most));
        reason = std::string("is above ") + limit + ", the largest " + typeName;
        return false;
    }
    // Unsigned subtraction wraps to the two's complement: -2 becomes 0xFFFFFFFFFFFFFFFE, whose low
    // byte FE is the INTEGER8.
    value = LeBytes(negative ? uint64_t(0) - mag : mag, n);
    return true;
}

std::string RealValueText(const std::vector<uint8_t> &value, int type) {
    uint64_t bits = 0;
    for (size_t i = 0; i < value.size() && i < 8; ++i) bits |= uint64_t(value[i]) << (8 * i);
    char buf[64];
    const double d = RealOf(value, type);
    if (std::isnan(d)) {
        /* strtod's NaN comes back with the plain quiet pattern only. */
        const float plainF = std::nanf("");
        const double plainD = std::nan("");
        uint64_t plain = 0;
        if (type == CANOPEN_REAL32) {
            uint32_t b;
            std::memcpy(&b, &plainF, 4);
            plain = b;
        } else {
            std::memcpy(&plain, &plainD, 8);
        }
        if (bits == plain) return "nan";
        // Taken from the raw bytes rather than from d, so the payload survives; ParseReal reads
        // the hex text back as the same pattern.
        std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(bits));
        return buf;
    }
    std::to_chars_result r;
    // The float overload matters: 0.1 held as a REAL32 prints as 0.1, but widened to double it
    // would be 0.10000000149011612. to_chars adds no terminating zero, so r.ptr marks the end.
    if (type == CANOPEN_REAL32) r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
    else r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}
