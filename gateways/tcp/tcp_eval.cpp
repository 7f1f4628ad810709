// Reply evaluation of the TCP gateway client: word scanner, number and text
// syntax, and the seven evaluators.
#include "gateways/tcp/tcp_eval.h"

#include <string.h>

#include "gateways/tcp/base64.h"
#include "master/cop_api.h"
#include "masterapi/masterapi.h"
#include "platform/text.h"

namespace {

// Turns one reply line of the gateway, a bracketed sequence number followed by a body, into a
// result or an error code. The evaluators let body_of check and strip the head, then read the body
// as OK, numbers, Base64 or text; error replies go to error_tail, directly or through sdo_error,
// which separates abort codes from gateway codes. Underneath, tcp_scan_word and tcp_number move
// the caller's pointer past what they read, so calls must follow the order of the line. No state
// is kept between calls. The evaluators do not compare the sequence number; tcp_line_sequence
// reads it separately.
struct Word {
    const char *text;
    int code;
};

// The scanner's words in the order in which they are tried: a longer word
// stands before each word that is its prefix.
constexpr Word kWords[] = {
    {"b", TCP_WORD_B},
    {"communication", TCP_WORD_COMMUNICATION},
    {"comm", TCP_WORD_COMMUNICATION},
    {"copyright", TCP_WORD_COPYRIGHT},
    {"disable", TCP_WORD_DISABLE},
    {"d", TCP_WORD_D},
    {"emcy", TCP_WORD_EMCY},
    {"enable", TCP_WORD_ENABLE},
    {"error", TCP_WORD_ERROR},
    {"event", TCP_WORD_EVENT},
    {"execute", TCP_WORD_EXECUTE},
    {"exec", TCP_WORD_EXECUTE},
    {"exit", TCP_WORD_EXIT},
    {"e", TCP_WORD_ERROR},
    {"firmware", TCP_WORD_FIRMWARE},
    {"guarding", TCP_WORD_GUARDING},
    {"hardware", TCP_WORD_HARDWARE},
    {"heartbeat", TCP_WORD_HEARTBEAT},
    {"i8", TCP_WORD_I8},
    {"i16", TCP_WORD_I16},
    {"i24", TCP_WORD_I24},
    {"i32", TCP_WORD_I32},
    {"i40", TCP_WORD_I40},
    {"i48", TCP_WORD_I48},
    {"i56", TCP_WORD_I56},
    {"i64", TCP_WORD_I64},
    {"id", TCP_WORD_ID},
    {"info", TCP_WORD_INFO},
    {"init", TCP_WORD_INIT},
    {"network", TCP_WORD_NETWORK},
    {"node", TCP_WORD_NODE},
    {"ok", TCP_WORD_OK},
    {"os", TCP_WORD_OS},
    {"pdo", TCP_WORD_PDO},
    {"preoperational", TCP_WORD_PREOPERATIONAL},
    {"preop", TCP_WORD_PREOPERATIONAL},
    {"p", TCP_WORD_PDO},
    {"r32", TCP_WORD_R32},
    {"r64", TCP_WORD_R64},
    {"read", TCP_WORD_READ},
    {"receive", TCP_WORD_RECEIVE},
    {"recv", TCP_WORD_RECEIVE},
    {"restore", TCP_WORD_RESTORE},
    {"reset", TCP_WORD_RESET},
    {"rpdo", TCP_WORD_RPDO},
    {"rtr", TCP_WORD_RTR},
    {"r", TCP_WORD_READ},
    {"sdo_timeout", TCP_WORD_SDO_TIMEOUT},
    {"set", TCP_WORD_SET},
    {"send", TCP_WORD_SEND},
    {"software", TCP_WORD_SOFTWARE},
    {"start", TCP_WORD_START},
    {"stop", TCP_WORD_STOP},
    {"store", TCP_WORD_STORE},
    {"sync", TCP_WORD_SYNC},
    {"td", TCP_WORD_TD},
    {"tpdo", TCP_WORD_TPDO},
    {"t", TCP_WORD_T},
    {"u8", TCP_WORD_U8},
    {"u16", TCP_WORD_U16},
    {"u24", TCP_WORD_U24},
    {"u32", TCP_WORD_U32},
    {"u40", TCP_WORD_U40},
    {"u48", TCP_WORD_U48},
    {"u56", TCP_WORD_U56},
    {"u64", TCP_WORD_U64},
    {"user", TCP_WORD_USER},
    {"us", TCP_WORD_US},
    {"version", TCP_WORD_VERSION},
    {"vs", TCP_WORD_VS},
    {"wait", TCP_WORD_WAIT},
    {"write", TCP_WORD_WRITE},
    {"w", TCP_WORD_WRITE},
};

// CR and LF are not blanks here, so skipping blanks stops at the line end.
bool blank(char c) { return c == ' ' || c == '\t'; }
const char *skip_blanks(const char *p) {
    while (blank(*p)) ++p;
    return p;
}
bool digit(char c) { return c >= '0' && c <= '9'; }

// The value of `c` as a digit of `base`, or -1.
int digit_value(char c, int base) {
    const int v = plat_hex_digit(c);
    return v < base ? v : -1;
}

// Reads the digits of `base` at *p into *value while they fit 64 bits;
// false when they do not.  Leading zeros count for nothing.
bool read_digits(const char *&p, int base, uint64_t &value, int &significant) {
    // All digits are consumed even after an overflow, so p ends behind the number and the caller
    // can go on with the next field. The value has then wrapped and only the false result tells.
    value = 0;
    significant = 0;
    bool fits = true;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p) {
        // Because leading zeros are not counted, 0x0080 has two significant digits and still
        // passes as an 8-bit number.
        if (value == 0 && d == 0) continue;
        ++significant;
        // Tests before multiplying whether value * base + d would exceed 64 bits; afterwards the
        // wrapped result could not show it.
        if (value > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) fits = false;
        value = value * uint64_t(base) + uint64_t(d);
    }
    return fits;
}

