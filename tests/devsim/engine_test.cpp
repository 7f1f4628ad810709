// The simulated slave driven with frames in memory: dictionary values and
// checks, SDO server, NMT, PDOs, LSS, LMT and the injected faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/crc16.h"
#include "tools/devsim/node.h"
#include "tools/devsim/od.h"
#include "tools/devsim/options.h"
#include "platform/crc32.h"

using namespace devsim;

namespace {

// The default and the limits stay text here and are turned into numbers when the entry is added,
// so a test can write "$NODEID+0x200" or "022". Empty limit strings mean that the entry has no
// limit on that side.
EntryDesc E(uint16_t idx, uint8_t sub, uint16_t type, uint8_t acc, std::string dflt,
            bool map = false, std::string lo = "", std::string hi = "") {
    EntryDesc d;
    d.index = idx;
    d.sub = sub;
    d.type = type;
    d.access = acc;
    d.deflt = std::move(dflt);
    d.mappable = map;
    d.low = std::move(lo);
    d.high = std::move(hi);
    return d;
}

// The entries are added with the node-id at hand, so the same table gives different COB-IDs for
// each node: with id 5, 1400h:1 becomes 0x205 and 1800h:1 becomes 0x185. The tests rely on these
// exact values, limits and mappable flags, so changing a row here changes what several of them
// expect.
Dictionary sample(uint8_t id) {
    Dictionary od;
    for (auto &d : {
             E(0x1000, 0, dtype::uint32, ACC_RO, "0x191"),
             E(0x1001, 0, dtype::uint8, ACC_RO, "0"),
             E(0x1005, 0, dtype::uint32, ACC_RW, "0x80"),
             E(0x1017, 0, dtype::uint16, ACC_RW, "0"),
             E(0x1018, 0, dtype::uint8, ACC_RO, "4"),
             E(0x1018, 1, dtype::uint32, ACC_RO, "0x1234"),
             E(0x1018, 2, dtype::uint32, ACC_RO, "0x5678"),
             E(0x1018, 3, dtype::uint32, ACC_RO, "0x00010002"),
             E(0x1018, 4, dtype::uint32, ACC_RO, "0xABCD"),
             E(0x1400, 0, dtype::uint8, ACC_RO, "2"),
             E(0x1400, 1, dtype::uint32, ACC_RW, "$NODEID+0x200"),
             E(0x1400, 2, dtype::uint8, ACC_RW, "255"),
             E(0x1600, 0, dtype::uint8, ACC_RW, "1"),
             E(0x1600, 1, dtype::uint32, ACC_RW, "0x20000108"),
             E(0x1800, 0, dtype::uint8, ACC_RO, "5"),
             E(0x1800, 1, dtype::uint32, ACC_RW, "0x180+$NODEID"),
             E(0x1800, 2, dtype::uint8, ACC_RW, "1"),
             E(0x1800, 3, dtype::uint16, ACC_RW, "0"),
             E(0x1800, 5, dtype::uint16, ACC_RW, "0"),
             E(0x1A00, 0, dtype::uint8, ACC_RW, "2"),
             E(0x1A00, 1, dtype::uint32, ACC_RW, "0x20010010"),
             E(0x1A00, 2, dtype::uint32, ACC_RW, "0x20000108"),
             E(0x2000, 0, dtype::uint8, ACC_RO, "2"),
             E(0x2000, 1, dtype::uint8, ACC_RW, "0x11", true),
             E(0x2000, 2, dtype::uint8, ACC_RW, "022"),
             E(0x2001, 0, dtype::uint16, ACC_RW, "0x1234", true, "0x10", "0x2000"),
             E(0x2002, 0, dtype::visible_string, ACC_RW, "Hello simulated world"),
             E(0x2003, 0, dtype::uint32, ACC_WO, "0"),
             E(0x2004, 0, dtype::int16, ACC_RW, "-5", false, "-100", "100"),
             E(0x2005, 0, dtype::domain, ACC_RW, ""),
             E(0x2006, 0, dtype::uint8, ACC_CONST, "7"),
             E(0x2007, 0, dtype::uint32, ACC_RW, "0x12345678", false, "$NODEID", "$NODEID+10"),
             E(0x2008, 0, dtype::uint8, ACC_RW, "", false, "2", "10"), /* default outside */
         })
        od.add(d, id);
    return od;
}

// Builds a frame whose length is the number of bytes listed. The frame starts zeroed, so data
// bytes beyond the list read as 0.
fcan_frame F(uint32_t id, std::initializer_list<int> bytes, uint8_t flags = 0) {
    fcan_frame f{};
    f.id = id;
    f.flags = flags;
    // A CAN frame carries at most 8 bytes; a longer list is cut there.
    for (int b : bytes)
        if (f.len < sizeof f.data) f.data[f.len++] = uint8_t(b);
    return f;
}

// Requests go out with all eight bytes, so a test may list just the leading ones; the rest are the
// zeros that F() left.
fcan_frame SDO(uint8_t id, std::initializer_list<int> bytes) {
    fcan_frame f = F(0x600u + id, bytes);
    f.len = 8;
    return f;
}

/* A node with a clock: frames come out when they are due. */
struct Harness {
    // Time is in microseconds and moves only in advance(). Frames wait in queued until their due
    // time and then pass to out, which rx() and advance() clear when they start, so out holds what
    // the latest call released.
    Node node;
    int64_t now = 1000000;
    std::vector<OutFrame> queued;
    std::vector<fcan_frame> out;

