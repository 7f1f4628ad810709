// bench-scan: the fast scan (app/online/NodeScan.h) of node-ids 1 to 127
// through masterapi and the PCAN-Basic driver against ferrule-devsim nodes
// on a private virtual bus.  The scan cannot end before one SDO time-out
// (a node may answer at its last moment), so its time is given as a ratio
// to that time-out (goal: at most 1.2); beside it the bus's own round trip
// and an SDO read measured in the same run.  With --sequential, one run of
// the one-after-the-other probe for comparison.  Prints a Markdown table
// with the median, the lowest and the highest of the runs.
//
//   bench-scan [--runs N] [--nodes N] [--timeout MS] [--sequential]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/online/CANopenMaster.h"
#include "app/online/NodeScan.h"
#include "bench/common/bench_util.h"
#include "masterapi/masterapi.h"
#include "platform/hrtime.h"

namespace {

constexpr const char *kProg = "bench-scan";

using bench::median;
using bench::now_us;

struct Spread {
    double med, lo, hi;
};

Spread spread(const std::vector<double> &v) {
    return {median(v), *std::min_element(v.begin(), v.end()),
            *std::max_element(v.begin(), v.end())};
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "Usage: bench-scan [--runs N] [--nodes N] [--timeout MS] [--sequential]\n"
                 "  --runs N       scans to measure (default 9)\n"
                 "  --nodes N      simulated nodes, node-ids 1 to N (default 10, at most 127)\n"
                 "  --timeout MS   SDO time-out (default 100, the program's own)\n"
                 "  --sequential   also time one probe of every node-id after the other\n");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
    int runs = 9, nodes = 10, timeout = 100;
    bool sequential = false;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--runs") == 0 && more) runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--nodes") == 0 && more) nodes = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--timeout") == 0 && more) timeout = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--sequential") == 0) sequential = true;
        else usage();
    }
    if (runs < 1 || nodes < 1 || nodes > 127 || timeout < 10 || timeout > 10000) usage();

    const std::string bus = "vbus:bench-scan-" + std::to_string(getpid());
    const std::string eds = std::string(FERRULE_SAMPLES) + "/demo-device.eds";
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);

    const double rtt = bench::ping_pong_us(kProg, bus, 2000, 0x100, 0x101);
    pid_t sim = bench::start_ready(kProg, {bench::self_dir() + "/ferrule-devsim", "--quiet",
                                           "--bus", bus, "--heartbeat", "0", eds, "--id",
                                           "1-" + std::to_string(nodes)});
    CCANopenMaster master;
    if (!master.Initialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3, 0)) {
        std::fprintf(stderr, "bench-scan: %s\n", master.GetErrorText());
        bench::stop(sim);
        return 1;
    }
    master.SetSDOTimeout(uint16_t(timeout));

    std::vector<double> reads;
    uint32_t v;
    for (int i = 0; i < 300; ++i) {
        const double t0 = now_us();
        if (!CANopenReadUnsigned32(1, 0x1000, 0, &v)) {
            std::fprintf(stderr, "bench-scan: read failed (%d)\n", int(CANopenGetLastError()));
            bench::stop(sim);
            return 1;
        }
        if (i >= 50) reads.push_back(now_us() - t0);
    }

    std::vector<double> scans, cpu;
    CNodeScan scan;
    for (int run = 0; run < runs; ++run) {
        const double c0 = bench::cpu_us(), t0 = now_us();
        scan.Run(1, 127, nullptr, uint16_t(timeout));
        scans.push_back(now_us() - t0);
        cpu.push_back(bench::cpu_us() - c0);
        if (scan.Found().size() != size_t(nodes) || scan.Sequential()) {
            std::fprintf(stderr, "bench-scan: found %zu of %d nodes\n", scan.Found().size(), nodes);
            bench::stop(sim);
            return 1;
        }
    }
    double one_by_one = 0;
    if (sequential) {
        const double t0 = now_us();
        int found = 0;
        for (int id = 1; id <= 127; ++id) found += CANopenReadUnsigned32(uint8_t(id), 0x1000, 0, &v);
        one_by_one = now_us() - t0;
        if (found != nodes) std::fprintf(stderr, "bench-scan: the one-by-one probe found %d\n", found);
    }
    master.Terminate();
    bench::stop(sim);

    const Spread s = spread(scans), c = spread(cpu);
    const double r = median(reads), t = timeout * 1000.0;
    std::printf("%d nodes, SDO time-out %d ms, %d runs (median, lowest - highest)\n\n", nodes,
                timeout, runs);
    std::printf("| Figure | Value | Ratio |\n|---|---|---|\n");
    std::printf("| Bus ping-pong round trip (reference) | %.1f us | 1 |\n", rtt);
    std::printf("| Expedited SDO read through masterapi | %.1f us | %.2f round trips |\n", r,
                r / rtt);
    std::printf("| Fast scan of node-ids 1-127 | %.1f ms (%.1f - %.1f) | %.3f (%.3f - %.3f) "
                "SDO time-outs |\n",
                s.med / 1000, s.lo / 1000, s.hi / 1000, s.med / t, s.lo / t, s.hi / t);
    // With every node-id answering the scan ends before the time-out.
    if (s.lo >= t)
        std::printf("| Fast scan beyond the time-out | %.2f ms (%.2f - %.2f) | %.0f (%.0f - %.0f) "
                    "round trips |\n",
                    (s.med - t) / 1000, (s.lo - t) / 1000, (s.hi - t) / 1000, (s.med - t) / rtt,
                    (s.lo - t) / rtt, (s.hi - t) / rtt);
    else
        std::printf("| Fast scan, every node-id answering | %.2f ms | %.0f round trips |\n",
                    s.med / 1000, s.med / rtt);
    std::printf("| CPU time of the scanning process | %.2f ms (%.2f - %.2f) | |\n", c.med / 1000,
                c.lo / 1000, c.hi / 1000);
    if (sequential)
        std::printf("| One node-id after the other (one run) | %.0f ms | %.1f SDO time-outs |\n",
                    one_by_one / 1000, one_by_one / t);
    return 0;
}