// A shift by 64 is undefined in C++, so the full width is a case of its own.
uint64_t mask(int bits) { return bits >= 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1; }

// Sign-extends the low `bits` of `v`.
uint64_t extend(uint64_t v, int bits) {
    v &= mask(bits);
    // With 8 bits, FFh has bit 7 set and becomes -1 in 64-bit two's complement, while 7Fh stays
    // 127.
    if (bits < 64 && (v >> (bits - 1) & 1)) v |= ~mask(bits);
    return v;
}

// -600 - n without overflow for any n.
int32_t gateway_code(int32_t n) {
    return int32_t(uint32_t(int32_t(TCP_ERR_GATEWAY_BASE)) - uint32_t(n));
}

// The reply's body (after blanks), or nullptr when the head is malformed.
const char *body_of(const char *line) {
    const char *p = skip_blanks(line);
    if (*p++ != '[') return nullptr;
    uint64_t seq;
    // The sequence number must be a valid unsigned 32-bit number; a sign makes the head malformed,
    // although tcp_line_sequence accepts one.
    if (!tcp_number(&p, 32, 0, &seq)) return nullptr;
    p = skip_blanks(p);
    if (*p++ != ']') return nullptr;
    return skip_blanks(p);
}

// True for a body with nothing in it: the line end (CR LF) is not body.
bool empty_body(const char *body) {
    while (*body == '\r' || *body == '\n' || *body == ' ' || *body == '\t') ++body;
    return *body == '\0';
}

// The error tail at `body`: the word error, blanks, ":", blanks and a signed
// 32-bit number.  False on any deviation.
bool error_tail(const char *body, int32_t &n) {
    const char *p = body;
    if (tcp_scan_word(&p) != TCP_WORD_ERROR) return false;
    p = skip_blanks(p);
    if (*p++ != ':') return false;
    uint64_t v;
    if (!tcp_number(&p, 32, 1, &v)) return false;
    // tcp_number delivers a negative number as 64-bit two's complement; its low 32 bits are the
    // int32_t value.
    n = int32_t(uint32_t(v));
    return true;
}

