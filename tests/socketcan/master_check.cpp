// The master through masterapi against ferrule-devsim on a kernel CAN
// interface.  Runs inside the test machine (vm.sh): the CAN driver is
// $FERRULE_VM_LIBRARY with board $FERRULE_VM_BOARD (default 400, the
// PCAN-Basic stand-in over $FERRULE_CAN_TRANSPORT), the interface
// $FERRULE_VM_IF (default vcan0).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "tests/devsim/sim_process.h"

namespace {

long env_number(const char *name, long fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 0) : fallback;
}

std::string iface() {
    const char *v = std::getenv("FERRULE_VM_IF");
    return v && *v ? v : "vcan0";
}

std::string sample() { return std::string(std::getenv("FERRULE_SAMPLES")) + "/demo-device.eds"; }

struct Frame {
    uint16_t id;
    std::vector<uint8_t> data;
};

class Master : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("FERRULE_CAN_TRANSPORT", ("socketcan:" + iface()).c_str(), 1);
        setenv("FERRULE_STANDIN_CONF", "", 1);
        setenv("FERRULE_PCANBASIC_CONF", "", 1);
    }
    void SetUp() override {
        const auto lib = int16_t(env_number("FERRULE_VM_LIBRARY", CANOPEN_LIB_PEAKBASIC));
        const auto board = int32_t(env_number("FERRULE_VM_BOARD", 0x10000));
        ASSERT_TRUE(CANopenInitialize(lib, board, nullptr, 3))
            << "library " << lib << ": error " << CANopenGetLastError();
        CANopenSetSDOTimeout(1000, nullptr); // the machine is emulated: slow
    }
    void TearDown() override {
        sim.stop();
        CANopenTerminate();
    }

    void start(std::vector<std::string> args, uint8_t boot_id) {
        args.insert(args.begin(), {"--bus", "socketcan:" + iface()});
        ASSERT_TRUE(sim.start(args, 20000)) << "ferrule-devsim did not start";
        if (boot_id == 0) return;
        ASSERT_TRUE(wait_for([&](const Frame &f) { return f.id == 0x700 + boot_id; }, 5000))
            << "no boot-up";
    }

    template <class P>
    std::optional<Frame> wait_for(P pred, int timeout_ms) {
        const int64_t end = plat_counter() + plat_counter_frequency() * timeout_ms / 1000;
        while (plat_counter() < end) {
            uint16_t id;
            int16_t len;
            uint8_t d[8];
            if (CANopenReadQueue(&id, &len, d)) {
                Frame f{id, std::vector<uint8_t>(d, d + len)};
                if (pred(f)) return f;
            } else {
                plat_sleep_ms(2);
            }
        }
        return std::nullopt;
    }
    void drain() {
        uint16_t id;
        int16_t len;
        uint8_t d[8];
        while (CANopenReadQueue(&id, &len, d)) {}
    }

    SimProcess sim;
};

TEST_F(Master, IdentityAndSegmentedTransfers) {
    start({sample(), "--id", "5", "--heartbeat", "0"}, 5);
    uint32_t v = 0;
    ASSERT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v)) << CANopenGetLastError();
    EXPECT_EQ(v, 0x00040191u);
    ASSERT_TRUE(CANopenReadUnsigned32(5, 0x1018, 1, &v));
    EXPECT_EQ(v, 0x00FE0001u);
    uint8_t buf[256];
    int16_t len = 0;
    ASSERT_TRUE(CANopenReadSDO(5, 0x1008, 0, &len, buf, sizeof buf)); // segmented upload
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size_t(len)), "Ferrule demo I/O device");
    const std::string text = "written over a kernel CAN interface, segment by segment";
    ASSERT_TRUE(CANopenWriteSDO(5, 0x2200, 0, int16_t(text.size()),
                                reinterpret_cast<const uint8_t *>(text.data())));
    ASSERT_TRUE(CANopenReadSDO(5, 0x2200, 0, &len, buf, sizeof buf));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size_t(len)), text);
    EXPECT_FALSE(CANopenReadUnsigned32(5, 0x6666, 0, &v));
    EXPECT_EQ(CANopenGetLastAbort(), 0x06020000u);
}

TEST_F(Master, NmtStatesAndSync) {
    start({sample(), "--id", "7"}, 7);
    ASSERT_TRUE(CANopenWriteUnsigned16(7, 0x1017, 0, 50));
    auto state_after = [&](int32_t ok) -> int {
        EXPECT_TRUE(ok);
        plat_sleep_ms(120); // a heartbeat of the old state may still be queued
        drain();
        auto f = wait_for([](const Frame &f) { return f.id == 0x707; }, 2000);
        return f && f->data.size() == 1 ? f->data[0] : -1;
    };
    EXPECT_EQ(state_after(CANopenStartRemoteNode(7)), 0x05);
    EXPECT_EQ(state_after(CANopenStopRemoteNode(0)), 0x04);
    EXPECT_EQ(state_after(CANopenEnterPreOperationalState(7)), 0x7F);

    // SYNC as the program sends it; a raw socket on the interface sees it.
    fcan_port *watch = fcan_open(("socketcan:" + iface()).c_str(), nullptr);
    ASSERT_NE(watch, nullptr) << fcan_last_error();
    const uint8_t none[8] = {};
    ASSERT_TRUE(CANopenTransmitMessage(0x080, 0, none));
    bool seen = false;
    for (int i = 0; i < 50 && !seen && fcan_wait(watch, 100000) >= 0; ++i) {
        fcan_frame f;
        while (fcan_recv(watch, &f) == 1) seen = seen || (f.id == 0x080 && f.len == 0);
    }
    fcan_close(watch);
    EXPECT_TRUE(seen) << "no SYNC on " << iface();
}

TEST_F(Master, LssGivesAnUnconfiguredNodeItsNodeId) {
    start({sample(), "--unconfigured", "--serial", "0x1234567"}, 0);
    uint8_t sel = 0;
    ASSERT_TRUE(CANopenLSSSwitchModeSelective(0x00FE0001, 0x404, 0x00010002, 0x1234567, &sel))
        << CANopenGetLastError();
    EXPECT_EQ(sel, 1);
    uint8_t node = 0;
    ASSERT_TRUE(CANopenLSSInquireNodeId(&node));
    EXPECT_EQ(node, 0xFF);
    uint32_t v = 0;
    ASSERT_TRUE(CANopenLSSInquireSerialNumber(&v));
    EXPECT_EQ(v, 0x1234567u);
    uint8_t code = 0xEE;
    ASSERT_TRUE(CANopenLSSConfigureNodeId(12, &code));
    EXPECT_EQ(code, 0);
    drain();
    ASSERT_TRUE(CANopenLSSSwitchModeGlobal(0));
    ASSERT_TRUE(wait_for([](const Frame &f) { return f.id == 0x70C; }, 3000)) << "no boot-up";
    ASSERT_TRUE(CANopenReadUnsigned32(12, 0x1018, 4, &v));
    EXPECT_EQ(v, 0x1234567u);
}

} // namespace
