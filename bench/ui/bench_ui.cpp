// bench-ui: the desktop program under the offscreen platform.
//
//   bench-ui [RUNS [open|read]]   (default 5 runs, both parts; every figure
//                                  is the median of RUNS runs, with the
//                                  lowest and the highest run)
//
// 1. Opening generated EDS files of 1 000 and 10 000 objects until the tree
//    is shown, against reading the same file alone (the reader's share);
//    the growth of the time per object from 1 000 to 10 000 objects; the
//    peak resident memory of a fresh process that opens the file, minus
//    that of a fresh process that starts the program and opens nothing.
// 2. Picking every entry of a device with 100 entries in the tree, against
//    the virtual bus's ping-pong round trip measured in the same run (the
//    reference), split into what a pick is made of: the same picks in an
//    offline document (filling the form, no bus), the picks connected to a
//    simulated node (the form and the SDO read of the value), and the same
//    100 reads made straight through masterapi.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/files/CANopenReader.h"
#include "bench/common/bench_util.h"
#include "app/model/CANopen.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/DlgConnect.h"
#include "app/ui/DlgInterface.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/FerruleView.h"
#include "app/ui/LeftView.h"
#include "app/ui/MainFrame.h"
#include "app/ui/UiPrompt.h"
#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"

namespace {

constexpr const char *kProg = "bench-ui";

using bench::median;
using bench::now_us;
using bench::self_dir;
using bench::self_path;
using bench::spread;

// Picks every object item of the active document's tree; the time per pick
// in us, and in `filled` how many picks left a value in the form.  Each
// caller picks twice and keeps the second pass: the first one pays for what
// the program sets up on first use (the form's widgets, fonts).
double PickAll(CFerruleApp &app, int *filled) {
    CChildFrame *f = app.MainFrame()->ActiveChildFrame();
    QTreeWidgetItem *root = f->LeftView()->topLevelItem(0);
    QLineEdit *value = f->ParameterView()->findChild<QLineEdit *>("parameterValue");
    std::vector<QTreeWidgetItem *> items; // every object item, wherever it is grouped
    for (QTreeWidgetItemIterator it(root); *it; ++it) {
        uint32_t n = 0;
        if (ParseItemLabel((*it)->text(0), n) && (*it)->childCount() == 0) items.push_back(*it);
    }
    *filled = 0;
    const double t0 = now_us();
    for (QTreeWidgetItem *item : items) {
        f->LeftView()->Pick(item);
        *filled += !value->text().isEmpty();
    }
    return items.empty() ? 0 : (now_us() - t0) / double(items.size());
}

// `count` objects: every fifth a VAR, the others RECORDs with ten entries.
void Generate(const std::string &path, int count) {
    CCANopen root;
    for (int n = 0; n < count; ++n) {
        CCANopenObject *o = root.AddObject(uint16_t(0x2000 + n));
        o->SetObjectName("Generated object " + std::to_string(n));
        const bool var = n % 5 == 0;
        o->SetObjectCode(var ? OBJECTCODE_VAR : OBJECTCODE_RECORD);
        o->SetDataType(CANOPEN_UNSIGNED32);
        const int entries = var ? 1 : 10;
        for (int e = 0; e < entries; ++e) {
            CCANopenObjectEntry *en = o->AddEntry(uint8_t(e));
            en->SetParameterName(e == 0 && !var ? "Number of entries"
                                                : "Parameter " + std::to_string(e));
            en->SetDataType(e == 0 && !var ? CANOPEN_UNSIGNED8 : CANOPEN_UNSIGNED32);
            en->SetAccess(ACCESS_RW);
            en->SetDefaultValue(e == 0 && !var ? "9" : "0x12345678");
            en->SetLowLimit("0");
            en->SetHighLimit("0xFFFFFFFF");
        }
    }
    if (!root.WriteEds(path)) {
        std::fprintf(stderr, "bench-ui: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Answers every prompt: the interface dialog picks `board` at 250 kbit/s,
// the connect dialog takes `node` (0: offline).
void AnswerPrompts(const QString &board, int node) {
    CUiPrompt::SetHandler([board, node](const CUiPrompt::Request &r) -> CUiPrompt::Answer {
        if (auto *d = qobject_cast<CDlgInterface *>(r.dialog)) {
            const auto items = d->Tree()->findItems(board, Qt::MatchExactly | Qt::MatchRecursive);
            if (items.isEmpty()) return {QDialog::Rejected, {}};
            d->Tree()->setCurrentItem(items.first());
            d->findChild<QComboBox *>("baudrate")->setCurrentIndex(3);
            d->findChild<QPushButton *>("ok")->click();
            return {d->result(), {}};
        }
        if (auto *d = qobject_cast<CDlgConnect *>(r.dialog)) {
            if (node == 0) return {QDialog::Rejected, {}};
            d->NodeIdField()->setText(QString::number(node));
            d->findChild<QPushButton *>("connect")->click();
            return {d->result(), {}};
        }
        if (r.kind == CUiPrompt::Kind::Message) {
            std::fprintf(stderr, "bench-ui: message: %s\n", r.text.toLocal8Bit().constData());
            return {QMessageBox::Ok, {}};
        }
        return {0, {}};
    });
}

// Child mode: start the program, open `file` (none: nothing), exit.
int OpenOnly(int argc, char **argv, const char *file) {
    QApplication qapp(argc, argv);
    AnswerPrompts(QString(), 0);
    CFerruleApp app;
    app.InitInstance({}, false);
    if (file && !app.OpenDocumentFile(QString::fromLocal8Bit(file))) return 1;
    QApplication::processEvents();
    // The peak so far, for PeakKb.
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) std::fputs(line, stdout);
        std::fclose(f);
    }
    app.ExitInstance();
    return 0;
}

// Peak resident memory (kB) of a child running OpenOnly, as the child
// reports it (VmHWM belongs to the child's own address space; the rusage of
// a spawned child would count the pages of this process too).
long PeakKb(const std::string &file) {
    const std::string cmd =
        "'" + self_path() + "' --open-only " + (file.empty() ? "" : "'" + file + "'");
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, p)) std::sscanf(line, "VmHWM: %ld", &kb);
    return pclose(p) == 0 ? kb : -1;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 2 && std::strcmp(argv[1], "--open-only") == 0)
        return OpenOnly(argc, argv, argc > 2 ? argv[2] : nullptr);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs < 1) {
        std::fprintf(stderr, "usage: bench-ui [RUNS]\n");
        return 2;
    }
    QTemporaryDir tmp;
    qputenv("XDG_CONFIG_HOME", tmp.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", tmp.path().toLocal8Bit());
    const std::string dir = tmp.path().toStdString();
    const std::string bus = "vbus:bench-ui-" + std::to_string(getpid());
    qputenv("FERRULE_VBUS_DIR", QByteArray::fromStdString(dir + "/vbus"));
    qputenv("FERRULE_CAN_TRANSPORT", QByteArray::fromStdString(bus));
    qputenv("FERRULE_PCANBASIC_CONF", "");
    QApplication qapp(argc, argv);

    const std::string part = argc > 2 ? argv[2] : "";
    // 1. Opening.
    if (part != "read") {
        std::printf(
            "| Objects | Read alone | Open until the tree is shown | Ratio | Per object | Peak "
            "memory "
            "|\n"
            "|---|---|---|---|---|---|\n");
        double perObject[2] = {};
        const int sizes[2] = {1000, 10000};
        for (int s = 0; s < 2; ++s) {
            const std::string file = dir + "/gen" + std::to_string(sizes[s]) + ".eds";
            Generate(file, sizes[s]);
            std::vector<double> read, open, ratio;
            for (int run = 0; run < runs; ++run) {
                {
                    CCANopen root;
                    const double t0 = now_us();
                    if (!ReadDescriptionFile(file, root)) return 1;
                    read.push_back(now_us() - t0);
                }
                AnswerPrompts(QString(), 0);
                CFerruleApp app;
                app.InitInstance({}, false);
                const double t0 = now_us();
                if (!app.OpenDocumentFile(QString::fromStdString(file))) return 1;
                QApplication::processEvents(); // the window painted with its tree
                open.push_back(now_us() - t0);
                ratio.push_back(open.back() / read.back());
                app.ExitInstance();
            }
            const long peak = PeakKb(file), idle = PeakKb(std::string());
            perObject[s] = median(open) / sizes[s];
            for (double &t : read) t /= 1000;
            for (double &t : open) t /= 1000;
            std::printf("| %d | %s ms | %s ms | %s | %.2f us | %.1f MB (+%.1f MB over an idle start) "
                        "|\n",
                        sizes[s], spread(read, "%.1f").c_str(), spread(open, "%.1f").c_str(),
                        spread(ratio, "%.2f").c_str(), perObject[s], peak / 1024.0,
                        (peak - idle) / 1024.0);
        }
        std::printf(
            "\nGrowth of the time per object from 1 000 to 10 000 objects: %.2f (goal <= 1.5)\n\n",
            perObject[1] / perObject[0]);
    }
    if (part == "open") return 0;

    // 2. Reading 100 entries from the parameter view.
    const std::string eds = dir + "/hundred.eds";
    {
        CCANopen root;
        for (int n = 0; n < 100; ++n) {
            CCANopenObject *o = root.AddObject(uint16_t(0x2000 + n));
            o->SetObjectName("Value " + std::to_string(n));
            o->SetObjectCode(OBJECTCODE_VAR);
            o->SetDataType(CANOPEN_UNSIGNED32);
            CCANopenObjectEntry *e = o->AddEntry(0);
            e->SetParameterName("Value " + std::to_string(n));
            e->SetDataType(CANOPEN_UNSIGNED32);
            e->SetAccess(ACCESS_RO);
            e->SetDefaultValue(std::to_string(n));
        }
        if (!root.WriteEds(eds)) return 1;
    }
    const pid_t sim = bench::start_ready(kProg, {self_dir() + "/ferrule-devsim", "--quiet", "--bus",
                                                 bus, eds, "--id", "5", "--heartbeat", "0"});
    // The simulator goes with this program, however it ends.
    struct SimGuard {
        pid_t pid;
        ~SimGuard() { bench::stop(pid); }
    } guard{sim};
    std::vector<double> rtt, offline, online, direct, offRatio, onRatio, directRatio;
    for (int run = 0; run < runs; ++run) {
        rtt.push_back(bench::ping_pong_us(kProg, bus, 1000, 0x0F0, 0x0F1));
        int filled = 0;
        {
            AnswerPrompts(QString(), 0);
            CFerruleApp app;
            app.InitInstance({}, false);
            if (!app.OpenDocumentFile(QString::fromStdString(eds))) return 1;
            PickAll(app, &filled);
            offline.push_back(PickAll(app, &filled));
            app.ExitInstance();
        }
        AnswerPrompts(QStringLiteral("PCAN-USB (channel 1)"), 5);
        CFerruleApp app;
        app.InitInstance({}, true);
        if (!app.Master().IsInitialized()) {
            std::fprintf(stderr, "bench-ui: the interface did not open\n");
            return 1;
        }
        if (!app.OpenDocumentFile(QString::fromStdString(eds))) return 1;
        PickAll(app, &filled);
        online.push_back(PickAll(app, &filled));
        if (filled != 100) {
            std::fprintf(stderr, "bench-ui: %d of 100 entries read\n", filled);
            return 1;
        }
        const double t0 = now_us();
        for (int n = 0; n < 100; ++n) {
            uint32_t v = 0;
            if (!CANopenReadUnsigned32(5, uint16_t(0x2000 + n), 0, &v)) {
                std::fprintf(stderr, "bench-ui: direct read of %X failed\n", 0x2000 + n);
                return 1;
            }
        }
        direct.push_back((now_us() - t0) / 100);
        app.ExitInstance();
        offRatio.push_back(offline.back() / rtt.back());
        onRatio.push_back(online.back() / rtt.back());
        directRatio.push_back(direct.back() / rtt.back());
        std::fprintf(stderr,
                     "run %d: round trip %.1f us, offline pick %.1f us, pick with read %.1f us, "
                     "read alone %.1f us\n",
                     run + 1, rtt.back(), offline.back(), online.back(), direct.back());
    }
    std::printf("| Figure (median of %d runs, lowest to highest) | Time | Ratio to the round trip "
                "|\n|---|---|---|\n",
                runs);
    std::printf("| Bus ping-pong round trip (two processes), reference | %s us | 1 |\n",
                spread(rtt, "%.1f").c_str());
    std::printf("| SDO read of one entry straight through masterapi | %s us | %s |\n",
                spread(direct, "%.1f").c_str(), spread(directRatio, "%.2f").c_str());
    std::printf("| One entry picked offline (the form filled, no bus) | %s us | %s |\n",
                spread(offline, "%.1f").c_str(), spread(offRatio, "%.1f").c_str());
    std::printf("| One entry picked connected (the form and the read) | %s us | %s |\n",
                spread(online, "%.1f").c_str(), spread(onRatio, "%.1f").c_str());
    return 0;
}
