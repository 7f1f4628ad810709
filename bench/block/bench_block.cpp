// bench-block: SDO block transfer against segmented transfer between
// masterapi (PCAN-Basic driver) and ferrule-devsim on a private virtual
// bus.  For each run: the bus's ping-pong round trip (the reference of the
// same run), then downloads and uploads of one value by block and by
// segmented transfer, and a 1 MiB value by block transfer.  Prints a
// Markdown table of medians with the spread (lowest to highest) of the
// runs.
//
// The wire limit is what 1 Mbit/s carries when every frame holds 7 value
// bytes: a classic data frame with 8 data bytes is 108 bits from start of
// frame to end of frame, plus 3 bits of intermission, 111 bits, stuff bits
// not counted; so at most 1e6 / 111 * 7 = 63063 bytes/s.  A segmented
// transfer can reach half of it (every segment is answered), a block
// transfer 127/128 of it (one acknowledgement per 127 segments).
//
//   bench-block [--runs N] [--bytes N]   (defaults 5 and 32767)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/bench_util.h"
#include "masterapi/masterapi.h"

namespace {

constexpr const char *kProg = "bench-block";
constexpr uint8_t kNode = 5;
constexpr uint16_t kDomain = 0x2300;
constexpr double kWireLimit = 1e6 / 111.0 * 7.0; // bytes/s at 1 Mbit/s

using bench::median;
using bench::now_us;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s: %s failed (error %d, abort %08X)\n", kProg, what,
                 int(CANopenGetLastError()), unsigned(CANopenGetLastAbort()));
    std::exit(1);
}

// Seconds of one call of `transfer`, the median of `times` calls.
template <class F>
double seconds(int times, F transfer) {
    std::vector<double> t;
    for (int i = 0; i < times; ++i) {
        const double t0 = now_us();
        transfer();
        t.push_back((now_us() - t0) / 1e6);
    }
    return median(t);
}

struct Figure {
    const char *name;
    size_t bytes;
    std::vector<double> rate; // bytes/s of each run
};

} // namespace

int main(int argc, char **argv) {
    int runs = 5;
    size_t bytes = 32767;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--bytes")) bytes = size_t(std::atol(argv[i + 1]));
    }
    if (runs < 1 || bytes < 8 || bytes > 32767 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: bench-block [--runs N>=1] [--bytes 8..32767]\n");
        return 2;
    }
    const std::string bus = "vbus:bench-block-" + std::to_string(getpid());
    const std::string eds = std::string(FERRULE_SAMPLES) + "/domain-device.eds";
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);

    std::vector<uint8_t> value(bytes), back(1u << 20), big(1u << 20);
    for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i * 13);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    std::vector<double> rtt;
    Figure figures[] = {{"Segmented download", bytes, {}},  {"Segmented upload", bytes, {}},
                        {"Block download", bytes, {}},      {"Block upload", bytes, {}},
                        {"Block download", big.size(), {}}, {"Block upload", big.size(), {}}};
    for (int run = 0; run < runs; ++run) {
        rtt.push_back(bench::ping_pong_us(kProg, bus, 2000, 0x605, 0x585));
        if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 0))
            fail("CANopenInitialize");
        const pid_t sim =
            bench::start_ready(kProg, {bench::self_dir() + "/ferrule-devsim", "--quiet", "--bus",
                                       bus, eds, "--id", "5", "--baud", "0", "--heartbeat", "0"});
        const int16_t n16 = int16_t(bytes);
        const uint32_t n32 = uint32_t(bytes);
        const int times = 5;
        double s[6];
        s[0] = seconds(times, [&] {
            if (!CANopenWriteSDO(kNode, kDomain, 0, n16, value.data())) fail("segmented write");
        });
        s[1] = seconds(times, [&] {
            int16_t len = 0;
            if (!CANopenReadSDO(kNode, kDomain, 0, &len, back.data(), n16) || len != n16)
                fail("segmented read");
        });
        s[2] = seconds(times, [&] {
            if (!CANopenWriteSDOBlock(kNode, kDomain, 0, n32, value.data())) fail("block write");
        });
        s[3] = seconds(times, [&] {
            uint32_t len = 0;
            if (!CANopenReadSDOBlock(kNode, kDomain, 0, &len, back.data(), n32) || len != n32)
                fail("block read");
        });
        s[4] = seconds(1, [&] {
            if (!CANopenWriteSDOBlock(kNode, kDomain, 0, uint32_t(big.size()), big.data()))
                fail("block write of 1 MiB");
        });
        s[5] = seconds(1, [&] {
            uint32_t len = 0;
            if (!CANopenReadSDOBlock(kNode, kDomain, 0, &len, back.data(), uint32_t(back.size())) ||
                len != big.size() || back != big)
                fail("block read of 1 MiB");
        });
        for (int i = 0; i < 6; ++i) figures[i].rate.push_back(double(figures[i].bytes) / s[i]);
        bench::stop(sim);
        CANopenTerminate();
    }
    const double r = median(rtt);
    std::printf("Bus ping-pong round trip: %.1f us (median of %d runs, %.1f to %.1f us)\n\n", r,
                runs, *std::min_element(rtt.begin(), rtt.end()),
                *std::max_element(rtt.begin(), rtt.end()));
    std::printf(
        "| Transfer | Bytes | Throughput (median, spread) | Ratio to 1 Mbit/s wire limit "
        "| Time per 7 bytes, in round trips |\n|---|---|---|---|---|\n");
    for (const Figure &f : figures) {
        const double m = median(f.rate);
        std::printf("| %s | %zu | %.0f B/s (%.0f to %.0f) | %.2f | %.3f |\n", f.name, f.bytes, m,
                    *std::min_element(f.rate.begin(), f.rate.end()),
                    *std::max_element(f.rate.begin(), f.rate.end()), m / kWireLimit,
                    7.0 / m * 1e6 / r);
    }
    std::printf("\nBlock / segmented, same value: download %.2fx, upload %.2fx\n",
                median(figures[2].rate) / median(figures[0].rate),
                median(figures[3].rate) / median(figures[1].rate));
    return 0;
}
