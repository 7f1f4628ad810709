// socketcand's ASCII protocol (see socketcand_proto.h).
#include "platform/socketcand_proto.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"

namespace scd {

// Runs each byte through a small state machine whose state lives in the members, so a message may
// be split across calls at any point. Finished messages queue in ready_ until next() takes them;
// bytes that belong to no message are counted in skipped_.
void Splitter::feed(const char *data, size_t size) {
    // The queue is emptied only once next() has handed out everything, so ready_at_ stays valid
    // when a caller feeds again before draining it.
    if (ready_at_ == ready_.size()) {
        ready_.clear();
        ready_at_ = 0;
    }
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (!in_message_) {
            if (c == '<') {
                in_message_ = true;
                overlong_ = false;
                partial_.assign(1, c);
            } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                ++skipped_;
            }
            continue;
        }
        if (c == '<') { // a message cut short: start again here
            skipped_ += partial_.size();
            partial_.assign(1, c);
            overlong_ = false;
            continue;
        }
        // The start of an overlong message is already dropped and counted; its remaining bytes are
        // counted one by one until ">" ends it or "<" starts a new one.
        if (overlong_) {
            ++skipped_;
            if (c == '>') in_message_ = false;
            continue;
        }
        partial_ += c;
        if (c == '>') {
            ready_.push_back(std::move(partial_));
            partial_.clear();
            in_message_ = false;
        } else if (partial_.size() >= kMessageMax) {
            skipped_ += partial_.size();
            partial_.clear();
            overlong_ = true;
        }
    }
}

// Moves the string out and advances ready_at_, leaving an emptied entry behind for feed() to
// clear.
bool Splitter::next(std::string &message) {
    if (ready_at_ >= ready_.size()) return false;
    message = std::move(ready_[ready_at_++]);
    return true;
}

uint64_t Splitter::take_skipped() {
    const uint64_t n = skipped_;
    skipped_ = 0;
    return n;
}

// Also discards whole messages not yet fetched and the skipped count.
void Splitter::reset() { *this = Splitter(); }

// The views point into the caller's text, which must outlive them. Text without both brackets
// gives an empty list, which the parsers reject by their word count.
std::vector<std::string_view> words(std::string_view m) {
    std::vector<std::string_view> out;
    if (m.size() < 2 || m.front() != '<' || m.back() != '>') return out;
    m = m.substr(1, m.size() - 2);
    size_t i = 0;
    while (i < m.size()) {
        while (i < m.size() && (m[i] == ' ' || m[i] == '\t')) ++i;
        const size_t start = i;
        while (i < m.size() && m[i] != ' ' && m[i] != '\t') ++i;
        if (i > start) out.push_back(m.substr(start, i - start));
    }
    return out;
}

namespace {

// Leading zeros count towards max_digits, which must not exceed 16 or the shift would lose high
// digits.
bool hex_number(std::string_view w, size_t max_digits, uint64_t &v) {
    if (w.empty() || w.size() > max_digits) return false;
    v = 0;
    for (char c : w) {
        const int d = plat_hex_digit(c);
        if (d < 0) return false;
        v = v << 4 | uint64_t(d);
    }
    return true;
}

// Only ORs into the flags, so the caller clears the frame first.
bool identifier(std::string_view w, fcan_frame &f) {
    uint64_t id;
    if (!hex_number(w, 8, id)) return false;
    // The width matters as well as the value: "00000123" is extended although 123h would fit a
    // standard identifier, and "800" is extended because it exceeds 7FFh.
    const bool extended = w.size() == 8 || id > 0x7FF;
    if (id > 0x1FFFFFFF) return false;
    f.id = uint32_t(id);
    if (extended) f.flags |= FCAN_FLAG_EFF;
    return true;
}

bool decimal(std::string_view w, uint64_t &v) {
    // Eighteen digits stay below 10^18, so v cannot overflow.
    if (w.empty() || w.size() > 18) return false;
    v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    return true;
}

} // namespace