// The error tail of the SDO services: error numbers from 5000000h on are
// abort codes.
int32_t sdo_error(const char *body, uint32_t *last_abort) {
    int32_t n;
    if (!error_tail(body, n)) return COP_ERR_FORMAT;
    // The comparison is signed, so negative error numbers also become gateway codes. An error
    // number of 06020000h is stored as the abort code, while 100 gives -700 and leaves *last_abort
    // as it was.
    if (n < TCP_ABORT_FIRST) return gateway_code(n);
    if (last_abort) *last_abort = uint32_t(n);
    return CANOPEN_ERR_SDO_ABORT;
}

// Domain and text replies are free data that may itself begin with the letters of error, so the
// colon directly after the word decides. It is not in the Base64 alphabet.
bool starts_with_error_colon(const char *body) {
    static const char kError[] = "error:";
    const size_t n = sizeof kError - 1;
    // The length test keeps a body shorter than the prefix out of the comparison.
    return strnlen(body, n) == n && plat_ascii_equal_n(body, kError, n);
}

// Reads `count` (at most 8) byte numbers into `data`.
bool read_bytes(const char *&p, int16_t count, uint8_t *data) {
    // A bad number does not end the loop: the remaining entries are still written, and only the
    // result reports the failure. For a count of 3 and the text "1 2", data becomes 1, 2, 0 and
    // the result is false. A count of 0 or less reads nothing and succeeds.
    bool valid = true;
    for (int i = 0; i < count && i < 8; ++i) {
        uint64_t v;
        if (!tcp_number(&p, 8, 0, &v)) valid = false;
        data[i] = uint8_t(v);
    }
    return valid;
}

} // namespace

extern "C" {

// Skips blanks, then takes the first table word that the text begins with, ignoring the case of
// the text. What follows the word is not checked, so a longer word starting with ok also counts as
// OK. Without a match, *text still moves past the blanks.
int tcp_scan_word(const char **text) {
    const char *p = skip_blanks(*text);
    *text = p;
    for (const Word &w : kWords) {
        size_t i = 0;
        while (w.text[i] && plat_ascii_lower(p[i]) == w.text[i]) ++i;
        if (!w.text[i]) {
            *text = p + i;
            return w.code;
        }
    }
    return TCP_WORD_NONE;
}

// Accepts decimal, 0x hexadecimal and, after a leading 0, octal. *value and *text are set even on
// failure, so callers can store the truncated value and read on. A failed decimal value is not cut
// to the width; that is left to the caller's cast.
int tcp_number(const char **text, int bits, int is_signed, uint64_t *value) {
    const char *p = skip_blanks(*text);
    uint64_t v = 0;
    int significant = 0;
    bool valid = false;
    // Decimal numbers are held to the signed range, but hexadecimal and octal ones may use the
    // full bit pattern: for 8 signed bits, 255 fails while 0xFF is valid and means -1.
    const uint64_t positive_max = is_signed ? mask(bits - 1) : mask(bits);
    if (is_signed && (*p == '-' || *p == '+')) {
        const bool negative = *p++ == '-';
        if (digit(*p)) {
            // The negative side reaches one further: for 8 bits, -128 passes and +128 does not.
            valid = read_digits(p, 10, v, significant) && v <= positive_max + (negative ? 1 : 0);
            if (negative) v = uint64_t(0) - v;
        }
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (digit_value(*p, 16) >= 0)
            valid = read_digits(p, 16, v, significant) && significant <= bits / 4;
        if (is_signed) v = extend(v, bits);
    } else if (p[0] == '0') {
        ++p;
        // A lone 0 also comes here: no digit follows, nothing is read and the value 0 is valid.
        valid = read_digits(p, 8, v, significant) && v <= mask(bits);
        if (is_signed) v = extend(v, bits);
    } else if (digit(*p)) {
        valid = read_digits(p, 10, v, significant) && v <= positive_max;
    }
    *text = p;
    *value = v;
    return valid ? 1 : 0;
}

// More lenient than body_of: a sign is allowed and the closing bracket is not checked, but the
// line must start with the bracket itself. A line without a number gives 0, the same as a sequence
// number of 0.
int64_t tcp_line_sequence(const char *line) {
    if (line[0] != '[') return 0;
    const char *p = skip_blanks(line + 1);
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    uint64_t v = 0;
    int significant = 0;
    // A hexadecimal digit must follow the x; otherwise the octal branch reads just the 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2], 16) >= 0) {
        p += 2;
        read_digits(p, 16, v, significant);
    } else if (p[0] == '0') {
        read_digits(p, 8, v, significant);
    } else if (digit(*p)) {
        read_digits(p, 10, v, significant);
    } else {
        return 0;
    }
    // Anything beyond the 32-bit range can never equal a sequence number.
    if (v > 0xFFFFFFFFu) return INT64_MIN;
    return negative ? -int64_t(v) : int64_t(v);
}

