// The desktop program against ferrule-devsim on the test's private virtual
// bus: start-up with the interface dialog, connecting documents to nodes,
// reading and writing entries, the device commands, the node search and
// node settings by LSS and LMT.
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/model/CANopen.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/DlgConnect.h"
#include "app/ui/DlgInterface.h"
#include "app/ui/DlgNodeSettings.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/FerruleView.h"
#include "app/ui/LeftView.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PlotWindow.h"
#include "platform/can_transport.h"
#include "boardcat/boardcat.h"
#include "platform/co_proto.h"
#include "tests/devsim/sim_process.h"
#include "tests/ui/ui_fixture.h"

#include <QFile>
#include <QToolButton>

#include <linux/can/error.h>

#include <atomic>
#include <thread>

namespace {

const QString kBoard = QStringLiteral("PCAN-USB (channel 1)");
constexpr int kBaud = 3; // 250 kbit/s, the simulator's default

// A device with one entry of each kind the view handles.
QString WriteDeviceFixture(const QTemporaryDir &dir) {
    CCANopen m;
    struct Var {
        uint16_t index;
        const char *name;
        int type, access;
        const char *def, *high;
    } vars[] = {{0x1000, "Device type", CANOPEN_UNSIGNED32, ACCESS_RO, "0x00040191", ""},
                {0x2000, "Offset", CANOPEN_INTEGER8, ACCESS_RW, "-1", ""},
                {0x2001, "Setpoint", CANOPEN_UNSIGNED16, ACCESS_RW, "100", "1000"},
                {0x2002, "Command", CANOPEN_UNSIGNED8, ACCESS_WO, "0", ""},
                {0x2003, "Key", CANOPEN_OCTET_STRING, ACCESS_RW, "0102", ""},
                {0x2004, "Location", CANOPEN_VISIBLE_STRING, ACCESS_RW, "hello", ""}};
    for (const Var &v : vars) {
        CCANopenObject *o = m.AddObject(v.index);
        o->SetObjectName(v.name);
        o->SetObjectCode(OBJECTCODE_VAR);
        o->SetDataType(v.type);
        CCANopenObjectEntry *e = o->AddEntry(0);
        e->SetParameterName(v.name);
        e->SetDataType(v.type);
        e->SetAccess(v.access);
        e->SetDefaultValue(v.def);
        e->SetHighLimit(v.high);
    }
    const QString path = dir.filePath(QStringLiteral("device.eds"));
    EXPECT_TRUE(m.WriteEds(path.toStdString()));
    return path;
}

// Works the interface dialog: the board, the baud rate, OK.
int ChooseBoard(CDlgInterface *d) {
    const auto items = d->Tree()->findItems(kBoard, Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_FALSE(items.isEmpty()) << "the stand-in's board is listed";
    if (items.isEmpty()) return QDialog::Rejected;
    d->Tree()->setCurrentItem(items.first());
    d->findChild<QComboBox *>("baudrate")->setCurrentIndex(kBaud);
    d->findChild<QPushButton *>("ok")->click();
    return d->result();
}

QTreeWidgetItem *FindItem(QTreeWidget *tree, const QString &label) {
    const auto found = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

void Click(QTreeWidget *tree, const QString &label) {
    QTreeWidgetItem *item = FindItem(tree, label);
    ASSERT_NE(item, nullptr) << label.toStdString();
    tree->scrollToItem(item);
    // On the label's start: a long label may reach beyond the pane.
    const QRect r = tree->visualItemRect(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
}

class UiOnline : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("FERRULE_PCANBASIC_CONF", ""); // the test's bus, whatever a file says
        ClearProfile();
    }
    void TearDown() override {
        app.reset();
        EXPECT_EQ(prompts.Pending(), 0u) << "a scripted answer was not asked for";
    }

    // Starts the simulator with `args` and the program with the interface
    // set to the stand-in board at 250 kbit/s.
    void Start(const std::vector<std::string> &simArgs) {
        if (!simArgs.empty()) {
            ASSERT_TRUE(sim.start(simArgs)) << "ferrule-devsim did not start";
        }
        prompts.ThenDialog<CDlgInterface>(ChooseBoard);
        app = std::make_unique<CFerruleApp>();
        ASSERT_TRUE(app->InitInstance({}, true));
        ASSERT_TRUE(app->Master().IsInitialized()) << "interface open";
        frame = app->MainFrame();
    }

    // Opens `path` and connects it to `nodeId` (0: offline).
    CFerruleDoc *Open(const QString &path, int nodeId) {
        prompts.ThenDialog<CDlgConnect>([nodeId](CDlgConnect *d) {
            if (nodeId == 0) return int(QDialog::Rejected);
            d->NodeIdField()->setText(QString::number(nodeId));
            d->findChild<QPushButton *>("connect")->click();
            return d->result();
        });
        return app->OpenDocumentFile(path);
    }

    CChildFrame *Active() { return frame->ActiveChildFrame(); }
    QString Value() {
        return Active()->ParameterView()->findChild<QLineEdit *>("parameterValue")->text();
    }
    void Type(const QString &text) {
        Active()->ParameterView()->findChild<QLineEdit *>("newValue")->setText(text);
    }
    QString LastMessage() {
        return prompts.Messages().empty() ? QString() : prompts.Messages().back().text;
    }

    PromptRecorder prompts;
    QTemporaryDir dir;
    SimProcess sim;
    std::unique_ptr<CFerruleApp> app;
    CMainFrame *frame = nullptr;
};

TEST_F(UiOnline, ReadsAndSendsEntriesInThreeRadices) {
    const QString eds = WriteDeviceFixture(dir);
    Start({eds.toStdString(), "--id", "5"});
    CFerruleDoc *doc = Open(eds, 5);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->NodeId(), 5);
    CLeftView *tree = Active()->LeftView();
    CFerruleView *view = Active()->ParameterView();
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "CANopen: Node #5");