// On false, the frame and the time may already be partly overwritten.
bool parse_frame(std::string_view message, fcan_frame &f, int64_t &time_us) {
    const auto w = words(message);
    if (w.size() < 3 || w[0] != "frame") return false;
    f = fcan_frame{};
    if (!identifier(w[1], f)) return false;
    // SEC.USEC: the fraction has up to six digits.
    const size_t dot = w[2].find('.');
    uint64_t sec = 0, frac = 0;
    if (!decimal(w[2].substr(0, dot), sec)) return false;
    if (dot != std::string_view::npos) {
        std::string_view fr = w[2].substr(dot + 1);
        if (fr.size() > 6 || !decimal(fr, frac)) return false;
        // Scales a short fraction to microseconds: "1.5" gives frac 5, then 500000, so the time
        // becomes 1500000.
        for (size_t k = fr.size(); k < 6; ++k) frac *= 10;
    }
    time_us = int64_t(sec * 1000000 + frac);
    // The data as pairs of hex digits, in one word or several.
    std::string hex;
    // Joining first lets a byte's two digits even fall in different words; the length comes from
    // the digit count, and no data words give length 0.
    for (size_t i = 3; i < w.size(); ++i) hex.append(w[i]);
    if (hex.size() % 2 || hex.size() > 16) return false;
    f.len = uint8_t(hex.size() / 2);
    for (size_t i = 0; i < f.len; ++i) {
        const int hi = plat_hex_digit(hex[2 * i]), lo = plat_hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        f.data[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

std::string frame_message(const fcan_frame &f, int64_t time_us) {
    if (f.flags & (FCAN_FLAG_RTR | FCAN_FLAG_ERR) || f.len > 8) return "";
    char text[96];
    int n = std::snprintf(
        text, sizeof text,
        (f.flags & FCAN_FLAG_EFF) ? "< frame %08X %lld.%06lld " : "< frame %03X %lld.%06lld ",
        unsigned(f.id), (long long)(time_us / 1000000), (long long)(time_us % 1000000));
    for (int i = 0; i < f.len; ++i)
        n += std::snprintf(text + n, sizeof text - size_t(n), "%02X", f.data[i]);
    std::snprintf(text + n, sizeof text - size_t(n), " >");
    return text;
}

bool parse_send(std::string_view message, fcan_frame &f) {
    const auto w = words(message);
    if (w.size() < 3 || w[0] != "send") return false;
    f = fcan_frame{};
    if (!identifier(w[1], f)) return false;
    uint64_t len;
    if (!hex_number(w[2], 2, len) || len > 8) return false;
    // Words after the command, identifier and length; unlike in parse_frame, each must hold one
    // byte of one or two digits.
    const size_t bytes = w.size() - 3;
    f.len = uint8_t(len);
    // "< send 123 2 >" becomes a remote request of length 2, while "< send 123 0 >" stays an empty
    // data frame.
    if (bytes == 0 && len > 0) {
        f.flags |= FCAN_FLAG_RTR;
        return true;
    }
    if (bytes != len) return false;
    for (size_t i = 0; i < bytes; ++i) {
        uint64_t b;
        if (!hex_number(w[3 + i], 2, b)) return false;
        f.data[i] = uint8_t(b);
    }
    return true;
}

std::string send_message(const fcan_frame &f) {
    if (f.flags & FCAN_FLAG_ERR || f.len > 8) return "";
    char text[64];
    int n = std::snprintf(text, sizeof text,
                          (f.flags & FCAN_FLAG_EFF) ? "< send %08X %X" : "< send %03X %X",
                          unsigned(f.id), unsigned(f.len));
    // A remote frame keeps its length but gets no bytes, the form parse_send reads back as a
    // remote request when the length is above zero.
    if (!(f.flags & FCAN_FLAG_RTR))
        for (int i = 0; i < f.len; ++i)
            n += std::snprintf(text + n, sizeof text - size_t(n), " %02X", f.data[i]);
    std::snprintf(text + n, sizeof text - size_t(n), " >");
    return text;
}

} // namespace scd
