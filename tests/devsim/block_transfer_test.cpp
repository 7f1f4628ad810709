// SDO block transfers end to end: masterapi with the PCAN-Basic driver
// against ferrule-devsim processes on the test's private bus, with the
// simulator's block faults, and ferrule-sdo moving files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "platform/co_proto.h"
#include "tests/devsim/sim_process.h"
#include "tests/services/scripted_node.h"

namespace {

constexpr uint8_t kNode = 9;
constexpr uint16_t kDomain = 0x2300;   /* rw DOMAIN, empty at start */
constexpr uint16_t kReadOnly = 0x2301; /* ro DOMAIN 01 02 ... 0A */
constexpr uint16_t kNote = 0x2302;     /* rw VISIBLE_STRING, 22 characters */

std::string device() { return FERRULE_SAMPLES "/domain-device.eds"; }

std::vector<uint8_t> pattern(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t(rng());
    return v;
}

/* Counts the frames of the transfer on the bus, as a third participant. */
class BusCount {
public:
    BusCount() : port_(fcan_open("", nullptr)) {}
    ~BusCount() { fcan_close(port_); }
    bool ok() const { return port_ != nullptr; }
    /* Frames seen on `id` since the last call (those with byte 0 & mask ==
     * value when a mask is given). */
    size_t take(uint32_t id, uint8_t mask = 0, uint8_t value = 0) {
        size_t n = 0;
        fcan_frame f;
        while (fcan_recv(port_, &f) > 0)
            if (f.id == id && (f.data[0] & mask) == value) ++n;
        return n;
    }

private:
    fcan_port *port_;
};

class Block : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1);
        ASSERT_TRUE(CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3))
            << CANopenGetLastError();
        CANopenSetSDOTimeout(1000, nullptr);
        ASSERT_TRUE(CANopenSetSDOBlockSettings(127, 0));
    }
    void TearDown() override {
        sim.stop();
        CANopenTerminate();
    }
    void start(std::vector<std::string> faults = {}) {
        std::vector<std::string> args = {device(), "--id", std::to_string(kNode), "--heartbeat",
                                         "0"};
        args.insert(args.end(), faults.begin(), faults.end());
        ASSERT_TRUE(sim.start(args)) << "ferrule-devsim did not start";
    }
    /* The entry read by the normal (segmented) transfer, independent of the
     * block code. */
    std::vector<uint8_t> read_segmented(uint16_t index) {
        std::vector<uint8_t> v(32767);
        int16_t len = 0;
        EXPECT_TRUE(CANopenReadSDO(kNode, index, 0, &len, v.data(), int16_t(v.size())))
            << CANopenGetLastError();
        v.resize(size_t(len));
        return v;
    }
    bool block_read(uint16_t index, std::vector<uint8_t> &v, size_t room = 2u << 20) {
        v.assign(room, 0);
        uint32_t len = 12345;
        const int32_t ok = CANopenReadSDOBlock(kNode, index, 0, &len, v.data(), uint32_t(room));
        v.resize(len);
        return ok != 0;
    }

    SimProcess sim;
};

/* Sizes around the segment and sub-block limits: 889 bytes are exactly 127
 * segments, one full sub-block; 890 need a second one. */
const size_t kSizes[] = {1, 7, 889, 890, 1u << 20};

