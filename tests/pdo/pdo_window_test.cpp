// The PDO window under the offscreen platform, driven as a user would,
// against ferrule-devsim on the test's private virtual bus: the master is
// masterapi with the PCAN-Basic driver, the frames on the bus are checked
// with ferrule-bus.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/online/CANopenErrors.h"
#include "app/online/CANopenMaster.h"
#include "app/online/CANopenNode.h"
#include "app/ui/DlgPDO.h"
#include "app/ui/DlgPDOSheet.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/TraceWindow.h"
#include "masterapi/masterapi.h"
#include "tests/devsim/sim_process.h"
#include "tests/ui/ui_fixture.h"

namespace {

std::string Env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}
std::string Data(const char *name) { return std::string(FERRULE_PDO_DATA) + "/" + name; }
std::string Bus() { return Env("FERRULE_CAN_TRANSPORT"); }

// ferrule-bus run as a child with its output in a file.
class BusTool {
public:
    explicit BusTool(std::vector<std::string> args) {
        m_out = std::string(std::getenv("FERRULE_VBUS_DIR")) + "/bus-" + std::to_string(getpid()) +
                "-" + std::to_string(++s_count) + ".txt";
        std::string prog = Env("FERRULE_BIN") + "/ferrule-bus";
        m_pid = fork();
        if (m_pid == 0) {
            int fd = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            std::vector<char *> argv{const_cast<char *>(prog.c_str())};
            for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(prog.c_str(), argv.data());
            _exit(127);
        }
    }
    ~BusTool() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Exit status once the tool ended within `ms` (events are processed
    // meanwhile), else -1.
    int Wait(int ms) {
        int status = -1;
        const bool ended = QTest::qWaitFor(
            [&] {
                int st;
                if (waitpid(m_pid, &st, WNOHANG) != m_pid) return false;
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                return true;
            },
            ms);
        if (ended) m_pid = -1;
        return ended ? status : -1;
    }
    std::string Output() const {
        std::ifstream in(m_out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static inline int s_count = 0;
    pid_t m_pid = -1;
    std::string m_out;
};

class PdoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProfile();
        setenv("FERRULE_PCANBASIC_CONF", "", 1); // the test's own bus, not a user setting
        ASSERT_TRUE(sim.start({"--bus", Bus(), Data("pdo-device.eds"), "--id", "1"}));
        ASSERT_TRUE(master.Initialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3, 0))
            << master.GetErrorText();
        master.SetSDOTimeout(500);
        ASSERT_TRUE(doc.ReadFile(QString::fromStdString(Data("pdo-document.eds"))));
    }
    void TearDown() override {
        master.Terminate();
        sim.stop();
    }
    void Connect() {
        ASSERT_TRUE(master.AddNode(1, &node));
        doc.SetNode(node, 1);
    }
    void Select(CDlgPDO &dlg, const char *pdo) {
        auto *list = dlg.findChild<QComboBox *>("pdoList");
        list->setCurrentIndex(list->findText(QLatin1String(pdo)));
        ASSERT_EQ(list->currentText(), QLatin1String(pdo));
    }
    static QString Field(QWidget &w, const char *name) {
        auto *e = w.findChild<QLineEdit *>(name);
        return e ? e->text() : QStringLiteral("<no field>");
    }
    static void Click(QWidget &w, const char *name) {
        auto *b = w.findChild<QAbstractButton *>(name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
    }
    QStringList MessageTexts() {
        QStringList out;
        for (const Prompt &p : prompts.Messages()) out << p.text;
        return out;
    }

    SimProcess sim;
    CCANopenMaster master;
    CCANopenNode *node = nullptr;
    CFerruleDoc doc;
    PromptRecorder prompts;
};

} // namespace

