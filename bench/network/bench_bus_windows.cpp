// The bus windows on a private virtual bus with the real master (masterapi,
// PCAN-Basic driver and stand-in):
//   - the bus's ping-pong round trip, measured in the same run as the
//     reference;
//   - the trace window: the highest rate of `ferrule-bus gen` it keeps for a
//     whole run without losing, doubling or reordering a frame, and its CPU
//     time per frame, with decoding on and off;
//   - the plot window polling 8 entries of a ferrule-devsim node 10 times a
//     second: its CPU time per poll.
// Usage: bench-buswindows [--seconds S] [--rates R1,R2,...] [--runs N]
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/online/CANopenMaster.h"
#include "app/ui/PlotWidget.h"
#include "app/ui/PlotWindow.h"
#include "app/ui/TraceWindow.h"
#include "bench/common/bench_util.h"
#include "platform/co_proto.h"

namespace {

// Each run times a ping-pong round trip, then steps the frame rate up against a fresh trace
// window, first with decoding off and then on, and ends with a plot window polling a simulated
// node. Frames come from a separate generator process, while waits in this process run the Qt
// event loop so that the windows can work meanwhile. One master, started after the environment is
// set and terminated after the last window is gone, serves all runs. Per-run values collect in
// vectors, whose medians form the closing table.
constexpr const char *kProg = "bench-buswindows";

pid_t start_gen(const std::string &bus, long count, long rate) {
    // The argument strings are built before the fork, so the child has nothing to do but exec.
    const std::string prog = std::string(FERRULE_BIN_DIR) + "/ferrule-bus";
    const std::string n = std::to_string(count), r = std::to_string(rate);
    pid_t pid = fork();
    if (pid == 0) {
        execl(prog.c_str(), prog.c_str(), "gen", bus.c_str(), "-n", n.c_str(), "-r", r.c_str(),
              "-i", "123", (char *)nullptr);
        // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    return pid;
}

// The counter ferrule-bus gen puts into data bytes 0-3.
long counter(const net::TraceRecord &r) {
    // Least significant byte first: bytes 10 27 00 00 (hex) give 0x2710, that is 10000.
    const uint8_t *d = r.frame.data;
    return long(d[0]) | long(d[1]) << 8 | long(d[2]) << 16 | long(d[3]) << 24;
}

// One run at `rate`: true when the trace kept every frame once and in order.
bool keeps_up(long rate, double seconds, bool decode, const std::string &bus, double *cpu_share) {
    // A new window for each rate keeps the records of one rate out of the next one's check.
    CTraceWindow w;
    w.findChild<QCheckBox *>("decode")->setChecked(decode);
    w.show();
    QTest::qWait(100);
    // Clearing has to come before the generator starts, because the check below expects record 0
    // to carry counter 0.
    w.OnClear();
    // 2000 frames/s for 5 s makes 10000 frames, with counters 0 to 9999.
    const long count = long(double(rate) * seconds);
    const double c0 = bench::cpu_us(), t0 = bench::now_us();
    pid_t gen = start_gen(bus, count, rate);
    // WNOHANG lets the wait poll for the generator's end while the event loop keeps running; a
    // blocking waitpid would stall the window under test. The limit is the sending time plus 30 s.
    int status = 0;
    (void)QTest::qWaitFor([&] { return waitpid(gen, &status, WNOHANG) == gen; },
                          int(seconds * 1000 + 30000));
    // The generator can end before the window has taken its last frames, so up to 3 s more are
    // allowed for counter count - 1 to appear. The empty test keeps size() - 1 from wrapping
    // around. A timeout needs no handling here, as the check below then fails.
    const net::TraceStore &s = w.Model()->Store();
    (void)QTest::qWaitFor([&] { return !s.empty() && counter(s.at(s.size() - 1)) == count - 1; },
                          3000);
    // Leaves time for surplus frames to arrive, which the size comparison then catches.
    QTest::qWait(50);
    *cpu_share = (bench::cpu_us() - c0) / (bench::now_us() - t0);
    // The right size together with counter i at position i rules out loss, doubling and
    // reordering: counters 0, 1, 3 fail at i = 2. The model must also show as many rows as the
    // store holds.
    bool ok = long(s.size()) == count && w.Model()->rowCount() == int(count);
    for (size_t i = 0; ok && i < s.size(); ++i) ok = counter(s.at(i)) == long(i);
    if (!ok)
        fprintf(stderr, "  rate %ld: %zu frames kept of %ld\n", rate, s.size(), count);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 5;
    int runs = 3;
    // Rates belong in ascending order, since the search stops at the first one that fails.
    std::vector<long> rates{2000, 4000, 8000, 16000, 32000, 64000};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--runs")) runs = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--rates")) {
            rates.clear();
            // strtok cuts the argument in place: "1000,2000" yields 1000, then 2000.
            for (char *t = strtok(argv[i + 1], ","); t; t = strtok(nullptr, ","))
                rates.push_back(atol(t));
        } else {
            fprintf(stderr, "usage: %s [--seconds S] [--rates R1,R2,...] [--runs N]\n", kProg);
            return 2;
        }
    }
    char dir[] = "/tmp/ferrule-bench-buswin-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("FERRULE_VBUS_DIR", dir, 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    const std::string bus = "vbus:bench-buswin-" + std::to_string(getpid());
    // Set before the master is initialized and inherited by the child processes; the process id in
    // the name keeps concurrent benchmarks on separate buses.
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    // Qt picks its platform plugin when QApplication is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", dir);
    QApplication app(argc, argv);
    CCANopenMaster master;
    if (!master.Initialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3, 0)) {
        fprintf(stderr, "%s: %s\n", kProg, master.GetErrorText());
        return 1;
    }

    // The index into best and perFrame is the decode flag: 0 for off, 1 for on.
    std::vector<double> rtt, best[2], perFrame[2], perPoll;
    for (int run = 0; run < runs; ++run) {
        rtt.push_back(bench::ping_pong_us(kProg, bus, 2000, 0x100, 0x101));
        for (int decode = 0; decode < 2; ++decode) {
            long passed = 0;
            double share = 0, shareAtPassed = 0;
            for (long rate : rates) {
                const bool ok = keeps_up(rate, seconds, decode != 0, bus, &share);
                printf("run %d, decoding %s: %ld frames/s: %s (CPU %.0f%% of a core)\n", run + 1,
                       decode ? "on" : "off", rate, ok ? "every frame kept" : "LOST",
                       share * 100);
                fflush(stdout);
                if (!ok) break;
                passed = rate;
                // Kept apart from share, which a failing higher rate overwrites. A share of 0.08
                // at 16000 frames/s gives 0.08 * 1e6 / 16000 = 5 us per frame.
                shareAtPassed = share;
            }
            // Stays 0 when even the first rate fails; the time per frame is then recorded as 0
            // too, avoiding a division by zero.
            best[decode].push_back(double(passed));
            // CPU microseconds per frame at the highest rate kept.
            perFrame[decode].push_back(passed ? shareAtPassed * 1e6 / double(passed) : 0);
        }
        // The plot polling 8 entries of a simulated node 10 times a second.
        const pid_t sim = bench::start_ready(
            kProg, {std::string(FERRULE_BIN_DIR) + "/ferrule-devsim",
                    FERRULE_SAMPLES "/demo-device.eds", "--id", "5"});
        {
            // The inner scope destroys the plot before the simulated node it polls is stopped.
            CPlotWindow plot;
            const struct {
                uint16_t index;
                uint8_t sub;
                uint16_t type;
            } entries[8] = {{0x1000, 0, CO_DEFTYPE_UNSIGNED32}, {0x1001, 0, CO_DEFTYPE_UNSIGNED8},
                            {0x1017, 0, CO_DEFTYPE_UNSIGNED16}, {0x1018, 1, CO_DEFTYPE_UNSIGNED32},
                            {0x1018, 2, CO_DEFTYPE_UNSIGNED32}, {0x1018, 3, CO_DEFTYPE_UNSIGNED32},
                            {0x1018, 4, CO_DEFTYPE_UNSIGNED32}, {0x1018, 0, CO_DEFTYPE_UNSIGNED8}};
            for (const auto &e : entries) plot.AddPolled(5, e.index, e.sub, e.type, QString());
            plot.SetPeriod(100);
            plot.show();
            // Keeps opening the window and the first polls out of the measurement.
            QTest::qWait(500);
            const size_t before = plot.Plot()->Points(0).size();
            const double c0 = bench::cpu_us();
            QTest::qWait(int(seconds * 1000));
            const double cpu = bench::cpu_us() - c0;
            // The points added to the first curve stand for polls of all eight entries. 50 polls
            // make 400 reads, so 20000 us of CPU time would be 50 us per read.
            const size_t polls = plot.Plot()->Points(0).size() - before;
            perPoll.push_back(polls ? cpu / double(polls * 8) : 0);
            printf("run %d: plot: %zu polls of 8 entries in %.0f s, CPU %.1f us per entry read\n",
                   run + 1, polls, seconds, perPoll.back());
        }
        bench::stop(sim);
        printf("run %d: round trip %.1f us\n", run + 1, rtt.back());
    }

    auto spread = [](std::vector<double> v) {
        return QString::asprintf("%.3g-%.3g", *std::min_element(v.begin(), v.end()),
                                 *std::max_element(v.begin(), v.end()))
            .toStdString();
    };
    const double r = bench::median(rtt);
    printf("\n| Figure (median of %d runs; range) | Value | Ratio to the round trip |\n"
           "|---|---|---|\n", runs);
    printf("| Bus ping-pong round trip (reference) | %.1f us (%s) | 1 |\n", r, spread(rtt).c_str());
    for (int decode = 1; decode >= 0; --decode) {
        const double b = bench::median(best[decode]), f = bench::median(perFrame[decode]);
        // Frames/s times microseconds / 1e6: 16000 frames/s at a 50 us round trip is 0.8 frames.
        printf("| Trace, decoding %s: highest rate kept without loss for %.0f s | %.0f frames/s "
               "(%s) | %.2f frames per round trip |\n",
               decode ? "on" : "off", seconds, b, spread(best[decode]).c_str(), b * r / 1e6);
        // At 5 us per frame, 10000 frames take 50000 us of each second, or 5% of a core.
        printf("| Trace, decoding %s: CPU per frame at that rate | %.2f us (%s); %.0f%% of a "
               "core per 10 000 frames/s | %.3f |\n",
               decode ? "on" : "off", f, spread(perFrame[decode]).c_str(), f * 1e4 / 1e6 * 100,
               f / r);
    }
    const double p = bench::median(perPoll);
    // 8 entries 10 times a second are 80 reads, so 50 us per read is 0.4% of a core. Changing the
    // entry count or the period means changing this 80 as well.
    printf("| Plot, 8 entries polled 10 times a second: CPU per entry read | %.1f us (%s); %.1f%% "
           "of a core | %.2f |\n",
           p, spread(perPoll).c_str(), p * 80 / 1e6 * 100, p / r);
    master.Terminate();
    return 0;
}
