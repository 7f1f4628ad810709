// The user's list of remote buses and socketcand's beacon.
#include "platform/remote_buses.h"

#include "platform/fileio.h"
#include "platform/save_file.h"
#include "platform/socketcand_proto.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cctype>

namespace plat {
namespace {

// Keeps a text file of socketcand buses and collects more of them from UDP beacons. Text from the
// file, the user or a beacon goes through remote_bus_canonical, so equal buses compare equal as
// strings. Adding a bus reads the file again, finds the entry's place and rewrites the text with
// the other lines kept. Beacon reading is separate: it hands each bus and its time to a callback
// and does not touch the file.
constexpr std::string_view kPrefix = "socketcand:";
constexpr std::string_view kHeard = "heard";

// Carriage returns count as blanks, so a file with CRLF line ends parses the same. The result is a
// view into the caller's text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Checks characters and length only, not whether the host exists. Blanks, "/" and "#" are refused,
// which keeps the canonical text splittable and fit for one line of the file.
bool host_ok(std::string_view h, bool v6) {
    if (h.empty() || h.size() > 253) return false;
    for (char c : h) {
        const bool ok =
            v6 ? (isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')
               : (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_');
        if (!ok) return false;
    }
    return true;
}

// A bus name has 1 to 63 printable ASCII characters. "/" would move the split between host and
// bus, and "#" would start a comment when the file is read back.
bool bus_ok(std::string_view b) {
    if (b.empty() || b.size() >= 64) return false;
    for (char c : b)
        if (c <= ' ' || c >= 0x7F || c == '<' || c == '>' || c == '/' || c == '#' || c == '"')
            return false;
    return true;
}

// "0".."65535" without sign or blanks; 0 is no port.
bool port_ok(std::string_view p, unsigned &port) {
    // Five digits reach at most 99999, so the sum cannot overflow before the range check.
    if (p.empty() || p.size() > 5) return false;
    port = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + unsigned(c - '0');
    }
    return port > 0 && port <= 65535;
}

// HOST[:PORT] or [V6][:PORT] into the canonical HOST:PORT or [V6]:PORT.
std::string host_port(std::string_view hp) {
    // Stays in force when the text names no port; port_ok overwrites it otherwise.
    unsigned port = scd::kPort;
    if (!hp.empty() && hp.front() == '[') {
        const size_t close_at = hp.find(']');
        if (close_at == std::string_view::npos) return "";
        const std::string_view host = hp.substr(1, close_at - 1);
        const std::string_view rest = hp.substr(close_at + 1);
        if (!host_ok(host, true)) return "";
        // After the bracket comes either nothing or a colon and a valid port: "[::1]:1234" passes,
        // "[::1]1234" does not.
        if (!rest.empty() && (rest.front() != ':' || !port_ok(rest.substr(1), port))) return "";
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    // Splits at the first colon, so an IPv6 address needs brackets: "fe80::1" would leave ":1" as
    // the port and is refused.
    const size_t colon = hp.find(':');
    const std::string_view host = hp.substr(0, colon);
    if (!host_ok(host, false)) return "";
    if (colon != std::string_view::npos && !port_ok(hp.substr(colon + 1), port)) return "";
    return std::string(host) + ":" + std::to_string(port);
}

// Uses the real-time clock because the socket timestamps it stands in for are on that clock too.
int64_t wall_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The text of attribute `name` in the tag that starts at `tag`, or npos.
std::string_view attribute(std::string_view tag, std::string_view name) {
    const size_t end = tag.find('>');
    tag = tag.substr(0, end);
    const std::string key = std::string(name) + "=\"";
    // A match counts only at the start of the tag or after white space, so searching for "name"
    // passes over the tail of hostname="x". A missing or unclosed attribute gives an empty view.
    size_t at = tag.find(key);
    while (at != std::string_view::npos && at > 0 && tag[at - 1] != ' ' && tag[at - 1] != '\t' &&
           tag[at - 1] != '\n')
        at = tag.find(key, at + 1);
    if (at == std::string_view::npos) return {};
    const size_t from = at + key.size();
    const size_t to = tag.find('"', from);
    if (to == std::string_view::npos) return {};
    return tag.substr(from, to - from);
}

} // namespace

std::string remote_buses_path() {
    const char *xdg = getenv("XDG_CONFIG_HOME");
    const char *home = getenv("HOME");
    if (xdg && *xdg) return std::string(xdg) + "/ferrule/remote-buses";
    if (home && *home) return std::string(home) + "/.config/ferrule/remote-buses";
    return "";
}

std::string remote_bus_canonical(std::string_view text) {
    text = trim(text);
    if (text.substr(0, kPrefix.size()) != kPrefix) return "";
    text.remove_prefix(kPrefix.size());
    // The last slash separates the bus; an earlier one ends up in the host part, where host_ok
    // refuses it.
    const size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return "";
    const std::string hp = host_port(text.substr(0, slash));
    const std::string_view bus = text.substr(slash + 1);
    if (hp.empty() || !bus_ok(bus)) return "";
    return std::string(kPrefix) + hp + "/" + std::string(bus);
}

std::string remote_bus_name(const std::string &transport) {
    std::string_view t = transport;
    if (t.substr(0, kPrefix.size()) == kPrefix) t.remove_prefix(kPrefix.size());
    const size_t slash = t.rfind('/');
    std::string hp(t.substr(0, slash));
    const std::string own = ":" + std::to_string(scd::kPort);
    // Drops the port only when it is the default and something stands before it. "[::1]" with the
    // default port then loses its brackets below; with another port the text ends in digits and
    // keeps them.
    if (hp.size() > own.size() && hp.compare(hp.size() - own.size(), own.size(), own) == 0)
        hp.resize(hp.size() - own.size());
    if (hp.size() > 2 && hp.front() == '[' && hp.back() == ']') hp = hp.substr(1, hp.size() - 2);
    return slash == std::string_view::npos ? hp : hp + std::string(t.substr(slash));
}

namespace {

// The whole file; a missing file is "".  False for a file that is not one.
bool read_file(const std::string &path, std::string &text, std::string *why) {
    text.clear();
    if (path.empty()) return true;
    int err = 0;
    const int fd = plat_open_regular(path.c_str(), &err);
    if (fd < 0) {
        if (err == ENOENT) return true;
        if (why) *why = path + ": " + strerror(err);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size > kRemoteFileMax) {
        close(fd);
        if (why) *why = path + ": larger than 64 KiB, not a list of remote buses";
        return false;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
        // The size was checked above, but the file may grow while it is read; this bounds the
        // memory used.
        if (text.size() > size_t(kRemoteFileMax)) break;
    }
    close(fd);
    if (text.size() > size_t(kRemoteFileMax)) {
        if (why) *why = path + ": larger than 64 KiB, not a list of remote buses";
        return false;
    }
    return true;
}

// An entry's index in `list` is its place k, so lines that are skipped must not push anything.
// Reading stops at kRemoteBusMax entries.
void parse_list(std::string_view text, std::vector<RemoteBus> &list) {
    while (!text.empty() && list.size() < kRemoteBusMax) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const size_t hash = line.find('#');
        const std::string_view comment =
            hash == std::string_view::npos ? std::string_view() : trim(line.substr(hash + 1));
        const std::string canonical = remote_bus_canonical(line.substr(0, hash));
        if (canonical.empty()) continue;
        list.push_back({canonical, comment == kHeard});
    }
}

} // namespace

bool read_remote_buses(std::vector<RemoteBus> &list, std::string *why) {
    list.clear();
    std::string text;
    if (!read_file(remote_buses_path(), text, why)) return false;
    parse_list(text, list);
    return true;
}

int add_remote_bus(std::string_view text, bool heard, std::string *why) {
    const std::string canonical = remote_bus_canonical(text);
    if (canonical.empty()) {
        if (why) *why = "expected socketcand:HOST[:PORT]/BUS";
        return -1;
    }
    const std::string path = remote_buses_path();
    if (path.empty()) {
        if (why) *why = "neither XDG_CONFIG_HOME nor HOME is set";
        return -1;
    }
    std::string old;
    if (!read_file(path, old, why)) return -1;
    std::vector<RemoteBus> list;
    parse_list(old, list);
    int found = -1;
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k].transport == canonical) found = int(k);
    // Nothing needs writing when a beacon names a known bus or the user adds one already theirs.
    // Only a heard entry that the user now adds goes on to the rewrite.
    if (found >= 0 && (heard || !list[size_t(found)].heard)) return found;
    if (found < 0 && list.size() >= kRemoteBusMax) {
        if (why) *why = "the list of remote buses is full (" + std::to_string(kRemoteBusMax) + ")";
        return -1;
    }
    // The new text: the old lines as they were, the bus made the user's in
    // its place, or appended.
    std::string out;
    if (found >= 0) {
        std::string_view rest = old;
        int k = 0;
        while (!rest.empty()) {
            const size_t nl = rest.find('\n');
            const std::string_view line = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            const size_t hash = line.find('#');
            // Counts entries by the same test as parse_list, so k agrees with `found`. Comment
            // lines and blank lines fail the test first and leave k alone.
            if (!remote_bus_canonical(line.substr(0, hash)).empty() && k++ == found) {
                // Writing the entry without its comment removes the "heard" mark, while its place
                // stays the same.
                out += canonical + "\n";
                continue;
            }
            out.append(line.data(), line.size());
            out += '\n';
        }
    } else {
        out = old;
        // Without this, a file lacking a final newline would have the new bus joined to its last
        // line.
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += canonical + (heard ? "  # heard\n" : "\n");
    }
    const size_t dir_end = path.rfind('/');
    const std::string dir = path.substr(0, dir_end);
    // The directory (and $XDG_CONFIG_HOME's ferrule/ in it) may be new.
    if (mkdir(dir.c_str(), 0700) != 0 && errno == ENOENT) {
        // mkdir makes one level at a time, so the parent has to come first.
        const std::string parent = dir.substr(0, dir.rfind('/'));
        mkdir(parent.c_str(), 0700);
        mkdir(dir.c_str(), 0700);
    }
    SaveFile f(path);
    // The order matters: Commit is reached only after fwrite has taken the whole text.
    if (!f.file() || fwrite(out.data(), 1, out.size(), f.file()) != out.size() || !f.Commit()) {
        if (why) *why = path + ": " + strerror(errno ? errno : EIO);
        return -1;
    }
    // A new entry's place is the old count, since it was appended after all the others.
    return found >= 0 ? found : int(list.size());
}

