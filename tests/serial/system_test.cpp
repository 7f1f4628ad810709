// End to end over a real pseudo-terminal: masterapi (library 900) ->
// libserialgatedrv.so -> pty -> ferrule-converter -> masterapi (library 400)
// -> the test's private virtual bus -> ferrule-devsim.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "tests/devsim/sim_process.h"

namespace {

std::string bin(const char *name) {
    const char *dir = std::getenv("FERRULE_BIN");
    return std::string(dir ? dir : ".") + "/" + name;
}

std::string sample() { return std::string(FERRULE_SAMPLES) + "/demo-device.eds"; }

class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_SERIAL_CONF", "", 1);
        bus_ = fcan_open(nullptr, nullptr);
        ASSERT_NE(bus_, nullptr);
    }
    void TearDown() override {
        CANopenTerminate();
        converter_.stop();
        device_.stop();
        fcan_close(bus_);
    }
    // Starts the device with `device_args` and the converter with
    // `converter_args`, then opens library 900 on the converter's pty.
    // Returns CANopenInitialize's result.
    int32_t start(const std::vector<std::string> &device_args,
                  const std::vector<std::string> &converter_args = {}) {
        if (!device_args.empty()) {
            EXPECT_TRUE(device_.start(device_args));
        }
        EXPECT_TRUE(start_converter(converter_args));
        return CANopenInitialize(CANOPEN_LIB_SERIALGATEWAY, 0, nullptr, 3);
    }
    // Starts the converter with `args` and points COM1 at the pty it printed
    // first.  False when the converter did not start.
    bool start_converter(const std::vector<std::string> &args) {
        const bool started = converter_.start(args, 5000, bin("ferrule-converter"));
        const std::string out = converter_.output();
        setenv("FERRULE_COM1", out.substr(0, out.find('\n')).c_str(), 1);
        return started;
    }
    // The next frame on the bus that satisfies `pred`, within `ms`.
    template <typename Pred>
    std::optional<fcan_frame> wait_for(Pred pred, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            fcan_frame f;
            if (fcan_recv(bus_, &f) == 1) {
                if (pred(f)) return f;
                continue;
            }
            fcan_wait(bus_, 10000);
        }
        return std::nullopt;
    }
    void drain() {
        fcan_frame f;
        while (fcan_recv(bus_, &f) == 1) {}
    }

    SimProcess device_, converter_;
    fcan_port *bus_ = nullptr;
};

TEST_F(Chain, SdoExpeditedDomainAndAbort) {
    ASSERT_TRUE(start({sample(), "--id", "5"}));
    EXPECT_STREQ(CANopenGetLibraryName(), "libserialgatedrv.so");
    uint32_t v = 0;
    ASSERT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v));
    EXPECT_EQ(v, 0x00040191u);
    ASSERT_TRUE(CANopenWriteInteger16(5, 0x2001, 0, -123));
    int16_t t = 0;
    ASSERT_TRUE(CANopenReadInteger16(5, 0x2001, 0, &t));
    EXPECT_EQ(t, -123);
    // 256 bytes with every byte value, escapes included.
    std::vector<uint8_t> data(256), back(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    ASSERT_TRUE(CANopenWriteSDO(5, 0x2200, 0, 256, data.data()));
    int16_t len = 0;
    ASSERT_TRUE(CANopenReadSDO(5, 0x2200, 0, &len, back.data(), int16_t(back.size())));
    ASSERT_EQ(len, 256);
    back.resize(256);
    EXPECT_EQ(back, data);
    // An absent object: abort code through the converter.
    EXPECT_FALSE(CANopenReadUnsigned32(5, 0x2345, 0, &v));
    EXPECT_EQ(CANopenGetLastError(), CANOPEN_ERR_SDO_ABORT);
    EXPECT_EQ(CANopenGetLastAbort(), 0x06020000u);
    // A node that does not answer: the converter's own time-out.
    EXPECT_FALSE(CANopenReadUnsigned32(9, 0x1000, 0, &v));
    EXPECT_EQ(CANopenGetLastError(), -50);
}

