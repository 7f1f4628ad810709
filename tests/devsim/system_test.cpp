// The real master (masterapi with the PCAN-Basic driver) against the real
// simulator, as separate processes on the test's private virtual bus.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "masterapi/masterapi.h"
#include "platform/hrtime.h"
#include "tests/common/master_queue.h"
#include "tests/devsim/sim_process.h"
#include "tools/devsim/description.h"

using namespace devsim;

namespace {

std::string corpus(const char *name) {
    return std::string(std::getenv("FERRULE_CORPUS")) + "/" + name;
}
std::string sample() { return FERRULE_SAMPLES "/demo-device.eds"; }

using Frame = QueuedFrame;

// Each test gets a fresh fixture: the master runs in the test process, the simulator as a child
// that the test starts itself with its own options. The master opens first, so the boot-up frame
// of a simulator started later reaches its queue.
class Master : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1); /* the test's own bus, not a user setting */
        ASSERT_TRUE(CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3))
            << CANopenGetLastError();
        CANopenSetSDOTimeout(500, nullptr);
    }
    void TearDown() override {
        sim.stop();
        CANopenTerminate();
    }

    /* Starts the simulator and waits for the boot-up of `boot_id` (0: none). */
    void start(std::vector<std::string> args, uint8_t boot_id) {
        // A failed ASSERT leaves this helper but not the calling test, which then runs on without
        // a simulator.
        ASSERT_TRUE(sim.start(args)) << "ferrule-devsim did not start";
        if (boot_id) {
            // Boot-up and heartbeat share the id 0x700 + node, e.g. 0x705 for node 5; the single
            // data byte 0 marks the boot-up, a heartbeat carries the NMT state there.
            auto f = wait_for([&](const Frame &f) { return f.id == 0x700 + boot_id; }, 3000);
            ASSERT_TRUE(f.has_value()) << "no boot-up";
            EXPECT_EQ(f->data, std::vector<uint8_t>{0});
        }
    }

    template <class P>
    std::optional<Frame> wait_for(P pred, int timeout_ms) {
        return wait_for_queued(pred, timeout_ms);
    }
    std::vector<Frame> collect(int ms) {
        std::vector<Frame> out;
        // The predicate records each frame it is shown and refuses it, so the wait runs its full
        // time.
        wait_for(
            [&](const Frame &f) {
                out.push_back(f);
                return false;
            },
            ms);
        return out;
    }
    // Call before provoking a frame: an older one with the same id would otherwise satisfy
    // wait_for().
    void drain() { drain_queue(); }

    /* Reads an entry; the abort code (or 0) in *abort. */
    bool read(uint8_t node, uint16_t idx, uint8_t sub, std::vector<uint8_t> &v) {
        // 32767 is the largest length the int16_t parameter can carry, so the buffer takes any
        // value the call can return.
        v.assign(32767, 0);
        int16_t len = 0;
        bool ok = CANopenReadSDO(node, idx, sub, &len, v.data(), int16_t(v.size()));
        v.resize(ok ? size_t(len) : 0);
        return ok;
    }
    // `ok` is the result of the SDO call just made, so the last error belongs to that call. A
    // success gives 0, which matches no expected code; a time-out fails the check for an abort.
    uint32_t abort_after(bool ok) {
        if (ok) return 0;
        EXPECT_EQ(CANopenGetLastError(), CANOPEN_ERR_SDO_ABORT);
        return CANopenGetLastAbort();
    }

    SimProcess sim;
};

// Loads the same file the simulator gets, with the same node id, to know the expected defaults and
// access rights. A load failure is reported but still returns whatever was filled in.
Dictionary dictionary_of(const std::string &path, uint8_t id) {
    Dictionary od;
    DeviceText info;
    std::string err;
    EXPECT_TRUE(load_description(path, id, od, info, err)) << err;
    return od;
}

