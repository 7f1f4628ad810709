// bench-master: cost of the master core's waits on the virtual bus.
//
//  1. floor: ping-pong round trip between this process and an echo process
//     on a private virtual bus (raw transport, fcan_wait between reads);
//  2. answered cop_request through libpeakbasicdrv.so and the PCAN-Basic
//     stand-in, answered by the same echo process; reported as a ratio to
//     the floor measured in the same run;
//  3. CPU time (user + system) of a cop_request that nobody answers, at
//     baud-rate index 7 (100 ms time-out).
//
// Usage: bench-master [--driver NAME] [exchanges per run (default 2000)] [runs (default 5)]
// NAME: peakbasic (default), peaklight, vector or ixxat: the driver library
// and its stand-in (board PCAN-USB, PCAN-USB, CANcardXL, USB-to-CAN).
#include "bench/common/bench_util.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "platform/transport_internal.h"

#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPing = 0x010, kPong = 0x011, kReady = 0x012, kQuit = 0x013;
constexpr uint32_t kRequested = 0x381, kSilent = 0x382;

using bench::cpu_us;
using bench::median;
using bench::now_us;

// Echo process: answers pings with pongs and remote requests for kRequested
// with 8 data bytes, until told to quit or the parent is gone.
[[noreturn]] void echo(pid_t parent) {
    int err = 0;
    fcan_port *port = fcan_open(nullptr, &err);
    if (!port) _exit(1);
    fcan_frame ready{};
    ready.id = kReady;
    fcan_send(port, &ready);
    fcan_frame f{};
    for (;;) {
        if (fcan_recv(port, &f) != 1) {
            if (getppid() != parent) _exit(0);
            fcan_wait(port, 200000);
            continue;
        }
        if (f.id == kQuit) break;
        if (f.id == kPing && !(f.flags & FCAN_FLAG_RTR)) {
            f.id = kPong;
            fcan_send(port, &f);
        } else if (f.id == kRequested && (f.flags & FCAN_FLAG_RTR)) {
            fcan_frame answer{};
            answer.id = kRequested;
            answer.len = 8;
            for (int i = 0; i < 8; ++i) answer.data[i] = static_cast<uint8_t>(i);
            fcan_send(port, &answer);
        }
    }
    fcan_close(port);
    _exit(0);
}

bool wait_for(fcan_port *port, uint32_t id) {
    fcan_frame f{};
    const double end = now_us() + 2e6;
    while (now_us() < end) {
        if (fcan_recv(port, &f) == 1) {
            if (f.id == id) return true;
            continue;
        }
        fcan_wait(port, 100000);
    }
    return false;
}

// The drivers the benchmark can run, with a board type of each stand-in.
struct driver_choice {
    const char *name;
    const char *file;
    int32_t board;
};
constexpr driver_choice kDrivers[] = {{"peakbasic", "libpeakbasicdrv.so", 0x10000},
                                      {"peaklight", "libpeaklightdrv.so", 0x10000},
                                      {"vector", "libvectordrv.so", 15},
                                      {"ixxat", "libixxatdrv.so", 10}};

std::string driver_path(const char *file) {
    if (const char *lib = getenv("FERRULE_LIB")) return std::string(lib) + "/" + file;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return file;
    exe[n] = '\0';
    std::string dir(exe);
    dir.erase(dir.rfind('/'));
    return dir + "/../lib/" + file;
}

} // namespace

