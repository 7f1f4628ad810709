// The master through masterapi against ferrule-devsim on a kernel CAN
// interface.  Runs inside the test machine (vm.sh): the CAN driver is
// $FERRULE_VM_LIBRARY with board $FERRULE_VM_BOARD (default 400, the
// PCAN-Basic stand-in over $FERRULE_CAN_TRANSPORT), the interface
// $FERRULE_VM_IF (default vcan0).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/online/CANopenMaster.h"
#include "master/cop_api.h"
#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "tests/common/master_queue.h"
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

using Frame = QueuedFrame;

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
        ASSERT_TRUE(wait_for_queued([&](const Frame &f) { return f.id == 0x700 + boot_id; }, 5000))
            << "no boot-up";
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
        drain_queue();
        auto f = wait_for_queued([](const Frame &f) { return f.id == 0x707; }, 2000);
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
    drain_queue();
    ASSERT_TRUE(CANopenLSSSwitchModeGlobal(0));
    ASSERT_TRUE(wait_for_queued([](const Frame &f) { return f.id == 0x70C; }, 3000))
        << "no boot-up";
    ASSERT_TRUE(CANopenReadUnsigned32(12, 0x1018, 4, &v));
    EXPECT_EQ(v, 0x1234567u);
}

} // namespace

namespace {

// Runs a shell command in the machine (as the test: root there).
int shell(const std::string &command) { return std::system(command.c_str()); }

// The driver's status byte.  (The call's result is that of the service
// before it, so it is not looked at.)
uint8_t can_status() {
    uint8_t status = 0;
    CANopenGetCANStatus(&status);
    return status;
}

// Waits up to `ms` until the driver's status byte has all of `bits`.
bool status_reaches(uint8_t bits, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if ((can_status() & bits) == bits) return true;
        plat_sleep_ms(20);
    }
    return false;
}

std::string error_detail() {
    char text[600] = "";
    CANopenGetErrorDetail(CANopenGetLastError(), text, sizeof text);
    return text;
}

// The interface's index, the board type of the SocketCAN driver.
int32_t if_index(const std::string &name) {
    FILE *f = std::fopen(("/sys/class/net/" + name + "/ifindex").c_str(), "r");
    int index = 0;
    if (f) {
        if (std::fscanf(f, "%d", &index) != 1) index = 0;
        std::fclose(f);
    }
    return index;
}

} // namespace

// The interface goes down under a running master and a running simulator,
// and comes back: a plain error while it is down, then both carry on
// without a restart.
TEST_F(Master, InterfaceDownThenUp) {
    start({sample(), "--id", "5", "--heartbeat", "0"}, 5);
    uint32_t v = 0;
    ASSERT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v)) << CANopenGetLastError();
    ASSERT_EQ(shell("ip link set " + iface() + " down"), 0);
    EXPECT_FALSE(CANopenReadUnsigned32(5, 0x1000, 0, &v));
    const std::string detail = error_detail();
    EXPECT_NE(detail.find("is down"), std::string::npos) << detail;
    ASSERT_EQ(shell("ip link set " + iface() + " up"), 0);
    bool back = false;
    for (int i = 0; i < 10 && !back; ++i) back = CANopenReadUnsigned32(5, 0x1000, 0, &v);
    EXPECT_TRUE(back) << "error " << CANopenGetLastError() << ": " << error_detail();
    EXPECT_EQ(v, 0x00040191u);
    EXPECT_TRUE(sim.running());
}

// Error frames on the interface (here sent by can-utils, as a controller
// would report them) reach the status byte.
TEST_F(Master, ErrorFramesReachTheStatus) {
    EXPECT_EQ(can_status() & (COP_STATUS_BO | COP_STATUS_BE), 0);
    // controller problem, receive error-passive (byte 1 = 10h)
    ASSERT_EQ(shell("cansend " + iface() + " 20000004#0010000000000000"), 0);
    EXPECT_TRUE(status_reaches(COP_STATUS_BE, 5000));
    ASSERT_EQ(shell("cansend " + iface() + " 20000040#0000000000000000"), 0); // bus-off
    EXPECT_TRUE(status_reaches(COP_STATUS_BO, 5000));
}

