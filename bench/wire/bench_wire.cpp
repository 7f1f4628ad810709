// bench-wire: how close ferrule comes to the physical limit of a CAN wire,
// on a virtual bus that keeps wire time.  For each bit rate (1 Mbit/s and
// 125 kbit/s): SDO block download and upload, segmented download, and
// expedited reads between masterapi (PCAN-Basic driver) and ferrule-devsim,
// LSS fastscan of one node, and the CPU that a full bus costs its sender
// and a listener.  Each figure is a ratio to the wire limit of the same
// run's bit rate, the median of the runs with their spread.
//
// The wire limit counts frames of 111 bits, the 8-data-byte frame without
// stuff bits (start of frame to the end of the intermission):
//   block transfer   7 bytes a segment, one acknowledgement per 127
//                    segments: 7 * 127 / (128 * 111) bytes a bit time
//   segmented        7 bytes per request and answer: 7 / 222 bytes a bit
//   expedited read   one request and one answer: 1 / 222 reads a bit
// Real data needs stuff bits, which no transfer can avoid; the figure
// "of the frames sent" divides by the stuffed length of the frames that
// actually crossed the wire instead (a listener adds them up).
//
//   bench-wire [--runs N] [--big BYTES] [--slow-bytes BYTES]
//   (defaults 3, 1 MiB at 1 Mbit/s, 128 KiB at 125 kbit/s)
#include <sys/resource.h>
#include <sys/wait.h>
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

constexpr const char *kProg = "bench-wire";
constexpr uint8_t kNode = 5;
constexpr uint16_t kDomain = 0x2300;

using bench::median;
using bench::now_us;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s: %s failed (error %d, abort %08X)\n", kProg, what,
                 int(CANopenGetLastError()), unsigned(CANopenGetLastAbort()));
    std::exit(1);
}

// The wire time of what a listener heard since the last call, in seconds.
// Negative when the listener lost frames (a transfer longer than the ring
// keeps for a reader that reads only at its end).
double heard_seconds(fcan_port *listen, uint32_t rate) {
    uint64_t bits = 0;
    fcan_frame f;
    while (fcan_recv(listen, &f) == 1) bits += fcan_frame_bits(&f);
    if (fcan_overrun(listen) != 0) return -1.0;
    return double(bits) / rate;
}

struct Row {
    std::string name;
    std::vector<double> floor, sent;
};

} // namespace

