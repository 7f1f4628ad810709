// The Device menu's windows under the offscreen platform: the device
// information sheet of descriptions with and without device information,
// and both windows opened from the menu.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>

#include "app/online/CANopenNode.h"
#include "app/online/InterfaceConfig.h"
#include "app/ui/DlgDeviceInfoSheet.h"
#include "app/ui/DlgPDO.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "tests/ui/ui_fixture.h"

namespace {

// FERRULE_PDO_DATA must be a string literal, because it is joined with "/" at compile time.
QString Data(const char *name) {
    return QStringLiteral(FERRULE_PDO_DATA "/") + QLatin1String(name);
}

// "label=value" for every row of a page; rows without a label read "=value".
QStringList PageRows(QWidget *page) {
    // The rows follow the order in which the layout holds its items, not their place on the
    // screen. A label is kept until the next field uses it and is then cleared, so a second field
    // behind the same label reads "=value".
    QStringList rows;
    auto *grid = page->layout();
    QString label;
    for (int i = 0; i < grid->count(); ++i) {
        // Items that are spacers or nested layouts have no widget. The casts then give null and
        // the item is skipped.
        QWidget *w = grid->itemAt(i)->widget();
        if (auto *l = qobject_cast<QLabel *>(w)) {
            label = l->text();
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            rows << label + "=" + e->text();
            label.clear();
        } else if (auto *t = qobject_cast<QPlainTextEdit *>(w)) {
            rows << label + "=" + t->toPlainText();
            label.clear();
        }
    }
    return rows;
}

} // namespace

TEST(DeviceInfoSheet, PagesOfADescriptionWithDeviceInformation) {
    CFerruleDoc doc;
    ASSERT_TRUE(doc.ReadFile(Data("pdo-document.eds")));
    CDlgDeviceInfoSheet sheet(&doc);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Device Info from 'pdo-document.eds'"));
    QTabWidget *pages = sheet.Pages();
    // The later lines fetch pages by number, so a wrong count has to stop the test here.
    ASSERT_EQ(pages->count(), 4);
    QStringList titles;
    for (int i = 0; i < 4; ++i) titles << pages->tabText(i);
    EXPECT_EQ(titles,
              (QStringList{"Device Info...", "...Device Info...", "...Device Info", "File Info"}));
    const QString description =
        "PDO test device: receive PDOs at 1400h, 1402h and 1403h, one transmit PDO";
    EXPECT_EQ(PageRows(pages->widget(0)),
              (QStringList{"Vendor name:=Ferrule Test Works", "Vendor number:=16646146",
                           "Product name:=PDO Tester", "Product number:=24", "Revision number:=1.0",
                           "Order code:=FTW-PDO", "Description:=" + description}));
    // 100 kbit/s is supported but has no row.
    EXPECT_EQ(PageRows(pages->widget(1)),
              (QStringList{"Baud rate:=1.0 MBit/s  is supported", "=800 kBit/s  not supported",
                           "=500 kBit/s  is supported", "=250 kBit/s  is supported",
                           "=125 kBit/s  is supported", "=50 kBit/s  is supported",
                           "=20 kBit/s  not supported", "=10 kBit/s  not supported"}));
    EXPECT_EQ(PageRows(pages->widget(2)),
              (QStringList{
                  "Simple boot-up master:=not supported", "Simple boot-up slave:=is supported",
                  "Number of PDOs:=3 RxPDO(s) and 1 TxPDO(s) supported",
                  "Granularity:=8 - dynamic mapping supported", "Dynamic channels:=not supported",
                  "Group Messaging:=not supported", "Layer Settings (LSS):=is supported"}));
    const QStringList file = PageRows(pages->widget(3));
    // Seven rows are required before they are read by index. Row 4 is not compared.
    ASSERT_EQ(file.size(), 7);
    EXPECT_EQ(file[0], "File name:=" + Data("pdo-document.eds"));
    EXPECT_EQ(file[1], QStringLiteral("File version:=1.3"));
    EXPECT_EQ(file[2], QStringLiteral("EDS Version:=4.0"));
    EXPECT_EQ(file[3], QStringLiteral("Author:=ferrule tests"));
    EXPECT_EQ(file[5], QStringLiteral("Date && time:=12-15-2026 10:30AM"));
    EXPECT_EQ(file[6], "Description:=" + description);
    // The doubled ampersand shows as one.
    QLabel *dateLabel = nullptr;
    for (QLabel *l : pages->widget(3)->findChildren<QLabel *>())
        if (l->text() == QStringLiteral("Date && time:")) dateLabel = l;
    // The search leaves the pointer null when no label has this text, and the next line uses it.
    ASSERT_NE(dateLabel, nullptr);
    // QLabel treats an ampersand as a shortcut mark only when it has a buddy; without one, both
    // characters would be drawn.
    EXPECT_NE(dateLabel->buddy(), nullptr);

    CCANopenNode node; // only its node-id is shown
    // The node was never attached, so its own number is 0. The 5 in the title comes from the
    // second argument.
    doc.SetNode(&node, 5);
    CDlgDeviceInfoSheet forNode(&doc);
    EXPECT_EQ(forNode.windowTitle(),
              QStringLiteral("Device Info from 'pdo-document.eds' for Node #5"));
    // The node is declared after the document and is destroyed before it. Clearing the pointer
    // keeps the document from holding the address of a destroyed node.
    doc.SetNode(nullptr, 0);
}