    // Picking reads at once, in the radix of the profile.
    Click(tree, "2000: Offset");
    EXPECT_EQ(view->findChild<QGroupBox *>("dataBox")->title(), "Data access: #5");
    EXPECT_EQ(Value(), "0xFF");
    view->findChild<QRadioButton *>("decimal")->click();
    EXPECT_EQ(Value(), "-1");
    view->findChild<QRadioButton *>("octal")->click();
    EXPECT_EQ(Value(), "377");
    EXPECT_EQ(LoadDisplayRadix(app->Profile()), 2);

    view->findChild<QRadioButton *>("decimal")->click();
    Type("5");
    view->findChild<QPushButton *>("send")->click();
    EXPECT_EQ(Value(), "+5");
    view->findChild<QLineEdit *>("parameterValue")->clear();
    view->findChild<QPushButton *>("read")->click();
    EXPECT_EQ(Value(), "+5");

    Click(tree, "2004: Location");
    EXPECT_EQ(Value(), "hello");
    Click(tree, "2003: Key");
    Type("0x0A 0x0B");
    view->Send();
    EXPECT_EQ(Value(), "10 11 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ");
    EXPECT_TRUE(prompts.Messages().empty()) << LastMessage().toStdString();

    // An abort names the object of the failed transfer.
    Click(tree, "2001: Setpoint");
    Type("2000");
    view->Send();
    EXPECT_EQ(LastMessage(),
              QString::fromUtf8("Can\u00b4t send the parameter to the device!\n\n"
                                "Node #5, Object 2001/00: SDO-Transfer aborted!\n\n\t"
                                "SDO-Abort 0x06090031 - Value of parameter written too high."));
    EXPECT_EQ(prompts.Messages().back().icon, QMessageBox::Warning);
    Type("twelve");
    view->Send();
    EXPECT_EQ(LastMessage(), "Invalid data entered.\n\nPlease, try again!");

    // A write-only entry is not read on picking; Read reports the node's answer.
    const size_t before = prompts.Messages().size();
    Click(tree, "2002: Command");
    EXPECT_EQ(prompts.Messages().size(), before);
    view->Read();
    EXPECT_TRUE(LastMessage().startsWith(
        QString::fromUtf8("Can\u00b4t read the parameter from the device!\n\n"
                          "Node #5, Object 2002/00: SDO-Transfer aborted!")))
        << LastMessage().toStdString();
}

TEST_F(UiOnline, DocumentsNodesAndDeviceCommands) {
    const QString eds = QString::fromLocal8Bit(qgetenv("FERRULE_CORPUS")) +
                        "/CANopenNode__CANopenNode__example_IO.eds";
    Start({eds.toStdString(), "--id", "5"});
    CFerruleDoc *first = Open(eds, 5);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->NodeId(), 5);
    Click(Active()->LeftView(), "1000: Device type");
    EXPECT_TRUE(Value().startsWith("0x")) << Value().toStdString();

    // NMT and status of a connected node.
    frame->Action("StartNode")->trigger();
    frame->Action("NmtStatus")->trigger();
    ASSERT_EQ(prompts.Messages().size(), 1u) << LastMessage().toStdString();
    EXPECT_EQ(LastMessage(), "Status=Online, Last error=0, \"No error occured.\"");
    EXPECT_EQ(prompts.Messages().back().icon, QMessageBox::Information);

    // Node #5 is taken: the connect dialog refuses it and stays open.
    QFile::copy(eds, dir.filePath("second.eds"));
    prompts.ThenDialog<CDlgConnect>([](CDlgConnect *d) {
        EXPECT_EQ(d->List()->findItems("Node 5", Qt::MatchExactly).size(), 0);
        EXPECT_EQ(d->NodeIdField()->text(), "1");
        d->NodeIdField()->setText("5");
        d->findChild<QPushButton *>("connect")->click();
        EXPECT_EQ(d->result(), QDialog::Rejected);
        d->findChild<QPushButton *>("offline")->click();
        return d->result();
    });
    CFerruleDoc *second = app->OpenDocumentFile(dir.filePath("second.eds"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->NodeId(), 0);
    EXPECT_EQ(LastMessage(), "Node #5 is already connected!");

    // SYNC works in the offline document; NMT there names the missing node.
    prompts.Clear();
    frame->Action("Sync")->trigger();
    EXPECT_TRUE(prompts.Messages().empty());
    frame->Action("ResetNode")->trigger();
    EXPECT_EQ(
        LastMessage(),
        "No node is associated with this document!\n\nClose this document and connect a node.");

    // Properties: board, settings and status joined by blank lines.
    frame->Action("Properties")->trigger();
    const QString props = LastMessage();
    EXPECT_TRUE(props.startsWith("Board=")) << props.toStdString();
    EXPECT_TRUE(
        props.contains("\n\nBaudrate=250kBit/s (CiA), NodeNo=0, Heartbeat=0ms, "
                       "SDO-Timeout=100ms\n\nStatus: Cr=1 "))
        << props.toStdString();
    EXPECT_TRUE(props.endsWith(", Last error=0, \"No error occured.\"")) << props.toStdString();

    // Closing the first document frees node #5.
    app->CloseDocument(first);
    EXPECT_FALSE(app->NodeInUse(5));
    EXPECT_EQ(app->Master().GetNode(5), nullptr);
    QFile::copy(eds, dir.filePath("third.eds"));
    CFerruleDoc *third = Open(dir.filePath("third.eds"), 5);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->NodeId(), 5);

    // A node-id where nothing answers still connects; its first read tells.
    QFile::copy(eds, dir.filePath("fourth.eds"));
    CFerruleDoc *fourth = Open(dir.filePath("fourth.eds"), 9);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->NodeId(), 9);
    prompts.Clear();
    Click(Active()->LeftView(), "1000: Device type");
    EXPECT_TRUE(LastMessage().startsWith(
        QString::fromUtf8("Can\u00b4t read the parameter from the device!\n\nNode #9: ")))
        << LastMessage().toStdString();
    EXPECT_TRUE(LastMessage().contains("\n\nError(-")) << LastMessage().toStdString();
}