/* A value the entry accepts that differs from its default where it can. */
std::vector<uint8_t> new_value(const Entry &e, uint8_t id) {
    uint16_t t = e.desc.type, idx = e.desc.index;
    size_t n = DataTypeSize(t);
    if ((idx >= 0x1400 && idx <= 0x1BFF) || idx == 0x1014)
        return e.value; /* PDO parameters, EMCY COB-ID: the same value */
    // Size 0 means variable length here. Both values, 7 and 11 bytes, exceed the 4 bytes of an
    // expedited transfer and so go out in segments.
    if (n == 0) {
        if (t == dtype::visible_string) return {'f', 'e', 'r', 'r', 'u', 'l', 'e'};
        std::vector<uint8_t> v(11);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(0xA0 + i);
        return v;
    }
    // 1000 ms, low byte first. Default + 1 would turn a heartbeat that is off into one every
    // millisecond.
    if (idx == 0x1017) return n == 2 ? std::vector<uint8_t>{0xE8, 0x03} : e.value;
    if (t == dtype::boolean) return {uint8_t(e.value[0] ? 0 : 1)};
    uint64_t tmp;
    // A limit lies inside the allowed range, while default + 1 could pass the upper one. Reals
    // skip the number check because it parses into an integer.
    if (!e.desc.low.empty() && (DataTypeIsReal(t) || DescriptionTextToNumber(e.desc.low, id, tmp)))
        return DescriptionTextToValue(e.desc.low, t, id);
    if (!e.desc.high.empty() && (DataTypeIsReal(t) || DescriptionTextToNumber(e.desc.high, id, tmp)))
        return DescriptionTextToValue(e.desc.high, t, id);
    if (DataTypeIsReal(t)) return DescriptionTextToValue("2.5", t, id);
    std::vector<uint8_t> v = e.value;
    // Little-endian increment with carry: FF 00 (255) becomes 00 01 (256), and all FF wraps to
    // zero.
    for (auto &b : v)
        if (++b != 0) break; /* default + 1 */
    return v;
}

} // namespace

/* Several corpus files: every readable entry reads as its default, every
 * write-only one aborts, every writable one takes a new value and reads it
 * back. */
TEST_F(Master, CorpusDevicesReadAndWriteEveryEntry) {
    const char *files[] = {
        "CANopenNode__CANopenNode__example_DS301_profile.eds",
        "christiansandberg__canopen__test_datatypes.eds",
        "christiansandberg__canopen__test_sample.eds",
        "KITmedical__kacanopen__resources_eds_library_SysTecElectronic_So-1064_CANopen_Io_X1_"
        "3001000_IoX1_16DI_8DO.eds",
        "samsamfire__gocanopen__pkg_od_base.eds",
    };
    // Raised before use, so the five devices run as 21 to 25; a late frame of one cannot pass for
    // the boot-up of the next.
    uint8_t id = 20;
    for (const char *file : files) {
        SCOPED_TRACE(file);
        ++id;
        std::string path = corpus(file);
        start({"--bus", std::getenv("FERRULE_CAN_TRANSPORT"), path, "--id", std::to_string(id)},
              id);
        Dictionary od = dictionary_of(path, id);
        ASSERT_GT(od.size(), 0u);
        size_t reads = 0, writes = 0;
        // All reads come before the first write, so each value is still the file's default.
        for (auto &[k, e] : od.entries()) {
            std::vector<uint8_t> v;
            bool ok = read(id, e.desc.index, e.desc.sub, v);
            if (!e.readable()) {
                EXPECT_EQ(abort_after(ok), sdo_abort::write_only);
                continue;
            }
            ASSERT_TRUE(ok) << std::hex << e.desc.index << " sub " << int(e.desc.sub) << " error "
                            << CANopenGetLastError() << " abort " << CANopenGetLastAbort();
            EXPECT_EQ(v, e.value) << std::hex << e.desc.index << " sub " << int(e.desc.sub);
            ++reads;
        }
        for (auto &[k, e] : od.entries()) {
            if (!e.writable()) continue;
            std::vector<uint8_t> nv = new_value(e, id);
            bool ok = CANopenWriteSDO(id, e.desc.index, e.desc.sub, int16_t(nv.size()), nv.data());
            /* A valid PDO's mapping, inhibit time and SYNC start take no
             * write, not even of their own value. */
            const uint16_t idx = e.desc.index;
            const bool map = (idx >= 0x1600 && idx <= 0x17FF) || (idx >= 0x1A00 && idx <= 0x1BFF);
            const bool comm = (idx >= 0x1400 && idx <= 0x15FF) || (idx >= 0x1800 && idx <= 0x19FF);
            // The communication record of a mapping lies 0x200 below it: 0x1A00 belongs to 0x1800,
            // 0x1600 to 0x1400.
            const uint16_t ci = uint16_t(map ? idx - 0x200 : idx);
            // Bit 31 of sub 1 clear means the PDO is valid. `od` holds the file's defaults, yet it
            // still tells the node's state, because new_value() writes PDO parameters back
            // unchanged.
            if ((map || (comm && (e.desc.sub == 3 || e.desc.sub == 6))) && od.find(ci, 1) &&
                !(od.get_u64(ci, 1) & 0x80000000u)) {
                EXPECT_EQ(abort_after(ok), map ? sdo_abort::unsupported : sdo_abort::range)
                    << std::hex << idx << " sub " << int(e.desc.sub);
                continue;
            }
            ASSERT_TRUE(ok) << std::hex << e.desc.index << " sub " << int(e.desc.sub) << " abort "
                            << CANopenGetLastAbort();
            ++writes;
            if (!e.readable()) continue;
            std::vector<uint8_t> back;
            ASSERT_TRUE(read(id, e.desc.index, e.desc.sub, back));
            EXPECT_EQ(back, nv) << std::hex << e.desc.index << " sub " << int(e.desc.sub);
        }
        EXPECT_GT(reads, 10u);
        EXPECT_GT(writes, 3u);
        // Stopped before the next file starts its own simulator; the exit status 0 also shows that
        // it ended normally.
        EXPECT_EQ(sim.stop(), 0);
        drain();
    }
}