TEST_F(Chain, NmtTransmitRemoteRequestAndQueue) {
    ASSERT_TRUE(start({sample(), "--id", "5"}));
    // Node guarding answers show the NMT state (toggle bit masked).
    auto state = [&]() {
        int16_t len = 1;
        uint8_t d[8] = {};
        EXPECT_TRUE(CANopenRequestMessage(0x705, &len, d));
        EXPECT_EQ(len, 1);
        return d[0] & 0x7F;
    };
    EXPECT_EQ(state(), 0x7F);
    ASSERT_TRUE(CANopenStartRemoteNode(5));
    EXPECT_EQ(state(), 0x05);
    ASSERT_TRUE(CANopenStopRemoteNode(0));
    EXPECT_EQ(state(), 0x04);
    ASSERT_TRUE(CANopenEnterPreOperationalState(5));
    EXPECT_EQ(state(), 0x7F);
    // Transmit reaches the bus.
    drain();
    const uint8_t out[3] = {0x01, 0x03, 0x10};
    ASSERT_TRUE(CANopenTransmitMessage(0x322, 3, out));
    auto f = wait_for([](const fcan_frame &fr) { return fr.id == 0x322; }, 1000);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->len, 3);
    EXPECT_EQ(std::memcmp(f->data, out, 3), 0);
    // A frame from the bus lands in the converter's queue.
    CANopenClearQueue();
    fcan_frame in{0x321, 2, 0, {0xAB, 0xCD}};
    ASSERT_EQ(fcan_send(bus_, &in), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool found = false;
    for (int i = 0; i < 50 && !found; ++i) {
        uint16_t id = 0;
        int16_t len = 0;
        uint8_t d[8] = {};
        if (!CANopenReadQueue(&id, &len, d)) break;
        found = id == 0x321 && len == 2 && d[0] == 0xAB && d[1] == 0xCD;
    }
    EXPECT_TRUE(found);
    uint8_t status = 0xEE;
    EXPECT_FALSE(CANopenReadQueue(nullptr, nullptr, nullptr)); // -999 before sending
    EXPECT_EQ(CANopenGetLastError(), -999);
    CANopenGetQueueStatus(&status);
    uint8_t load = 0;
    EXPECT_TRUE(CANopenGetCANBusLoad(&load, &status));
    EXPECT_EQ(load, 255);
    char text[64] = {};
    ASSERT_TRUE(CANopenGetFirmwareVersion(text, sizeof text));
    EXPECT_STREQ(text, "ferrule-converter 0.1.0");
}