int32_t tcp_eval_plain(const char *line) {
    const char *body = body_of(line);
    if (!body) return COP_ERR_FORMAT;
    // The scan moves a copy, so that error_tail can start again at the beginning of the body.
    const char *p = body;
    if (tcp_scan_word(&p) == TCP_WORD_OK) return 0;
    int32_t n;
    return error_tail(body, n) ? gateway_code(n) : COP_ERR_FORMAT;
}

// On OK, *last_abort keeps its previous value, whereas the number, domain and text evaluators set
// it to 0 when they get data.
int32_t tcp_eval_write(const char *line, uint32_t *last_abort) {
    const char *body = body_of(line);
    if (!body) return COP_ERR_FORMAT;
    const char *p = body;
    if (tcp_scan_word(&p) == TCP_WORD_OK) return 0;
    return sdo_error(body, last_abort);
}

// The object behind value must match bits: one byte for 8, two for 16, four for any other width.
// An error reply leaves it unchanged.
int32_t tcp_eval_number(const char *line, int bits, int is_signed, void *value,
                        uint32_t *last_abort) {
    const char *body = body_of(line);
    if (!body) return COP_ERR_FORMAT;
    if (digit(*body) || (is_signed && (*body == '+' || *body == '-'))) {
        // Checked only once a number has arrived, so an error reply still yields its own code when
        // value is null.
        if (!value) return COP_ERR_NULL;
        const char *p = body;
        uint64_t v;
        const int valid = tcp_number(&p, bits, is_signed, &v);
        // Stored even when the number is out of range: 300 read as 8 bits leaves 44 in *value and
        // returns COP_ERR_FORMAT.
        switch (bits) {
            case 8: *static_cast<uint8_t *>(value) = uint8_t(v); break;
            case 16: *static_cast<uint16_t *>(value) = uint16_t(v); break;
            default: *static_cast<uint32_t *>(value) = uint32_t(v); break;
        }
        if (last_abort) *last_abort = 0;
        return valid ? 0 : COP_ERR_FORMAT;
    }
    if (empty_body(body)) return COP_ERR_FORMAT;
    return sdo_error(body, last_abort);
}

int32_t tcp_eval_domain(const char *line, int16_t *length, uint8_t *data, int16_t size,
                        uint32_t *last_abort) {
    const char *body = body_of(line);
    if (!body || empty_body(body)) return COP_ERR_FORMAT;
    if (starts_with_error_colon(body)) return sdo_error(body, last_abort);
    // The decoder stores no more than size bytes, so the count fits int16_t. Excess bytes are
    // dropped and the call still succeeds: "AQI=" gives 01h 02h with length 2, or just 01h with
    // length 1 when size is 1.
    if (!length || !data) return COP_ERR_NULL;
    if (last_abort) *last_abort = 0;
    *length = int16_t(b64_decode(body, data, size, nullptr, nullptr));
    return 0;
}