TEST_F(Block, DownloadAndUploadKeepEveryByte) {
    start();
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        const auto data = pattern(n, unsigned(n));
        ASSERT_TRUE(CANopenWriteSDOBlock(kNode, kDomain, 0, uint32_t(n), data.data()))
            << CANopenGetLastError() << " " << std::hex << CANopenGetLastAbort();
        std::vector<uint8_t> back;
        ASSERT_TRUE(block_read(kDomain, back)) << CANopenGetLastError();
        EXPECT_EQ(back, data);
        if (n <= 32767) {
            EXPECT_EQ(read_segmented(kDomain), data);
        }
    }
    /* A value written by the normal transfer comes back by block. */
    std::vector<uint8_t> ro;
    ASSERT_TRUE(block_read(kReadOnly, ro));
    EXPECT_EQ(ro, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

/* Segment 2 of the first sub-block goes missing once in every transfer:
 * the download repeats from the acknowledged segment on, the upload asks
 * for it again; both arrive whole, and the repetition is on the bus. */
TEST_F(Block, LostSegmentIsSentAgain) {
    start({"--block-lose-segment", "2"});
    BusCount bus;
    ASSERT_TRUE(bus.ok());
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        const auto data = pattern(n, unsigned(n) + 1);
        bus.take(0);
        ASSERT_TRUE(CANopenWriteSDOBlock(kNode, kDomain, 0, uint32_t(n), data.data()))
            << CANopenGetLastError() << " " << std::hex << CANopenGetLastAbort();
        /* initiate, the segments, end; a lost segment 2 repeats the rest of
         * the first sub-block.  (1 MiB is more than the listener's ring
         * keeps while this thread is busy: not counted.) */
        const size_t segments = (n + 6) / 7;
        const size_t repeated = segments > 2 ? std::min<size_t>(segments, 127) - 1 : 0;
        const size_t requests = bus.take(0x600 + kNode);
        if (n < 20000) {
            EXPECT_EQ(requests, 2 + segments + repeated);
        }
        std::vector<uint8_t> back;
        ASSERT_TRUE(block_read(kDomain, back)) << CANopenGetLastError();
        EXPECT_EQ(back, data);
        /* initiate and end answers, the segments but the lost one, and the
         * first sub-block's rest once more */
        const size_t answers = bus.take(0x580 + kNode);
        if (n < 20000) {
            EXPECT_EQ(answers, 2 + segments + repeated - (segments > 2 ? 1 : 0));
        }
    }
}

/* A CRC that does not match: the download is refused with 05040004h and
 * the entry keeps its value; the upload is aborted by the client with the
 * same code and delivers nothing. */
TEST_F(Block, BadCrcAbortsAndWritesNothing) {
    start({"--block-bad-crc"});
    const auto before = pattern(20, 7);
    ASSERT_TRUE(CANopenWriteSDO(kNode, kDomain, 0, int16_t(before.size()), before.data()));
    for (size_t n : {size_t(1), size_t(890)}) {
        const auto data = pattern(n, 3);
        EXPECT_FALSE(CANopenWriteSDOBlock(kNode, kDomain, 0, uint32_t(n), data.data()));
        EXPECT_EQ(CANopenGetLastError(), CANOPEN_ERR_SDO_ABORT);
        EXPECT_EQ(CANopenGetLastAbort(), CO_SDO_AC_BLK_CRC);
        EXPECT_EQ(read_segmented(kDomain), before);
    }
    std::vector<uint8_t> back;
    EXPECT_FALSE(block_read(kDomain, back));
    EXPECT_EQ(CANopenGetLastAbort(), CO_SDO_AC_BLK_CRC);
    EXPECT_TRUE(back.empty());
}

/* Below the protocol switch threshold the node answers with a normal
 * upload (here segmented) and the read still delivers the value. */
TEST_F(Block, ServerSwitchesToSegmentedBelowThreshold) {
    start();
    BusCount bus;
    ASSERT_TRUE(bus.ok());
    const std::string note = "fits in a few segments";
    ASSERT_TRUE(CANopenSetSDOBlockSettings(127, 30));
    std::vector<uint8_t> v;
    bus.take(0);
    ASSERT_TRUE(block_read(kNote, v)) << CANopenGetLastError();
    EXPECT_EQ(std::string(v.begin(), v.end()), note);
    /* one segmented initiate answer (41h), no block answer (C_h) */
    EXPECT_EQ(bus.take(0x580 + kNode, 0xE0, CO_SDO_SCS_UP_INI_RES), 1u);
    ASSERT_TRUE(CANopenSetSDOBlockSettings(127, 10));
    ASSERT_TRUE(block_read(kNote, v));
    EXPECT_EQ(std::string(v.begin(), v.end()), note);
    EXPECT_EQ(bus.take(0x580 + kNode, 0xE0, CO_SDO_SCS_BLK_UP_RES), 2u); /* initiate, end */
    EXPECT_FALSE(CANopenSetSDOBlockSettings(0, 0));
    EXPECT_FALSE(CANopenSetSDOBlockSettings(128, 0));
}

int32_t cancel_after(uint32_t done, uint32_t total, void *context) {
    auto *calls = static_cast<std::vector<uint32_t> *>(context);
    calls->push_back(done);
    EXPECT_EQ(total, 1u << 20);
    return calls->size() == 3 ? 1 : 0;
}

