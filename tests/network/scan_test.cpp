// The fast scan through the real masterapi and PCAN-Basic driver against
// ferrule-devsim nodes on the test's private virtual bus: it finds exactly
// the nodes the one-by-one probe finds (answers late but in time, after
// stray frames, never, wrongly, or too late), hears their heartbeats, and
// SearchNode keeps its order and results on top of it.
#include "app/online/CANopenMaster.h"
#include "app/online/NodeScan.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "tests/devsim/sim_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kPeakBasic = 400;
constexpr int32_t kPcanUsb = 0x10000;
constexpr uint16_t kTimeoutMs = 200;

class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1); // the test's own bus
        const std::string eds = FERRULE_SAMPLES "/demo-device.eds";
        ASSERT_TRUE(sim.start({"--heartbeat", "100", eds, "--id", "2", eds, "--id", "3",
                               "--delay", "50", eds, "--id", "5", "--spurious-before", "2", eds,
                               "--id", "9", "--no-answer", eds, "--id", "11", "--wrong-command",
                               eds, "--id", "12", "--delay", "600"}));
        ASSERT_TRUE(master.Initialize(kPeakBasic, kPcanUsb, nullptr, 3, 0))
            << master.GetErrorText();
        master.SetSDOTimeout(kTimeoutMs);
    }
    void TearDown() override {
        master.Terminate();
        sim.stop();
    }
    // Lets the too-late answers of the last scan arrive and pass, so that
    // they do not meet the next scan's requests.
    void Settle() {
        plat_sleep_ms(700);
        CANopenClearQueue();
    }

    SimProcess sim;
    CCANopenMaster master;
};

TEST_F(Scan, FindsWhatTheOneByOneProbeFindsAndHearsHeartbeats) {
    CNodeScan scan;
    ASSERT_TRUE(scan.Run(1, 127, nullptr, kTimeoutMs, 300));
    EXPECT_FALSE(scan.Sequential());
    EXPECT_EQ(scan.Found(), (std::vector<uint8_t>{2, 3, 5}));
    EXPECT_EQ(scan.DeviceType(2), 0x00040191u);
    EXPECT_FALSE(scan.Answered(12)) << "answered after the time-out";
    for (uint8_t id : {2, 3, 5, 9, 11, 12}) {
        EXPECT_TRUE(scan.Heard(id)) << int(id);
        EXPECT_EQ(scan.State(id), 0x7F) << int(id);
    }
    EXPECT_FALSE(scan.Heard(4));
    EXPECT_FALSE(scan.Frames().empty());
    Settle();

    // The one-by-one probe of the same node-ids agrees.
    std::vector<uint8_t> probed;
    for (uint8_t id : {1, 2, 3, 5, 9, 11, 12}) {
        uint32_t v;
        if (CANopenReadUnsigned32(id, 0x1000, 0, &v)) probed.push_back(id);
        Settle();
    }
    EXPECT_EQ(probed, (std::vector<uint8_t>{2, 3, 5}));

    // A downward range with a node-id left out.
    bool skip[128] = {};
    skip[3] = true;
    ASSERT_TRUE(scan.Run(10, 1, skip, kTimeoutMs));
    EXPECT_EQ(scan.Found(), (std::vector<uint8_t>{5, 2}));
}

// A device that answers node 20's request on node 21's identifier: the
// scan finds neither, as the one-by-one probe finds neither.
TEST_F(Scan, AnAnswerOnAnotherNodesIdentifierFindsNothing) {
    fcan_port *port = fcan_open(nullptr, nullptr);
    ASSERT_NE(port, nullptr) << fcan_last_error();
    std::atomic<bool> stop{false};
    std::thread wrong([&] {
        while (!stop) {
            fcan_frame f;
            if (fcan_wait(port, 10000) <= 0 || fcan_recv(port, &f) != 1) continue;
            if (f.id != 0x614 || f.len != 8) continue;
            plat_sleep_ms(5); // after the request to node 21 went out
            fcan_frame a{};
            a.id = 0x595;
            a.len = 8;
            const uint8_t answer[8] = {0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x04, 0x00};
            std::copy(answer, answer + 8, a.data);
            fcan_send(port, &a);
        }
    });
    CNodeScan scan;
    const bool done = scan.Run(20, 21, nullptr, kTimeoutMs);
    stop = true;
    wrong.join();
    fcan_close(port);
    ASSERT_TRUE(done);
    EXPECT_EQ(scan.Found(), std::vector<uint8_t>{});
    EXPECT_FALSE(scan.Answered(21));
}

// SearchNode: the count, the first found in probe order, node objects
// skipped, a baud-rate scan that finds the nodes at their rate; a cancel.
TEST_F(Scan, SearchNodeKeepsItsOrderAndResults) {
    uint8_t id = 0, baud = 0;
    EXPECT_EQ(master.SearchNode(127, 1, 3, 3, &id, &baud), 3);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(baud, 3);
    Settle();
    EXPECT_EQ(master.SearchNode(1, 127, 3, 3, &id, &baud), 3);
    EXPECT_EQ(id, 2);
    Settle();
    ASSERT_TRUE(master.AddNode(5, nullptr));
    EXPECT_EQ(master.SearchNode(127, 1, 3, 3, &id, &baud), 2);
    EXPECT_EQ(id, 3);
    ASSERT_TRUE(master.RemoveNode(uint8_t(5)));
    Settle();

    // From 500 down to 250 kbit/s: nothing at 500, the nodes at 250.
    struct Counting : CScanProgress {
        int calls = 0, last = -1;
        bool cancel = false;
        bool Report(int percent) override {
            ++calls;
            EXPECT_GE(percent, last);
            last = percent;
            return !cancel;
        }
    } progress;
    master.SetBaudrate(4, 0);
    EXPECT_EQ(master.SearchNode(1, 127, 2, 3, &id, &baud, &progress), 3);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(baud, 3);
    EXPECT_EQ(master.GetBaudrate(), 4) << "the rate is restored";
    EXPECT_GT(progress.calls, 2);
    EXPECT_EQ(progress.last, 100);
    master.SetBaudrate(3, 0);
    Settle();

    progress.cancel = true;
    progress.last = -1;
    EXPECT_EQ(master.SearchNode(127, 1, 3, 3, &id, &baud, &progress),
              CCANopenMaster::kSearchCancelled);
    EXPECT_EQ(master.GetLastError(), 0);
}

} // namespace