// The SocketCAN driver on an slcan interface, with ferrule-slcan as the
// adapter ($FERRULE_VM_CTL its control FIFO) and a simulated device behind
// it at 125 kbit/s.
class Adapter : public ::testing::Test {
protected:
    void TearDown() override { CANopenTerminate(); }
    bool init(uint8_t baud) {
        return CANopenInitialize(CANOPEN_LIB_SOCKETCAN, if_index(iface()), nullptr, baud);
    }
    void control(const std::string &line) {
        FILE *f = std::fopen(std::getenv("FERRULE_VM_CTL"), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
};

// As root: the chosen rate is set on the interface, the device behind the
// adapter answers, the adapter's bus states reach the status byte, and a
// restart clears bus-off.
TEST_F(Adapter, RateSetStatesReportedAndRestart) {
    ASSERT_TRUE(init(4)) << CANopenGetLastError() << ": " << error_detail();
    CANopenSetSDOTimeout(1000, nullptr);
    uint32_t v = 0;
    ASSERT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v)) << CANopenGetLastError();
    EXPECT_EQ(v, 0x00040191u);
    control("state warning");
    EXPECT_TRUE(status_reaches(COP_STATUS_WL, 5000));
    control("state passive");
    EXPECT_TRUE(status_reaches(COP_STATUS_BE, 5000));
    control("error o");
    EXPECT_TRUE(status_reaches(COP_STATUS_ML, 5000));
    control("state bus-off");
    EXPECT_TRUE(status_reaches(COP_STATUS_BO, 5000));
    ASSERT_TRUE(CANopenRestartCANController()) << CANopenGetLastError() << ": " << error_detail();
    EXPECT_EQ(can_status() & COP_STATUS_BO, 0);
    EXPECT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v)) << CANopenGetLastError();
    // Another rate: the interface follows (the device at 125 kbit/s then
    // is not heard, as on a real wire).
    ASSERT_TRUE(CANopenSetCANBaudrate(3, nullptr)) << error_detail();
    EXPECT_FALSE(CANopenReadUnsigned32(5, 0x1000, 0, &v));
}

// Without CAP_NET_ADMIN (run as another user): the interface's own rate is
// taken, another one is refused with the commands that would set it.
TEST_F(Adapter, RateRefusedWithoutTheRight) {
    ASSERT_NE(geteuid(), 0u) << "run this one as a user without CAP_NET_ADMIN";
    EXPECT_FALSE(init(2));
    const std::string detail = error_detail();
    EXPECT_NE(detail.find("CAP_NET_ADMIN"), std::string::npos) << detail;
    EXPECT_NE(detail.find("ip link set " + iface() + " type can bitrate 500000"), std::string::npos)
        << detail;
    CANopenTerminate();
    // 250 kbit/s: as the interface runs
    ASSERT_TRUE(init(3)) << CANopenGetLastError() << ": " << error_detail();
    CANopenTerminate();
    // What the program's message box says.
    CCANopenMaster master;
    EXPECT_FALSE(master.Initialize(CANOPEN_LIB_SOCKETCAN, if_index(iface()), nullptr, 2, 0));
    const std::string text = master.GetErrorText();
    EXPECT_NE(text.find("ip link set " + iface() + " type can bitrate 500000"), std::string::npos)
        << text;
}

// Bus-off from the adapter in the online layer's status text (the program's
// status bar runs a display-less check of the same state; the program
// itself is not run in the machine, whose image would need Qt).
TEST_F(Adapter, BusOffInTheOnlineStatus) {
    CCANopenMaster master;
    // 250 kbit/s, the rate RateSet leaves, which RateRefused then expects.
    ASSERT_TRUE(master.Initialize(CANOPEN_LIB_SOCKETCAN, if_index(iface()), nullptr, 3, 0))
        << master.GetErrorText();
    std::string text;
    ASSERT_TRUE(master.GetStatus(text)) << master.GetErrorText();
    EXPECT_NE(text.find("Bo=0"), std::string::npos) << text;
    control("state bus-off");
    bool off = false;
    for (int i = 0; i < 250 && !off; ++i, plat_sleep_ms(20))
        off = master.GetStatus(text) && text.find("Bo=1") != std::string::npos;
    EXPECT_TRUE(off) << text;
    EXPECT_TRUE(CANopenRestartCANController()) << error_detail();
    ASSERT_TRUE(master.GetStatus(text)) << master.GetErrorText();
    EXPECT_NE(text.find("Bo=0"), std::string::npos) << text;
}

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wall_seconds() { return double(plat_now_ns()) / 1e9; }

