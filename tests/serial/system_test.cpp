// End to end over a real pseudo-terminal: masterapi (library 900) ->
// libserialgatedrv.so -> pty -> ferrule-converter -> masterapi (library 400)
// -> the test's private virtual bus -> ferrule-devsim.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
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
