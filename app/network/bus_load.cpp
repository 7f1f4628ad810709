#include "app/network/bus_load.h"

#include <algorithm>

namespace net {

BusLoad::BusLoad(uint32_t bitrate, int64_t window_ns)
    : bitrate_(bitrate), window_(window_ns > 0 ? window_ns : 1000000000) {}

void BusLoad::add(const fcan_frame &frame, int64_t end_ns) {
    if (bitrate_ == 0) return;
    const int64_t length = int64_t(fcan_frame_bits(&frame)) * 1000000000 / int64_t(bitrate_);
    // Frames on one wire never overlap: one stamped too early (a clock that
    // stamps at reception, not at the last bit) is moved after the one
    // before it rather than counted twice.
    int64_t start = end_ns - length;
    if (!busy_.empty() && start < busy_.back().end) start = busy_.back().end;
    busy_.push_back({start, start + length});
    forget(end_ns);
}

void BusLoad::forget(int64_t now_ns) {
    while (!busy_.empty() && busy_.front().end <= now_ns - window_) busy_.pop_front();
}

double BusLoad::load(int64_t now_ns) {
    forget(now_ns);
    if (bitrate_ == 0) return 0.0;
    const int64_t from = now_ns - window_;
    int64_t sum = 0;
    for (const Busy &b : busy_) {
        const int64_t s = std::max(b.start, from), e = std::min(b.end, now_ns);
        if (e > s) sum += e - s;
    }
    return std::min(1.0, double(sum) / double(window_));
}

double BusLoad::frames_per_second(int64_t now_ns) {
    forget(now_ns);
    return double(busy_.size()) * 1e9 / double(window_);
}

} // namespace net
