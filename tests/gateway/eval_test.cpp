// The gateway client's reading of replies: number syntax, word scanner,
// the seven evaluators, Base64 and the quoted text syntax.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gateways/tcp/base64.h"
#include "gateways/tcp/tcp_eval.h"

namespace {

// Feeds literal reply lines straight to the parsing functions, without a connection, mostly from
// tables of text and expected outcome. The number and word scanners work on a pointer that they
// move past what they consumed, while the evaluators take a whole line with its "[seq]" prefix.
// Evaluators return 0 for success, -70 for a malformed line, -94 for a missing address and -600
// minus the number for a gateway error; those with an abort address return 4 for an SDO abort and
// store its code. Out-variables are often preset to a marker, so that a value left alone can be
// told from one that was written.
struct NumberCase {
    const char *text;
    int bits;
    bool is_signed;
    bool valid;
    // Compared as signed 64-bit, so the largest unsigned 64-bit number appears as -1 in the table.
    int64_t value; // checked for valid numbers
};

TEST(GatewayEval, NumberSyntax) {
    // The prefix picks the base: 0x is hexadecimal, a leading 0 octal, anything else decimal. For
    // signed types hexadecimal and octal give the bit pattern, so 0xFF in 8 bits is -1, while
    // decimal is checked against the range, so 128 is refused. Unsigned types refuse a sign, even
    // a plus.
    const NumberCase cases[] = {
        {"0xFF", 8, false, true, 255},
        {"0x100", 8, false, false, 0},
        {"0x000000FF", 8, false, true, 255}, // leading zeros are not significant
        {"256", 8, false, false, 0},
        {"255", 8, false, true, 255},
        {"0377", 8, false, true, 255},
        {"0400", 8, false, false, 0},
        {"089", 8, false, true, 0}, // "8" ends an octal number
        {"  42", 8, false, true, 42},
        {"-1", 8, false, false, 0},
        {"+1", 8, false, false, 0},
        {"0x", 8, false, false, 0},
        {"x1", 8, false, false, 0},
        {"", 8, false, false, 0},
        {"0xFF", 8, true, true, -1},
        {"0377", 8, true, true, -1},
        {"-128", 8, true, true, -128},
        {"-129", 8, true, false, 0},
        {"127", 8, true, true, 127},
        {"128", 8, true, false, 0},
        {"+0", 8, true, true, 0},
        {"-", 8, true, false, 0},
        {"0xFFFF", 16, false, true, 65535},
        {"65536", 16, false, false, 0},
        {"0x8000", 16, true, true, -32768},
        {"4294967295", 32, false, true, 4294967295LL},
        {"4294967296", 32, false, false, 0},
        {"99999999999999999999999", 32, false, false, 0},
        {"0x123456789", 32, false, false, 0},
        {"037777777777", 32, false, true, 4294967295LL},
        {"040000000000", 32, false, false, 0},
        {"-2147483648", 32, true, true, INT32_MIN},
        {"2147483648", 32, true, false, 0},
        {"0x80000000", 32, true, true, INT32_MIN},
        {"18446744073709551615", 64, false, true, -1},
        {"0x8000000000000000", 64, true, true, INT64_MIN},
    };
    for (const NumberCase &c : cases) {
        // The scanner moves its pointer, so it gets a copy and c.text stays whole for the failure
        // message.
        const char *p = c.text;
        uint64_t v = 0;
        EXPECT_EQ(tcp_number(&p, c.bits, c.is_signed, &v), c.valid ? 1 : 0) << c.text;
        if (c.valid) {
            // The result must be sign-extended to the full 64 bits, or "0xFF" as signed 8 bits
            // would compare as 255 and not as -1.
            EXPECT_EQ(int64_t(v), c.value) << c.text;
        }
    }
    // The number ends at the first character that is not a digit of its base.
    const char *p = "0x1Fg";
    uint64_t v;
    ASSERT_EQ(tcp_number(&p, 8, 0, &v), 1);
    // Text after the number is no error for the scanner. The pointer shows the caller where to go
    // on.
    EXPECT_STREQ(p, "g");
}

TEST(GatewayEval, WordScannerOrder) {
    // Words match without regard to case, after leading blanks, and need no boundary behind them:
    // "oKay" is OK with "ay" left over. Abbreviations count, and a word that breaks off falls back
    // to the shorter form, so "px" is PDO with "x" left. Without a match the text stays where it
    // was.
    const struct {
        const char *text;
        int word;
        const char *rest;
    } cases[] = {
        {"OK", TCP_WORD_OK, ""},
        {"  oKay", TCP_WORD_OK, "ay"},
        {"ERROR: 5", TCP_WORD_ERROR, ": 5"},
        {"e: 5", TCP_WORD_ERROR, ": 5"},
        {"err", TCP_WORD_ERROR, "rr"}, // only "e" fits
        {"exit", TCP_WORD_EXIT, ""},
        {"exec", TCP_WORD_EXECUTE, ""},
        {"comm", TCP_WORD_COMMUNICATION, ""},
        {"communication", TCP_WORD_COMMUNICATION, ""},
        {"bla", TCP_WORD_B, "la"},
        {"domain", TCP_WORD_D, "omain"},
        {"preop", TCP_WORD_PREOPERATIONAL, ""},
        {"pdo", TCP_WORD_PDO, ""},
        {"px", TCP_WORD_PDO, "x"},
        {"recv", TCP_WORD_RECEIVE, ""},
        {"rx", TCP_WORD_READ, "x"},
        {"u16", TCP_WORD_U16, ""},
        {"user", TCP_WORD_USER, ""},
        {"w", TCP_WORD_WRITE, ""},
        {"xyz", TCP_WORD_NONE, "xyz"},
        {"", TCP_WORD_NONE, ""},
    };
    for (const auto &c : cases) {
        const char *p = c.text;
        EXPECT_EQ(tcp_scan_word(&p), c.word) << c.text;
        EXPECT_STREQ(p, c.rest) << c.text;
    }
}

TEST(GatewayEval, PlainAndWriteConfirmation) {
    // The two evaluators differ only for an abort: 0x6020000 gives 4 in the write column, while
    // the plain one has no place for the code and folds it into the result. 0x4FFFFFF is still an
    // ordinary error for both. For 0x80000000 the subtraction of 600 wraps in 32 bits to
    // 0x7FFFFDA8.
    const struct {
        const char *line;
        int32_t plain;
        int32_t write;
        uint32_t abort; // last abort after the write evaluator (was 0x11111111)
    } cases[] = {
        {"[1] OK\r\n", 0, 0, 0x11111111},
        {"  [ 1 ]ok", 0, 0, 0x11111111},
        {"[0x1] oK", 0, 0, 0x11111111},
        {"[1] ERROR: 101\r\n", -701, -701, 0x11111111},
        {"[1] error:100", -700, -700, 0x11111111},
        {"[1] Error : 0x67", -703, -703, 0x11111111},
        {"[1] e: 102", -702, -702, 0x11111111},
        {"[1] ERROR: 0x6020000", -600 - 0x6020000, 4, 0x06020000},
        {"[1] ERROR: 0x4FFFFFF", -600 - 0x4FFFFFF, -600 - 0x4FFFFFF, 0x11111111},
        {"[1] ERROR: 0x80000000", int32_t(0x7FFFFDA8), int32_t(0x7FFFFDA8), 0x11111111},
        {"[1] ERROR 101", -70, -70, 0x11111111},
        {"[1] ERROR: x", -70, -70, 0x11111111},
        {"[1] hello", -70, -70, 0x11111111},
        {"[1] ", -70, -70, 0x11111111},
        {"1 OK", -70, -70, 0x11111111},
        {"[1 OK", -70, -70, 0x11111111},
        {"[x] OK", -70, -70, 0x11111111},
        {"[-1] OK", -70, -70, 0x11111111},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tcp_eval_plain(c.line), c.plain) << c.line;
        uint32_t abort = 0x11111111;
        EXPECT_EQ(tcp_eval_write(c.line, &abort), c.write) << c.line;
        // The write evaluator stores the code on an abort and otherwise leaves the old one, even
        // after OK.
        EXPECT_EQ(abort, c.abort) << c.line;
    }
}