    // An unconfigured node gets a dictionary built for node-id 0. Starting the node here means
    // that its boot-up message is already in out when the constructor returns, and the next rx()
    // or advance() discards it.
    explicit Harness(NodeConfig cfg)
        : node(cfg, sample(cfg.node_id == NO_NODE_ID ? 0 : cfg.node_id)) {
        node.start(now);
        pump();
    }
    // Takes over the node's new frames and releases those that are due. A frame due exactly now
    // goes out, and frames released together keep the order in which the node produced them.
    // erase() returns the next element, so the iterator must not be advanced in that branch.
    void pump() {
        for (auto &o : node.take_output()) queued.push_back(o);
        for (auto it = queued.begin(); it != queued.end();) {
            if (it->due_us <= now) {
                out.push_back(it->frame);
                it = queued.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The clock stands still during the call, so the result holds only frames due at once. An
    // answer that the node delays stays queued and comes out of a later advance().
    std::vector<fcan_frame> rx(const fcan_frame &f) {
        out.clear();
        node.handle(f, now);
        pump();
        return out;
    }
    /* Advances the clock, running the node's timers; returns what it sent. */
    std::vector<fcan_frame> advance(int64_t us) {
        // Jumps from one due time to the next instead of in fixed steps, so each timer runs at its
        // own moment. Events exactly at the end still run: with a heartbeat of 100 ms,
        // advance(350000) yields beats at 100, 200 and 300 ms. The loop ends only because tick()
        // moves next_event() past the time it was given.
        out.clear();
        int64_t end = now + us;
        for (;;) {
            int64_t next = node.next_event();
            // Queued frames count as events too, otherwise a delayed answer would be released
            // late, after timers that come after it.
            for (auto &q : queued) next = std::min(next, q.due_us);
            if (next > end) break;
            // An event may already be overdue; taking the later of the two times keeps the clock
            // from running backwards.
            now = std::max(now, next);
            node.tick(now);
            pump();
        }
        // The last event usually lies before the end, so the clock is moved the rest of the way;
        // successive calls then add up exactly.
        now = end;
        pump();
        return out;
    }
    /* One SDO exchange: the answer's eight bytes (empty when none). */
    std::vector<uint8_t> sdo(std::initializer_list<int> bytes) {
        // The node may send other frames in the same call, so the answer is picked by its COB-ID,
        // 0x580 plus the node-id, and the first match wins.
        auto r = rx(SDO(node.node_id(), bytes));
        for (auto &f : r)
            if (f.id == 0x580u + node.node_id()) return std::vector<uint8_t>(f.data, f.data + 8);
        return {};
    }
    // Reads the little-endian code from bytes 4 to 7 of an abort frame. The result 0 means "not an
    // abort", which includes an empty vector, so a test that needs to know that an answer came
    // must check that separately.
    uint32_t abort_of(const std::vector<uint8_t> &a) {
        if (a.size() != 8 || a[0] != 0x80) return 0;
        return uint32_t(a[4]) | uint32_t(a[5]) << 8 | uint32_t(a[6]) << 16 | uint32_t(a[7]) << 24;
    }
    // Reads an entry the way a client does, following the server's choice between an expedited and
    // a segmented answer. An empty result can mean an empty value, an abort or no answer; the
    // abort argument, filled from the first answer, tells a refused request from an empty value.
    std::vector<uint8_t> upload(uint16_t idx, uint8_t sub, uint32_t *abort = nullptr) {
        auto a = sdo({0x40, idx & 0xFF, idx >> 8, sub, 0, 0, 0, 0});
        if (abort) *abort = abort_of(a);
        if (a.empty() || a[0] == 0x80) return {};
        // Bit 1 marks an expedited answer, and bits 2 and 3 count the unused bytes of the four.
        // For 0x4B the count is 2, which leaves a two-byte value; for 0x43 it is 0, which leaves
        // four.
        if (a[0] & 2)
            return std::vector<uint8_t>(a.begin() + 4, a.begin() + 4 + (4 - ((a[0] >> 2) & 3)));
        std::vector<uint8_t> v;
        int t = 0;
        for (;;) {
            // The toggle bit, 0x10, starts at 0 and flips after each segment; the server aborts
            // when it does not match.
            auto s = sdo({0x60 | t, 0, 0, 0, 0, 0, 0, 0});
            if (s.empty() || (s[0] & 0xE0) != 0) return {};
            // Bits 1 to 3 count the unused bytes of the seven, so a value of 300 bytes ends with a
            // segment of 6 and a count of 1. Bit 0 marks the last segment.
            size_t n = 7 - ((s[0] >> 1) & 7);
            v.insert(v.end(), s.begin() + 1, s.begin() + 1 + n);
            if (s[0] & 1) return v;
            t ^= 0x10;
        }
    }
    // Writes a value and returns 0 when it was accepted, the abort code when it was refused, or
    // 0xFFFFFFFF when nothing came back. Up to four bytes go expedited and longer values in
    // segments, so the length of the value selects which path of the server is tested.
    uint32_t download(uint16_t idx, uint8_t sub, const std::vector<uint8_t> &v) {
        if (v.size() <= 4) {
            // The unused count sits in bits 2 and 3: one byte gives 0x2F, two give 0x2B and four
            // give 0x23. An empty value gives a count of 4, which spills into bit 4 and makes
            // 0x33, the write of no bytes.
            std::vector<int> b = {
                0x23 | int((4 - v.size()) << 2), idx & 0xFF, idx >> 8, sub, 0, 0, 0, 0};
            for (size_t i = 0; i < v.size(); ++i) b[4 + i] = v[i];
            fcan_frame f = SDO(node.node_id(), {});
            for (int i = 0; i < 8; ++i) f.data[i] = uint8_t(b[i]);
            auto r = rx(f);
            return r.empty() ? 0xFFFFFFFF
                             : abort_of(std::vector<uint8_t>(r[0].data, r[0].data + 8));
        }
        // The total size is announced in bytes 4 to 7, low byte first. For 70000, which is
        // 0x11170, they are 0x70, 0x11, 0x01 and 0x00.
        auto a = sdo({0x21, idx & 0xFF, idx >> 8, sub, int(v.size() & 0xFF),
                      int(v.size() >> 8 & 0xFF), int(v.size() >> 16 & 0xFF), int(v.size() >> 24)});
        if (abort_of(a)) return abort_of(a);
        size_t pos = 0;
        int t = 0;
        while (pos < v.size()) {
            size_t n = std::min<size_t>(7, v.size() - pos);
            fcan_frame f = SDO(node.node_id(), {});
            // Combines the toggle, the unused count and the last-segment flag. Ten bytes go as
            // 0x00 with 7 bytes and then as 0x19 with 3: toggle 0x10, count 4 shifted to 0x08, and
            // the flag 1.
            f.data[0] = uint8_t(t | ((7 - n) << 1) | (pos + n == v.size() ? 1 : 0));
            std::memcpy(f.data + 1, v.data() + pos, n);
            auto r = rx(f);
            if (r.empty()) return 0xFFFFFFFF;
            // The server may refuse in the middle of the transfer, for example when too much data
            // arrives, so each segment's answer is checked and the loop stops at the first abort.
            if (uint32_t ab = abort_of(std::vector<uint8_t>(r[0].data, r[0].data + 8))) return ab;
            pos += n;
            t ^= 0x10;
        }
        return 0;
    }
};

NodeConfig cfg_with(uint8_t id) {
    NodeConfig c;
    c.node_id = id;
    return c;
}

} // namespace

// Reads and writes that fit in one frame, followed by a table of raw requests that must be
// refused. The order matters in the second half, where later reads expect what earlier writes left
// behind.
TEST(DevsimSdo, ExpeditedTransfersAndAbortCodes) {
    Harness h(cfg_with(5));
    EXPECT_EQ(h.upload(0x1000, 0), (std::vector<uint8_t>{0x91, 0x01, 0, 0}));
    // The node-id is added to the default whichever side of the plus sign it stands on: 0x200 + 5
    // is 0x205 here, and 0x180 + 5 is 0x185 below.
    EXPECT_EQ(h.upload(0x1400, 1), (std::vector<uint8_t>{0x05, 0x02, 0, 0}));
    EXPECT_EQ(h.upload(0x1800, 1), (std::vector<uint8_t>{0x85, 0x01, 0, 0}));
    // The default "022" is read as octal, which gives 18.
    EXPECT_EQ(h.upload(0x2000, 2), (std::vector<uint8_t>{18}));
    // The command byte tells the size: 0x43 stands for four bytes and 0x4B for two.
    EXPECT_EQ(h.sdo({0x40, 0x00, 0x10, 0})[0], 0x43);
    EXPECT_EQ(h.sdo({0x40, 0x01, 0x20, 0})[0], 0x4B);

    // The requests are raw bytes because download() would always build a length that fits the
    // value. For the 16-bit entry 2001h, 0x3001 lies above the limit 0x2000 and 0x0001 below 0x10.
    // For 2007h the limits are 5 to 15 with node-id 5, so 16 is too high.
    struct Case {
        std::vector<int> req;
        uint32_t abort;
    } cases[] = {
        {{0x40, 0x03, 0x20, 0}, sdo_abort::write_only},
        {{0x40, 0x00, 0x30, 0}, sdo_abort::no_object},
        {{0x40, 0x00, 0x20, 9}, sdo_abort::no_sub},
        {{0x23, 0x00, 0x10, 0, 1, 2, 3, 4}, sdo_abort::read_only},
        {{0x2F, 0x06, 0x20, 0, 1}, sdo_abort::read_only},
        {{0x2F, 0x01, 0x20, 0, 0x20}, sdo_abort::too_short},
        {{0x23, 0x01, 0x20, 0, 0x20, 0, 0, 0}, sdo_abort::too_long},
        {{0x2B, 0x01, 0x20, 0, 0x01, 0x30}, sdo_abort::too_high},
        {{0x2B, 0x01, 0x20, 0, 0x01, 0x00}, sdo_abort::too_low},
        {{0x2B, 0x04, 0x20, 0, 0x9B, 0xFF}, sdo_abort::too_low},     /* -101 */
        {{0x2B, 0x04, 0x20, 0, 0x65, 0x00}, sdo_abort::too_high},    /* 101 */
        {{0x23, 0x07, 0x20, 0, 0x10, 0, 0, 0}, sdo_abort::too_high}, /* limits with $NODEID */
        {{0x23, 0x00, 0x30, 0, 1, 2, 3, 4}, sdo_abort::no_object},
        {{0xE0, 0x00, 0x10, 0}, sdo_abort::command},
        {{0xC0, 0x00, 0x10, 0}, sdo_abort::read_only}, /* block download of 1000h */
        {{0xC1, 0x00, 0x10, 0}, sdo_abort::command},   /* block end without a transfer */
        {{0x60, 0, 0, 0}, sdo_abort::command},         /* segment without a transfer */
        {{0x00, 0, 0, 0}, sdo_abort::command},
    };
    for (auto &c : cases) {
        fcan_frame f = SDO(5, {});
        ASSERT_LE(c.req.size(), sizeof f.data);
        // Short requests leave the rest of the frame at zero. The copy is capped at the frame
        // size, as the assertion above it also demands.
        std::transform(c.req.begin(), c.req.begin() + std::min(c.req.size(), sizeof f.data),
                       f.data, [](int b) { return uint8_t(b); });
        auto r = h.rx(f);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].id, 0x585u);
        EXPECT_EQ(h.abort_of(std::vector<uint8_t>(r[0].data, r[0].data + 8)), c.abort)
            << std::hex << c.req[0];
    }
    /* Accepted writes read back; a write of -100 (the lower limit) is fine. */
    EXPECT_EQ(h.download(0x2001, 0, {0x00, 0x20}), 0u);
    EXPECT_EQ(h.upload(0x2001, 0), (std::vector<uint8_t>{0x00, 0x20}));
    EXPECT_EQ(h.download(0x2004, 0, {0x9C, 0xFF}), 0u);
    // With node-id 5 the limits are 5 to 15, so 10 is accepted even though the entry's default
    // lies far outside them.
    EXPECT_EQ(h.download(0x2007, 0, {0x0A, 0, 0, 0}), 0u);
    EXPECT_EQ(h.download(0x2003, 0, {1, 2, 3, 4}), 0u);
    /* Expedited without size indicated takes the entry's size. */
    EXPECT_EQ(h.abort_of(h.sdo({0x22, 0x01, 0x20, 0, 0x40, 0x00, 0xEE, 0xEE})), 0u);
    EXPECT_EQ(h.upload(0x2001, 0), (std::vector<uint8_t>{0x40, 0x00}));
    /* A write of no bytes (33h) empties a string. */
    EXPECT_EQ(h.sdo({0x33, 0x02, 0x20, 0})[0], 0x60);
    uint32_t ab = 0;
    // upload() returns an empty vector for an abort as well, so the abort code has to be 0 too for
    // this to mean an empty string.
    EXPECT_TRUE(h.upload(0x2002, 0, &ab).empty());
    EXPECT_EQ(ab, 0u);
    /* So does a segmented download of size 0 with one empty last segment
     * (what the master sends for an empty value). */
    EXPECT_EQ(h.download(0x2002, 0, {'x', 'y', 'z', 'w', 'v'}), 0u);
    EXPECT_EQ(h.sdo({0x21, 0x02, 0x20, 0, 0, 0, 0, 0})[0], 0x60);
    // 0x0F is a last segment with toggle 0 and all seven data bytes unused. The plain 0x20 is the
    // server's confirmation for toggle 0.
    EXPECT_EQ(h.sdo({0x0F})[0], 0x20);
    EXPECT_TRUE(h.upload(0x2002, 0, &ab).empty());
    EXPECT_EQ(ab, 0u);
    /* The current value written again is accepted even outside the limits
     * (an empty default reads as 0 below LowLimit 2); other values are not. */
    EXPECT_EQ(h.upload(0x2008, 0), (std::vector<uint8_t>{0}));
    EXPECT_EQ(h.download(0x2008, 0, {0}), 0u);
    EXPECT_EQ(h.download(0x2008, 0, {1}), sdo_abort::too_low);
    EXPECT_EQ(h.download(0x2008, 0, {11}), sdo_abort::too_high);
}

// Values too long for one frame, in both directions, and the ways in which such a transfer is
// broken off: a wrong toggle bit, more data than announced, and a size that the entry cannot hold.
TEST(DevsimSdo, SegmentedTransfers) {
    Harness h(cfg_with(5));
    std::string s = "Hello simulated world";
    EXPECT_EQ(h.upload(0x2002, 0), std::vector<uint8_t>(s.begin(), s.end()));
    auto init = h.sdo({0x40, 0x02, 0x20, 0});
    // 0x41 announces a segmented answer with its size, here the 21 characters of the string, which
    // fill exactly three segments.
    EXPECT_EQ(init[0], 0x41);
    EXPECT_EQ(init[4], 21);
    /* A segment request with the wrong toggle bit. */
    EXPECT_EQ(h.abort_of(h.sdo({0x70, 0, 0, 0})), sdo_abort::toggle);

    std::vector<uint8_t> big(300);
    // Neighbouring segments differ under this pattern, so a segment that is lost, repeated or
    // swapped shows in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    EXPECT_EQ(h.download(0x2005, 0, big), 0u);
    EXPECT_EQ(h.upload(0x2005, 0), big);
    // Shorter than the 21 characters stored before, so the read back also shows that no old tail
    // remains.
    EXPECT_EQ(h.download(0x2002, 0, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}), 0u);
    EXPECT_EQ(h.upload(0x2002, 0),
              (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}));
    /* Indicated size 10, but 14 bytes sent; or segmented into a 16-bit entry. */
    EXPECT_EQ(h.sdo({0x21, 0x02, 0x20, 0, 10, 0, 0, 0})[0], 0x60);
    // Seven bytes are within the announced ten. The next seven would make 14, so the second
    // segment is the one refused.
    EXPECT_EQ(h.sdo({0x00, 1, 2, 3, 4, 5, 6, 7})[0], 0x20);
    EXPECT_EQ(h.abort_of(h.sdo({0x11, 1, 2, 3, 4, 5, 6, 7})), sdo_abort::length);
    // The announced size alone is enough to refuse the transfer, before any segment is sent.
    EXPECT_EQ(h.abort_of(h.sdo({0x21, 0x01, 0x20, 0, 10, 0, 0, 0})), sdo_abort::too_long);
    /* Download segment with the wrong toggle. */
    EXPECT_EQ(h.sdo({0x21, 0x02, 0x20, 0, 10, 0, 0, 0})[0], 0x60);
    // The first segment must carry toggle 0, and 0x10 carries 1.
    EXPECT_EQ(h.abort_of(h.sdo({0x10, 1, 2, 3, 4, 5, 6, 7})), sdo_abort::toggle);
}