// The first half provokes aborts through masterapi calls, the second through raw SDO frames to
// node 5 (request 0x605, answer 0x585). The simulator's 200 ms SDO time-out matters for the last
// check.
TEST_F(Master, AbortCodesReachTheMaster) {
    start({sample(), "--id", "5", "--sdo-timeout", "200"}, 5);
    std::vector<uint8_t> v;
    EXPECT_EQ(abort_after(read(5, 0x3000, 0, v)), sdo_abort::no_object);
    EXPECT_EQ(abort_after(read(5, 0x1018, 9, v)), sdo_abort::no_sub);
    EXPECT_EQ(abort_after(read(5, 0x2002, 0, v)), sdo_abort::write_only);
    EXPECT_EQ(abort_after(CANopenWriteUnsigned32(5, 0x1000, 0, 1)), sdo_abort::read_only);
    EXPECT_EQ(abort_after(CANopenWriteUnsigned8(5, 0x2001, 0, 1)), sdo_abort::too_short);
    EXPECT_EQ(abort_after(CANopenWriteUnsigned32(5, 0x2001, 0, 1)), sdo_abort::too_long);
    uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(abort_after(CANopenWriteSDO(5, 0x2000, 0, 5, five)), sdo_abort::too_long);
    EXPECT_EQ(abort_after(CANopenWriteInteger16(5, 0x2001, 0, 1251)), sdo_abort::too_high);
    EXPECT_EQ(abort_after(CANopenWriteInteger16(5, 0x2001, 0, -401)), sdo_abort::too_low);
    // The PDO is valid, so its COB-ID cannot be moved directly; NodesInOneProcessShareTheBus shows
    // the way over bit 31.
    EXPECT_EQ(abort_after(CANopenWriteUnsigned32(5, 0x1800, 1, 0x190)), sdo_abort::range);
    EXPECT_TRUE(CANopenWriteInteger16(5, 0x2001, 0, -400));
    EXPECT_EQ(CANopenGetLastAbort(), 0u);
    /* An empty value empties a string (segmented download of size 0); a
     * fixed-size entry refuses it instead of storing four zero bytes; the
     * typed reads catch a size other than theirs. */
    const uint8_t none = 0;
    EXPECT_TRUE(CANopenWriteSDO(5, 0x2200, 0, 0, &none)) << CANopenGetLastError();
    EXPECT_TRUE(read(5, 0x2200, 0, v));
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(abort_after(CANopenWriteSDO(5, 0x2001, 0, 0, &none)), sdo_abort::too_short);
    uint8_t u8 = 0;
    // 1000h has four bytes. The size mismatch gives the master's own error -60, not an SDO abort.
    EXPECT_FALSE(CANopenReadUnsigned8(5, 0x1000, 0, &u8));
    EXPECT_EQ(CANopenGetLastError(), -60);

    /* Frames the master core never sends, put on the bus raw. */
    auto raw_abort = [&](std::initializer_list<uint8_t> req) -> uint32_t {
        drain();
        std::vector<uint8_t> d(req);
        // An SDO frame has 8 bytes; the rest of the request is zero.
        d.resize(8);
        EXPECT_TRUE(CANopenTransmitMessage(0x605, 8, d.data()));
        auto f = wait_for([](const Frame &f) { return f.id == 0x585; }, 2000);
        // 0 stands for no abort and fails each comparison with an expected code.
        if (!f || f->data.size() != 8 || f->data[0] != 0x80) return 0;
        // The code is sent low byte first: 00 00 04 05 is 0x05040000.
        return uint32_t(f->data[4]) | uint32_t(f->data[5]) << 8 | uint32_t(f->data[6]) << 16 |
               uint32_t(f->data[7]) << 24;
    };
    // The top three bits are the command: 0xE0 is 7, which no service uses; 0x60 is 3, the next
    // upload segment, with no upload open.
    EXPECT_EQ(raw_abort({0xE0, 0x00, 0x10, 0}), sdo_abort::command);
    EXPECT_EQ(raw_abort({0x60}), sdo_abort::command);
    drain();
    // Starts an upload of 1008h sub 0, index low byte first. The answer 0x41 announces a segmented
    // transfer with its size, so a transfer is now open.
    uint8_t up[8] = {0x40, 0x08, 0x10, 0};
    ASSERT_TRUE(CANopenTransmitMessage(0x605, 8, up));
    ASSERT_TRUE(wait_for([](const Frame &f) { return f.id == 0x585 && f.data[0] == 0x41; }, 2000));
    // 0x70 is a segment request with the toggle bit (0x10) set, but the first one must have it
    // clear.
    EXPECT_EQ(raw_abort({0x70}), sdo_abort::toggle);
    // Opens the transfer again and leaves it hanging, so that the simulator's own time-out ends
    // it.
    ASSERT_TRUE(CANopenTransmitMessage(0x605, 8, up));
    ASSERT_TRUE(wait_for([](const Frame &f) { return f.id == 0x585 && f.data[0] == 0x41; }, 2000));
    int64_t t0 = plat_counter();
    auto f = wait_for([](const Frame &f) { return f.id == 0x585; }, 3000);
    double ms = double(plat_counter() - t0) * 1000.0 / double(plat_counter_frequency());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->data[0], 0x80);
    EXPECT_EQ(f->data[7], 0x05);
    EXPECT_EQ(f->data[6], 0x04);
    // Nominally 200 ms. The clock starts after the answer has travelled to the test, so less may
    // be measured; the upper bound leaves room for a loaded machine.
    EXPECT_GE(ms, 150.0);
    EXPECT_LT(ms, 2000.0);
}

