// A virtual bus that keeps wire time, as users meet it: the bus load
// figure, and the simulator and the command-line tools running unchanged on
// such a bus, every frame carrying the moment its last bit passed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/network/bus_load.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "tests/devsim/sim_process.h"

namespace {

std::string bin(const char *prog) {
    const char *b = std::getenv("FERRULE_BIN");
    return std::string(b ? b : ".") + "/" + prog;
}

fcan_frame frame8(uint32_t id) {
    fcan_frame f{};
    f.id = id;
    f.len = 8;
    for (int i = 0; i < 8; ++i) f.data[i] = uint8_t(0x55);
    return f;
}

} // namespace

// The load is the busy share of the last second from the frames' wire
// times: exact for frames inside the window, partial for one that straddles
// its start, nothing without a bit rate.
TEST(BusLoad, BusyShareOfTheWindow) {
    const uint32_t rate = 125000;
    const fcan_frame f = frame8(0x555);
    const int64_t len = int64_t(fcan_frame_bits(&f)) * 1000000000 / rate;
    net::BusLoad meter(rate);
    int64_t t = 5000000000; // any monotonic clock
    for (int i = 0; i < 100; ++i) meter.add(f, t += len);
    EXPECT_NEAR(meter.load(t), 100.0 * double(len) / 1e9, 1e-9);
    EXPECT_DOUBLE_EQ(meter.frames_per_second(t), 100.0);
    // Half a frame's time after the window moved past the first frame's
    // start, half of it is left inside.
    const int64_t later = t - 100 * len + 1000000000 + len / 2;
    EXPECT_NEAR(meter.load(later), (99.5 * double(len)) / 1e9, 1e-6);
    EXPECT_DOUBLE_EQ(meter.load(t + 2000000000), 0.0);
    // Frames stamped on top of each other (a clock that stamps on arrival)
    // are laid one after another, never counted twice.
    net::BusLoad burst(rate);
    for (int i = 0; i < 10; ++i) burst.add(f, t);
    EXPECT_NEAR(burst.load(t + 10 * len), 10.0 * double(len) / 1e9, 1e-9);
    net::BusLoad none;
    none.add(f, t);
    EXPECT_DOUBLE_EQ(none.load(t), 0.0);
}

// ferrule-devsim and ferrule-sdo on a bus at 125 kbit/s with wire time, not
// told about it: the identity reads as on any bus, and a listener sees
// request and answer one after another on the wire.  ferrule-bus load
// reports the load of a burst, and asks for a bit rate on a plain bus.
TEST(WireBus, SimulatorAndToolsRunUnchanged) {
    const std::string name = std::string("wire-") + std::to_string(getpid());
    int err = 0;
    fcan_port *listen = fcan_open(("vbus:" + name + ",wire=125000").c_str(), &err);
    ASSERT_NE(listen, nullptr) << fcan_last_error();
    const std::string samples = FERRULE_SAMPLES;
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--bus", "vbus:" + name, samples + "/demo-device.eds", "--id", "5",
                           "--baud", "4"}));
    std::string out;
    ASSERT_EQ(run_shell(bin("ferrule-sdo") + " --bus vbus:" + name +
                            " --baud 4 read 5 0x1018 1 u32",
                        &out),
              0)
        << out;
    EXPECT_FALSE(out.empty());

    struct Seen {
        fcan_frame f;
        int64_t end;
    };
    std::vector<Seen> seen;
    fcan_frame f;
    while (fcan_wait(listen, 200000) > 0)
        for (int64_t at = 0; fcan_recv_at(listen, &f, &at) == 1;) seen.push_back({f, at * 1000});
    bool request = false, answer = false;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GT(seen[i].end, 0);
        if (seen[i].f.id == 0x605) request = true;
        if (seen[i].f.id == 0x585) answer = true;
        if (i > 0) {
            const int64_t len = int64_t(fcan_frame_bits(&seen[i].f)) * 1000000000 / 125000;
            EXPECT_GT(seen[i].end - seen[i - 1].end, len - 1000) << i; // whole microseconds
        }
    }
    EXPECT_TRUE(request && answer);
    fcan_close(listen);
    sim.stop();

    // A burst of 300 frames at full speed: the figure is a percentage, the
    // highest one well above zero.
    ASSERT_EQ(run_shell("(" + bin("ferrule-bus") + " load vbus:" + name + " -t 1.5 & sleep 0.2; " +
                            bin("ferrule-bus") + " gen vbus:" + name + " -n 300 -r 0; wait)",
                        &out),
              0)
        << out;
    double peak = 0;
    size_t pos = 0;
    int lines = 0;
    while ((pos = out.find(" %", pos)) != std::string::npos) {
        size_t s = out.rfind(' ', pos - 1);
        peak = std::max(peak, std::atof(out.substr(s, pos - s).c_str()));
        ++pos;
        ++lines;
    }
    EXPECT_GE(lines, 1) << out;
    EXPECT_GT(peak, 10.0) << out;

    EXPECT_EQ(run_shell(bin("ferrule-bus") + " load vbus:plain-" + name + " -t 0.2", &out), 2);
    EXPECT_NE(out.find("--bitrate"), std::string::npos) << out;
}
