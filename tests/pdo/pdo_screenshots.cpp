// Renders the PDO window and the device information sheet to PNG files for
// the manual, against ferrule-devsim on a private virtual bus:
//   pdo-screenshots DIR
// writes DIR/pdo-window-mapping.png, DIR/pdo-window-received.png and
// DIR/device-info.png.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/online/CANopenMaster.h"
#include "app/online/CANopenNode.h"
#include "app/ui/DlgDeviceInfoSheet.h"
#include "app/ui/DlgPDO.h"
#include "app/ui/DlgPDOSheet.h"
#include "app/ui/FerruleDoc.h"
#include "masterapi/masterapi.h"
#include "tests/devsim/sim_process.h"

namespace {

// The wait runs the event loop, so pending painting and timers are handled before the widget is
// grabbed. A failed save is reported and returned, not fatal.
bool Save(QWidget &w, const QString &path) {
    QTest::qWait(100);
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pdo-screenshots DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char vbus[] = "/tmp/ferrule-shots-XXXXXX";
    if (!mkdtemp(vbus)) return 1;
    const std::string bus = "vbus:shots";
    setenv("FERRULE_VBUS_DIR", vbus, 1);
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    setenv("FERRULE_BIN", FERRULE_BIN_DIR, 1);
    // Qt picks its platform plugin when QApplication is constructed, so this has to be set before
    // that. The other variables are inherited by the child processes started later.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", vbus);
    QApplication app(argc, argv);

    SimProcess sim;
    if (!sim.start({"--bus", bus, FERRULE_PDO_DATA "/pdo-device.eds", "--id", "1"})) return 1;
    CCANopenMaster master;
    CCANopenNode *node = nullptr;
    if (!master.Initialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3, 0) ||
        !master.AddNode(1, &node))
        return 1;
    CFerruleDoc doc;
    if (!doc.ReadFile(QStringLiteral(FERRULE_PDO_DATA "/pdo-document.eds"))) return 1;
    doc.SetNode(node, 1);

    bool ok = true;
    {
        // The block destroys the dialog before the node is detached and the master terminated
        // below, as it holds pointers to both doc and master.
        CDlgPDO dlg(&doc, &master);
        dlg.resize(620, 560);
        dlg.show();
        dlg.findChild<QPushButton *>("start")->click();
        auto *list = dlg.findChild<QComboBox *>("pdoList");
        list->setCurrentIndex(list->findText(QStringLiteral("TxPDO1")));
        dlg.findChild<QRadioButton *>("hexadecimal")->click();
        dlg.Sheet()->setCurrentIndex(1);
        ok &= Save(dlg, dir + QStringLiteral("/pdo-window-mapping.png"));

        list->setCurrentIndex(list->findText(QStringLiteral("RxPDO2")));
        // The received list runs its timer only once its page is shown, so the page is opened
        // before any traffic is made.
        dlg.Sheet()->setCurrentWidget(dlg.Sheet()->QueuePage());
        QTest::qWait(50);
        // RxPDO2 maps an Unsigned16 and an Unsigned8, so the two values are sent as 21 43 07.
        dlg.findChild<QLineEdit *>("data")->setText(QStringLiteral("0x4321 7"));
        dlg.findChild<QPushButton *>("transmit")->click();
        // A few frames from another participant, then a request answered.
        const std::string prog = std::string(FERRULE_BIN_DIR) + "/ferrule-bus";
        if (pid_t pid = fork(); pid == 0) {
            execl(prog.c_str(), prog.c_str(), "gen", bus.c_str(), "-n", "12", "-r", "200", "-i",
                  "2A5", "-l", "4", (char *)nullptr);
            // Reached only if execl fails; _exit leaves the child without running the exit
            // handlers copied from the Qt parent.
            _exit(127);
        } else {
            // Polling with WNOHANG keeps events running, so the window goes on reading frames
            // while the generator works.
            QTest::qWaitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 5000);
        }
        dlg.findChild<QPushButton *>("sync")->click();
        QTest::qWait(100);
        ok &= Save(dlg, dir + QStringLiteral("/pdo-window-received.png"));
    }
    {
        CDlgDeviceInfoSheet sheet(&doc);
        sheet.show();
        ok &= Save(sheet, dir + QStringLiteral("/device-info.png"));
        sheet.Pages()->setCurrentIndex(2);
        ok &= Save(sheet, dir + QStringLiteral("/device-info-pdos.png"));
    }
    // Detaches the document from the node before the master that supplied it shuts down.
    doc.SetNode(nullptr, 0);
    master.Terminate();
    sim.stop();
    return ok ? 0 : 1;
}
