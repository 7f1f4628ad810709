// ferrule-bus serve (see serve.h).
//
// The main thread accepts connections, greets, and reads what every client
// sends; each client in raw mode gets a participant of its own on the bus
// (so that, as with socketcand's one socket per client, a client hears the
// others and never itself) and a thread that alone uses that participant
// and writes to that client.  The main thread hands it the frames to send
// and wakes it with fcan_interrupt.  A client that does not read in time
// loses frames (counted), never slows the bus or another client; one that
// sends faster than the bus takes is not read from until its frames are
// out.
#include "tools/bus/serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "platform/socketcand_proto.h"
#include "platform/syserr.h"
#include "tools/tool.h"

namespace {

volatile sig_atomic_t g_serve_stop = 0;
void on_stop(int) { g_serve_stop = 1; }

constexpr size_t kMaxClients = 32;
// A connection that has not reached raw mode by then gives its place up.
constexpr int64_t kGreetingNs = 10000000000;
constexpr size_t kToBusMax = 4096;        // frames of one client waiting for the bus
constexpr size_t kToClientMax = 1u << 20; // bytes waiting for one client
constexpr int64_t kBeaconEveryNs = 2000000000;
// After the "< ok >" of raw mode the first frame waits a moment: clients
// (python-can's among them) read that answer alone.
constexpr int64_t kHoldNs = 50000000;

struct Served {
    std::string transport; // as opened
    std::string name;      // as clients open it
    uint32_t bitrate = 0;
};

struct Client {
    int fd = -1;
    enum Phase {
        Greeted,
        Opened,
        Raw
    } phase = Greeted;
    scd::Splitter in;
    // Shared with the client's thread.
    std::mutex lock;
    std::deque<fcan_frame> to_bus;
    std::string replies;              // answers the thread writes in order with the frames
    std::atomic<bool> done{false};    // the main thread: end now
    std::atomic<bool> closing{false}; // the client sent its last: end once it is out
    std::atomic<bool> ended{false};   // the thread ended (port failed, client gone)
    std::atomic<fcan_port *> port{nullptr};
    std::thread worker;
    std::string peer;
    std::string failure; // why the thread could not open the bus
    int64_t connected_at = 0;
    ~Client() {
        done = true;
        if (fcan_port *p = port.load()) fcan_interrupt(p);
        if (worker.joinable()) worker.join();
        if (fd >= 0) close(fd);
    }
};

bool write_now(int fd, const std::string &text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(text.size());
}

int64_t wall_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The client's thread: frames both ways through its own participant.
void run_client(Client *c, const Served *served) {
    int err = 0;
    fcan_port *port = fcan_open(served->transport.c_str(), &err);
    if (port == nullptr) {
        c->failure = fcan_last_error();
        c->ended = true;
        return;
    }
    if (served->bitrate) fcan_set_bitrate(port, served->bitrate);
    c->port = port;
    std::string out = "< ok >";
    const int64_t hold_until = plat_now_ns() + kHoldNs;
    uint64_t dropped = 0;
    bool gone = false;
    while (!c->done && !gone) {
        // Frames from the client to the bus, answers to the client.
        std::deque<fcan_frame> frames;
        {
            std::lock_guard<std::mutex> g(c->lock);
            frames.swap(c->to_bus);
            out += c->replies;
            c->replies.clear();
        }
        for (const fcan_frame &f : frames) fcan_send(port, &f); // the bus takes it or not
        if (c->closing && frames.empty()) break;
        // Frames from the bus to the client, after the hold.
        if (plat_now_ns() >= hold_until) {
            fcan_frame f;
            int r;
            while ((r = fcan_recv(port, &f)) == 1) {
                const std::string m = scd::frame_message(f, wall_us());
                if (m.empty()) continue;
                if (out.size() + m.size() > kToClientMax) ++dropped;
                else out += m;
            }
        }
        // Write what the socket takes now; the rest waits (bounded).
        while (!out.empty()) {
            const ssize_t n = send(c->fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                gone = true;
                break;
            }
            out.erase(0, size_t(n));
        }
        if (gone || c->done) break;
        // Sleep until a frame arrives, the main thread has work, or (with
        // output waiting or during the hold) a short while.
        int64_t wait_us = -1;
        if (!out.empty()) wait_us = 5000;
        const int64_t now = plat_now_ns();
        if (now < hold_until) wait_us = (hold_until - now) / 1000 + 1;
        bool more;
        {
            std::lock_guard<std::mutex> g(c->lock);
            more = !c->to_bus.empty() || !c->replies.empty();
        }
        if (!more) fcan_wait(port, wait_us);
    }
    (void)dropped;
    c->port = nullptr;
    fcan_close(port);
    c->ended = true;
}

bool parse_listen(const std::string &text, sockaddr_storage &at, socklen_t &len, bool &loopback) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    unsigned long long port;
    if (!tool::parse_unsigned(text.c_str() + colon + 1, 65535, port)) return false;
    if (host == "localhost") host = "127.0.0.1";
    memset(&at, 0, sizeof at);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto *a6 = reinterpret_cast<sockaddr_in6 *>(&at);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(uint16_t(port));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6->sin6_addr) != 1)
            return false;
        len = sizeof *a6;
        loopback = IN6_IS_ADDR_LOOPBACK(&a6->sin6_addr);
        return true;
    }
    auto *a4 = reinterpret_cast<sockaddr_in *>(&at);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return false;
    len = sizeof *a4;
    loopback = (ntohl(a4->sin_addr.s_addr) >> 24) == 127;
    return true;
}

