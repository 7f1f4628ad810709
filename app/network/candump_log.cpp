// can-utils' log format, reader and writer (candump_log.h).
#include "app/network/candump_log.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fileio.h"
#include "platform/syserr.h"
#include "platform/frame_text.h"

namespace net {

size_t candump_format(int64_t time_us, const fcan_frame &f, const char *iface, char *buf,
                      size_t size) {
    if (buf == nullptr || size == 0) return 0;
    const int64_t us = time_us < 0 ? 0 : time_us;
    int n = snprintf(buf, size, "(%010" PRId64 ".%06" PRId64 ") %s ", us / 1000000, us % 1000000,
                     iface && *iface ? iface : "can0");
    if (n < 0 || size_t(n) >= size) return 0;
    size_t at = size_t(n);
    auto put = [&](const char *fmt, unsigned v) {
        int k = snprintf(buf + at, size - at, fmt, v);
        if (k < 0 || size_t(k) >= size - at) return false;
        at += size_t(k);
        return true;
    };
    const unsigned len = f.len > 8 ? 8 : f.len;
    if (!put((f.flags & FCAN_FLAG_EFF) ? "%08X#" : "%03X#", unsigned(f.id))) return 0;
    if (f.flags & FCAN_FLAG_RTR) {
        if (!put("R", 0)) return 0;
        if (len && !put("%u", len)) return 0;
    } else {
        for (unsigned i = 0; i < len; ++i)
            if (!put("%02X", unsigned(f.data[i]))) return 0;
    }
    if (!put("\n", 0)) return 0;
    return at;
}

bool candump_parse(const char *line, int64_t &time_us, fcan_frame &frame, std::string *iface,
                   std::string &why) {
    const char *p = line;
    if (*p != '(') {
        why = "expected \"(SECONDS.MICROSECONDS) INTERFACE FRAME\"";
        return false;
    }
    ++p;
    int64_t secs = 0, us = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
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
    if ((*p == 'R' || *p == 'T') && (p[1] == '\0' || p[1] == '\n' || p[1] == '\r')) ++p;
    while (*p == '\r' || *p == '\n') ++p;
    if (*p != '\0') {
        why = "unexpected text after the frame";
        return false;
    }
    if (frame_text.find("##") != std::string::npos) {
        why = "CAN FD frames are not supported";
        return false;
    }
    char reason[128];
    fcan_frame f;
    if (frame_parse(frame_text.c_str(), &f, reason, sizeof reason) != 0) {
        why = reason;
        return false;
    }
    time_us = secs * 1000000 + us;
    frame = f;
    if (iface) *iface = ifname;
    return true;
}

bool candump_read(const char *path, std::vector<TraceRecord> &out, std::string &err) {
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
        close(fd);
        return false;
    }
    const size_t before = out.size();
    char *line = nullptr;
    size_t cap = 0;
    unsigned long number = 0;
    bool ok = true;
    for (;;) {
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
        if (strlen(line) != size_t(n)) {
            why = "a NUL byte in the line";
        } else if (candump_parse(line, r.time_us, r.frame, nullptr, why)) {
            out.push_back(r);
            continue;
        }
        err = std::string(path) + ": line " + std::to_string(number) + ": " + why;
        ok = false;
        break;
    }
    free(line);
    fclose(in);
    if (!ok) out.resize(before);
    return ok;
}

bool candump_write(const char *path, const TraceStore &store, size_t first, size_t last,
                   const char *iface, std::string &err) {
    char buf[128];
    FILE *f = fopen(path, "w");
    if (f == nullptr) {
        err = std::string(path) + ": " + plat_strerror(errno, buf, sizeof buf);
        return false;
    }
    char line[160];
    std::string name = iface && *iface ? iface : "can0";
    if (name.size() > 64) name.resize(64);
    for (size_t row = first; row <= last && row < store.size(); ++row) {
        const TraceRecord &r = store.at(row);
        const size_t n = candump_format(r.time_us, r.frame, name.c_str(), line, sizeof line);
        if (n == 0 || fwrite(line, 1, n, f) != n) break;
    }
    const bool failed = ferror(f) != 0;
    const int e = errno;
    if (fclose(f) != 0 || failed) {
        err = std::string(path) + ": " + plat_strerror(failed ? e : errno, buf, sizeof buf);
        unlink(path);
        return false;
    }
    return true;
}

} // namespace net
