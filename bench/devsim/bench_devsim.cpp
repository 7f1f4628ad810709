// bench-devsim: SDO performance between masterapi (PCAN-Basic driver) and
// ferrule-devsim on a private virtual bus, against the floor the bus itself
// sets: a ping-pong round trip between two processes, measured in the same
// run.  Prints a Markdown table; every figure is the median of 5 runs.
//
//   bench-devsim [READS [SEGMENT_BYTES]]   (defaults 2000 and 7000)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/bench_util.h"
#include "masterapi/masterapi.h"
#include "platform/can_transport.h"

namespace {

// Times one SDO client against a simulated node in five rounds and prints each cost relative to
// the bare bus. Each round runs the ping-pong first, then opens the master, starts a fresh
// simulator, and times hand-built requests, master reads and segmented uploads in turn. The
// simulator is stopped and the master closed before the next round. Any failed step ends the
// program, so the table appears only when all rounds succeeded.
constexpr const char *kProg = "bench-devsim";

using bench::median;
using bench::now_us;

/* Median round trip of an expedited upload sent straight on the bus, without
 * the master: the simulator's share of an SDO read. */
double raw_sdo_us(const std::string &bus, int exchanges) {
    fcan_port *p = bench::open_or_die(kProg, bus);
    std::vector<double> rtt;
    // The first 100 exchanges are warm-up and are not recorded, so the median covers exactly the
    // requested number.
    for (int i = 0; i < exchanges + 100; ++i) {
        fcan_frame f{};
        f.id = 0x605;
        f.len = 8;
        // Command 0x40 asks for an upload; bytes 1 and 2 carry the index low byte first, so the
        // zero left in byte 1 and 0x10 here name 0x1000, sub-index 0.
        f.data[0] = 0x40;
        f.data[2] = 0x10;
        double t0 = now_us();
        fcan_send(p, &f);
        fcan_frame r;
        // Other traffic on the bus is skipped until node 5 answers on 0x580 + 5.
        do {
            if (!bench::next_frame(p, &r, 2000000)) {
                std::fprintf(stderr, "bench-devsim: no SDO answer\n");
                std::exit(1);
            }
        } while (r.id != 0x585);
        if (i >= 100) rtt.push_back(now_us() - t0);
    }
    fcan_close(p);
    return median(rtt);
}

} // namespace

int main(int argc, char **argv) {
    int reads = argc > 1 ? std::atoi(argv[1]) : 2000;
    int bytes = argc > 2 ? std::atoi(argv[2]) : 7000;
    // An expedited transfer holds at most 4 bytes, so a minimum of 8 keeps the second measurement
    // segmented. Text that atoi cannot parse becomes 0 and ends up here too.
    if (reads < 10 || bytes < 8 || bytes > 32767) {
        std::fprintf(stderr, "usage: bench-devsim [READS>=10 [SEGMENT_BYTES 8..32767]]\n");
        return 2;
    }
    // The process id gives concurrent benchmarks separate buses.
    std::string bus = "vbus:bench-devsim-" + std::to_string(getpid());
    std::string eds = std::string(FERRULE_SAMPLES) + "/demo-device.eds";
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);

    std::vector<double> rtt, raw, per_read, per_segment;
    for (int run = 0; run < 5; ++run) {
        // Uses the same two ids as node 5's SDO channel, so it has to finish before the simulator
        // joins the bus.
        rtt.push_back(bench::ping_pong_us(kProg, bus, 2000, 0x605, 0x585));
        if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3)) {
            std::fprintf(stderr, "bench-devsim: CANopenInitialize failed (%d)\n",
                         int(CANopenGetLastError()));
            return 1;
        }
        pid_t sim = bench::start_ready(kProg, {bench::self_dir() + "/ferrule-devsim", "--quiet",
                                               "--bus", bus, eds, "--id", "5", "--heartbeat", "0"});
        raw.push_back(raw_sdo_us(bus, 2000));
        uint32_t v;
        for (int i = 0; i < 50; ++i) CANopenReadUnsigned32(5, 0x1000, 0, &v); /* warm up */
        double t0 = now_us();
        for (int i = 0; i < reads; ++i)
            if (!CANopenReadUnsigned32(5, 0x1000, 0, &v)) {
                std::fprintf(stderr, "bench-devsim: read failed (%d)\n",
                             int(CANopenGetLastError()));
                return 1;
            }
        // This is a mean over the whole loop, unlike the raw figure, which is a median of single
        // exchanges.
        per_read.push_back((now_us() - t0) / reads);

        std::vector<uint8_t> text(size_t(bytes), 'x'), back(size_t(bytes) + 1);
        // Stores the value first, so that each upload below can be checked against a known length.
        if (!CANopenWriteSDO(5, 0x2200, 0, int16_t(bytes), text.data())) {
            std::fprintf(stderr, "bench-devsim: write failed (%d)\n", int(CANopenGetLastError()));
            return 1;
        }
        // Moves about 200000 bytes per round whatever the value size: 7000 bytes gives 28 uploads.
        int uploads = std::max(1, 200000 / bytes);
        t0 = now_us();
        for (int i = 0; i < uploads; ++i) {
            int16_t len = 0;
            if (!CANopenReadSDO(5, 0x2200, 0, &len, back.data(), int16_t(back.size())) ||
                len != bytes) {
                std::fprintf(stderr, "bench-devsim: segmented read failed (%d)\n",
                             int(CANopenGetLastError()));
                return 1;
            }
        }
        // One initiate pair plus one pair per 7 bytes, rounded up: 7000 bytes takes 1 + 1000
        // pairs, so 28 uploads make 28028.
        double segments = double(uploads) * (1 + (bytes + 6) / 7);
        per_segment.push_back((now_us() - t0) / segments);
        bench::stop(sim);
        CANopenTerminate();
    }
    double w = median(raw), r = median(rtt), e = median(per_read), s = median(per_segment);
    std::printf("| Figure | Value | Ratio to bus round trip |\n|---|---|---|\n");
    std::printf("| Bus ping-pong round trip (two processes) | %.1f us | 1.00 |\n", r);
    std::printf("| Expedited upload sent raw to the simulator (no master) | %.1f us | %.2f |\n", w,
                w / r);
    std::printf("| Expedited SDO read (CANopenReadUnsigned32) | %.1f us = %.0f reads/s | %.2f |\n",
                e, 1e6 / e, e / r);
    std::printf("| Segmented upload, per request/answer pair | %.1f us | %.2f |\n", s, s / r);
    // Derived from the pair time at 7 bytes per pair; bytes per microsecond times 1000 is kB/s, so
    // 70 us would print 100.0.
    std::printf("| Segmented upload throughput (%d-byte value) | %.1f kB/s | |\n", bytes,
                7.0 * 1e3 / s);
    return 0;
}
