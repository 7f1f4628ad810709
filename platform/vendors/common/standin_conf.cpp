// Reader of the stand-ins' configuration file.
#include "platform/vendors/common/standin_conf.h"
#include "platform/fileio.h"
#include "platform/text.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace standin {
namespace {

// $FERRULE_STANDIN_CONF, else the older $FERRULE_PCANBASIC_CONF (set but
// empty: no file at all); else standin.conf, or the older pcanbasic.conf,
// in $XDG_CONFIG_HOME/ferrule or ~/.config/ferrule.
bool config_path(std::string &path) {
    for (const char *var : {"FERRULE_STANDIN_CONF", "FERRULE_PCANBASIC_CONF"}) {
        const char *explicit_path = getenv(var);
        if (explicit_path) {
            path = explicit_path;
            return !path.empty();
        }
    }
    std::string dir;
    const char *xdg = getenv("XDG_CONFIG_HOME");
    const char *home = getenv("HOME");
    if (xdg && *xdg) dir = std::string(xdg) + "/ferrule/";
    else if (home && *home) dir = std::string(home) + "/.config/ferrule/";
    else return false;
    path = dir + "standin.conf";
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true; // looked at, never opened here
    path = dir + "pcanbasic.conf";
    return true;
}

// A configuration file is a few lines; anything this large is not one.
constexpr off_t kConfMax = 1 << 20;

// The file as last read, and what it was then: it is read again only when
// it has changed, so that the many queries of one initialisation read it
// once, and a later change is still seen.  File times are coarse (a clock
// tick), so a file changed in the last two seconds is read on every call:
// a change after that gets a later change time for sure.  A refused file
// stays refused (and is reported once) until it changes.
struct cached_file {
    bool valid = false;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool readable = false;
    std::string text;
};
cached_file cache;
std::mutex cache_lock;

bool same_file(const cached_file &c, const std::string &path, const struct stat &st) {
    return c.valid && c.path == path && c.dev == st.st_dev && c.ino == st.st_ino &&
           c.size == st.st_size && c.mtime.tv_sec == st.st_mtim.tv_sec &&
           c.mtime.tv_nsec == st.st_mtim.tv_nsec && c.ctime.tv_sec == st.st_ctim.tv_sec &&
           c.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

// Reads the regular file `path` of at most kConfMax bytes into `text`.  A
// FIFO, a device or an oversized file is refused (with one line on the
// standard error) and never blocks.
bool read_file(const std::string &path, std::string &text) {
    int err = 0;
    const int fd = plat_open_regular(path.c_str(), &err);
    if (fd < 0) {
        if (err != ENOENT)
            fprintf(stderr, "ferrule stand-in: %s ignored: %s\n", path.c_str(),
                    err == EINVAL ? "not a regular file" : strerror(err));
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && st.st_size <= kConfMax;
    if (!ok) fprintf(stderr, "ferrule stand-in: %s ignored: larger than 1 MiB\n", path.c_str());
    text.clear();
    char buf[4096];
    while (ok) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
        ok = text.size() <= size_t(kConfMax); // a file that grows while read
    }
    close(fd);
    return ok;
}

// The text of the configuration file; false when there is none to read.
bool conf_text(std::string &text) {
    std::string path;
    if (!config_path(path)) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    std::lock_guard<std::mutex> hold(cache_lock);
    if (!same_file(cache, path, st)) {
        cache.path = path;
        cache.dev = st.st_dev;
        cache.ino = st.st_ino;
        cache.size = st.st_size;
        cache.mtime = st.st_mtim;
        cache.ctime = st.st_ctim;
        cache.readable = read_file(path, cache.text);
        if (!cache.readable) cache.text.clear();
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now); // the clock of the file times
        cache.valid = !cache.readable || now.tv_sec - st.st_ctim.tv_sec > 2;
    }
    text = cache.text;
    return cache.readable;
}

std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

} // namespace

bool read_conf(std::vector<conf_entry> &entries) {
    entries.clear();
    std::string text;
    if (!conf_text(text)) return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, std::min<size_t>(end - start, 4096));
        start = end + 1;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        conf_entry e{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
        if (!e.key.empty()) entries.push_back(std::move(e));
    }
    return true;
}

const char *conf_value(const std::vector<conf_entry> &entries, const char *key) {
    const char *found = nullptr;
    for (const conf_entry &e : entries)
        if (plat_ascii_equal(e.key.c_str(), key)) found = e.value.c_str();
    return found;
}

const char *default_transport() {
    const char *t = getenv("FERRULE_CAN_TRANSPORT");
    return (t && *t) ? t : "vbus:default";
}

bool is_none(const std::string &value) {
    return plat_ascii_equal(value.c_str(), "none") || plat_ascii_equal(value.c_str(), "off");
}

bool parse_number(const std::string &text, uint32_t &value) {
    std::string t = text;
    int base = 0;
    if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) {
        t.pop_back();
        base = 16;
    }
    if (t.empty() || t[0] == '-' || t[0] == '+' || t[0] == ' ') return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = strtoull(t.c_str(), &end, base);
    if (end == t.c_str() || *end || errno != 0 || n > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(n);
    return true;
}

bool parse_version(const std::string &text, uint32_t &value, int major_shift, int minor_shift) {
    // At most three numbers; the major number is a byte in both layouts.
    uint32_t part[3] = {0, 0, 0};
    size_t start = 0;
    int n = 0;
    for (;;) {
        if (n == 3) return false; // a fourth number
        const size_t dot = text.find('.', start);
        const std::string piece =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (piece.empty() || piece.size() > 9 ||
            piece.find_first_not_of("0123456789") != std::string::npos)
            return false;
        part[n++] = static_cast<uint32_t>(strtoul(piece.c_str(), nullptr, 10));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (n < 2) return false;
    const uint32_t minor_max = (1u << (major_shift - minor_shift)) - 1;
    const uint32_t build_max = minor_shift == 0 ? 0 : (1u << minor_shift) - 1;
    if (part[0] > 0xFF || part[1] > minor_max || part[2] > build_max) return false;
    value = part[0] << major_shift | part[1] << minor_shift | part[2];
    return true;
}

void copy_text(char *dst, size_t size, const std::string &text) {
    if (size != 0) plat_copy_text(dst, size, text.c_str());
}

} // namespace standin
