// The node table, the bounded trace store with its notifications, and the
// can-utils log format, in memory and through files.
#include "app/network/candump_log.h"
#include "app/network/node_table.h"
#include "app/network/trace_store.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The length is taken from the number of bytes given and the rest of the payload stays zero. More
// than 8 bytes would overrun the frame. A remote request that asks for a length has no bytes to
// count, so its caller sets len afterwards.
fcan_frame frame(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
    fcan_frame f{};
    f.id = id;
    f.flags = flags;
    f.len = uint8_t(data.size());
    std::copy(data.begin(), data.end(), f.data);
    return f;
}

// Times given to the table and the store are in microseconds, so a count of milliseconds is
// multiplied by this.
constexpr int64_t kMs = 1000;

// Node 5 beats every 100 ms, stops, raises an emergency and falls silent:
// it is lost 150 ms after its last heartbeat and back when heard again.
// Node 7 is heard only by SDO answers and is never lost.
// A node beating every second sends an extra heartbeat on a state change
// (as CANopenNode's devices do): it is not lost 750 ms later.  An announced
// producer time (1017h) rules when known.
TEST(NodeTable, EarlyHeartbeatDoesNotShortenThePeriod) {
    net::NodeTable t;
    int64_t now = 1000 * kMs;
    // Heartbeats of node 10 (0x700 + 10) at 1, 2, 3 and 4 s, which settle the period at 1000 ms.
    for (int i = 0; i < 4; ++i, now += 1000 * kMs) t.feed(frame(0x70A, {0x7F}), 0, now);
    // The loop leaves now one step past the last heartbeat. Stepping back to 4 s makes the times
    // below count from a heartbeat that was really fed.
    now -= 1000 * kMs;
    t.feed(frame(0x70A, {0x05}), 0, now + 100 * kMs); // state change, 100 ms after the last
    EXPECT_EQ(t.row(10).heartbeat_period_ms, 1000u);
    // Had the 100 ms gap become the period, the limit would be 150 ms and the node would already
    // be lost here.
    EXPECT_FALSE(t.tick(now + 100 * kMs + 750 * kMs));
    EXPECT_FALSE(t.row(10).lost);
    // The limit is one and a half periods, 1500 ms after the extra heartbeat, and this is 1 ms
    // beyond it.
    EXPECT_TRUE(t.tick(now + 100 * kMs + 1501 * kMs)) << "lost when really late";
    t.set_producer_time(10, 200);
    EXPECT_EQ(net::NodeTable::consumer_time_ms(t.row(10)), 300u);
    // This heartbeat comes 4900 ms after the one before, yet the period reported stays at the
    // announced 200 ms.
    t.feed(frame(0x70A, {0x05}), 0, now + 5000 * kMs);
    EXPECT_EQ(t.row(10).heartbeat_period_ms, 200u);
}

