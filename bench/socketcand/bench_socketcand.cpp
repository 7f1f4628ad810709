// bench-socketcand: a bus on another machine, here on the loopback.  A
// private virtual bus with ferrule-devsim is offered by `ferrule-bus serve`;
// each run measures, against a reference on the virtual bus itself in the
// same run:
//   - expedited SDO reads through masterapi library 500 over the transport
//     socketcand:127.0.0.1:PORT/BUS, against the same reads on the virtual
//     bus directly;
//   - frames per second through the server, both ways (a participant of the
//     virtual bus to a remote client, a remote client to the virtual bus),
//     every frame counted and checked in order, against one participant to
//     another on the virtual bus;
//   - the CPU time of a remote connection that waits 1 s with no traffic,
//     the client's and the server's (all its threads), against a plain 1 s
//     sleep.
// Prints each run and the medians with their spread (Markdown).
//
//   bench-socketcand [--runs N] [--reads N] [--frames N]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
#include "tests/common/child_process.h"
#include "tests/devsim/sim_process.h"

namespace {

constexpr const char *kProg = "bench-socketcand";

using bench::cpu_us;
using bench::median;
using bench::now_us;
using bench::self_dir;
using bench::spread;

[[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "%s: %s (error %d)\n", kProg, what, int(CANopenGetLastError()));
    std::exit(1);
}

// Median microseconds of an expedited read of 1000h on node 5 through library 500
// opened on `transport`.
double reads_us(const std::string &transport, int count) {
    setenv("FERRULE_CAN_TRANSPORT", transport.c_str(), 1);
    if (CANopenInitialize(CANOPEN_LIB_SOCKETCAN, 0, nullptr, 3) != 1)
        die("CANopenInitialize(500) failed");
    uint32_t v;
    for (int i = 0; i < 50; ++i) CANopenReadUnsigned32(5, 0x1000, 0, &v); // warm up
    // The median read: on a shared machine the mean follows the moments
    // another process holds the core.
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const double t0 = now_us();
        if (CANopenReadUnsigned32(5, 0x1000, 0, &v) != 1) die("read failed");
        times.push_back(now_us() - t0);
    }
    CANopenTerminate();
    return median(times);
}

struct Flow {
    double per_s = 0; // frames per second at the receiver
    long lost = 0;    // frames missing or out of order
};

// `frames` numbered frames sent from a child process on `from` to this
// process on `to`, as fast as the sender's port takes them.
Flow flow(const std::string &from, const std::string &to, int frames) {
    fcan_port *rx = bench::open_or_die(kProg, to);
    const pid_t child = fork();
    if (child < 0) die("fork failed");
    if (child == 0) {
        fcan_port *tx = bench::open_or_die(kProg, from);
        usleep(200000); // the server's participant for a new client joins the bus
        fcan_frame f{};
        f.id = 0x181;
        f.len = 8;
        for (int i = 0; i < frames; ++i) {
            std::memcpy(f.data, &i, sizeof i);
            bench::send_all(tx, f);
        }
        fcan_close(tx); // sends what is still pending
        _exit(0);
    }
    Flow out;
    int expect = 0, got = 0;
    double first = 0, last = 0;
    fcan_frame f;
    while (got < frames && bench::next_frame(rx, &f, 2000000)) {
        if (f.id != 0x181 || f.len != 8) continue;
        last = now_us();
        if (got++ == 0) first = last;
        int n;
        std::memcpy(&n, f.data, sizeof n);
        if (n != expect) ++out.lost;
        expect = n + 1;
    }
    waitpid(child, nullptr, 0);
    fcan_close(rx);
    out.lost += frames - got;
    out.per_s = got > 1 ? (got - 1) / ((last - first) / 1e6) : 0;
    return out;
}

// CPU time of every thread of process `pid` so far, microseconds (the
// scheduler's nanosecond account, /proc/PID/task/TID/schedstat).
double process_cpu_us(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            FILE *f = std::fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
            if (!f) continue;
            unsigned long long ns = 0;
            if (std::fscanf(f, "%llu", &ns) == 1) total += double(ns) / 1000.0;
            std::fclose(f);
        }
        closedir(d);
    }
    return total;
}

struct Idle {
    double client_us, server_us, sleep_us;
};

Idle idle(const std::string &remote, pid_t server) {
    fcan_port *p = bench::open_or_die(kProg, remote);
    usleep(100000);
    const double s0 = process_cpu_us(server), c0 = cpu_us();
    const double end = now_us() + 1e6;
    fcan_frame f;
    while (now_us() < end) {
        if (fcan_recv(p, &f) == 1) continue;
        fcan_wait(p, int64_t(end - now_us()) + 1);
    }
    Idle out{cpu_us() - c0, process_cpu_us(server) - s0, 0};
    fcan_close(p);
    const double z0 = cpu_us();
    usleep(1000000);
    out.sleep_us = cpu_us() - z0;
    return out;
}

