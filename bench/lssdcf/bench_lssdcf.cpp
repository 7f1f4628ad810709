// bench-lssdcf: LSS fastscan and writing a DCF's values, between masterapi
// (PCAN-Basic driver) and ferrule-devsim on a private virtual bus.
//
// Fastscan: one scan of one unconfigured node, counted in LSS probes
// against the protocol's worst case (4 x 32 bit probes, 4 confirmations
// and the reset probe), and its time as a ratio to one LSS round trip
// (inquire serial number, measured in the same run).  Every probe listens
// for its whole window, since several nodes may answer it, so the time is
// the probes times the window.
//
// DCF write: the 500 entries of bench/lssdcf/dcf500.dcf written by the DCF
// writer, as a ratio to 500 expedited writes of the same entries.
//
//   bench-lssdcf [--runs N] [--window MS]   (defaults 5 and 20)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/online/DcfValues.h"
#include "bench/common/bench_util.h"
#include "masterapi/masterapi.h"

namespace {

constexpr const char *kProg = "bench-lssdcf";
constexpr uint32_t kWorstCase = 1 + 4 * 33; // reset, then 32 bits and a confirmation per word

using bench::median;
using bench::now_us;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s: %s failed (error %d, abort %08X)\n", kProg, what,
                 int(CANopenGetLastError()), unsigned(CANopenGetLastAbort()));
    std::exit(1);
}

struct Spread {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    void print(const char *format) const {
        std::printf(format, median(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
    }
};

} // namespace

int main(int argc, char **argv) {
    int runs = 5, window = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--window")) window = std::atoi(argv[i + 1]);
    }
    if (runs < 1 || window < 1 || window > 1000 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: bench-lssdcf [--runs N>=1] [--window 1..1000]\n");
        return 2;
    }
    const std::string bus = "vbus:bench-lssdcf-" + std::to_string(getpid());
    const std::string eds = std::string(FERRULE_SAMPLES) + "/demo-device.eds";
    const std::string dcf500 = std::string(FERRULE_BENCH) + "/dcf500.dcf";
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);

    Spread lss_rtt, scan_ms, scan_ratio, dcf_ms, expedited_ms, dcf_ratio;
    uint32_t probes = 0;
    for (int run = 0; run < runs; ++run) {
        if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 0))
            fail("CANopenInitialize");
        pid_t sim = bench::start_ready(
            kProg, {bench::self_dir() + "/ferrule-devsim", "--quiet", "--bus", bus, eds,
                    "--unconfigured", "--baud", "0", "--serial", "0x5A5A5A5A"});
        uint32_t id[4];
        double t0 = now_us();
        if (!CANopenLSSFastscan(uint16_t(window), id, &probes)) fail("fastscan");
        const double scan = (now_us() - t0) / 1000.0;
        /* The node found is in configuration state: the LSS round trip. */
        std::vector<double> rtt;
        for (int i = 0; i < 200; ++i) {
            uint32_t serial = 0;
            t0 = now_us();
            if (!CANopenLSSInquireSerialNumber(&serial) || serial != 0x5A5A5A5Au)
                fail("inquire serial number");
            rtt.push_back(now_us() - t0);
        }
        const double r = median(rtt);
        lss_rtt.add(r);
        scan_ms.add(scan);
        scan_ratio.add(scan * 1000.0 / r);
        bench::stop(sim);

        sim = bench::start_ready(kProg, {bench::self_dir() + "/ferrule-devsim", "--quiet", "--bus",
                                         bus, dcf500, "--id", "5", "--baud", "0", "--heartbeat",
                                         "0"});
        std::vector<dcf::ReportLine> report;
        std::string error;
        t0 = now_us();
        if (!dcf::WriteValues(5, dcf500, {}, report, error) ||
            dcf::CountOf(report, dcf::Outcome::Done) != 500)
            fail("DCF write");
        const double d = (now_us() - t0) / 1000.0;
        t0 = now_us();
        for (uint16_t i = 0; i < 500; ++i)
            if (!CANopenWriteUnsigned32(5, uint16_t(0x2000 + i), 0, i)) fail("expedited write");
        const double e = (now_us() - t0) / 1000.0;
        dcf_ms.add(d);
        expedited_ms.add(e);
        dcf_ratio.add(d / e);
        bench::stop(sim);
        CANopenTerminate();
    }
    std::printf("Runs: %d; fastscan window %d ms\n\n", runs, window);
    std::printf("| Figure | Median | Spread |\n|---|---|---|\n");
    std::printf("| Fastscan probes (worst case %u) | %u | - |\n", kWorstCase, probes);
    lss_rtt.print("| LSS round trip | %.1f us | %.1f to %.1f us |\n");
    scan_ms.print("| Fastscan of one node | %.0f ms | %.0f to %.0f ms |\n");
    scan_ratio.print("| Fastscan / LSS round trip | %.0f | %.0f to %.0f |\n");
    dcf_ms.print("| DCF write, 500 entries | %.1f ms | %.1f to %.1f ms |\n");
    expedited_ms.print("| 500 expedited writes | %.1f ms | %.1f to %.1f ms |\n");
    dcf_ratio.print("| DCF write / 500 expedited writes | %.2f | %.2f to %.2f |\n");
    return 0;
}