TEST(NodeTable, StatesEmergenciesAndLostNodes) {
    net::NodeTable t;
    const int64_t t0 = 1000 * kMs;
    // A heartbeat with state byte 0 is the boot-up message. It creates the row, and feed returns
    // true because the frame told something about a node.
    EXPECT_TRUE(t.feed(frame(0x705, {0x00}), 0, t0));
    EXPECT_EQ(t.row(5).nmt_state, 0);
    EXPECT_TRUE(t.feed(frame(0x705, {0x7F}), 0, t0 + 100 * kMs));
    EXPECT_EQ(t.row(5).heartbeat_period_ms, 0u) << "no period across a boot-up";
    t.feed(frame(0x705, {0x7F}), 0, t0 + 200 * kMs);
    EXPECT_EQ(t.row(5).heartbeat_period_ms, 100u);
    EXPECT_EQ(net::NodeTable::consumer_time_ms(t.row(5)), 150u);
    t.feed(frame(0x705, {0x04}), 0, t0 + 300 * kMs);
    EXPECT_EQ(t.row(5).nmt_state, 4);
    // The error code is the first two bytes, low byte first, so this one is 0x8130. The next
    // frame, with code 0x0000, reports the error gone but is counted as well: the count is 2 and
    // the last code is 0.
    t.feed(frame(0x085, {0x30, 0x81, 0x11, 1, 2, 3, 4, 5}), 0, t0 + 310 * kMs);
    t.feed(frame(0x085, {0x00, 0x00, 0x00, 0, 0, 0, 0, 0}), 0, t0 + 320 * kMs);
    EXPECT_EQ(t.row(5).emcy_count, 2u);
    EXPECT_EQ(t.row(5).last_emcy.code, 0x0000);
    EXPECT_EQ(t.row(5).last_heard_us, t0 + 320 * kMs);
    // Frames to a node say nothing about it.
    EXPECT_FALSE(t.feed(frame(0x605, {0x40, 0, 0x10, 0, 0, 0, 0, 0}), 0, t0 + 330 * kMs));
    // An NMT command names its target in the second byte, here node 9. That only shows that a
    // master spoke, so no row for node 9 may appear.
    EXPECT_FALSE(t.feed(frame(0x000, {0x01, 0x09}), 0, t0 + 330 * kMs));
    EXPECT_FALSE(t.row(9).present);
    // An SDO answer, 0x580 + 7, is sent by the node itself and is enough to list node 7.
    t.feed(frame(0x587, {0x43, 0, 0x10, 0, 1, 2, 3, 4}), 0, t0 + 330 * kMs);
    EXPECT_EQ(t.nodes(), (std::vector<uint8_t>{5, 7}));

    const uint64_t before = t.changes();
    // The last heartbeat was at 300 ms and the limit is 150 ms: at 450 ms the node is just in
    // time, at 451 ms it is lost. The emergency at 320 ms does not push the limit back, or the
    // node would last until 470 ms.
    EXPECT_FALSE(t.tick(t0 + 450 * kMs));
    EXPECT_TRUE(t.tick(t0 + 451 * kMs));
    EXPECT_TRUE(t.row(5).lost);
    EXPECT_FALSE(t.row(7).lost);
    // Losing a node moves the change counter, so a reader that compares counters notices it
    // without any new frame.
    EXPECT_GT(t.changes(), before);
    // Tick returns true for the step into the lost state, not for as long as the state lasts.
    EXPECT_FALSE(t.tick(t0 + 10000 * kMs)) << "lost once";
    t.feed(frame(0x705, {0x04}), 0, t0 + 10001 * kMs);
    EXPECT_FALSE(t.row(5).lost);

    // A consumer time the caller set wins over the observed period.
    t.set_consumer_time(5, 1000);
    // With 1000 ms set and the last heartbeat at 10001 ms, the limit falls at 11001 ms. 499 ms of
    // silence is therefore accepted, though it exceeds the 150 ms that held before.
    EXPECT_FALSE(t.tick(t0 + 10500 * kMs));
    EXPECT_TRUE(t.tick(t0 + 11002 * kMs));

    t.set_name(7, "Ferrule demo I/O device");
    t.set_device_type(7, 0x000F0191);
    EXPECT_EQ(t.row(7).name, "Ferrule demo I/O device");
    EXPECT_TRUE(t.row(7).has_device_type);
    // A row can be present without a single frame heard from the node.
    t.add(12, t0);
    EXPECT_TRUE(t.row(12).present);
    t.remove(7);
    EXPECT_EQ(t.nodes(), (std::vector<uint8_t>{5, 12}));
    // Node-ids outside 1 to 127 may be asked for and read as an absent row, so callers need no
    // range check of their own.
    EXPECT_FALSE(t.row(0).present);
    EXPECT_FALSE(t.row(200).present);
    t.set_name(0, "ignored");
    t.clear();
    EXPECT_TRUE(t.nodes().empty());
}

// Records what a model would be told, in order.
struct Events : net::TraceObserver {
    std::vector<std::string> seen;
    // Borrowed, not owned. It must be set before the store sends its first notification, because
    // note reads the size through it.
    const net::TraceStore *store = nullptr;
    void note(const char *what, size_t a, size_t b) {
        // The size is read at the moment of the call. This is what proves that an "about to"
        // notification comes before the change and its partner after it.
        seen.push_back(std::string(what) + " " + std::to_string(a) + "-" + std::to_string(b) +
                       " size " + std::to_string(store->size()));
    }
    void rows_about_to_be_added(size_t a, size_t b) override { note("adding", a, b); }
    void rows_added(size_t a, size_t b) override { note("added", a, b); }
    void rows_about_to_be_removed(size_t a, size_t b) override { note("removing", a, b); }
    void rows_removed(size_t a, size_t b) override { note("removed", a, b); }
    // Clearing carries no row range, so 0-0 is only a filler to keep one text format.
    void about_to_clear() override { note("clearing", 0, 0); }
    void cleared() override { note("cleared", 0, 0); }
};

// Row i gets time from + i, and the same number, cut to 8 bits, as its data byte. A row can thus
// be recognised by its time after others have been dropped or written to a file.
std::vector<net::TraceRecord> counting(size_t n, uint32_t from) {
    std::vector<net::TraceRecord> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i].time_us = int64_t(from + i);
        v[i].frame = frame(0x123, {uint8_t(from + i)});
    }
    return v;
}