/* A DOMAIN takes by segments what it takes by blocks (more than 65535
 * bytes); other variable-length entries stay at 65535. */
TEST(DevsimSdo, SegmentedDownloadIntoADomainAboveSixtyFourKiB) {
    Harness h(cfg_with(5));
    std::vector<uint8_t> big(70000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13 + 1);
    // 70000 bytes make exactly 10000 full segments, so the last one carries seven bytes and the
    // end flag together.
    EXPECT_EQ(h.download(0x2005, 0, big), 0u);
    EXPECT_EQ(h.upload(0x2005, 0), big);
    EXPECT_EQ(h.download(0x2002, 0, big), sdo_abort::too_long);
}

/* The block upload's end carries the real CRC even when the client did not
 * ask for one (clients that check it whenever the server offers one). */
TEST(DevsimSdo, BlockUploadSendsTheCrcAlways) {
    Harness h(cfg_with(5));
    const std::vector<uint8_t> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(h.download(0x2005, 0, v), 0u);
    // Bit 2 of the request, 0x04, is how a client asks for a CRC. Both rounds expect the same end
    // frame.
    for (int ask : {0x00, 0x04}) {
        SCOPED_TRACE(ask);
        const auto init = h.sdo({0xA0 | ask, 0x05, 0x20, 0, 127, 0, 0, 0});
        ASSERT_EQ(init.size(), 8u);
        // The mask drops bits 2 to 4 and so leaves the server's CRC flag out of the check. What
        // remains is the block upload answer with its size flag set.
        EXPECT_EQ(init[0] & 0xE3, 0xC2);
        // This starts the sending. Ten bytes need two segments, of 7 and 3 bytes, and both arrive
        // without a confirmation in between, so rx() is used because sdo() would return one frame
        // at most.
        const auto segments = h.rx(SDO(5, {0xA3, 0, 0, 0, 0, 0, 0, 0}));
        ASSERT_EQ(segments.size(), 2u);
        // Confirms segment 2 as the last one received and offers a block size of 127 again; the
        // server then has nothing left and sends its end frame.
        const auto end = h.sdo({0xA2, 2, 127, 0, 0, 0, 0, 0});
        ASSERT_EQ(end.size(), 8u);
        // The last segment used 3 of its 7 bytes, so the end frame reports 4 unused ones, which
        // makes 0xD1.
        EXPECT_EQ(end[0], 0xC1 | (4 << 2));
        // The CRC stands low byte first in bytes 1 and 2 and covers the ten value bytes, without
        // the padding of the last segment.
        EXPECT_EQ(end[1] | end[2] << 8, plat_crc16(0, v.data(), v.size()));
        // The client's closing confirmation ends the transfer, so that the second round starts a
        // new one.
        h.rx(SDO(5, {0xA1, 0, 0, 0, 0, 0, 0, 0}));
    }
}

