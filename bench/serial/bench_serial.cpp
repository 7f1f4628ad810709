// Serial converter chain figures: masterapi (library 900) ->
// libserialgatedrv.so -> pseudo-terminal -> ferrule-converter -> masterapi
// (library 400) -> private virtual bus -> ferrule-devsim, against the same
// device read directly through masterapi (library 400) in the same run:
//   - expedited SDO reads per second both ways, and the serial chain's time
//     per read as a ratio to the direct read;
//   - CPU time of the client (this process) while one service waits out a
//     500 ms deadline because the converter's reply is never ready: with
//     the converter holding each enquiry up to 10 ms (its default) and with
//     a converter that answers every enquiry with NAK at once.
// Medians of several runs, each on a fresh private bus.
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

// Time per expedited read of 1000h of node 5, in us.
double per_read_us(int reads) {
    uint32_t v;
    for (int i = 0; i < 20; ++i)
        if (!CANopenReadUnsigned32(5, 0x1000, 0, &v)) die("warm-up read failed");
    const double t0 = now_us();
    for (int i = 0; i < reads; ++i)
        if (!CANopenReadUnsigned32(5, 0x1000, 0, &v)) die("read failed");
    return (now_us() - t0) / reads;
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

    std::vector<double> direct, serial, hold_cpu, nak_cpu;
    for (int run = 0; run < runs; ++run) {
        const std::string bus =
            "vbus:bench-serial-" + std::to_string(getpid()) + "-" + std::to_string(run);
        setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
        Child sim, conv;
        sim.start({bin + "/ferrule-devsim", "--quiet", eds, "--id", "5", "--heartbeat", "0"});

        if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3)) die("library 400");
        direct.push_back(per_read_us(reads));
        CANopenTerminate();

        conv.start({bin + "/ferrule-converter"});
        setenv("FERRULE_COM1", conv.first_line.c_str(), 1);
        if (!CANopenInitialize(CANOPEN_LIB_SERIALGATEWAY, 0, nullptr, 3)) die("library 900");
        serial.push_back(per_read_us(reads));
        CANopenTerminate();
        conv.stop();

        hold_cpu.push_back(waiting_cpu_percent(bin, 10));
        nak_cpu.push_back(waiting_cpu_percent(bin, 0));
        sim.stop();
    }
    const double d = median(direct), s = median(serial);
    std::printf("| Figure | Value | Ratio |\n|---|---|---|\n");
    std::printf("| Direct SDO read (library 400), reference | %.1f us = %.0f reads/s | 1.00 |\n", d,
                1e6 / d);
    std::printf(
        "| SDO read through the serial chain (library 900) | %.1f us = %.0f reads/s | "
        "%.2f |\n",
        s, 1e6 / s, s / d);
    std::printf(
        "| Client CPU while a service waits out a 500 ms deadline, converter holding "
        "each enquiry up to 10 ms | %.2f %% of a core | |\n",
        median(hold_cpu));
    std::printf(
        "| The same, converter answering every enquiry with NAK at once | %.2f %% of a "
        "core | |\n",
        median(nak_cpu));
    return 0;
}