TEST_F(Master, InjectedFaultsAsTheMasterSeesThem) {
    // A wrong toggle breaks the segmented read of 1008h; the four bytes of 1000h come expedited,
    // without a toggle bit. With one answer in two dropped, the first read gets its answer and the
    // second times out.
    struct Case {
        std::vector<std::string> opts;
        uint16_t index;        /* 1008h: segmented, 1000h: expedited */
        int32_t first, second; /* results of two reads: 0 success, else the error */
    } cases[] = {
        {{"--wrong-toggle"}, 0x1008, -70, -70},  {{"--wrong-toggle"}, 0x1000, 0, 0},
        {{"--wrong-command"}, 0x1000, -70, -70}, {{"--no-answer"}, 0x1000, -50, -50},
        {{"--drop-every", "2"}, 0x1000, 0, -50}, {{"--drop-every", "3"}, 0x1008, -50, -50},
        {{"--delay", "30"}, 0x1008, 0, 0},       {{"--spurious-before", "3"}, 0x1008, 0, 0},
    };
    uint8_t id = 40;
    // Shortens the runs that time out, yet stays above the 30 ms delay of one case.
    CANopenSetSDOTimeout(150, nullptr);
    for (auto &c : cases) {
        SCOPED_TRACE(c.opts[0]);
        ++id;
        std::vector<std::string> args = {sample(), "--id", std::to_string(id)};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        start(args, id);
        // 1008h takes five answers: the start and four segments for 23 characters at 7 each.
        // Dropping every third loses answer 3 in the first read and answer 6 in the second, so
        // both time out.
        for (int32_t expect : {c.first, c.second}) {
            std::vector<uint8_t> v;
            bool ok = read(id, c.index, 0, v);
            EXPECT_EQ(ok, expect == 0);
            if (expect) EXPECT_EQ(CANopenGetLastError(), expect);
            else if (c.index == 0x1008)
                EXPECT_EQ(std::string(v.begin(), v.end()), "Ferrule demo I/O device");
            else EXPECT_EQ(v, (std::vector<uint8_t>{0x91, 0x01, 0x04, 0x00}));
        }
        EXPECT_EQ(sim.stop(), 0);
        drain();
    }
    /* A node that falls silent: heartbeats stop, SDO times out. */
    start({sample(), "--id", "60", "--heartbeat", "20", "--silent-after", "300"}, 60);
    auto beats = collect(200);
    EXPECT_GE(beats.size(), 4u);
    // With the 200 ms just collected, 400 ms have passed since the boot-up, beyond the 300 given.
    // Then the queue is emptied and must stay empty.
    plat_sleep_ms(200);
    drain();
    EXPECT_TRUE(collect(200).empty());
    uint32_t v;
    EXPECT_FALSE(CANopenReadUnsigned32(60, 0x1000, 0, &v));
    EXPECT_EQ(CANopenGetLastError(), -50);
}