std::string address_text(const sockaddr_storage &at) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (at.ss_family == AF_INET6) {
        const auto *a6 = reinterpret_cast<const sockaddr_in6 *>(&at);
        inet_ntop(AF_INET6, &a6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(a6->sin6_port));
    }
    const auto *a4 = reinterpret_cast<const sockaddr_in *>(&at);
    inet_ntop(AF_INET, &a4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a4->sin_port));
}

// socketcand's beacon: who serves which buses where.
std::string beacon_text(const Served &s, const std::string &url_host, uint16_t port) {
    char name[256] = "ferrule";
    gethostname(name, sizeof name - 1);
    return "<CANBeacon name=\"" + std::string(name) +
           "\" type=\"SocketCAN\" description=\"ferrule-bus serve\">\n<URL>can://" + url_host +
           ":" + std::to_string(port) + "</URL>\n<Bus name=\"" + s.name + "\"/>\n</CANBeacon>\n";
}

int usage(const char *fmt, const char *arg) {
    fprintf(stderr, "ferrule-bus: ");
    fprintf(stderr, fmt, arg);
    fprintf(stderr, "\nTry 'ferrule-bus --help'.\n");
    return tool::kExitUsage;
}

// One message of a client before or outside raw mode; false to close it.
bool handle(Client &c, const std::string &m, const Served &served) {
    const auto w = scd::words(m);
    if (w.empty()) return true;
    std::string reply;
    if (c.phase == Client::Raw) {
        fcan_frame f;
        if (scd::parse_send(m, f)) {
            std::lock_guard<std::mutex> g(c.lock);
            c.to_bus.push_back(f);
        } else if (w[0] == "bitrate" && w.size() == 1) {
            std::lock_guard<std::mutex> g(c.lock);
            c.replies += "< bitrate " + std::to_string(served.bitrate) + " >";
        } else if (w[0] == "echo") {
            std::lock_guard<std::mutex> g(c.lock);
            c.replies += "< echo >";
        } else {
            std::lock_guard<std::mutex> g(c.lock);
            c.replies += "< error could not parse command >";
        }
        if (fcan_port *p = c.port.load()) fcan_interrupt(p);
        return true;
    }
    if (w[0] == "open" && w.size() == 2 && c.phase == Client::Greeted) {
        if (w[1] != served.name && w[1] != served.transport) {
            return write_now(c.fd, "< error could not open bus >");
        }
        c.phase = Client::Opened;
        return write_now(c.fd, "< ok >");
    }
    if (w[0] == "rawmode" && w.size() == 1 && c.phase == Client::Opened) {
        c.phase = Client::Raw;
        Client *cp = &c;
        c.worker = std::thread(run_client, cp, &served);
        return true;
    }
    if (w[0] == "echo") return write_now(c.fd, "< echo >");
    return write_now(c.fd, "< error could not parse command >");
}

} // namespace

