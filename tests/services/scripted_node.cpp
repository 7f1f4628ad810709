/*
 * Plays a node on the test bus: a script runs on a thread of its own, takes the master's frames in
 * order and sends the answers through a BusPort. If no frame comes in time, next throws, and the
 * thread reports a test failure and ends, leaving later requests unanswered. A frame with wrong
 * content is only reported, and the script goes on. Received frames are collected without a lock,
 * so other threads should join before they look at them.
 */
#include "tests/services/scripted_node.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace svc_test {

namespace {
struct ScriptEnd : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace

// Fills up with zeros, but also cuts anything beyond eight bytes.
Bytes pad8(Bytes bytes) {
    bytes.resize(8, 0);
    return bytes;
}

std::string hex(const uint8_t *data, int length) {
    std::string s;
    char b[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", data[i]);
        s += b;
    }
    return s;
}

BusPort::BusPort() {
    int err = 0;
    port_ = fcan_open(nullptr, &err);
    if (port_ == nullptr)
        throw std::runtime_error(std::string("cannot open the test bus: ") + fcan_last_error());
}

BusPort::~BusPort() { fcan_close(port_); }

void BusPort::send(uint32_t id, const Bytes &data) {
    fcan_frame f{};
    f.id = id;
    f.len = static_cast<uint8_t>(data.size());
    for (size_t i = 0; i < data.size() && i < 8; ++i) f.data[i] = data[i];
    // Sends again only while the bus reports -EAGAIN, up to 1000 times with 1 ms between; another
    // result ends the loop.
    for (int tries = 0; fcan_send(port_, &f) == -EAGAIN && tries < 1000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool BusPort::next(fcan_frame &frame, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Receives before looking at the clock, so a waiting frame is returned even with a
        // time-out of 0.
        if (fcan_recv(port_, &frame) == 1) return true;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        fcan_wait(port_, left.count());
    }
}

void BusPort::drain() {
    fcan_frame f;
    while (fcan_recv(port_, &f) == 1) {}
}

ScriptedNode::ScriptedNode(Script script) {
    thread_ = std::thread([this, script = std::move(script)] {
        // Only ScriptEnd is caught; another exception leaving the thread would end the whole
        // program.
        try {
            script(*this);
        } catch (const ScriptEnd &e) {
            ADD_FAILURE() << "scripted node: " << e.what();
        }
    });
}

ScriptedNode::~ScriptedNode() { join(); }

void ScriptedNode::join() {
    // The test makes joinable false by joining, so the destructor can call this again.
    if (thread_.joinable()) thread_.join();
}

fcan_frame ScriptedNode::next(int timeout_ms) {
    fcan_frame f{};
    if (!port_.next(f, timeout_ms))
        throw ScriptEnd("no frame from the master within " + std::to_string(timeout_ms) + " ms");
    received.push_back(f);
    return f;
}

fcan_frame ScriptedNode::expect(uint32_t id, const Bytes &data, int timeout_ms) {
    const fcan_frame f = next(timeout_ms);
    char want_id[8], got_id[8];
    std::snprintf(want_id, sizeof want_id, "%03X", id);
    std::snprintf(got_id, sizeof got_id, "%03X", f.id);
    // Compared as text, such as "603 [40 05 10]", so a failure shows both frames whole and a
    // different length counts as well.
    EXPECT_EQ(std::string(got_id) + " [" + hex(f.data, f.len) + "]",
              std::string(want_id) + " [" + hex(data.data(), static_cast<int>(data.size())) + "]");
    EXPECT_EQ(f.flags, 0u) << "the master sends only standard data frames";
    return f;
}

bool ScriptedNode::silent(int ms) {
    fcan_frame f{};
    if (!port_.next(f, ms)) return true;
    // The frame that broke the silence is used up; a later expect will not see it.
    received.push_back(f);
    return false;
}

void ScriptedNode::send(uint32_t id, const Bytes &data) { port_.send(id, data); }

void ScriptedNode::sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace svc_test