TEST(TraceStore, BatchesDropTheOldestInChunksAndAnnounceEveryChange) {
    net::TraceStore store(16);
    Events ev;
    ev.store = &store;
    store.set_observer(&ev);
    auto a = counting(10, 0);
    store.append(a.data(), a.size());
    auto b = counting(8, 10); // 18 > 16: the oldest two go, at least 16/8 = 2
    store.append(b.data(), b.size());
    auto c = counting(1, 18); // full: two more go
    store.append(c.data(), c.size());
    // Removal comes before adding, so the store never exceeds 16 rows: 10 - 2 + 8 = 16, then 16 -
    // 2 + 1 = 15. Row numbers are those valid at that moment, hence "adding 8-15" after two rows
    // have left the front.
    EXPECT_EQ(ev.seen, (std::vector<std::string>{
                           "adding 0-9 size 0", "added 0-9 size 10", "removing 0-1 size 10",
                           "removed 0-1 size 8", "adding 8-15 size 8", "added 8-15 size 16",
                           "removing 0-1 size 16", "removed 0-1 size 14", "adding 14-14 size 14",
                           "added 14-14 size 15"}));
    ASSERT_EQ(store.size(), 15u);
    // Four rows were dropped, so row 0 is the one with time 4.
    for (size_t i = 0; i < store.size(); ++i) EXPECT_EQ(store.at(i).time_us, int64_t(4 + i));
    EXPECT_EQ(store.first_serial(), 4u);
    EXPECT_EQ(store.dropped(), 4u);

    // A batch larger than the store keeps its newest rows.
    ev.seen.clear();
    // Of 40 rows only the last 16 fit, so the first 24 are passed over and the oldest one kept has
    // time 100 + 24 = 124.
    auto big = counting(40, 100);
    store.append(big.data(), big.size());
    EXPECT_EQ(store.size(), 16u);
    EXPECT_EQ(store.at(0).time_us, 124);
    EXPECT_EQ(store.at(15).time_us, 139);
    // Serials count every row ever offered. The 19 earlier rows and the 24 passed over come before
    // row 0, which gives 43.
    EXPECT_EQ(store.first_serial(), 19u + 24u);
    EXPECT_EQ(ev.seen.front(), "removing 0-14 size 15");

    ev.seen.clear();
    store.clear();
    EXPECT_EQ(ev.seen, (std::vector<std::string>{"clearing 0-0 size 16", "cleared 0-0 size 0"}));
    // Serials go on across a clear, 43 + 16 = 59, so a serial is not reused for another row.
    EXPECT_EQ(store.first_serial(), 59u);
}

// The store gives each row the context of the frames before it.
TEST(TraceStore, RowsCarryTheirContext) {
    net::TraceStore store(8);
    fcan_frame req = frame(0x705, {}, FCAN_FLAG_RTR);
    // A guarding request carries no data bytes but asks for one, so the length is set by hand.
    req.len = 1;
    store.append(1, req);
    store.append(2, frame(0x705, {0x05}));
    store.append(3, frame(0x705, {0x05}));
    // The first 0x705 after the request is its answer. That uses the request up, so the identical
    // frame after it is an ordinary heartbeat with context 0.
    EXPECT_EQ(store.at(1).context, net::kCtxGuardAnswer);
    EXPECT_EQ(store.at(2).context, 0);
}

