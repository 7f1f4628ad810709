// ferrule-slcan as a host program sees it, on its pseudo-terminal: the
// slcan (Lawicel) commands, frames both ways with the test's virtual bus
// behind the adapter, the bit rate on that bus, and the state and error
// reports raised on command.  (The kernel's slcan driver on the same
// adapter is exercised in tests/socketcan.)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/can_transport.h"
#include "tests/common/child_process.h"
#include "tests/files/test_util.h"

namespace {

class Slcan : public ::testing::Test {
protected:
    void SetUp() override {
        fifo_ = dir_.File("ctl");
        const std::string prog = std::string(std::getenv("FERRULE_BIN")) + "/ferrule-slcan";
        ASSERT_TRUE(emu_.launch(
            {prog, "--peer", std::getenv("FERRULE_CAN_TRANSPORT"), "--control", fifo_}, 10000,
            [](const std::string &s) { return s.find("ready\n") != std::string::npos; }));
        const std::string &out = emu_.output();
        ASSERT_EQ(out.rfind("pty ", 0), 0u) << out;
        const std::string path = out.substr(4, out.find('\n') - 4);
        host_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(host_, 0) << path;
        termios t;
        ASSERT_EQ(tcgetattr(host_, &t), 0);
        cfmakeraw(&t);
        tcsetattr(host_, TCSANOW, &t);
        bus_ = fcan_open(std::getenv("FERRULE_CAN_TRANSPORT"), nullptr);
        ASSERT_NE(bus_, nullptr);
    }
    void TearDown() override {
        emu_.stop();
        if (host_ >= 0) close(host_);
        fcan_close(bus_);
    }

    void send(const std::string &s) {
        ASSERT_EQ(write(host_, s.data(), s.size()), ssize_t(s.size()));
    }
    void control(const std::string &line) {
        const int fd = open(fifo_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, (line + "\n").data(), line.size() + 1), ssize_t(line.size() + 1));
        close(fd);
    }
    // What the adapter sends up to and including `count` CRs or BELs.
    std::string answers(int count) {
        std::string got;
        while (count > 0) {
            pollfd p{host_, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            char c;
            if (read(host_, &c, 1) != 1) break;
            got += c;
            if (c == '\r' || c == '\a') --count;
        }
        return got;
    }
    bool bus_frame(fcan_frame &f) {
        for (int i = 0; i < 50; ++i) {
            if (fcan_recv(bus_, &f) == 1) return true;
            fcan_wait(bus_, 100000);
        }
        return false;
    }

    testutil::TempDir dir_;
    std::string fifo_;
    ChildProcess emu_;
    int host_ = -1;
    fcan_port *bus_ = nullptr;
};

TEST_F(Slcan, CommandsFramesAndReports) {
    // Closed: a frame is refused and nothing reaches the bus.
    send("t1230\r");
    EXPECT_EQ(answers(1), "\a");
    send("V\rS4\rO\r");
    EXPECT_EQ(answers(3), "V1013\r\r\r");
    send("t1234DEADBEEF\rT1ABCDEF02AA55\rr7FF8\rt12\rS9\r");
    EXPECT_EQ(answers(5), "z\rZ\rz\r\a\a");
    fcan_frame f;
    ASSERT_TRUE(bus_frame(f));
    EXPECT_EQ(f.id, 0x123u);
    EXPECT_EQ(f.len, 4);
    EXPECT_EQ(f.data[0], 0xDE);
    EXPECT_EQ(f.data[3], 0xEF);
    ASSERT_TRUE(bus_frame(f));
    EXPECT_EQ(f.id, 0x1ABCDEF0u);
    EXPECT_EQ(f.flags, FCAN_FLAG_EFF);
    ASSERT_TRUE(bus_frame(f));
    EXPECT_EQ(f.flags, FCAN_FLAG_RTR);
    EXPECT_EQ(f.len, 8);

    // The adapter runs at 125 kbit/s (S4): a node at 250 kbit/s is not heard.
    fcan_frame up{0x2A1, 2, 0, {0x01, 0x02}};
    fcan_set_bitrate(bus_, 250000);
    ASSERT_EQ(fcan_send(bus_, &up), 0);
    fcan_set_bitrate(bus_, 125000);
    up.id = 0x2A2;
    ASSERT_EQ(fcan_send(bus_, &up), 0);
    EXPECT_EQ(answers(1), "t2A220102\r");

    control("state bus-off");
    EXPECT_EQ(answers(1), "sb000255\r");
    control("state passive 12 130");
    EXPECT_EQ(answers(1), "sp012130\r");
    control("error oc");
    EXPECT_EQ(answers(1), "e2oc\r");
    control("frame 1FFFFFFF#R2");
    EXPECT_EQ(answers(1), "R1FFFFFFF2\r");
    control("quit");
    EXPECT_EQ(emu_.stop(), 0);
}

} // namespace
