#include "tools/devsim/od.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/co_number.h"
#include "platform/text.h"

namespace devsim {

size_t type_size(uint16_t type) {
    switch (type) {
        case dtype::boolean:
        case dtype::int8:
        case dtype::uint8: return 1;
        case dtype::int16:
        case dtype::uint16: return 2;
        case dtype::int24:
        case dtype::uint24: return 3;
        case dtype::int32:
        case dtype::uint32:
        case dtype::real32: return 4;
        case dtype::int40:
        case dtype::uint40: return 5;
        case dtype::int48:
        case dtype::uint48:
        case dtype::time_of_day:
        case dtype::time_diff: return 6;
        case dtype::int56:
        case dtype::uint56: return 7;
        case dtype::int64:
        case dtype::uint64:
        case dtype::real64: return 8;
        default: return 0; /* strings, domains, unicode/date, unknown types */
    }
}

bool type_is_signed(uint16_t type) {
    switch (type) {
        case dtype::int8:
        case dtype::int16:
        case dtype::int24:
        case dtype::int32:
        case dtype::int40:
        case dtype::int48:
        case dtype::int56:
        case dtype::int64: return true;
        default: return false;
    }
}

bool type_is_real(uint16_t type) { return type == dtype::real32 || type == dtype::real64; }
bool type_is_variable(uint16_t type) { return type_size(type) == 0; }

namespace {

std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

} // namespace

bool parse_number(const std::string &text, uint8_t node_id, uint64_t &value) {
    return co_parse_number(text.data(), text.size(), node_id, &value) != 0;
}

static std::vector<uint8_t> le_bytes(uint64_t v, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
    return out;
}

static bool parse_real(const std::string &text, uint16_t type, uint8_t node_id,
                       std::vector<uint8_t> &out) {
    std::string s = trim(text);
    if (s.empty()) return false;
    size_t n = type_size(type);
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        uint64_t bits;
        if (!parse_number(s, node_id, bits)) return false;
        out = le_bytes(bits, n);
        return true;
    }
    char *end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0') return false;
    if (type == dtype::real32) {
        float f = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        out = le_bytes(bits, 4);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out = le_bytes(bits, 8);
    }
    return true;
}

/* Octet strings: "0102AB", "01 02 AB" or "0x01 0x02"; anything else is
 * taken as the bytes of the text. */
static std::vector<uint8_t> parse_octets(const std::string &text) {
    std::string s = trim(text);
    std::vector<uint8_t> out;
    std::string digits;
    bool ok = true;
    size_t i = 0;
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            size_t j = i + 2, k = j;
            while (k < s.size() && plat_hex_digit(s[k]) >= 0) ++k;
            if (k == j || k - j > 2) {
                ok = false;
                break;
            }
            if (k - j == 1) digits += '0';
            digits.append(s, j, k - j);
            i = k;
            continue;
        }
        if (plat_hex_digit(s[i]) < 0) {
            ok = false;
            break;
        }
        digits += s[i++];
    }
    if (!ok || digits.size() % 2 != 0) return std::vector<uint8_t>(text.begin(), text.end());
    for (size_t k = 0; k < digits.size(); k += 2)
        out.push_back(uint8_t(plat_hex_digit(digits[k]) << 4 | plat_hex_digit(digits[k + 1])));
    return out;
}

/* A UNICODE_STRING default as a peer expects it on the bus: UTF-16LE code
 * units (surrogate pairs beyond U+FFFF).  The file's text is read as UTF-8
 * when it is valid UTF-8, else byte by byte as ISO-8859-1 (the character
 * set of description files). */
static std::vector<uint8_t> utf16le(const std::string &text) {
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
        if (more < 0 || text.size() - i <= size_t(more)) {
            utf8 = false;
            break;
        }
        uint32_t cp = more == 0 ? c : c & (0x3Fu >> more);
        for (int k = 1; k <= more && utf8; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + size_t(k)]);
            utf8 = (cc & 0xC0) == 0x80;
            cp = cp << 6 | (cc & 0x3F);
        }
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
            cp -= 0x10000;
            unit(0xD800 | (cp >> 10));
            unit(0xDC00 | (cp & 0x3FF));
        }
    }
    return out;
}

std::vector<uint8_t> parse_value(const std::string &text, uint16_t type, uint8_t node_id) {
    size_t n = type_size(type);
    switch (type) {
        case dtype::visible_string: return std::vector<uint8_t>(text.begin(), text.end());
        case dtype::unicode: return utf16le(text);
        case dtype::octet_string:
        case dtype::domain: return parse_octets(text);
        default: break;
    }
    if (n == 0) /* unknown variable-length types: kept as written */
        return std::vector<uint8_t>(text.begin(), text.end());
    std::vector<uint8_t> out;
    if (type_is_real(type)) {
        if (!parse_real(text, type, node_id, out)) out.assign(n, 0);
        return out;
    }
    uint64_t v = 0;
    std::string t = trim(text);
    if (type == dtype::boolean) {
        if (t.size() == 4 && plat_ascii_equal_n(t.data(), "true", 4)) v = 1;
        else if (!parse_number(t, node_id, v)) v = 0;
    } else if (!parse_number(t, node_id, v)) {
        v = 0;
    }
    return le_bytes(v, n);
}

uint64_t Entry::as_u64() const {
    uint64_t v = 0;
    for (size_t i = 0; i < value.size() && i < 8; ++i) v |= uint64_t(value[i]) << (8 * i);
    return v;
}

void Dictionary::add(const EntryDesc &desc, uint8_t node_id) {
    uint32_t k = key(desc.index, desc.sub);
    objects_.insert(desc.index);
    if (entries_.count(k)) return;
    Entry e;
    e.desc = desc;
    e.value = parse_value(desc.deflt, desc.type, node_id);
    entries_.emplace(k, std::move(e));
    node_id_ = node_id;
}