// After the first answer the client falls silent. Nothing is sent at 150 ms; the limit of 200 ms
// passes within the next 100 ms, and the server then aborts by itself.
TEST(DevsimSdo, StalledTransferTimesOut) {
    NodeConfig c = cfg_with(5);
    c.sdo_timeout_ms = 200;
    Harness h(c);
    EXPECT_EQ(h.sdo({0x40, 0x02, 0x20, 0})[0], 0x41);
    EXPECT_TRUE(h.advance(150000).empty());
    auto r = h.advance(100000);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(h.abort_of(std::vector<uint8_t>(r[0].data, r[0].data + 8)), sdo_abort::timeout);
    EXPECT_EQ(h.abort_of(h.sdo({0x60, 0, 0, 0})), sdo_abort::command); /* transfer is gone */
}

TEST(DevsimNmt, BootUpStatesHeartbeatAndGuarding) {
    NodeConfig c = cfg_with(5);
    // This node is driven without the harness, so that the output of start() itself can be
    // examined.
    Node n(c, sample(5));
    n.start(0);
    auto boot = n.take_output();
    ASSERT_EQ(boot.size(), 1u);
    EXPECT_EQ(boot[0].frame.id, 0x705u);
    EXPECT_EQ(boot[0].frame.len, 1);
    EXPECT_EQ(boot[0].frame.data[0], 0);

    Harness h(c);
    EXPECT_EQ(h.node.state(), NmtState::PreOperational);
    EXPECT_TRUE(h.advance(5000000).empty()); /* 1017h is 0: no heartbeat */

    // The value is a little-endian 16-bit number of milliseconds, so the heartbeat starts with a
    // period of 100 ms.
    EXPECT_EQ(h.download(0x1017, 0, {100, 0}), 0u);
    auto hb = h.advance(350000);
    ASSERT_EQ(hb.size(), 3u);
    for (auto &f : hb) {
        EXPECT_EQ(f.id, 0x705u);
        EXPECT_EQ(f.data[0], 0x7F);
    }
    // The second command byte is the addressed node, with 0 for all nodes. The command for node 6
    // must leave this node stopped.
    struct Step {
        std::initializer_list<int> cmd;
        NmtState state;
    } steps[] = {
        {{0x01, 5}, NmtState::Operational},
        {{0x02, 0}, NmtState::Stopped},
        {{0x80, 6}, NmtState::Stopped} /* another node */,
        {{0x01, 0}, NmtState::Operational},
        {{0x80, 5}, NmtState::PreOperational},
    };
    for (auto &s : steps) {
        h.rx(F(0, s.cmd));
        EXPECT_EQ(h.node.state(), s.state);
        // One whole heartbeat period passes, so at least one beat falls into it. The last beat is
        // compared, and its byte is the numeric value of the state.
        auto beat = h.advance(100000);
        ASSERT_FALSE(beat.empty());
        EXPECT_EQ(beat.back().data[0], uint8_t(s.state));
    }
    /* Node guarding: state with an alternating toggle bit. */
    auto g1 = h.rx(F(0x705, {}, FCAN_FLAG_RTR));
    // The toggle is bit 7 of the answer: pre-operational is 0x7F, and the second answer becomes
    // 0xFF.
    auto g2 = h.rx(F(0x705, {}, FCAN_FLAG_RTR));
    ASSERT_EQ(g1.size(), 1u);
    ASSERT_EQ(g2.size(), 1u);
    EXPECT_EQ(g1[0].data[0], 0x7F);
    EXPECT_EQ(g2[0].data[0], 0xFF);

    /* Stopped: no SDO. */
    h.rx(F(0, {0x02, 5}));
    EXPECT_TRUE(h.sdo({0x40, 0x00, 0x10, 0}).empty());
    /* Reset communication: boot-up, defaults of 1000h..1FFFh, toggle cleared,
     * application values kept; reset node restores those too. */
    h.rx(F(0, {0x80, 5}));
    // A stopped node takes no SDO, which is why it was first sent back to pre-operational. The
    // value 0x0100 lies within the entry's limits and differs from the default 0x1234, so the two
    // kinds of reset can be told apart.
    EXPECT_EQ(h.download(0x2001, 0, {0x00, 0x01}), 0u);
    auto r = h.rx(F(0, {0x82, 0}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, 0x705u);
    EXPECT_EQ(r[0].data[0], 0);
    EXPECT_EQ(h.node.state(), NmtState::PreOperational);
    EXPECT_EQ(h.upload(0x1017, 0), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(h.upload(0x2001, 0), (std::vector<uint8_t>{0x00, 0x01}));
    EXPECT_EQ(h.rx(F(0x705, {}, FCAN_FLAG_RTR))[0].data[0], 0x7F);
    h.rx(F(0, {0x81, 5}));
    EXPECT_EQ(h.upload(0x2001, 0), (std::vector<uint8_t>{0x34, 0x12}));
}

// Uses the default mapping. The transmit PDO carries 2001h with 16 bits and then 2000h:1 with 8
// bits, three bytes in all; the receive PDO writes 2000h:1 from its single byte.
TEST(DevsimPdo, TransmitAndReceiveOnlyWhenOperational) {
    Harness h(cfg_with(5));
    /* Pre-operational: SYNC, RTR and RPDO do nothing. */
    EXPECT_TRUE(h.rx(F(0x80, {})).empty());
    EXPECT_TRUE(h.rx(F(0x185, {}, FCAN_FLAG_RTR)).empty());
    h.rx(F(0x205, {0x42}));
    EXPECT_EQ(h.upload(0x2000, 1), (std::vector<uint8_t>{0x11}));

    h.rx(F(0, {0x01, 0}));
    // Transmission type 1 sends the PDO on each SYNC. The first two bytes are 0x1234, low byte
    // first, and the third is the default 0x11, untouched by the RPDO that came too early.
    auto t = h.rx(F(0x80, {}));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].id, 0x185u);
    ASSERT_EQ(t[0].len, 3);
    EXPECT_EQ(t[0].data[0], 0x34);
    EXPECT_EQ(t[0].data[1], 0x12);
    EXPECT_EQ(t[0].data[2], 0x11);

    h.rx(F(0x205, {0x42}));
    EXPECT_EQ(h.upload(0x2000, 1), (std::vector<uint8_t>{0x42}));
    // A remote request is answered with the current values, so it shows the 0x42 that the RPDO has
    // just written.
    auto rtr = h.rx(F(0x185, {}, FCAN_FLAG_RTR));
    ASSERT_EQ(rtr.size(), 1u);
    EXPECT_EQ(rtr[0].data[2], 0x42);
    /* Too short an RPDO: emergency 8210h, value kept. */
    auto em = h.rx(F(0x205, {}));
    ASSERT_EQ(em.size(), 1u);
    EXPECT_EQ(em[0].id, 0x85u);
    EXPECT_EQ(em[0].data[0], 0x10);
    EXPECT_EQ(em[0].data[1], 0x82);
    /* PDO parameters cannot change while operational. */
    EXPECT_EQ(h.download(0x1800, 2, {2}), sdo_abort::state);
}

