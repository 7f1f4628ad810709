// The network and trace windows against three ferrule-devsim nodes with
// heartbeats on the test's private virtual bus: one stopped from the
// network window, one killed, one raising an emergency.  The windows show
// what `ferrule-bus monitor` and `dump --decode` show for the same story,
// they share the frames with every other reader of the driver queue, and
// the trace survives a save and a load as a can-utils log.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QHeaderView>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/online/FrameTap.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/DlgConnect.h"
#include "app/ui/FerruleView.h"
#include "app/ui/LeftView.h"
#include "app/ui/PlotWidget.h"
#include "app/ui/PlotWindow.h"
#include "masterapi/masterapi.h"
#include "app/ui/DlgConfigureNetwork.h"
#include "platform/can_transport.h"
#include "app/ui/DlgInterface.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/NetworkWindow.h"
#include "app/ui/TraceWindow.h"
#include "tests/devsim/sim_process.h"
#include "tests/ui/ui_fixture.h"

namespace {

const QString kBoard = QStringLiteral("PCAN-USB (channel 1)");
const std::string kEds = FERRULE_SAMPLES "/demo-device.eds";

int ChooseBoard(CDlgInterface *d) {
    const auto items = d->Tree()->findItems(kBoard, Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_FALSE(items.isEmpty()) << "the stand-in's board is listed";
    if (items.isEmpty()) return QDialog::Rejected;
    d->Tree()->setCurrentItem(items.first());
    d->findChild<QComboBox *>("baudrate")->setCurrentIndex(3); // 250 kbit/s
    d->findChild<QPushButton *>("ok")->click();
    return d->result();
}

class UiNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("FERRULE_PCANBASIC_CONF", "");
        ClearProfile();
        prompts.ThenDialog<CDlgInterface>(ChooseBoard);
        app = std::make_unique<CFerruleApp>();
        ASSERT_TRUE(app->InitInstance({}, true));
        ASSERT_TRUE(app->Master().IsInitialized());
        frame = app->MainFrame();
    }
    void TearDown() override { app.reset(); }

    // Every row of the network window as "node|state|count|emergency".
    QString Row(uint8_t node) {
        CNodeTableModel *m = frame->NetworkWindow()->Model();
        if (!m->Table().row(node).present) return {};
        return QStringList{m->Text(node, CNodeTableModel::ColNode),
                           m->Text(node, CNodeTableModel::ColState),
                           m->Text(node, CNodeTableModel::ColEmcyCount),
                           m->Text(node, CNodeTableModel::ColEmcy)}
            .join(u'|');
    }
    QStringList TraceTexts() {
        CTraceModel *m = frame->TraceWindow()->Model();
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) out << m->Text(r, CTraceModel::ColText);
        return out;
    }
    void Select(uint8_t node) {
        CNetworkWindow *w = frame->NetworkWindow();
        for (int r = 0; r < w->Model()->rowCount(); ++r)
            if (w->Model()->NodeAt(r) == node) w->View()->selectRow(r);
    }

    PromptRecorder prompts;
    QTemporaryDir dir;
    std::unique_ptr<CFerruleApp> app;
    CMainFrame *frame = nullptr;
};

