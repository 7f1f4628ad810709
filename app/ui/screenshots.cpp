// ferrule-screenshots: runs the desktop program on the offscreen platform
// against a device on the bus and saves pictures of the main window and of
// each dialog, for the manual and for the demo on machines without a
// display.  Every dialog is answered through the prompt seam, so nothing
// waits for a person.
//
//   ferrule-screenshots OUTDIR FILE NODE-ID BOARD BAUD-INDEX
//
// FILE is opened and connected to NODE-ID with BOARD ("PCAN-USB (channel
// 1)") at BAUD-INDEX as the interface.  The profile is the one of
// $XDG_CONFIG_HOME: run it with a temporary one.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QListWidget>
#include <QEventLoop>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "app/ui/AboutDlg.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/DlgConnect.h"
#include "app/ui/DlgDeviceInfoSheet.h"
#include "app/ui/DlgInterface.h"
#include "app/ui/DlgNodeSettings.h"
#include "app/ui/DlgPDO.h"
#include "app/ui/DlgPDOSheet.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/FerruleView.h"
#include "app/ui/LeftView.h"
#include "app/ui/MainFrame.h"
#include "app/ui/NetworkWindow.h"
#include "app/ui/PlotWindow.h"
#include "app/ui/TraceWindow.h"
#include "app/ui/UiPrompt.h"

namespace {

QString g_out;
QStringList g_written;
QStringList g_messages;

void Save(QWidget *w, const char *name) {
    w->adjustSize();
    w->show();
    QApplication::processEvents();
    const QString path = QDir(g_out).filePath(QLatin1String(name));
    if (w->grab().save(path)) g_written << path;
    w->hide();
}

// A message box as the user would see it.
void SaveMessage(const CUiPrompt::Request &r, const char *name) {
    QMessageBox box(r.icon, QStringLiteral("Ferrule"), r.text, r.buttons);
    KeepMessageLinesWhole(box, r.text);
    Save(&box, name);
}

// Runs the event loop for `ms` milliseconds.
void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The PDO window: the first transmit PDO requested, then the received list
// after the first receive PDO was sent and a few frames came from
// ferrule-bus beside the program.
void SavePdoWindow(CDlgPDO *d) {
    d->adjustSize(); // as it first opens
    d->show();
    d->findChild<QPushButton *>("start")->click();
    auto *list = d->findChild<QComboBox *>("pdoList");
    const int tx = list->findText(QStringLiteral("TxPDO1"));
    if (tx >= 0) list->setCurrentIndex(tx);
    d->findChild<QRadioButton *>("hexadecimal")->click();
    d->Sheet()->setCurrentIndex(1);
    Wait(100);
    const QString path = QDir(g_out).filePath(QStringLiteral("pdo-window-mapping.png"));
    if (d->grab().save(path)) g_written << path;

    const int rx = list->findText(QStringLiteral("RxPDO1"));
    if (rx >= 0) list->setCurrentIndex(rx);
    d->Sheet()->setCurrentWidget(d->Sheet()->QueuePage());
    Wait(50);
    QStringList values;
    for (int i = 0; i < d->Mapping().Rows(); ++i)
        values << QStringLiteral("0x%1").arg(0x55 + i, 2, 16);
    d->findChild<QLineEdit *>("data")->setText(values.join(QLatin1Char(' ')));
    d->findChild<QPushButton *>("transmit")->click();
    QProcess bus;
    bus.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ferrule-bus"),
              {"gen", "-", "-n", "12", "-r", "200", "-i", "2A5", "-l", "4"});
    for (int i = 0; i < 200 && !bus.waitForFinished(10); ++i) QApplication::processEvents();
    Wait(100);
    const QString received = QDir(g_out).filePath(QStringLiteral("pdo-window-received.png"));
    if (d->grab().save(received)) g_written << received;
}

QTreeWidgetItem *Find(QTreeWidget *tree, const QString &label) {
    const auto f = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
    return f.isEmpty() ? nullptr : f.first();
}