int cmd_serve(const char *bus, int argc, char **argv) {
    std::string listen_at = "127.0.0.1:" + std::to_string(scd::kPort);
    uint64_t bitrate = 0;
    unsigned long long beacon_port = scd::kBeaconPort;
    for (int i = 0; i < argc; ++i) {
        const char *opt = argv[i];
        const char *val = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long v;
        if (strcmp(opt, "--listen") == 0 && val) {
            listen_at = val;
        } else if (strcmp(opt, "--bitrate") == 0 && val) {
            if (!tool::parse_unsigned(val, 1000000, v) || v == 0)
                return usage("bad bit rate '%s' (1 to 1000000 bit/s)", val);
            bitrate = v;
        } else if (strcmp(opt, "--beacon-port") == 0 && val) {
            if (!tool::parse_unsigned(val, 65535, beacon_port))
                return usage("bad beacon port '%s'", val);
        } else if (strcmp(opt, "--no-beacon") == 0) {
            beacon_port = 0;
            continue;
        } else {
            return usage("serve: unexpected argument '%s'", opt);
        }
        ++i;
    }
    sockaddr_storage at;
    socklen_t at_len = 0;
    bool loopback = true;
    if (!parse_listen(listen_at, at, at_len, loopback))
        return usage("bad address '%s' (ADDRESS:PORT, [IPv6]:PORT)", listen_at.c_str());

    Served served;
    served.bitrate = uint32_t(bitrate);
    // The bus must open here and now, and at the rate asked for.
    int err = 0;
    fcan_port *probe = fcan_open(strcmp(bus, "-") == 0 ? nullptr : bus, &err);
    if (probe == nullptr) {
        fprintf(stderr, "ferrule-bus: %s\n", fcan_last_error());
        return tool::kExitFailed;
    }
    served.transport = fcan_name(probe);
    const size_t colon = served.transport.find(':');
    served.name =
        colon == std::string::npos ? served.transport : served.transport.substr(colon + 1);
    if (bitrate && fcan_set_bitrate(probe, uint32_t(bitrate)) < 0) {
        fprintf(stderr, "ferrule-bus: %s\n", fcan_last_error());
        fcan_close(probe);
        return tool::kExitFailed;
    }
    fcan_close(probe);

    const int listener = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    if (listener >= 0) setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&at), at_len) != 0 ||
        listen(listener, 8) != 0) {
        char buf[128];
        fprintf(stderr, "ferrule-bus: cannot listen on %s: %s\n", listen_at.c_str(),
                plat_strerror(errno, buf, sizeof buf));
        if (listener >= 0) close(listener);
        return tool::kExitFailed;
    }
    socklen_t got = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr *>(&at), &got);
    const std::string bound = address_text(at);
    const uint16_t tcp_port =
        ntohs(at.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&at)->sin6_port
                                       : reinterpret_cast<sockaddr_in *>(&at)->sin_port);
    if (!loopback)
        fprintf(stderr,
                "ferrule-bus: warning: serving %s beyond the loopback address on %s; socketcand's "
                "protocol has no authentication, anyone who reaches this port can put frames on "
                "the bus (see docs/socketcand.md for an SSH tunnel)\n",
                served.transport.c_str(), bound.c_str());

    // The beacon goes to the loopback when serving there, else to the
    // local network's broadcast address.
    int beacon = -1;
    sockaddr_in beacon_to{};
    std::string beacon_msg;
    if (beacon_port != 0) {
        beacon = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        beacon_to.sin_family = AF_INET;
        beacon_to.sin_port = htons(uint16_t(beacon_port));
        beacon_to.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_BROADCAST);
        if (beacon >= 0 && !loopback)
            setsockopt(beacon, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        std::string url_host = bound.substr(0, bound.rfind(':'));
        if (!loopback && (url_host == "0.0.0.0" || url_host == "[::]")) {
            char name[256] = "localhost";
            gethostname(name, sizeof name - 1);
            url_host = name;
        }
        beacon_msg = beacon_text(served, url_host, tcp_port);
    }

    printf("listening on %s, serving %s\n", bound.c_str(), served.transport.c_str());
    fflush(stdout);

    // Stop signals reach this thread only while it sleeps in ppoll; the
    // client threads never see them.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blocked, &waiting);
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    std::vector<std::unique_ptr<Client>> clients;
    int64_t next_beacon = plat_now_ns();
    std::vector<pollfd> fds;
    int status = tool::kExitOk;
    while (!g_serve_stop) {
        const int64_t now = plat_now_ns();
        if (beacon >= 0 && now >= next_beacon) {
            sendto(beacon, beacon_msg.data(), beacon_msg.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr *>(&beacon_to), sizeof beacon_to);
            next_beacon = now + kBeaconEveryNs;
        }
        fds.clear();
        fds.push_back({listener, short(clients.size() < kMaxClients ? POLLIN : 0), 0});
        for (auto &c : clients) {
            bool room;
            {
                std::lock_guard<std::mutex> g(c->lock);
                room = c->to_bus.size() < kToBusMax;
            }
            fds.push_back({c->fd, short(room && !c->closing ? POLLIN : 0), 0});
        }
        int64_t left = beacon >= 0 ? std::max<int64_t>(0, next_beacon - now) : -1;
        // A client whose frames wait for the bus is looked at again soon.
        if (fds.size() > 1)
            for (size_t i = 1; i < fds.size(); ++i)
                if (!fds[i].events) left = left < 0 ? 10000000 : std::min<int64_t>(left, 10000000);
        // Threads that ended are noticed within a second.
        left = left < 0 ? 1000000000 : std::min<int64_t>(left, 1000000000);
        timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        const int n = ppoll(fds.data(), fds.size(), &ts, &waiting);
        if (n < 0 && errno != EINTR) {
            char buf[128];
            fprintf(stderr, "ferrule-bus: poll: %s\n", plat_strerror(errno, buf, sizeof buf));
            status = tool::kExitFailed;
            break;
        }
        if (n < 0) continue;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client &c = *clients[i];
            const short ev = fds[i + 1].revents;
            bool alive = !c.ended;
            if (alive && (ev & POLLIN)) {
                char buf[8192];
                const ssize_t got_n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got_n == 0 && c.phase == Client::Raw && !c.closing) {
                    // What it sent before its end still goes to the bus.
                    c.closing = true;
                    if (fcan_port *p = c.port.load()) fcan_interrupt(p);
                } else if (got_n == 0 || (got_n < 0 && errno != EAGAIN && errno != EINTR)) {
                    alive = false;
                } else if (got_n > 0) {
                    c.in.feed(buf, size_t(got_n));
                    std::string m;
                    while (alive && c.in.next(m)) alive = handle(c, m, served);
                    c.in.take_skipped();
                }
            } else if (alive && !c.closing && (ev & (POLLERR | POLLHUP | POLLNVAL))) {
                alive = false;
            }
            if (c.phase != Client::Raw && plat_now_ns() - c.connected_at > kGreetingNs)
                alive = false;
            if (!alive) c.done = true;
        }
        for (size_t i = clients.size(); i-- > 0;) {
            if (!clients[i]->done && !clients[i]->ended) continue;
            Client &c = *clients[i];
            c.done = true;
            if (fcan_port *p = c.port.load()) fcan_interrupt(p);
            if (c.worker.joinable()) c.worker.join();
            if (!c.failure.empty()) {
                fprintf(stderr, "ferrule-bus: client %s: %s\n", c.peer.c_str(), c.failure.c_str());
                write_now(c.fd, "< error could not open bus >");
            }
            clients.erase(clients.begin() + long(i));
        }
        if (fds[0].revents & POLLIN) {
            sockaddr_storage from;
            socklen_t from_len = sizeof from;
            const int fd = accept4(listener, reinterpret_cast<sockaddr *>(&from), &from_len,
                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Client>();
                c->fd = fd;
                c->peer = address_text(from);
                c->connected_at = plat_now_ns();
                if (write_now(fd, "< hi >")) clients.push_back(std::move(c));
            }
        }
    }
    clients.clear();
    close(listener);
    if (beacon >= 0) close(beacon);
    return status;
}