TEST_F(UiNetwork, NodesStatesEmergenciesAndTheTrace) {
    // Both windows open with no document, from the View menu.
    frame->Action("NetworkWindow")->trigger();
    frame->Action("TraceWindow")->trigger();
    CNetworkWindow *net = frame->NetworkWindow();
    CTraceWindow *trace = frame->TraceWindow();
    ASSERT_NE(net, nullptr);
    ASSERT_NE(trace, nullptr);
    // A third reader, as the PDO window opens one: it sees every frame too.
    const int other = FrameTap::Open(100000);

    SimProcess a, b, c;
    ASSERT_TRUE(a.start({kEds, "--id", "2", "--heartbeat", "100"}));
    ASSERT_TRUE(b.start({kEds, "--id", "3", "--heartbeat", "100"}));
    ASSERT_TRUE(c.start({kEds, "--id", "4", "--heartbeat", "100", "--emergency", "300:0x4210"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Row(2).startsWith("2|PRE-OPERATIONAL|0|") && Row(4).contains("|1|"); }, 10000))
        << Row(2).toStdString() << "\n"
        << Row(4).toStdString();

    // Stop node 2 with the window's button for one node.
    Select(2);
    ASSERT_EQ(net->SelectedNode(), 2);
    net->findChild<QPushButton *>("stopOne")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Row(2) == "2|STOPPED|0|"; }, 10000)) << Row(2).toStdString();
    b.stop(); // node 3 falls silent
    ASSERT_TRUE(QTest::qWaitFor([&] { return Row(3) == "3|lost|0|"; }, 10000)) << Row(3).toStdString();
    QTest::qWait(200); // a few more heartbeats of the others

    EXPECT_EQ(Row(2), "2|STOPPED|0|");
    EXPECT_EQ(Row(3), "3|lost|0|");
    EXPECT_EQ(Row(4), "4|PRE-OPERATIONAL|1|4210h device temperature [temperature], register 09h "
                      "(generic, temperature), manufacturer 53 49 4D 00 04");
    EXPECT_EQ(Row(5), "");

    // The trace decodes as dump --decode does.
    const QStringList texts = TraceTexts();
    for (const char *piece :
         {"boot-up node 2", "heartbeat node 3: PRE-OPERATIONAL", "heartbeat node 2: STOPPED",
          "EMCY node 4: 4210h device temperature [temperature], register 09h (generic, "
          "temperature), manufacturer 53 49 4D 00 04"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(piece))) << piece;

    // The other reader got the same frames, but for what this program sent
    // (the NMT command), which the trace shows as such.
    a.stop();
    c.stop();
    QTest::qWait(50);
    trace->Tick();
    std::vector<CTapFrame> seen(200000);
    const net::TraceStore &store = trace->Model()->Store();
    size_t received = 0, sent = 0;
    for (size_t r = 0; r < store.size(); ++r) (store.at(r).sent ? sent : received)++;
    EXPECT_EQ(FrameTap::Read(other, seen.data(), seen.size()), received);
    EXPECT_EQ(sent, 1u) << "the NMT stop";
    FrameTap::Close(other);

    // Filters by node and kind.
    trace->findChild<QComboBox *>("nodeFilter")->setCurrentIndex(4);
    trace->findChild<QComboBox *>("kindFilter")->setCurrentIndex(int(net::Kind::Emcy) + 1);
    ASSERT_EQ(TraceTexts().size(), 1);
    EXPECT_TRUE(TraceTexts()[0].startsWith("EMCY node 4: 4210h"));
    trace->findChild<QComboBox *>("kindFilter")->setCurrentIndex(0);
    const QStringList four = TraceTexts();
    EXPECT_GT(four.size(), 3);
    for (const QString &t : four) EXPECT_TRUE(t.contains("node 4")) << t.toStdString();
    trace->findChild<QComboBox *>("nodeFilter")->setCurrentIndex(0);

    // Find selects the next matching row.
    trace->findChild<QLineEdit *>("find")->setText("STOPPED");
    trace->OnFind();
    const QModelIndexList sel = trace->View()->selectionModel()->selectedRows();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(trace->Model()->Text(sel[0].row(), CTraceModel::ColText), "heartbeat node 2: STOPPED");

    // Save, clear, load: the same rows.
    trace->findChild<QCheckBox *>("pause")->setChecked(true);
    const QStringList before = TraceTexts();
    const QString log = dir.filePath("trace.log");
    ASSERT_TRUE(trace->Save(log));
    trace->OnClear();
    EXPECT_EQ(trace->Model()->rowCount(), 0);
    ASSERT_TRUE(trace->Load(log));
    EXPECT_EQ(TraceTexts(), before);

    // A log with lines that are no classic frame: the others load, and the
    // status names how many were skipped and the first.
    QFile bad(dir.filePath("bad.log"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("(1.000000) can0 701#05\n(2.0) can0 701#5\n(2.5) can0 123##1AA\n"
              "(3.000000) can0 20000004#0004000000000000\n");
    bad.close();
    ASSERT_TRUE(trace->Load(bad.fileName()));
    EXPECT_EQ(TraceTexts(), QStringList({"heartbeat node 1: OPERATIONAL",
                                         "error frame: controller-problem{rx-error-warning}; "
                                         "controller error warning"}));
    const QString status = trace->findChild<QLabel *>("status")->text();
    EXPECT_TRUE(status.contains("2 lines skipped (first: line 2: data bytes are pairs of hex digits)"))
        << status.toStdString();
    EXPECT_EQ(trace->Model()->Text(1, CTraceModel::ColId), "ERR 004");
}

// What the user reads in the trace: every data byte, remote and 29-bit
// frames from others, the SDO requests this program sends beside their
// answers (marked TX), and times of arrival also for frames that came
// while the window was closed.
TEST_F(UiNetwork, TraceShowsEveryFrameAsItCame) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({kEds, "--id", "5"}));
    frame->Action("TraceWindow")->trigger();
    CTraceWindow *trace = frame->TraceWindow();
    fcan_port *port = fcan_open(nullptr, nullptr);
    ASSERT_NE(port, nullptr) << fcan_last_error();
    auto send = [&](uint32_t id, uint8_t flags, std::vector<uint8_t> data) {
        fcan_frame f{};
        f.id = id;
        f.flags = flags;
        f.len = uint8_t(data.size());
        std::copy(data.begin(), data.end(), f.data);
        ASSERT_EQ(fcan_send(port, &f), 0);
    };
    send(0x70C, FCAN_FLAG_RTR, {});
    send(0x1ABCDEF0, FCAN_FLAG_EFF, {0x00, 0x11});
    send(0x7E5, 0, {0x4C, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    uint32_t type = 0;
    ASSERT_TRUE(CANopenReadUnsigned32(5, 0x1000, 0, &type));
    QTest::qWait(50);
    trace->Tick();

    CTraceModel *m = trace->Model();
    auto row = [&](const QString &id) {
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->Text(r, CTraceModel::ColId) == id) return r;
        return -1;
    };
    const int remote = row("70C"), ext = row("1ABCDEF0"), lss = row("7E5");
    const int request = row("605"), answer = row("585");
    QStringList ids;
    for (int r = 0; r < m->rowCount(); ++r) ids << m->Text(r, CTraceModel::ColId);
    ASSERT_GE(remote, 0) << ids.join(u' ').toStdString();
    ASSERT_GE(ext, 0);
    ASSERT_GE(lss, 0);
    ASSERT_GE(request, 0) << "the program's own SDO request";
    ASSERT_GE(answer, 0);
    EXPECT_EQ(m->Text(remote, CTraceModel::ColData), "remote");
    EXPECT_EQ(m->Text(ext, CTraceModel::ColData), "00 11");
    EXPECT_EQ(m->Text(lss, CTraceModel::ColData), "4C 11 22 33 44 55 66 77");
    EXPECT_EQ(m->Text(request, CTraceModel::ColDir), "TX");
    EXPECT_EQ(m->Text(answer, CTraceModel::ColDir), "RX");
    EXPECT_EQ(m->Text(request, CTraceModel::ColText), "SDO request node 5: initiate upload 1000:00");
    EXPECT_LT(request, answer);

    // Find on data bytes past the first.
    trace->findChild<QLineEdit *>("find")->setText("33 44 55");
    trace->OnFind();
    const QModelIndexList sel = trace->View()->selectionModel()->selectedRows();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(sel[0].row(), lss);

    // A saved log keeps the program's own frames, marked.
    const QString log = dir.filePath("own.log");
    ASSERT_TRUE(trace->Save(log));
    QFile saved(log);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(saved.readAll());
    EXPECT_TRUE(text.contains(" 605#4000100000000000 T\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(" 70C#R\n"));
    EXPECT_TRUE(text.contains(" 1ABCDEF0#0011\n"));

    // Closed, the window still takes the frames as they come: two frames
    // half a second apart keep that distance.
    trace->close();
    const int before = m->rowCount();
    send(0x181, 0, {1});
    QTest::qWait(500);
    send(0x181, 0, {2});
    QTest::qWait(100);
    frame->Action("TraceWindow")->trigger();
    trace->Tick();
    ASSERT_EQ(m->rowCount(), before + 2);
    const double gap = m->Text(before + 1, CTraceModel::ColTime).toDouble() -
                       m->Text(before, CTraceModel::ColTime).toDouble();
    EXPECT_GT(gap, 0.25) << "stamped when they came, not when the window was shown";
    fcan_close(port);
}

// The status line shows the bus load of the last second at the
// interface's rate (250 kbit/s here): 100 frames of 8 bytes are 100 times
// their length in bits.
TEST_F(UiNetwork, TraceShowsTheBusLoad) {
    frame->Action("TraceWindow")->trigger();
    CTraceWindow *trace = frame->TraceWindow();
    fcan_port *port = fcan_open(nullptr, nullptr);
    ASSERT_NE(port, nullptr) << fcan_last_error();
    fcan_frame f{};
    f.id = 0x181;
    f.len = 8;
    for (int i = 0; i < 8; ++i) f.data[i] = uint8_t(0x11 * i);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(fcan_send(port, &f), 0);
    fcan_close(port);
    QTest::qWait(200);
    trace->Tick();
    const QString status = trace->findChild<QLabel *>("status")->text();
    const int at = status.indexOf(QStringLiteral("bus load "));
    ASSERT_GE(at, 0) << status.toStdString();
    const double shown = status.mid(at + 9).section(u' ', 0, 0).toDouble();
    const double expected = 100.0 * 100.0 * fcan_frame_bits(&f) / 250000.0;
    EXPECT_NEAR(shown, expected, 0.15) << status.toStdString();
}

// At its first size every column shows its usual texts and its title
// uncut, and the Find field has room.
TEST_F(UiNetwork, TraceLayoutAtFirstSize) {
    frame->Action("TraceWindow")->trigger();
    CTraceWindow *trace = frame->TraceWindow();
    QTest::qWait(20);
    QTableView *view = trace->View();
    const QFontMetrics cells = view->fontMetrics();
    const char *const widest[] = {"210.174512", "TX", "1ABCDEF0", "8", "00 11 22 33 44 55 66 77",
                                  "node guarding", "127"};
    for (int c = 0; c < CTraceModel::ColText; ++c) {
        const QString title = trace->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_GE(view->columnWidth(c), cells.horizontalAdvance(QString::fromLatin1(widest[c])) + 8)
            << c;
        EXPECT_GE(view->columnWidth(c), view->horizontalHeader()->fontMetrics().horizontalAdvance(title) + 8)
            << title.toStdString();
    }
    QLineEdit *find = trace->findChild<QLineEdit *>("find");
    EXPECT_GE(find->width(), find->fontMetrics().horizontalAdvance(QStringLiteral("00 11 22 33")));
}

TEST_F(UiNetwork, ScanFindsTheNodesAndNamesThem) {
    frame->OnNetworkWindow();
    CNetworkWindow *net = frame->NetworkWindow();
    SimProcess a, b;
    ASSERT_TRUE(a.start({kEds, "--id", "7"}));
    ASSERT_TRUE(b.start({kEds, "--id", "9"}));
    app->Master().SetSDOTimeout(1000); // a busy machine answers late
    net->findChild<QPushButton *>("scan")->click();
    ASSERT_EQ(net->Model()->rowCount(), 2);
    EXPECT_EQ(net->Model()->NodeAt(0), 7);
    EXPECT_EQ(net->Model()->NodeAt(1), 9);
    EXPECT_FALSE(net->Model()->Text(7, CNodeTableModel::ColName).isEmpty());
    EXPECT_TRUE(net->findChild<QLabel *>("status")->text().startsWith("Scan complete: 2 node(s)"))
        << net->findChild<QLabel *>("status")->text().toStdString();

    // Reset communication to all nodes: both boot again.
    const net::NodeTable &table = net->Model()->Table();
    const int64_t seven = table.row(7).last_heartbeat_us, nine = table.row(9).last_heartbeat_us;
    net->findChild<QPushButton *>("resetCommAll")->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return table.row(7).last_heartbeat_us > seven && table.row(9).last_heartbeat_us > nine;
        },
        10000)) << "a new boot-up of each";
    EXPECT_EQ(net->Model()->Text(9, CNodeTableModel::ColState), "BOOT-UP");
}

