// Virtual bus figures that later protocol benchmarks are measured against:
//   - ping-pong round trip between two processes (median and 99th
//     percentile of several thousand exchanges, for several runs);
//   - one-way throughput from one process to another;
//   - CPU time of a participant that waits one second with nothing coming.
// Usage: bench-vbus [--runs N] [--exchanges N] [--frames N]
#include "bench/common/bench_util.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "platform/transport_internal.h"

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

fcan_port *open_or_die(const std::string &bus) { return bench::open_or_die("bench-vbus", bus); }

// In a child: joins the bus, then tells the parent through the pipe `ready`.
fcan_port *open_and_signal(const std::string &bus, const int ready[2]) {
    fcan_port *q = open_or_die(bus);
    close(ready[0]);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    return q;
}

// Waits for a frame and receives it; false after 5 s of silence.
bool next_frame(fcan_port *p, fcan_frame *f) { return bench::next_frame(p, f, 5000000); }

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    size_t i = size_t(q * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

using bench::median;

struct PingPong {
    double median_us, p99_us;
};

// The echo process answers every frame with id 0x581 by one with id 0x601
// and the same data until it receives id 0x000.
PingPong ping_pong(const std::string &bus, int exchanges) {
    fcan_port *p = open_or_die(bus);
    const pid_t pid = bench::start_echo("bench-vbus", bus, 0x601, 5000000);
    std::vector<double> rtt;
    rtt.reserve(size_t(exchanges));
    for (int i = 0; i < exchanges + 100; ++i) {
        fcan_frame f{};
        f.id = 0x581;
        f.len = 8;
        memcpy(f.data, &i, 4);
        double t0 = now_us();
        fcan_send(p, &f);
        fcan_frame r;
        if (!next_frame(p, &r)) {
            fprintf(stderr, "bench-vbus: no answer\n");
            exit(1);
        }
        double t1 = now_us();
        if (i >= 100) // the first exchanges warm up caches and pages
            rtt.push_back(t1 - t0);
    }
    bench::end_echo(p, pid);
    fcan_close(p);
    return {median(rtt), percentile(rtt, 0.99)};
}

struct Throughput {
    double sent_per_s, received_per_s;
    uint64_t lost;
};

// One process sends `frames` frames as fast as it can; another receives.
Throughput one_way(const std::string &bus, int frames) {
    int ready[2], result[2];
    if (pipe(ready) != 0 || pipe(result) != 0) exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        fcan_port *q = open_and_signal(bus, ready);
        fcan_frame f;
        uint64_t got = 0;
        double first = 0, last = 0;
        while (next_frame(q, &f)) {
            if (got++ == 0) first = now_us();
            last = now_us();
            uint32_t n;
            memcpy(&n, f.data, 4);
            if (n + 1 == uint32_t(frames)) break;
        }
        double out[3] = {double(got), last - first, double(fcan_overrun(q))};
        if (write(result[1], out, sizeof out) != sizeof out) _exit(1);
        _exit(0);
    }
    close(ready[1]);
    char c;
    if (read(ready[0], &c, 1) != 1) exit(1);
    fcan_port *p = open_or_die(bus);
    double t0 = now_us();
    for (int i = 0; i < frames; ++i) {
        fcan_frame f{};
        f.id = 0x181;
        f.len = 8;
        memcpy(f.data, &i, 4);
        while (fcan_send(p, &f) != 0) {}
    }
    double t1 = now_us();
    double in[3] = {0, 1, 0};
    if (read(result[0], in, sizeof in) != sizeof in) exit(1);
    waitpid(pid, nullptr, 0);
    fcan_close(p);
    return {double(frames) / (t1 - t0) * 1e6, in[0] / (in[1] > 0 ? in[1] : 1) * 1e6,
            uint64_t(in[2])};
}

// CPU time (user + system, microseconds) of a participant waiting `ms`.
double idle_cpu_us(const std::string &bus, int ms) {
    fcan_port *p = open_or_die(bus);
    const double before = bench::cpu_us();
    fcan_wait(p, int64_t(ms) * 1000);
    const double cpu = bench::cpu_us() - before;
    fcan_close(p);
    return cpu;
}

// The same figure for a plain sleep, as the reference: on virtual machines
// the accounting itself charges some CPU time to a sleeping process.
double sleep_cpu_us(int ms) {
    const double before = bench::cpu_us();
    plat_sleep_ms(uint32_t(ms));
    return bench::cpu_us() - before;
}

} // namespace

int main(int argc, char **argv) {
    int runs = 5, exchanges = 5000, frames = 200000;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
        else if (strcmp(argv[i], "--exchanges") == 0 && i + 1 < argc)
            exchanges = std::max(100, atoi(argv[++i]));
        else if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::max(1000, atoi(argv[++i]));
        else {
            fprintf(stderr, "Usage: bench-vbus [--runs N] [--exchanges N] [--frames N]\n");
            return 2;
        }
    }
    // A private directory, removed at the end, unless one is chosen.
    char tmpl[] = "/tmp/bench-vbus-XXXXXX";
    const bool own_dir = getenv("FERRULE_VBUS_DIR") == nullptr;
    if (own_dir) {
        if (mkdtemp(tmpl) == nullptr) return 1;
        setenv("FERRULE_VBUS_DIR", tmpl, 1);
    }
    const std::string bus = "vbus:bench-" + std::to_string(getpid());

    std::vector<double> med, p99, sent, recvd, idle, sleeping;
    uint64_t lost = 0;
    for (int r = 0; r < runs; ++r) {
        PingPong pp = ping_pong(bus, exchanges);
        Throughput t = one_way(bus, frames);
        double cpu = idle_cpu_us(bus, 1000);
        double ref = sleep_cpu_us(1000);
        printf(
            "run %d: round trip median %.1f us, p99 %.1f us; sent %.0f frames/s, received %.0f "
            "frames/s, "
            "lost %llu; idle wait 1 s: %.0f us CPU (plain sleep: %.0f us)\n",
            r + 1, pp.median_us, pp.p99_us, t.sent_per_s, t.received_per_s,
            (unsigned long long)t.lost, cpu, ref);
        fflush(stdout);
        sleeping.push_back(ref);
        med.push_back(pp.median_us);
        p99.push_back(pp.p99_us);
        sent.push_back(t.sent_per_s);
        recvd.push_back(t.received_per_s);
        idle.push_back(cpu);
        lost += t.lost;
    }
    printf("\nMedian of %d runs (%d exchanges, %d one-way frames each):\n", runs, exchanges,
           frames);
    printf("| Figure | Value |\n|---|---|\n");
    printf("| Ping-pong round trip, median | %.1f us |\n", median(med));
    printf("| Ping-pong round trip, 99th percentile | %.1f us |\n", median(p99));
    printf("| One-way wake-up (half the median round trip) | %.1f us |\n", median(med) / 2);
    printf("| One-way throughput, sender | %.0f frames/s |\n", median(sent));
    printf("| One-way throughput, receiver | %.0f frames/s |\n", median(recvd));
    printf("| Frames lost by the receiver, all runs | %llu |\n", (unsigned long long)lost);
    printf("| CPU time of a participant waiting 1 s with no traffic | %.0f us |\n", median(idle));
    printf("| CPU time of a plain 1 s sleep (reference) | %.0f us |\n", median(sleeping));
    printf("| One-way throughput per median round trip (frames per round trip) | %.2f |\n",
           median(recvd) * median(med) / 1e6);

    if (own_dir) {
        char path[4200];
        if (fcan_vbus_path(bus.c_str() + 5, path, sizeof path) == 0) unlink(path);
        rmdir(tmpl);
    }
    return 0;
}