std::vector<std::string> parse_beacon(std::string_view text) {
    std::vector<std::string> buses;
    const size_t start = text.find("<CANBeacon");
    if (start == std::string_view::npos) return buses;
    text = text.substr(start);
    const size_t url_at = text.find("<URL>");
    if (url_at == std::string_view::npos) return buses;
    const size_t url_end = text.find("</URL>", url_at);
    if (url_end == std::string_view::npos) return buses;
    std::string_view url = trim(text.substr(url_at + 5, url_end - url_at - 5));
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return buses;
    const std::string_view kind = url.substr(0, scheme);
    if (kind != "can" && kind != "tcp") return buses;
    url.remove_prefix(scheme + 3);
    if (!url.empty() && url.back() == '/') url.remove_suffix(1);
    for (size_t at = text.find("<Bus"); at != std::string_view::npos && buses.size() < 16;
         at = text.find("<Bus", at + 4)) {
        // attribute() cuts the text at the first ">", so a name from a later tag is not taken for
        // this one.
        const std::string_view name = attribute(text.substr(at), "name");
        const std::string t =
            remote_bus_canonical("socketcand:" + std::string(url) + "/" + std::string(name));
        if (!t.empty()) buses.push_back(t);
    }
    return buses;
}

int beacon_socket(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int one = 1;
    // Has to be set before bind, or the port could not be shared with another listener.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Makes the kernel attach the arrival time to each datagram, which read_beacons picks out of
    // the control data.
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void read_beacons(int fd, int wait_ms,
                  const std::function<void(const std::string &, int64_t)> &heard) {
    if (fd < 0) return;
    // A zero or negative wait puts the end at now: datagrams already queued are still read, and
    // the first empty read returns.
    const int64_t end = wall_us() + int64_t(wait_ms > 0 ? wait_ms : 0) * 1000;
    // Only received datagrams count, not interrupted calls or waits. The limit ends the loop even
    // when beacons keep arriving faster than they are handled.
    for (int count = 0; count < 256;) {
        char buf[4096];
        char control[CMSG_SPACE(sizeof(timeval))];
        iovec iov{buf, sizeof buf - 1};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        // recvmsg overwrites this length with what it used, so it is set afresh on each pass.
        m.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &m, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return;
            const int64_t left = end - wall_us();
            if (left <= 0) return;
            pollfd p{fd, POLLIN, 0};
            // Rounds up to whole milliseconds: 1 microsecond left becomes 1 ms, where rounding
            // down would give 0 and make the loop spin until the end.
            poll(&p, 1, int((left + 999) / 1000));
            continue;
        }
        ++count;
        // When the datagram came (it may have waited in the socket).
        int64_t when = wall_us();
        for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval tv;
                // Copied out because the control buffer is a plain char array with no promise of
                // alignment for a timeval.
                memcpy(&tv, CMSG_DATA(c), sizeof tv);
                when = int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
            }
        }
        for (const std::string &bus : parse_beacon(std::string_view(buf, size_t(n))))
            heard(bus, when);
    }
}

} // namespace plat
