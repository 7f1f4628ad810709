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

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; } // CR: a line end left over

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && plat_ascii_equal_n(a.data(), b.data(), a.size());
}

// A cursor over the line.
class Words {
public:
    explicit Words(std::string_view line) : s_(line) {}

    void skip() {
        while (p_ < s_.size() && blank(s_[p_])) ++p_;
    }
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
        const std::string w(word());
        const char *q = w.c_str();
        // The whole word, also when it holds a NUL byte.
        if (!w.empty() && tcp_number(&q, bits, is_signed, &value) && q == w.c_str() + w.size())
            return true;
        p_ = save;
        return false;
    }
    // Whether the next word is a number (of any width); nothing is consumed.
    bool number_follows() {
        const size_t save = p_;
        uint64_t v;
        const bool yes = number(64, true, v) || number(64, false, v);
        p_ = save;
        return yes;
    }
    std::string_view rest() {
        skip();
        return s_.substr(p_);
    }
    void consume_all() { p_ = s_.size(); }

private:
    std::string_view s_;
    size_t p_ = 0;
};

struct TypeName {
    const char *word;
    Type type;
    int bytes;
};

constexpr TypeName kTypes[] = {
    {"b", Type::Boolean, 1},    {"u8", Type::Unsigned, 1},      {"u16", Type::Unsigned, 2},
    {"u24", Type::Unsigned, 3}, {"u32", Type::Unsigned, 4},     {"u40", Type::Unsigned, 5},
    {"u48", Type::Unsigned, 6}, {"u56", Type::Unsigned, 7},     {"u64", Type::Unsigned, 8},
    {"i8", Type::Integer, 1},   {"i16", Type::Integer, 2},      {"i24", Type::Integer, 3},
    {"i32", Type::Integer, 4},  {"i40", Type::Integer, 5},      {"i48", Type::Integer, 6},
    {"i56", Type::Integer, 7},  {"i64", Type::Integer, 8},      {"r32", Type::Real32, 4},
    {"r64", Type::Real64, 8},   {"vs", Type::VisibleString, 0}, {"os", Type::OctetString, 0},
    {"d", Type::Domain, 0},
};

// Data types of the protocol that this gateway does not carry.
constexpr const char *kOtherTypes[] = {"t", "td", "us"};

int parse_type(Words &w, Request &r) {
    const std::string_view t = w.word();
    for (const TypeName &n : kTypes)
        if (same_word(t, n.word)) {
            r.type = n.type;
            r.bytes = n.bytes;
            return 0;
        }
    for (const char *o : kOtherTypes)
        if (same_word(t, o)) return kNotSupported;
    return kSyntaxError;
}

void put_le(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

template <class Real>
bool real(std::string_view word, Real &v) {
    const char *first = word.data();
    const char *last = first + word.size();
    if (first != last && *first == '+') ++first; // from_chars takes no plus sign
    auto [end, ec] = std::from_chars(first, last, v);
    return ec == std::errc() && end == last && first != last;
}

// The value of a write, from the rest of the line, into r.data.
int parse_value(Words &w, Request &r) {
    switch (r.type) {
        case Type::Boolean:
        case Type::Unsigned:
        case Type::Integer: {
            uint64_t v;
            if (!w.number(r.bytes * 8, r.type == Type::Integer, v)) return kSyntaxError;
            if (r.type == Type::Boolean && v > 1) return kSyntaxError;
            put_le(r.data, v, r.bytes);
            return 0;
        }
        case Type::Real32: {
            float f;
            if (!real(w.word(), f)) return kSyntaxError;
            uint32_t bits;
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
            if (s[0] != '"') {
                const std::string_view one = w.word();
                r.data.assign(one.begin(), one.end());
                return 0;
            }
            size_t i = 1;
            for (;; ++i) {
                if (i >= s.size()) return kSyntaxError; // no closing quote
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') ++i;
                    else break;
                }
                r.data.push_back(uint8_t(s[i]));
            }
            w.consume_all();
            for (++i; i < s.size(); ++i)
                if (!blank(s[i])) return kSyntaxError;
            return 0;
        }
        case Type::OctetString: {
            const std::string_view hex = w.word();
            if (hex == "\"\"") return 0; // empty, as it is read back
            if (hex.empty() || hex.size() % 2) return kSyntaxError;
            for (size_t i = 0; i < hex.size(); i += 2) {
                const int hi = plat_hex_digit(hex[i]), lo = plat_hex_digit(hex[i + 1]);
                if (hi < 0 || lo < 0) return kSyntaxError;
                r.data.push_back(uint8_t(hi << 4 | lo));
            }
            return 0;
        }
        case Type::Domain: {
            // An empty domain is written as "d" with nothing after it.
            const std::string text(w.word());
            size_t total = 0;
            const char *end = nullptr;
            b64_decode(text.c_str(), nullptr, 0, &total, &end);
            if (size_t(end - text.c_str()) != text.size()) return kSyntaxError;
            const size_t run = text.find('=') == std::string::npos ? text.size() : text.find('=');
            if (run % 4 == 1) return kSyntaxError; // six bits cannot make a byte
            r.data.resize(total);
            b64_decode(text.c_str(), r.data.data(), int(total), nullptr, nullptr);
            return 0;
        }
    }
    return kSyntaxError;
}