TEST_F(Master, NmtStatesThroughHeartbeatsAndBootUp) {
    start({sample(), "--id", "7"}, 7);
    // The state is read from heartbeats, so they are set to 50 ms, shorter than the 60 ms that
    // state_after() waits before it empties the queue.
    ASSERT_TRUE(CANopenWriteUnsigned16(7, 0x1017, 0, 50));
    auto state_after = [&](int32_t ok) -> int {
        EXPECT_TRUE(ok);
        plat_sleep_ms(60); /* a heartbeat of the old state may still be queued */
        drain();
        auto f = wait_for([](const Frame &f) { return f.id == 0x707; }, 1000);
        return f && f->data.size() == 1 ? f->data[0] : -1;
    };
    EXPECT_EQ(state_after(1), 0x7F);
    EXPECT_EQ(state_after(CANopenStartRemoteNode(7)), 0x05);
    EXPECT_EQ(state_after(CANopenStopRemoteNode(0)), 0x04);
    EXPECT_EQ(state_after(CANopenEnterPreOperationalState(7)), 0x7F);
    EXPECT_EQ(state_after(CANopenStartRemoteNode(8)), 0x7F); /* another node */
    EXPECT_EQ(state_after(CANopenStartRemoteNode(0)), 0x05);

    /* Node guarding answers with the state and a toggle bit. */
    ASSERT_TRUE(CANopenWriteUnsigned16(7, 0x1017, 0, 0));
    uint8_t g[8];
    int16_t len = 1;
    ASSERT_TRUE(CANopenRequestMessage(0x707, &len, g));
    EXPECT_EQ(len, 1);
    EXPECT_EQ(g[0], 0x05);
    len = 1;
    ASSERT_TRUE(CANopenRequestMessage(0x707, &len, g));
    // The toggle bit 0x80 changes with each answer: 0x05, then 0x05 + 0x80.
    EXPECT_EQ(g[0], 0x85);

    /* Both resets send a boot-up and bring 1017h back to its default. */
    for (auto reset : {CANopenResetCommunication, CANopenResetNode}) {
        // After the first reset the heartbeat runs again on this id; an old one must not pass for
        // the second boot-up.
        drain();
        ASSERT_TRUE(reset(7));
        auto b = wait_for([](const Frame &f) { return f.id == 0x707; }, 1000);
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(b->data, std::vector<uint8_t>{0});
        uint16_t hb = 0;
        EXPECT_TRUE(CANopenReadUnsigned16(7, 0x1017, 0, &hb));
        EXPECT_EQ(hb, 1000);
    }
}

TEST_F(Master, RemoteRequestedAndReceivedPdos) {
    start({sample(), "--id", "9", "--heartbeat", "0"}, 9);
    uint8_t d[8];
    int16_t len = 3;
    EXPECT_FALSE(CANopenRequestMessage(0x189, &len, d)); /* pre-operational: no PDOs */
    EXPECT_EQ(CANopenGetLastError(), -50);
    ASSERT_TRUE(CANopenStartRemoteNode(9));
    ASSERT_TRUE(CANopenWriteInteger16(9, 0x2001, 0, -123)); /* event-driven TPDO goes out */
    auto ev = wait_for([](const Frame &f) { return f.id == 0x189; }, 1000);
    ASSERT_TRUE(ev.has_value());
    // -123 is FF85h, sent low byte first after the byte from 6000h sub 1.
    EXPECT_EQ(ev->data, (std::vector<uint8_t>{0xA5, 0x85, 0xFF}));
    len = 3;
    ASSERT_TRUE(CANopenRequestMessage(0x189, &len, d));
    ASSERT_EQ(len, 3);
    EXPECT_EQ(d[0], 0xA5); /* 6000h sub 1 */
    EXPECT_EQ(d[1], 0x85); /* 2001h, -123 */
    EXPECT_EQ(d[2], 0xFF);
    uint8_t out = 0x3C;
    // 0x209 is node 9's receive PDO, 0x200 + 9, mapped to 6200h sub 1.
    ASSERT_TRUE(CANopenTransmitMessage(0x209, 1, &out));
    // A PDO is not confirmed, so the node gets 20 ms to take it before the SDO read.
    plat_sleep_ms(20);
    uint8_t got = 0;
    ASSERT_TRUE(CANopenReadUnsigned8(9, 0x6200, 1, &got));
    EXPECT_EQ(got, 0x3C);
}

