// A scripted serial converter for in-process tests of serialgatedrv: it owns
// a pseudo-terminal (the client opens its slave end through FERRULE_COMn),
// records every byte the host sends, and answers each trigger (a complete
// request frame or an ENQ) with the next scripted answer; silence once the
// script is used up.  Runs on its own thread so that the client's blocking
// calls can be made from the test.
#ifndef FERRULE_TESTS_SERIAL_SCRIPTED_CONVERTER_H
#define FERRULE_TESTS_SERIAL_SCRIPTED_CONVERTER_H

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateways/serial/brisk_proto.h"
#include "gateways/serial/frame_codec.h"

using Bytes = std::vector<uint8_t>;

inline Bytes ack() { return {BRISK_ACK}; }
inline Bytes nak() { return {BRISK_NAK}; }
inline Bytes silence() { return {}; }
// The frame of `payload` as the converter sends it (also beyond the longest
// payload a converter may send).
inline Bytes reply(const Bytes &payload) {
    Bytes f = {BRISK_STX};
    for (uint8_t b : payload) {
        if (b == BRISK_ETX || b == BRISK_DLE) f.push_back(BRISK_DLE);
        f.push_back(b);
    }
    f.push_back(BRISK_ETX);
    const uint16_t crc = brisk_crc(f.data(), f.size());
    f.push_back(uint8_t(crc >> 8));
    f.push_back(uint8_t(crc));
    return f;
}

class ScriptedConverter {
public:
    ScriptedConverter() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master_);
        unlockpt(master_);
        path_ = ptsname(master_);
        keep_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t;
        tcgetattr(keep_, &t);
        cfmakeraw(&t);
        tcsetattr(keep_, TCSANOW, &t);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedConverter() {
        stop_ = true;
        thread_.join();
        close(keep_);
        close(master_);
    }
    ScriptedConverter(const ScriptedConverter &) = delete;
    ScriptedConverter &operator=(const ScriptedConverter &) = delete;

    const std::string &path() const { return path_; }

    void script(std::vector<Bytes> answers) {
        std::lock_guard<std::mutex> lock(m_);
        answers_.assign(answers.begin(), answers.end());
    }
    // Every byte the host sent so far.
    Bytes line() {
        std::lock_guard<std::mutex> lock(m_);
        return line_;
    }
    // The payloads of the request frames (CRC checked or not).
    std::vector<Bytes> requests() {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }
    int enquiries() {
        std::lock_guard<std::mutex> lock(m_);
        return enquiries_;
    }
    // Waits up to `ms` for the host's line to end with `byte`.
    bool line_ends_with(uint8_t byte, int ms = 1000) {
        for (int i = 0; i < ms; ++i) {
            {
                std::lock_guard<std::mutex> lock(m_);
                if (!line_.empty() && line_.back() == byte) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Sends bytes to the host unasked.
    void push(const Bytes &b) {
        if (!b.empty()) (void)!write(master_, b.data(), b.size());
    }

private:
    void trigger() {
        Bytes answer;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (answers_.empty()) return;
            answer = answers_.front();
            answers_.pop_front();
        }
        push(answer);
    }

    void feed(uint8_t b) {
        switch (state_) {
            case 0: // between frames
                if (b == BRISK_STX) {
                    state_ = 1;
                    frame_.clear();
                } else if (b == BRISK_ENQ) {
                    {
                        std::lock_guard<std::mutex> lock(m_);
                        ++enquiries_;
                    }
                    trigger();
                }
                return;
            case 1: // payload
                if (b == BRISK_ETX) state_ = 3;
                else if (b == BRISK_DLE) state_ = 2;
                else frame_.push_back(b);
                return;
            case 2: // escaped byte
                frame_.push_back(b);
                state_ = 1;
                return;
            case 3: // CRC high
                state_ = 4;
                return;
            default: // CRC low: the frame is complete
                state_ = 0;
                {
                    std::lock_guard<std::mutex> lock(m_);
                    requests_.push_back(frame_);
                }
                trigger();
                return;
        }
    }

    void run() {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            uint8_t buf[1024];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            {
                std::lock_guard<std::mutex> lock(m_);
                line_.insert(line_.end(), buf, buf + n);
            }
            for (ssize_t i = 0; i < n; ++i) feed(buf[i]);
        }
    }

    int master_ = -1, keep_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::deque<Bytes> answers_;
    Bytes line_, frame_;
    std::vector<Bytes> requests_;
    int enquiries_ = 0;
    int state_ = 0;
};

#endif
