// The PDO window's list of received messages, open on a private virtual bus
// with the real master (masterapi, PCAN-Basic driver and stand-in):
//   - the bus's ping-pong round trip, measured in the same run as the
//     reference;
//   - the highest frame rate (ferrule-bus gen) the list keeps up with for a
//     whole run without losing, doubling or reordering a frame; the rates
//     are tried from low to high and the first failure ends the search;
//   - the CPU time of the process with the window open on an idle bus, next
//     to the same process without the window.
// Usage: bench-pdowindow [--seconds S] [--rates R1,R2,...] [--idle S] [--runs N]
#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/online/CANopenMaster.h"
#include "app/ui/DlgPDO.h"
#include "app/ui/DlgPDOSheet.h"
#include "app/ui/FerruleDoc.h"
#include "bench/common/bench_util.h"
#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"

namespace {

constexpr uint32_t kPingId = 0x100, kPongId = 0x101;

using bench::cpu_us;
using bench::median;
using bench::now_us;
using bench::spread;

fcan_port *open_or_die(const std::string &bus) {
    return bench::open_or_die("bench-pdowindow", bus);
}

void send(fcan_port *p, const fcan_frame &f) { bench::send_all(p, f); }

// Median ping-pong round trip with a forked echo process.
double round_trip_us(const std::string &bus, int exchanges) {
    int fds[2];
    if (pipe(fds) != 0) exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        fcan_port *q = open_or_die(bus);
        if (write(fds[1], "x", 1) != 1) _exit(1);
        fcan_frame f;
        while (bench::next_frame(q, &f, -1)) {
            if (f.id == kPingId) {
                f.id = kPongId;
                send(q, f);
            }
        }
        _exit(1);
    }
    char c;
    if (read(fds[0], &c, 1) != 1) exit(1);
    close(fds[0]);
    close(fds[1]);
    fcan_port *p = open_or_die(bus);
    const std::vector<double> rtt =
        bench::ping_times_us("bench-pdowindow", p, exchanges, kPingId, kPongId);
    fcan_close(p);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return median(rtt);
}