TEST_F(Chain, LssConfiguresAnUnconfiguredNode) {
    ASSERT_TRUE(start({sample(), "--unconfigured", "--serial", "0x1234567"}));
    uint8_t sel = 0;
    ASSERT_TRUE(CANopenLSSSwitchModeSelective(0x00FE0001, 0x404, 0x00010002, 0x1234567, &sel));
    EXPECT_EQ(sel, 1);
    uint8_t node = 0;
    ASSERT_TRUE(CANopenLSSInquireNodeId(&node));
    EXPECT_EQ(node, 0xFF);
    uint32_t v = 0;
    ASSERT_TRUE(CANopenLSSInquireSerialNumber(&v));
    EXPECT_EQ(v, 0x1234567u);
    uint8_t code = 0xEE;
    EXPECT_FALSE(CANopenLSSConfigureNodeId(0, &code)); // the slave refuses
    EXPECT_EQ(code, 1);
    EXPECT_EQ(CANopenGetLastError(), 1);
    ASSERT_TRUE(CANopenLSSConfigureNodeId(12, &code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(CANopenLSSConfigureBitTiming(4, &code));
    ASSERT_TRUE(CANopenLSSStoreConfiguration(&code));
    uint8_t baud = 0;
    ASSERT_TRUE(CANopenLSSActivateBitTiming(20, &baud));
    EXPECT_EQ(baud, 4);
    // The node now runs at 125 kbit/s: the converter's interface follows.
    uint8_t previous = 0;
    ASSERT_TRUE(CANopenSetCANBaudrate(4, &previous));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the controller restarts
    drain();
    ASSERT_TRUE(CANopenLSSSwitchModeGlobal(0)) << CANopenGetLastError();
    ASSERT_TRUE(wait_for([](const fcan_frame &f) { return f.id == 0x70C; }, 2000).has_value());
    ASSERT_TRUE(CANopenReadUnsigned32(12, 0x1018, 4, &v));
    EXPECT_EQ(v, 0x1234567u);
}

TEST_F(Chain, LmtConfiguresAnUnconfiguredNode) {
    ASSERT_TRUE(start({sample(), "--unconfigured", "--lmt-serial", "12345678"}));
    EXPECT_FALSE(CANopenLMTSwitchModeSelective("FERRULE", "DEMO", "00000012345678"));
    EXPECT_EQ(CANopenGetLastError(), -999);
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
    EXPECT_FALSE(CANopenLMTConfigureBitTiming(1, 2, &code)); // only the CiA table
    EXPECT_EQ(code, 1);
    ASSERT_TRUE(CANopenLMTConfigureBitTiming(0, 2, &code));
    ASSERT_TRUE(CANopenLMTStoreConfiguration(&code));
    uint8_t baud = 0;
    ASSERT_TRUE(CANopenLMTActivateBitTiming(10, &baud));
    EXPECT_EQ(baud, 2);
    // The node now runs at 500 kbit/s: the converter's interface follows.
    uint8_t previous = 0;
    ASSERT_TRUE(CANopenSetCANBaudrate(2, &previous));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the controller restarts
    drain();
    ASSERT_TRUE(CANopenLMTSwitchModeGlobal(0));
    ASSERT_TRUE(wait_for([](const fcan_frame &f) { return f.id == 0x70D; }, 2000).has_value());
    uint32_t v = 0;
    ASSERT_TRUE(CANopenReadUnsigned32(13, 0x1000, 0, &v));
    EXPECT_EQ(v, 0x00040191u);
}

// The converter's faults as the first exchange (the baud-rate index that
// CANopenInitialize sends) sees them.
TEST_F(Chain, ConverterFaults) {
    struct Case {
        std::vector<std::string> args;
        int32_t error;
    } cases[] = {
        {{"--nak", "1"}, -903},    {{"--bad-crc", "1"}, -902},
        {{"--silent"}, -905},      {{"--late", "150"}, -905},
        {{"--busy", "100"}, -901}, {{"--busy", "100", "--hold", "0"}, -901},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(start({}, c.args)) << c.args[0];
        EXPECT_EQ(CANopenGetLastError(), c.error) << c.args[0];
        CANopenTerminate();
        converter_.stop();
    }
    // After a failed start masterapi has closed the port again.
    ASSERT_TRUE(start_converter({"--nak", "1"}));
    EXPECT_FALSE(CANopenInitialize(CANOPEN_LIB_SERIALGATEWAY, 0, nullptr, 3));
    EXPECT_EQ(CANopenGetLastError(), -903); // held by masterapi until fetched
    uint32_t v = 0;
    EXPECT_FALSE(CANopenReadUnsigned32(5, 0x1000, 0, &v));
    EXPECT_EQ(CANopenGetLastError(), -999);
}

// A host as a process of its own, as an unprivileged user when the test runs
// as root (as nobody then, who gets the pseudo-terminal): started, it opens
// library 900 and reads the device type of node 5.
class Host {
public:
    // Starts the host; with `stay` it keeps the port open after the read
    // until it is killed.  False when it did not get that far.
    bool start(bool stay) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            if (getuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(10);
            uint32_t v = 0;
            if (!CANopenInitialize(CANOPEN_LIB_SERIALGATEWAY, 0, nullptr, 3)) _exit(11);
            if (!CANopenReadUnsigned32(5, 0x1000, 0, &v) || v != 0x00040191u) _exit(12);
            const char done = 1;
            if (write(fds[1], &done, 1) != 1) _exit(13);
            if (stay) pause();
            CANopenTerminate();
            _exit(0);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char done = 0;
        const bool ok = poll(&p, 1, 10000) == 1 && read(fds[0], &done, 1) == 1;
        close(fds[0]);
        return ok;
    }
    // Kills the host (SIGKILL: nothing of it runs any more) and returns its
    // exit status, -1 when it was killed.
    // A host that has not ended 20 s after it was asked to is killed, so
    // that a stuck host fails the test instead of hanging it.
    int end(bool kill_it) {
        if (pid_ <= 0) return -1;
        if (kill_it) kill(pid_, SIGKILL);
        int st = 0;
        for (int waited = 0; waitpid(pid_, &st, WNOHANG) == 0; waited += 20) {
            if (waited >= 20000) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &st, 0);
                break;
            }
            usleep(20000);
        }
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    ~Host() { end(true); }

    static constexpr uid_t kNobody = 65534;

private:
    pid_t pid_ = -1;
};

// Whether the port is exclusive, as far as this process can tell.
bool exclusive(const char *path) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY;
    int on = 0;
    const bool yes = ioctl(fd, TIOCGEXCL, &on) == 0 && on;
    close(fd);
    return yes;
}

// A host that is killed while it holds the port exclusively leaves it free
// for the next host; both are ordinary users.
TEST_F(Chain, KilledHostLeavesThePortFree) {
    ASSERT_TRUE(device_.start({sample(), "--id", "5"}));
    ASSERT_TRUE(start_converter({}));
    const char *pty = std::getenv("FERRULE_COM1");
    if (getuid() == 0) {
        ASSERT_EQ(chown(pty, Host::kNobody, Host::kNobody), 0) << pty;
    }
    {
        Host first;
        ASSERT_TRUE(first.start(true)) << "the first host did not get through";
        EXPECT_EQ(first.end(true), -1);
    }
    // The converter clears the mode once it sees the host's close.
    for (int i = 0; i < 250 && exclusive(pty); ++i) usleep(20000);
    EXPECT_FALSE(exclusive(pty)) << "the killed host left the port exclusive";
    for (int i = 0; i < 2; ++i) {
        Host next;
        EXPECT_TRUE(next.start(false)) << "the port stayed exclusive (round " << i << ")";
        EXPECT_EQ(next.end(false), 0);
    }
}