void Dictionary::clear() {
    entries_.clear();
    objects_.clear();
}

Entry *Dictionary::find(uint16_t index, uint8_t sub) {
    auto it = entries_.find(key(index, sub));
    return it == entries_.end() ? nullptr : &it->second;
}

const Entry *Dictionary::find(uint16_t index, uint8_t sub) const {
    auto it = entries_.find(key(index, sub));
    return it == entries_.end() ? nullptr : &it->second;
}

void Dictionary::reset(uint8_t node_id, uint16_t from, uint16_t to) {
    node_id_ = node_id;
    for (auto &[k, e] : entries_)
        if (e.desc.index >= from && e.desc.index <= to)
            e.value = parse_value(e.desc.deflt, e.desc.type, node_id);
}

uint32_t Dictionary::read(uint16_t index, uint8_t sub, std::vector<uint8_t> &out) const {
    const Entry *e = find(index, sub);
    if (!e) return has_object(index) ? sdo_abort::no_sub : sdo_abort::no_object;
    if (!e->readable()) return sdo_abort::write_only;
    out = e->value;
    return 0;
}

static int64_t sign_extend(uint64_t v, size_t bytes) {
    if (bytes >= 8) return int64_t(v);
    unsigned bits = unsigned(bytes * 8);
    uint64_t m = uint64_t(1) << (bits - 1);
    v &= (uint64_t(1) << bits) - 1;
    return int64_t((v ^ m) - m);
}

static double real_of(const std::vector<uint8_t> &v, uint16_t type) {
    uint64_t bits = 0;
    for (size_t i = 0; i < v.size() && i < 8; ++i) bits |= uint64_t(v[i]) << (8 * i);
    if (type == dtype::real32) {
        uint32_t b = uint32_t(bits);
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

/* -1, 0, 1 as value compares with limit; NaN compares as within. */
static int compare(const std::vector<uint8_t> &v, const std::vector<uint8_t> &lim, uint16_t type) {
    size_t n = type_size(type);
    if (type_is_real(type)) {
        double a = real_of(v, type), b = real_of(lim, type);
        if (std::isnan(a) || std::isnan(b)) return 0;
        return a < b ? -1 : a > b ? 1 : 0;
    }
    uint64_t a = 0, b = 0;
    for (size_t i = 0; i < n && i < 8; ++i) {
        a |= uint64_t(v[i]) << (8 * i);
        b |= uint64_t(lim[i]) << (8 * i);
    }
    if (type_is_signed(type)) {
        int64_t sa = sign_extend(a, n), sb = sign_extend(b, n);
        return sa < sb ? -1 : sa > sb ? 1 : 0;
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

uint32_t Dictionary::check_limits(const Entry &e, const std::vector<uint8_t> &v) const {
    uint16_t t = e.desc.type;
    if (type_size(t) == 0) return 0;
    if (t == dtype::boolean && v[0] > 1) return sdo_abort::range;
    uint64_t tmp;
    if (!e.desc.high.empty() && (type_is_real(t) || parse_number(e.desc.high, node_id_, tmp))) {
        if (compare(v, parse_value(e.desc.high, t, node_id_), t) > 0) return sdo_abort::too_high;
    }
    if (!e.desc.low.empty() && (type_is_real(t) || parse_number(e.desc.low, node_id_, tmp))) {
        if (compare(v, parse_value(e.desc.low, t, node_id_), t) < 0) return sdo_abort::too_low;
    }
    return 0;
}

uint32_t Dictionary::check_write(uint16_t index, uint8_t sub, const uint8_t *data, size_t n,
                                 bool sized) const {
    const Entry *e = find(index, sub);
    if (!e) return has_object(index) ? sdo_abort::no_sub : sdo_abort::no_object;
    if (!e->writable()) return sdo_abort::read_only;
    size_t size = type_size(e->desc.type);
    if (size == 0) return n > max_length(e->desc.type) ? sdo_abort::too_long : 0;
    if (!sized && n >= size) n = size;
    if (n > size) return sdo_abort::too_long;
    if (n < size) return sdo_abort::too_short;
    // The current value written again is always accepted, also when it lies
    // outside the limits (an empty or missing default reads as zero).
    if (e->value.size() == n && std::equal(data, data + n, e->value.begin())) return 0;
    return check_limits(*e, std::vector<uint8_t>(data, data + n));
}

uint32_t Dictionary::write(uint16_t index, uint8_t sub, const uint8_t *data, size_t n, bool sized) {
    uint32_t r = check_write(index, sub, data, n, sized);
    if (r) return r;
    store(index, sub, data, n);
    return 0;
}

void Dictionary::store(uint16_t index, uint8_t sub, const uint8_t *data, size_t n) {
    Entry *e = find(index, sub);
    if (!e) return;
    size_t size = type_size(e->desc.type);
    if (size == 0) {
        e->value.assign(data, data + std::min(n, max_length(e->desc.type)));
    } else {
        e->value.assign(size, 0);
        if (data && n) std::memcpy(e->value.data(), data, std::min(n, size));
    }
}

uint64_t Dictionary::get_u64(uint16_t index, uint8_t sub, uint64_t dflt) const {
    const Entry *e = find(index, sub);
    return e ? e->as_u64() : dflt;
}

void Dictionary::set_u64(uint16_t index, uint8_t sub, uint64_t value) {
    Entry *e = find(index, sub);
    if (!e) return;
    size_t n = type_size(e->desc.type);
    if (n == 0) n = e->value.size() > 8 ? 8 : e->value.size();
    std::vector<uint8_t> b = le_bytes(value, n);
    e->value = b;
}

} // namespace devsim