// A window of its own at `w` x `h`, as it is on screen.
void SaveWindow(QWidget *window, int w, int h, const char *name) {
    // A bus window is a dock of the main window: floated for its picture.
    if (QDockWidget *dock = CMainFrame::DockOf(window)) {
        dock->setFloating(true);
        dock->resize(w, h);
        dock->show();
    }
    window->resize(w, h);
    window->show();
    QApplication::processEvents();
    const QString path = QDir(g_out).filePath(QLatin1String(name));
    if (window->grab().save(path)) g_written << path;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: ferrule-screenshots OUTDIR FILE NODE-ID BOARD BAUD-INDEX\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    const int nodeId = atoi(argv[3]);
    const QString board = QString::fromLocal8Bit(argv[4]);
    const int baud = atoi(argv[5]);
    QDir().mkpath(g_out);
    QApplication::setStyle(QStringLiteral("Fusion"));

    const char *nextMessage = nullptr; // name of the picture of the next message box
    CUiPrompt::SetHandler([&](const CUiPrompt::Request &r) -> CUiPrompt::Answer {
        if (r.kind == CUiPrompt::Kind::Message) {
            g_messages << r.text;
            if (nextMessage) SaveMessage(r, nextMessage);
            nextMessage = nullptr;
            return {
                int(r.defaultButton != QMessageBox::NoButton ? r.defaultButton : QMessageBox::Ok),
                {}};
        }
        if (r.kind == CUiPrompt::Kind::OpenUrl) return {33, {}};
        if (r.kind != CUiPrompt::Kind::Dialog) return {0, {}};
        if (auto *d = qobject_cast<CDlgInterface *>(r.dialog)) {
            if (QTreeWidgetItem *item = Find(d->Tree(), board)) d->Tree()->setCurrentItem(item);
            d->findChild<QComboBox *>("baudrate")->setCurrentIndex(baud);
            Save(d, "interface-dialog.png");
            d->findChild<QPushButton *>("ok")->click();
            return {d->result(), {}};
        }
        if (auto *d = qobject_cast<CDlgConnect *>(r.dialog)) {
            d->NodeIdField()->setText(QString::number(nodeId));
            if (auto items =
                    d->List()->findItems(QString::asprintf("Node %i", nodeId), Qt::MatchExactly);
                !items.isEmpty())
                d->List()->setCurrentItem(items.first());
            Save(d, "connect-dialog.png");
            d->findChild<QPushButton *>("connect")->click();
            return {d->result(), {}};
        }
        if (auto *d = qobject_cast<CDlgNodeSettings *>(r.dialog)) {
            Save(d, "node-settings-dialog.png");
            return {QDialog::Rejected, {}};
        }
        if (auto *d = qobject_cast<CDlgPDO *>(r.dialog)) {
            SavePdoWindow(d);
            return {QDialog::Rejected, {}};
        }
        if (auto *d = qobject_cast<CDlgDeviceInfoSheet *>(r.dialog)) {
            Save(d, "device-info.png");
            d->Pages()->setCurrentIndex(2);
            Save(d, "device-info-pdos.png");
            return {QDialog::Accepted, {}};
        }
        if (auto *d = qobject_cast<CAboutDlg *>(r.dialog)) {
            Save(d, "about.png");
            d->ShowInfo();
            return {QDialog::Accepted, {}};
        }
        if (auto *d = qobject_cast<CInfoDlg *>(r.dialog)) {
            Save(d, "info.png");
            return {QDialog::Accepted, {}};
        }
        return {QDialog::Rejected, {}};
    });

    CFerruleApp app;
    if (!app.InitInstance({}, true)) return 1;
    CMainFrame *frame = app.MainFrame();
    // The sizes the user first sees: the main window and the document
    // window as they open.
    CFerruleDoc *doc = app.OpenDocumentFile(file);
    if (!doc) {
        std::fprintf(stderr, "ferrule-screenshots: %s could not be read\n", argv[2]);
        return 1;
    }
    CChildFrame *child = frame->ActiveChildFrame();
    QApplication::processEvents();

    // A value read: the device name, picked as with the mouse.
    CLeftView *tree = child->LeftView();
    QTreeWidgetItem *item = Find(tree, QStringLiteral("1008: Manufacturer device name"));
    if (!item && tree->topLevelItem(0)) item = tree->topLevelItem(0)->child(0);
    if (item) {
        tree->setCurrentItem(item);
        tree->Pick(item);
    }
    QApplication::processEvents();
    const QString value = child->ParameterView()->findChild<QLineEdit *>("parameterValue")->text();
    if (frame->grab().save(QDir(g_out).filePath("main-window.png")))
        g_written << QDir(g_out).filePath("main-window.png");

    nextMessage = "properties.png";
    frame->Action("Properties")->trigger();
    frame->Action("NodeSettings")->trigger();
    frame->Action("About")->trigger();
    frame->Action("PdoWindow")->trigger();
    frame->Action("DeviceInfo")->trigger();

    // The bus windows: the nodes after a scan and a few heartbeats (the
    // script starts nodes 6 and 7 beside node 5), the trace of the same
    // frames, and a plot of a polled entry.
    frame->Action("TraceWindow")->trigger();
    frame->Action("NetworkWindow")->trigger();
    frame->NetworkWindow()->OnScan();
    Wait(2500);
    frame->NetworkWindow()->View()->selectRow(0);
    SaveWindow(frame->NetworkWindow(), 900, 300, "network-window.png");
    frame->TraceWindow()->Tick();
    frame->TraceWindow()->View()->scrollToBottom();
    SaveWindow(frame->TraceWindow(), 1000, 460, "trace-window.png");
    if (QTreeWidgetItem *hb = Find(tree, QStringLiteral("1017: Producer heartbeat time"))) {
        tree->setCurrentItem(hb);
        tree->Pick(hb);
    }
    child->ParameterView()->Plot();
    frame->PlotWindow()->SetPeriod(50);
    Wait(2000);
    SaveWindow(frame->PlotWindow(), 760, 380, "plot-window.png");

    std::printf("value read: %s\n", value.toLocal8Bit().constData());
    for (const QString &m : g_messages)
        if (m.startsWith(QStringLiteral("Can")))
            std::printf("message: %s\n", m.toLocal8Bit().constData());
    for (const QString &p : g_written) std::printf("%s\n", p.toLocal8Bit().constData());
    app.ExitInstance();
    return value.isEmpty() ? 1 : 0;
}