int main(int argc, char **argv) {
    const driver_choice *driver = &kDrivers[0];
    std::vector<const char *> numbers;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--driver") != 0) {
            numbers.push_back(argv[i]);
            continue;
        }
        driver = nullptr;
        for (const driver_choice &d : kDrivers)
            if (i + 1 < argc && strcmp(argv[i + 1], d.name) == 0) driver = &d;
        ++i;
        if (!driver) numbers.assign(3, "0"); // reported below
    }
    const int exchanges = numbers.size() > 0 ? atoi(numbers[0]) : 2000;
    const int runs = numbers.size() > 1 ? atoi(numbers[1]) : 5;
    if (exchanges <= 0 || runs <= 0 || numbers.size() > 2) {
        fprintf(stderr,
                "usage: bench-master [--driver peakbasic|peaklight|vector|ixxat] [exchanges per "
                "run] [runs]\n");
        return 2;
    }

    // A private bus and no per-channel settings, so that the stand-in's
    // channel and the raw participants meet.
    char bus[64];
    snprintf(bus, sizeof bus, "vbus:bench-master-%d", static_cast<int>(getpid()));
    setenv("FERRULE_CAN_TRANSPORT", bus, 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);

    int err = 0;
    fcan_port *port = fcan_open(nullptr, &err);
    if (!port) {
        fprintf(stderr, "bench-master: %s\n", fcan_last_error());
        return 1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) echo(parent);
    if (child < 0 || !wait_for(port, kReady)) {
        fprintf(stderr, "bench-master: echo process did not start\n");
        return 1;
    }

    void *drv = dlopen(driver_path(driver->file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!drv) {
        fprintf(stderr, "bench-master: %s\n", dlerror());
        return 1;
    }
    auto cop_init =
        reinterpret_cast<int32_t (*)(int32_t, const void *, uint8_t)>(dlsym(drv, "cop_init"));
    auto cop_reset = reinterpret_cast<int32_t (*)(uint8_t)>(dlsym(drv, "cop_reset"));
    auto cop_exit = reinterpret_cast<int32_t (*)(void)>(dlsym(drv, "cop_exit"));
    auto cop_request =
        reinterpret_cast<int32_t (*)(int32_t, int16_t *, uint8_t *)>(dlsym(drv, "cop_request"));
    if (!cop_init || !cop_reset || !cop_exit || !cop_request ||
        cop_init(driver->board, nullptr, 2) != 0) {
        fprintf(stderr, "bench-master: driver did not start\n");
        return 1;
    }

    std::vector<double> floor_runs, request_runs, ratios, timeout_cpu, timeout_wall;
    for (int run = 0; run < runs; ++run) {
        std::vector<double> rt;
        rt.reserve(exchanges);
        for (int i = 0; i < exchanges; ++i) {
            fcan_frame f{};
            f.id = kPing;
            f.len = 8;
            const double t0 = now_us();
            fcan_send(port, &f);
            if (!wait_for(port, kPong)) {
                fprintf(stderr, "bench-master: echo lost\n");
                return 1;
            }
            rt.push_back(now_us() - t0);
        }
        const double floor = median(rt);

        rt.clear();
        for (int i = 0; i < exchanges; ++i) {
            int16_t len = 8;
            uint8_t data[8];
            const double t0 = now_us();
            if (cop_request(kRequested, &len, data) != 0) {
                fprintf(stderr, "bench-master: request not answered\n");
                return 1;
            }
            rt.push_back(now_us() - t0);
        }
        // The raw participant saw every remote request and answer; drop them.
        fcan_frame skip;
        while (fcan_recv(port, &skip) == 1) {}
        const double request = median(rt);
        floor_runs.push_back(floor);
        request_runs.push_back(request);
        ratios.push_back(request / floor);
    }

    cop_reset(7);
    for (int run = 0; run < runs; ++run) {
        int16_t len = 0;
        uint8_t data[8];
        const double c0 = cpu_us(), t0 = now_us();
        const int32_t r = cop_request(kSilent, &len, data);
        timeout_cpu.push_back(cpu_us() - c0);
        timeout_wall.push_back(now_us() - t0);
        if (r != -50) fprintf(stderr, "bench-master: unexpected result %d\n", r);
    }

    fcan_frame quit{};
    quit.id = kQuit;
    fcan_send(port, &quit);
    waitpid(child, nullptr, 0);
    cop_exit();
    fcan_close(port);
    char ring[PATH_MAX];
    if (fcan_vbus_path(bus + 5, ring, sizeof ring) == 0) unlink(ring); // private bus: remove it

    printf("bench-master: %s, %d exchanges x %d runs on %s\n", driver->file, exchanges, runs, bus);
    printf("run  ping-pong median (us)  cop_request median (us)  ratio\n");
    for (int run = 0; run < runs; ++run)
        printf("%3d  %21.1f  %23.1f  %5.2f\n", run + 1, floor_runs[run], request_runs[run],
               ratios[run]);
    printf("median ratio cop_request / ping-pong: %.2f (goal < 1.5)\n", median(ratios));
    printf(
        "unanswered cop_request at index 7: wall %.1f ms, CPU %.2f ms (median of %d; goal < 10 "
        "ms)\n",
        median(timeout_wall) / 1000, median(timeout_cpu) / 1000, runs);
    return 0;
}