int parse_command(Words &w, Request &r, bool node_given) {
    const std::string_view cmd = w.word();
    uint64_t v = 0;
    auto is = [&](const char *word) { return same_word(cmd, word); };
    if (is("read") || is("r") || is("write") || is("w")) {
        r.command = is("read") || is("r") ? Command::Read : Command::Write;
        if (!w.number(16, false, v)) return kSyntaxError;
        r.index = uint16_t(v);
        if (!w.number(8, false, v)) return kSyntaxError;
        r.subindex = uint8_t(v);
        if (const int e = parse_type(w, r)) return e;
        if (r.command == Command::Write)
            if (const int e = parse_value(w, r)) return e;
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
        if (node_given || !w.number(8, false, v)) return kSyntaxError;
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
            if (!w.number(8, false, v) || v < CO_NODE_ID_MIN || v > CO_NODE_ID_MAX)
                return kSyntaxError;
            r.command = Command::SetNode;
        } else if (same_word(what, "network")) {
            if (!w.number(32, false, v)) return kSyntaxError;
            if (v != kNetwork) return kNotSupported;
            r.command = Command::SetNetwork;
        } else {
            return kNotSupported;
        }
        r.number = uint32_t(v);
    } else if (is("send")) {
        if (node_given || !w.number(16, false, v) || v > CO_COBID_MAX) return kSyntaxError;
        r.id = uint16_t(v);
        r.command = Command::Send;
        if (same_word(w.peek_word(), "rtr")) {
            w.word();
            r.command = Command::SendRemote;
        }
        if (!w.number(8, false, v) || v > 8) return kSyntaxError;
        r.length = int16_t(v);
        if (r.command == Command::Send)
            for (int i = 0; i < r.length; ++i) {
                if (!w.number(8, false, v)) return kSyntaxError;
                r.frame[i] = uint8_t(v);
            }
    } else if (is("help")) {
        if (node_given) return kSyntaxError;
        w.consume_all(); // "help TOPIC": the one text covers every topic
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
    } else {
        // A word is a command this gateway does not offer; anything else is
        // not a request at all.
        const char c = cmd.empty() ? '\0' : plat_ascii_lower(cmd[0]);
        return c >= 'a' && c <= 'z' ? kNotSupported : kSyntaxError;
    }
    return 0;
}

// The line without its comment: from a '#' that begins a word outside a
// quoted text to the end of the line.
std::string_view without_comment(std::string_view line) {
    bool quoted_text = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const bool word_start = i == 0 || blank(line[i - 1]);
        if (quoted_text) {
            if (line[i] != '"') continue;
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
    if (tcp_number(&q, 32, 0, &v) && q == end) {
        sequence = std::to_string(v);
        return true;
    }
    q = seq.c_str();
    if (!(tcp_number(&q, 32, 1, &v) && q == end)) return false;
    sequence = std::to_string(int32_t(uint32_t(v)));
    return true;
}

} // namespace

int parse_request(std::string_view line, Request &r) {
    r = Request{};
    Words w(without_comment(line));
    if (w.at_end()) return 0; // an empty line, or a comment alone
    if (w.peek() == '[') {
        const std::string_view rest = w.rest();
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) return kSyntaxError;
        if (!parse_sequence(rest.substr(1, close - 1), r.sequence)) return kSyntaxError;
        w = Words(rest.substr(close + 1));
        if (w.at_end()) return kSyntaxError;
    }
    bool node_given = false;
    if (w.number_follows()) {
        uint64_t first, second;
        if (!w.number(8, false, first)) return kSyntaxError;
        if (w.number_follows()) {
            if (!w.number(8, false, second)) return kSyntaxError;
            if (first != kNetwork) return kNotSupported;
            first = second;
        }
        if (first > CO_NODE_ID_MAX) return kSyntaxError;
        r.node = int(first);
        node_given = true;
    }
    if (const int e = parse_command(w, r, node_given)) return e;
    if (!w.at_end()) return kSyntaxError;
    const bool sdo = r.command == Command::Read || r.command == Command::Write;
    if (sdo && r.node == int(CO_NODE_ID_ALL)) return kSyntaxError;
    return 0;
}

std::string reply_line(const Request &request, std::string_view body) {
    std::string out;
    out.reserve(body.size() + request.sequence.size() + 5);
    if (!request.sequence.empty()) {
        out += '[';
        out += request.sequence;
        out += "] ";
    }
    out += body;
    out += "\r\n";
    return out;
}

std::string error_body(uint32_t number_or_abort, bool abort) {
    char text[128];
    if (abort)
        std::snprintf(text, sizeof text, "ERROR: 0x%08X #%s", unsigned(number_or_abort),
                      co_sdo_ac_str(number_or_abort));
    else std::snprintf(text, sizeof text, "ERROR: %u", unsigned(number_or_abort));
    return text;
}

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
