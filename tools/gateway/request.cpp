// Reading the request lines of the gateway protocol (see request.h).
#include "tools/gateway/request.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "gateways/tcp/base64.h"
#include "gateways/tcp/tcp_eval.h"
#include "platform/co_proto.h"
#include "platform/text.h"

namespace gateway {

namespace {

// Separates the words of a request. Any other control byte, NUL included, counts as part of a
// word.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; } // CR: a line end left over

// The lengths are compared first because the views have no terminator and the comparison reads
// a.size() characters from both. It also keeps r from matching read.
bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && plat_ascii_equal_n(a.data(), b.data(), a.size());
}

// A cursor over the line.
class Words {
public:
    // Holds a view and copies nothing, so the line has to outlive the cursor.
    explicit Words(std::string_view line) : s_(line) {}

    void skip() {
        while (p_ < s_.size() && blank(s_[p_])) ++p_;
    }
    // Moves past blanks before it answers, so blanks at the end of a line do not count as unread
    // text.
    bool at_end() {
        skip();
        return p_ >= s_.size();
    }
    char peek() {
        skip();
        return p_ < s_.size() ? s_[p_] : '\0';
    }
    // The next blank-separated word ("" at the end).
    std::string_view word() {
        skip();
        const size_t start = p_;
        while (p_ < s_.size() && !blank(s_[p_])) ++p_;
        return s_.substr(start, p_ - start);
    }
    // The next word without consuming it.
    std::string_view peek_word() {
        const size_t save = p_;
        const std::string_view w = word();
        p_ = save;
        return w;
    }
    // The next word when it is a number of the gateway's syntax.
    bool number(int bits, bool is_signed, uint64_t &value) {
        const size_t save = p_;
        // Copied into a string because tcp_number reads from a plain pointer and needs a
        // terminator, which a view into the line lacks.
        const std::string w(word());
        const char *q = w.c_str();
        // The whole word, also when it holds a NUL byte.
        if (!w.empty() && tcp_number(&q, bits, is_signed, &value) && q == w.c_str() + w.size())
            return true;
        // A word that is no such number is left unread, so the caller can try another reading of
        // it.
        p_ = save;
        return false;
    }
    // Whether the next word is a number (of any width); nothing is consumed.
    bool number_follows() {
        const size_t save = p_;
        uint64_t v;
        // Two tries cover the full range: the signed one takes negative numbers, the unsigned one
        // those above the signed 64-bit maximum.
        const bool yes = number(64, true, v) || number(64, false, v);
        p_ = save;
        return yes;
    }
    // Leaves the cursor where the text starts. A caller that uses up the text must call
    // consume_all, or parse_request finds words left over and refuses the line.
    std::string_view rest() {
        skip();
        return s_.substr(p_);
    }
    void consume_all() { p_ = s_.size(); }

private:
    std::string_view s_;
    size_t p_ = 0;
};

// One type word and how its value is handled. bytes is the fixed size on the wire, or 0 where the
// value itself sets the length; hex_reply does not affect how a written value is parsed.
struct TypeName {
    const char *word;
    Type type;
    int bytes;
    bool hex_reply;
};

constexpr TypeName kTypes[] = {
    {"b", Type::Boolean, 1, false},      {"u8", Type::Unsigned, 1, false},
    {"u16", Type::Unsigned, 2, false},   {"u24", Type::Unsigned, 3, false},
    {"u32", Type::Unsigned, 4, false},   {"u40", Type::Unsigned, 5, false},
    {"u48", Type::Unsigned, 6, false},   {"u56", Type::Unsigned, 7, false},
    {"u64", Type::Unsigned, 8, false},   {"i8", Type::Integer, 1, false},
    {"i16", Type::Integer, 2, false},    {"i24", Type::Integer, 3, false},
    {"i32", Type::Integer, 4, false},    {"i40", Type::Integer, 5, false},
    {"i48", Type::Integer, 6, false},    {"i56", Type::Integer, 7, false},
    {"i64", Type::Integer, 8, false},    {"x8", Type::Unsigned, 1, true},
    {"x16", Type::Unsigned, 2, true},    {"x32", Type::Unsigned, 4, true},
    {"x64", Type::Unsigned, 8, true},    {"r32", Type::Real32, 4, false},
    {"r64", Type::Real64, 8, false},     {"vs", Type::VisibleString, 0, false},
    {"os", Type::OctetString, 0, false}, {"us", Type::UnicodeString, 0, false},
    {"d", Type::Domain, 0, false},       {"hex", Type::Hex, 0, false},
};

// Data types of the protocol that this gateway does not carry.
constexpr const char *kOtherTypes[] = {"t", "td"};

// Only a read may leave the type out. For a write with nothing left, word() gives an empty word,
// which matches no type and ends as a syntax error.
int parse_type(Words &w, Request &r) {
    if (r.command == Command::Read && w.at_end()) { // no type: the bytes in hexadecimal
        r.type = Type::Hex;
        return 0;
    }
    const std::string_view t = w.word();
    for (const TypeName &n : kTypes)
        if (same_word(t, n.word)) {
            r.type = n.type;
            r.bytes = n.bytes;
            r.hex_reply = n.hex_reply;
            return 0;
        }
    // Looked up after the supported types, so that a type word of the protocol is answered as not
    // supported and an invented one as a syntax error.
    for (const char *o : kOtherTypes)
        if (same_word(t, o)) return kNotSupported;
    return kSyntaxError;
}

// Appends the lowest bytes of v, least significant first, as CANopen carries numbers: 0x1234 in
// two bytes becomes 34 12. Higher bits are dropped, so the caller must have checked the range.
void put_le(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Reads a floating-point number that must fill the whole word: 1.5 passes, 1.5x stops before last
// and fails. A value out of the type's range comes back as an error from from_chars. The decimal
// sign is a point whatever the locale.
template <class Real>
bool real(std::string_view word, Real &v) {
    const char *first = word.data();
    const char *last = first + word.size();
    if (first != last && *first == '+') ++first; // from_chars takes no plus sign
    auto [end, ec] = std::from_chars(first, last, v);
    return ec == std::errc() && end == last && first != last;
}

// Pairs of hexadecimal digits into r.data (blanks between the pairs when
// `spaced`); `""` is the empty value, as it is read back.
int hex_value(std::string_view hex, Request &r, bool spaced) {
    if (hex == "\"\"") return 0;
    if (hex.empty()) return kSyntaxError;
    // The step depends on what is found: one for a blank, two for a pair. Blanks may stand between
    // pairs but not inside one, so 12 34 gives two bytes while 1 234 fails at its first pair.
    for (size_t i = 0; i < hex.size();) {
        if (spaced && blank(hex[i])) {
            ++i;
            continue;
        }
        // A single digit is left at the end; without this test the next line would read past the
        // view.
        if (i + 1 >= hex.size()) return kSyntaxError;
        const int hi = plat_hex_digit(hex[i]), lo = plat_hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return kSyntaxError;
        r.data.push_back(uint8_t(hi << 4 | lo));
        i += 2;
    }
    return 0;
}

// A value in Base64 into r.data.  An empty value is written with nothing
// after the type, or as `""`.
int base64_value(Words &w, Request &r) {
    const std::string text(w.word());
    if (text == "\"\"") return 0;
    size_t total = 0;
    const char *end = nullptr;
    // The first pass has no buffer and only reports the decoded size and where decoding stopped.
    // The second pass below fills r.data, which has been given exactly that size.
    b64_decode(text.c_str(), nullptr, 0, &total, &end);
    // Decoding must have reached the end of the word, so a foreign character or a NUL byte in the
    // middle is refused and not cut off there.
    if (size_t(end - text.c_str()) != text.size()) return kSyntaxError;
    // Counts the characters before any padding. Four of them make three bytes, two or three left
    // over make one or two more, and a single one, as with five characters, is refused.
    const size_t run = text.find('=') == std::string::npos ? text.size() : text.find('=');
    if (run % 4 == 1) return kSyntaxError; // six bits cannot make a byte
    r.data.resize(total);
    b64_decode(text.c_str(), r.data.data(), int(total), nullptr, nullptr);
    return 0;
}

// The value of a write, from the rest of the line, into r.data.
int parse_value(Words &w, Request &r, const Dialect &dialect) {
    switch (r.type) {
        case Type::Boolean:
        case Type::Unsigned:
        case Type::Integer: {
            uint64_t v;
            // The width comes from the type's size, so a value too large for it is refused here
            // and not truncated by put_le.
            if (!w.number(r.bytes * 8, r.type == Type::Integer, v)) return kSyntaxError;
            // A Boolean is read as an 8-bit number first, so 2 to 255 have to be sorted out
            // separately.
            if (r.type == Type::Boolean && v > 1) return kSyntaxError;
            put_le(r.data, v, r.bytes);
            return 0;
        }
        case Type::Real32: {
            float f;
            if (!real(w.word(), f)) return kSyntaxError;
            uint32_t bits;
            // Copies the bit pattern instead of converting the value: 1.5 is 0x3FC00000 and goes
            // out as 00 00 C0 3F.
            std::memcpy(&bits, &f, 4);
            put_le(r.data, bits, 4);
            return 0;
        }
        case Type::Real64: {
            double d;
            if (!real(w.word(), d)) return kSyntaxError;
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put_le(r.data, bits, 8);
            return 0;
        }
        case Type::VisibleString: {
            const std::string_view s = w.rest();
            if (s.empty()) return kSyntaxError;
            // Unquoted text is a single word. Further words stay unread, and parse_request then
            // refuses the line.
            if (s[0] != '"') {
                const std::string_view one = w.word();
                r.data.assign(one.begin(), one.end());
                return 0;
            }
            size_t i = 1;
            // Inside the quotes a doubled quote stands for one: "a""b" stores a"b. The loop leaves
            // i on the closing quote, and a pair of quotes with nothing between them gives an
            // empty value.
            for (;; ++i) {
                if (i >= s.size()) return kSyntaxError; // no closing quote
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') ++i;
                    else break;
                }
                r.data.push_back(uint8_t(s[i]));
            }
            // The cursor is moved to the end, so parse_request can no longer see text after the
            // closing quote; the loop below looks for it instead.
            w.consume_all();
            for (++i; i < s.size(); ++i)
                if (!blank(s[i])) return kSyntaxError;
            return 0;
        }
        case Type::OctetString:
            // The dialect changes the notation of octet strings only; unicode strings and domains
            // stay in Base64.
            if (dialect.octet_hex) return hex_value(w.word(), r, false);
            return base64_value(w, r);
        case Type::UnicodeString:
        case Type::Domain: return base64_value(w, r);
        case Type::Hex: {
            const std::string_view rest = w.rest();
            w.consume_all();
            return hex_value(rest, r, true);
        }
    }
    return kSyntaxError;
}

// Optional numbers of an LSS request into r.lss, at most `most`, each of
// `bits`.  False for a word that is not such a number.
bool optional_numbers(Words &w, Request &r, int most, int bits, int &count) {
    count = 0;
    uint64_t v;
    // Stops at most numbers and leaves any further word for parse_request to refuse. most must not
    // exceed the size of r.lss.
    while (count < most && !w.at_end()) {
        if (!w.number(bits, false, v)) return false;
        r.lss[count++] = uint32_t(v);
    }
    return true;
}

// Handles the LSS commands. The result is 0 for a valid one, an error number for a bad one, and -1
// when cmd is none of them, which lets parse_command go on to its own answer.
int parse_lss(Words &w, Request &r, std::string_view cmd) {
    auto is = [&](const char *word) { return same_word(cmd, word); };
    uint64_t v = 0;
    int count = 0;
    if (is("lss_switch_glob")) {
        if (!w.number(8, false, v) || v > 1) return kSyntaxError;
        r.command = Command::LssSwitchGlobal;
        r.number = uint32_t(v);
    } else if (is("lss_switch_sel")) {
        // All parts of the identity must be given; a missing one is a syntax error.
        for (uint32_t &part : r.lss) {
            if (!w.number(32, false, v)) return kSyntaxError;
            part = uint32_t(v);
        }
        r.command = Command::LssSwitchSelective;
    } else if (is("lss_set_node")) {
        // Read with 32 bits although a node-id is small: 300 is thus answered as an unsupported
        // node and not as a syntax error.
        if (!w.number(32, false, v)) return kSyntaxError;
        if ((v < CO_NODE_ID_MIN || v > CO_NODE_ID_MAX) && v != CO_NODE_ID_UNCONFIGURED)
            return kUnsupportedNode;
        r.command = Command::LssSetNode;
        r.number = uint32_t(v);
    } else if (is("lss_conf_bitrate")) {
        // Two numbers follow the command: the bit-rate table and then the index in it. Only the
        // index is stored.
        if (!w.number(8, false, v)) return kSyntaxError;
        if (v != 0) return kNotSupported; // only the standard table
        if (!w.number(8, false, v)) return kSyntaxError;
        r.command = Command::LssConfigureBitRate;
        r.number = uint32_t(v);
    } else if (is("lss_activate_bitrate")) {
        if (!w.number(16, false, v)) return kSyntaxError;
        r.command = Command::LssActivateBitRate;
        r.number = uint32_t(v);
    } else if (is("lss_store")) {
        r.command = Command::LssStore;
    } else if (is("lss_inquire_addr")) {
        if (!optional_numbers(w, r, 1, 8, count)) return kSyntaxError;
        if (count && r.lss[0] > 3) return kSyntaxError;
        // -1 marks a request without a number, since 0 to 3 are all valid choices.
        r.lss_sub = count ? int(r.lss[0]) : -1;
        r.command = Command::LssInquireAddress;
    } else if (is("lss_get_node")) {
        r.command = Command::LssGetNode;
    } else if (is("_lss_fastscan")) {
        if (!optional_numbers(w, r, 1, 16, count)) return kSyntaxError;
        r.command = Command::LssFastscan;
    } else if (is("lss_allnodes")) {
        // TIME-OUT [FIRST STORE [four pairs of scan type and identity part]]
        uint32_t all[11] = {};
        int n = 0;
        while (n < 11 && !w.at_end()) {
            if (!w.number(32, false, v)) return kSyntaxError;
            all[n++] = uint32_t(v);
        }
        // Valid counts are 0, 1, 3 and 11. FIRST without STORE makes 2, and 4 to 10 mean
        // incomplete pairs.
        if (n == 2 || (n > 3 && n != 11)) return kSyntaxError;
        if (n == 11) return kNotSupported; // identity parts known before the scan
        if (n >= 1 && all[0] > 0xFFFF) return kSyntaxError;
        if (n >= 3 && (all[1] < CO_NODE_ID_MIN || all[1] > CO_NODE_ID_MAX)) return kUnsupportedNode;
        if (n >= 3 && all[2] > 1) return kSyntaxError;
        // Fills in what was left out, so the request carries all three values whichever short form
        // was used.
        r.lss[0] = n >= 1 ? all[0] : 0;
        r.lss[1] = n >= 3 ? all[1] : 2; // node-ids from 2 on: 1 is often the master's
        r.lss[2] = n >= 3 ? all[2] : 1;
        r.command = Command::LssAllNodes;
    } else {
        return -1;
    }
    return 0;
}

// Reads the command word and its arguments into r and returns 0 or an error number. r.command may
// be set before the arguments are checked, so r is a valid request only when the result is 0.
// Apart from help, surplus words are left for parse_request to refuse.
int parse_command(Words &w, Request &r, bool node_given, const Dialect &dialect) {
    const std::string_view cmd = w.word();
    uint64_t v = 0;
    auto is = [&](const char *word) { return same_word(cmd, word); };
    if (is("read") || is("r") || is("write") || is("w")) {
        r.command = is("read") || is("r") ? Command::Read : Command::Write;
        // The widths do the range check: an index above 0xFFFF or a subindex above 0xFF is a
        // syntax error, so the casts lose nothing.
        if (!w.number(16, false, v)) return kSyntaxError;
        r.index = uint16_t(v);
        if (!w.number(8, false, v)) return kSyntaxError;
        r.subindex = uint8_t(v);
        if (const int e = parse_type(w, r)) return e;
        if (r.command == Command::Write)
            if (const int e = parse_value(w, r, dialect)) return e;
        return 0;
    }
    if (is("start")) r.command = Command::Start;
    else if (is("stop")) r.command = Command::Stop;
    else if (is("preop") || is("preoperational")) r.command = Command::PreOperational;
    else if (is("reset")) {
        const std::string_view what = w.word();
        if (same_word(what, "node")) r.command = Command::ResetNode;
        else if (same_word(what, "comm") || same_word(what, "communication"))
            r.command = Command::ResetCommunication;
        else return kSyntaxError;
    } else if (is("init")) {
        // A bit rate belongs to the whole bus, so a node in front of the command is refused.
        if (node_given || !w.number(8, false, v)) return kSyntaxError;
        // Tested before the range check, which would otherwise call this value a syntax error.
        if (v == CO_BAUD_INDEX_MAX + 1) return kNotSupported; // automatic bit-rate detection
        if (v > CO_BAUD_INDEX_MAX) return kSyntaxError;
        r.command = Command::Init;
        r.number = uint32_t(v);
    } else if (is("set")) {
        const std::string_view what = w.word();
        if (node_given) return kSyntaxError;
        if (same_word(what, "sdo_timeout")) {
            if (!w.number(16, false, v)) return kSyntaxError;
            r.command = Command::SetSdoTimeout;
        } else if (same_word(what, "node")) {
            if (!w.number(32, false, v)) return kSyntaxError;
            if (v < CO_NODE_ID_MIN || v > CO_NODE_ID_MAX) return kUnsupportedNode;
            r.command = Command::SetNode;
        } else if (same_word(what, "network")) {
            // Read with 32 bits for the same reason as a node-id: a large number gets the answer
            // about the net.
            if (!w.number(32, false, v)) return kSyntaxError;
            if (v != kNetwork) return kUnsupportedNet;
            r.command = Command::SetNetwork;
        } else if (same_word(what, "sdo_block")) {
            if (!w.number(8, false, v) || v > 1) return kSyntaxError;
            r.command = Command::SetSdoBlock;
        } else {
            return kNotSupported;
        }
        // Shared by the branches above, each of which has left its checked number in v.
        r.number = uint32_t(v);
    } else if (is("send")) {
        if (node_given || !w.number(16, false, v) || v > CO_COBID_MAX) return kSyntaxError;
        r.id = uint16_t(v);
        r.command = Command::Send;
        // Only looked at, because without rtr this word is the length and has to stay unread.
        if (same_word(w.peek_word(), "rtr")) {
            w.word();
            r.command = Command::SendRemote;
        }
        if (!w.number(8, false, v) || v > 8) return kSyntaxError;
        r.length = int16_t(v);
        // A data frame needs exactly as many bytes as its length says: send 0x181 2 0x12 0x34
        // fills two, one byte fewer is a syntax error, and one more is refused as leftover text. A
        // remote frame carries a length but no bytes.
        if (r.command == Command::Send)
            for (int i = 0; i < r.length; ++i) {
                if (!w.number(8, false, v)) return kSyntaxError;
                r.frame[i] = uint8_t(v);
            }
    } else if (is("help")) {
        if (node_given) return kSyntaxError;
        const std::string_view topic = w.word();
        if (same_word(topic, "datatype")) r.topic = HelpTopic::DataTypes;
        else if (same_word(topic, "lss")) r.topic = HelpTopic::Lss;
        w.consume_all(); // any other topic: the general text
        r.command = Command::Help;
    } else if (is("receive") || is("recv")) {
        if (node_given) return kSyntaxError;
        r.command = Command::Receive;
    } else if (is("info")) {
        if (node_given) return kSyntaxError;
        const std::string_view what = w.word();
        r.command = Command::Info;
        if (same_word(what, "firmware")) r.info = Info::Firmware;
        else if (same_word(what, "hardware")) r.info = Info::Hardware;
        else if (same_word(what, "copyright")) r.info = Info::Copyright;
        else if (same_word(what, "version")) r.info = Info::Version;
        else return kNotSupported;
    } else if (const int e = parse_lss(w, r, cmd); e >= 0) {
        // LSS addresses devices by identity and state: a node-id before
        // the command is accepted and not used.
        return e;
    } else {
        // A word is a command this gateway does not offer; anything else is
        // not a request at all.
        const char c = cmd.empty() ? '\0' : plat_ascii_lower(cmd[0]);
        // The first letter decides, so 5 fly is answered as not supported and 5 ? as a syntax
        // error.
        return c >= 'a' && c <= 'z' ? kNotSupported : kSyntaxError;
    }
    return 0;
}

// The line without its comment: from a '#' that begins a word outside a
// quoted text to the end of the line.
std::string_view without_comment(std::string_view line) {
    bool quoted_text = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // Needed for both marks: in ab#1 the # is part of the word, and a quote in the middle of a
        // word opens no text.
        const bool word_start = i == 0 || blank(line[i - 1]);
        if (quoted_text) {
            if (line[i] != '"') continue;
            // Skips the second quote of a pair, which would otherwise end the text early and let a
            // # behind it cut the value.
            if (i + 1 < line.size() && line[i + 1] == '"') ++i; // a doubled quote
            else quoted_text = false;
        } else if (line[i] == '"' && word_start) {
            quoted_text = true;
        } else if (line[i] == '#' && word_start) {
            return line.substr(0, i);
        }
    }
    return line;
}

