/* The frames of a bus in the order they came, for the trace window and the
 * bus tool: an append-only store of bounded size.
 *
 * Each row holds the frame, its time stamp (microseconds; the caller's
 * clock: the bus tool and the log files use the time since the epoch) and
 * the context byte that decode() needs to decode the row on its own
 * (found here by a Tracker as the frames arrive).  When the store is full
 * the oldest rows go, an eighth of the capacity at a time, so that a view
 * removes rows in a few large steps.  An observer hears of every change
 * before and after it, in the order a QAbstractItemModel announces rows.
 * Appending a batch costs one notification pair.  No threads.
 */
#ifndef FERRULE_APP_NETWORK_TRACE_STORE_H
#define FERRULE_APP_NETWORK_TRACE_STORE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/network/frame_decode.h"

namespace net {

struct TraceRecord {
    int64_t time_us = 0;
    fcan_frame frame{};
    uint8_t context = 0; /* set by TraceStore::append */
    bool sent = false;   /* sent by this program (candump's TX) */
};

/* Rows are numbered from 0 (the oldest kept) to size() - 1.  Ranges are
 * inclusive, as Qt's beginInsertRows takes them. */
class TraceObserver {
public:
    virtual ~TraceObserver() = default;
    virtual void rows_about_to_be_added(size_t first, size_t last) = 0;
    virtual void rows_added(size_t first, size_t last) = 0;
    /* Always the oldest rows: first is 0. */
    virtual void rows_about_to_be_removed(size_t first, size_t last) = 0;
    virtual void rows_removed(size_t first, size_t last) = 0;
    virtual void about_to_clear() = 0;
    virtual void cleared() = 0;
};

class TraceStore {
public:
    static constexpr size_t kDefaultCapacity = 1000000;

    /* At most `capacity` rows (at least 8). */
    explicit TraceStore(size_t capacity = kDefaultCapacity);

    /* One observer, or null. */
    void set_observer(TraceObserver *observer) { observer_ = observer; }

    /* Appends `n` frames in order; their context bytes are set here.  A
     * batch larger than the capacity keeps its newest rows. */
    void append(const TraceRecord *records, size_t n);
    void append(int64_t time_us, const fcan_frame &frame);
    /* Removes every row and forgets the bus's context. */
    void clear();

    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const TraceRecord &at(size_t row) const { return buf_[(head_ + row) % capacity_]; }
    /* The serial number of row 0: how many frames were appended before it
     * (since construction, clear() included). */
    uint64_t first_serial() const { return first_serial_; }
    /* Rows removed because the store was full, since construction. */
    uint64_t dropped() const { return dropped_; }

private:
    void drop_front(size_t n);

    size_t capacity_;
    std::vector<TraceRecord> buf_; /* grows up to capacity_, then a ring */
    size_t head_ = 0;
    size_t size_ = 0;
    uint64_t first_serial_ = 0;
    uint64_t dropped_ = 0;
    Tracker tracker_;
    TraceObserver *observer_ = nullptr;
};

} // namespace net

#endif
