// Starts ferrule-gateway as a child process listening on 127.0.0.1 (any
// free port) for tests and benchmarks, and stops it again.  The child
// inherits the environment, and so the caller's private virtual bus.
#ifndef FERRULE_TESTS_GATEWAY_GATEWAY_PROCESS_H
#define FERRULE_TESTS_GATEWAY_GATEWAY_PROCESS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

class GatewayProcess {
public:
    GatewayProcess() = default;
    GatewayProcess(const GatewayProcess &) = delete;
    GatewayProcess &operator=(const GatewayProcess &) = delete;
    ~GatewayProcess() { stop(); }

    // Starts the gateway with `args` after "--listen 127.0.0.1:0" and waits
    // up to `timeout_ms` for its "listening on" line.  False when it did not
    // come up.
    bool start(const std::string &program, const std::vector<std::string> &args,
               int timeout_ms = 5000) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<std::string> all = {program, "--listen", "127.0.0.1:0"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        std::string seen;
        const std::string mark = "listening on 127.0.0.1:";
        while (seen.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return false;
            char buf[256];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, size_t(n));
        }
        const size_t at = seen.find(mark);
        if (at == std::string::npos) return false;
        port_ = uint16_t(std::atoi(seen.c_str() + at + mark.size()));
        return port_ != 0;
    }

    // Sends SIGTERM and returns the exit status (-1 when it did not end
    // normally or was not running).
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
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
    void close_now() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

#endif