int option(int argc, char **argv, const char *name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = option(argc, argv, "--runs", 5);
    const int count = option(argc, argv, "--reads", 1000);
    const int frames = option(argc, argv, "--frames", 100000);
    if (runs < 1 || count < 10 || frames < 100) {
        std::fprintf(stderr, "usage: %s [--runs N] [--reads N>=10] [--frames N>=100]\n", kProg);
        return 2;
    }
    const std::string name = "bench-socketcand-" + std::to_string(getpid());
    const std::string bus = "vbus:" + name;
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    setenv("FERRULE_BIN", self_dir().c_str(), 1);

    SimProcess sim;
    if (!sim.start(
            {"--quiet", FERRULE_SAMPLES "/demo-device.eds", "--id", "5", "--heartbeat", "0"}))
        die("ferrule-devsim did not start");
    ChildProcess server;
    if (!server.launch(
            {self_dir() + "/ferrule-bus", "serve", bus, "--listen", "127.0.0.1:0", "--no-beacon"},
            5000, [](const std::string &s) { return s.find('\n') != std::string::npos; }))
        die("ferrule-bus serve did not start");
    const size_t at = server.output().find("127.0.0.1:");
    if (at == std::string::npos) die("ferrule-bus serve printed no address");
    const std::string remote =
        "socketcand:127.0.0.1:" + std::to_string(std::atoi(server.output().c_str() + at + 10)) +
        "/" + name;

    std::vector<double> direct, through, read_ratio, vbus_fps, out_fps, in_fps, out_ratio, in_ratio,
        client_idle, server_idle, plain_sleep;
    long lost = 0;
    std::printf(
        "| Run | Read direct / remote, median (ratio) | Frames/s: virtual bus; bus to client; "
        "client to bus (lost) | Idle 1 s CPU: client / server / plain sleep |\n");
    std::printf("|---|---|---|---|\n");
    for (int run = 0; run < runs; ++run) {
        const double d = reads_us(bus, count);
        const double r = reads_us(remote, count);
        setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
        const Flow v = flow(bus, bus, frames);
        const Flow o = flow(bus, remote, frames);
        const Flow i = flow(remote, bus, frames);
        const Idle z = idle(remote, server.pid());
        direct.push_back(d);
        through.push_back(r);
        read_ratio.push_back(r / d);
        vbus_fps.push_back(v.per_s);
        out_fps.push_back(o.per_s);
        in_fps.push_back(i.per_s);
        out_ratio.push_back(o.per_s / v.per_s);
        in_ratio.push_back(i.per_s / v.per_s);
        client_idle.push_back(z.client_us);
        server_idle.push_back(z.server_us);
        plain_sleep.push_back(z.sleep_us);
        lost += v.lost + o.lost + i.lost;
        std::printf(
            "| %d | %.1f / %.1f us (%.2f) | %.0f; %.0f; %.0f (%ld, %ld, %ld) | %.0f / %.0f / "
            "%.0f us |\n",
            run + 1, d, r, r / d, v.per_s, o.per_s, i.per_s, v.lost, o.lost, i.lost, z.client_us,
            z.server_us, z.sleep_us);
        std::fflush(stdout);
    }
    server.stop();
    sim.stop();

    std::printf("\n| Figure (median of %d runs, lowest to highest) | Value | Ratio |\n", runs);
    std::printf("|---|---|---|\n");
    std::printf(
        "| expedited read on the virtual bus, median of each run (reference) | %s us | 1 |\n",
        spread(direct, "%.1f").c_str());
    std::printf("| expedited read through the remote bus (goal: ratio at most 3) | %s us | %s |\n",
                spread(through, "%.1f").c_str(), spread(read_ratio, "%.2f").c_str());
    std::printf(
        "| frames per second, one participant to another on the virtual bus "
        "(reference) | %s | 1 |\n",
        spread(vbus_fps, "%.0f").c_str());
    std::printf("| frames per second, bus to remote client (goal at least 32000) | %s | %s |\n",
                spread(out_fps, "%.0f").c_str(), spread(out_ratio, "%.2f").c_str());
    std::printf("| frames per second, remote client to bus (goal at least 32000) | %s | %s |\n",
                spread(in_fps, "%.0f").c_str(), spread(in_ratio, "%.2f").c_str());
    std::printf("| frames lost in all runs (%d per flow) | %ld | |\n", frames, lost);
    std::printf(
        "| CPU of an idle remote connection for 1 s: client | %s us | %s x a plain "
        "1 s sleep (%s us) |\n",
        spread(client_idle, "%.0f").c_str(),
        [&] {
            std::vector<double> q;
            for (size_t k = 0; k < client_idle.size(); ++k)
                q.push_back(client_idle[k] / std::max(plain_sleep[k], 1.0));
            return spread(q, "%.1f");
        }()
            .c_str(),
        spread(plain_sleep, "%.0f").c_str());
    std::printf("| CPU of an idle remote connection for 1 s: server | %s us | |\n",
                spread(server_idle, "%.0f").c_str());
    return lost == 0 ? 0 : 3;
}
