// The real libpeakbasicdrv.so over the real PCAN-Basic stand-in on the
// test's private virtual bus, with a peer participant in the test process.
#include "platform/can_transport.h"
#include "tests/common/driver_lib.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The driver with its bit-rate variable.
struct Driver : DriverLib {
    // Points into the loaded library, so it is null until load() succeeds; afterwards a test reads
    // the driver's live value through it.
    uint8_t *pcan_baudrate = nullptr;
    void load() {
        ASSERT_TRUE(DriverLib::load("libpeakbasicdrv.so")) << error;
        pcan_baudrate = data<uint8_t>("pcan_baudrate");
        ASSERT_NE(pcan_baudrate, nullptr);
    }
};

// One instance serves the whole suite and is loaded once, so driver state would carry from test to
// test without the cop_exit in TearDown.
Driver drv;

// Gives the bus name that the hardware texts are expected to contain; the environment variable
// wins over the fallback.
std::string bus_name() {
    const char *t = getenv("FERRULE_CAN_TRANSPORT");
    return t ? t : "vbus:default";
}

struct DriverSystem : ::testing::Test {
    static void SetUpTestSuite() {
        // mkstemp writes the final name over the X characters, so this has to be a writable array.
        // Only the name is kept, and the descriptor is closed at once.
        char tmpl[] = "/tmp/ferrule-pcanconf-XXXXXX";
        const int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        conf_path = tmpl;
        // Set before the library is loaded, so the path is in place however early the
        // configuration is looked up.
        setenv("FERRULE_PCANBASIC_CONF", conf_path.c_str(), 1);
        drv.load();
    }
    static void TearDownTestSuite() { unlink(conf_path.c_str()); }

    void SetUp() override {
        // Empties the file so that settings written by one test cannot reach the next one's
        // cop_init.
        write_conf("");
        int err = 0;
        // The peer joins the bus before the test body runs, ahead of any frame the driver sends.
        peer = fcan_open(nullptr, &err);
        ASSERT_NE(peer, nullptr) << fcan_last_error();
    }
    void TearDown() override {
        // Runs even after tests that never called cop_init. RequestBeforeInitIsNotOpen relies on
        // finding the driver closed.
        drv.cop_exit();
        fcan_close(peer);
    }

    static void write_conf(const std::string &text) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a following cop_init.
        std::ofstream(conf_path, std::ios::trunc) << text;
    }
    // Next frame the peer sees within a second.
    static bool peer_recv(fcan_port *port, fcan_frame &f) {
        const auto end = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < end) {
            if (fcan_recv(port, &f) == 1) return true;
            // The wait is bounded so that the one-second deadline is checked again even on a
            // silent bus.
            fcan_wait(port, 10000);
        }
        return false;
    }
    static void send(fcan_port *port, uint32_t id, std::initializer_list<uint8_t> bytes,
                     uint8_t flags = 0) {
        fcan_frame f{};
        f.id = id;
        f.flags = flags;
        f.len = static_cast<uint8_t>(bytes.size());
        // The copy has no bound of its own; callers pass at most eight bytes.
        std::copy(bytes.begin(), bytes.end(), f.data);
        ASSERT_EQ(fcan_send(port, &f), 0);
    }
    // Reads the driver's queue until a message arrives or a second passes.
    static int32_t queue_read_wait(int32_t &id, int16_t &len, uint8_t *data) {
        const auto end = Clock::now() + std::chrono::seconds(1);
        // Only -30, the empty-queue result, keeps the loop going. Any other code is returned at
        // once, and -30 itself comes back when the second is over.
        int32_t r;
        while ((r = drv.cop_queue_read(&id, &len, data)) == -30 && Clock::now() < end) usleep(1000);
        return r;
    }

    static std::string conf_path;
    fcan_port *peer = nullptr;
};

std::string DriverSystem::conf_path;

TEST_F(DriverSystem, ExportsOnlyTheCoreInterface) {
    EXPECT_EQ(*drv.pcan_baudrate, 0xFF);
    struct entry {
        int32_t board;
        const char *name;
    };
    // The local struct has to match the layout of the exported table, since dlsym returns an
    // untyped address.
    const auto *board = static_cast<const entry *>(dlsym(drv.lib, "pcan_board"));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board[9].board, 0x10000);
    EXPECT_STREQ(board[9].name, "PCAN-USB");
    // dlsym on a handle also searches the library's dependencies, so a name exported by one of
    // those would fail here too.
    for (const char *hidden : {"can_open", "msg_define", "queue_read", "cop_last_error",
                               "pcan_translate", "fcan_open", "plat_counter", "timer_start"})
        EXPECT_EQ(dlsym(drv.lib, hidden), nullptr) << hidden;
}