int main(int argc, char **argv) {
    int runs = 3;
    size_t big = 1u << 20, slow_bytes = 128u << 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--big")) big = size_t(std::atol(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--slow-bytes")) slow_bytes = size_t(std::atol(argv[i + 1]));
    }
    if (runs < 1 || big < 1024 || big > (16u << 20) || slow_bytes < 1024 ||
        slow_bytes > (16u << 20) || argc % 2 == 0) {
        std::fprintf(stderr, "usage: bench-wire [--runs N] [--big BYTES] [--slow-bytes BYTES]\n");
        return 2;
    }
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    const std::string eds = std::string(FERRULE_SAMPLES) + "/domain-device.eds";
    struct Rate {
        uint32_t bps;
        uint8_t index; // CiA baud-rate index
        size_t bytes;
    };
    const Rate rates[] = {{1000000, 0, big}, {125000, 4, slow_bytes}};
    for (const Rate &rate : rates) {
        const double bit = 1.0 / rate.bps;
        const double block_limit = 7.0 * 127 / (128 * 111) / bit; // bytes/s
        const double seg_limit = 7.0 / 222 / bit;
        const double read_limit = 1.0 / 222 / bit;
        Row rows[] = {{"Block download", {}, {}},     {"Block upload", {}, {}},
                      {"Segmented download", {}, {}}, {"Expedited reads", {}, {}}};
        std::vector<double> fastscan_ms, cpu_send, cpu_listen, full_load;
        int fastscan_failed = 0;
        std::vector<uint8_t> value(rate.bytes), back(rate.bytes);
        for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i * 7);
        const size_t seg_bytes = std::min<size_t>(rate.bps >= 1000000 ? 32767 : 8192, rate.bytes);
        for (int run = 0; run < runs; ++run) {
            const std::string name =
                "bench-wire-" + std::to_string(getpid()) + "-" + std::to_string(rate.bps) + "-" +
                std::to_string(run);
            fcan_port *listen = bench::open_or_die(
                kProg, "vbus:" + name + ",wire=" + std::to_string(rate.bps));
            setenv("FERRULE_CAN_TRANSPORT", ("vbus:" + name).c_str(), 1);
            if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, rate.index))
                fail("CANopenInitialize");
            pid_t sim = bench::start_ready(
                kProg, {bench::self_dir() + "/ferrule-devsim", "--quiet", "--bus", "vbus:" + name,
                        eds, "--id", "5", "--baud", std::to_string(rate.index), "--heartbeat", "0"});
            heard_seconds(listen, rate.bps);
            auto measure = [&](Row &row, double limit, double amount, auto &&op) {
                heard_seconds(listen, rate.bps);
                const double t0 = now_us();
                if (!op()) fail(row.name.c_str());
                const double s = (now_us() - t0) / 1e6;
                const double wire = heard_seconds(listen, rate.bps);
                row.floor.push_back(amount / s / limit);
                if (wire >= 0) row.sent.push_back(wire / s);
            };
            measure(rows[0], block_limit, double(rate.bytes), [&] {
                return CANopenWriteSDOBlock(kNode, kDomain, 0, uint32_t(rate.bytes), value.data()) != 0;
            });
            measure(rows[1], block_limit, double(rate.bytes), [&] {
                uint32_t len = 0;
                return CANopenReadSDOBlock(kNode, kDomain, 0, &len, back.data(),
                                           uint32_t(back.size())) &&
                       len == rate.bytes && back == value;
            });
            measure(rows[2], seg_limit, double(seg_bytes), [&] {
                return CANopenWriteSDO(kNode, kDomain, 0, int16_t(seg_bytes), value.data()) != 0;
            });
            const int reads = rate.bps >= 1000000 ? 1000 : 200;
            measure(rows[3], read_limit, double(reads), [&] {
                for (int i = 0; i < reads; ++i) {
                    uint32_t v = 0;
                    if (!CANopenReadUnsigned32(kNode, 0x1000, 0, &v)) return false;
                }
                return true;
            });
            bench::stop(sim);

            // Fastscan of one unconfigured node (each probe listens for its
            // whole window: the time is probes times window, not wire time).
            sim = bench::start_ready(kProg, {bench::self_dir() + "/ferrule-devsim", "--quiet",
                                             "--bus", "vbus:" + name, eds, "--unconfigured",
                                             "--baud", std::to_string(rate.index), "--serial",
                                             "0x5A5A5A5A"});
            uint32_t id[4], probes = 0;
            double t0 = now_us();
            if (CANopenLSSFastscan(20, id, &probes)) fastscan_ms.push_back((now_us() - t0) / 1000.0);
            else ++fastscan_failed; // an answer later than the window: a loaded machine
            bench::stop(sim);
            CANopenTerminate();

            // A full bus for two seconds: `ferrule-bus gen` as fast as the
            // wire takes its frames, this process listening.
            heard_seconds(listen, rate.bps);
            auto children_cpu = [] {
                rusage ru;
                getrusage(RUSAGE_CHILDREN, &ru);
                return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
            };
            const double children_before = children_cpu();
            const double c0 = bench::cpu_us(), w0 = now_us();
            pid_t gen = fork();
            if (gen == 0) {
                const std::string prog = bench::self_dir() + "/ferrule-bus";
                const std::string n = std::to_string(2 * rate.bps / 120);
                execl(prog.c_str(), prog.c_str(), "gen", ("vbus:" + name).c_str(), "-n", n.c_str(),
                      "-r", "0", static_cast<char *>(nullptr));
                _exit(127);
            }
            double wire = 0;
            int st = 0;
            while (waitpid(gen, &st, WNOHANG) == 0) {
                fcan_wait(listen, 100000);
                wire += std::max(0.0, heard_seconds(listen, rate.bps));
            }
            const double wall = (now_us() - w0) / 1e6;
            wire += std::max(0.0, heard_seconds(listen, rate.bps));
            cpu_send.push_back((children_cpu() - children_before) / wall);
            cpu_listen.push_back((bench::cpu_us() - c0) / 1e6 / wall);
            full_load.push_back(wire / wall);
            fcan_close(listen);
        }
        std::printf("\n%u bit/s, %d runs, block %zu bytes, segmented %zu bytes\n\n", rate.bps, runs,
                    rate.bytes, seg_bytes);
        std::printf("| Figure | Ratio to the wire limit (111-bit frames) | Bus busy, of the frames "
                    "sent |\n|---|---|---|\n");
        for (const Row &r : rows)
            std::printf("| %s | %s | %s |\n", r.name.c_str(), bench::spread(r.floor, "%.3f").c_str(),
                        r.sent.empty() ? "(more frames than the ring keeps)"
                                       : bench::spread(r.sent, "%.3f").c_str());
        std::printf("| Fastscan of one node (20 ms window) | %s ms | %d of %d scans failed |\n",
                    bench::spread(fastscan_ms, "%.0f").c_str(), fastscan_failed, runs);
        std::printf("| `ferrule-bus gen -r 0`: bus busy | %s | - |\n",
                    bench::spread(full_load, "%.3f").c_str());
        std::printf("| CPU of a core at full load: sender | %s | - |\n",
                    bench::spread(cpu_send, "%.3f").c_str());
        std::printf("| CPU of a core at full load: listener | %s | - |\n",
                    bench::spread(cpu_listen, "%.3f").c_str());
    }
    return 0;
}