// The refusals at the start show the order that a change of mapping needs: make the PDO invalid,
// set the count to 0, write the entries, restore the count, and make the PDO valid again. The rest
// of the test follows that order and then checks the timing of the new PDO.
TEST(DevsimPdo, ParameterRulesAndTransmissionTypes) {
    Harness h(cfg_with(5));
    EXPECT_EQ(h.download(0x1A00, 1, {0x08, 0x01, 0x00, 0x20}),
              sdo_abort::unsupported);                                      /* sub0 != 0 */
    EXPECT_EQ(h.download(0x1A00, 0, {0}), sdo_abort::unsupported);          /* PDO still valid */
    EXPECT_EQ(h.download(0x1800, 1, {0x85, 0x02, 0, 0}), sdo_abort::range); /* valid to valid */
    EXPECT_EQ(h.download(0x1800, 2, {245}), sdo_abort::range);
    // Bit 31 of the COB-ID marks the PDO as invalid; the identifier itself stays 0x185.
    EXPECT_EQ(h.download(0x1800, 1, {0x85, 0x01, 0, 0x80}), 0u); /* invalid */
    EXPECT_EQ(h.download(0x1A00, 0, {0}), 0u);
    // A mapping entry holds index, sub-index and length in bits, so this one is 0x20000208, or
    // 2000h:2 with 8 bits. That entry exists but was not declared mappable.
    EXPECT_EQ(h.download(0x1A00, 1, {0x08, 0x02, 0x00, 0x20}), sdo_abort::not_mappable);
    EXPECT_EQ(h.download(0x1A00, 1, {0x10, 0x00, 0x00, 0x30}), sdo_abort::no_object);
    // 2000h:1 is mappable but has 8 bits, and this asks for 16.
    EXPECT_EQ(h.download(0x1A00, 1, {0x10, 0x01, 0x00, 0x20}),
              sdo_abort::not_mappable); /* wrong length */
    EXPECT_EQ(h.download(0x1A00, 1, {0x08, 0x01, 0x00, 0x20}), 0u);
    // The same object may be mapped twice; the PDO then has two bytes, both 0x11.
    EXPECT_EQ(h.download(0x1A00, 2, {0x08, 0x01, 0x00, 0x20}), 0u);
    EXPECT_EQ(h.download(0x1A00, 0, {2}), 0u);
    EXPECT_EQ(h.download(0x1800, 2, {3}), 0u); /* every third SYNC */
    // Clearing bit 31 makes the PDO valid again. The identifier may change to 0x190 in the same
    // write because the PDO was invalid before it.
    EXPECT_EQ(h.download(0x1800, 1, {0x90, 0x01, 0, 0}), 0u);
    h.rx(F(0, {0x01, 5}));
    int sent = 0;
    for (int i = 0; i < 9; ++i)
        for (auto &f : h.rx(F(0x80, {})))
            if (f.id == 0x190) {
                ++sent;
                EXPECT_EQ(f.len, 2);
                EXPECT_EQ(f.data[0], 0x11);
            }
    EXPECT_EQ(sent, 3);
    /* Event timer: asynchronous with 50 ms. */
    h.rx(F(0, {0x80, 5}));
    EXPECT_EQ(h.download(0x1800, 2, {254}), 0u);
    EXPECT_EQ(h.download(0x1800, 5, {50, 0}), 0u);
    h.rx(F(0, {0x01, 5}));
    // The timer fires at 50, 100, 150, 200 and 250 ms, so five PDOs fall within 260 ms.
    auto ev = h.advance(260000);
    EXPECT_EQ(ev.size(), 5u);
    for (auto &f : ev) EXPECT_EQ(f.id, 0x190u);
}