TEST_F(PdoWindow, OfflineListTitleAndPages) {
    CDlgPDO dlg(&doc, &master);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Process Data Objects - Offline"));
    auto *list = dlg.findChild<QComboBox *>("pdoList");
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    EXPECT_EQ(items, (QStringList{"RxPDO1", "RxPDO2", "RxPDO3", "TxPDO1"}));
    // Nothing read offline: the number of entries shows 0, nothing else.
    EXPECT_EQ(Field(dlg, "entries"), QStringLiteral("0"));
    EXPECT_EQ(Field(dlg, "cobId"), QString());
    EXPECT_EQ(Field(dlg, "mappedCount"), QStringLiteral("0"));
    EXPECT_EQ(Field(dlg, "object1"), QStringLiteral("(none)"));
    EXPECT_EQ(dlg.findChild<QLabel *>("cobIdText")->text(), QStringLiteral("COB-Id. = 0x000"));
    EXPECT_EQ(dlg.findChild<QPushButton *>("transmit")->text(), QStringLiteral("Transmit"));
    EXPECT_FALSE(dlg.findChild<QRadioButton *>("decimal")->isEnabled());

    // Every bus command but SYNC asks for a node first.
    Click(dlg, "transmit");
    Click(dlg, "start");
    Click(dlg, "stop");
    const QString offline = QStringLiteral(
        "Data access is not possible in offline mode!\n\nClose the document and connect to a "
        "device.");
    EXPECT_EQ(MessageTexts(), (QStringList{offline, offline, offline}));
    for (const Prompt &p : prompts.Messages()) EXPECT_EQ(p.icon, QMessageBox::Warning);

    // SYNC works offline while the interface is open.
    prompts.Clear();
    BusTool dump({"dump", Bus(), "-n", "1", "-t", "5"});
    QTest::qWait(200);
    Click(dlg, "sync");
    EXPECT_EQ(dump.Wait(5000), 0);
    EXPECT_NE(dump.Output().find("080  [0]"), std::string::npos) << dump.Output();
    EXPECT_TRUE(prompts.Messages().empty());
}

TEST_F(PdoWindow, NoDeviceInformationGivesAnEmptyList) {
    CFerruleDoc bare;
    ASSERT_TRUE(bare.ReadFile(QString::fromStdString(Data("no-device-info.eds"))));
    CDlgPDO dlg(&bare, &master);
    EXPECT_EQ(dlg.findChild<QComboBox *>("pdoList")->count(), 0);
    for (const char *field : {"entries", "cobId", "mappedCount", "index1", "object1", "object8"})
        EXPECT_EQ(Field(dlg, field), QString()) << field;
    EXPECT_FALSE(dlg.findChild<QPushButton *>("transmit")->isEnabled());
}

TEST_F(PdoWindow, ParametersAndMappingReadFromTheNode) {
    Connect();
    doc.Model().GetDeviceInfo()->SetNrOfRXPDO(4); // one more than the description has
    CDlgPDO dlg(&doc, &master);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Process Data Objects - Node #1"));

    // RxPDO2 is the second existing object from 1400h: 1402h, mapped by 1602h.
    Select(dlg, "RxPDO2");
    EXPECT_EQ(Field(dlg, "entries"), QStringLiteral("5"));
    EXPECT_EQ(Field(dlg, "cobId"), QStringLiteral("0x00000201"));
    EXPECT_EQ(Field(dlg, "transmissionType"), QStringLiteral("255"));
    EXPECT_EQ(Field(dlg, "inhibitTime"), QStringLiteral("0"));
    EXPECT_EQ(Field(dlg, "cmsPriority"), QStringLiteral("0")); // 1402h/4 does not exist: 0
    EXPECT_EQ(Field(dlg, "eventTimer"), QStringLiteral("0"));
    EXPECT_EQ(dlg.findChild<QLabel *>("cobIdText")->text(), QStringLiteral("COB-Id. = 0x201"));
    EXPECT_EQ(Field(dlg, "mappedCount"), QStringLiteral("2"));
    EXPECT_EQ(Field(dlg, "index1"), QStringLiteral("0x2001"));
    EXPECT_EQ(Field(dlg, "subindex1"), QStringLiteral("0x00"));
    EXPECT_EQ(Field(dlg, "length1"), QStringLiteral("16"));
    EXPECT_EQ(Field(dlg, "object1"), QStringLiteral("Set point (Unsigned16)"));
    EXPECT_EQ(Field(dlg, "object2"), QStringLiteral("Output byte (Unsigned8)"));
    EXPECT_EQ(Field(dlg, "index3"), QString());
    EXPECT_EQ(Field(dlg, "object3"), QStringLiteral("(none)"));

    // Only two entries: the rest of the page stays empty.
    Select(dlg, "RxPDO1");
    EXPECT_EQ(Field(dlg, "entries"), QStringLiteral("2"));
    EXPECT_EQ(Field(dlg, "cobId"), QStringLiteral("0x80000201"));
    EXPECT_EQ(Field(dlg, "inhibitTime"), QString());

    // A PDO the description lacks shows nothing of the one picked before and
    // cannot be transmitted.
    Select(dlg, "RxPDO4");
    EXPECT_EQ(Field(dlg, "entries"), QString());
    EXPECT_EQ(Field(dlg, "mappedCount"), QString());
    EXPECT_EQ(dlg.findChild<QLabel *>("cobIdText")->text(), QStringLiteral("COB-Id. = 0x000"));
    EXPECT_FALSE(dlg.findChild<QPushButton *>("transmit")->isEnabled());

    // A transmit PDO: Request, radix buttons enabled.
    Select(dlg, "TxPDO1");
    EXPECT_EQ(dlg.findChild<QPushButton *>("transmit")->text(), QStringLiteral("Request"));
    EXPECT_TRUE(dlg.findChild<QRadioButton *>("decimal")->isEnabled());
    EXPECT_EQ(Field(dlg, "object2"), QStringLiteral("(none)")); // 2006h is not in the document
    EXPECT_EQ(Field(dlg, "index2"), QStringLiteral("0x2006"));
    EXPECT_TRUE(prompts.All().empty());
}

