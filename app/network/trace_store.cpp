// The bounded trace store (trace_store.h).
#include "app/network/trace_store.h"

#include <algorithm>

namespace net {

// The minimum of 8 keeps capacity_ / 8 at least 1 and the ring's modulus above zero.
TraceStore::TraceStore(size_t capacity) : capacity_(std::max<size_t>(capacity, 8)) {}

// Needs n <= size_. The records stay in buf_ until overwritten; only head_ moves.
void TraceStore::drop_front(size_t n) {
    if (n == 0) return;
    if (observer_) observer_->rows_about_to_be_removed(0, n - 1);
    head_ = (head_ + n) % capacity_;
    size_ -= n;
    first_serial_ += n;
    dropped_ += n;
    if (observer_) observer_->rows_removed(0, n - 1);
}

void TraceStore::append(const TraceRecord *records, size_t n) {
    if (n == 0) return;
    if (n > capacity_) {
        // Only the newest rows fit; the context still follows every frame.
        for (size_t i = 0; i < n - capacity_; ++i) tracker_.observe(records[i].frame);
        first_serial_ += n - capacity_;
        dropped_ += n - capacity_;
        records += n - capacity_;
        n = capacity_;
    }
    // A full store of 1000 rows drops max(1, 125) = 125 for one new frame, so the next 124 need no
    // removal. The min covers a store holding fewer rows than that.
    if (size_ + n > capacity_)
        drop_front(std::min(size_, std::max(size_ + n - capacity_, capacity_ / 8)));
    const size_t first = size_;
    if (observer_) observer_->rows_about_to_be_added(first, first + n - 1);
    for (size_t i = 0; i < n; ++i) {
        TraceRecord r = records[i];
        r.context = tracker_.observe(r.frame);
        const size_t slot = (head_ + size_) % capacity_;
        // Until buf_ reaches capacity_, the next slot is its end, even after head_ has moved; from
        // then on old slots are reused.
        if (slot == buf_.size()) buf_.push_back(r);
        else buf_[slot] = r;
        ++size_;
    }
    if (observer_) observer_->rows_added(first, first + n - 1);
}

void TraceStore::append(int64_t time_us, const fcan_frame &frame) {
    TraceRecord r;
    r.time_us = time_us;
    r.frame = frame;
    append(&r, 1);
}

void TraceStore::clear() {
    if (observer_) observer_->about_to_clear();
    // Serials run on past the cleared rows, which do not count as dropped.
    first_serial_ += size_;
    head_ = 0;
    size_ = 0;
    buf_.clear();
    tracker_.reset();
    if (observer_) observer_->cleared();
}

} // namespace net
