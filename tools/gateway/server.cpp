// The serving side of ferrule-gateway (see server.h).
#include "tools/gateway/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/hrtime.h"
#include "tools/gateway/request.h"
#include "tools/tool.h"

namespace gateway {

std::string answer(const LineSplitter::Line &line, Session &session, bool trace) {
    Request r;
    const int e = parse_request(line.text, r, session.dialect);
    std::string reply;
    if (line.overlong) reply = reply_line(r, error_body(kSyntaxError, false));
    else if (e) reply = reply_line(r, error_body(uint32_t(e), false));
    else if (r.command == Command::Empty) reply = "\r\n";
    else reply = reply_line(r, execute(r, session));
    if (trace) {
        std::fprintf(stderr, "> %s%s\n", line.text.c_str(), line.overlong ? "..." : "");
        std::fprintf(stderr, "< %.*s\n", int(reply.size() - 2), reply.c_str());
    }
    return reply;
}

namespace {

bool write_all(int fd, const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

constexpr size_t kMaxClients = 32;

// Input of one client read at a time.  A client is read from only when
// everything it sent before is answered and the replies are gone, so no
// client ever has more than this (and the start of one line) waiting here;
// the rest waits in the kernel and, once that is full, with the client.
constexpr size_t kInputMax = 4096;

// A line that never got its line end, noted on the trace.
void trace_cut(bool cut, bool trace) {
    if (cut && trace) std::fprintf(stderr, "> (a line without its line end, dropped)\n");
}

struct Client {
    int fd = -1;
    Session session;
    LineSplitter in;
    std::string out;
    bool input_ended = false;
    int64_t last_active = 0; // last request taken or reply bytes sent, ns
    ~Client() {
        if (fd >= 0) close(fd);
    }
    // Sends what the socket takes now.  False when the client is gone.
    bool flush(int64_t now) {
        while (!out.empty()) {
            const ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n <= 0) return false;
            out.erase(0, size_t(n));
            last_active = now;
        }
        return true;
    }
    // Reads what has arrived.  False when the client is gone.
    bool receive(bool trace) {
        char buf[kInputMax];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) {
            input_ended = true;
            trace_cut(in.finish(), trace);
            return true;
        }
        in.feed(buf, size_t(n));
        return true;
    }
    bool finished() const { return input_ended && !in.has_line() && out.empty(); }
    // Forgets what the client sent and is owed: it is gone.
    void drop() {
        input_ended = true;
        out.clear();
        in = LineSplitter();
    }
};

// The client that has been idle longest, if it has been idle at least
// `idle` ns; clients.size() when there is none.
size_t idlest(const std::vector<std::unique_ptr<Client>> &clients, int64_t now, int64_t idle) {
    size_t found = clients.size();
    for (size_t i = 0; i < clients.size(); ++i) {
        const Client &c = *clients[i];
        if (c.in.has_line() || now - c.last_active < idle) continue;
        if (found == clients.size() || c.last_active < clients[found]->last_active) found = i;
    }
    return found;
}

std::string address_text(uint32_t address, uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address >> 24, address >> 16 & 0xFF,
                  address >> 8 & 0xFF, address & 0xFF, unsigned(port));
    return text;
}

} // namespace

int serve_stdin(const Serving &how) {
    Session session = how.defaults;
    LineSplitter in;
    char buf[kInputMax];
    for (bool end = false; !end;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            trace_cut(in.finish(), how.trace);
            end = true;
        } else {
            in.feed(buf, size_t(n));
        }
        while (in.has_line())
            if (!write_all(1, answer(in.take(), session, how.trace))) return tool::kExitFailed;
    }
    return tool::kExitOk;
}