// Return (or a double click) on a node's row brings that node's document:
// a new one for a node without one, though the same description is open
// for another node; the open one for a node that has one.
TEST_F(UiNetwork, OpeningARowGivesThatNodesDocument) {
    SimProcess a, b;
    ASSERT_TRUE(a.start({kEds, "--id", "7"}));
    ASSERT_TRUE(b.start({kEds, "--id", "9"}));
    app->Master().SetSDOTimeout(1000);
    prompts.ThenDialog<CDlgConnect>([](CDlgConnect *d) {
        d->NodeIdField()->setText(QStringLiteral("7"));
        d->findChild<QPushButton *>("connect")->click();
        return d->result();
    });
    CFerruleDoc *seven = app->OpenDocumentFile(QString::fromStdString(kEds));
    ASSERT_NE(seven, nullptr);
    ASSERT_EQ(seven->NodeId(), 7);
    frame->show();
    frame->OnNetworkWindow();
    CNetworkWindow *net = frame->NetworkWindow();
    net->OnScan();
    ASSERT_EQ(net->Model()->rowCount(), 2);
    auto rowOf = [&](uint8_t node) {
        for (int r = 0; r < net->Model()->rowCount(); ++r)
            if (net->Model()->NodeAt(r) == node) return net->Model()->index(r, 0);
        return QModelIndex();
    };
    QTableView *view = net->View();
    view->setFocus();
    view->setCurrentIndex(rowOf(9));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(app->Documents().size(), 2) << "a document of its own";
    CFerruleDoc *nine = app->Documents().back();
    EXPECT_EQ(nine->NodeId(), 9);
    EXPECT_EQ(frame->ActiveDocument(), nine);
    EXPECT_EQ(frame->ActiveChildFrame()->LeftView()->topLevelItem(0)->text(0), "CANopen: Node #9");

    // Node 7's row: its open document comes to the front.
    view->setCurrentIndex(rowOf(7));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(app->Documents().size(), 2);
    EXPECT_EQ(frame->ActiveDocument(), seven);
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().back().text.toStdString();
}

