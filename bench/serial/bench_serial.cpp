// Serial converter chain figures: masterapi (library 900) ->
// libserialgatedrv.so -> pseudo-terminal -> ferrule-converter -> masterapi
// (library 400) -> private virtual bus -> ferrule-devsim, against the same
// device read directly through masterapi (library 400), both against the
// bus's own ping-pong round trip measured in the same run (the reference):
//   - the time per expedited SDO read both ways, as ratios to the round
//     trip, and the chain's as a ratio to the direct read;
//   - what a read is made of: how often each process (client, converter,
//     simulator; every thread) went to sleep per read, each sleep one
//     wake-up and one hand-over between processes or threads;
//   - CPU time of the client (this process) while one service waits out a
//     500 ms deadline because the converter's reply is never ready: with
//     the converter holding each enquiry up to 10 ms (its default) and with
//     a converter that answers every enquiry with NAK at once.
// Medians of several runs, each on a fresh private bus, with the lowest and
// the highest run.
// Usage: bench-serial [--runs N] [--reads N]
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/bench_util.h"
#include "masterapi/masterapi.h"

namespace {

constexpr const char *kProg = "bench-serial";

using bench::cpu_us;
using bench::median;
using bench::now_us;
using bench::self_dir;
using bench::spread;

[[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "bench-serial: %s (error %d)\n", what, int(CANopenGetLastError()));
    std::exit(1);
}

// A child that prints "ready" when it is; its first output line is kept.
struct Child {
    pid_t pid = -1;
    std::string first_line;

    void start(const std::vector<std::string> &args) {
        pid = bench::start_ready(kProg, args, &first_line);
    }
    void stop() {
        bench::stop(pid);
        pid = -1;
    }
};

// Time per expedited read of 1000h of node 5, in us; the sleeps per read of
// each process in `pids` go to `sleeps_per_read`.
double per_read_us(int reads, const std::vector<pid_t> &pids, std::vector<double> &sleeps_per_read) {
    uint32_t v;
    for (int i = 0; i < 20; ++i)
        if (!CANopenReadUnsigned32(5, 0x1000, 0, &v)) die("warm-up read failed");
    std::vector<uint64_t> before;
    for (pid_t p : pids) before.push_back(bench::sleeps(p));
    const double t0 = now_us();
    for (int i = 0; i < reads; ++i)
        if (!CANopenReadUnsigned32(5, 0x1000, 0, &v)) die("read failed");
    const double t = (now_us() - t0) / reads;
    sleeps_per_read.clear();
    for (size_t i = 0; i < pids.size(); ++i)
        sleeps_per_read.push_back(double(bench::sleeps(pids[i]) - before[i]) / reads);
    return t;
}


// CPU share (%) of this process while one service waits out a 500 ms
// deadline: LSS activate bit timing with a 125 ms switch delay (deadline four
// times the delay) against a converter whose replies are never ready.  The
// driver is driven directly, so that nothing but this service is sent.
double waiting_cpu_percent(const std::string &bin, int hold_ms) {
    Child conv;
    conv.start(
        {bin + "/ferrule-converter", "--busy", "3600000", "--hold", std::to_string(hold_ms)});
    setenv("FERRULE_COM1", conv.first_line.c_str(), 1);
    const std::string lib = bin + "/../lib/libserialgatedrv.so";
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) die("cannot load libserialgatedrv.so");
    auto init = reinterpret_cast<int32_t (*)(uint32_t, uint32_t)>(dlsym(h, "BriskInitialize"));
    auto term = reinterpret_cast<int32_t (*)(void)>(dlsym(h, "BriskTerminate"));
    auto error = reinterpret_cast<int32_t (*)(void)>(dlsym(h, "BriskGetLastError"));
    auto activate =
        reinterpret_cast<int32_t (*)(uint16_t, uint8_t *)>(dlsym(h, "BriskLSSActivateBitTiming"));
    if (!init || !term || !error || !activate || !init(0, 57600)) die("BriskInitialize failed");
    uint8_t index = 0;
    const double c0 = cpu_us(), t0 = now_us();
    if (activate(125, &index) || error() != -901) die("the service did not wait out its deadline");
    const double cpu = cpu_us() - c0, wall = now_us() - t0;
    term();
    dlclose(h);
    conv.stop();
    return 100.0 * cpu / wall;
}

} // namespace

