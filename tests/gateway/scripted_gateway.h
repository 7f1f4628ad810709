// A scripted CiA 309-3 gateway for the client's tests: listens on
// 127.0.0.1 (any free port), serves one connection at a time in a thread of
// its own, records every request line, and answers each with what the
// script returns for it (any bytes; kClose closes the connection instead).
#ifndef FERRULE_TESTS_GATEWAY_SCRIPTED_GATEWAY_H
#define FERRULE_TESTS_GATEWAY_SCRIPTED_GATEWAY_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedGateway {
public:
    static constexpr const char *kClose = "\x01close";
    using Script = std::function<std::string(const std::string &request)>;

    explicit ScriptedGateway(Script script) : script_(std::move(script)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&at), sizeof at);
        listen(listener_, 4);
        socklen_t len = sizeof at;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&at), &len);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedGateway() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    uint16_t port() const { return port_; }
    // The "[seq]" of a request as the number it carries.
    static long sequence(const std::string &request) {
        return std::strtol(request.c_str() + 1, nullptr, 10);
    }
    // The request without its "[seq] ".
    static std::string body(const std::string &request) {
        const size_t at = request.find("] ");
        return at == std::string::npos ? request : request.substr(at + 2);
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }

private:
    // Waits up to 50 ms for `fd`; false when the gateway is to stop.
    bool wait(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    void run() {
        while (wait(listener_)) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string line;
            char c;
            while (wait(fd) && recv(fd, &c, 1, 0) == 1) {
                line += c;
                if (c != '\n') continue;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(line);
                }
                const std::string reply = script_(line);
                line.clear();
                if (reply == kClose) break;
                send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            close(fd);
        }
    }

    Script script_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

#endif