// The CAN side of the converter uses the bus of --bus, whatever the
// stand-in configuration file names.
TEST_F(Chain, ExplicitBusWinsOverTheStandinConfiguration) {
    const std::string conf = std::string(std::getenv("FERRULE_VBUS_DIR")) + "/standin.conf";
    FILE *f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("PCAN_USBBUS1 = vbus:not_this_one\n", f);
    std::fclose(f);
    setenv("FERRULE_STANDIN_CONF", conf.c_str(), 1);
    const int32_t started =
        start({sample(), "--id", "5"}, {"--bus", std::getenv("FERRULE_CAN_TRANSPORT")});
    unsetenv("FERRULE_STANDIN_CONF");
    ASSERT_TRUE(started);
    uint32_t v = 0;
    EXPECT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &v)) << CANopenGetLastError();
}

// --tty on a line that hangs up (here: its pseudo-terminal goes away): the
// converter says so and ends instead of spinning on the dead descriptor.
TEST(ConverterProgram, LineThatHangsUpEndsTheConverter) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string line = ptsname(master);
    SimProcess converter;
    ASSERT_TRUE(converter.start({"--tty", line}, 5000, bin("ferrule-converter")));
    close(master);
    EXPECT_EQ(converter.wait_exit(10000), 1) << "the converter goes on after the hang-up";
    EXPECT_LT(converter.cpu_ms(), 2000.0);
}

// --link makes the link, replaces only a stale link to a pseudo-terminal,
// refuses anything else, and at exit removes only the link it made.
TEST(ConverterProgram, LinkReplacesOnlyItsOwnKind) {
    const std::string dir = std::string(std::getenv("FERRULE_VBUS_DIR")) + "/links";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto write_file = [](const std::string &path, const char *text) {
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    auto read_file = [](const std::string &path) {
        std::string s;
        if (FILE *f = std::fopen(path.c_str(), "r")) {
            char buf[64];
            while (std::fgets(buf, sizeof buf, f)) s += buf;
            std::fclose(f);
        }
        return s;
    };
    const std::string file = dir + "/a-file", other = dir + "/other-link";
    const std::string stale = dir + "/stale", own = dir + "/own";
    write_file(file, "keep me\n");
    ASSERT_EQ(symlink(file.c_str(), other.c_str()), 0);
    ASSERT_EQ(symlink("/dev/pts/4094", stale.c_str()), 0);

    for (const std::string &refused : {file, other, dir}) {
        SimProcess c;
        EXPECT_FALSE(c.start({"--link", refused}, 5000, bin("ferrule-converter"))) << refused;
        EXPECT_EQ(c.stop(), 1) << refused;
    }
    EXPECT_EQ(read_file(file), "keep me\n");
    EXPECT_TRUE(std::filesystem::is_symlink(other));

    {
        SimProcess c;
        ASSERT_TRUE(c.start({"--link", stale}, 5000, bin("ferrule-converter")));
        const std::string pty = c.output().substr(0, c.output().find('\n'));
        EXPECT_EQ(std::filesystem::read_symlink(stale).string(), pty);
        // A second converter does not take over the link of a running one.
        SimProcess second;
        EXPECT_FALSE(second.start({"--link", stale}, 5000, bin("ferrule-converter")));
        EXPECT_EQ(second.stop(), 1);
        EXPECT_EQ(std::filesystem::read_symlink(stale).string(), pty);
        EXPECT_EQ(c.stop(), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stale)));
    }
    {
        // Something else put in the link's place meanwhile stays at exit.
        SimProcess c;
        ASSERT_TRUE(c.start({"--link", own}, 5000, bin("ferrule-converter")));
        ASSERT_EQ(unlink(own.c_str()), 0);
        write_file(own, "mine now\n");
        EXPECT_EQ(c.stop(), 0);
        EXPECT_EQ(read_file(own), "mine now\n");
    }
}

TEST(ConverterProgram, CommandLine) {
    auto run = [](const std::string &args) {
        const std::string cmd = bin("ferrule-converter") + " " + args + " >/dev/null 2>&1";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run("--version"), 0);
    EXPECT_EQ(run("--bogus"), 2);
    EXPECT_EQ(run("--baud 9"), 2);
    EXPECT_EQ(run("--nak"), 2);
    EXPECT_EQ(run("--library 555"), 1); // no such driver
    EXPECT_EQ(run("--tty /nonexistent/tty"), 1);
}

} // namespace