TEST(CandumpLog, LinesBothWays) {
    const struct {
        const char *line, *iface;
        int64_t time_us;
        fcan_frame f;
    } good[] = {
        {"(1436509052.249713) vcan0 123#11223344\n", "vcan0", 1436509052249713,
         frame(0x123, {0x11, 0x22, 0x33, 0x44})},
        {"(0000000001.000000) can0 1ABCDEF0#0011\n", "can0", 1000000,
         frame(0x1ABCDEF0, {0x00, 0x11}, FCAN_FLAG_EFF)},
        {"(0000000002.000001) can0 701#R\n", "can0", 2000001, frame(0x701, {}, FCAN_FLAG_RTR)},
        {"(0000000003.500000) vbus:x 080#\n", "vbus:x", 3500000, frame(0x080, {})},
    };
    // Each line is formatted from its values and parsed back to them, so both directions are held
    // to the same text.
    for (const auto &g : good) {
        char buf[128];
        const size_t n = net::candump_format(g.time_us, g.f, g.iface, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n), g.line);
        int64_t t;
        fcan_frame f;
        std::string why, iface;
        ASSERT_TRUE(net::candump_parse(g.line, t, f, &iface, why)) << g.line << why;
        EXPECT_EQ(iface, g.iface);
        EXPECT_EQ(t, g.time_us);
        EXPECT_EQ(f.id, g.f.id);
        EXPECT_EQ(f.flags, g.f.flags);
        EXPECT_EQ(f.len, g.f.len);
        EXPECT_EQ(0, memcmp(f.data, g.f.data, f.len));
    }
    fcan_frame rtr = frame(0x181, {}, FCAN_FLAG_RTR);
    rtr.len = 4;
    char buf[64];
    net::candump_format(5, rtr, "can1", buf, sizeof buf);
    // The requested length follows the R. A length of 0 is left out, as in 701#R above.
    EXPECT_STREQ(buf, "(0000000000.000005) can1 181#R4\n");
    // The line needs 32 characters. With a buffer too small for it the result is 0, not a
    // shortened line.
    EXPECT_EQ(net::candump_format(5, rtr, "can1", buf, 20), 0u);

    // Other writers: fewer decimals, a direction flag, CR LF.
    int64_t t;
    fcan_frame f;
    std::string why;
    ASSERT_TRUE(net::candump_parse("(12.5) can0 123#AA R\r\n", t, f, nullptr, why)) << why;
    // The fraction is scaled by its number of digits: .5 is 500000 microseconds, not 5.
    EXPECT_EQ(t, 12500000);
    // In order: nothing at all, no time, no space after the time, no decimals, no frame, half a
    // byte, an identifier above 7FF in three digits, CAN FD, trailing text, and seconds too large
    // for the time value.
    const char *bad[] = {"",
                         "123#11",
                         "(1.0)can0 123#11",
                         "(1) can0 123#11",
                         "(1.0) can0",
                         "(1.0) can0 123#1",
                         "(1.0) can0 800#11",
                         "(1.0) can0 123##011",
                         "(1.0) can0 123#11 extra",
                         "(99999999999999999999.0) can0 123#11"};
    for (const char *b : bad) EXPECT_FALSE(net::candump_parse(b, t, f, nullptr, why)) << b;
}

// The process id keeps test runs going on at the same time from using each other's files.
std::string temp_path(const char *name) {
    return std::string(testing::TempDir()) + "/netlog_" + std::to_string(getpid()) + name;
}

TEST(CandumpLog, FilesRoundTripAndBadLinesAreSkipped) {
    net::TraceStore store(100);
    auto recs = counting(5, 1);
    recs[2].sent = true;
    store.append(recs.data(), recs.size());
    const std::string path = temp_path("a.log");
    std::string err;
    // Both row numbers are inclusive: rows 1 to 3 are the ones with times 2, 3 and 4.
    ASSERT_TRUE(net::candump_write(path.c_str(), store, 1, 3, "vcan0", err)) << err;
    // One row is there beforehand to show that reading appends: 1 + 3 = 4 rows, and those from the
    // file start at index 1.
    std::vector<net::TraceRecord> back = counting(1, 50);
    net::CandumpSkips skips;
    ASSERT_TRUE(net::candump_read(path.c_str(), back, skips, err)) << err;
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(skips.lines, 0u);
    EXPECT_EQ(back[1].time_us, 2);
    EXPECT_EQ(back[3].frame.data[0], 4);
    EXPECT_TRUE(back[2].sent) << "a frame this program sent is marked T";
    EXPECT_FALSE(back[1].sent);

    // Every line that can be read is read; the others are counted, with the
    // first one's number and reason.
    {
        std::ofstream o(path, std::ios::binary);
        o << "(1.000000) can0 123#11\n\n"
             "(2.000000) can0 123##0112233\n"
             "(2.500000) can0 12#GG\n"
             "(3.000000) can0 20000004#0004000000000000\n"
             "(3.100000) can0 123#11" << '\0' << "\n"
             "(3.200000) can0 123###80:00:00000000#11\n"
             "(4.000000) can0 1ABCDEF0#0011 T\n";
    }
    back.clear();
    skips = {};
    ASSERT_TRUE(net::candump_read(path.c_str(), back, skips, err)) << err;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].frame.flags, FCAN_FLAG_ERR);
    // The identifier 20000004 in the file has the error bit on top. Reading moves that bit into
    // the flags and leaves 0x004.
    EXPECT_EQ(back[1].frame.id, 0x004u);
    EXPECT_EQ(back[1].frame.data[1], 0x04);
    EXPECT_EQ(back[2].frame.flags, FCAN_FLAG_EFF);
    EXPECT_TRUE(back[2].sent);
    EXPECT_EQ(skips.lines, 4u);
    EXPECT_EQ(net::candump_skip_text(path.c_str(), skips),
              path + ": 4 lines skipped (first: line 3: CAN FD frames are not read)");
    std::string why;
    net::TraceRecord r;
    EXPECT_FALSE(net::candump_parse("(1.0) can0 123###80:00:00000000#11", r, nullptr, why));
    EXPECT_EQ(why, "CAN XL frames are not read");

    // An error frame is written as candump writes it, not as 004#.
    net::TraceStore errs(8);
    errs.append(1000000, frame(0x040, {0, 0, 0, 0, 0, 0, 0, 0}, FCAN_FLAG_ERR));
    ASSERT_TRUE(net::candump_write(path.c_str(), errs, 0, 0, "my bus", err)) << err;
    {
        std::ifstream i(path);
        std::string line;
        std::getline(i, line);
        // The blank in the interface name becomes an underscore, because blanks separate the
        // fields of a line.
        EXPECT_EQ(line, "(0000000001.000000) my_bus 20000040#0000000000000000");
    }

    unlink(path.c_str());
    EXPECT_FALSE(net::candump_read(path.c_str(), back, skips, err));
    EXPECT_NE(err.find("No such file"), std::string::npos);
    EXPECT_FALSE(net::candump_read(testing::TempDir().c_str(), back, skips, err));
    EXPECT_FALSE(net::candump_write("/nonexistent-dir/x.log", store, 0, 4, "can0", err));
    EXPECT_NE(err.find("/nonexistent-dir/x.log: "), std::string::npos);
}

