// Virtual bus stress: a long series of round trips between two processes,
// looking for the rare slow one that a lost wake-up would cause (a sleeper
// that misses its frame and is rescued only by the next frame or by its
// one-second recheck).
//   - ping-pong between two processes, N round trips (default 1 000 000), on
//     an idle machine and again with one busy process per core: median,
//     99.99th percentile, maximum, and the count above 1 ms and above 10 ms;
//   - what a wake-up costs a sender when nobody sleeps (senders always wake,
//     so that a wrong sleeper count cannot leave anyone deaf): the median
//     time of one send with no reader, as a ratio to the round trip.
// Usage: bench-vbus-stress [--round-trips N] [--load N] [--no-idle]
#include "bench/common/bench_util.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "platform/transport_internal.h"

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

using bench::now_us;

fcan_port *open_or_die(const std::string &bus) {
    return bench::open_or_die("bench-vbus-stress", bus);
}

// Waits for a frame and receives it; false after 5 s of silence.
bool next_frame(fcan_port *p, fcan_frame *f) { return bench::next_frame(p, f, 5000000); }

struct Result {
    uint64_t count = 0;
    double median_us = 0, p9999_us = 0, max_us = 0;
    uint64_t over_1ms = 0, over_10ms = 0;
};

// The echo process answers every frame by one with id 0x601 until it
// receives id 0x000.
Result round_trips(const std::string &bus, uint64_t count) {
    fcan_port *p = open_or_die(bus);
    const pid_t pid = bench::start_echo("bench-vbus-stress", bus, 0x601, 5000000);
    // Times in units of 0.1 us in a compact array: a million round trips
    // stay a few megabytes.
    std::vector<uint32_t> rtt;
    rtt.reserve(count);
    Result res;
    for (uint64_t i = 0; i < count + 1000; ++i) {
        fcan_frame f{};
        f.id = 0x581;
        f.len = 8;
        memcpy(f.data, &i, 8);
        const double t0 = now_us();
        fcan_send(p, &f);
        fcan_frame r;
        if (!next_frame(p, &r)) {
            fprintf(stderr, "bench-vbus-stress: no answer within 5 s (round trip %llu)\n",
                    (unsigned long long)i);
            exit(1);
        }
        const double dt = now_us() - t0;
        if (i < 1000) continue; // warm-up
        rtt.push_back(uint32_t(std::min(dt * 10, 4e9)));
        if (dt > 1000) ++res.over_1ms;
        if (dt > 10000) ++res.over_10ms;
    }
    bench::end_echo(p, pid);
    fcan_close(p);
    std::sort(rtt.begin(), rtt.end());
    res.count = rtt.size();
    res.median_us = rtt[rtt.size() / 2] / 10.0;
    res.p9999_us = rtt[std::min(rtt.size() - 1, size_t(double(rtt.size()) * 0.9999))] / 10.0;
    res.max_us = rtt.back() / 10.0;
    return res;
}

// Median time of one send with nobody reading or asleep: the lock, the
// slot copy and the wake-up system call that finds no sleeper.
double lone_send_us(const std::string &bus) {
    fcan_port *p = open_or_die(bus);
    std::vector<double> per;
    for (int run = 0; run < 9; ++run) {
        const int n = 20000;
        const double t0 = now_us();
        for (int i = 0; i < n; ++i) {
            fcan_frame f{};
            f.id = 0x181;
            f.len = 8;
            fcan_send(p, &f);
        }
        per.push_back((now_us() - t0) / n);
    }
    fcan_close(p);
    std::sort(per.begin(), per.end());
    return per[per.size() / 2];
}

std::vector<pid_t> start_load(int n) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            volatile uint64_t x = 0;
            for (;;) x = x + 1;
        }
        pids.push_back(pid);
    }
    return pids;
}

void stop_load(const std::vector<pid_t> &pids) {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

void report(const char *what, const Result &r) {
    printf("| %s | %llu | %.1f us | %.1f us (%.1f x) | %.1f us (%.0f x) | %llu | %llu |\n", what,
           (unsigned long long)r.count, r.median_us, r.p9999_us, r.p9999_us / r.median_us, r.max_us,
           r.max_us / r.median_us, (unsigned long long)r.over_1ms, (unsigned long long)r.over_10ms);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    uint64_t count = 1000000;
    long load = sysconf(_SC_NPROCESSORS_ONLN);
    bool idle = true;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--round-trips") == 0 && i + 1 < argc)
            count = std::max(1000ull, strtoull(argv[++i], nullptr, 10));
        else if (strcmp(argv[i], "--load") == 0 && i + 1 < argc)
            load = std::max(0L, atol(argv[++i]));
        else if (strcmp(argv[i], "--no-idle") == 0) idle = false;
        else {
            fprintf(stderr, "Usage: bench-vbus-stress [--round-trips N] [--load N] [--no-idle]\n");
            return 2;
        }
    }
    char tmpl[] = "/tmp/bench-vbus-stress-XXXXXX";
    const bool own_dir = getenv("FERRULE_VBUS_DIR") == nullptr;
    if (own_dir) {
        if (mkdtemp(tmpl) == nullptr) return 1;
        setenv("FERRULE_VBUS_DIR", tmpl, 1);
    }
    const std::string bus = "vbus:stress-" + std::to_string(getpid());

    printf(
        "| Machine | Round trips | Median (reference) | 99.99th percentile | Maximum | "
        "Above 1 ms | Above 10 ms |\n|---|---:|---:|---:|---:|---:|---:|\n");
    fflush(stdout);
    Result quiet;
    if (idle) {
        quiet = round_trips(bus, count);
        report("idle", quiet);
    }
    if (load > 0) {
        auto pids = start_load(int(load));
        Result busy = round_trips(bus, count);
        stop_load(pids);
        const std::string what = "loaded (" + std::to_string(load) + " busy processes)";
        report(what.c_str(), busy);
    }
    const double send = lone_send_us(bus);
    const double ref = idle ? quiet.median_us : 0;
    printf("\nOne send with nobody reading (lock, slot, wake-up without sleeper): %.2f us", send);
    if (ref > 0) printf(" = %.3f of the idle median round trip", send / ref);
    printf("\n");

    if (own_dir) {
        char path[4200];
        if (fcan_vbus_path(bus.c_str() + 5, path, sizeof path) == 0) unlink(path);
        rmdir(tmpl);
    }
    return 0;
}