TEST_F(DriverSystem, RequestBeforeInitIsNotOpen) {
    int16_t len = 0;
    uint8_t data[8];
    EXPECT_EQ(drv.cop_request(0x181, &len, data), -95);
}

TEST_F(DriverSystem, FramesBothWays) {
    ASSERT_EQ(drv.cop_init(0x10000, nullptr, 7), 0);
    EXPECT_EQ(*drv.pcan_baudrate, 7);
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(drv.cop_transmit(0x181, 3, bytes), 0);
    fcan_frame f{};
    ASSERT_TRUE(peer_recv(peer, f));
    EXPECT_EQ(f.id, 0x181u);
    EXPECT_EQ(f.len, 3);
    EXPECT_EQ(f.flags, 0);
    EXPECT_EQ(f.data[2], 3);

    // Remote and extended frames never reach the queue.
    send(peer, 0x282, {9}, FCAN_FLAG_RTR);
    send(peer, 0x282, {9}, FCAN_FLAG_EFF);
    send(peer, 0x12345, {9}, FCAN_FLAG_EFF);
    // Sent last as a marker: when the first message read is 0x283, the three frames before it were
    // dropped rather than merely late.
    send(peer, 0x283, {4, 5, 6, 7, 8, 9, 10, 11});
    int32_t id = 0;
    int16_t len = 0;
    uint8_t data[8] = {};
    ASSERT_EQ(queue_read_wait(id, len, data), 0);
    EXPECT_EQ(id, 0x283);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(data[7], 11);
    EXPECT_EQ(drv.cop_queue_read(&id, &len, data), -30);
}

TEST_F(DriverSystem, RemoteRequestsAnsweredOrTimedOut) {
    ASSERT_EQ(drv.cop_init(0x10000, nullptr, 7), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> rtr_len{-1};
    int err = 0;
    fcan_port *port = fcan_open(nullptr, &err); // on the bus before the request
    ASSERT_NE(port, nullptr);
    // The thread takes over the port and closes it on exit. It captures locals by reference, so it
    // has to be joined before they go out of scope.
    std::thread responder([&] {
        fcan_frame f{};
        while (!stop && port) {
            if (fcan_recv(port, &f) != 1) {
                fcan_wait(port, 5000);
                continue;
            }
            if ((f.flags & FCAN_FLAG_RTR) && f.id == 0x381) {
                // Stored before the answer is sent, so the value is already there once cop_request
                // has returned with that answer.
                rtr_len = f.len;
                fcan_frame answer{};
                answer.id = 0x381;
                answer.len = 6;
                for (int i = 0; i < 6; ++i) answer.data[i] = static_cast<uint8_t>(0xA0 + i);
                fcan_send(port, &answer);
            }
        }
        fcan_close(port);
    });
    // Length goes both ways: 6 is what the responder should see in the remote frame, and the
    // answer's length comes back in the same variable.
    int16_t len = 6;
    uint8_t data[8] = {};
    EXPECT_EQ(drv.cop_request(0x381, &len, data), 0);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(data[5], 0xA5);
    EXPECT_EQ(rtr_len.load(), 6);

    struct Case {
        uint8_t baud;
        int ms;
    };
    // The expected timeout follows the bit-rate code given to cop_reset. Code 7 must take at least
    // 95 ms and under 1000 ms, code 4 at least 15 ms and under 920 ms. Nobody answers 0x382, as
    // the responder reacts to 0x381 only.
    for (const Case c : {Case{7, 100}, Case{4, 20}}) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(drv.cop_reset(c.baud), 0);
        len = 0;
        const auto t0 = Clock::now();
        EXPECT_EQ(drv.cop_request(0x382, &len, data), -50);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_GE(ms, c.ms - 5);
        EXPECT_LT(ms, c.ms + 900);
    }
    stop = true;
    responder.join();
}