TEST_F(Master, LssGivesAnUnconfiguredNodeItsNodeIdAndBitTiming) {
    // No boot-up is awaited (0): without a node id there is no 0x700 + id to send it on.
    start({sample(), "--unconfigured", "--serial", "0x1234567", "--bus",
           std::getenv("FERRULE_CAN_TRANSPORT")},
          0);
    uint32_t v = 0;
    EXPECT_FALSE(CANopenReadUnsigned32(12, 0x1000, 0, &v)); /* nobody answers SDO */
    /* The identify services (not forwarded by masterapi), as raw frames. */
    auto lss_raw = [&](std::vector<uint8_t> req) {
        req.resize(8);
        EXPECT_TRUE(CANopenTransmitMessage(0x7E5, 8, req.data()));
    };
    drain();
    lss_raw({0x4C});
    auto nc = wait_for([](const Frame &f) { return f.id == 0x7E4; }, 1000);
    ASSERT_TRUE(nc.has_value());
    EXPECT_EQ(nc->data[0], 0x50);
    // Six frames make one request: vendor, product, lowest and highest revision, lowest and
    // highest serial number, each low byte first. The answer 0x4F comes after the last; the serial
    // 0x01234567 lies below the limit 0x02000000.
    lss_raw({0x46, 0x01, 0x00, 0xFE, 0x00});
    lss_raw({0x47, 0x04, 0x04, 0x00, 0x00});
    lss_raw({0x48, 0x00, 0x00, 0x00, 0x00});
    lss_raw({0x49, 0xFF, 0xFF, 0xFF, 0xFF});
    lss_raw({0x4A, 0x00, 0x00, 0x00, 0x00});
    lss_raw({0x4B, 0x00, 0x00, 0x00, 0x02});
    auto id = wait_for([](const Frame &f) { return f.id == 0x7E4; }, 1000);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->data[0], 0x4F);
    uint8_t sel = 0;
    // Only the node whose four identity words all match enters configuration state, which the
    // calls below need.
    ASSERT_TRUE(CANopenLSSSwitchModeSelective(0x00FE0001, 0x404, 0x00010002, 0x1234567, &sel));
    EXPECT_EQ(sel, 1);
    uint8_t node = 0;
    ASSERT_TRUE(CANopenLSSInquireNodeId(&node));
    EXPECT_EQ(node, 0xFF);
    ASSERT_TRUE(CANopenLSSInquireSerialNumber(&v));
    EXPECT_EQ(v, 0x1234567u);
    // 0xEE is neither 0 nor 1, so a code the call leaves unwritten shows up.
    uint8_t code = 0xEE;
    EXPECT_FALSE(CANopenLSSConfigureNodeId(0, &code));
    EXPECT_EQ(code, 1);
    ASSERT_TRUE(CANopenLSSConfigureNodeId(12, &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(CANopenLSSConfigureBitTiming(1, &code)); /* 800 kbit/s is not in the file */
    EXPECT_EQ(code, 1);
    ASSERT_TRUE(CANopenLSSConfigureBitTiming(4, &code));
    ASSERT_TRUE(CANopenLSSStoreConfiguration(&code));
    EXPECT_EQ(code, 0);
    uint8_t baud = 0;
    // The 20 ms delay applies before and after the switch, hence the longer 100 ms pause.
    ASSERT_TRUE(CANopenLSSActivateBitTiming(20, &baud));
    EXPECT_EQ(baud, 4);
    /* The node runs at 125 kbit/s after the switch delay: the master
     * follows, or it would hear nothing of it any more. */
    plat_sleep_ms(100);
    ASSERT_TRUE(CANopenSetCANBaudrate(4, nullptr));
    drain();
    // Leaving configuration state is what makes the node boot with its new id; 0x70C is 0x700 +
    // 12.
    ASSERT_TRUE(CANopenLSSSwitchModeGlobal(0));
    auto b = wait_for([](const Frame &f) { return f.id == 0x70C; }, 2000);
    ASSERT_TRUE(b.has_value());
    ASSERT_TRUE(CANopenReadUnsigned32(12, 0x1018, 4, &v));
    EXPECT_EQ(v, 0x1234567u);
    uint32_t cob = 0;
    ASSERT_TRUE(CANopenReadUnsigned32(12, 0x1800, 1, &cob));
    // 0x180 + 12: the default that depends on the node id follows the one given by LSS.
    EXPECT_EQ(cob, 0x18Cu);
}

/* Nodes of one process at different bit rates: the master hears only the
 * node at its own rate, and the nodes do not hear each other (node 6's
 * heartbeat consumer would otherwise see node 5).  A node that switches by
 * LSS leaves its neighbour at the old rate. */
TEST_F(Master, NodesRunAtTheirBitRates) {
    // Only node 5's boot-up is awaited, as the master starts at its rate and cannot hear node 6.
    start({sample(), "--id", "5", "--baud", "3", sample(), "--id", "6", "--baud", "4"}, 5);
    // Kept short because three reads below are meant to time out.
    CANopenSetSDOTimeout(100, nullptr);
    uint32_t v = 0;
    EXPECT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v));
    EXPECT_FALSE(CANopenReadUnsigned32(6, 0x1000, 0, &v));
    EXPECT_EQ(CANopenGetLastError(), -50); /* time-out: nobody at 250 kbit/s */
    ASSERT_TRUE(CANopenSetCANBaudrate(4, nullptr));
    EXPECT_TRUE(CANopenReadUnsigned32(6, 0x1000, 0, &v));
    EXPECT_FALSE(CANopenReadUnsigned32(5, 0x1000, 0, &v));

    /* Node 6 moves to 50 kbit/s; node 5 stays at 250 (and, at another rate,
     * does not hear the global switch). */
    uint8_t code = 0;
    // The global switch acts like a selective one: node 6 is alone at this rate.
    ASSERT_TRUE(CANopenLSSSwitchModeGlobal(1));
    ASSERT_TRUE(CANopenLSSConfigureBitTiming(6, &code));
    ASSERT_TRUE(CANopenLSSActivateBitTiming(20, nullptr));
    plat_sleep_ms(100);
    ASSERT_TRUE(CANopenSetCANBaudrate(6, nullptr));
    ASSERT_TRUE(CANopenLSSSwitchModeGlobal(0));
    EXPECT_TRUE(CANopenReadUnsigned32(6, 0x1000, 0, &v));
    ASSERT_TRUE(CANopenSetCANBaudrate(3, nullptr));
    EXPECT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v));
    EXPECT_FALSE(CANopenReadUnsigned32(6, 0x1000, 0, &v));
}