// The sequence number between the brackets as the reply carries it: in
// decimal, whatever notation the request used.
bool parse_sequence(std::string_view text, std::string &sequence) {
    std::string seq(text);
    while (!seq.empty() && blank(seq.back())) seq.pop_back();
    size_t first = 0;
    while (first < seq.size() && blank(seq[first])) ++first;
    seq.erase(0, first);
    if (seq.empty()) return false;
    const char *const end = seq.c_str() + seq.size();
    const char *q = seq.c_str();
    uint64_t v;
    // Unsigned is tried first, then signed, and each must use up the whole text: 0x10 becomes 16
    // and -1 stays -1.
    if (tcp_number(&q, 32, 0, &v) && q == end) {
        sequence = std::to_string(v);
        return true;
    }
    q = seq.c_str();
    if (!(tcp_number(&q, 32, 1, &v) && q == end)) return false;
    // Narrowing through uint32_t takes the low 32 bits before they are read as signed, which
    // brings back the minus sign.
    sequence = std::to_string(int32_t(uint32_t(v)));
    return true;
}

} // namespace

// Works from left to right: comment, sequence number, net and node, command, end of line.
// r.sequence is filled before the later checks, so even a refused request can be answered under
// its number. An empty line returns 0 with r in its initial state.
int parse_request(std::string_view line, Request &r, const Dialect &dialect) {
    r = Request{};
    Words w(without_comment(line));
    if (w.at_end()) return 0; // an empty line, or a comment alone
    if (w.peek() == '[') {
        const std::string_view rest = w.rest();
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) return kSyntaxError;
        // close is at least 1 because the text starts with the bracket, so close - 1 does not
        // wrap; an empty pair of brackets is refused.
        if (!parse_sequence(rest.substr(1, close - 1), r.sequence)) return kSyntaxError;
        w = Words(rest.substr(close + 1));
        if (w.at_end()) return kSyntaxError;
    }
    bool node_given = false;
    // Asks for a number of any width, so a negative or oversized one is treated as a bad node and
    // not as a command word.
    if (w.number_follows()) {
        uint64_t first, second;
        if (!w.number(32, false, first)) return kSyntaxError;
        // One number is the node; of two, the first is the net and the second the node.
        if (w.number_follows()) {
            if (!w.number(32, false, second)) return kSyntaxError;
            if (first != kNetwork) return kUnsupportedNet;
            first = second;
        }
        // 0 passes, as it addresses all nodes; the test at the end refuses it for read and write.
        if (first > CO_NODE_ID_MAX) return kUnsupportedNode;
        r.node = int(first);
        node_given = true;
    }
    if (const int e = parse_command(w, r, node_given, dialect)) return e;
    // Catches surplus words for the commands in one place, such as now in 5 start now.
    if (!w.at_end()) return kSyntaxError;
    const bool sdo = r.command == Command::Read || r.command == Command::Write;
    // An SDO transfer is a dialogue with one device, so it cannot go to all nodes at once.
    if (sdo && r.node == int(CO_NODE_ID_ALL)) return kUnsupportedNode;
    return 0;
}