// Write DCF values asks for the file: the document's folder for an EDS
// document (an EDS has no values: the report says so), the document's own
// file for a DCF document.
TEST_F(UiOnline, WriteDcfValuesAsksForTheFileAndSaysWhyNothingWasWritten) {
    const QString eds = WriteDeviceFixture(dir);
    Start({eds.toStdString(), "--id", "5"});
    CFerruleDoc *doc = Open(eds, 5);
    ASSERT_NE(doc, nullptr);
    // The two questions (No, No), then the report.
    auto report = [this](QString &text) {
        prompts.ThenButton(QMessageBox::No);
        prompts.ThenButton(QMessageBox::No);
        prompts.ThenDialog<QDialog>([&text](QDialog *d) {
            text = d->findChild<QPlainTextEdit *>("report")->toPlainText();
            return int(QDialog::Rejected);
        });
    };
    QString text;
    prompts.Clear();
    prompts.ThenFile(eds);
    report(text);
    frame->Action("WriteDcfValues")->trigger();
    ASSERT_FALSE(prompts.All().empty());
    EXPECT_EQ(prompts.All()[0].kind, CUiPrompt::Kind::OpenFile);
    EXPECT_EQ(prompts.All()[0].fileName, QFileInfo(eds).absolutePath());
    EXPECT_TRUE(text.contains("Nothing was written: no entry of " + eds +
                              " has a ParameterValue.  An EDS holds no values"))
        << text.toStdString();

    // The node's values as a DCF, written back from a document of it.
    const QString dcfPath = dir.filePath("node5.dcf");
    prompts.ThenFile(dcfPath);
    prompts.ThenDialog<QDialog>([](QDialog *) { return int(QDialog::Rejected); });
    frame->Action("SaveNodeDcf")->trigger();
    ASSERT_TRUE(QFileInfo::exists(dcfPath)) << text.toStdString();
    app->CloseDocument(doc);
    ASSERT_NE(Open(dcfPath, 5), nullptr);
    prompts.Clear();
    prompts.Then([](const CUiPrompt::Request &r) { return CUiPrompt::Answer{1, r.fileName}; });
    report(text);
    frame->Action("WriteDcfValues")->trigger();
    EXPECT_EQ(prompts.All()[0].fileName, dcfPath);
    EXPECT_FALSE(text.contains("Nothing was written")) << text.toStdString();
    EXPECT_TRUE(text.contains("2004sub0")) << text.toStdString();
}

TEST_F(UiOnline, SearchAsksAboutTheHighestNode) {
    const QString eds = WriteDeviceFixture(dir);
    Start({eds.toStdString(), "--id", "5", eds.toStdString(), "--id", "12"});
    app->Master().SetSDOTimeout(10); // a probe of an empty node-id waits this long
    prompts.ThenDialog<CDlgConnect>([this](CDlgConnect *d) {
        // No: the field stays as it was and the dialog open.
        prompts.ThenButton(QMessageBox::No);
        d->Search();
        EXPECT_EQ(d->NodeIdField()->text(), "1");
        EXPECT_EQ(d->result(), QDialog::Rejected);
        // Yes: node #12 is taken.
        prompts.ThenButton(QMessageBox::Yes);
        d->Search();
        return d->result();
    });
    CFerruleDoc *doc = app->OpenDocumentFile(eds);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->NodeId(), 12);
    const auto m = prompts.Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "More than one node was found!\n\nDo you want to connect node #12?");
    EXPECT_EQ(m[0].icon, QMessageBox::Information);
    EXPECT_EQ(m[0].buttons, QMessageBox::Yes | QMessageBox::No);

    // With #12 connected the search skips it and finds #5 alone.
    QFile::copy(eds, dir.filePath("b.eds"));
    prompts.ThenDialog<CDlgConnect>([](CDlgConnect *d) {
        d->Search();
        return d->result();
    });
    CFerruleDoc *other = app->OpenDocumentFile(dir.filePath("b.eds"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->NodeId(), 5);
}