TEST_F(DriverSystem, QueueKeepsTheNewest16382) {
    ASSERT_EQ(drv.cop_init(0x10000, nullptr, 2), 0);
    // Sends numbers 0 to 16382, one frame more than the queue holds, so number 0 is the one pushed
    // out. The identifier repeats every 256 frames, so the number travels in the data, low byte
    // first: 258 becomes 2, 1.
    for (uint32_t i = 0; i < 16383; ++i) {
        fcan_frame f{};
        f.id = 0x100 + (i & 0xFF);
        f.len = 2;
        f.data[0] = static_cast<uint8_t>(i);
        f.data[1] = static_cast<uint8_t>(i >> 8);
        ASSERT_EQ(fcan_send(peer, &f), 0);
    }
    // Transmissions poll without reading the queue.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(drv.cop_transmit(0x7FF, 0, nullptr), 0);
    uint8_t status = 0;
    // The overrun is reported once: this call returns -40 with bit 0 set, and the next one returns
    // 0.
    EXPECT_EQ(drv.cop_queue_status(&status, nullptr), -40);
    EXPECT_EQ(status & 0x01, 0x01);
    EXPECT_EQ(drv.cop_queue_status(&status, nullptr), 0);
    int32_t id;
    int16_t len;
    uint8_t data[8];
    ASSERT_EQ(drv.cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(data[0] | (data[1] << 8), 1);
    // Starts at 1 for the message read above. The check on data after the loop needs the final,
    // failing read to leave the buffer untouched.
    int count = 1;
    while (drv.cop_queue_read(&id, &len, data) == 0) ++count;
    EXPECT_EQ(count, 16382);
    EXPECT_EQ(data[0] | (data[1] << 8), 16382);
    EXPECT_EQ(drv.cop_queue_clear(), -30);
}

TEST_F(DriverSystem, StandInTextsAndChannelSettings) {
    // Must precede cop_init. Device 10 shows up as 0Ah, the second channel has no device line and
    // shows FFh, and the malformed last line must not disturb the others.
    write_conf(
        "# test settings\n"
        "PCAN_USBBUS1.device = 10\n"
        "PCAN_USBBUS2 = vbus:master_driver_other   # its own bus\n"
        "41h = none\n"
        "garbage line\n");
    ASSERT_EQ(drv.cop_init(0x10000, nullptr, 3), 0);
    EXPECT_EQ(std::string(drv.cop_hardware()),
              "PCAN-USB stand-in on " + bus_name() + " (Device 0Ah)");
    EXPECT_STREQ(drv.cop_software(), "PCANBasic 4.0.0 (ferrule stand-in)");

    EXPECT_EQ(drv.cop_init(0x1000A, nullptr, 3), -201); // channel 41h has no hardware

    int err = 0;
    fcan_port *other = fcan_open("vbus:master_driver_other", &err);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(drv.cop_init(0x20000, nullptr, 3), 0);
    EXPECT_EQ(std::string(drv.cop_hardware()),
              "PCAN-USB stand-in on vbus:master_driver_other (Device FFh)");
    ASSERT_EQ(drv.cop_transmit(0x555, 1, nullptr), 0);
    fcan_frame f{};
    ASSERT_TRUE(peer_recv(other, f));
    EXPECT_EQ(f.id, 0x555u);
    // Checked without waiting, because the frame has already arrived on the other bus by now.
    EXPECT_EQ(fcan_recv(peer, &f), 0); // nothing on the default bus
    fcan_close(other);

    // The ISA channel needs its parameter record; the stand-in ignores it.
    const uint32_t param[2] = {0x300, 5};
    EXPECT_EQ(drv.cop_init(0x00001, nullptr, 3), -94);
    EXPECT_EQ(drv.cop_init(0x00001, param, 3), 0);
    EXPECT_EQ(std::string(drv.cop_hardware()), "PCAN-ISA stand-in on " + bus_name());
}

TEST_F(DriverSystem, FramesLostOnTheBusSetMessageLost) {
    ASSERT_EQ(drv.cop_init(0x10000, nullptr, 2), 0);
    // Preset to all ones so that the cleared bit below proves the driver wrote the byte.
    uint8_t status = 0xFF;
    ASSERT_EQ(drv.cop_status(&status, nullptr), 0);
    EXPECT_EQ(status & 0x02, 0);
    // More than the bus keeps for a reader that does not read.
    for (uint32_t i = 0; i < 70000; ++i) {
        fcan_frame f{};
        f.id = 0x200;
        f.len = 1;
        ASSERT_EQ(fcan_send(peer, &f), 0);
    }
    int32_t id;
    int16_t len;
    uint8_t data[8];
    // The backlog is drained first; after that cop_status is expected to give -30 with bit 0x02
    // set, where it gave 0 before the flood.
    while (drv.cop_queue_read(&id, &len, data) == 0) {}
    ASSERT_EQ(drv.cop_status(&status, nullptr), -30);
    EXPECT_EQ(status & 0x02, 0x02);
}

} // namespace