TEST_F(PdoWindow, TransmitChecksAndSends) {
    Connect();
    CDlgPDO dlg(&doc, &master);
    Click(dlg, "start"); // receive PDOs are taken in OPERATIONAL only
    auto *data = dlg.findChild<QLineEdit *>("data");

    // Bit 31 of the COB-ID: the PDO is not valid.
    Select(dlg, "RxPDO1");
    data->setText("1");
    Click(dlg, "transmit");
    // Five Unsigned16 values do not fit.
    Select(dlg, "RxPDO3");
    data->setText("1 2 3 4 5");
    Click(dlg, "transmit");
    // Unsigned16 + Unsigned8: one value is not enough, a bad one is refused.
    Select(dlg, "RxPDO2");
    data->setText("0x4321");
    Click(dlg, "transmit");
    data->setText("0x4321 0x100");
    Click(dlg, "transmit");
    EXPECT_EQ(MessageTexts(),
              (QStringList{"The COB-Id. is not valid!", "Only 8 data bytes can be transmitted!",
                           "Not enough data entered!", "Please enter a valid data!"}));

    // Two values: three bytes on identifier 201h, taken by the device.
    prompts.Clear();
    BusTool dump({"dump", Bus(), "-n", "1", "-t", "5"});
    QTest::qWait(200);
    data->setText("  0x4321 7");
    Click(dlg, "transmit");
    EXPECT_EQ(dump.Wait(5000), 0);
    EXPECT_NE(dump.Output().find("201  [3]  21 43 07"), std::string::npos) << dump.Output();
    EXPECT_TRUE(prompts.All().empty());
    uint16_t setPoint = 0;
    uint8_t output = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return node->ReadUnsigned16(0x2001, 0, &setPoint) && setPoint == 0x4321 &&
                   node->ReadUnsigned8(0x2000, 0, &output) && output == 7;
        },
        3000))
        << std::hex << setPoint << " " << int(output);
}

TEST_F(PdoWindow, RequestShowsTheAnswerInTheRadix) {
    Connect();
    CDlgPDO dlg(&doc, &master);
    Click(dlg, "start");
    Select(dlg, "TxPDO1");
    auto *data = dlg.findChild<QLineEdit *>("data");
    // The device maps 2001h and 2006h (4 bytes); the document knows only
    // 2001h, so the two bytes of 2006h follow as bytes.
    Click(dlg, "hexadecimal");
    EXPECT_EQ(data->text(), QStringLiteral("0x1234 0x56 0x78 "));
    Click(dlg, "decimal");
    EXPECT_EQ(data->text(), QStringLiteral("4660 86 120 "));
    Click(dlg, "octal");
    EXPECT_EQ(data->text(), QStringLiteral("011064 126 170 "));
    EXPECT_TRUE(prompts.All().empty());

    // In PRE-OPERATIONAL the device answers no remote request.
    Click(dlg, "stop");
    Click(dlg, "transmit");
    EXPECT_EQ(MessageTexts(),
              (QStringList{QString::fromUtf8(
                  "Can\u00B4t request the message!\n\nNode #1: Time-out error.\n\nError(-50)")}));
    EXPECT_EQ(data->text(), QStringLiteral("011064 126 170 ")); // keeps its text
}