// The window lives while the bus is searched: events run, and Cancel in the
// search's progress dialog ends it without a message; the next search
// finds the node.
TEST_F(UiOnline, SearchCanBeCancelled) {
    const QString eds = WriteDeviceFixture(dir);
    Start({eds.toStdString(), "--id", "5"});
    prompts.ThenDialog<CDlgConnect>([](CDlgConnect *d) {
        bool cancelled = false;
        QTimer::singleShot(0, d, [d, &cancelled] {
            auto *progress = d->findChild<QProgressDialog *>("searchProgress");
            if (progress == nullptr) return;
            progress->cancel();
            cancelled = true;
        });
        d->Search();
        EXPECT_TRUE(cancelled) << "the search let the timer run";
        EXPECT_EQ(d->NodeIdField()->text(), "1");
        EXPECT_EQ(d->result(), QDialog::Rejected);
        d->Search();
        return d->result();
    });
    CFerruleDoc *doc = app->OpenDocumentFile(eds);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->NodeId(), 5);
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(UiOnline, NodeSettingsByLssAndLmt) {
    const QString eds = WriteDeviceFixture(dir);
    Start({eds.toStdString(), "--unconfigured", "--serial", "4711", "--lmt-manufacturer", "FERRULE",
           "--lmt-product", "DEMO", "--lmt-serial", "12345"});
    CFerruleDoc *doc = Open(eds, 0);
    ASSERT_NE(doc, nullptr);

    // Cancelled at the confirmation: the node keeps its settings, the
    // document stays as it was.
    prompts.ThenDialog<CDlgNodeSettings>([](CDlgNodeSettings *d) {
        d->NodeIdField()->setValue(7);
        d->findChild<QPushButton *>("ok")->click();
        return d->result();
    });
    prompts.ThenButton(QMessageBox::Cancel);
    frame->Action("NodeSettings")->trigger();
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(doc->NodeId(), 0);
    EXPECT_FALSE(app->NodeInUse(7));
    {
        uint8_t found = 0, baud = 0;
        EXPECT_EQ(app->Master().SearchNode(7, 7, kBaud, kBaud, &found, &baud), 0)
            << "node 7 does not answer: the device kept no node-id";
    }
    prompts.Clear();

    // The inquiry shows both addresses; OK with the new node-id by LSS.
    prompts.ThenDialog<CDlgNodeSettings>([this](CDlgNodeSettings *d) {
        EXPECT_EQ(d->NodeIdField()->value(), 127);
        EXPECT_EQ(d->BaudrateList()->currentIndex(), kBaud);
        EXPECT_TRUE(d->ModeButton(0)->isChecked());
        d->Inquire();
        const QString text = prompts.Messages().back().text;
        EXPECT_TRUE(text.startsWith("LSS Address:\n\n\tVendorId.: ")) << text.toStdString();
        EXPECT_TRUE(
            text.contains("\tSerial no.: 4711\t\n\nLMT Address:\n\n\tManufacturer: FERRULE\n"))
            << text.toStdString();
        d->NodeIdField()->setValue(7);
        d->findChild<QPushButton *>("ok")->click();
        prompts.ThenButton(QMessageBox::Ok); // only one node on the bus
        return d->result();
    });
    frame->Action("NodeSettings")->trigger();
    const auto m = prompts.Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(
        m[1].text,
        "To change the Node-Id. and/or the Baudrate there should be\nonly one node in the network. "
        "Please switch off the power\nsupply of all other nodes that should not be configured.");
    EXPECT_EQ(m[1].defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(doc->NodeId(), 7);
    EXPECT_TRUE(app->NodeInUse(7));
    EXPECT_EQ(Active()->LeftView()->topLevelItem(0)->text(0), "CANopen: Node #7");
    Click(Active()->LeftView(), "2004: Location");
    EXPECT_EQ(Value(), "hello");

    // Again by LMT, to node-id 9; the choice goes into the profile.
    prompts.Clear();
    prompts.ThenDialog<CDlgNodeSettings>([](CDlgNodeSettings *d) {
        EXPECT_EQ(d->NodeIdField()->value(), 7);
        d->ModeButton(1)->setChecked(true);
        d->NodeIdField()->setValue(9);
        d->findChild<QPushButton *>("ok")->click();
        return d->result();
    });
    prompts.ThenButton(QMessageBox::Ok);
    frame->Action("NodeSettings")->trigger();
    EXPECT_EQ(prompts.Messages().size(), 1u) << LastMessage().toStdString();
    EXPECT_EQ(doc->NodeId(), 9);
    EXPECT_FALSE(app->NodeInUse(7));
    EXPECT_EQ(LoadLMTFlag(app->Profile()), 1);

    // With the device gone the node is lost and the document goes offline.
    sim.stop();
    prompts.Clear();
    prompts.ThenDialog<CDlgNodeSettings>([](CDlgNodeSettings *d) {
        d->findChild<QPushButton *>("ok")->click();
        return d->result();
    });
    prompts.ThenButton(QMessageBox::Ok);
    frame->Action("NodeSettings")->trigger();
    ASSERT_EQ(prompts.Messages().size(), 2u);
    EXPECT_TRUE(LastMessage().contains("\n\nNode #9 was lost!\n\nError("))
        << LastMessage().toStdString();
    EXPECT_EQ(prompts.Messages().back().icon, QMessageBox::Critical);
    EXPECT_EQ(doc->NodeId(), 0);
    EXPECT_EQ(doc->Node(), nullptr);
    EXPECT_FALSE(app->NodeInUse(9));
    EXPECT_EQ(Active()->LeftView()->topLevelItem(0)->text(0), "CANopen: Object ditionary");
}

// Boards below `item` (the items without children).
int CountLeaves(QTreeWidgetItem *item) {
    if (item->childCount() == 0) return 1;
    int n = 0;
    for (int i = 0; i < item->childCount(); ++i) n += CountLeaves(item->child(i));
    return n;
}

TEST_F(UiOnline, InterfaceDialogChecksAndCatalogue) {
    // Cancelled at start-up: the program runs offline.
    prompts.ThenDialog<CDlgInterface>([](CDlgInterface *) { return int(QDialog::Rejected); });
    app = std::make_unique<CFerruleApp>();
    ASSERT_TRUE(app->InitInstance({}, true));
    frame = app->MainFrame();
    EXPECT_FALSE(app->Master().IsInitialized());
    frame->Action("Sync")->setEnabled(true);
    frame->OnSync();
    EXPECT_TRUE(LastMessage().endsWith("\n\nProbably no board present.\n\nError(-9999)"))
        << LastMessage().toStdString();

    // Interface Initialize shows the dialog from the stored record.  The
    // stored (default) board is the serial converter, installed here since
    // its driver library lies beside the catalogue: it is shown, and there
    // is nothing to apply.
    prompts.ThenDialog<CDlgInterface>([this](CDlgInterface *d) {
        const QString shown = d->BoardText();
        EXPECT_EQ(shown, "ZU-VUR-Izevero (Brisk)");
        EXPECT_FALSE(d->ApplyButton()->isEnabled());

        // Unticking lists every supported board and keeps the shown one,
        // here one that is not the first board (the fallback).
        const QString tcp = QStringLiteral("CANopen-over-TCP/IP (Client)");
        const int installedBoards = CountLeaves(d->Tree()->topLevelItem(0));
        d->Tree()->setCurrentItem(FindItem(d->Tree(), tcp));
        EXPECT_NE(d->Tree()->topLevelItem(0)->child(0)->child(0)->text(0), tcp);
        d->SetInstalledOnly(false);
        EXPECT_EQ(d->Tree()->currentItem()->text(0), tcp);
        EXPECT_EQ(d->BoardText(), tcp);
        EXPECT_GT(CountLeaves(d->Tree()->topLevelItem(0)), installedBoards);

        // The stored board: serial rows, nothing to apply.
        d->Tree()->setCurrentItem(FindItem(d->Tree(), "ZU-VUR-Izevero (Brisk)"));
        EXPECT_FALSE(d->ApplyButton()->isEnabled());
        EXPECT_EQ(d->findChild<QLabel *>("label1")->text(), "Serial &port:");
        EXPECT_EQ(d->findChild<QLabel *>("note2")->text(), "Bit/s");
        EXPECT_FALSE(d->findChild<QLineEdit *>("tcpPort")->isVisibleTo(d));
        // A TCP port beyond 65535 left in the hidden field still blocks OK.
        d->findChild<QLineEdit *>("tcpPort")->setText("70000");
        prompts.Clear();
        d->findChild<QPushButton *>("ok")->click();
        EXPECT_EQ(d->result(), QDialog::Rejected);
        EXPECT_EQ(LastMessage(), "Please enter a valid port number");
        d->findChild<QLineEdit *>("tcpPort")->setText("60000");
        d->findChild<QLineEdit *>("address")->setText("xyz");
        d->findChild<QPushButton *>("ok")->click();
        EXPECT_EQ(LastMessage(), "Please enter a valid address");
        d->findChild<QLineEdit *>("address")->setText("2E0");

        // Another board: the TCP/IP rows, and "Apply now" enabled.
        d->Tree()->setCurrentItem(FindItem(d->Tree(), "CANopen-over-TCP/IP (Client)"));
        EXPECT_TRUE(d->ApplyButton()->isEnabled());
        EXPECT_EQ(d->findChild<QLabel *>("label1")->text(), "IP &Address:");
        EXPECT_TRUE(d->findChild<QLineEdit *>("tcpPort")->isVisibleTo(d));

        // Ticking again keeps a board that is listed.
        d->Tree()->setCurrentItem(FindItem(d->Tree(), tcp));
        d->SetInstalledOnly(true);
        EXPECT_EQ(d->Tree()->currentItem()->text(0), tcp);
        d->Tree()->setCurrentItem(FindItem(d->Tree(), kBoard));
        d->findChild<QComboBox *>("baudrate")->setCurrentIndex(kBaud);
        d->ApplyNow();
        EXPECT_FALSE(d->ApplyButton()->isEnabled());
        d->findChild<QPushButton *>("ok")->click();
        return d->result();
    });
    frame->Action("Initialize")->trigger();
    EXPECT_TRUE(app->Master().IsInitialized());
    EXPECT_EQ(app->InterfaceConfig().BoardName, kBoard.toStdString());
    EXPECT_EQ(app->InterfaceConfig().Address, 0x2E0u);
    EXPECT_EQ(app->Profile().GetProfileString("Interface", "Baudrate", ""), "250");

    // The tree follows the catalogue's order: a vendor item at every change
    // of vendor, each board with its catalogue position (an alternating
    // catalogue: UiTexts.BoardTreeStartsAVendorItemAtEveryChange).
    prompts.ThenDialog<CDlgInterface>([](CDlgInterface *d) {
        d->SetInstalledOnly(false);
        QStringList expected, shown;
        QString last;
        CANopenListSupportedBoards(1);
        for (int32_t pos = 0; CANopenSelectBoard(pos) != -1; ++pos) {
            CANopenBoardInfo info;
            if (CANopenGetBoard(&info) < 0) continue;
            if (expected.isEmpty() || last != QLatin1String(info.vendor_name))
                expected << (last = QLatin1String(info.vendor_name)) + ":";
            expected << QString::number(pos) + " " + QLatin1String(info.board_name);
        }
        QTreeWidgetItem *root = d->Tree()->topLevelItem(0);
        for (int v = 0; v < root->childCount(); ++v) {
            shown << root->child(v)->text(0) + ":";
            for (int b = 0; b < root->child(v)->childCount(); ++b)
                shown << root->child(v)->child(b)->data(0, Qt::UserRole).toString() + " " +
                             root->child(v)->child(b)->text(0);
        }
        EXPECT_EQ(shown, expected);
        EXPECT_GT(shown.size(), 10);
        return int(QDialog::Rejected);
    });
    frame->Action("Initialize")->trigger();
}

// The interface dialog lists the kernel's CAN interfaces ("can0") and the
// virtual bus under "Linux SocketCAN"; picking one and a baud rate is all.
// An interface that is gone fails with the driver's own account of it.  On
// the virtual bus a bus-off error frame shows "Bus off" in the status bar
// until "Restart".
TEST_F(UiOnline, SocketCanInterfaceAndBusOff) {
    QTemporaryDir sysfs;
    ASSERT_TRUE(QDir(sysfs.path()).mkpath(QStringLiteral("can0")));
    for (const auto &[file, text] : {std::pair{"type", "280\n"}, std::pair{"ifindex", "999999\n"}}) {
        QFile f(sysfs.filePath(QStringLiteral("can0/") + QLatin1String(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    qputenv("FERRULE_SYSFS_NET", sysfs.path().toLocal8Bit());
    auto pick = [](const QString &board) {
        return [board](CDlgInterface *d) {
            const auto items = d->Tree()->findItems(board, Qt::MatchExactly | Qt::MatchRecursive);
            EXPECT_EQ(items.size(), 1) << board.toStdString();
            if (items.isEmpty()) return int(QDialog::Rejected);
            EXPECT_EQ(items.first()->parent()->text(0), "Linux SocketCAN");
            d->Tree()->setCurrentItem(items.first());
            d->findChild<QComboBox *>("baudrate")->setCurrentIndex(kBaud);
            d->findChild<QPushButton *>("ok")->click();
            return d->result();
        };
    };
    prompts.ThenDialog<CDlgInterface>(pick(QStringLiteral("can0")));
    app = std::make_unique<CFerruleApp>();
    ASSERT_TRUE(app->InitInstance({}, true));
    frame = app->MainFrame();
    EXPECT_FALSE(app->Master().IsInitialized());
    auto m = prompts.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(m[0].text.startsWith("The CAN network interface was not found")) << m[0].text.toStdString();
    EXPECT_TRUE(m[0].text.contains("no network interface with index 999999")) << m[0].text.toStdString();
    EXPECT_TRUE(m[0].text.endsWith("Error(-601)")) << m[0].text.toStdString();
    prompts.Clear();

    prompts.ThenDialog<CDlgInterface>(pick(QStringLiteral("Virtual bus")));
    frame->Action("Initialize")->trigger();
    ASSERT_TRUE(app->Master().IsInitialized());
    EXPECT_EQ(app->Master().GetLibrary(), 500);

    auto *busOff = frame->findChild<QLabel *>("busOff");
    auto *restart = frame->findChild<QToolButton *>("restartController");
    ASSERT_TRUE(busOff && restart);
    frame->PollBusState();
    EXPECT_TRUE(busOff->isHidden());
    int err = 0;
    fcan_port *controller = fcan_open(nullptr, &err); // the controller's error report
    ASSERT_NE(controller, nullptr) << fcan_last_error();
    fcan_frame e{};
    e.id = CAN_ERR_BUSOFF;
    e.flags = FCAN_FLAG_ERR;
    e.len = 8;
    ASSERT_EQ(fcan_send(controller, &e), 0);
    frame->PollBusState();
    EXPECT_FALSE(busOff->isHidden()) << "bus-off shown";
    EXPECT_FALSE(restart->isHidden());
    std::string status;
    ASSERT_TRUE(app->Master().GetStatus(status));
    EXPECT_EQ(status.rfind("Status: Cr=1 Bo=1 Wl=0 Be=0", 0), 0u) << status;
    restart->click();
    EXPECT_TRUE(busOff->isHidden()) << "restarted";
    EXPECT_TRUE(restart->isHidden());
    EXPECT_TRUE(prompts.Messages().empty());
    fcan_close(controller);
    qunsetenv("FERRULE_SYSFS_NET");
}

// A stored board that is not installed here (a fresh machine keeps the
// profile's serial converter): the dialog says so and proposes a SocketCAN
// interface that is up, else the virtual bus.
TEST_F(UiOnline, InterfaceDialogProposesAnInstalledBoard) {
    struct Case {
        std::vector<std::pair<const char *, const char *>> links; // name, flags
        const char *proposed;
    } cases[] = {{{{"can0", "0x80\n"}, {"can1", "0x40c1\n"}}, "can1"},
                 {{{"can0", "0x80\n"}}, "Virtual bus"},
                 {{}, "Virtual bus"}};
    for (const Case &c : cases) {
        QTemporaryDir sysfs;
        int index = 10;
        for (const auto &[name, flags] : c.links) {
            ASSERT_TRUE(QDir(sysfs.path()).mkpath(QLatin1String(name)));
            for (const auto &[file, text] :
                 {std::pair<QString, QByteArray>{"type", "280\n"},
                  {"ifindex", QByteArray::number(index++) + "\n"}, {"flags", flags}}) {
                QFile f(sysfs.filePath(QLatin1String(name) + u'/' + file));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(text);
            }
        }
        qputenv("FERRULE_SYSFS_NET", sysfs.path().toLocal8Bit());
        CInterfaceConfig stored;
        stored.BoardName = "Gone board";
        stored.VendorName = "Nobody";
        CDlgInterface d(stored);
        EXPECT_EQ(d.BoardText(), QLatin1String(c.proposed));
        EXPECT_EQ(d.VendorText(), "Linux SocketCAN");
        EXPECT_TRUE(d.MissingNote()->isVisibleTo(&d));
        EXPECT_EQ(d.MissingNote()->text(),
                  QStringLiteral("The interface board \"Gone board\" of your settings is not "
                                 "installed on this computer. Proposed instead: \"%1\"; confirm "
                                 "with OK or pick another.")
                      .arg(QLatin1String(c.proposed)));
        d.findChild<QPushButton *>("ok")->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Result().BoardName, c.proposed);
    }
    qunsetenv("FERRULE_SYSFS_NET");
    // An installed stored board: no note.
    CDlgInterface d{CInterfaceConfig()};
    EXPECT_EQ(d.BoardText(), "ZU-VUR-Izevero (Brisk)");
    EXPECT_FALSE(d.MissingNote()->isVisibleTo(&d));
}

} // namespace

// A Domain entry read into a file and written from one, by block transfer,
// with a progress dialog whose Cancel aborts the transfer and leaves the
// node's value as it was.
TEST_F(UiOnline, DomainEntriesMoveToAndFromFiles) {
    CCANopen m;
    for (int i = 0; i < 2; ++i) {
        CCANopenObject *o = m.AddObject(uint16_t(0x2300 + i));
        o->SetObjectName(i ? "Counter" : "Program data");
        o->SetObjectCode(OBJECTCODE_VAR);
        o->SetDataType(i ? CANOPEN_UNSIGNED8 : CANOPEN_DOMAIN);
        CCANopenObjectEntry *e = o->AddEntry(0);
        e->SetParameterName(i ? "Counter" : "Program data");
        e->SetDataType(i ? CANOPEN_UNSIGNED8 : CANOPEN_DOMAIN);
        e->SetAccess(ACCESS_RW);
    }
    const QString eds = dir.filePath(QStringLiteral("domain.eds"));
    ASSERT_TRUE(m.WriteEds(eds.toStdString()));
    Start({eds.toStdString(), "--id", "5"});
    ASSERT_NE(Open(eds, 5), nullptr);
    CFerruleView *view = Active()->ParameterView();
    auto *toFile = view->findChild<QPushButton *>("readToFile");
    auto *fromFile = view->findChild<QPushButton *>("writeFromFile");
    Click(Active()->LeftView(), "2301: Counter");
    EXPECT_FALSE(toFile->isEnabled());
    EXPECT_FALSE(fromFile->isEnabled());
    Click(Active()->LeftView(), "2300: Program data");
    ASSERT_TRUE(toFile->isEnabled());
    ASSERT_TRUE(fromFile->isEnabled());

    auto fill = [&](const QString &name, int size) {
        QByteArray bytes(size, 0);
        for (int i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return bytes;
    };
    auto slurp = [&](const QString &name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray data = fill("in.bin", 3000);
    prompts.ThenFile(dir.filePath("in.bin"));
    fromFile->click();
    EXPECT_TRUE(prompts.Messages().empty()) << LastMessage().toStdString();
    EXPECT_EQ(Value(), "3000 bytes written from " + dir.filePath("in.bin"));
    prompts.ThenFile(dir.filePath("out.bin"));
    toFile->click();
    EXPECT_EQ(prompts.All().back().fileName, "2300_00.bin"); /* the proposed name */
    EXPECT_EQ(slurp("out.bin"), data);
    /* Onto a FIFO: refused at once (not blocked in it), the FIFO stays. */
    const QString fifo = dir.filePath("fifo.bin");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    prompts.ThenFile(fifo);
    toFile->click();
    EXPECT_TRUE(LastMessage().startsWith(QString::fromUtf8("Can\u00b4t write the file")))
        << LastMessage().toStdString();
    struct stat st;
    ASSERT_EQ(stat(fifo.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    prompts.Clear();

    // Cancel in the progress dialog (titled as the program), as soon as
    // the window gets events: "Cancelled", no error box.
    fill("big.bin", 200000);
    bool cancelled = false;
    QTimer::singleShot(0, view, [&] {
        auto *progress = view->findChild<QProgressDialog *>("domainProgress");
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->windowTitle(), "Ferrule");
        progress->cancel();
        cancelled = true;
    });
    prompts.ThenFile(dir.filePath("big.bin"));
    fromFile->click();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(prompts.Messages().empty()) << LastMessage().toStdString();
    EXPECT_EQ(Value(), "Cancelled");
    prompts.Clear();
    prompts.ThenFile(dir.filePath("after.bin"));
    toFile->click();
    EXPECT_TRUE(prompts.Messages().empty()) << LastMessage().toStdString();
    EXPECT_EQ(slurp("after.bin"), data);

    // A plot polling the other entry meanwhile waits for the transfer:
    // its timer fires while the progress dialog lets events in, but no
    // read goes into the block transfer.
    CPlotWindow *plot = frame->PlotWindow();
    plot->AddPolled(5, 0x2301, 0, CO_DEFTYPE_UNSIGNED8, QStringLiteral("Counter"));
    plot->SetPeriod(10);
    plot->show();
    const QByteArray big = fill("big.bin", 200000);
    prompts.ThenFile(dir.filePath("big.bin"));
    fromFile->click();
    EXPECT_TRUE(prompts.Messages().empty()) << LastMessage().toStdString();
    EXPECT_GT(plot->Skipped(), 0u) << "the poll timer ran during the transfer";
    prompts.ThenFile(dir.filePath("big-back.bin"));
    toFile->click();
    EXPECT_TRUE(prompts.Messages().empty()) << LastMessage().toStdString();
    EXPECT_EQ(slurp("big-back.bin"), big);
    plot->PollOnce();
    EXPECT_EQ(plot->findChild<QLabel *>("status")->text(), "") << "polls go on after it";
    plot->hide();
}

// "Scan for unconfigured devices" lists both unconfigured nodes; the pick
// fills the identity, and only the picked node takes the new node-id (no
// "only one node" prompt: it is selected by its identity).
TEST_F(UiOnline, NodeSettingsScanFindsUnconfiguredNodesAndConfiguresThePick) {
    const QString eds = WriteDeviceFixture(dir);
    Start({eds.toStdString(), "--unconfigured", "--serial", "0x4711", eds.toStdString(),
           "--unconfigured", "--serial", "0x815"});
    CFerruleDoc *doc = Open(eds, 0);
    ASSERT_NE(doc, nullptr);
    prompts.ThenDialog<CDlgNodeSettings>([](CDlgNodeSettings *d) {
        d->Scan();
        EXPECT_EQ(d->FoundList()->count(), 2);
        if (d->FoundList()->count() != 2) return 0;
        EXPECT_TRUE(d->FoundList()->item(0)->text().endsWith("serial 0x00000815"));
        // Rows are shown whole, to the serial number.
        d->show();
        for (int row = 0; row < 2; ++row)
            EXPECT_GE(d->FoundList()->viewport()->width(),
                      d->FoundList()->fontMetrics().horizontalAdvance(
                          d->FoundList()->item(row)->text()))
                << row;
        d->FoundList()->setCurrentRow(1);
        EXPECT_EQ(d->IdentityField(3)->text(), "0x00004711");
        d->NodeIdField()->setValue(8);
        d->findChild<QPushButton *>("ok")->click();
        return d->result();
    });
    frame->Action("NodeSettings")->trigger();
    EXPECT_TRUE(prompts.Messages().empty()) << LastMessage().toStdString();
    EXPECT_EQ(doc->NodeId(), 8);
    uint32_t value = 0;
    ASSERT_NE(doc->Node(), nullptr);
    EXPECT_TRUE(doc->Node()->ReadUnsigned32(0x1000, 0, &value));
    /* The other node is still without a node-id. */
    uint32_t id[4] = {};
    ASSERT_TRUE(CANopenLSSFastscan(0, id, nullptr));
    EXPECT_EQ(id[3], 0x815u);
    CANopenLSSSwitchModeGlobal(0);
}

/* Device > Update firmware...: the image's size and identification are
 * asked about, the download runs with its progress dialog, and the report
 * says the new identification; the simulator's file holds the image. */
TEST_F(UiOnline, UpdateFirmwareDownloadsTheImageAndReports) {
    const QString eds = WriteDeviceFixture(dir);
    const QString store = dir.filePath("program.img"), image = dir.filePath("app.bin");
    QByteArray bytes(40000, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 256);
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    Start({eds.toStdString(), "--id", "5", "--heartbeat", "0", "--boot-loader",
           store.toStdString()});
    ASSERT_NE(Open(eds, 5), nullptr);
    ASSERT_TRUE(frame->Action("UpdateFirmware")->isEnabled());
    prompts.ThenFile(image);
    QString question, report;
    prompts.Then([&question](const CUiPrompt::Request &r) {
        question = r.text;
        return CUiPrompt::Answer{int(QMessageBox::Yes), {}};
    });
    prompts.Then([&report](const CUiPrompt::Request &r) {
        if (auto *edit = r.dialog ? r.dialog->findChild<QPlainTextEdit *>("report") : nullptr)
            report = edit->toPlainText();
        return CUiPrompt::Answer{int(QDialog::Rejected), {}};
    });
    frame->Action("UpdateFirmware")->trigger();
    EXPECT_TRUE(question.startsWith("Image: 40000 bytes, CRC-32 ")) << question.toStdString();
    EXPECT_TRUE(question.contains("into program 1 of node 5?")) << question.toStdString();
    EXPECT_TRUE(report.contains("result: done")) << report.toStdString();
    const QString crc = question.mid(27, 9); // "XXXXXXXXh"
    EXPECT_TRUE(report.contains("new identification: " + crc)) << report.toStdString();
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
}

// A device on the bus that answers every LSS fastscan probe (a listener on
// the test's bus, so it hears whatever rate the program runs at).
class AnswersEveryProbe {
public:
    AnswersEveryProbe() : m_port(fcan_open("", nullptr)) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                if (fcan_wait(m_port, 20000) <= 0) continue;
                fcan_frame f{};
                while (fcan_recv(m_port, &f) > 0) {
                    if (f.id != 0x7E5 || f.len != 8 || f.data[0] != 0x51) continue;
                    fcan_frame a{};
                    a.id = 0x7E4;
                    a.len = 8;
                    a.data[0] = 0x4F;
                    fcan_send(m_port, &a);
                }
            }
        });
    }
    ~AnswersEveryProbe() {
        m_stop = true;
        m_thread.join();
        fcan_close(m_port);
    }
    bool Ok() const { return m_port != nullptr; }

private:
    fcan_port *m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A device that answers every probe is found once; when its identity comes
// again the scan stops and says why, instead of listing it 127 times.  The
// scan's Cancel ends it, and says the list may be incomplete.
TEST_F(UiOnline, NodeSettingsScanStopsOnAnIdentityFoundTwiceAndCancels) {
    const QString eds = WriteDeviceFixture(dir);
    Start({});
    AnswersEveryProbe device;
    ASSERT_TRUE(device.Ok());
    CFerruleDoc *doc = Open(eds, 0);
    ASSERT_NE(doc, nullptr);
    prompts.ThenDialog<CDlgNodeSettings>([&](CDlgNodeSettings *d) {
        d->Scan();
        EXPECT_EQ(d->FoundList()->count(), 1);
        EXPECT_EQ(LastMessage(),
                  "A device answers every probe: vendor 0x00000000, product "
                  "0x00000000, revision 0x00000000, serial 0x00000000 was found a "
                  "second time. The scan stopped.");
        bool cancelled = false;
        QTimer::singleShot(0, d, [&] {
            auto *progress = d->findChild<QProgressDialog *>("lssScanProgress");
            ASSERT_NE(progress, nullptr);
            progress->cancel();
            cancelled = true;
        });
        d->Scan();
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(d->FoundList()->count(), 0);
        EXPECT_EQ(LastMessage(), "The scan was cancelled: the list may be incomplete.");
        return int(QDialog::Rejected);
    });
    frame->Action("NodeSettings")->trigger();
}

// Two devices with one identity: the scan says so.
TEST_F(UiOnline, NodeSettingsScanReportsTwoDevicesWithOneIdentity) {
    const QString eds = WriteDeviceFixture(dir);
    Start({eds.toStdString(), "--unconfigured", "--serial", "0x4711", eds.toStdString(),
           "--unconfigured", "--serial", "0x4711"});
    CFerruleDoc *doc = Open(eds, 0);
    ASSERT_NE(doc, nullptr);
    prompts.ThenDialog<CDlgNodeSettings>([&](CDlgNodeSettings *d) {
        d->Scan();
        EXPECT_EQ(d->FoundList()->count(), 0);
        EXPECT_TRUE(LastMessage().startsWith("Two devices have the identity vendor 0x"))
            << LastMessage().toStdString();
        EXPECT_TRUE(LastMessage().contains("serial 0x00004711: they cannot be told apart."))
            << LastMessage().toStdString();
        return int(QDialog::Rejected);
    });
    frame->Action("NodeSettings")->trigger();
}

FERRULE_UI_TEST_MAIN()
