// SDO client figures through the whole stack (libmasterapi.so loading
// libpeakbasicdrv.so over the PCAN-Basic stand-in on a private virtual bus,
// or with --driver another CAN driver over its stand-in, or the SocketCAN
// driver straight over the transport)
// against a minimal SDO server in a forked process:
//   - the bus's own ping-pong round trip, measured in the same run as the
//     reference for everything else;
//   - expedited reads per second, and their time as a ratio to the round trip;
//   - segmented uploads and downloads of 256 bytes and 4 KiB in bytes/s, and
//     their time as a ratio to the bus floor (one round trip, i.e. two
//     frames, per 7 bytes);
//   - CPU time of the master process per 1000 expedited reads;
//   - CPU time of a read that times out after 500 ms.
// With --bus TRANSPORT (a kernel CAN interface such as socketcan:vcan0) the
// same figures on that transport instead of a private virtual bus.
// Usage: bench-services [--runs N] [--reads N]
//                       [--driver peakbasic|peaklight|vector|ixxat|socketcan]
//                       [--bus TRANSPORT]
#include "bench/common/bench_util.h"
#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "platform/transport_internal.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kNode = 5;
constexpr uint32_t kPingId = 0x100, kPongId = 0x101;

using bench::cpu_us;
using bench::median;
using bench::now_us;

fcan_port *open_or_die(const std::string &bus) { return bench::open_or_die("bench-services", bus); }

void send(fcan_port *p, const fcan_frame &f) { bench::send_all(p, f); }

uint32_t object_size(uint16_t index) { return index == 0x2001 ? 256 : index == 0x2002 ? 4096 : 4; }

// Minimal SDO server for node kNode plus a ping echo; runs until killed.
[[noreturn]] void responder(const std::string &bus, int ready_fd) {
    fcan_port *q = open_or_die(bus);
    if (write(ready_fd, "x", 1) != 1) _exit(1);
    uint32_t offset = 0, total = 0;
    fcan_frame f;
    while (bench::next_frame(q, &f, -1)) {
        if (f.id == kPingId) {
            f.id = kPongId;
            send(q, f);
            continue;
        }
        if (f.id != 0x600u + kNode || f.len != 8) continue;
        fcan_frame a{};
        a.id = 0x580 + kNode;
        a.len = 8;
        const uint8_t cs = f.data[0];
        const uint16_t index = uint16_t(f.data[1] | (f.data[2] << 8));
        switch (cs & 0xE0) {
            case 0x40: // initiate upload
                a.data[1] = f.data[1], a.data[2] = f.data[2], a.data[3] = f.data[3];
                total = object_size(index);
                offset = 0;
                if (total <= 4) {
                    a.data[0] = 0x43;
                    a.data[4] = 0x91, a.data[5] = 0x01, a.data[6] = 0x0F;
                } else {
                    a.data[0] = 0x41;
                    memcpy(a.data + 4, &total, 4);
                }
                break;
            case 0x60: { // upload segment
                const uint32_t n = std::min<uint32_t>(7, total - offset);
                a.data[0] = uint8_t((cs & 0x10) | ((7 - n) << 1) | (offset + n == total ? 1 : 0));
                for (uint32_t i = 0; i < n; ++i) a.data[1 + i] = uint8_t(offset + i);
                offset += n;
                break;
            }
            case 0x20: // initiate download
                a.data[0] = 0x60;
                a.data[1] = f.data[1], a.data[2] = f.data[2], a.data[3] = f.data[3];
                break;
            case 0x00: // download segment
                a.data[0] = uint8_t(0x20 | (cs & 0x10));
                break;
            default: continue;
        }
        send(q, a);
    }
    _exit(1);
}

struct RoundTrip {
    double median_us, mean_us;
};

// Median and mean round trip of `exchanges` ping-pongs with the responder.
RoundTrip ping_pong_us(const std::string &bus, int exchanges) {
    fcan_port *p = open_or_die(bus);
    const std::vector<double> rtt =
        bench::ping_times_us("bench-services", p, exchanges, kPingId, kPongId);
    fcan_close(p);
    double sum = 0;
    for (double x : rtt) sum += x;
    return {median(rtt), sum / double(rtt.size())};
}