// ferrule-bus gen with `count` frames at `rate` frames/s; returns its pid.
pid_t start_gen(const std::string &bus, long count, long rate) {
    std::string prog = std::string(FERRULE_BIN_DIR) + "/ferrule-bus";
    std::string n = std::to_string(count), r = std::to_string(rate);
    pid_t pid = fork();
    if (pid == 0) {
        execl(prog.c_str(), prog.c_str(), "gen", bus.c_str(), "-n", n.c_str(), "-r", r.c_str(),
              "-i", "123", (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// Watches the rows the list shows: every message row must carry the running
// number and the counter that ferrule-bus gen put into the data bytes with
// one fixed offset (nothing lost, doubled or reordered before the row).
struct RowCheck {
    QAbstractItemModel *model = nullptr;
    long first = -1; // offset counter - running number
    long rows = 0;   // message rows seen
    long last = -1;  // last counter seen
    long errors = 0; // ERROR rows
    bool broken = false;

    void Attach(QAbstractItemModel *m) {
        model = m;
        QObject::connect(m, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex &, int a, int b) {
                             for (int i = a; i <= b; ++i) Row(i);
                         });
    }
    void Row(int i) {
        const QString no = model->index(i, 0).data().toString();
        if (no == QLatin1String("ERROR")) {
            ++errors;
            return;
        }
        // "00 01 02 03 00 00 00 00 ": the counter, least significant byte first.
        const QString bytes = model->index(i, 2).data().toString();
        long counter = 0;
        for (int b = 3; b >= 0; --b)
            counter = counter * 256 + bytes.mid(3 * b, 2).toLong(nullptr, 16);
        const long offset = counter - no.toLong();
        if (first < 0) first = offset;
        if (offset != first || counter <= last) {
            if (!broken)
                fprintf(stderr, "  first gap at row number %ld: counter %ld after %ld\n",
                        no.toLong(), counter, last);
            broken = true;
        }
        last = counter;
        ++rows;
    }
};

struct Setup {
    std::string bus;
    CCANopenMaster master;
    CFerruleDoc doc;
};

// One run at `rate` for `seconds`: true when the list showed the last frame
// and every frame before it was taken once and in order.
bool keeps_up(Setup &s, long rate, double seconds, double *cpu_share) {
    CDlgPDO dlg(&s.doc, &s.master);
    dlg.show();
    CDlgPDOQueuePage *page = dlg.Sheet()->QueuePage();
    dlg.Sheet()->setCurrentWidget(page);
    (void)QTest::qWaitFor([&] { return page->TimerActive(); }, 2000);
    RowCheck check;
    check.Attach(page->List()->model());
    const long count = long(double(rate) * seconds);
    const double c0 = cpu_us(), t0 = now_us();
    pid_t gen = start_gen(s.bus, count, rate);
    int status = 0;
    (void)QTest::qWaitFor([&] { return waitpid(gen, &status, WNOHANG) == gen; },
                          int(seconds * 1000 + 30000));
    (void)QTest::qWaitFor([&] { return check.last == count - 1; }, 3000);
    QTest::qWait(50);
    *cpu_share = (cpu_us() - c0) / (now_us() - t0);
    // The running number counts every message taken; the list may have been
    // cleared meanwhile, so the last row's number tells how many there were.
    const bool ok =
        !check.broken && check.first == 0 && check.last == count - 1 && check.errors == 0;
    if (!ok)
        fprintf(stderr, "  rate %ld: last counter %ld of %ld, offset %ld, broken %d, errors %ld\n",
                rate, check.last, count - 1, check.first, int(check.broken), check.errors);
    return ok;
}

// CPU share of one core while the event loop runs `seconds` on an idle bus.
double idle_cpu(double seconds) {
    const double c0 = cpu_us(), t0 = now_us();
    QTest::qWait(int(seconds * 1000));
    return (cpu_us() - c0) / (now_us() - t0);
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 10, idle = 10;
    int runs = 3;
    std::vector<long> rates{5000, 10000, 20000, 40000, 80000, 160000};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--idle")) idle = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--runs")) runs = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--rates")) {
            rates.clear();
            for (char *t = strtok(argv[i + 1], ","); t; t = strtok(nullptr, ","))
                rates.push_back(atol(t));
        } else {
            fprintf(
                stderr,
                "usage: bench-pdowindow [--seconds S] [--rates R1,R2,...] [--idle S] [--runs N]\n");
            return 2;
        }
    }
    char dir[] = "/tmp/ferrule-bench-pdo-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("FERRULE_VBUS_DIR", dir, 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    Setup s;
    s.bus = "vbus:bench-pdo-" + std::to_string(getpid());
    setenv("FERRULE_CAN_TRANSPORT", s.bus.c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", dir);
    QApplication app(argc, argv);

    if (!s.master.Initialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3, 0)) {
        fprintf(stderr, "bench-pdowindow: %s\n", s.master.GetErrorText());
        return 1;
    }
    if (!s.doc.ReadFile(QStringLiteral(FERRULE_PDO_DATA "/pdo-document.eds"))) return 1;

    std::vector<double> rtt, idleWith, idleWithout, best, perRtt, cpuAtBest;
    for (int run = 0; run < runs; ++run) {
        rtt.push_back(round_trip_us(s.bus, 2000));
        idleWithout.push_back(idle_cpu(idle));
        {
            CDlgPDO dlg(&s.doc, &s.master);
            dlg.show();
            dlg.Sheet()->setCurrentWidget(dlg.Sheet()->QueuePage());
            QTest::qWait(500);
            idleWith.push_back(idle_cpu(idle));
        }
        long passed = 0;
        double passedShare = 0;
        for (long rate : rates) {
            double share = 0;
            const bool ok = keeps_up(s, rate, seconds, &share);
            printf("run %d: %ld frames/s for %.0f s: %s (CPU %.0f%% of a core)\n", run + 1, rate,
                   seconds, ok ? "every frame listed" : "LOST", share * 100);
            fflush(stdout);
            if (!ok) break;
            passed = rate;
            passedShare = share;
        }
        best.push_back(double(passed));
        perRtt.push_back(double(passed) * rtt.back() / 1e6);
        cpuAtBest.push_back(passedShare * 100);
        printf(
            "run %d: round trip %.1f us; idle CPU %.2f%% with the window, %.2f%% without; highest "
            "rate kept up with %ld frames/s\n",
            run + 1, rtt.back(), idleWith.back() * 100, idleWithout.back() * 100, passed);
    }
    for (double &v : idleWith) v *= 100;
    for (double &v : idleWithout) v *= 100;
    printf("\n| Figure (median of %d runs, lowest to highest) | Value | Ratio |\n|---|---|---|\n",
           runs);
    printf("| Bus ping-pong round trip (reference) | %s us | 1 |\n", spread(rtt, "%.1f").c_str());
    printf("| Highest rate listed without loss for %.0f s | %s frames/s | %s frames per round "
           "trip |\n",
           seconds, spread(best, "%.0f").c_str(), spread(perRtt, "%.2f").c_str());
    printf("| CPU of the process at that rate | %s %% of a core | |\n",
           spread(cpuAtBest, "%.0f").c_str());
    printf("| CPU on an idle bus, window open (goal < 2%%) | %s %% of a core | |\n",
           spread(idleWith, "%.2f").c_str());
    printf("| CPU on an idle bus, no window | %s %% of a core | |\n",
           spread(idleWithout, "%.2f").c_str());
    s.master.Terminate();
    return 0;
}