TEST_F(PdoWindow, FailuresShowTheErrorTextAndCode) {
    Connect();
    CDlgPDO dlg(&doc, &master);
    Select(dlg, "RxPDO2");
    dlg.findChild<QLineEdit *>("data")->setText("1 2");
    CANopenTerminate(); // the driver goes away under the window
    Click(dlg, "transmit");
    Click(dlg, "start");
    Click(dlg, "stop");
    Click(dlg, "sync");
    const QString text = QString::fromUtf8(CANopenErrorTextFirst(CANOPEN_ERR_NO_DRIVER));
    const QString code = QString::asprintf("\n\nError(%d)", CANOPEN_ERR_NO_DRIVER);
    const QString nodeText = "\n\nNode #1: " + text + code;
    EXPECT_EQ(
        MessageTexts(),
        (QStringList{QString::fromUtf8("Can\u00B4t transmit the message!") + nodeText,
                     QString::fromUtf8("Can\u00B4t enter state 'Operational'!") + nodeText,
                     QString::fromUtf8("Can\u00B4t enter state 'Pre-operational'!") + nodeText,
                     QString::fromUtf8("Can\u00B4t send SYNC object!\n\n") + text + code}));
    for (const Prompt &p : prompts.Messages()) EXPECT_EQ(p.icon, QMessageBox::Warning);
    EXPECT_EQ(node->GetLastError(), CANOPEN_ERR_NO_DRIVER);
}

TEST_F(PdoWindow, ReceivedListKeepsUpWithABurst) {
    CDlgPDO dlg(&doc, &master);
    dlg.show();
    CDlgPDOSheet *sheet = dlg.Sheet();
    CDlgPDOQueuePage *page = sheet->QueuePage();
    EXPECT_FALSE(page->TimerActive()); // the page lives once it is shown
    sheet->setCurrentWidget(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->TimerActive(); }, 2000));
    QAbstractItemModel *rows = page->List()->model();
    auto headers = [&] {
        QStringList h;
        for (int c = 0; c < rows->columnCount(); ++c)
            h << rows->headerData(c, Qt::Horizontal).toString();
        return h;
    };
    EXPECT_EQ(headers(), (QStringList{"No.", "COB-Id.", "Data bytes"}));

    // A trace window open beside it: the two share the driver queue.
    CTraceWindow trace;
    trace.show();

    const int kFrames = 5000;
    BusTool gen({"gen", Bus(), "-n", std::to_string(kFrames), "-r", "0", "-i", "123"});
    EXPECT_EQ(gen.Wait(20000), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() >= kFrames; }, 20000))
        << rows->rowCount() << " rows";
    QTest::qWait(100);
    ASSERT_EQ(rows->rowCount(), kFrames); // each frame once, no ERROR row
    for (int i = 0; i < kFrames; ++i) {
        QString bytes;
        for (int b = 0; b < 8; ++b)
            bytes +=
                QString::asprintf("%02X ", b < 4 ? unsigned(uint32_t(i) >> (8 * b)) & 0xFF : 0);
        const QStringList row{rows->index(i, 0).data().toString(),
                              rows->index(i, 1).data().toString(),
                              rows->index(i, 2).data().toString()};
        ASSERT_EQ(row, (QStringList{QString::number(i), "123", bytes})) << "row " << i;
    }
    const net::TraceStore &kept = trace.Model()->Store();
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.size() >= size_t(kFrames); }, 5000));
    ASSERT_EQ(kept.size(), size_t(kFrames)) << "the trace saw every frame too";
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(kept.at(size_t(i)).frame.data[0] | kept.at(size_t(i)).frame.data[1] << 8, i & 0xFFFF)
            << "frame " << i;
    trace.close();

    // The driver gone: one ERROR row with the master's text, not one a tick.
    master.Terminate();
    QTest::qWait(100);
    ASSERT_EQ(rows->rowCount(), kFrames + 1);
    EXPECT_EQ(rows->index(kFrames, 0).data().toString(), QStringLiteral("ERROR"));
    EXPECT_EQ(rows->index(kFrames, 1).data().toString(),
              QString::asprintf("(%d)", CANOPEN_ERR_NO_DRIVER));
    EXPECT_EQ(rows->index(kFrames, 2).data().toString(),
              QString::fromUtf8(CANopenErrorTextFirst(CANOPEN_ERR_NO_DRIVER)));

    dlg.close();
}

FERRULE_UI_TEST_MAIN()