TEST(GatewayEval, Numbers) {
    const struct {
        const char *line;
        int bits;
        bool is_signed;
        int32_t result;
        int64_t value;
    } cases[] = {
        {"[1] 0x100", 8, false, -70, 0},
        {"[1] 256", 8, false, -70, 0},
        {"[1] 0377", 8, false, 0, 255},
        {"[1] 0xFF", 8, true, 0, -1},
        {"[1] -129", 8, true, -70, 0},
        {"[1] -128\r\n", 8, true, 0, -128},
        {"[1] +5", 8, true, 0, 5},
        {"[1] +5", 8, false, -70, 0}, // not a number for an unsigned type
        {"[1] 0x40191", 32, false, 0, 0x40191},
        {"[1] -1", 16, true, 0, -1},
        {"[1] ", 8, false, -70, 0},
        {"[1] \r\n", 8, false, -70, 0},
        {"[1] OK", 8, false, -70, 0},
        {"[1] ERROR: 102", 16, false, -702, 0},
    };
    for (const auto &c : cases) {
        uint32_t value = 0, abort = 0x11111111;
        const int32_t r = tcp_eval_number(c.line, c.bits, c.is_signed, &value, &abort);
        EXPECT_EQ(r, c.result) << c.line;
        if (r == 0) {
            int64_t got = value;
            // Only the low byte or bytes of value were written, on a little-endian machine, so it
            // is narrowed to the tested width before comparing. A reply of -1 in 8 bits leaves 255
            // in value, and the cast to int8_t turns it back into -1.
            if (c.bits == 8) got = c.is_signed ? int64_t(int8_t(value)) : int64_t(uint8_t(value));
            if (c.bits == 16)
                got = c.is_signed ? int64_t(int16_t(value)) : int64_t(uint16_t(value));
            if (c.bits == 32 && c.is_signed) got = int32_t(value);
            EXPECT_EQ(got, c.value) << c.line;
            // Unlike the write evaluator, a successful read clears the abort code.
            EXPECT_EQ(abort, 0u) << c.line;
        }
    }
    // An abort keeps its code; a missing value address is reported only for
    // a reply with a value.
    uint32_t abort = 0;
    EXPECT_EQ(tcp_eval_number("[1] ERROR: 0x06010001", 32, 0, nullptr, &abort), 4);
    EXPECT_EQ(abort, 0x06010001u);
    EXPECT_EQ(tcp_eval_number("[1] 12", 32, 0, nullptr, &abort), -94);
    // Only the value's own width is written.
    uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // The 0xAA filling shows how far the write goes: with 8 bits the second byte must stay as it
    // was.
    EXPECT_EQ(tcp_eval_number("[1] 0x12", 8, 0, bytes, &abort), 0);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0xAA);
}