// Puts a reply into its final form. With sequence 7, a body of #a, a line feed and OK keeps the
// note line as it is and continues with [7] OK and the line end.
std::string reply_line(const Request &request, std::string_view body) {
    std::string out;
    // The 5 covers the two brackets, the blank and the CR LF.
    out.reserve(body.size() + request.sequence.size() + 5);
    // Notes first, then the reply proper with its sequence number.
    size_t at = 0;
    while (at < body.size() && body[at] == '#') {
        const size_t lf = body.find('\n', at);
        // A # text without a line feed is not a note before the reply but the reply itself, and
        // gets the sequence number.
        if (lf == std::string_view::npos) break;
        at = lf + 1;
    }
    out += body.substr(0, at);
    if (!request.sequence.empty()) {
        out += '[';
        out += request.sequence;
        out += "] ";
    }
    out += body.substr(at);
    out += "\r\n";
    return out;
}

// Returns null for a number without a text; error_body relies on that to print the bare number.
const char *gateway_error_text(uint32_t number) {
    switch (number) {
        case 100: return "Request not supported.";
        case 101: return "Syntax error.";
        case 102: return "Request not processed due to internal state.";
        case 103: return "Time-out.";
        case 104: return "No default net set.";
        case 105: return "No default node set.";
        case 106: return "Unsupported net.";
        case 107: return "Unsupported node.";
        case 501: return "LSS implementation- / manufacturer-specific error.";
        case 502: return "LSS node-ID not supported.";
        case 503: return "LSS bit-rate not supported.";
        case 504: return "LSS parameter storing failed.";
        case 505: return "LSS command failed because of media error.";
        default: return nullptr;
    }
}

// The flag tells two number ranges apart: SDO abort codes are printed as eight hexadecimal digits,
// gateway errors in decimal. So 101 gives ERROR: 101 #Syntax error., and a number without a text
// ends after the number.
std::string error_body(uint32_t number_or_abort, bool abort) {
    char text[160];
    const char *said = abort ? nullptr : gateway_error_text(number_or_abort);
    if (abort)
        std::snprintf(text, sizeof text, "ERROR: 0x%08X #%s", unsigned(number_or_abort),
                      co_sdo_ac_str(number_or_abort));
    else if (said)
        std::snprintf(text, sizeof text, "ERROR: %u #%s", unsigned(number_or_abort), said);
    else std::snprintf(text, sizeof text, "ERROR: %u", unsigned(number_or_abort));
    return text;
}

// The reverse of the quoted form parse_value reads: a"b becomes "a""b", and empty text becomes a
// pair of quotes.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace gateway