struct Timed {
    double median_us, mean_us, cpu_us;
};

// Runs f() `count` times; median and mean wall time per call, total CPU.
template <class F>
Timed timed(int count, F &&f) {
    std::vector<double> each;
    each.reserve(size_t(count));
    const double c0 = cpu_us(), start = now_us();
    for (int i = 0; i < count; ++i) {
        const double t0 = now_us();
        if (!f()) {
            fprintf(stderr, "bench-services: transfer failed, error %d\n", CANopenGetLastError());
            exit(1);
        }
        each.push_back(now_us() - t0);
    }
    const double wall = now_us() - start;
    return {median(each), wall / count, cpu_us() - c0};
}

} // namespace

int main(int argc, char **argv) {
    int runs = 5, reads = 2000;
    // --driver: the library number and a board type of its stand-in.
    struct driver_choice {
        const char *name;
        int16_t library;
        int32_t board;
    };
    static const driver_choice drivers[] = {{"peakbasic", 400, 0x10000},
                                            {"peaklight", 200, 0x10000},
                                            {"vector", 300, 15},
                                            {"ixxat", 100, 10},
                                            {"socketcan", 500, 0}};
    const driver_choice *driver = &drivers[0];
    std::string bus_choice;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
        else if (strcmp(argv[i], "--reads") == 0 && i + 1 < argc)
            reads = std::max(100, atoi(argv[++i]));
        else if (strcmp(argv[i], "--bus") == 0 && i + 1 < argc) bus_choice = argv[++i];
        else if (strcmp(argv[i], "--driver") == 0 && i + 1 < argc) {
            ++i;
            driver = nullptr;
            for (const driver_choice &d : drivers)
                if (strcmp(argv[i], d.name) == 0) driver = &d;
        } else {
            driver = nullptr;
        }
        if (!driver) {
            fprintf(stderr,
                    "Usage: bench-services [--runs N] [--reads N] "
                    "[--driver peakbasic|peaklight|vector|ixxat|socketcan] [--bus TRANSPORT]\n");
            return 2;
        }
    }
    char tmpl[] = "/tmp/bench-services-XXXXXX";
    const bool own_dir = bus_choice.empty() && getenv("FERRULE_VBUS_DIR") == nullptr;
    if (own_dir) {
        if (!mkdtemp(tmpl)) return 1;
        setenv("FERRULE_VBUS_DIR", tmpl, 1);
    }
    const std::string bus =
        bus_choice.empty() ? "vbus:bench-services-" + std::to_string(getpid()) : bus_choice;
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1); // no channel settings: the transport above

    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        responder(bus, ready[1]);
    }
    close(ready[1]);
    char c;
    if (read(ready[0], &c, 1) != 1) return 1;

    if (!CANopenInitialize(driver->library, driver->board, nullptr, 0)) {
        fprintf(stderr, "bench-services: CANopenInitialize failed, error %d\n",
                CANopenGetLastError());
        kill(pid, SIGTERM);
        return 1;
    }
    CANopenSetSDOTimeout(500, nullptr);

    std::vector<double> rtt, rtt_mean, read_us, read_mean, read_cpu, up256, up4k, down256, down4k,
        idle_cpu, sleep_cpu;
    static uint8_t buffer[4096];
    int16_t length = 0;
    for (int r = 0; r < runs; ++r) {
        CANopenClearQueue();
        const RoundTrip rt = ping_pong_us(bus, 2000);
        const double pp = rt.median_us;
        CANopenClearQueue(); // the ping frames the driver saw
        uint32_t value = 0;
        const Timed t =
            timed(reads, [&] { return CANopenReadUnsigned32(kNode, 0x1000, 0, &value); });
        const int seg_runs = 20;
        auto seg = [&](uint16_t index, int16_t size, bool upload) {
            return timed(seg_runs,
                         [&] {
                             return upload ? CANopenReadSDO(kNode, index, 0, &length, buffer, 4096)
                                           : CANopenWriteSDO(kNode, index, 0, size, buffer);
                         })
                .median_us;
        };
        const double u256 = seg(0x2001, 256, true), u4k = seg(0x2002, 4096, true);
        const double d256 = seg(0x2001, 256, false), d4k = seg(0x2002, 4096, false);

        // A read that nobody answers: node 99 does not exist.
        const double c0 = cpu_us();
        uint32_t none = 0;
        CANopenReadUnsigned32(99, 0x1000, 0, &none);
        const double timeout_cpu = cpu_us() - c0;
        const double s0 = cpu_us();
        plat_sleep_ms(500);
        const double sleep_ref = cpu_us() - s0;

        printf(
            "run %d: round trip median %.1f us, mean %.1f us; expedited read median %.1f us (%.2f "
            "x round trip), mean %.1f us, "
            "CPU %.0f us per 1000; "
            "upload 256 B %.0f us, 4 KiB %.0f us; download 256 B %.0f us, 4 KiB %.0f us; "
            "500 ms time-out CPU %.0f us (plain sleep %.0f us)\n",
            r + 1, pp, rt.mean_us, t.median_us, t.median_us / pp, t.mean_us,
            t.cpu_us / reads * 1000, u256, u4k, d256, d4k, timeout_cpu, sleep_ref);
        fflush(stdout);
        rtt.push_back(pp);
        rtt_mean.push_back(rt.mean_us);
        read_us.push_back(t.median_us);
        read_mean.push_back(t.mean_us);
        read_cpu.push_back(t.cpu_us / reads * 1000);
        up256.push_back(u256);
        up4k.push_back(u4k);
        down256.push_back(d256);
        down4k.push_back(d4k);
        idle_cpu.push_back(timeout_cpu);
        sleep_cpu.push_back(sleep_ref);
    }
    CANopenTerminate();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);

    const double pp = median(rtt), pp_mean = median(rtt_mean);
    // Floor: one round trip (two frames) per 7 bytes.  A transfer pays for
    // every exchange, slow ones included, so it is held against the mean.
    auto floor_us = [&](int bytes) { return double((bytes + 6) / 7) * pp_mean; };
    auto row = [&](const char *what, int bytes, const std::vector<double> &us) {
        const double m = median(us);
        printf("| %s | %.0f bytes/s | %.2f |\n", what, bytes / m * 1e6, m / floor_us(bytes));
    };
    printf(
        "\nDriver %s (library %d) on %s. Median of %d runs (%d expedited reads, 20 segmented "
        "transfers each):\n",
        driver->name, driver->library, bus.c_str(), runs, reads);
    printf("| Figure | Value | Ratio |\n|---|---|---|\n");
    printf("| Bus ping-pong round trip, median (reference) | %.1f us | 1 |\n", pp);
    printf("| Bus ping-pong round trip, mean | %.1f us | |\n", pp_mean);
    printf("| Expedited SDO read, median time | %.1f us | %.2f x round trip |\n", median(read_us),
           median(read_us) / pp);
    printf(
        "| Expedited SDO reads per second (from the mean time) | %.0f reads/s | %.2f x mean round "
        "trip |\n",
        1e6 / median(read_mean), median(read_mean) / pp_mean);
    printf("| CPU time of the master per 1000 expedited reads | %.0f us | |\n", median(read_cpu));
    row("Segmented upload, 256 bytes", 256, up256);
    row("Segmented upload, 4 KiB", 4096, up4k);
    row("Segmented download, 256 bytes", 256, down256);
    row("Segmented download, 4 KiB", 4096, down4k);
    printf(
        "| CPU time of a read that times out after 500 ms | %.0f us | plain 500 ms sleep: %.0f us "
        "|\n",
        median(idle_cpu), median(sleep_cpu));
    printf("(segmented ratio: median transfer time / (ceil(bytes / 7) x mean round trip))\n");

    if (own_dir) {
        char path[4200];
        if (fcan_vbus_path(bus.c_str() + 5, path, sizeof path) == 0) unlink(path);
        rmdir(tmpl);
    }
    return 0;
}