// The bus windows are docks of the main window, inside the screen's
// available area, with the network window's texts whole; their places and
// sizes come back from the profile (a floating one moved into the screen).
TEST_F(UiNetwork, BusWindowsAreDocksInsideTheScreenAndKeepTheirPlaces) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({kEds, "--id", "4", "--heartbeat", "100", "--emergency", "300:0x4210"}));
    frame->show();
    frame->OnNetworkWindow();
    frame->OnTraceWindow();
    frame->PlotWindow();
    const QRect area = frame->screen()->availableGeometry();
    auto dockOf = [](QWidget *w) { return CMainFrame::DockOf(w); };
    for (QWidget *w : std::initializer_list<QWidget *>{frame->NetworkWindow(), frame->TraceWindow(),
                                                       frame->PlotWindow()}) {
        QDockWidget *dock = dockOf(w);
        ASSERT_NE(dock, nullptr) << w->objectName().toStdString();
        EXPECT_FALSE(w->isWindow());
        EXPECT_TRUE(dock->features() & QDockWidget::DockWidgetFloatable);
        EXPECT_EQ(frame->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        dock->raise(); // its tab in front
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(QRect(dock->mapToGlobal(QPoint(0, 0)), dock->size())))
            << w->objectName().toStdString();
    }

    // Cells at the first size: the state not wrapped, name and emergency whole.
    CNetworkWindow *net = frame->NetworkWindow();
    QTableView *view = net->View();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Row(4).startsWith("4|PRE-OPERATIONAL|1|"); }, 10000)) << Row(4).toStdString();
    net->findChild<QPushButton *>("scan")->click(); // for the name
    frame->NetworkWindow()->Tick();
    EXPECT_FALSE(view->wordWrap());
    const QFontMetrics fm = view->fontMetrics();
    for (int column : {int(CNodeTableModel::ColName), int(CNodeTableModel::ColState),
                       int(CNodeTableModel::ColEmcy)}) {
        const QString text = net->Model()->Text(4, column);
        EXPECT_FALSE(text.isEmpty()) << column;
        EXPECT_GE(view->columnWidth(column), fm.horizontalAdvance(text)) << text.toStdString();
    }

    // A taller network dock, the trace floating partly below the screen:
    // the next start has both where they were, the trace moved inside.
    QDockWidget *netDock = dockOf(net);
    frame->removeDockWidget(netDock);
    frame->addDockWidget(Qt::BottomDockWidgetArea, netDock);
    netDock->show();
    frame->resizeDocks({netDock}, {200}, Qt::Vertical);
    QApplication::processEvents();
    const int height = netDock->height();
    QDockWidget *traceDock = dockOf(frame->TraceWindow());
    traceDock->setFloating(true);
    QApplication::processEvents();
    traceDock->setGeometry(area.left() + 40, area.bottom() - 100, 400, 240);
    QApplication::processEvents();
    app.reset();

    prompts.ThenDialog<CDlgInterface>(ChooseBoard);
    app = std::make_unique<CFerruleApp>();
    ASSERT_TRUE(app->InitInstance({}, true));
    frame = app->MainFrame();
    frame->OnNetworkWindow();
    frame->OnTraceWindow();
    QApplication::processEvents();
    EXPECT_EQ(dockOf(frame->NetworkWindow())->height(), height);
    traceDock = dockOf(frame->TraceWindow());
    EXPECT_TRUE(traceDock->isFloating());
    EXPECT_EQ(traceDock->size(), QSize(400, 240));
    EXPECT_TRUE(area.contains(traceDock->frameGeometry())) << "moved into the screen";
}

