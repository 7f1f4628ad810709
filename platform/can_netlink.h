// Link state and bit timing of a SocketCAN interface over rtnetlink, with
// a time-out of our own: no call waits for the kernel longer than its
// bound, also when the interface vanishes while it is asked about.
// Nothing is printed; failures come back as negative errno values
// (-ENODEV: no such interface, -ETIMEDOUT: no answer within the bound).
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// How long one request waits for the kernel's answer.
constexpr int kCanNetlinkMs = 500;

// What the kernel says about one interface.
struct CanLink {
    unsigned index = 0;
    unsigned flags = 0;      // IFF_ bits (IFF_UP)
    bool controller = false; // can-dev: a controller with bit timing and state
    uint32_t state = 0;      // CAN_STATE_ of the controller
    uint32_t bitrate = 0;    // 0: none set (or no controller)
};

int can_link_query(const std::string &name, CanLink &link);
int can_link_set_up(const std::string &name, bool up);
int can_link_set_bitrate(const std::string &name, uint32_t bitrate);
// The kernel's restart of a bus-off controller (-EOPNOTSUPP, -EBUSY and
// -EINVAL when the controller or its settings do not allow it).
int can_link_restart(const std::string &name);

// A query that never waits longer than the caller allows, for a state that
// is polled: one request is in flight at a time on a socket kept open, and
// its answer is read when it is there (at once, usually).
class CanLinkPoll {
public:
    CanLinkPoll() = default;
    CanLinkPoll(const CanLinkPoll &) = delete;
    CanLinkPoll &operator=(const CanLinkPoll &) = delete;
    ~CanLinkPoll();
    // Sends a request unless one is in flight, then waits up to `wait_ms`
    // for an answer.  1: `link` holds the answer; 0: none yet; negative:
    // the kernel's refusal (-ENODEV) or a socket failure.
    int poll(const std::string &name, CanLink &link, int wait_ms);

private:
    int fd_ = -1;
    uint32_t seq_ = 0;
    bool pending_ = false;
    int64_t sent_ns_ = 0;
};

} // namespace plat
