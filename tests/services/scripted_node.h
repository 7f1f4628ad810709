/* A CANopen node played by a script on the test's virtual bus.
 *
 * The script runs on its own thread with its own bus port, so it sees every
 * frame the master sends while the master's (synchronous) service runs in
 * the test's thread.  It checks each frame with expect() and answers with
 * send().  A frame that does not arrive in time ends the script with a test
 * failure.
 */
#ifndef FERRULE_TESTS_SERVICES_SCRIPTED_NODE_H
#define FERRULE_TESTS_SERVICES_SCRIPTED_NODE_H

#include <cstdint>
#include <functional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/can_transport.h"

namespace svc_test {

using Bytes = std::vector<uint8_t>;

/* An 8-byte frame body: the given bytes, zero-filled. */
Bytes pad8(Bytes bytes);
std::string hex(const uint8_t *data, int length);

/* An SDO abort frame body for index/subindex with the abort code. */
inline Bytes abort_frame(uint16_t index, uint8_t sub, uint32_t code) {
    return {0x80,          uint8_t(index),     uint8_t(index >> 8), sub,
            uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
}

/* Milliseconds since t0. */
inline double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

/* One participant on the test's bus, used from the test thread. */
class BusPort {
public:
    BusPort();
    ~BusPort();
    BusPort(const BusPort &) = delete;
    BusPort &operator=(const BusPort &) = delete;
    void send(uint32_t id, const Bytes &data);
    /* Next frame within `timeout_ms`; false when nothing came. */
    bool next(fcan_frame &frame, int timeout_ms);
    /* Discards whatever is waiting. */
    void drain();

private:
    fcan_port *port_ = nullptr;
};

class ScriptedNode {
public:
    using Script = std::function<void(ScriptedNode &)>;
    /* Opens the port at once (so no frame of the master is missed), then
     * runs `script` on a thread. */
    explicit ScriptedNode(Script script);
    ~ScriptedNode();
    ScriptedNode(const ScriptedNode &) = delete;
    ScriptedNode &operator=(const ScriptedNode &) = delete;

    /* Waits for the script to end (also done by the destructor). */
    void join();

    /* For use inside the script. */
    fcan_frame expect(uint32_t id, const Bytes &data, int timeout_ms = 3000);
    /* Next frame of any kind, or failure when none arrives. */
    fcan_frame next(int timeout_ms = 3000);
    /* True when no frame arrives within `ms`. */
    bool silent(int ms);
    void send(uint32_t id, const Bytes &data);
    void sleep_ms(int ms);

    /* Every frame the script received, in order. */
    std::vector<fcan_frame> received;

private:
    BusPort port_;
    std::thread thread_;
};

} // namespace svc_test

#endif
