// can-utils' log format, reader and writer (candump_log.h).
#include "app/network/candump_log.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fileio.h"
#include "platform/frame_text.h"
#include "platform/save_file.h"
#include "platform/syserr.h"
#include "platform/text.h"

namespace net {

namespace {

// The error flag of a SocketCAN identifier, as candump writes it.
constexpr uint32_t kErrFlag = 0x20000000u;
// Clears the flag bits above the 29-bit identifier: 0x20000004 from the log becomes id 4, and
// put_frame sets the flag again.
constexpr uint32_t kErrMask = 0x1FFFFFFFu;

// Writes `f` in the notation of the log; false when `buf` is too small.
bool put_frame(const fcan_frame &f, bool sent, char *buf, size_t size, size_t &at) {
    // Appends one piece and moves at on only if it fitted. A result equal to the room left is a
    // failure too, since snprintf needs one byte for the terminating zero.
    auto put = [&](const char *fmt, unsigned v) {
        int k = snprintf(buf + at, size - at, fmt, v);
        if (k < 0 || size_t(k) >= size - at) return false;
        at += size_t(k);
        return true;
    };
    const unsigned len = f.len > 8 ? 8 : f.len;
    // Tested before the other flags, so an error frame gets 8 digits whatever FCAN_FLAG_EFF says;
    // id 4 is written as 20000004#.
    if (f.flags & FCAN_FLAG_ERR) {
        if (!put("%08X#", unsigned((f.id & kErrMask) | kErrFlag))) return false;
    } else if (!put((f.flags & FCAN_FLAG_EFF) ? "%08X#" : "%03X#", unsigned(f.id))) {
        return false;
    }
    // A remote frame carries no data, so its length follows the R: 123#R4, or just 123#R for
    // length 0.
    if ((f.flags & FCAN_FLAG_RTR) && !(f.flags & FCAN_FLAG_ERR)) {
        if (!put("R", 0)) return false;
        if (len && !put("%u", len)) return false;
    } else {
        for (unsigned i = 0; i < len; ++i)
            if (!put("%02X", unsigned(f.data[i]))) return false;
    }
    if (sent && !put(" T", 0)) return false;
    return put("\n", 0);
}

size_t format_line(int64_t time_us, const fcan_frame &f, bool sent, const char *iface, char *buf,
                   size_t size) {
    if (buf == nullptr || size == 0) return 0;
    // A negative time would give a negative remainder too and put a minus sign into the fraction,
    // which candump_parse refuses.
    const int64_t us = time_us < 0 ? 0 : time_us;
    std::string name = iface && *iface ? iface : "can0";
    // Blanks would end the name early when candump_parse reads it back, so "my bus" is written as
    // my_bus.
    for (char &c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
    int n = snprintf(buf, size, "(%010" PRId64 ".%06" PRId64 ") %s ", us / 1000000, us % 1000000,
                     name.c_str());
    if (n < 0 || size_t(n) >= size) return 0;
    size_t at = size_t(n);
    return put_frame(f, sent, buf, size, at) ? at : 0;
}

// An error frame as candump writes it: 8 digits with the error flag.
bool parse_error_frame(const std::string &text, fcan_frame &f, std::string &why) {
    const size_t hash = text.find('#');
    // False means that this is no error frame and frame_parse should try it. True means that it is
    // one, and then why tells whether it could be read.
    if (hash != 8) return false;
    uint32_t id = 0;
    for (size_t i = 0; i < 8; ++i) {
        const int v = plat_hex_digit(text[i]);
        if (v < 0) return false;
        id = id * 16 + uint32_t(v);
    }
    if (!(id & kErrFlag)) return false;
    fcan_frame e;
    memset(&e, 0, sizeof e);
    e.id = id & kErrMask;
    e.flags = FCAN_FLAG_ERR;
    for (size_t p = hash + 1; p < text.size();) {
        if (text[p] == '.') {
            ++p;
            continue;
        }
        const int hi = plat_hex_digit(text[p]);
        const int lo = hi < 0 || p + 1 >= text.size() ? -1 : plat_hex_digit(text[p + 1]);
        if (hi < 0 || lo < 0) {
            why = "data bytes are pairs of hex digits";
            return true;
        }
        // Checked before the store, so a ninth byte can't be written past data.
        if (e.len == 8) {
            why = "at most 8 data bytes";
            return true;
        }
        e.data[e.len++] = uint8_t(hi * 16 + lo);
        p += 2;
    }
    f = e;
    // The caller takes a non-empty why as failure, so text left from an earlier call must go.
    why.clear();
    return true;
}

} // namespace

size_t candump_format(int64_t time_us, const fcan_frame &f, const char *iface, char *buf,
                      size_t size) {
    return format_line(time_us, f, false, iface, buf, size);
}

// The outputs are written after the last check, so a refused line leaves record and iface as they
// were.
bool candump_parse(const char *line, TraceRecord &record, std::string *iface, std::string &why) {
    const char *p = line;
    if (*p != '(') {
        why = "expected \"(SECONDS.MICROSECONDS) INTERFACE FRAME\"";
        return false;
    }
    ++p;
    int64_t secs = 0, us = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        // Keeps the later product in range: secs is at most 922337203684 past this test, so one
        // more digit gives at most 9223372036849, and that times 1000000 plus the microseconds
        // still fits in int64_t.
        if (secs > INT64_MAX / 10 / 1000000 - 1) {
            why = "the time stamp is too large";
            return false;
        }
        secs = secs * 10 + (*p - '0');
    }
    if (digits == 0 || *p != '.') {
        why = "the time stamp needs seconds and a fraction";
        return false;
    }
    ++p;
    int frac = 0;
    // Digits past the sixth are counted but dropped, not rounded, and shorter fractions are filled
    // up below. So .5 becomes 500000 and .1234567 becomes 123456.
    for (; *p >= '0' && *p <= '9'; ++p, ++frac)
        if (frac < 6) us = us * 10 + (*p - '0');
    if (frac == 0 || *p != ')') {
        why = "the time stamp needs seconds and a fraction";
        return false;
    }
    for (int i = frac; i < 6; ++i) us *= 10;
    ++p;
    if (*p != ' ') {
        why = "expected a space after the time stamp";
        return false;
    }
    while (*p == ' ') ++p;
    const char *name = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    if (p == name || *p != ' ') {
        why = "expected an interface name and a frame";
        return false;
    }
    std::string ifname(name, size_t(p - name));
    while (*p == ' ') ++p;
    const char *text = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    std::string frame_text(text, size_t(p - text));
    while (*p == ' ' || *p == '\t') ++p;
    // A direction flag of newer candump versions.
    bool sent = false;
    // The letter counts as a flag only at the very end of the line; otherwise it is refused below
    // as unexpected text. R, like no flag, leaves sent false.
    if ((*p == 'R' || *p == 'T') && (p[1] == '\0' || p[1] == '\n' || p[1] == '\r')) sent = *p++ == 'T';
    while (*p == '\r' || *p == '\n') ++p;
    if (*p != '\0') {
        why = "unexpected text after the frame";
        return false;
    }
    // Must come before the next test, because ### contains ## as well.
    if (frame_text.find("###") != std::string::npos) {
        why = "CAN XL frames are not read";
        return false;
    }
    if (frame_text.find("##") != std::string::npos) {
        why = "CAN FD frames are not read";
        return false;
    }
    fcan_frame f;
    if (parse_error_frame(frame_text, f, why)) {
        if (!why.empty()) return false;
    } else {
        char reason[128];
        if (frame_parse(frame_text.c_str(), &f, reason, sizeof reason) != 0) {
            why = reason;
            return false;
        }
    }
    record.time_us = secs * 1000000 + us;
    record.frame = f;
    record.sent = sent;
    if (iface) *iface = ifname;
    return true;
}

bool candump_parse(const char *line, int64_t &time_us, fcan_frame &frame, std::string *iface,
                   std::string &why) {
    TraceRecord r;
    if (!candump_parse(line, r, iface, why)) return false;
    time_us = r.time_us;
    frame = r.frame;
    return true;
}

std::string candump_skip_text(const char *path, const CandumpSkips &skips) {
    if (skips.lines == 0) return {};
    return std::string(path) + ": " + std::to_string(skips.lines) +
           (skips.lines == 1 ? " line" : " lines") + " skipped (first: line " +
           std::to_string(skips.first_line) + ": " + skips.first_reason + ")";
}

// A bad line is counted and skipped, so false means that opening or reading failed, and take may
// already have been called by then. skips isn't reset here: with a count left from before, the
// first reason stays the old one.
bool candump_read_each(const char *path, const std::function<void(const TraceRecord &)> &take,
                       CandumpSkips &skips, std::string &err) {
    char buf[128];
    int e = 0;
    const int fd = plat_open_regular(path, &e);
    if (fd < 0) {
        err = std::string(path) + ": " + plat_strerror(e, buf, sizeof buf);
        return false;
    }
    FILE *in = fdopen(fd, "r");
    if (in == nullptr) {
        err = std::string(path) + ": " + plat_strerror(errno, buf, sizeof buf);
        // Until fdopen succeeds the descriptor must be closed by hand; after that fclose does it.
        // errno is read first because close may change it.
        close(fd);
        return false;
    }
    char *line = nullptr;
    size_t cap = 0;
    unsigned long number = 0;
    bool ok = true;
    for (;;) {
        // getline returns -1 both at the end of the file and on an error; clearing errno first
        // lets the test below tell them apart.
        errno = 0;
        const ssize_t n = getline(&line, &cap, in);
        if (n < 0) {
            if (errno != 0) {
                err = std::string(path) + ": " + plat_strerror(errno, buf, sizeof buf);
                ok = false;
            }
            break;
        }
        ++number;
        if (strspn(line, " \t\r\n") == size_t(n)) continue;
        std::string why;
        TraceRecord r;
        // The parser stops at a zero byte and would miss whatever follows it, so such a line is
        // refused beforehand.
        if (strlen(line) != size_t(n)) {
            why = "a NUL byte in the line";
        } else if (candump_parse(line, r, nullptr, why)) {
            take(r);
            continue;
        }
        if (skips.lines++ == 0) {
            skips.first_line = number;
            skips.first_reason = why;
        }
    }
    free(line);
    fclose(in);
    return ok;
}

bool candump_read(const char *path, std::vector<TraceRecord> &out, CandumpSkips &skips,
                  std::string &err) {
    // Records arrive before a read error is known, so on failure out is cut back to the entries it
    // held on entry.
    const size_t before = out.size();
    if (candump_read_each(path, [&out](const TraceRecord &r) { out.push_back(r); }, skips, err))
        return true;
    out.resize(before);
    return false;
}

bool candump_write(const char *path, const TraceStore &store, size_t first, size_t last,
                   const char *iface, std::string &err) {
    char buf[128];
    plat::SaveFile out(path);
    if (out.file() == nullptr) {
        err = std::string(path) + ": " + plat_strerror(errno, buf, sizeof buf);
        return false;
    }
    char line[160];
    std::string name = iface && *iface ? iface : "can0";
    // Bounds the line: with 64 bytes of name, the time, the frame and the direction mark still fit
    // in the 160 bytes.
    if (name.size() > 64) name.resize(64);
    // last is included, and a value past the end of the store just stops at its final row.
    for (size_t row = first; row <= last && row < store.size(); ++row) {
        const TraceRecord &r = store.at(row);
        const size_t n = format_line(r.time_us, r.frame, r.sent, name.c_str(), line, sizeof line);
        if (n == 0 || fwrite(line, 1, n, out.file()) != n) break;
    }
    if (!out.Commit()) {
        err = std::string(path) + ": " + plat_strerror(errno, buf, sizeof buf);
        return false;
    }
    return true;
}

} // namespace net