std::string env_text(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

// Plugs the adapter in again; the name of its interface ("" when none).
std::string replug() {
    if (shell(env_text("FERRULE_VM_REPLUG")) != 0) return "";
    std::string name;
    if (FILE *f = std::fopen(env_text("FERRULE_VM_NEWIF").c_str(), "r")) {
        char line[32] = "";
        if (std::fgets(line, sizeof line, f)) name = line;
        std::fclose(f);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
}

} // namespace

// The adapter is unplugged under a running master (library 500, through
// the online layer) while a read waits for a node that does not answer:
// the read ends with "interface not found" (-601) after its time-out, the
// status calls come back at once and say the same, no call spins while it
// waits, and when the adapter is back (under its old name or another) the
// master works again.  $FERRULE_VM_UNPLUG and $FERRULE_VM_REPLUG are shell
// commands; the second leaves the new interface's name in
// $FERRULE_VM_NEWIF.
TEST_F(Adapter, UnplugSaidPlainlyThenBack) {
    CCANopenMaster master;
    ASSERT_TRUE(master.Initialize(CANOPEN_LIB_SOCKETCAN, if_index(iface()), nullptr, 4, 0))
        << master.GetErrorText();
    CANopenSetSDOTimeout(1000, nullptr);
    uint32_t v = 0;
    ASSERT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v)) << error_detail();

    // Unplugged while the status is polled as fast as it goes: every call
    // comes back (a blocking netlink query would hang here for ever).
    ASSERT_EQ(shell("(sleep 1; " + env_text("FERRULE_VM_UNPLUG") + ") >/dev/null 2>&1 &"), 0);
    double slowest = 0, gone_at = 0;
    for (double start = wall_seconds(); wall_seconds() - start < 30;) {
        const double t0 = wall_seconds();
        uint8_t status = 0;
        const bool ok = CANopenGetCANStatus(&status);
        slowest = std::max(slowest, wall_seconds() - t0);
        if (!ok && gone_at == 0) gone_at = wall_seconds();
        if (gone_at != 0 && wall_seconds() - gone_at > 1) break;
    }
    ASSERT_NE(gone_at, 0) << "the status never told of the unplug";
    EXPECT_EQ(CANopenGetLastError(), -601);
    EXPECT_LT(slowest, 2.0) << "a status call waited " << slowest << " s";
    std::string text;
    EXPECT_FALSE(master.GetStatus(text));
    text = master.GetErrorText();
    EXPECT_NE(text.find("removed or unplugged"), std::string::npos) << text;
    CANopenTerminate();
    std::string name = replug();
    ASSERT_FALSE(name.empty()) << "the adapter did not come back";

    // Unplugged while a read waits for its answer (node 9 is not there).
    ASSERT_TRUE(master.Initialize(CANOPEN_LIB_SOCKETCAN, if_index(name), nullptr, 4, 0))
        << master.GetErrorText();
    CANopenSetSDOTimeout(4000, nullptr);
    ASSERT_EQ(shell("(sleep 1; " + env_text("FERRULE_VM_UNPLUG") + ") >/dev/null 2>&1 &"), 0);
    const double cpu0 = cpu_seconds(), t0 = wall_seconds();
    EXPECT_FALSE(CANopenReadUnsigned32(9, 0x1000, 0, &v));
    const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - t0;
    EXPECT_EQ(CANopenGetLastError(), -601) << error_detail();
    EXPECT_NE(error_detail().find("removed (unplugged?)"), std::string::npos) << error_detail();
    EXPECT_LT(wall, 4 + 10.0); // its time-out, and no hang
    EXPECT_LT(cpu, wall / 4) << "the read spun while it waited";

    // Back: under the old name the driver binds again and sets the rate
    // (it runs as root); under another name it is opened anew.
    const std::string old_name = name;
    name = replug();
    ASSERT_FALSE(name.empty()) << "the adapter did not come back";
    if (name == old_name) {
        EXPECT_TRUE(CANopenSetCANBaudrate(4, nullptr)) << error_detail();
    } else {
        CANopenTerminate();
        ASSERT_TRUE(master.Initialize(CANOPEN_LIB_SOCKETCAN, if_index(name), nullptr, 4, 0))
            << master.GetErrorText();
    }
    CANopenSetSDOTimeout(1000, nullptr);
    EXPECT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v)) << error_detail();
    EXPECT_EQ(v, 0x00040191u);
    EXPECT_TRUE(master.GetStatus(text)) << master.GetErrorText();
}
