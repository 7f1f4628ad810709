// A bus on another machine through socketcand's ASCII protocol over TCP, in
// raw mode: "socketcand:HOST[:PORT]/BUS" (IPv6 addresses in brackets).
//
// The connection is made, and the server greeted, within a bound at open;
// a lost connection is said once (-ENETDOWN, as an interface that went
// down) and the port connects again by itself, at most every half second,
// in a wait (within its time-out, at most 300 ms) or a send (at most
// 100 ms); a receive never waits.  Waits sleep in poll.  Frames that
// arrive are kept in a bounded queue; frames beyond it are counted as lost.
#include "platform/hrtime.h"
#include "platform/socketcand_proto.h"
#include "platform/syserr.h"
#include "platform/transport_internal.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>

namespace {

constexpr int64_t kConnectBoundMs = 2000;      // connection and greeting at open
constexpr int64_t kReconnectBoundMs = 300;     // one later attempt
constexpr int64_t kSendReconnectBoundMs = 100; // one later attempt in a send
constexpr int64_t kRetryEveryNs = 500000000;   // between attempts
constexpr size_t kQueueMax = 65536;            // received frames kept
constexpr size_t kOutMax = 256 * 1024;         // bytes to send kept

struct Remote {
    std::string host, service, bus;
    int fd = -1;
    int wake = -1;
    scd::Splitter in;
    std::deque<std::pair<fcan_frame, int64_t>> queue;
    std::string out;
    uint64_t lost = 0;
    bool lost_said = false;   // the loss was reported
    int64_t next_try = 0;     // ns: no attempt to reconnect before
    uint32_t server_rate = 0; // the server's bit rate when it told one
    int64_t last_time = -1;   // time stamp of the frame fcan_recv gave last
};

Remote *rm(fcan_port *p) { return static_cast<Remote *>(p->impl); }

std::string errtext(int err) {
    char buf[128];
    return plat_strerror(err, buf, sizeof buf);
}

std::string where(const Remote *r) { return r->host + ":" + r->service; }

void disconnect(Remote *r) {
    if (r->fd >= 0) close(r->fd);
    r->fd = -1;
    r->in.reset();
    r->out.clear();
}

// Reads what the server sent, until `deadline` (ns) when `until_message`
// and no message came; keeps frames, hands other messages back.  -errno
// when the connection ended, else the number of messages left in `other`.
int pump(Remote *r, int64_t deadline, std::vector<std::string> *other) {
    // Without `other`: what has arrived, at most 64 reads (1 MiB), so that a
    // flood cannot hold the caller.
    for (int reads = 0; other != nullptr || reads < 64; ++reads) {
        char buf[16384];
        const ssize_t n = recv(r->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return -ECONNRESET;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
            if (other == nullptr || !other->empty() || plat_now_ns() >= deadline) return 0;
            pollfd p{r->fd, POLLIN, 0};
            const int64_t left = std::max<int64_t>(0, deadline - plat_now_ns());
            timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
            if (ppoll(&p, 1, &ts, nullptr) < 0 && errno != EINTR) return -errno;
            continue;
        }
        r->in.feed(buf, size_t(n));
        std::string m;
        while (r->in.next(m)) {
            fcan_frame f;
            int64_t t;
            if (scd::parse_frame(m, f, t)) {
                if (r->queue.size() >= kQueueMax) ++r->lost;
                else r->queue.emplace_back(f, t);
            } else if (other) {
                other->push_back(m);
            } else {
                const auto w = scd::words(m);
                if (w.size() == 2 && w[0] == "bitrate")
                    r->server_rate = uint32_t(std::strtoul(std::string(w[1]).c_str(), nullptr, 10));
            }
        }
        r->in.take_skipped();
        if (other == nullptr && size_t(n) < sizeof buf) return 0;
    }
    return 0;
}

// Waits for the next message other than a frame, until `deadline`.
bool expect(Remote *r, int64_t deadline, std::string &message, std::string &why) {
    std::vector<std::string> other;
    const int e = pump(r, deadline, &other);
    if (e < 0) {
        why = "the server closed the connection (" + errtext(-e) + ")";
        return false;
    }
    if (other.empty()) {
        why = "no answer from the server in time";
        return false;
    }
    message = other.front();
    return true;
}

bool send_text(Remote *r, const std::string &text) {
    return send(r->fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// Connects, greets and opens the bus in raw mode within `bound_ms`.
// 0, or -errno with the reason in `why`.
int connect_server(Remote *r, int64_t bound_ms, std::string &why) {
    const int64_t deadline = plat_now_ns() + bound_ms * 1000000;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int g = getaddrinfo(r->host.c_str(), r->service.c_str(), &hints, &found);
    if (g != 0) {
        why = "cannot find host " + r->host + " (" + gai_strerror(g) + ")";
        return -EHOSTUNREACH;
    }
    int err = ECONNREFUSED;
    for (addrinfo *a = found; a && r->fd < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            err = errno;
            continue;
        }
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            err = errno;
            close(fd);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        const int64_t left = std::max<int64_t>(0, deadline - plat_now_ns());
        timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        int soerr = 0;
        socklen_t len = sizeof soerr;
        if (ppoll(&p, 1, &ts, nullptr) <= 0) soerr = ETIMEDOUT;
        else getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (soerr != 0) {
            err = soerr;
            close(fd);
            continue;
        }
        r->fd = fd;
    }
    freeaddrinfo(found);
    if (r->fd < 0) {
        why = "no socketcand server at " + where(r) + " (" + errtext(err) + ")";
        return -err;
    }
    const int one = 1;
    setsockopt(r->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string m;
    auto fail = [&](const std::string &text) {
        why = "server at " + where(r) + ": " + text;
        disconnect(r);
        return -ECONNREFUSED;
    };
    if (!expect(r, deadline, m, why)) return fail(why);
    if (m != "< hi >") return fail("not a socketcand server (it said \"" + m + "\")");
    if (!send_text(r, "< open " + r->bus + " >")) return fail("the connection broke");
    if (!expect(r, deadline, m, why)) return fail(why);
    if (m != "< ok >") return fail("bus " + r->bus + " refused: " + m);
    if (!send_text(r, "< rawmode >")) return fail("the connection broke");
    if (!expect(r, deadline, m, why)) return fail(why);
    if (m != "< ok >") return fail("raw mode refused: " + m);
    // ferrule-bus serve tells its bus's bit rate; other servers answer with
    // an error, or not at all, and the rate stays unknown.
    r->server_rate = 0;
    if (send_text(r, "< bitrate >")) {
        const int64_t until = std::min(deadline, plat_now_ns() + int64_t(200) * 1000000);
        if (expect(r, until, m, why)) {
            const auto w = scd::words(m);
            if (w.size() == 2 && w[0] == "bitrate")
                r->server_rate = uint32_t(std::strtoul(std::string(w[1]).c_str(), nullptr, 10));
        }
    }
    why.clear();
    return 0;
}

// After a loss: one attempt, of at most `bound_ms`, when one is due.  True
// when connected.
bool reconnect(fcan_port *port, int64_t bound_ms) {
    Remote *r = rm(port);
    if (r->fd >= 0) return true;
    const int64_t now = plat_now_ns();
    if (now < r->next_try || bound_ms <= 0) return false;
    r->next_try = now + kRetryEveryNs;
    std::string why;
    if (connect_server(r, std::min(bound_ms, kReconnectBoundMs), why) < 0) return false;
    r->lost_said = false;
    fcan_note_error("");
    return true;
}

// The connection ended: said once as -ENETDOWN.
int lost(fcan_port *port, int err) {
    Remote *r = rm(port);
    disconnect(r);
    r->next_try = plat_now_ns() + kRetryEveryNs;
    if (r->lost_said) return 0;
    r->lost_said = true;
    fcan_note_error(port->name + ": the connection to the socketcand server at " + where(r) +
                    " was lost (" + errtext(err) +
                    "); connecting again every half second until it is back");
    return -ENETDOWN;
}

void flush(fcan_port *port) {
    Remote *r = rm(port);
    while (r->fd >= 0 && !r->out.empty()) {
        const ssize_t n = send(r->fd, r->out.data(), r->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            lost(port, n < 0 ? errno : ECONNRESET);
            return;
        }
        r->out.erase(0, size_t(n));
    }
}

} // namespace

int socketcand_open(fcan_port *port, const char *spec, std::string &why) {
    // HOST[:PORT]/BUS, HOST may be [IPv6].
    const std::string text = spec;
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash + 1 >= text.size()) {
        why = "expected socketcand:HOST[:PORT]/BUS";
        return -EINVAL;
    }
    auto *r = new (std::nothrow) Remote;
    if (r == nullptr) return -ENOMEM;
    std::string hostport = text.substr(0, slash);
    r->bus = text.substr(slash + 1);
    r->service = std::to_string(scd::kPort);
    if (!hostport.empty() && hostport[0] == '[') {
        const size_t close_at = hostport.find(']');
        if (close_at == std::string::npos) {
            delete r;
            why = "expected socketcand:[ADDRESS]:PORT/BUS";
            return -EINVAL;
        }
        r->host = hostport.substr(1, close_at - 1);
        if (close_at + 1 < hostport.size() && hostport[close_at + 1] == ':')
            r->service = hostport.substr(close_at + 2);
    } else {
        const size_t colon = hostport.rfind(':');
        r->host = hostport.substr(0, colon);
        if (colon != std::string::npos) r->service = hostport.substr(colon + 1);
    }
    bool bus_ok = !r->bus.empty() && r->bus.size() < 64;
    for (char c : r->bus) bus_ok = bus_ok && c > ' ' && c != '<' && c != '>' && c < 0x7F;
    if (r->host.empty() || r->service.empty() || !bus_ok) {
        delete r;
        why = "expected socketcand:HOST[:PORT]/BUS";
        return -EINVAL;
    }
    r->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int rc = connect_server(r, kConnectBoundMs, why);
    if (rc < 0) {
        if (r->wake >= 0) close(r->wake);
        delete r;
        return rc;
    }
    port->impl = r;
    return 0;
}

void socketcand_close(fcan_port *port) {
    Remote *r = rm(port);
    if (r == nullptr) return;
    // Frames sent but not yet out go out first, for at most a second.
    const int64_t end = plat_now_ns() + 1000000000;
    while (r->fd >= 0 && !r->out.empty() && plat_now_ns() < end) {
        pollfd p{r->fd, POLLOUT, 0};
        const int64_t left = std::max<int64_t>(0, end - plat_now_ns());
        timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        if (ppoll(&p, 1, &ts, nullptr) <= 0) break;
        flush(port);
    }
    disconnect(r);
    if (r->wake >= 0) close(r->wake);
    delete r;
    port->impl = nullptr;
}

int socketcand_send(fcan_port *port, const fcan_frame *frame) {
    Remote *r = rm(port);
    struct can_frame check;
    if (fcan_to_can_frame(frame, &check) < 0 || (frame->flags & FCAN_FLAG_ERR)) return -EINVAL;
    if (!reconnect(port, kSendReconnectBoundMs)) {
        fcan_note_error(port->name + ": no connection to the socketcand server at " + where(r));
        return -ENETDOWN;
    }
    flush(port);
    if (r->fd < 0) return -ENETDOWN;
    const std::string m = scd::send_message(*frame);
    if (r->out.size() + m.size() > kOutMax) return -EAGAIN;
    r->out += m;
    flush(port);
    return 0;
}

int socketcand_recv(fcan_port *port, fcan_frame *frame) {
    Remote *r = rm(port);
    if (r->queue.empty()) { // never waits: connecting again is for wait and send
        if (r->fd < 0) return 0;
        flush(port);
        const int e = r->fd >= 0 ? pump(r, 0, nullptr) : 0;
        if (e < 0) return lost(port, -e);
    }
    if (r->queue.empty()) return 0;
    *frame = r->queue.front().first;
    r->last_time = r->queue.front().second;
    r->queue.pop_front();
    return 1;
}

int socketcand_wait(fcan_port *port, int64_t timeout_us) {
    Remote *r = rm(port);
    const int64_t deadline = timeout_us < 0 ? INT64_MAX : plat_now_ns() + timeout_us * 1000;
    for (;;) {
        if (!r->queue.empty()) return 1;
        reconnect(port,
                  deadline == INT64_MAX ? kReconnectBoundMs : (deadline - plat_now_ns()) / 1000000);
        flush(port);
        pollfd p[2] = {{r->wake, POLLIN, 0}, {r->fd, POLLIN, 0}};
        if (r->fd >= 0 && !r->out.empty()) p[1].events |= POLLOUT;
        const nfds_t count = r->fd >= 0 ? 2 : 1;
        int64_t until = deadline;
        if (r->fd < 0) until = std::min(until, r->next_try); // the next attempt
        const int64_t left = std::max<int64_t>(0, until - plat_now_ns());
        timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        const int n = ppoll(p, count, until != INT64_MAX ? &ts : nullptr, nullptr);
        if (n < 0) return -errno;
        if (p[0].revents & POLLIN) {
            uint64_t v;
            if (read(r->wake, &v, sizeof v) < 0) {} // drained
            return -EINTR;
        }
        if (count == 2 && p[1].revents) {
            const int e = pump(r, 0, nullptr);
            if (e < 0) {
                const int said = lost(port, -e);
                if (said < 0) return said;
            } else if (!r->queue.empty()) {
                return 1;
            }
        }
        if (plat_now_ns() >= deadline) return 0;
    }
}

uint64_t socketcand_overrun(fcan_port *port) {
    Remote *r = rm(port);
    const uint64_t n = r->lost;
    r->lost = 0;
    return n;
}

void socketcand_interrupt(fcan_port *port) {
    Remote *r = rm(port);
    const uint64_t one = 1;
    if (r->wake >= 0 && write(r->wake, &one, sizeof one) < 0) {} // already pending
}

int socketcand_set_bitrate(fcan_port *port, uint32_t bitrate) {
    Remote *r = rm(port);
    if (r->server_rate == 0 || r->server_rate == bitrate) return 0;
    fcan_note_error(port->name + ": the bus runs at " + std::to_string(r->server_rate) +
                    " bit/s on the server, not " + std::to_string(bitrate) +
                    " bit/s; socketcand cannot set a bit rate: set it on the server's machine "
                    "(ip link set IF type can bitrate RATE, or ferrule-bus serve --bitrate RATE) "
                    "or choose " +
                    std::to_string(r->server_rate) + " bit/s here");
    return -EINVAL;
}

int64_t socketcand_time(fcan_port *port) { return rm(port)->last_time; }
