// Feeds arbitrary frame sequences to a simulated node (SDO, NMT, PDO, LSS,
// LMT, SYNC, remote requests) with time passing between them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/devsim/node.h"

using namespace devsim;

namespace {

// Builds the node's object dictionary from the table below. Defaults stay text until add() gets
// them together with `id`; by EDS convention $NODEID+0x200 stands for 0x205 when id is 5.
Dictionary make_dictionary(uint8_t id) {
    struct D {
        uint16_t idx;
        uint8_t sub;
        uint16_t type;
        uint8_t acc;
        const char *dflt;
        bool map;
        const char *lo, *hi;
    } ds[] = {
        {0x1000, 0, dtype::uint32, ACC_RO, "0x191", false, "", ""},
        {0x1005, 0, dtype::uint32, ACC_RW, "0x80", false, "", ""},
        {0x1017, 0, dtype::uint16, ACC_RW, "10", false, "", ""},
        {0x1018, 0, dtype::uint8, ACC_RO, "4", false, "", ""},
        {0x1018, 1, dtype::uint32, ACC_RO, "1", false, "", ""},
        {0x1018, 4, dtype::uint32, ACC_RO, "2", false, "", ""},
        {0x1400, 1, dtype::uint32, ACC_RW, "$NODEID+0x200", false, "", ""},
        {0x1400, 2, dtype::uint8, ACC_RW, "1", false, "", ""},
        {0x1600, 0, dtype::uint8, ACC_RW, "2", false, "", ""},
        {0x1600, 1, dtype::uint32, ACC_RW, "0x20000108", false, "", ""},
        {0x1600, 2, dtype::uint32, ACC_RW, "0x00050008", false, "", ""},
        {0x1800, 1, dtype::uint32, ACC_RW, "$NODEID+0x180", false, "", ""},
        {0x1800, 2, dtype::uint8, ACC_RW, "254", false, "", ""},
        {0x1800, 3, dtype::uint16, ACC_RW, "10", false, "", ""},
        {0x1800, 5, dtype::uint16, ACC_RW, "5", false, "", ""},
        {0x1A00, 0, dtype::uint8, ACC_RW, "2", false, "", ""},
        {0x1A00, 1, dtype::uint32, ACC_RW, "0x20000108", false, "", ""},
        {0x1A00, 2, dtype::uint32, ACC_RW, "0x20010001", false, "", ""},
        {0x2000, 0, dtype::uint8, ACC_RW, "1", true, "", ""},
        {0x2001, 0, dtype::boolean, ACC_RW, "0", true, "", ""},
        {0x2002, 0, dtype::visible_string, ACC_RW, "some text longer than four", false, "", ""},
        {0x2003, 0, dtype::domain, ACC_RW, "", false, "", ""},
        {0x2004, 0, dtype::real32, ACC_RW, "1.5", false, "-2", "1e3"},
        {0x2005, 0, dtype::int64, ACC_RW, "-7", false, "-100", "$NODEID"},
        {0x2006, 0, dtype::uint8, ACC_WO, "0", false, "", ""},
    };
    Dictionary od;
    for (auto &d : ds) {
        EntryDesc e;
        e.index = d.idx;
        e.sub = d.sub;
        e.type = d.type;
        e.access = d.acc;
        e.deflt = d.dflt;
        e.mappable = d.map;
        e.low = d.lo;
        e.high = d.hi;
        od.add(e, id);
    }
    return od;
}

} // namespace

// Byte 0 sets the node's configuration and faults, the rest is a run of frame records. An empty
// input has no configuration byte and ends at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    NodeConfig cfg;
    // Example: 0x35 gives no node id (bit 0), a right toggle (bit 1 clear), drop_every 1 (bits
    // 2-3), a 3 ms answer delay (bit 4) and spurious_before 1 (bit 5).
    uint8_t mode = data[0];
    cfg.node_id = (mode & 1) ? NO_NODE_ID : 5;
    cfg.faults.wrong_toggle = mode & 2;
    cfg.faults.drop_every = (mode >> 2) & 3;
    cfg.faults.answer_delay_ms = (mode & 0x10) ? 3 : 0;
    cfg.faults.spurious_before = (mode >> 5) & 1;
    cfg.sdo_timeout_ms = 20;
    Node node(cfg, make_dictionary(5));
    int64_t now = 0;
    node.start(now);
    size_t pos = 1;
    /* Each record: id high (bits 0-2) and flags (bits 6-7), id low, length
     * (bits 0-3) and time step (bits 4-7, ms), then the data bytes. */
    while (pos + 3 <= size) {
        fcan_frame f{};
        // Bytes 06 05 give 0x605, an SDO request to node 5.
        f.id = uint32_t(data[pos] & 7) << 8 | data[pos + 1];
        f.flags = (data[pos] & 0x80) ? FCAN_FLAG_RTR : 0;
        if (data[pos] & 0x40) f.flags |= FCAN_FLAG_EFF;
        f.len = data[pos + 2] & 0x0F;
        if (f.len > 8) f.len = 8;
        // `now` counts microseconds, hence the factor 1000; the step passes before the frame is
        // delivered.
        now += int64_t(data[pos + 2] >> 4) * 1000;
        pos += 3;
        size_t n = f.len;
        // A remote request has no data bytes in the record, though f.len keeps the requested
        // length.
        if (f.flags & FCAN_FLAG_RTR) n = 0;
        // A cut-off last record is still delivered; f was zeroed, so its absent bytes read as 0.
        if (pos + n > size) n = size - pos;
        std::memcpy(f.data, data + pos, n);
        pos += n;
        while (node.next_event() <= now) node.tick(node.next_event());
        // Events due up to `now` have been run first, so the node sees timers and frames in time
        // order.
        node.handle(f, now);
        node.take_output();
    }
    // Lets what is pending play out for up to 100 ms: the 10 ms heartbeat and the 20 ms SDO
    // time-out fall inside. The count of 50 ends the loop even if events stay due.
    for (int i = 0; i < 50 && node.next_event() <= now + 100000; ++i) node.tick(node.next_event());
    node.take_output();
    return 0;
}