int main(int argc, char **argv) {
    int runs = 5, reads = 2000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--reads")) reads = std::atoi(argv[i + 1]);
    }
    if (runs < 1 || reads < 10) {
        std::fprintf(stderr, "usage: bench-serial [--runs N] [--reads N>=10]\n");
        return 2;
    }
    const std::string bin = self_dir();
    char dir[] = "/tmp/bench-serial-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("FERRULE_VBUS_DIR", dir, 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    setenv("FERRULE_SERIAL_CONF", "", 1);
    const std::string eds = std::string(FERRULE_SAMPLES) + "/demo-device.eds";

    // Per run: the round trip (reference), both reads, their ratios, and
    // the sleeps per read of each process.
    std::vector<double> rtt, direct, serial, direct_ratio, serial_ratio, chain_ratio;
    std::vector<double> d_client, d_sim, s_client, s_conv, s_sim, d_total, s_total;
    std::vector<double> hold_cpu, nak_cpu;
    for (int run = 0; run < runs; ++run) {
        const std::string bus =
            "vbus:bench-serial-" + std::to_string(getpid()) + "-" + std::to_string(run);
        setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
        Child sim, conv;
        sim.start({bin + "/ferrule-devsim", "--quiet", eds, "--id", "5", "--heartbeat", "0"});
        // Identifiers that node 5 ignores (emergency objects of other nodes).
        rtt.push_back(bench::ping_pong_us(kProg, bus, 2000, 0x0F0, 0x0F1));

        std::vector<double> sl;
        if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3)) die("library 400");
        direct.push_back(per_read_us(reads, {getpid(), sim.pid}, sl));
        CANopenTerminate();
        d_client.push_back(sl[0]);
        d_sim.push_back(sl[1]);
        d_total.push_back(sl[0] + sl[1]);

        conv.start({bin + "/ferrule-converter"});
        setenv("FERRULE_COM1", conv.first_line.c_str(), 1);
        if (!CANopenInitialize(CANOPEN_LIB_SERIALGATEWAY, 0, nullptr, 3)) die("library 900");
        serial.push_back(per_read_us(reads, {getpid(), conv.pid, sim.pid}, sl));
        CANopenTerminate();
        conv.stop();
        s_client.push_back(sl[0]);
        s_conv.push_back(sl[1]);
        s_sim.push_back(sl[2]);
        s_total.push_back(sl[0] + sl[1] + sl[2]);

        direct_ratio.push_back(direct.back() / rtt.back());
        serial_ratio.push_back(serial.back() / rtt.back());
        chain_ratio.push_back(serial.back() / direct.back());
        std::fprintf(stderr,
                     "run %d: round trip %.1f us, direct %.1f us (%.2f), serial %.1f us (%.2f, "
                     "%.1f x direct), sleeps per read %.2f / %.2f\n",
                     run + 1, rtt.back(), direct.back(), direct_ratio.back(), serial.back(),
                     serial_ratio.back(), chain_ratio.back(), d_total.back(), s_total.back());

        hold_cpu.push_back(waiting_cpu_percent(bin, 10));
        nak_cpu.push_back(waiting_cpu_percent(bin, 0));
        sim.stop();
    }
    std::printf("Median of %d runs (lowest to highest run in brackets)\n\n", runs);
    std::printf("| Figure | Time per read | Ratio to the round trip |\n|---|---|---|\n");
    std::printf("| Bus ping-pong round trip (reference) | %s us | 1 |\n",
                spread(rtt, "%.1f").c_str());
    std::printf("| Direct SDO read (library 400) | %s us | %s |\n", spread(direct, "%.1f").c_str(),
                spread(direct_ratio, "%.2f").c_str());
    std::printf("| SDO read through the serial chain (library 900) | %s us | %s |\n",
                spread(serial, "%.1f").c_str(), spread(serial_ratio, "%.1f").c_str());
    std::printf("| Serial chain / direct read | %s | |\n", spread(chain_ratio, "%.1f").c_str());
    std::printf("\n| Sleeps (wake-ups) per read | Client | Converter | Simulator | All |\n"
                "|---|---|---|---|---|\n");
    std::printf("| Direct read | %s | | %s | %s |\n", spread(d_client, "%.2f").c_str(),
                spread(d_sim, "%.2f").c_str(), spread(d_total, "%.2f").c_str());
    std::printf("| Serial chain | %s | %s | %s | %s |\n", spread(s_client, "%.2f").c_str(),
                spread(s_conv, "%.2f").c_str(), spread(s_sim, "%.2f").c_str(),
                spread(s_total, "%.2f").c_str());
    std::printf("\n| Client CPU while a service waits out a 500 ms deadline | Share of a core |\n"
                "|---|---|\n");
    std::printf("| converter holding each enquiry up to 10 ms | %s %% |\n",
                spread(hold_cpu, "%.2f").c_str());
    std::printf("| converter answering every enquiry with NAK at once | %s %% |\n",
                spread(nak_cpu, "%.2f").c_str());
    return 0;
}