TEST(GatewayEval, DomainAndText) {
    uint8_t data[8] = {};
    int16_t length = -1;
    uint32_t abort = 7;
    EXPECT_EQ(tcp_eval_domain("[1] AQI=\r\n", &length, data, 8, &abort), 0);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 2);
    EXPECT_EQ(abort, 0u);
    std::memset(data, 0, sizeof data);
    // A buffer that is too small is no error here: the data is cut and the length is the number of
    // bytes stored, 1 of 2. This differs from a line cut at its limit, which is a format error.
    EXPECT_EQ(tcp_eval_domain("[1] AQI=", &length, data, 1, &abort), 0);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 0) << "nothing beyond the buffer's size";
    EXPECT_EQ(tcp_eval_domain("[1] Error: 0x06020000", &length, data, 8, &abort), 4);
    EXPECT_EQ(abort, 0x06020000u);
    EXPECT_EQ(tcp_eval_domain("[1] ERROR: 101", &length, data, 8, &abort), -701);
    // An empty body is a format error, the line end included: CR LF is not
    // body (a zero-length domain is sent as "=").
    for (const char *empty : {"[1] ", "[1] \r\n", "[1]\t\r\n"}) {
        length = 5;
        EXPECT_EQ(tcp_eval_domain(empty, &length, data, 8, &abort), -70) << empty;
        // A format error leaves the caller's length unchanged.
        EXPECT_EQ(length, 5) << empty;
        EXPECT_EQ(tcp_eval_text(empty, reinterpret_cast<char *>(data), 8, &abort), -70) << empty;
    }
    // A lone "=" is how a valid domain of zero bytes is told from a missing body.
    EXPECT_EQ(tcp_eval_domain("[1] =", &length, data, 8, &abort), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(tcp_eval_domain("[1] YWJj", nullptr, data, 8, &abort), -94);
    EXPECT_EQ(tcp_eval_domain("[1] YWJj", &length, nullptr, 8, &abort), -94);

    const struct {
        const char *line;
        // The size includes the terminating NUL, so 4 leaves room for "abc".
        int16_t size;
        const char *text;
    } texts[] = {
        {"[1] \"a \"\"b\"\" c\"\r\n", 64, "a \"b\" c"},
        {"[1] \"\"\"\"\"\"\"\"", 64, "\"\"\""},
        {"[1] \"no end\r\n", 64, "no end"},
        {"[1] v1.0 and more", 64, "v1.0"},
        {"[1] \"abcdef\"", 4, "abc"},
        {"[1] \"caf\xC3\xA9\"", 64, "caf"},
    };
    for (const auto &t : texts) {
        char buffer[64];
        // Filled with a letter so that the comparison succeeds only if the evaluator ended the
        // text itself.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(tcp_eval_text(t.line, buffer, t.size, &abort), 0) << t.line;
        EXPECT_STREQ(buffer, t.text) << t.line;
    }
    char untouched[2] = {'x', 'x'};
    // With size 0 there is no room even for the NUL, so nothing is written, yet the call succeeds.
    EXPECT_EQ(tcp_eval_text("[1] abc", untouched, 0, &abort), 0);
    EXPECT_EQ(untouched[0], 'x');
    EXPECT_EQ(tcp_eval_text("[1] abc", nullptr, 8, &abort), -94);
    EXPECT_EQ(tcp_eval_text("[1]", untouched, 2, &abort), -70);
}