// Follows a node without an id through its whole set-up: identification, selection by its four
// identity values, a new node-id and bit timing, and the boot-up under the new id. The steps build
// on one another and cannot be reordered.
TEST(DevsimLss, UnconfiguredNodeIsConfiguredAndBoots) {
    NodeConfig c;
    c.node_id = NO_NODE_ID;
    Harness h(c);
    EXPECT_TRUE(h.out.empty()); /* no boot-up without a node-id */
    EXPECT_TRUE(h.rx(SDO(0, {0x40, 0, 0x10, 0})).empty());
    // Sends one LSS request, padded to eight bytes, and returns the data of the first answer, or
    // an empty vector when the node stays silent.
    auto lss = [&](std::initializer_list<int> b) {
        fcan_frame f = F(0x7E5, b);
        f.len = 8;
        auto r = h.rx(f);
        return r.empty() ? std::vector<uint8_t>() : std::vector<uint8_t>(r[0].data, r[0].data + 8);
    };
    EXPECT_EQ(lss({0x4C}), (std::vector<uint8_t>{0x50, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(lss({0x5E}).empty()); /* inquiries only in configuration mode */
    /* Selective switch with a wrong serial number: no answer. */
    lss({0x40, 0x34, 0x12, 0, 0});
    lss({0x41, 0x78, 0x56, 0, 0});
    lss({0x42, 0x02, 0, 1, 0});
    EXPECT_TRUE(lss({0x43, 0xCE, 0xAB, 0, 0}).empty());
    EXPECT_FALSE(h.node.configuration_mode());
    // All four values are sent again, now with the right serial number.
    lss({0x40, 0x34, 0x12, 0, 0});
    lss({0x41, 0x78, 0x56, 0, 0});
    lss({0x42, 0x02, 0, 1, 0});
    EXPECT_EQ(lss({0x43, 0xCD, 0xAB, 0, 0})[0], 0x44);
    EXPECT_TRUE(h.node.configuration_mode());
    EXPECT_EQ(lss({0x5A}), (std::vector<uint8_t>{0x5A, 0x34, 0x12, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lss({0x5C}), (std::vector<uint8_t>{0x5C, 0x02, 0, 1, 0, 0, 0, 0}));
    // 0xFF is reported as the node-id while none has been set.
    EXPECT_EQ(lss({0x5E})[1], 0xFF);
    // 128 is one above the highest node-id, so the node reports error 1 and stays without an id
    // until 10 is accepted next.
    EXPECT_EQ(lss({0x11, 128})[1], 1);
    EXPECT_EQ(lss({0x11, 10})[1], 0);
    // The second byte selects a timing table and the third an index in it. Table 0 with index 4 is
    // accepted; table 1 and index 9 are each refused, and neither refusal disturbs the accepted
    // choice.
    EXPECT_EQ(lss({0x13, 0, 4})[1], 0);
    EXPECT_EQ(lss({0x13, 1, 4})[1], 1);
    EXPECT_EQ(lss({0x13, 0, 9})[1], 1);
    EXPECT_EQ(lss({0x17})[1], 0);
    // Activates the new timing after a delay of 100 ms. No answer is sent, and the old timing
    // stays in force until the delay has run out.
    EXPECT_TRUE(lss({0x15, 100, 0}).empty());
    EXPECT_NE(h.node.bit_timing(), 4);
    h.advance(100000);
    EXPECT_EQ(h.node.bit_timing(), 4);
    EXPECT_TRUE(lss({0x4C}).empty()); /* it has a node-id now */
    /* Back to operation mode: the node boots with its new node-id. */
    fcan_frame f = F(0x7E5, {0x04, 0});
    f.len = 8;
    auto r = h.rx(f);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, 0x70Au);
    EXPECT_EQ(h.node.node_id(), 10);
    // The dictionary follows the new node-id: 0x180 + 10 is 0x18A.
    EXPECT_EQ(h.upload(0x1800, 1), (std::vector<uint8_t>{0x8A, 0x01, 0, 0}));
    /* Identify remote slaves by ranges. */
    lss({0x46, 0x34, 0x12, 0, 0});
    lss({0x47, 0x78, 0x56, 0, 0});
    lss({0x48, 0, 0, 0, 0});
    lss({0x49, 0xFF, 0xFF, 0xFF, 0xFF});
    lss({0x4A, 0x00, 0xAB, 0, 0});
    EXPECT_EQ(lss({0x4B, 0xFF, 0xAB, 0, 0})[0], 0x4F);
    lss({0x46, 0x34, 0x12, 0, 0});
    lss({0x47, 0x78, 0x56, 0, 0});
    lss({0x48, 0, 0, 0, 0});
    lss({0x49, 0xFF, 0xFF, 0xFF, 0xFF});
    lss({0x4A, 0x00, 0xAC, 0, 0});
    EXPECT_TRUE(lss({0x4B, 0xFF, 0xAC, 0, 0}).empty());
}

// Selection by LMT address: two names of seven characters, padded with spaces, and a serial number
// of 14 decimal digits, two to a byte. "12345678" therefore travels as three zero bytes followed
// by 0x12, 0x34, 0x56 and 0x78.
TEST(DevsimLmt, NamesAndBcdSerialNumber) {
    NodeConfig c = cfg_with(7);
    c.lmt_manufacturer = "FERRULE";
    c.lmt_product = "SIM";
    c.lmt_serial = "12345678";
    c.store_supported = false;
    Harness h(c);
    auto lmt = [&](std::initializer_list<int> b) {
        fcan_frame f = F(0x7E5, b);
        f.len = 8;
        auto r = h.rx(f);
        return r.empty() ? std::vector<uint8_t>() : std::vector<uint8_t>(r[0].data, r[0].data + 8);
    };
    lmt({0x01, 'F', 'E', 'R', 'R', 'U', 'L', 'E'});
    lmt({0x02, 'S', 'I', 'M', ' ', ' ', ' ', ' '});
    // The last digit differs from the configured serial number, so the node must not enter
    // configuration mode although both names match.
    lmt({0x03, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x79});
    EXPECT_FALSE(h.node.configuration_mode());
    lmt({0x01, 'F', 'E', 'R', 'R', 'U', 'L', 'E'});
    lmt({0x02, 'S', 'I', 'M', ' ', ' ', ' ', ' '});
    lmt({0x03, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78});
    EXPECT_TRUE(h.node.configuration_mode());
    EXPECT_EQ(lmt({0x24}), (std::vector<uint8_t>{0x24, 'F', 'E', 'R', 'R', 'U', 'L', 'E'}));
    EXPECT_EQ(lmt({0x25}), (std::vector<uint8_t>{0x25, 'S', 'I', 'M', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(lmt({0x26}), (std::vector<uint8_t>{0x26, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(lmt({0x13, 0, 2}), (std::vector<uint8_t>{0x13, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lmt({0x17})[1], 1); /* store not supported */
    lmt({0x05, 'F', 'E', 'R', 'R', 'U', 'L', 'E'});
    lmt({0x06, 'S', 'I', 'M', ' ', ' ', ' ', ' '});
    // Identification by range: 12000000 to 13000000 contains 12345678, so the node answers when
    // the upper bound arrives.
    lmt({0x07, 0, 0, 0, 0x12, 0, 0, 0});
    EXPECT_EQ(lmt({0x08, 0, 0, 0, 0x13, 0, 0, 0})[0], 0x09);
}

// Each block sets up a node of its own with one fault or a combination, so that counters and
// timers of one case do not reach into the next.
TEST(DevsimFaults, InjectedMisbehaviour) {
    {
        NodeConfig c = cfg_with(5);
        c.faults.wrong_toggle = true;
        Harness h(c);
        EXPECT_EQ(h.sdo({0x40, 0x02, 0x20, 0})[0], 0x41);
        // The first segment should carry toggle 0, so a set bit shows the fault at work.
        EXPECT_EQ(h.sdo({0x60, 0, 0, 0})[0] & 0x10, 0x10);
    }
    {
        NodeConfig c = cfg_with(5);
        c.faults.wrong_command = true;
        Harness h(c);
        // The fault exchanges the two answers: an upload is answered with the download code 0x60,
        // and a download with the upload code 0x40.
        EXPECT_EQ(h.sdo({0x40, 0x00, 0x10, 0})[0] & 0xE0, 0x60);
        EXPECT_EQ(h.sdo({0x2B, 0x01, 0x20, 0, 0x40, 0})[0] & 0xE0, 0x40);
        EXPECT_EQ(h.sdo({0x40, 0x00, 0x30, 0})[0], 0x80); /* aborts stay aborts */
    }
    {
        NodeConfig c = cfg_with(5);
        c.faults.drop_every = 2;
        Harness h(c);
        int answered = 0;
        // With every second answer dropped, three of six requests are answered, whichever of each
        // pair is lost.
        for (int i = 0; i < 6; ++i) answered += !h.sdo({0x40, 0x00, 0x10, 0}).empty();
        EXPECT_EQ(answered, 3);
    }
    {
        NodeConfig c = cfg_with(5);
        c.faults.no_answer = true;
        Harness h(c);
        EXPECT_TRUE(h.sdo({0x40, 0x00, 0x10, 0}).empty());
        EXPECT_EQ(h.rx(F(0x705, {}, FCAN_FLAG_RTR)).size(), 1u); /* still guarded */
    }
    {
        NodeConfig c = cfg_with(5);
        c.faults.answer_delay_ms = 40;
        c.faults.spurious_before = 2;
        Harness h(c);
        // The clock has not moved yet, so the answer is still queued. It is still absent after 39
        // ms and arrives within the 2 ms that follow, past the delay of 40 ms.
        EXPECT_TRUE(h.sdo({0x40, 0x00, 0x10, 0}).empty());
        EXPECT_TRUE(h.advance(39000).empty());
        auto r = h.advance(2000);
        // Two spurious frames come before the real answer, which is therefore the third. They
        // carry index 0xEFFF, so a client can tell them from the answer for 1000h.
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].data[1], 0xFF); /* another index */
        EXPECT_EQ(r[0].data[2], 0xEF);
        EXPECT_EQ(r[2].data[0], 0x43);
        EXPECT_EQ(r[2].data[2], 0x10);
    }
    {
        NodeConfig c = cfg_with(5);
        c.faults.silent_after_ms = 100;
        c.faults.spurious_period_ms = 30;
        c.heartbeat_ms = 20;
        Harness h(c);
        auto r = h.advance(95000);
        int spurious = 0, beats = 0;
        // Spurious SDO frames are told apart by their COB-ID. Within 95 ms they come at 30, 60 and
        // 90 ms, and the heartbeats at 20, 40, 60 and 80 ms.
        for (auto &f : r) (f.id == 0x585 ? spurious : beats)++;
        EXPECT_EQ(spurious, 3);
        EXPECT_EQ(beats, 4);
        // Moves the clock to 105 ms, beyond the 100 ms after which the node falls silent; any
        // frame sent before that moment is not judged.
        h.advance(10000);
        EXPECT_TRUE(h.advance(500000).empty());
        EXPECT_TRUE(h.sdo({0x40, 0x00, 0x10, 0}).empty());
    }
}

// The injected emergency: due while STOPPED it waits for the next state;
// the error register (also in 1001h) holds the generic and the class bit.
TEST(DevsimFaults, InjectedEmergency) {
    NodeConfig c = cfg_with(5);
    c.faults.emergency_after_ms = 50;
    c.faults.emergency_code = 0x4210;
    Harness h(c);
    h.rx(F(0x000, {0x02, 5}));
    EXPECT_TRUE(h.advance(100000).empty()) << "no emergency while STOPPED";
    // The emergency fell due at 50 ms while the node was stopped, so it comes out as soon as this
    // command brings the node back to pre-operational.
    auto r = h.rx(F(0x000, {0x80, 0}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].id, 0x85u);
    // The code 0x4210 comes first, low byte first, followed by the error register: 0x09 is the
    // generic bit 0x01 together with 0x08 for the class of the code.
    const uint8_t want[8] = {0x10, 0x42, 0x09, 'S', 'I', 'M', 0, 5};
    ASSERT_EQ(r[0].len, 8);
    EXPECT_EQ(0, std::memcmp(r[0].data, want, 8));
    EXPECT_EQ(h.upload(0x1001, 0), std::vector<uint8_t>{0x09});
    EXPECT_TRUE(h.advance(1000000).empty()) << "once";

    Options o;
    std::string err;
    const char *args[] = {"ferrule-devsim", "a.eds", "--emergency", "300:0x8130"};
    ASSERT_TRUE(parse_options(4, args, o, err)) << err;
    EXPECT_EQ(o.nodes[0].cfg.faults.emergency_after_ms, 300);
    EXPECT_EQ(o.nodes[0].cfg.faults.emergency_code, 0x8130);
    // In turn: no code after the time, a time that is not a number, and a code that does not fit
    // in 16 bits.
    for (const char *bad : {"300", "x:1", "1:0x10000"}) {
        const char *b[] = {"ferrule-devsim", "a.eds", "--emergency", bad};
        EXPECT_FALSE(parse_options(4, b, o, err)) << bad;
    }
}

TEST(DevsimOptions, NodesIdsAndDefaults) {
    // Puts the program name in front, where argv[0] belongs. The list is taken by value because it
    // is changed.
    auto parse = [](std::vector<const char *> args, Options &o, std::string &err) {
        args.insert(args.begin(), "ferrule-devsim");
        return parse_options(int(args.size()), args.data(), o, err);
    };
    Options o;
    std::string err;
    // Options after a file belong to that file, and those before the first file apply to all
    // nodes. The range 3-5 makes three nodes from a.eds, so the three files give five nodes.
    ASSERT_TRUE(parse({"--delay", "5", "a.eds", "--id", "3-5", "--serial", "100", "b.eds", "c.eds",
                       "--id", "1", "--no-answer", "--bus", "vbus:x"},
                      o, err))
        << err;
    ASSERT_EQ(o.nodes.size(), 5u);
    EXPECT_EQ(o.bus, "vbus:x");
    // The free id is chosen after the whole line has been read: b.eds gets 2 and not 1, because
    // c.eds claims 1 further on.
    int ids[] = {3, 4, 5, 2, 1}; /* b.eds gets the lowest free node-id */
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(o.nodes[i].cfg.node_id, ids[i]);
        EXPECT_EQ(o.nodes[i].cfg.faults.answer_delay_ms, 5u); /* given before the first file */
    }
    // Nodes made from one range share the given serial number and differ by their offset; this is
    // the second of the three.
    EXPECT_EQ(o.nodes[1].cfg.serial_offset, 1u);
    EXPECT_EQ(o.nodes[2].cfg.serial, 100u);
    EXPECT_TRUE(o.nodes[4].cfg.faults.no_answer);
    EXPECT_FALSE(o.nodes[3].cfg.faults.no_answer);

    // Each line breaks one rule, among them: at least one file, --id after its file, ids from 1 to
    // 127 in rising order, no id used twice (5 lies within 4-6), digits in the serial number,
    // names that fit in seven characters, and a value for each option that needs one.
    const std::vector<std::vector<const char *>> bad = {
        {},
        {"--id", "5", "a.eds"},
        {"a.eds", "--id", "0"},
        {"a.eds", "--id", "128"},
        {"a.eds", "--id", "5-3"},
        {"a.eds", "--id", "5", "b.eds", "--id", "4-6"},
        {"a.eds", "--baud", "9"},
        {"a.eds", "--lmt-serial", "12a"},
        {"a.eds", "--lmt-manufacturer", "TOOLONGNAME"},
        {"a.eds", "--heartbeat"},
        {"a.eds", "--delay", "-1"},
        {"a.eds", "--frobnicate"},
    };
    for (auto &b : bad) {
        Options x;
        EXPECT_FALSE(parse(b, x, err)) << (b.empty() ? "(none)" : b.back());
        EXPECT_FALSE(err.empty());
    }
}

namespace {

/* The boot loader's store in memory. */
struct MemoryStore : ProgramStore {
    // image is what the flash holds now, while written keeps the last data programmed and survives
    // an erase.
    std::vector<uint8_t> image, written;
    bool valid = false;
    // Hands out the contents even when they are not marked valid; the return value tells whether
    // they are a complete image.
    bool load(std::vector<uint8_t> &out) override {
        out = image;
        return valid;
    }
    void erase() override { valid = false, image.clear(); }
    // Leaves valid unchanged, so that a program counts as complete only after mark_valid().
    void write(const std::vector<uint8_t> &v) override { image = written = v; }
    void mark_valid() override { valid = true; }
    void power_loss(const std::vector<uint8_t> &) override {}
};

// Joins up to four bytes, low byte first. Shorter values are extended with zeros, so entries of
// different sizes can be compared with plain numbers; an empty value gives 0.
uint32_t u32(const std::vector<uint8_t> &v) {
    uint32_t r = 0;
    for (size_t i = 0; i < v.size() && i < 4; ++i) r |= uint32_t(v[i]) << (8 * i);
    return r;
}

} // namespace

/* The boot loader's rules: a running program takes no data, data only
 * after a clear, a busy flash takes only "stop", nothing is started without
 * a complete image, and the identification is the image's CRC-32. */
TEST(DevsimBoot, ProgramControlFollowsTheFlash) {
    // The configuration keeps only a pointer to the store, so it is declared before the harness
    // and outlives the node.
    MemoryStore store;
    store.image = {9, 8, 7, 6, 5};
    store.valid = true;
    NodeConfig c = cfg_with(5);
    c.boot.store = &store;
    c.boot.erase_ms = 10;
    c.boot.write_ms_per_kib = 3;
    Harness h(c);
    EXPECT_EQ(u32(h.upload(0x1F51, 1)), 1u); // running
    EXPECT_EQ(u32(h.upload(0x1F56, 1)), plat_crc32(0, store.image.data(), 5));
    // The program is still running, so the data are refused because of the device's state; after
    // the stop below the same data are refused with another code, because the flash has not been
    // cleared.
    EXPECT_EQ(h.download(0x1F50, 1, {1, 2, 3, 4}), CO_SDO_AC_DATA_DEV);
    EXPECT_EQ(h.download(0x1F51, 1, {0}), 0u); // stop
    EXPECT_EQ(h.download(0x1F50, 1, {1, 2, 3, 4}), CO_SDO_AC_DATA); // not cleared
    // Bit 0 is the busy flag and the error number starts at bit 1, so error 4 reads as 4 << 1 = 8.
    EXPECT_EQ(u32(h.upload(0x1F57, 1)), 0x08u); // error 4, flash not cleared
    EXPECT_EQ(h.download(0x1F51, 1, {3}), 0u); // clear
    // The image loses its validity at once, while the flash stays busy for the 10 ms set above.
    EXPECT_FALSE(store.valid);
    EXPECT_EQ(u32(h.upload(0x1F57, 1)), 1u); // busy
    // A second clear is refused while the first is under way, but the stop on the next line is
    // accepted.
    EXPECT_EQ(h.download(0x1F51, 1, {3}), CO_SDO_AC_DATA_DEV);
    EXPECT_EQ(h.download(0x1F51, 1, {0}), 0u);
    h.advance(10000);
    EXPECT_EQ(u32(h.upload(0x1F57, 1)), 0u);
    EXPECT_EQ(h.download(0x1F51, 1, {1}), CO_SDO_AC_DATA_DEV); // nothing to start
    const std::vector<uint8_t> image(1500, 0x5A);
    EXPECT_EQ(h.download(0x1F50, 1, image), 0u);
    // The data reach the store at once, but the image becomes valid only when the simulated
    // programming time is over.
    EXPECT_EQ(store.written, image);
    EXPECT_FALSE(store.valid); // written, not yet complete
    EXPECT_EQ(u32(h.upload(0x1F57, 1)), 1u);
    // 1500 bytes count as two started KiB, so programming takes 2 * 3 = 6 ms.
    h.advance(6000); // 2 KiB started, 3 ms each
    EXPECT_TRUE(store.valid);
    EXPECT_EQ(u32(h.upload(0x1F56, 1)), plat_crc32(0, image.data(), image.size()));
    EXPECT_EQ(h.download(0x1F51, 1, {1}), 0u);
    // The start command is answered first and the boot-up follows when the clock moves on, so the
    // client still receives its confirmation.
    const auto boot = h.advance(10000);
    ASSERT_FALSE(boot.empty());
    EXPECT_EQ(boot[0].id, 0x705u); // boot-up after the answer
    EXPECT_EQ(u32(h.upload(0x1F51, 1)), 1u);
}
