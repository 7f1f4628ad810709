// Reader of the stand-ins' configuration file.
#include "platform/vendors/common/standin_conf.h"
#include "platform/text.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    if (FILE *f = fopen(path.c_str(), "r")) {
        fclose(f);
        return true;
    }
    path = dir + "pcanbasic.conf";
    return true;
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
    std::string path;
    if (!config_path(path)) return false;
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return false;
    std::string line;
    int ch;
    bool done = false;
    while (!done) {
        line.clear();
        while ((ch = fgetc(f)) != EOF && ch != '\n')
            if (line.size() < 4096) line.push_back(static_cast<char>(ch));
        done = ch == EOF;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        conf_entry e{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
        if (!e.key.empty()) entries.push_back(std::move(e));
    }
    fclose(f);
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