// Saving never destroys what is there: a device node or a FIFO is refused
// untouched (a FIFO would block for ever), and an empty trace is an empty
// file.
// A save onto a full disk fails and leaves the old log as it was, with no
// temporary file behind: on a 64 KiB tmpfs in a private mount namespace
// (root only).
TEST(CandumpLog, FullDiskKeepsTheOldLog) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private tmpfs (unshare -m)";
    // The mounts are made in a child process, so the test program keeps its own view of the file
    // system. The child reports by exit code, and 77 means that the set-up was not possible here.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A new namespace may still share mount events with the old one. Marking everything
        // private first keeps the tmpfs from showing up outside.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            _exit(77);
        char dir[] = "/tmp/netlog_fullXXXXXX";
        if (mkdtemp(dir) == nullptr) _exit(77);
        if (mount("tmpfs", dir, "tmpfs", 0, "size=64k") != 0) _exit(77);
        const std::string path = std::string(dir) + "/trace.log";
        net::TraceStore small(8), big(10000);
        small.append(1000000, frame(0x123, {0x11}));
        std::string err;
        if (!net::candump_write(path.c_str(), small, 0, 0, "can0", err)) _exit(2);
        // Each line takes 46 bytes, so 10000 of them need about 460 kB and cannot fit in 64 KiB.
        for (int i = 0; i < 10000; ++i) big.append(i, frame(0x181, {1, 2, 3, 4, 5, 6, 7, 8}));
        if (net::candump_write(path.c_str(), big, 0, big.size() - 1, "can0", err)) _exit(3);
        if (err.find("No space left") == std::string::npos) _exit(4);
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        if (line != "(0000000001.000000) can0 123#11") _exit(5);
        // The -A option lists hidden files too, so a leftover temporary file is found whatever its
        // name. Only trace.log may remain.
        std::string ls = std::string("test $(ls -A ") + dir + " | wc -l) = 1";
        if (system(ls.c_str()) != 0) _exit(6);
        umount(dir);
        rmdir(dir);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code has a meaning only after a normal exit. A child ended by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: first save, 3: saved on a full disk, 4: reason, "
                                         "5: old log changed, 6: temporary file left";
}

TEST(CandumpLog, SaveRefusesOtherThanRegularFiles) {
    net::TraceStore store(16);
    auto recs = counting(3, 1);
    store.append(recs.data(), recs.size());
    std::string err;
    EXPECT_FALSE(net::candump_write("/dev/null", store, 0, 2, "can0", err));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device stays";
    const std::string fifo = temp_path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(net::candump_write(fifo.c_str(), store, 0, 2, "can0", err));
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(fifo.c_str());
    const std::string path = temp_path("empty.log");
    net::TraceStore none(8);
    // Row 0 does not exist in an empty store, yet the range 0 to 0 must be accepted and write no
    // line.
    ASSERT_TRUE(net::candump_write(path.c_str(), none, 0, 0, "can0", err)) << err;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    unlink(path.c_str());
}

} // namespace