/* Progress comes after each sub-block; a cancel aborts with 08000021h and
 * the node keeps the old value.  A buffer too small ends the read with -60. */
TEST_F(Block, ProgressCancelsAndSmallBufferFails) {
    start();
    const auto old = pattern(100, 5);
    ASSERT_TRUE(CANopenWriteSDOBlock(kNode, kDomain, 0, uint32_t(old.size()), old.data()));
    const auto big = pattern(1u << 20, 6);
    std::vector<uint32_t> calls;
    EXPECT_FALSE(CANopenWriteSDOBlockProgress(kNode, kDomain, 0, uint32_t(big.size()), big.data(),
                                              cancel_after, &calls));
    EXPECT_EQ(CANopenGetLastAbort(), CO_SDO_AC_DATA_CTL);
    EXPECT_EQ(calls, (std::vector<uint32_t>{889, 1778, 2667}));
    EXPECT_EQ(read_segmented(kDomain), old);
    std::vector<uint8_t> v;
    EXPECT_FALSE(block_read(kDomain, v, 99));
    EXPECT_EQ(CANopenGetLastError(), -60);
    EXPECT_TRUE(v.empty());
    /* the node is ready for the next transfer */
    ASSERT_TRUE(block_read(kDomain, v));
    EXPECT_EQ(v, old);
}

/* ferrule-sdo download and upload of a file, by block and by segmented
 * transfer, as a script runs them (no terminal: no progress bar). */
TEST_F(Block, SdoToolMovesFiles) {
    start();
    const std::string dir = std::getenv("FERRULE_VBUS_DIR");
    const std::string in = dir + "/in.bin", out = dir + "/out.bin",
                      tool = std::string(std::getenv("FERRULE_BIN")) + "/ferrule-sdo";
    const auto data = pattern(5000, 11);
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    auto run = [&](const std::string &args, std::string *text) {
        return run_shell("'" + tool + "' " + args, text);
    };
    auto file = [](const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    };
    for (const char *mode : {"", "--segmented "}) {
        SCOPED_TRACE(mode);
        std::remove(out.c_str());
        std::string text;
        EXPECT_EQ(run(std::string(mode) + "download 9 0x2300 0 '" + in + "'", &text), 0) << text;
        EXPECT_EQ(text, "5000 bytes written from " + in + "\n");
        EXPECT_EQ(run(std::string(mode) + "upload 9 0x2300 0 '" + out + "'", &text), 0) << text;
        EXPECT_EQ(text, "5000 bytes read into " + out + "\n");
        EXPECT_EQ(file(out), data);
    }
    /* A value beyond what a segmented transfer carries is not cut short.
     * (This process's master first takes in what the tool's transfers left
     * on the bus.) */
    uint16_t id;
    int16_t len;
    uint8_t frame[8];
    while (CANopenReadQueue(&id, &len, frame)) {}
    const auto big = pattern(40000, 12);
    ASSERT_TRUE(CANopenWriteSDOBlock(kNode, kDomain, 0, uint32_t(big.size()), big.data()));
    std::remove(out.c_str());
    std::string text;
    EXPECT_EQ(run("--segmented upload 9 0x2300 0 '" + out + "'", &text), 1);
    EXPECT_NE(text.find("may be longer"), std::string::npos) << text;
    EXPECT_TRUE(file(out).empty());
    EXPECT_EQ(run("upload 9 0x2300 0 '" + out + "'", nullptr), 0);
    EXPECT_EQ(file(out), big);
    /* A segmented download is not bound to one call's 32767 bytes. */
    const auto longer = pattern(70000, 13);
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char *>(longer.data()), std::streamsize(longer.size()));
    EXPECT_EQ(run("--segmented download 9 0x2300 0 '" + in + "'", &text), 0) << text;
    EXPECT_EQ(run("upload 9 0x2300 0 '" + out + "'", nullptr), 0);
    EXPECT_EQ(file(out), longer);
    EXPECT_EQ(run("download 9 0x2301 0 '" + in + "'", &text), 1);
    EXPECT_NE(text.find("SDO abort 06010002h"), std::string::npos) << text;
    EXPECT_EQ(run("download 9 0x2300 0 '" + dir + "/missing'", &text), 1);
    EXPECT_EQ(run("upload 9 0x2300 '" + out + "'", nullptr), 2);
}

/* While this master sits idle another program moves 64 KiB with the same
 * node; the answers it saw meanwhile are not taken for its own. */