TEST(GatewayEval, MessagesAndRemoteReplies) {
    uint16_t id = 0;
    int16_t length = 0;
    uint8_t data[8] = {};
    // A bare "ok" in place of a message has its own result, -30, apart from the format error that
    // other unknown text gives.
    EXPECT_EQ(tcp_eval_message("[1] ok", &id, &length, data), -30);
    EXPECT_EQ(tcp_eval_message("[1] 0x181 3 0x12 0x34 0x56", &id, &length, data), 0);
    EXPECT_EQ(id, 0x181);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 3), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    // The announced length must be met: 3 with only two bytes is malformed, as is 0x345, which
    // does not fit a byte.
    EXPECT_EQ(tcp_eval_message("[1] 0x181 3 0x12 0x34", &id, &length, data), -70);
    EXPECT_EQ(tcp_eval_message("[1] 0x181 2 0x12 0x345", &id, &length, data), -70);
    EXPECT_EQ(tcp_eval_message("[1] 0x181 200 1 2 3 4 5 6 7 8", &id, &length, data), 0)
        << "at most 8 data bytes are read";
    EXPECT_EQ(tcp_eval_message("[1] ERROR: 0x6020000", &id, &length, data), -600 - 0x6020000);
    EXPECT_EQ(tcp_eval_message("[1] 0x181 0", nullptr, &length, data), -94);
    EXPECT_EQ(tcp_eval_message("[1] what", &id, &length, data), -70);

    length = 1;
    EXPECT_EQ(tcp_eval_remote("[1] 2 0x12 0x34", &length, data), 0);
    // The length becomes the one in the reply, and both bytes are stored although 1 was asked for.
    // The buffer must therefore have room for what the reply carries.
    EXPECT_EQ(length, 2);
    EXPECT_EQ(data[1], 0x34);
    // "OK" carries no data, so it is malformed here, whereas the message evaluator gives it a
    // result of its own.
    EXPECT_EQ(tcp_eval_remote("[1] OK", &length, data), -70);
    EXPECT_EQ(tcp_eval_remote("[1] ERROR: 103", &length, data), -703);
    EXPECT_EQ(tcp_eval_remote("[1] 1 5", nullptr, data), -94);
    length = 1;
    EXPECT_EQ(tcp_eval_remote("[1] 1 5", &length, nullptr), -94);
    // Nothing requested and no buffer, but the reply carries data: nothing
    // may be written.
    length = 0;
    EXPECT_EQ(tcp_eval_remote("[1] 1 5", &length, nullptr), -94);
    // A null buffer is accepted as long as the reply brings no bytes.
    EXPECT_EQ(tcp_eval_remote("[1] 0", &length, nullptr), 0);
}

