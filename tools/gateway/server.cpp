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

#include "tools/gateway/request.h"
#include "tools/tool.h"

namespace gateway {

std::string answer(const LineSplitter::Line &line, Session &session, bool trace) {
    Request r;
    const int e = parse_request(line.text, r);
    std::string reply;
    if (line.overlong) reply = reply_line(r, error_body(kSyntaxError, false));
    else if (e) reply = reply_line(r, error_body(uint32_t(e), false));
    else if (r.command != Command::Empty) reply = reply_line(r, execute(r, session));
    if (trace) {
        std::fprintf(stderr, "> %s%s\n", line.text.c_str(), line.overlong ? "..." : "");
        if (!reply.empty()) std::fprintf(stderr, "< %.*s\n", int(reply.size() - 2), reply.c_str());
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

struct Client {
    int fd = -1;
    LineSplitter in;
    std::string out;
    bool input_ended = false;
    ~Client() {
        if (fd >= 0) close(fd);
    }
    // Sends what the socket takes now.  False when the client is gone.
    bool flush() {
        while (!out.empty()) {
            const ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n <= 0) return false;
            out.erase(0, size_t(n));
        }
        return true;
    }
    // Reads what has arrived.  False when the client is gone.
    bool receive() {
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) {
            input_ended = true;
            in.finish();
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

std::string address_text(uint32_t address, uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address >> 24, address >> 16 & 0xFF,
                  address >> 8 & 0xFF, address & 0xFF, unsigned(port));
    return text;
}

} // namespace

int serve_stdin(Session &session, bool trace) {
    LineSplitter in;
    char buf[4096];
    for (bool end = false; !end;) {
        const ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            in.finish();
            end = true;
        } else {
            in.feed(buf, size_t(n));
        }
        while (in.has_line())
            if (!write_all(1, answer(in.take(), session, trace))) return tool::kExitFailed;
    }
    return tool::kExitOk;
}

int serve_tcp(uint32_t address, uint16_t port, Session &session, bool trace) {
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
    while (!stop_requested) {
        bool queued = false;
        fds.clear();
        fds.push_back({listener, short(clients.size() < kMaxClients ? POLLIN : 0), 0});
        for (auto &c : clients) {
            short events = 0;
            // A client that has requests waiting or replies unsent is not
            // read from until they are done.
            if (!c->input_ended && !c->in.has_line() && c->out.empty()) events |= POLLIN;
            if (!c->out.empty()) events |= POLLOUT;
            queued = queued || c->in.has_line();
            fds.push_back({c->fd, events, 0});
        }
        timespec zero{0, 0};
        const int ready = ppoll(fds.data(), fds.size(), queued ? &zero : nullptr, &waiting);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "ferrule-gateway: poll: %s\n", std::strerror(errno));
            break;
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            Client &c = *clients[i];
            const short ev = fds[i + 1].revents;
            bool alive = true;
            if (ev & POLLIN) alive = c.receive();
            else if (ev & (POLLERR | POLLHUP | POLLNVAL) && !(ev & POLLOUT)) alive = false;
            if (alive && (ev & POLLOUT)) alive = c.flush();
            if (!alive) c.drop();
        }
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Client>();
                c->fd = fd;
                clients.push_back(std::move(c));
            }
        }
        // One request of the next client that has one, in turn.
        for (size_t k = 0; k < clients.size(); ++k) {
            const size_t i = (turn + k) % clients.size();
            Client &c = *clients[i];
            if (!c.in.has_line()) continue;
            c.out += answer(c.in.take(), session, trace);
            if (!c.flush()) c.drop();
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
