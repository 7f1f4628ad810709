/* Bus load over a sliding window: the share of time the wire was busy,
 * from each frame's length in bits (stuff bits included) at the bus's bit
 * rate.  Frames are added with the moment their last bit passed; the load
 * at a moment is the busy time inside the window that ends there, divided
 * by the window.  No threads, no Qt: the bus tool and the trace window
 * share it. */
#ifndef FERRULE_APP_NETWORK_BUS_LOAD_H
#define FERRULE_APP_NETWORK_BUS_LOAD_H

#include <cstdint>
#include <deque>

#include "platform/can_transport.h"

namespace net {

class BusLoad {
public:
    /* `bitrate` in bit/s (0: no load can be told); `window_ns` the span the
     * figure covers (one second by default). */
    explicit BusLoad(uint32_t bitrate = 0, int64_t window_ns = 1000000000);

    void set_bitrate(uint32_t bitrate) { bitrate_ = bitrate; }
    uint32_t bitrate() const { return bitrate_; }

    /* A frame whose last bit passed at `end_ns` (any monotonic clock in
     * nanoseconds, the same for every call). */
    void add(const fcan_frame &frame, int64_t end_ns);

    /* Busy share of the window ending at `now_ns`, 0.0 to 1.0 (a frame that
     * straddles the window's start counts with its part inside); frames
     * per second in the same window.  0 without a bit rate. */
    double load(int64_t now_ns);
    double frames_per_second(int64_t now_ns);

private:
    struct Busy {
        int64_t start, end;
    };
    void forget(int64_t now_ns);
    uint32_t bitrate_;
    int64_t window_;
    std::deque<Busy> busy_;
};

} // namespace net
#endif