int serve_tcp(uint32_t address, uint16_t port, const Serving &how) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        std::fprintf(stderr, "ferrule-gateway: socket: %s\n", std::strerror(errno));
        return tool::kExitFailed;
    }
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(address);
    if (bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 ||
        listen(listener, 8) != 0) {
        std::fprintf(stderr, "ferrule-gateway: cannot listen on %s: %s\n",
                     address_text(address, port).c_str(), std::strerror(errno));
        close(listener);
        return tool::kExitFailed;
    }
    socklen_t len = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr *>(&at), &len);
    std::printf("listening on %s\n", address_text(address, ntohs(at.sin_port)).c_str());
    std::fflush(stdout);

    // SIGINT and SIGTERM end the loop; they are let through only while it
    // sleeps, so that a request in progress is always completed.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::vector<std::unique_ptr<Client>> clients;
    size_t turn = 0; // the client whose request is served first
    std::vector<pollfd> fds;
    const int64_t idle = int64_t(how.idle_seconds) * 1000000000;
    while (!stop_requested) {
        int64_t now = plat_now_ns();
        bool queued = false;
        // When every place is taken, a new connection waits until a client
        // has been idle long enough to give up its place.
        bool room = clients.size() < kMaxClients;
        int64_t wake = -1; // ns until a client becomes idle enough; -1: none
        if (!room && idle > 0) {
            room = idlest(clients, now, idle) < clients.size();
            for (const auto &c : clients)
                if (!room && !c->in.has_line()) {
                    const int64_t left = c->last_active + idle - now;
                    if (wake < 0 || left < wake) wake = left;
                }
        }
        fds.clear();
        fds.push_back({listener, short(room ? POLLIN : 0), 0});
        for (auto &c : clients) {
            short events = 0;
            // A client that has requests waiting or replies unsent is not
            // read from until they are done.
            if (!c->input_ended && !c->in.has_line() && c->out.empty()) events |= POLLIN;
            if (!c->out.empty()) events |= POLLOUT;
            queued = queued || c->in.has_line();
            fds.push_back({c->fd, events, 0});
        }
        timespec zero{0, 0}, until{};
        const timespec *timeout = nullptr;
        if (queued) timeout = &zero;
        else if (wake >= 0) {
            until = timespec{time_t(wake / 1000000000), long(wake % 1000000000)};
            timeout = &until;
        }
        const int ready = ppoll(fds.data(), fds.size(), timeout, &waiting);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "ferrule-gateway: poll: %s\n", std::strerror(errno));
            break;
        }
        now = plat_now_ns();
        for (size_t i = 0; i < clients.size(); ++i) {
            Client &c = *clients[i];
            const short ev = fds[i + 1].revents;
            bool alive = true;
            if (ev & POLLIN) alive = c.receive(how.trace);
            else if (ev & (POLLERR | POLLHUP | POLLNVAL) && !(ev & POLLOUT)) alive = false;
            if (alive && (ev & POLLOUT)) alive = c.flush(now);
            if (!alive) c.drop();
        }
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0 && clients.size() >= kMaxClients) {
                const size_t i = idlest(clients, now, idle);
                if (i < clients.size()) {
                    if (how.trace) std::fprintf(stderr, "> (an idle client gives its place)\n");
                    clients.erase(clients.begin() + long(i));
                    if (turn > i) --turn;
                }
            }
            if (fd >= 0 && clients.size() >= kMaxClients) {
                close(fd); // the idle client woke up meanwhile
            } else if (fd >= 0) {
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Client>();
                c->fd = fd;
                c->session = how.defaults;
                c->last_active = now;
                clients.push_back(std::move(c));
            }
        }
        // One request of the next client that has one, in turn.
        for (size_t k = 0; k < clients.size(); ++k) {
            const size_t i = (turn + k) % clients.size();
            Client &c = *clients[i];
            if (!c.in.has_line()) continue;
            c.out += answer(c.in.take(), c.session, how.trace);
            c.last_active = plat_now_ns();
            if (!c.flush(c.last_active)) c.drop();
            turn = i + 1;
            break;
        }
        // Clients that are gone or done are closed.
        for (size_t i = clients.size(); i-- > 0;)
            if (clients[i]->finished()) clients.erase(clients.begin() + long(i));
    }
    clients.clear();
    close(listener);
    return tool::kExitOk;
}

} // namespace gateway