TEST_F(Master, LmtGivesAnUnconfiguredNodeItsNodeId) {
    start({sample(), "--unconfigured", "--lmt-serial", "12345678"}, 0);
    // LMT compares a serial number of 14 digits, so 12345678 is given with leading zeros.
    ASSERT_TRUE(CANopenLMTSwitchModeSelective("FERRULE", "DEMO-IO", "00000012345678"));
    char name[8] = {};
    ASSERT_TRUE(CANopenLMTInquireManufacturerName(name));
    EXPECT_STREQ(name, "FERRULE");
    ASSERT_TRUE(CANopenLMTInquireProductName(name));
    EXPECT_STREQ(name, "DEMO-IO");
    char serial[15] = {};
    ASSERT_TRUE(CANopenLMTInquireSerialNumber(serial));
    EXPECT_STREQ(serial, "00000012345678");
    uint8_t code = 0xEE;
    ASSERT_TRUE(CANopenLMTConfigureNodeId(13, &code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(CANopenLMTConfigureBitTiming(1, 2, &code)); /* only the CiA table */
    EXPECT_EQ(code, 1);
    // Stored but not activated: the master keeps its rate and still hears the node boot below.
    ASSERT_TRUE(CANopenLMTConfigureBitTiming(0, 2, &code));
    ASSERT_TRUE(CANopenLMTStoreConfiguration(&code));
    EXPECT_EQ(code, 0);
    drain();
    ASSERT_TRUE(CANopenLMTSwitchModeGlobal(0));
    ASSERT_TRUE(wait_for([](const Frame &f) { return f.id == 0x70D; }, 2000).has_value());
    uint32_t v = 0;
    ASSERT_TRUE(CANopenReadUnsigned32(13, 0x1000, 0, &v));
    EXPECT_EQ(v, 0x00040191u);
}

TEST(DevsimProgram, HelpAndBadCommandLines) {
    std::string prog = SimProcess::program();
    auto run = [&](const std::string &args) {
        std::string cmd = "'" + prog + "' " + args + " >/dev/null 2>&1";
        int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    // Status 0 is success, 2 a refused command line, 1 a description file that cannot be loaded.
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("--bogus x.eds"), 2);
    EXPECT_EQ(run("x.eds --id 200"), 2);
    EXPECT_EQ(run("x.eds --id 5 y.eds --id 5"), 2);
    EXPECT_EQ(run("/nonexistent/file.eds"), 1);
    /* --help names every option the parser knows. */
    FILE *p = popen(("'" + prog + "' --help").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string help;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) help.append(buf, n);
    pclose(p);
    // Kept by hand: a new option has to be added here to be checked.
    for (const char *opt : {"--bus",
                            "--trace",
                            "--id",
                            "--unconfigured",
                            "--baud",
                            "--vendor",
                            "--serial",
                            "--lmt-manufacturer",
                            "--lmt-serial",
                            "--heartbeat",
                            "--operational",
                            "--no-store",
                            "--sdo-timeout",
                            "--delay",
                            "--no-answer",
                            "--drop-every",
                            "--wrong-toggle",
                            "--wrong-command",
                            "--spurious-period",
                            "--spurious-before",
                            "--silent-after"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
}

/* Idle nodes sleep in the transport: a second of heartbeats costs almost no
 * CPU time. */
TEST_F(Master, IdleSimulatorSleeps) {
    start({sample(), "--id", "3", "--heartbeat", "100", sample(), "--id", "4", "--heartbeat", "0"},
          3);
    double before = sim.cpu_ms();
    ASSERT_GE(before, 0.0);
    auto beats = collect(1000);
    double used = sim.cpu_ms() - before;
    // Ten are due at 100 ms each; node 4 sends none.
    EXPECT_GE(beats.size(), 8u);
    // A loop that never sleeps would use nearly the whole second.
    EXPECT_LT(used, 200.0) << "CPU time in 1 s: " << used << " ms";
}

/* ferrule-sdo against a simulated node, as a script would use it. */
TEST_F(Master, SdoToolReadsWritesAndSendsNmt) {
    start({sample(), "--id", "6"}, 6);
    std::string tool = std::string(std::getenv("FERRULE_BIN")) + "/ferrule-sdo";
    auto run = [&](const std::string &args, std::string *out) {
        return run_shell("'" + tool + "' " + args, out);
    };
    std::string out;
    EXPECT_EQ(run("identity 6", &out), 0);
    EXPECT_NE(out.find("device type:    0x00040191"), std::string::npos) << out;
    EXPECT_NE(out.find("device name:    Ferrule demo I/O device"), std::string::npos) << out;
    EXPECT_NE(out.find("serial number:  0x00C0FFEE"), std::string::npos) << out;
    EXPECT_EQ(run("read 6 0x2200 0", &out), 0);
    EXPECT_EQ(out, "Test bench, rack 2, slot 7\n");
    EXPECT_EQ(run("read 6 0x2001 0 i16", &out), 0);
    EXPECT_EQ(out, "215\n");
    EXPECT_EQ(run("write 6 0x2001 0 i16 -17", nullptr), 0);
    // Without a type the value prints as hex: -17 is FFEFh.
    EXPECT_EQ(run("read 6 0x2001 0", &out), 0);
    EXPECT_EQ(out, "0xFFEF\n");
    EXPECT_EQ(run("write 6 0x2200 0 str 'bench 9'", nullptr), 0);
    EXPECT_EQ(run("read 6 0x2200 0 hex", &out), 0);
    EXPECT_EQ(out, "62 65 6E 63 68 20 39\n");
    // Status 1 is an abort by the node; status 2 below is a command line the tool itself refuses,
    // such as a missing subindex or 256 as u8.
    EXPECT_EQ(run("write 6 0x2001 0 i16 2000", &out), 1);
    EXPECT_NE(out.find("SDO abort 06090031h"), std::string::npos) << out;
    EXPECT_EQ(run("read 6 0x3000 0", &out), 1);
    EXPECT_NE(out.find("06020000h"), std::string::npos) << out;
    EXPECT_EQ(run("read 6 0x1000", nullptr), 2);
    EXPECT_EQ(run("write 6 0x2001 0 u8 256", nullptr), 2);
    drain();
    EXPECT_EQ(run("nmt start 6", nullptr), 0);
    // Heartbeats sent before the command may still carry the old state, so the predicate asks for
    // 5 (operational).
    auto hb = wait_for(
        [](const Frame &f) { return f.id == 0x706 && f.data.size() == 1 && f.data[0] == 5; }, 3000);
    EXPECT_TRUE(hb.has_value());
}

/* Two nodes in one process hear each other: node 3's transmit PDO is
 * node 4's receive PDO. */
TEST_F(Master, NodesInOneProcessShareTheBus) {
    start({sample(), "--id", "3", "--heartbeat", "0", sample(), "--id", "4", "--heartbeat", "0"},
          3);
    // A valid PDO's COB-ID cannot be changed, so bit 31 first makes it invalid; the second write
    // sets 0x183 and clears the bit in one step.
    ASSERT_TRUE(CANopenWriteUnsigned32(4, 0x1400, 1, 0x80000204u));
    ASSERT_TRUE(CANopenWriteUnsigned32(4, 0x1400, 1, 0x183u));
    // Both nodes must be operational: node 3 to send the PDO, node 4 to take it.
    ASSERT_TRUE(CANopenStartRemoteNode(0));
    ASSERT_TRUE(CANopenWriteInteger16(3, 0x2001, 0, 77)); /* TPDO 183h goes out: A5 4D 00 */
    ASSERT_TRUE(wait_for([](const Frame &f) { return f.id == 0x183; }, 1000).has_value());
    uint8_t v = 0;
    ASSERT_TRUE(CANopenReadUnsigned8(4, 0x6200, 1, &v));
    // The first byte of node 3's PDO, its 6000h sub 1, lands in node 4's 6200h sub 1.
    EXPECT_EQ(v, 0xA5);
}
