// The received-message queue of masterapi as tests read it: wait for a
// frame that matches, or empty the queue.
#ifndef FERRULE_TESTS_COMMON_MASTER_QUEUE_H
#define FERRULE_TESTS_COMMON_MASTER_QUEUE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "masterapi/masterapi.h"
#include "platform/hrtime.h"

struct QueuedFrame {
    uint16_t id;
    std::vector<uint8_t> data;
};

// Reads the queue for up to `timeout_ms` until a frame satisfies `pred`
// (frames before it are consumed), sleeping 1 ms whenever it is empty.
template <class P>
std::optional<QueuedFrame> wait_for_queued(P pred, int timeout_ms) {
    const int64_t end = plat_counter() + plat_counter_frequency() * timeout_ms / 1000;
    while (plat_counter() < end) {
        uint16_t id;
        int16_t len;
        uint8_t d[8];
        if (CANopenReadQueue(&id, &len, d)) {
            QueuedFrame f{id, std::vector<uint8_t>(d, d + len)};
            if (pred(f)) return f;
        } else {
            plat_sleep_ms(1);
        }
    }
    return std::nullopt;
}

// Empties the queue, including frames the driver has not fetched yet.
inline void drain_queue() {
    uint16_t id;
    int16_t len;
    uint8_t d[8];
    while (CANopenReadQueue(&id, &len, d)) {}
}

#endif
