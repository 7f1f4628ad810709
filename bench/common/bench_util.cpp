/*
 * Supplies timing, statistics and child process control for the benchmarks. A round trip
 * measurement forks an echo process on the same bus, waits for its ready byte, times numbered
 * pings against it, then ends it with a zero frame and reaps it. Helper programs are started in a
 * similar way, with a "ready" line on a pipe as the signal, and are ended by stop.
 */
#include "bench/common/bench_util.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hrtime.h"

namespace bench {

// Converted to double before multiplying, so the factor of a million cannot overflow the integer
// counter.
double now_us() { return double(plat_counter()) * 1e6 / double(plat_counter_frequency()); }

double cpu_us() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    auto us = [](const timeval &t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return us(u.ru_utime) + us(u.ru_stime);
}

// Sorts its own copy, so the caller's run order survives.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double lowest(const std::vector<double> &v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double highest(const std::vector<double> &v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

std::string spread(const std::vector<double> &v, const char *format) {
    char buf[160];
    // "%.1f" becomes "%.1f (%.1f to %.1f)", so the format must hold exactly one conversion, for a
    // double.
    const std::string f = std::string(format) + " (" + format + " to " + format + ")";
    std::snprintf(buf, sizeof buf, f.c_str(), median(v), lowest(v), highest(v));
    return buf;
}

uint64_t sleeps(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(tasks.c_str());
    if (!d) return 0;
    uint64_t sum = 0;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        FILE *f = std::fopen((tasks + "/" + e->d_name + "/status").c_str(), "r");
        if (!f) continue; // the thread ended meanwhile
        char line[256];
        unsigned long long n = 0;
        // The pattern must match from the start of the line, which keeps the
        // "nonvoluntary_ctxt_switches" line out of the sum.
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1) sum += n;
        std::fclose(f);
    }
    closedir(d);
    return sum;
}

std::string self_path() {
    char buf[4096];
    // readlink adds no terminating zero; one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

std::string self_dir() {
    const std::string s = self_path();
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

fcan_port *open_or_die(const char *prog, const std::string &bus) {
    int err = 0;
    fcan_port *p = fcan_open(bus.c_str(), &err);
    if (p == nullptr) {
        std::fprintf(stderr, "%s: %s\n", prog, fcan_last_error());
        std::exit(1);
    }
    return p;
}

void send_all(fcan_port *p, const fcan_frame &f) {
    while (fcan_send(p, &f) == -EAGAIN) {}
}

bool next_frame(fcan_port *p, fcan_frame *f, int64_t timeout_us) {
    for (;;) {
        const int r = fcan_recv(p, f);
        if (r == 1) return true;
        // A wake-up leads back to another receive, and each wait gets the full timeout anew.
        if (r < 0 || fcan_wait(p, timeout_us) <= 0) return false;
    }
}

pid_t start_echo(const char *prog, const std::string &bus, uint32_t pong_id, int64_t silence_us) {
    int ready[2];
    if (pipe(ready) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child opens a port of its own, and writes the byte only once it has joined, so no
        // ping can precede the listener.
        fcan_port *q = open_or_die(prog, bus);
        close(ready[0]);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        fcan_frame f;
        while (next_frame(q, &f, silence_us) && f.id != 0) {
            f.id = pong_id;
            fcan_send(q, &f);
        }
        fcan_close(q);
        // Skips the exit handlers and the flushing of output buffers copied from the parent, which
        // would print pending text twice.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking.
    close(ready[1]);
    char c;
    if (read(ready[0], &c, 1) != 1) std::exit(1);
    close(ready[0]);
    return pid;
}

// The zeroed frame has identifier 0, which ends the echo loop.
void end_echo(fcan_port *port, pid_t pid) {
    fcan_frame end{};
    fcan_send(port, &end);
    waitpid(pid, nullptr, 0);
}

std::vector<double> ping_times_us(const char *prog, fcan_port *port, int exchanges,
                                  uint32_t ping_id, uint32_t pong_id) {
    std::vector<double> rtt;
    // i also counts the 100 warm-up exchanges: 2000 exchanges send 2100 pings and return 2000
    // times.
    for (int i = 0; i < exchanges + 100; ++i) {
        fcan_frame f{};
        f.id = ping_id;
        f.len = 8;
        std::memcpy(f.data, &i, 4);
        const double t0 = now_us();
        send_all(port, f);
        fcan_frame r;
        do {
            if (!next_frame(port, &r, 5000000)) {
                std::fprintf(stderr, "%s: no pong\n", prog);
                std::exit(1);
            }
        } while (r.id != pong_id);
        if (i >= 100) rtt.push_back(now_us() - t0);
    }
    return rtt;
}

double ping_pong_us(const char *prog, const std::string &bus, int exchanges, uint32_t ping_id,
                    uint32_t pong_id) {
    // Lets the echo process end by itself after 2 s should the parent exit without sending the end
    // frame.
    constexpr int64_t kSilence = 2000000;
    fcan_port *p = open_or_die(prog, bus);
    const pid_t pid = start_echo(prog, bus, pong_id, kSilence);
    const std::vector<double> rtt = ping_times_us(prog, p, exchanges, ping_id, pong_id);
    end_echo(p, pid);
    fcan_close(p);
    return median(rtt);
}

pid_t start_ready(const char *prog, const std::vector<std::string> &args, std::string *first_line) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    // The pointers refer to the strings in args, which stay alive through the exec; execv needs
    // the closing null.
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        // Reached only if execv fails; the pipe then closes and the parent reports that the
        // program did not start.
        _exit(127);
    }
    close(out[1]);
    std::string seen;
    // Output is collected because one read may deliver only part of the "ready" line.
    while (seen.find("ready\n") == std::string::npos) {
        pollfd pf{out[0], POLLIN, 0};
        char buf[256];
        ssize_t n;
        if (poll(&pf, 1, 5000) <= 0 || (n = read(out[0], buf, sizeof buf)) <= 0) {
            std::fprintf(stderr, "%s: %s did not start\n", prog, args[0].c_str());
            std::exit(1);
        }
        seen.append(buf, size_t(n));
    }
    // Nobody reads the pipe from here on, so a helper that keeps writing to standard output would
    // get SIGPIPE.
    close(out[0]);
    if (first_line) *first_line = seen.substr(0, seen.find('\n'));
    return pid;
}

void stop(pid_t pid) {
    // kill treats 0 and negative ids as process groups, 0 being the benchmark's own.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace bench
