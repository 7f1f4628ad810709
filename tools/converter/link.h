// The converter's side of the serial frame protocol, without I/O: bytes
// from the host go in, bytes for the host and accepted requests come out.
//
//   request frame, correct CRC, nothing running  -> ACK, the request is taken
//   request frame with a wrong CRC or too long    -> NAK
//   request frame while a command still runs      -> NAK
//   ENQ, reply ready                              -> the reply frame (again on
//                                                    every ENQ until EOT or the
//                                                    next request)
//   ENQ, reply not ready                          -> held up to the hold time,
//                                                    then NAK (the reply frame
//                                                    if it gets ready meanwhile)
//   EOT after the reply went out                  -> the reply is dropped
// A frame whose bytes stop coming for 50 ms is dropped.
#ifndef FERRULE_TOOLS_CONVERTER_LINK_H
#define FERRULE_TOOLS_CONVERTER_LINK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gateways/serial/brisk_proto.h"

namespace converter {

// Faults for tests, and the hold time of an early ENQ.
struct LinkFaults {
    int nak_requests = 0;       // NAK the next N good request frames
    int corrupt_replies = 0;    // send the next N reply frames with a wrong CRC
    int64_t busy_ns = 0;        // a reply gets ready this long after the command ran
    int64_t hold_ns = 10000000; // an ENQ that finds no reply waits this long for it
};

class Link {
public:
    explicit Link(const LinkFaults &faults = {}) : faults_(faults) {}

    // One byte from the host at time `now` (ns); answers go to `out`.
    void feed(uint8_t byte, int64_t now, std::vector<uint8_t> &out);
    // The accepted request, once: true with its payload in `request`.
    bool take_request(std::vector<uint8_t> &request);
    // The command of the taken request finished with `reply`.
    void complete(const uint8_t *reply, size_t len, int64_t now, std::vector<uint8_t> &out);
    // Runs what is due at `now` (held ENQ, dropped frame).
    void tick(int64_t now, std::vector<uint8_t> &out);
    // When tick() has something to do next, INT64_MAX when nothing.
    int64_t next_due() const;
    // A command is waiting to be taken or running.
    bool busy() const { return pending_ || running_; }

private:
    enum class State {
        Idle,
        Frame,
        Escape,
        CrcHigh,
        CrcLow
    };

    void end_frame(int64_t now, std::vector<uint8_t> &out);
    void send_reply(std::vector<uint8_t> &out);
    bool reply_ready(int64_t now) const { return has_reply_ && now >= reply_ready_at_; }

    LinkFaults faults_;
    State state_ = State::Idle;
    uint8_t frame_[BRISK_PAYLOAD_MAX];
    size_t count_ = 0;
    bool overrun_ = false;
    uint16_t crc_ = 0;
    uint16_t received_crc_ = 0;
    int64_t last_byte_ = 0;

    std::vector<uint8_t> request_;
    bool pending_ = false; // accepted, not yet taken
    bool running_ = false; // taken, not yet completed

    uint8_t reply_[BRISK_PAYLOAD_MAX];
    size_t reply_len_ = 0;
    bool has_reply_ = false;
    bool reply_sent_ = false;
    int64_t reply_ready_at_ = 0;

    bool enq_held_ = false;
    int64_t enq_until_ = 0;
};

} // namespace converter

#endif