TEST_F(UiNetwork, PlotOfAPolledEntryExportsTheServedValues) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({kEds, "--id", "5"}));
    prompts.ThenDialog<CDlgConnect>([](CDlgConnect *d) {
        d->NodeIdField()->setText(QStringLiteral("5"));
        d->findChild<QPushButton *>("connect")->click();
        return d->result();
    });
    ASSERT_NE(app->OpenDocumentFile(QString::fromStdString(kEds)), nullptr);
    CChildFrame *child = frame->ActiveChildFrame();
    const auto items = child->LeftView()->findItems(QStringLiteral("1017: Producer heartbeat time"),
                                                    Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(items.isEmpty());
    child->LeftView()->setCurrentItem(items.first());
    child->LeftView()->Pick(items.first());
    child->ParameterView()->findChild<QPushButton *>("plot")->click();
    CPlotWindow *plot = frame->PlotWindow();
    plot->SetPeriod(60000); // the test polls by hand
    ASSERT_EQ(plot->Plot()->CurveCount(), 1);

    for (uint16_t v : {1000, 2500, 65535}) {
        ASSERT_TRUE(CANopenWriteUnsigned16(5, 0x1017, 0, v));
        plot->PollOnce();
    }
    const QString csv = dir.filePath("plot.csv");
    ASSERT_TRUE(plot->ExportCsv(csv));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4) << rows.join(u'|').toStdString();
    EXPECT_EQ(rows[0], "time_s,\"node 5 1017h/00h Producer heartbeat time\"");
    QStringList values;
    double last = -1;
    for (int i = 1; i < 4; ++i) {
        const QStringList cells = rows[i].split(u',');
        ASSERT_EQ(cells.size(), 2);
        EXPECT_GT(cells[0].toDouble(), last) << "time goes on";
        last = cells[0].toDouble();
        values << cells[1];
    }
    EXPECT_EQ(values, QStringList({"1000", "2500", "65535"}));
    const QString png = dir.filePath("plot.png");
    ASSERT_TRUE(plot->ExportPng(png));
    EXPECT_GT(QFileInfo(png).size(), 0);
    /* A FIFO is refused at once, not written into (which would block) nor
     * replaced. */
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(plot->ExportCsv(fifo));
    EXPECT_FALSE(plot->ExportPng(fifo));
    struct stat st;
    ASSERT_EQ(stat(fifo.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

/* Network > Configure network...: the project's nodes in rows, configured
 * one after another; the wrong device is reported in its row, a second run
 * skips the configured ones. */
TEST_F(UiNetwork, ConfigureNetworkFromAProject) {
    SimProcess sim;
    const std::string eds = FERRULE_SAMPLES "/network-device.eds";
    ASSERT_TRUE(sim.start({eds, "--id", "2-3", "--heartbeat", "0"}));
    // The description as the DCF of node 2; node 3's DCF names another product.
    QFile::copy(QString::fromStdString(eds), dir.filePath("n2.dcf"));
    QFile in(QString::fromStdString(eds));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray other = in.readAll();
    other.replace("ProductNumber=0x00000404", "ProductNumber=0x00000999");
    const int at = other.indexOf("[1018sub2]");
    ASSERT_GE(at, 0);
    const int def = other.indexOf("DefaultValue=", at);
    other.replace(def, other.indexOf('\n', def) - def, "DefaultValue=0x999\r");
    QFile out(dir.filePath("n3.dcf"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(other);
    out.close();
    QFile project(dir.filePath("line.cpj"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write("[Topology]\r\nNetName=Line\r\nNodes=2\r\n"
                  "Node2Present=1\r\nNode2Name=Left\r\nNode2DCFName=n2.dcf\r\n"
                  "Node3Present=1\r\nNode3Name=Right\r\nNode3DCFName=n3.dcf\r\n");
    project.close();

    frame->Action("NetworkWindow")->trigger();
    CNetworkWindow *net = frame->NetworkWindow();
    ASSERT_NE(net, nullptr);
    QStringList first, second;
    for (QStringList *rows : {&first, &second}) {
        prompts.ThenFile(dir.filePath("line.cpj"));
        prompts.ThenDialog<CDlgConfigureNetwork>([rows](CDlgConfigureNetwork *d) {
            d->findChild<QPushButton *>("configure")->click();
            for (int r = 0; r < d->Rows()->topLevelItemCount(); ++r)
                *rows << d->Rows()->topLevelItem(r)->text(0) + "|" +
                             d->Rows()->topLevelItem(r)->text(3);
            return int(QDialog::Rejected);
        });
        net->findChild<QPushButton *>("configureNetwork")->click();
    }
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first[0].startsWith("2|configured, ")) << first[0].toStdString();
    EXPECT_EQ(first[1], "3|wrong identity: product code (1018h sub 2) 00000404h, the DCF says "
                        "00000999h");
    EXPECT_EQ(second[0], "2|skipped as up to date");
}

} // namespace

FERRULE_UI_TEST_MAIN()