// Missing texts read "(unknown)" and missing numbers 0, while a missing description stays empty.
// The file page is still filled, since its values don't depend on the device information.
TEST(DeviceInfoSheet, FallbacksWithoutDeviceInformation) {
    CFerruleDoc doc;
    ASSERT_TRUE(doc.ReadFile(Data("no-device-info.eds")));
    CDlgDeviceInfoSheet sheet(&doc);
    QTabWidget *pages = sheet.Pages();
    EXPECT_EQ(PageRows(pages->widget(0)),
              (QStringList{"Vendor name:=(unknown)", "Vendor number:=0", "Product name:=(unknown)",
                           "Product number:=0", "Revision number:=0.0", "Order code:=(unknown)",
                           "Description:="}));
    for (const QString &row : PageRows(pages->widget(1)))
        EXPECT_TRUE(row.endsWith("  not supported")) << row.toStdString();
    // With no PDOs the count line ends without "supported", and a granularity of 0 has its own
    // wording. The expected "0- mapping" has no blank before the dash, unlike "8 - dynamic".
    EXPECT_EQ(
        PageRows(pages->widget(2)),
        (QStringList{"Simple boot-up master:=not supported", "Simple boot-up slave:=not supported",
                     "Number of PDOs:=0 RxPDO(s) and 0 TxPDO(s)",
                     "Granularity:=0- mapping not modifiable", "Dynamic channels:=not supported",
                     "Group Messaging:=not supported", "Layer Settings (LSS):=not supported"}));
    const QStringList file = PageRows(pages->widget(3));
    ASSERT_EQ(file.size(), 7);
    EXPECT_EQ(file[1], QStringLiteral("File version:=1.0.5"));
    EXPECT_EQ(file[2], QStringLiteral("EDS Version:=3.0"));
    EXPECT_EQ(file[5], QStringLiteral("Date && time:=12-15-2026 11:45AM"));
    EXPECT_EQ(file[6], QStringLiteral("Description:="));
}

