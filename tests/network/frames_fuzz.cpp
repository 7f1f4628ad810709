// Any sequence of frames through the decoder with its tracker and the node
// table: no crash, texts within bounds, rows only for node-ids 1 to 127.
// The input is read as records of 14 bytes: 4 identifier, 1 flags, 1
// length, 8 data.
#include "app/network/frame_decode.h"
#include "app/network/node_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    net::Tracker tracker;
    net::NodeTable table;
    int64_t now = 0;
    for (size_t at = 0; at + 14 <= size; at += 14) {
        fcan_frame f{};
        memcpy(&f.id, data + at, 4);
        f.flags = data[at + 4] & (FCAN_FLAG_EFF | FCAN_FLAG_RTR | FCAN_FLAG_ERR);
        f.id &= (f.flags & FCAN_FLAG_EFF) ? 0x1FFFFFFFu : 0x7FFu;
        f.len = data[at + 5] % 9;
        memcpy(f.data, data + at + 6, 8);
        const uint8_t context = tracker.observe(f);
        net::Decoded d;
        net::decode(f, context, nullptr, d);
        if (strnlen(d.text, sizeof d.text) >= sizeof d.text) abort();
        now += 1000 + data[at + 5] * 997;
        table.feed(d, now);
        table.tick(now);
    }
    for (uint8_t node : table.nodes())
        if (node < 1 || node > 127) abort();
    return 0;
}