TEST_F(Block, IdleMasterIsNotDisturbedByAnotherProgramsTransfer) {
    start();
    const std::string dir = std::getenv("FERRULE_VBUS_DIR");
    const std::string in = dir + "/big.bin",
                      tool = std::string(std::getenv("FERRULE_BIN")) + "/ferrule-sdo";
    const auto other = pattern(65536, 21);
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char *>(other.data()), std::streamsize(other.size()));
    std::string text;
    ASSERT_EQ(run_shell("'" + tool + "' download 9 0x2300 0 '" + in + "'", &text), 0) << text;
    /* The upload's segments are answers on this master's identifier. */
    ASSERT_EQ(run_shell("'" + tool + "' upload 9 0x2300 0 '" + dir + "/back.bin'", &text), 0)
        << text;
    const auto mine = pattern(5000, 22);
    ASSERT_TRUE(CANopenWriteSDOBlock(kNode, kDomain, 0, uint32_t(mine.size()), mine.data()))
        << CANopenGetLastError() << " " << std::hex << CANopenGetLastAbort();
    std::vector<uint8_t> back;
    ASSERT_TRUE(block_read(kDomain, back)) << CANopenGetLastError();
    EXPECT_EQ(back, mine);
}

/* A server that refuses block transfer, as python-canopen's LocalNode
 * does (its abort names the object it served before), and one that does
 * not answer the block request: ferrule-sdo says so and moves the value by
 * the segmented transfer, once. */
TEST_F(Block, SdoToolFallsBackToSegmentedWhenBlockIsRefused) {
    using svc_test::abort_frame;
    using svc_test::pad8;
    const std::string dir = std::getenv("FERRULE_VBUS_DIR");
    const std::string in = dir + "/small.bin", out = dir + "/small-back.bin",
                      tool = std::string(std::getenv("FERRULE_BIN")) + "/ferrule-sdo";
    const auto data = pattern(20, 31);
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    {
        std::vector<uint8_t> got;
        svc_test::ScriptedNode node([&](svc_test::ScriptedNode &n) {
            n.expect(0x609, {0xC6, 0x00, 0x23, 0x00, 20, 0, 0, 0});
            n.send(0x589, abort_frame(0x1000, 0, 0x05040001));
            n.expect(0x609, {0x21, 0x00, 0x23, 0x00, 20, 0, 0, 0});
            n.send(0x589, pad8({0x60, 0x00, 0x23, 0x00}));
            for (uint8_t t = 0;; t ^= 0x10) {
                const fcan_frame f = n.next();
                got.insert(got.end(), f.data + 1, f.data + 8 - ((f.data[0] >> 1) & 7));
                n.send(0x589, pad8({uint8_t(0x20 | t)}));
                if (f.data[0] & 1) break;
            }
        });
        std::string text;
        EXPECT_EQ(run_shell("'" + tool + "' download 9 0x2300 0 '" + in + "'", &text), 0) << text;
        node.join();
        EXPECT_EQ(got, data);
        EXPECT_EQ(text,
                  "ferrule-sdo: download 9 2300h sub 0: block transfer refused (SDO abort "
                  "05040001h: command specifier not valid or unknown); trying a segmented "
                  "transfer\n20 bytes written from " +
                      in + "\n");
    }
    {
        svc_test::ScriptedNode node([&](svc_test::ScriptedNode &n) {
            n.expect(0x609, {0xA4, 0x00, 0x23, 0x00, 127, 0, 0, 0});
            n.expect(0x609, abort_frame(0x2300, 0, 0x05040000));
            n.expect(0x609, {0x40, 0x00, 0x23, 0x00, 0, 0, 0, 0});
            n.send(0x589, {0x43, 0x00, 0x23, 0x00, 1, 2, 3, 4});
        });
        std::string text;
        EXPECT_EQ(run_shell("'" + tool + "' --timeout 200 upload 9 0x2300 0 '" + out + "'", &text),
                  0)
            << text;
        node.join();
        EXPECT_NE(text.find("block transfer not answered (error -50"), std::string::npos) << text;
        EXPECT_NE(text.find("trying a segmented transfer"), std::string::npos) << text;
        std::ifstream f(out, std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}),
                  (std::vector<uint8_t>{1, 2, 3, 4}));
    }
}

} // namespace