int32_t tcp_eval_text(const char *line, char *buffer, int16_t size, uint32_t *last_abort) {
    const char *body = body_of(line);
    if (!body || empty_body(body)) return COP_ERR_FORMAT;
    if (starts_with_error_colon(body)) return sdo_error(body, last_abort);
    if (!buffer) return COP_ERR_NULL;
    if (last_abort) *last_abort = 0;
    // One place is reserved for the NUL. Characters beyond the room are read but not stored, and
    // the result is still 0.
    const int room = size > 0 ? size - 1 : 0;
    int n = 0;
    auto text_char = [](unsigned char c) { return c >= 0x20 && c < 0x80; };
    const unsigned char *p = reinterpret_cast<const unsigned char *>(body);
    if (*p == '"') {
        // A quoted text may contain blanks and ends at the closing quote or at the first character
        // outside the accepted range, such as the CR of the line end. An unquoted text also ends
        // at a blank.
        for (++p; text_char(*p); ++p) {
            if (*p == '"') {
                if (p[1] != '"') break; // the closing quote
                ++p;                    // a doubled quote stands for one
            }
            if (n < room) buffer[n++] = char(*p);
        }
    } else {
        for (; *p > 0x20 && *p < 0x80; ++p)
            if (n < room) buffer[n++] = char(*p);
    }
    if (size > 0) buffer[n] = '\0';
    return 0;
}

// Expects identifier, length and data bytes: "385 2 17 34" gives id 385, length 2 and the bytes 17
// and 34. *length is stored as received, but at most 8 bytes are written to data.
int32_t tcp_eval_message(const char *line, uint16_t *id, int16_t *length, uint8_t *data) {
    const char *body = body_of(line);
    if (!body) return COP_ERR_FORMAT;
    if (digit(*body)) {
        if (!id || !length || !data) return COP_ERR_NULL;
        const char *p = body;
        uint64_t v;
        bool valid = tcp_number(&p, 16, 0, &v);
        *id = uint16_t(v);
        // The call stands before && so that the length is read even after a bad identifier; the
        // other order would skip it and leave the old v.
        valid = tcp_number(&p, 16, 1, &v) && valid;
        *length = int16_t(v);
        valid = read_bytes(p, *length, data) && valid;
        return valid ? 0 : COP_ERR_FORMAT;
    }
    const char *p = body;
    // A bare OK carries no message and means that the queue is empty.
    if (tcp_scan_word(&p) == TCP_WORD_OK) return COP_ERR_RX_EMPTY;
    int32_t n;
    return error_tail(body, n) ? gateway_code(n) : COP_ERR_FORMAT;
}

int32_t tcp_eval_remote(const char *line, int16_t *length, uint8_t *data) {
    const char *body = body_of(line);
    if (!body) return COP_ERR_FORMAT;
    if (digit(*body)) {
        // *length is also an input: a nonzero value says that the caller expects data and
        // therefore needs a buffer.
        if (!length || (*length != 0 && !data)) return COP_ERR_NULL;
        const char *p = body;
        uint64_t v;
        const bool valid = tcp_number(&p, 16, 1, &v);
        // A reply with data for a caller that asked for none and gave no
        // buffer: nothing may be written.
        if (int16_t(v) > 0 && !data) return COP_ERR_NULL;
        *length = int16_t(v);
        // read_bytes stands first so that the bytes are stored even if the length was invalid.
        // With a null data the length is 0 or less here, and nothing is written.
        return read_bytes(p, *length, data) && valid ? 0 : COP_ERR_FORMAT;
    }
    int32_t n;
    // OK is no valid answer to a remote request and ends as COP_ERR_FORMAT.
    return error_tail(body, n) ? gateway_code(n) : COP_ERR_FORMAT;
}

} // extern "C"