TEST(GatewayEval, SequenceOfALine) {
    // Returns 0 when the line has no readable number. It is stricter than the evaluators about a
    // blank before the bracket, but lets a negative number through, which they refuse. The usual
    // bases apply, so [010] is 8.
    EXPECT_EQ(tcp_line_sequence("[12] OK"), 12);
    EXPECT_EQ(tcp_line_sequence("[ 0x1F] OK"), 31);
    EXPECT_EQ(tcp_line_sequence("[010] OK"), 8);
    EXPECT_EQ(tcp_line_sequence("[-3] OK"), -3);
    EXPECT_EQ(tcp_line_sequence(" [12] OK"), 0);
    EXPECT_EQ(tcp_line_sequence("12 OK"), 0);
    EXPECT_EQ(tcp_line_sequence("[x] OK"), 0);
    EXPECT_NE(tcp_line_sequence("[99999999999999999999] OK"), 99999999999999999 % 0x100000000);
}

std::string encode(const std::vector<uint8_t> &bytes) {
    std::string s(b64_encoded_size(bytes.size()), '?');
    // The string starts at the size b64_encoded_size gives and is then shortened to the count the
    // encoder returns.
    s.resize(b64_encode(bytes.data(), bytes.size(), s.data(), s.size()));
    return s;
}

std::vector<uint8_t> decode(const char *text, int size = 64) {
    std::vector<uint8_t> out(size_t(size > 0 ? size : 0));
    // A negative size is passed on unchanged, although the vector is then empty, so that the
    // decoder's own handling of it is tested. It must return 0 in that case.
    out.resize(size_t(b64_decode(text, out.data(), size, nullptr, nullptr)));
    return out;
}

TEST(GatewayEval, Base64BothWays) {
    EXPECT_EQ(encode({'a', 'b', 'c'}), "YWJj");
    EXPECT_EQ(encode({1, 2}), "AQI=");
    EXPECT_EQ(encode({0xFF}), "/w==");
    EXPECT_EQ(encode({}), "");
    EXPECT_EQ(encode({0xFB, 0xFF, 0xBF}), "+/+/");

    EXPECT_EQ(decode("YWJj"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(decode("  AQI=\r\n"), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(decode("/w=="), (std::vector<uint8_t>{0xFF}));
    // Partial final groups: spare bits that are not zero give one byte more;
    // a single character gives its six bits in the high part of a byte.
    EXPECT_EQ(decode("AQI"), (std::vector<uint8_t>{1, 2}));
    // The three characters carry 18 bits: two full bytes, then the spare bits 01, which are moved
    // to the top of an extra byte, 0x40. In "AQI" the spare bits are 00 and no byte is added.
    EXPECT_EQ(decode("AQJ"), (std::vector<uint8_t>{1, 2, 0x40}));
    EXPECT_EQ(decode("AQ"), (std::vector<uint8_t>{1}));
    EXPECT_EQ(decode("AR"), (std::vector<uint8_t>{1, 0x10}));
    EXPECT_EQ(decode("B"), (std::vector<uint8_t>{0x04}));
    EXPECT_EQ(decode("YWJj YWJj"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(decode("YWJj", 2), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(decode("YWJj", 0), (std::vector<uint8_t>{}));
    EXPECT_EQ(decode("YWJj", -5), (std::vector<uint8_t>{}));
    size_t total = 0;
    const char *end = nullptr;
    const char *text = "AQI==x";
    // With no output buffer the decoder still counts the bytes the text holds, 2, and reports
    // where it stopped, after both padding characters although one would do.
    b64_decode(text, nullptr, 0, &total, &end);
    EXPECT_EQ(total, 2u);
    EXPECT_STREQ(end, "x");

    // Every byte value and every final group length survives a round trip.
    std::vector<uint8_t> all;
    // 7 is odd, so multiplying by it modulo 256 repeats nothing, and the 256 entries are the 256
    // byte values in mixed order.
    for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i * 7 + 3));
    for (size_t n = 0; n <= 12; ++n) {
        // The slice from n * 13 to n * 14 has n bytes and starts elsewhere for each n. The largest
        // end is 168, inside the vector.
        const std::vector<uint8_t> part(all.begin() + long(n * 13), all.begin() + long(n * 14));
        EXPECT_EQ(decode(encode(part).c_str(), 300), part) << n;
    }
    EXPECT_EQ(decode(encode(all).c_str(), 300), all);
    // Output that is too small for the text is cut, never overrun.
    char small[5] = {'#', '#', '#', '#', '#'};
    EXPECT_EQ(b64_encode(all.data(), 3, small, 4), 4u);
    // Three bytes fill the four characters exactly, and no NUL follows them, so a caller has to go
    // by the returned count.
    EXPECT_EQ(small[4], '#');
}

} // namespace
