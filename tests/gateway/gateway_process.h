// Starts ferrule-gateway as a child process listening on 127.0.0.1 (any
// free port) for tests and benchmarks, and stops it again.  The child
// inherits the environment, and so the caller's private virtual bus.
#ifndef FERRULE_TESTS_GATEWAY_GATEWAY_PROCESS_H
#define FERRULE_TESTS_GATEWAY_GATEWAY_PROCESS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/child_process.h"

class GatewayProcess : public ChildProcess {
public:
    // Starts the gateway with `args` after "--listen 127.0.0.1:0" and waits
    // up to `timeout_ms` for its "listening on" line.  False when it did not
    // come up.
    bool start(const std::string &program, const std::vector<std::string> &args,
               int timeout_ms = 5000) {
        std::vector<std::string> all = {program, "--listen", "127.0.0.1:0"};
        all.insert(all.end(), args.begin(), args.end());
        if (!launch(all, timeout_ms,
                    [](const std::string &seen) { return seen.find('\n') != std::string::npos; }))
            return false;
        const std::string mark = "listening on 127.0.0.1:";
        const size_t at = output().find(mark);
        if (at == std::string::npos) return false;
        port_ = uint16_t(std::atoi(output().c_str() + at + mark.size()));
        return port_ != 0;
    }

    uint16_t port() const { return port_; }

private:
    uint16_t port_ = 0;
};

// A plain TCP client of the gateway for tests: sends text, reads lines.
class LineClient {
public:
    explicit LineClient(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~LineClient() { close_now(); }
    bool connected() const { return fd_ >= 0; }
    bool send_text(const std::string &text) {
        return fd_ >= 0 &&
               ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    // The next line without its line end; "" after `timeout_ms` or at the
    // end of the connection.
    std::string line(int timeout_ms = 5000) {
        for (;;) {
            const size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string l = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                if (!l.empty() && l.back() == '\r') l.pop_back();
                return l;
            }
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || poll(&p, 1, timeout_ms) <= 0) return "";
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return "";
            buffer_.append(buf, size_t(n));
        }
    }
    // The next reply with its line end (CR LF; LF alone separates the lines
    // inside one reply); "" after `timeout_ms` or at the end of the
    // connection.
    std::string reply(int timeout_ms = 5000) {
        for (;;) {
            const size_t end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                std::string r = buffer_.substr(0, end + 2);
                buffer_.erase(0, end + 2);
                return r;
            }
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || poll(&p, 1, timeout_ms) <= 0) return "";
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return "";
            buffer_.append(buf, size_t(n));
        }
    }
    // Ends the sending direction only; replies can still be read.
    void shutdown_write() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
    }
    void close_now() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

#endif