TEST(DeviceInfoSheet, CorpusDescription) {
    // A real device file, values as its [DeviceInfo] section writes them.
    CFerruleDoc doc;
    // The directory comes from the environment. If FERRULE_CORPUS isn't set, the path starts at
    // the root directory and reading the file fails at the next check.
    const QString path = qEnvironmentVariable("FERRULE_CORPUS") +
                         QStringLiteral("/CANopenNode__CANopenNode__example_DS301_profile.eds");
    ASSERT_TRUE(doc.ReadFile(path));
    CDlgDeviceInfoSheet sheet(&doc);
    EXPECT_EQ(PageRows(sheet.Pages()->widget(0)),
              (QStringList{"Vendor name:=(unknown)", "Vendor number:=0",
                           "Product name:=New Product", "Product number:=0", "Revision number:=0.0",
                           "Order code:=(unknown)", "Description:="}));
    const QStringList caps = PageRows(sheet.Pages()->widget(2));
    ASSERT_EQ(caps.size(), 7);
    EXPECT_EQ(caps[2], QStringLiteral("Number of PDOs:=4 RxPDO(s) and 4 TxPDO(s) supported"));
    EXPECT_EQ(caps[3], QStringLiteral("Granularity:=8 - dynamic mapping supported"));
    EXPECT_EQ(caps[6], QStringLiteral("Layer Settings (LSS):=is supported"));
    // value(0) gives an empty string for an empty list, so a page without rows shows up as a
    // failed comparison and not as an invalid access.
    EXPECT_EQ(PageRows(sheet.Pages()->widget(3)).value(0), "File name:=" + path);
}

TEST(PdoWindow, RadixFromTheProgramsProfile) {
    // The settings file says decimal, the program's profile octal.
    ClearProfile();
    // The two sources hold different values on purpose, 1 here and 2 in the memory profile, so the
    // radix tells which one the window has read.
    QSettings().setValue(QStringLiteral("Settings/Display"), 1);
    auto profile = std::make_unique<CMemoryProfile>();
    StoreDisplayRadix(*profile, 2);
    // The application takes over the profile, and the local pointer is empty afterwards. The value
    // therefore has to be stored before this line.
    CFerruleApp app(std::move(profile));
    ASSERT_TRUE(app.InitInstance({}, false));
    CFerruleDoc doc;
    ASSERT_TRUE(doc.ReadFile(Data("no-device-info.eds")));
    CDlgPDO pdo(&doc, &app.Master());
    EXPECT_EQ(pdo.Radix(), 2);
    // The button is found by its object name, so renaming it in the window breaks this line. The
    // check shows that the radix also reaches the controls.
    EXPECT_TRUE(pdo.findChild<QRadioButton *>(QStringLiteral("octal"))->isChecked());
    app.ExitInstance();
}

TEST(DeviceMenu, OpensBothWindowsForTheActiveDocument) {
    ClearProfile();
    // The recorder stands in for the user: it answers the dialogs with the functions queued below
    // and counts them.
    PromptRecorder prompts;
    CFerruleApp app;
    ASSERT_TRUE(app.InitInstance({}, false));
    ASSERT_NE(app.OpenDocumentFile(Data("pdo-document.eds")), nullptr); // offline
    CMainFrame *frame = app.MainFrame();
    ASSERT_TRUE(frame->Action("PdoWindow")->isEnabled());
    ASSERT_TRUE(frame->Action("DeviceInfo")->isEnabled());
    // Anything recorded while starting and opening the file is dropped, so the count at the end
    // covers the two menu commands only.
    prompts.Clear();

    QString pdoTitle, infoTitle;
    // The answer is queued before the action is triggered, because the dialog is opened and closed
    // within trigger(). The title is copied out here, while the dialog still exists.
    prompts.ThenDialog<CDlgPDO>([&](CDlgPDO *d) {
        pdoTitle = d->windowTitle();
        return int(QDialog::Rejected);
    });
    frame->Action("PdoWindow")->trigger();
    prompts.ThenDialog<CDlgDeviceInfoSheet>([&](CDlgDeviceInfoSheet *d) {
        infoTitle = d->windowTitle();
        return int(QDialog::Accepted);
    });
    frame->Action("DeviceInfo")->trigger();
    EXPECT_EQ(pdoTitle, QStringLiteral("Process Data Objects - Offline"));
    EXPECT_EQ(infoTitle, QStringLiteral("Device Info from 'pdo-document.eds'"));
    EXPECT_EQ(prompts.All().size(), 2u);
    // Two prompts and nothing left waiting mean that each queued answer met its own dialog and no
    // further message appeared.
    EXPECT_EQ(prompts.Pending(), 0u);
    app.ExitInstance();
}

FERRULE_UI_TEST_MAIN()
