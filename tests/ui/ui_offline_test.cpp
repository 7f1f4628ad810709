// The desktop program without a bus: menus, documents, tree and form,
// saving, recent files, and the texts the views show.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QLabel>
#include <QTest>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "app/ui/AboutDlg.h"
#include "app/online/SettingsProfile.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/DlgDeviceInfoSheet.h"
#include "app/ui/DlgInterface.h"
#include "app/ui/DlgNodeSettings.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/DlgConnect.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/FerruleView.h"
#include "app/ui/LeftView.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PlotWidget.h"
#include "app/ui/ShellOpen.h"
#include "app/ui/ValueText.h"
#include "app/ui/NetworkWindow.h"
#include "app/online/FrameTap.h"
#include "tests/ui/ui_fixture.h"

namespace {

// A description with every grouping case: a DS-301 object, two objects of
// one profile (one under a chapter), an object without profile, a VAR with
// one entry, a RECORD without entries, an ARRAY with entries.
QString WriteGroupingFixture(const QTemporaryDir &dir) {
    // The model is built in memory and written with WriteXml, so each test that opens this file
    // goes through the XML writer and reader too. The tree and form tests compare against these
    // exact numbers, names and groupings, so a change here means changing their expected lists.
    CCANopen m;
    CCANopenObject *o = m.AddObject(0x1000);
    o->SetObjectName("Device type");
    o->SetObjectCode(OBJECTCODE_VAR);
    o->SetProfileNumber("CiA DS-301");
    o->SetDescription("Kind of device.");
    // This is the one entry with type, access, category and description filled in, because the
    // form test reads them back as "Unsigned32", "RO", a checked mandatory box and the "Low word:
    // profile." text.
    CCANopenObjectEntry *e = o->AddEntry(0);
    e->SetParameterName("Device type");
    e->SetDataType(CANOPEN_UNSIGNED32);
    e->SetAccess(ACCESS_RO);
    e->SetCategory(CATEGORY_MANDATORY);
    e->SetDescription("Low word: profile.");

    // The chapter adds one more tree level: this object ends up under "CiA DS-401" / "Digital
    // inputs", while 6200h, with the same profile but no chapter, hangs directly under the profile
    // item.
    o = m.AddObject(0x6000);
    o->SetObjectName("Read input");
    o->SetObjectCode(OBJECTCODE_ARRAY);
    o->SetProfileNumber("CiA DS-401");
    o->SetProfileChapter("Digital inputs");
    o->AddEntry(0)->SetParameterName("Number of inputs");
    o->AddEntry(1)->SetParameterName("Input 1");

    o = m.AddObject(0x6200);
    o->SetObjectName("Write output");
    o->SetObjectCode(OBJECTCODE_VAR);
    o->SetProfileNumber("CiA DS-401");
    o->AddEntry(0)->SetParameterName("Output");

    // With no profile number the object goes directly under the root. It has no entry at all,
    // which lets the tests pick a subindex 0 that does not exist.
    o = m.AddObject(0x2000);
    o->SetObjectName("Empty record");
    o->SetObjectCode(OBJECTCODE_RECORD);

    // Two entries give this VAR child items in the tree, unlike the one-entry VAR at 1000h. It is
    // the object the tests use for picking an entry by its own item.
    o = m.AddObject(0x2100);
    o->SetObjectName("Two entries");
    o->SetObjectCode(OBJECTCODE_VAR);
    o->AddEntry(0)->SetParameterName("First");
    o->AddEntry(1)->SetParameterName("Second");

    const QString path = dir.filePath(QStringLiteral("grouping.xml"));
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value. The path is returned even after a failed write; the caller's check on the opened
    // document then stops the test.
    EXPECT_TRUE(m.WriteXml(path.toStdString()));
    return path;
}

// Gives the labels of the direct children in tree order, without descending further, so nested
// groups have to be checked level by level. A leaf gives an empty list; the item itself must
// exist.
QStringList ChildLabels(const QTreeWidgetItem *item) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
}

// Searches the whole tree on column 0 for the full label, and returns the first hit when several
// items carry the same text, or nullptr when there is none.
QTreeWidgetItem *FindItem(QTreeWidget *tree, const QString &label) {
    const auto found = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Sends a real mouse click through the viewport, so the tree's own hit testing and signal handling
// run. The click is handled before the call returns, and callers can check the form at once.
void Click(QTreeWidget *tree, QTreeWidgetItem *item, Qt::MouseButton button = Qt::LeftButton) {
    // Scrolled into view first, because the rectangle below is in viewport coordinates and an item
    // outside the visible part could not be hit there.
    tree->scrollToItem(item);
    // On the label's start: a long label may reach beyond the pane.
    const QRect r = tree->visualItemRect(item);
    // Eight pixels in from the left edge of the item's rectangle, at half its height. The
    // rectangle starts after the indentation, so this hits the item and not its expand button.
    QTest::mouseClick(tree->viewport(), button, {}, QPoint(r.left() + 8, r.center().y()));
}

// Fixture that gives each test an application of its own on an emptied profile, with dialogs and
// message boxes going to the prompt recorder. Answers are queued in the recorder before the action
// that asks for them, since the action runs its dialog to the end before it returns.
class UiOffline : public ::testing::Test {
protected:
    void SetUp() override {
        // Emptied before the application is built, so that no recent files or form settings from
        // an earlier test show up. The first menu check counts on the empty "Recent File"
        // placeholder.
        ClearProfile();
        app = std::make_unique<CFerruleApp>();
        ASSERT_TRUE(app->InitInstance({}, false));
        frame = app->MainFrame();
    }
    void TearDown() override {
        // The application goes first, so that a prompt raised while it shuts down still finds its
        // scripted answer. After that a leftover answer means that an expected dialog never
        // appeared, which would otherwise pass unnoticed.
        app.reset();
        EXPECT_EQ(prompts.Pending(), 0u) << "a scripted answer was not asked for";
    }
    // Returns nullptr when the file can't be read; the reason is then in the recorded messages.
    CFerruleDoc *Open(const QString &path) { return app->OpenDocumentFile(path); }
    CChildFrame *Active() { return frame->ActiveChildFrame(); }

    // Declared ahead of the application and therefore destroyed after it, as is the temporary
    // folder, so both outlive the windows and documents that use them.
    PromptRecorder prompts;
    QTemporaryDir dir;
    std::unique_ptr<CFerruleApp> app;
    // Belongs to the application. A test that replaces the application has to fetch this pointer
    // again before it uses the window.
    CMainFrame *frame = nullptr;
};

// Follows one main window through three states: no document, one offline document, and closed
// again. Menus are compared as complete lists, so a new, renamed or moved command fails here until
// the lists agree.
TEST_F(UiOffline, MenusToolbarAndPromptsFollowTheDocument) {
    // Each line is the path of menu titles joined with "/", with the mnemonic "&" kept and a
    // shortcut after a tab. A submenu is listed itself and then once more as the prefix of its
    // commands.
    const QStringList without = {"&File",
                                 "&File/&Open...\tCtrl+O",
                                 "&File/P&rint Setup...",
                                 "&File/Recent File",
                                 "&File/E&xit",
                                 "&View",
                                 "&View/&Toolbar",
                                 "&View/&Status Bar",
                                 "&View/S&plit",
                                 "&View/Net&work",
                                 "&View/T&race",
                                 "&Interface",
                                 "&Interface/&Initialize...",
                                 "&Interface/&Properties...",
                                 "&Help",
                                 "&Help/&Help Topics",
                                 "&Help/&About ferrule..."};
    EXPECT_EQ(frame->MenuItems(), without);
    // Commands can be looked up by name whether or not the present menus list them: "Start Remote
    // Node" is in no menu yet but already exists, disabled.
    EXPECT_FALSE(frame->Action("Split")->isEnabled());
    EXPECT_FALSE(frame->Action("StartNode")->isEnabled());

    ASSERT_NE(Open(WriteGroupingFixture(dir)), nullptr);
    const QStringList items = frame->MenuItems();
    // Compared whole and in order. With a document, "Initialize..." gives way to "Node
    // settings..." in the Interface menu, and the recent-file placeholder has become the numbered
    // entry of the file just opened.
    const QStringList expectedStart = {"&File",
                                       "&File/&Open...\tCtrl+O",
                                       "&File/&Close",
                                       "&File/Save &As...",
                                       "&File/Save &As.../CANopen &XML-File...",
                                       "&File/Save &As.../CANopen &EDS-File...",
                                       "&File/Save &As.../CiA 311 XD&D-File...",
                                       "&File/Save &As.../CiA 311 XD&C-File...",
                                       "&File/Save As &Web-Site...",
                                       "&File/Save node values as &DCF...",
                                       "&File/&Print...\tCtrl+P",
                                       "&File/Print Pre&view",
                                       "&File/P&rint Setup...",
                                       "&File/&1 grouping.xml", // the whole path in the tool tip
                                       "&File/E&xit",
                                       "&Edit",
                                       "&Edit/&Undo\tCtrl+Z",
                                       "&Edit/Cu&t\tCtrl+X",
                                       "&Edit/&Copy\tCtrl+C",
                                       "&Edit/&Paste\tCtrl+V",
                                       "&View",
                                       "&View/&Toolbar",
                                       "&View/&Status Bar",
                                       "&View/S&plit",
                                       "&View/Event-Queue",
                                       "&View/Net&work",
                                       "&View/T&race",
                                       "&Device",
                                       "&Device/&PDO Window...",
                                       "&Device/&NMT Command",
                                       "&Device/&NMT Command/&Start Remote Node",
                                       "&Device/&NMT Command/&Enter Pre-operational State",
                                       "&Device/&NMT Command/Sto&p Remote Node",
                                       "&Device/&NMT Command/&Reset Node (Application)",
                                       "&Device/&NMT Command/Reset &Communication",
                                       "&Device/&NMT Command/Request NMT &Status...",
                                       "&Device/&SYNC Object!",
                                       "&Device/Device &Info...",
                                       "&Device/Write DCF &values...",
                                       "&Device/Update &firmware...",
                                       "&Interface",
                                       "&Interface/&Node settings...",
                                       "&Interface/&Properties...",
                                       "&Window",
                                       "&Window/&New Window",
                                       "&Window/&Cascade",
                                       "&Window/Tile &horizontal",
                                       "&Window/Tile &vertical",
                                       "&Window/&Arrange Icons",
                                       "&Window/&1 grouping.xml",
                                       "&Help",
                                       "&Help/&Help Topics",
                                       "&Help/&About ferrule..."};
    EXPECT_EQ(items, expectedStart);
    EXPECT_EQ(frame->Action("Recent1")->toolTip(),
              QDir::toNativeSeparators(dir.filePath("grouping.xml")));

    // Being listed in a menu says nothing about being enabled: the edit commands and the event
    // queue are in the list above and are still disabled for this offline document.
    for (const char *n : {"Undo", "Cut", "Copy", "Paste", "EventQueue"})
        EXPECT_FALSE(frame->Action(QLatin1String(n))->isEnabled()) << n;
    for (const char *n : {"FileClose", "SaveAsXml", "Split", "StartNode", "NmtStatus", "Sync",
                          "NodeSettings", "Properties", "NewWindow"})
        EXPECT_TRUE(frame->Action(QLatin1String(n))->isEnabled()) << n;

    // First prompt line in the status bar, second as tool tip.
    struct {
        // A null tip means that the tool tip is not compared. QAction falls back to a tip made
        // from its own text when none was set, so there is no fixed prompt text to expect in that
        // case.
        const char *action, *status, *tip;
    } prompts_[] = {
        {"FileOpen", "Open an existing document", "Open"},
        {"SaveAsWeb", "Save the active document as a Web-Site", "Save As Web-Site"},
        {"StartNode", "Transmit NMT command Start_remote_node to the actual node", "Start Node"},
        {"NmtStatus", "Retrieve the NMT status of the actual node by a RTR frame", "NMT Status"},
        {"NodeSettings", "Change Node-Id. and/or Bit-timming of the actual node", "Node settings"},
        {"Initialize", "Initialize the CAN Interface hardware", "Initialize Interface"},
        {"EventQueue", "Display or activate the Event-Queue window", "Event-Queue Window"},
        {"SaveAsXml", "Save the active document as a XML-File", nullptr},
    };
    // "Initialize" is among these although the menus of an open document do not list it; its
    // prompts belong to the action and not to the menu.
    for (const auto &p : prompts_) {
        QAction *a = frame->Action(QLatin1String(p.action));
        EXPECT_EQ(a->statusTip(), QLatin1String(p.status)) << p.action;
        if (p.tip) {
            EXPECT_EQ(a->toolTip(), QLatin1String(p.tip)) << p.action;
        }
    }

    // Hovering a command shows its prompt in the status bar.
    frame->Action("Sync")->showStatusText(frame->menuBar());
    // showStatusText sent a status tip event to the menu bar, which is what hovering does, and the
    // main window put the text in its status bar. No pointer movement is involved.
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Transmit one SYNC Object");

    // Toolbar: Open, Web-Site | Start, Pre-operational, SYNC | Device Info | context help, About.
    QStringList bar;
    // mid(6) cuts the first six characters off each object name and leaves the short names that
    // Action() takes, such as "FileOpen" or "Sync". Separators become "|" so that the grouping is
    // compared as well.
    for (QAction *a : frame->findChild<QToolBar *>("toolBar")->actions())
        bar << (a->isSeparator() ? QStringLiteral("|") : a->objectName().mid(6));
    EXPECT_EQ(bar, QStringList({"FileOpen", "SaveAsWeb", "|", "StartNode", "PreOperational", "Sync",
                                "|", "DeviceInfo", "|", "ContextHelp", "About"}));

    frame->Action("FileClose")->trigger();
    // The first four lines are File, Open, Print Setup and the recent-file line. After closing
    // they are back to the state without a document, except that the placeholder now names the
    // file that was open.
    EXPECT_EQ(frame->MenuItems().first(4),
              without.first(4).replaceInStrings("Recent File", "&1 grouping.xml"));
    EXPECT_TRUE(prompts.Messages().empty());
}

// Checks the tree level by level against the grouping fixture, then clicks its way through each
// kind of item. The steps build on each other: several of them prove that the form did not change
// since the step before.
TEST_F(UiOffline, TreeGroupsObjectsAndPickingFillsTheForm) {
    CFerruleDoc *doc = Open(WriteGroupingFixture(dir));
    ASSERT_NE(doc, nullptr);
    CLeftView *tree = Active()->LeftView();
    CFerruleView *view = Active()->ParameterView();
    // The window has to be shown for the tree to be laid out; the clicks below take their
    // positions from the item rectangles.
    frame->show();
    QTreeWidgetItem *root = tree->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "CANopen: Object ditionary");
    // The two profile groups come before the objects without a profile, even though 2000h and
    // 2100h are lower numbers than the 6000h inside the second group.
    EXPECT_EQ(ChildLabels(root),
              QStringList({"CiA DS-301", "CiA DS-401", "2000: Empty record", "2100: Two entries"}));
    EXPECT_EQ(ChildLabels(root->child(0)), QStringList({"1000: Device type"}));
    QTreeWidgetItem *profile = root->child(1);
    EXPECT_EQ(ChildLabels(profile), QStringList({"Digital inputs", "6200: Write output"}));
    EXPECT_TRUE(profile->isExpanded());
    EXPECT_EQ(ChildLabels(profile->child(0)), QStringList({"6000: Read input"}));
    // Entry labels have two hex digits and object labels four. Indexing by position, as
    // child(0)->child(0) here, relies on the order checked in the lines above.
    EXPECT_EQ(ChildLabels(profile->child(0)->child(0)),
              QStringList({"00: Number of inputs", "01: Input 1"}));
    EXPECT_EQ(ChildLabels(root->child(3)), QStringList({"00: First", "01: Second"}));
    EXPECT_EQ(root->child(2)->childCount(), 0);                 // RECORD without entries
    EXPECT_EQ(ChildLabels(root->child(0)->child(0)).size(), 0); // VAR with one entry

    // Reads the three box titles afresh on each call, so the same lambda serves after every click.
    // The titles tell whether an object, an entry or nothing is shown.
    auto titles = [view] {
        return QStringList({view->findChild<QGroupBox *>("objectBox")->title(),
                            view->findChild<QGroupBox *>("entryBox")->title(),
                            view->findChild<QGroupBox *>("dataBox")->title()});
    };
    auto field = [view](const char *name) { return view->findChild<QLineEdit *>(name)->text(); };

    // A simple object is shown through its subindex 0 entry.
    Click(tree, FindItem(tree, "1000: Device type"));
    // The object's item has no children, yet the pick carries subindex 0 and not the 0xFF of an
    // object shown without an entry, so the entry half of the form is filled as well.
    EXPECT_EQ(view->PickedIndex(), 0x1000);
    EXPECT_EQ(view->PickedSubindex(), 0);
    EXPECT_EQ(titles(),
              QStringList({"Object: Index 1000h", "Entry: Subindex 00h", "Data access: N/A"}));
    EXPECT_EQ(field("objectName"), "Device type");
    EXPECT_EQ(field("entryDataType"), "Unsigned32");
    EXPECT_EQ(field("accessType"), "RO");
    EXPECT_EQ(view->findChild<QCheckBox *>("mandatoryEntry")->checkState(), Qt::Checked);
    // One text put together from three sources: the object's description, its profile number as
    // the reference, and the description of the picked entry. Each part has its heading, a tab
    // before the text and a blank line after it.
    EXPECT_EQ(view->DescriptionText(),
              "Object description:\n\tKind of device.\n\nObject reference:\n\tCiA DS-301\n\n"
              "Entry description:\n\tLow word: profile.\n\n");
    EXPECT_TRUE(prompts.Messages().empty()) << "offline picking reads nothing";

    // An entry item: parent's number as index.
    Click(tree, FindItem(tree, "01: Second"));
    EXPECT_EQ(view->PickedIndex(), 0x2100);
    EXPECT_EQ(view->PickedSubindex(), 1);
    EXPECT_EQ(field("parameterName"), "Second");

    // An object with children: the object only.
    Click(tree, FindItem(tree, "6000: Read input"));
    // The entry and data boxes fall back to their bare titles, which also shows that the entry
    // picked just before (2100h, subindex 1) was cleared out of the form.
    EXPECT_EQ(titles(), QStringList({"Object: Index 6000h", "Entry description:", "Data access:"}));
    EXPECT_EQ(field("objectCode"), "ARRAY");
    EXPECT_TRUE(view->findChild<QCheckBox *>("compound")->isChecked());
    EXPECT_EQ(field("parameterName"), "");

    // A RECORD without entries goes through subindex 0, which it lacks.
    Click(tree, FindItem(tree, "2000: Empty record"));
    EXPECT_EQ(view->PickedSubindex(), 0);
    // The pick keeps its index and subindex although no entry stands behind them, so code working
    // from PickedEntry() has to expect nullptr even when PickedSubindex() is 0. The title still
    // says "Subindex 00h".
    EXPECT_EQ(view->PickedEntry(), nullptr);
    EXPECT_EQ(titles()[1], "Entry: Subindex 00h");
    EXPECT_EQ(field("objectName"), "Empty record");

    // The root and the profile items clear the form.
    for (const char *label : {"CiA DS-301", "CANopen: Object ditionary", "Digital inputs"}) {
        // The form still holds "Empty record" when the first label is clicked, so that pass proves
        // the clearing; the later passes show that group items put nothing in.
        Click(tree, FindItem(tree, label));
        EXPECT_EQ(titles(),
                  QStringList({"Object description:", "Entry description:", "Data access:"}))
            << label;
        EXPECT_EQ(field("objectName"), "") << label;
    }

    // The expand button of a profile item toggles it and leaves the
    // highlighted object in the form.
    Click(tree, FindItem(tree, "1000: Device type"));
    // The profile item was found expanded earlier in this test, so a single click on its button
    // must collapse it.
    QTreeWidgetItem *profileItem = FindItem(tree, "CiA DS-401");
    const QRect row = tree->visualItemRect(profileItem);
    // Half an indentation to the left of the item's rectangle is the middle of its expand button:
    // with an indentation of 20 pixels the click lands 10 pixels left of the label.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(row.left() - tree->indentation() / 2, row.center().y()));
    EXPECT_FALSE(profileItem->isExpanded());
    EXPECT_EQ(tree->currentItem()->text(0), "1000: Device type");
    EXPECT_EQ(view->PickedIndex(), 0x1000);
    EXPECT_EQ(field("objectName"), "Device type");

    // Arrow keys move the selection without picking; Return picks and toggles.
    tree->setFocus();
    // Setting the current item moves the highlight without picking, just like the arrow key after
    // it. That is why the form is still expected at 1000h two lines further down.
    tree->setCurrentItem(FindItem(tree, "2100: Two entries"));
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(view->PickedIndex(), 0x1000);
    // Down has moved the highlight off this item, so it is put back before Return. The expanded
    // state is noted first, because Return changes it in the same step as it picks.
    tree->setCurrentItem(FindItem(tree, "2100: Two entries"));
    const bool expanded = tree->currentItem()->isExpanded();
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(view->PickedIndex(), 0x2100);
    // 0xFF marks an object picked without an entry, here because 2100h has its entries as child
    // items. Subindex 0 would mean that its first entry was picked.
    EXPECT_EQ(view->PickedSubindex(), 0xFF);
    EXPECT_NE(tree->currentItem()->isExpanded(), expanded);
}

TEST_F(UiOffline, RightClickWritesThePageBesideTheDescription) {
    ASSERT_NE(Open(WriteGroupingFixture(dir)), nullptr);
    // Clearing the record makes the counts below start from zero, so the single prompt expected
    // after the right click is the request to open the page.
    prompts.Clear(); // the connect dialog
    CLeftView *tree = Active()->LeftView();
    const QString page = dir.filePath("~FRL0815.html");
    Click(tree, FindItem(tree, "01: Second"), Qt::RightButton);
    ASSERT_TRUE(QFile::exists(page));
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("2100")) << "the page of the entry's object";
    ASSERT_EQ(prompts.All().size(), 1u);
    EXPECT_EQ(prompts.All()[0].kind, CUiPrompt::Kind::OpenUrl);
    // Plain joining is enough here as long as the temporary path has no characters that an address
    // must escape. The test after this one covers paths that do.
    EXPECT_EQ(prompts.All()[0].fileName, "file://" + page);

    // The root without device information writes nothing; a right click
    // moves neither the highlight nor the form.
    QFile::remove(page);
    Click(tree, FindItem(tree, "2000: Empty record"));
    Click(tree, FindItem(tree, "CANopen: Object ditionary"), Qt::RightButton);
    EXPECT_FALSE(QFile::exists(page));
    EXPECT_EQ(prompts.All().size(), 1u);
    // A left click put highlight and form on 2000h; both are still there after the right click on
    // another item.
    EXPECT_EQ(tree->currentItem()->text(0), "2000: Empty record");
    EXPECT_EQ(Active()->ParameterView()->PickedIndex(), 0x2000);

    // A page the desktop cannot show is reported.
    prompts.Then([](const CUiPrompt::Request &) { return CUiPrompt::Answer{31, {}}; });
    Click(tree, FindItem(tree, "01: Second"), Qt::RightButton);
    // All() counts the requests to open an address too, while Messages() holds the message boxes,
    // hence one message although the page was requested twice.
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].text,
              "Unable to open '" + page + "':\n\n" + ShellOpenReason(31));
}

TEST_F(UiOffline, PathsWithNonAsciiLettersHashAndPercent) {
    // A folder and a file whose names an address or Latin-1 would spoil.
    QDir(dir.path()).mkdir(QStringLiteral("Gerät #2 50%"));
    const QString folder = dir.filePath(QStringLiteral("Gerät #2 50%"));
    const QString file = folder + QStringLiteral("/Gerät.xml");
    // Moves the fixture file into the new folder, so the document is opened from there and the
    // pages and proposed names must follow it.
    ASSERT_TRUE(QFile::rename(WriteGroupingFixture(dir), file));
    CFerruleDoc *doc = Open(file);
    ASSERT_NE(doc, nullptr);
    prompts.Clear();

    // The right-click page is written beside the file, and its address
    // leads back to it.
    CLeftView *tree = Active()->LeftView();
    Click(tree, FindItem(tree, "01: Second"), Qt::RightButton);
    const QString page = folder + QStringLiteral("/~FRL0815.html");
    EXPECT_TRUE(QFile::exists(page));
    ASSERT_EQ(prompts.All().size(), 1u);
    // Decoding the address and comparing local paths keeps the check independent of how the
    // characters were escaped; what matters is that it leads to the same file.
    EXPECT_EQ(QUrl(prompts.All()[0].fileName).toLocalFile(), page);

    // Save As proposes the name in the same folder; the web site's address
    // leads to the file written.
    prompts.Clear();
    // Accepts the save dialog with the very name it proposed, so one run checks the proposal and
    // the file written under it.
    prompts.Then([](const CUiPrompt::Request &r) { return CUiPrompt::Answer{1, r.fileName}; });
    frame->Action("SaveAsWeb")->trigger();
    // Two prompts in this order: the save dialog, then the request to show the finished page.
    ASSERT_EQ(prompts.All().size(), 2u);
    EXPECT_EQ(prompts.All()[0].fileName, folder + QStringLiteral("/Gerät.html"));
    EXPECT_EQ(QUrl(prompts.All()[1].fileName).toLocalFile(),
              folder + QStringLiteral("/Gerät.html"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Gerät.html")));

    // The information sheet names the file as it is called.
    prompts.ThenDialog<CDlgDeviceInfoSheet>([&](CDlgDeviceInfoSheet *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Device Info from 'Gerät.xml'"));
        EXPECT_EQ(d->findChild<QLineEdit *>("page3field0")->text(), file);
        return int(QDialog::Accepted);
    });
    frame->Action("DeviceInfo")->trigger();

    // An address of a missing page in that folder names the file, not the folder.
    EXPECT_EQ(ShellOpen(LocalFileAddress(folder + QStringLiteral("/missing.html"))), 2);
}

TEST_F(UiOffline, AFailedSaveOfTheProfileIsReportedOnce) {
    // The profile's folder is a regular file: nothing can be written there.
    QFile blocker(dir.filePath("blocker"));
    // A path below a regular file can't be created whatever the permissions are, so saving fails
    // even for a user who may write everywhere.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString store = dir.filePath("blocker/ferrule.conf");
    // Destroyed explicitly, because the assignment alone would build the second application while
    // the first one still exists.
    app.reset();
    app = std::make_unique<CFerruleApp>(std::make_unique<CSettingsProfile>(store.toStdString()));
    ASSERT_TRUE(app->InitInstance({}, false));
    frame = app->MainFrame();
    ASSERT_NE(Open(WriteGroupingFixture(dir)), nullptr); // the recent-file list
    // The second change that has to be stored, after the recent-file list. Both saves fail, and
    // the count of one message below shows that the second stays silent.
    Active()->ParameterView()->SetRadix(1);
    const auto m = prompts.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "The settings could not be saved to '" + store + "'!");
    EXPECT_EQ(m[0].icon, QMessageBox::Critical);
}

// Each case makes one edit in a dialog of its own and checks whether the Apply button followed.
// What counts is the difference from the stored settings for the board shown, not that a field was
// touched.
TEST_F(UiOffline, ApplyNowFollowsTheEditsThatChangeSomething) {
    // The stored board is the serial converter: its rows are the serial
    // port and baud; the address and interrupt fields take part hidden.
    struct Case {
        const char *what;
        std::function<void(CDlgInterface *)> edit;
        bool enabled;
    } cases[] = {
        {"nothing", [](CDlgInterface *) {}, false},
        {"baud rate",
         [](CDlgInterface *d) {
             // A key press and not setCurrentIndex, so the change arrives the way a user makes it.
             QTest::keyClick(d->findChild<QComboBox *>("baudrate"), Qt::Key_Down);
         },
         true},
        {"serial port",
         [](CDlgInterface *d) {
             QTest::keyClick(d->findChild<QComboBox *>("commPort"), Qt::Key_Down);
         },
         true},
        {"address typed as stored",
         [](CDlgInterface *d) {
             // Two edits that end at the stored value: the field is emptied and "0" typed again.
             // Apply has to be off afterwards, which a simple "was edited" flag would get wrong.
             auto *e = d->findChild<QLineEdit *>("address");
             e->clear();
             QTest::keyClicks(e, "0");
         },
         false},
        {"address changed",
         [](CDlgInterface *d) { QTest::keyClicks(d->findChild<QLineEdit *>("address"), "2E"); },
         true},
        {"interrupt changed",
         [](CDlgInterface *d) { QTest::keyClicks(d->findChild<QLineEdit *>("interrupt"), "5"); },
         true},
        {"TCP port",
         [](CDlgInterface *d) { QTest::keyClicks(d->findChild<QLineEdit *>("tcpPort"), "1"); },
         false},
    };
    for (const Case &c : cases) {
        // A new dialog for each case, so that an edit from the case before can't keep the button
        // enabled.
        CDlgInterface d(app->InterfaceConfig());
        d.SetInstalledOnly(false); // listed whichever drivers are built
        // Makes sure that the expected board is preselected before the edit. With another one the
        // table would not hold, for example for the TCP port, which has no effect on Apply for
        // this board.
        ASSERT_EQ(d.BoardText(), "ZU-VUR-Izevero (Brisk)");
        c.edit(&d);
        EXPECT_EQ(d.ApplyButton()->isEnabled(), c.enabled) << c.what;
    }
    // The node-id is a spin control over 0..127.
    CDlgInterface d(app->InterfaceConfig());
    auto *spin = d.findChild<QSpinBox *>("nodeId");
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), 127);
}

TEST_F(UiOffline, AddRemoteBusListsAndSelectsItsRow) {
    // The button asks for the bus's address; the new row is picked.
    CDlgInterface d(app->InterfaceConfig());
    d.SetInstalledOnly(false);
    // Queued before the button is clicked, since the click opens the question and returns only
    // after it has been answered. The address leaves out the optional port: host "bench", bus
    // "can0".
    prompts.ThenDialog<QDialog>([](QDialog *ask) {
        auto *text = ask->findChild<QLineEdit *>("remoteBus");
        text->setText("socketcand:bench/can0");
        return int(QDialog::Accepted);
    });
    d.findChild<QPushButton *>("addRemoteBus")->click();
    // The prefix "socketcand:" is gone from the row's text, and the new row is at once the
    // selected board, in the dialog's texts as well as in the tree.
    EXPECT_EQ(d.BoardText(), "bench/can0");
    EXPECT_EQ(d.VendorText(), "Linux SocketCAN");
    EXPECT_EQ(d.Tree()->currentItem()->text(0), "bench/can0");
    EXPECT_TRUE(prompts.Messages().empty());
    // A text that is no remote bus: said, the selection stays.
    EXPECT_FALSE(d.AddRemoteBus("bench/can0"));
    // The text just refused equals the label of the new row but lacks the "socketcand:" prefix, so
    // a label can't be given back as an address.
    const auto m = prompts.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "The remote bus was not added: expected socketcand:HOST[:PORT]/BUS");
    EXPECT_EQ(d.BoardText(), "bench/can0");
    // Removes the list of remote buses, which ClearProfile is not relied on to do, so that
    // "bench/can0" does not turn up in the dialogs of later tests.
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/ferrule/remote-buses");
}

TEST(UiTexts, BoardTreeStartsAVendorItemAtEveryChange) {
    // Widgets are created here without a CFerruleApp, so a QApplication has to exist before the
    // tests are run.
    QTreeWidget tree;
    auto *root = new QTreeWidgetItem(&tree, QStringList("CAN Interfaces"));
    // The vendors come in the order A, B, A, A. A new group starts whenever the vendor differs
    // from the one before, which gives A with a1, B with b1, and a second A with a2 and a3; equal
    // vendors are not gathered or sorted.
    AddBoardItems(root, {{0, "a1", "A"}, {1, "b1", "B"}, {2, "a2", "A"}, {3, "a3", "A"}});
    EXPECT_EQ(ChildLabels(root), QStringList({"A", "B", "A"}));
    EXPECT_EQ(ChildLabels(root->child(2)), QStringList({"a2", "a3"}));
    // The board's number travels in the item's user data: a3 is the second child of the third
    // group but still carries its own 3. Tree positions therefore can't stand in for board
    // numbers.
    EXPECT_EQ(root->child(2)->child(1)->data(0, Qt::UserRole).toInt(), 3);
}

TEST(UiTexts, RecentFilesShowTheirNames) {
    // Two files with the same name get their folder in front to tell them apart; the third name is
    // unique and stays bare. Its "&" is doubled, because a single one would be taken as a menu
    // mnemonic.
    EXPECT_EQ(RecentFileTexts({"/a/x/dev.eds", "/a/y/dev.eds", "/b/R&D.xml"}),
              QStringList({"x/dev.eds", "y/dev.eds", "R&&D.xml"}));
}

TEST_F(UiOffline, OpenChoosesTheFormatByExtensionAndReportsUnreadableFiles) {
    // The environment must name the folder with the sample descriptions, otherwise the copies
    // below have no source and the first open fails.
    const QString corpus = qEnvironmentVariable("FERRULE_CORPUS");
    const QString eds = corpus + "/CANopenNode__CANopenNode__example_IO.eds";
    // Capital extension: still EDS.
    QFile::copy(eds, dir.filePath("DEVICE.EDS"));
    CFerruleDoc *doc = Open(dir.filePath("DEVICE.EDS"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->Model().GetFormat(), FORMAT_EDS);
    EXPECT_GT(doc->Model().ObjectCount(), 10);
    EXPECT_EQ(Active()->windowTitle(), "DEVICE.EDS");

    // ".txt" is read as XML: an EDS named so is refused with the stop icon.
    QFile::copy(eds, dir.filePath("device.txt"));
    // The content is the same valid EDS as above, so the refusal comes from the extension alone;
    // the content is not used to guess the format.
    EXPECT_EQ(Open(dir.filePath("device.txt")), nullptr);
    EXPECT_EQ(Open(dir.filePath("missing.eds")), nullptr);
    // The reason follows as ferrule-file check prints it: file, line, rule.
    const auto m = prompts.Messages();
    // One message per failed open, in the order of the calls. Each has the general sentence, a
    // blank line and then the reason, which starts with the path again.
    ASSERT_EQ(m.size(), 2u);
    const QString txt = dir.filePath("device.txt");
    EXPECT_EQ(m[0].text, "File '" + txt + "' could not be read!\n\n" + txt +
                             ": not a readable XML device description: malformed XML");
    EXPECT_EQ(m[0].icon, QMessageBox::Critical);
    const QString missing = dir.filePath("missing.eds");
    EXPECT_EQ(m[1].text, "File '" + missing + "' could not be read!\n\n" + missing +
                             ": cannot open the file: No such file or directory");
    // The failed opens leave no half-made document behind: the one from the first open is still
    // the only one.
    EXPECT_EQ(app->Documents().size(), 1);

    // An XML description written from it opens as XML.
    ASSERT_TRUE(doc->Model().WriteXml(dir.filePath("device.xml").toStdString()));
    CFerruleDoc *xml = Open(dir.filePath("device.xml"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->Model().GetFormat(), FORMAT_XML);
    // Equal object counts before and after show that no object was lost in the conversion from EDS
    // to XML.
    EXPECT_EQ(xml->Model().ObjectCount(), doc->Model().ObjectCount());
}

// Five files are opened for a list of four, so the oldest one has to drop out; then the order is
// followed through a reopening and a restart.
TEST_F(UiOffline, RecentFilesKeepTheLastFourInTheProfile) {
    QStringList paths;
    QList<CFerruleDoc *> docs;
    for (int i = 0; i < 5; ++i) {
        CCANopen m;
        // One named object is enough for a description that can be written and opened again.
        m.AddObject(0x1000)->SetObjectName("Device type");
        paths << dir.filePath(QStringLiteral("d%1.xml").arg(i));
        ASSERT_TRUE(m.WriteXml(paths.last().toStdString()));
        docs << Open(paths.last());
        ASSERT_NE(docs.last(), nullptr);
    }
    // Newest first: after d0 to d4 the list holds d4, d3, d2, d1, and d0 has fallen out.
    const QStringList expected = {paths[4], paths[3], paths[2], paths[1]};
    EXPECT_EQ(app->RecentFiles(), expected);
    EXPECT_EQ(QSettings().value("Recent File List/File1").toString(), paths[4]);

    // A closed document opens again from the list and moves to the top.
    app->CloseDocument(docs[1]);
    // Opening d1 moves its entry instead of adding a second one: d4, d3, d2, d1 becomes d1, d4,
    // d3, d2. With one document closed before, the count is back at five.
    frame->Action("Recent4")->trigger(); // d1
    EXPECT_EQ(app->RecentFiles().first(), paths[1]);
    EXPECT_EQ(app->Documents().size(), 5);

    // A new application reads the list from the profile.
    app.reset();
    app = std::make_unique<CFerruleApp>();
    ASSERT_TRUE(app->InitInstance({}, false));
    // The order after the move is what was stored, not the order of the first opening.
    EXPECT_EQ(app->RecentFiles(), QStringList({paths[1], paths[4], paths[3], paths[2]}));
}

TEST_F(UiOffline, SaveAsProposesNamesAndWritesEveryFormat) {
    CFerruleDoc *doc = Open(WriteGroupingFixture(dir));
    ASSERT_NE(doc, nullptr);
    struct Case {
        const char *action, *proposed, *file;
    } cases[] = {{"SaveAsXml", "grouping.xml", "out.xml"},
                 {"SaveAsEds", "grouping.eds", "out.eds"},
                 {"SaveAsXdd", "grouping.xdd", "out.xdd"},
                 {"SaveAsXdc", "grouping.xdc", "out.xdc"},
                 {"SaveAsWeb", "grouping.html", "out.html"}};
    // Each pass clears the record and queues its file name before it triggers the command, so
    // All()[0] is that command's save dialog.
    for (const Case &c : cases) {
        prompts.Clear();
        prompts.ThenFile(dir.filePath(c.file));
        frame->Action(QLatin1String(c.action))->trigger();
        // At least one and not exactly one, because saving the web site adds a second prompt, the
        // request to show the page.
        ASSERT_GE(prompts.All().size(), 1u) << c.action;
        EXPECT_EQ(prompts.All()[0].kind, CUiPrompt::Kind::SaveFile);
        // The proposal is the document's own name and folder with the extension of the chosen
        // format, while the answer above writes to a different name. The opened file is thus left
        // untouched.
        EXPECT_EQ(prompts.All()[0].fileName, dir.filePath(c.proposed)) << c.action;
        EXPECT_TRUE(QFile::exists(dir.filePath(c.file))) << c.action;
    }
    // The XDD and the XDC read back to the document's objects.
    for (const char *file : {"out.xdd", "out.xdc"}) {
        CCANopen back;
        ASSERT_TRUE(ReadDescriptionFile(dir.filePath(QLatin1String(file)).toStdString(), back)) << file;
        EXPECT_EQ(back.ObjectCount(), doc->Model().ObjectCount()) << file;
    }
    // The web site is opened for viewing.
    EXPECT_EQ(prompts.All().back().kind, CUiPrompt::Kind::OpenUrl);
    EXPECT_EQ(prompts.All().back().fileName, "file://" + dir.filePath("out.html"));

    // Files that cannot be created: the stop icon and the path.
    const QString bad = dir.filePath("no/such/folder/x");
    prompts.Clear();
    prompts.ThenFile(bad + ".eds");
    frame->Action("SaveAsEds")->trigger();
    prompts.ThenFile(bad + ".html");
    frame->Action("SaveAsWeb")->trigger();
    const auto m = prompts.Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "File '" + bad + ".eds' could not be created!");
    EXPECT_EQ(m[0].icon, QMessageBox::Critical);
    EXPECT_EQ(m[1].text, "HTML-File '" + bad + ".html' could not be created!");
    EXPECT_EQ(m[1].icon, QMessageBox::Critical);
}

// The commands stay enabled for an offline document and explain themselves when used, so the test
// triggers them and compares the messages in that order.
TEST_F(UiOffline, BusCommandsOfAnOfflineDocumentNameTheMissingNode) {
    ASSERT_NE(Open(WriteGroupingFixture(dir)), nullptr);
    for (const char *n : {"StartNode", "StopNode", "NmtStatus"})
        frame->Action(QLatin1String(n))->trigger();
    // Reading a value is refused with a text of its own, different from the one of the three node
    // commands before it.
    Active()->ParameterView()->Read();
    const auto m = prompts.Messages();
    ASSERT_EQ(m.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            m[i].text,
            "No node is associated with this document!\n\nClose this document and connect a node.");
        EXPECT_EQ(m[i].icon, QMessageBox::Warning);
    }
    EXPECT_EQ(m[3].text,
              "Data access is not possible in offline mode!\n\nClose the document and connect to a "
              "device.");
}

// Alt+D, H and V belong to the menu bar and to the form: with the focus in
// the form the form's control acts at the first press, elsewhere the menu
// opens.
TEST_F(UiOffline, FormMnemonicsInTheFormMenusElsewhere) {
    ASSERT_NE(Open(WriteGroupingFixture(dir)), nullptr);
    frame->show();
    frame->activateWindow();
    // Without an active window there is no focus widget, and the key presses below would have no
    // target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    CFerruleView *view = Active()->ParameterView();
    auto *newValue = view->findChild<QLineEdit *>("newValue");
    // Looks up the focus widget at each press, because the presses themselves move the focus:
    // Alt+D leaves it on the decimal button, and that is where Alt+H is sent next.
    auto press = [](Qt::Key k) {
        QTest::keyClick(QApplication::focusWidget(), k, Qt::AltModifier);
    };
    ASSERT_EQ(view->Radix(), 0);
    newValue->setFocus();
    press(Qt::Key_D);
    // Radix 0 is hexadecimal and 1 decimal. No popup may be open here, as the menu bar has a
    // "&Device" menu with the same letter.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(view->Radix(), 1);
    EXPECT_EQ(QApplication::focusWidget(), view->findChild<QRadioButton *>("decimal"));
    press(Qt::Key_H);
    EXPECT_EQ(view->Radix(), 0);
    press(Qt::Key_V);
    EXPECT_EQ(QApplication::focusWidget(), newValue);
    EXPECT_EQ(newValue->text(), "") << "the key is not typed into the field";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // In the tree the same key opens the menu and leaves the form alone.
    Active()->LeftView()->setFocus();
    press(Qt::Key_D);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "a menu opened";
    EXPECT_EQ(menu->title(), "&Device");
    EXPECT_EQ(view->Radix(), 0);
    // An open popup would keep taking keyboard and mouse input, so it is closed before the test
    // ends.
    menu->close();
    EXPECT_TRUE(prompts.Messages().empty());
}

// Opens five windows on one document and checks that position and size of each fit the workspace,
// then that a divider position set by hand is stored and taken over by the next window.
TEST_F(UiOffline, DocumentWindowsShowTheWholeFormInsideTheWorkspace) {
    frame->resize(1200, 1000); // room for the whole form (the test's screen is small)
    frame->show();
    const QRect area = frame->MdiArea()->contentsRect();
    CFerruleDoc *doc = Open(WriteGroupingFixture(dir));
    ASSERT_NE(doc, nullptr);
    for (int i = 0; i < 4; ++i) frame->Action("NewWindow")->trigger();
    for (CChildFrame *f : frame->ChildFrames()) {
        EXPECT_TRUE(area.contains(f->geometry())) << "window inside the workspace";
        // The whole form, as the workspace has room for it.
        const QSize form = f->ParameterView()->sizeHint();
        // A precondition of the two checks after it: the form plus 40 pixels for what surrounds it
        // must fit the workspace. If the form outgrows that, the window size set at the top has to
        // grow too.
        ASSERT_LE(form.height() + 40, area.height());
        EXPECT_GE(f->FormArea()->viewport()->height(), form.height());
        EXPECT_GE(f->FormArea()->viewport()->width(), form.width());
        // The tree shows its labels whole.
        EXPECT_GE(f->Splitter()->sizes().value(0), f->LeftView()->ContentWidth());
    }

    // The divider as the user drags it is the next windows' split.
    CChildFrame *last = Active();
    // setSizes does not emit splitterMoved, which Qt sends when the handle itself is moved. The
    // signal is therefore emitted by hand, as it is what tells a user's drag from a resize by the
    // program.
    last->Splitter()->setSizes({150, 500});
    emit last->Splitter()->splitterMoved(150, 1);
    last->close();
    // Read through a new profile object on the same file, so the value has to be on disk already
    // and not just in the running program. A missing key would give 0.
    EXPECT_EQ(CSettingsProfile(QSettings().fileName().toStdString())
                  .GetProfileInt("Settings", "TreeWidth", 0),
              150);
    frame->Action("NewWindow")->trigger();
    EXPECT_EQ(Active()->Splitter()->sizes().value(0), 150);
}

TEST_F(UiOffline, WindowCommandsShareTheDocument) {
    CFerruleDoc *doc = Open(WriteGroupingFixture(dir));
    ASSERT_NE(doc, nullptr);
    frame->Action("NewWindow")->trigger();
    ASSERT_EQ(frame->FramesOf(doc).size(), 2);
    // The numbers appear once a document has more than one window; further down the title loses
    // its ":1" when the second window has gone.
    EXPECT_EQ(frame->FramesOf(doc)[0]->windowTitle(), "grouping.xml:1");
    EXPECT_EQ(frame->FramesOf(doc)[1]->windowTitle(), "grouping.xml:2");
    // A pick in one window reaches the form of the other.
    CChildFrame *second = frame->FramesOf(doc)[1];
    Click(second->LeftView(), FindItem(second->LeftView(), "01: Second"));
    EXPECT_EQ(frame->FramesOf(doc)[0]->ParameterView()->PickedIndex(), 0x2100);
    frame->Action("TileVertical")->trigger();
    // Side by side means equal top edges; for horizontal tiling the windows are stacked and share
    // the left edge.
    EXPECT_EQ(frame->FramesOf(doc)[0]->geometry().top(), frame->FramesOf(doc)[1]->geometry().top());
    frame->Action("TileHorizontal")->trigger();
    EXPECT_EQ(frame->FramesOf(doc)[0]->geometry().left(),
              frame->FramesOf(doc)[1]->geometry().left());
    // Closing one window keeps the document; closing the last closes it.
    delete frame->FramesOf(doc)[1];
    EXPECT_EQ(app->Documents().size(), 1);
    EXPECT_EQ(frame->FramesOf(doc)[0]->windowTitle(), "grouping.xml");
    // Deleting the last window closes the document as well, so the document pointer must not be
    // used after this line.
    delete frame->FramesOf(doc)[0];
    EXPECT_TRUE(app->Documents().isEmpty());
}

TEST_F(UiOffline, PrintHelpAndAbout) {
    ASSERT_NE(Open(WriteGroupingFixture(dir)), nullptr);
    prompts.Clear();
    // Print: the printer dialog, then the tree on the chosen printer.
    const QString pdf = dir.filePath("tree.pdf");
    // The answer sets up the printer while the dialog is being asked for. The class name is
    // checked before the cast, and the output goes to a PDF file, so no real printer is needed.
    prompts.Then([pdf](const CUiPrompt::Request &r) {
        EXPECT_EQ(QString::fromLatin1(r.dialog->metaObject()->className()), "QPrintDialog");
        auto *d = static_cast<QPrintDialog *>(r.dialog);
        d->printer()->setOutputFormat(QPrinter::PdfFormat);
        d->printer()->setOutputFileName(pdf);
        return CUiPrompt::Answer{QDialog::Accepted, {}};
    });
    frame->Action("Print")->trigger();
    // More than 1000 bytes tells a printed page from a file that was merely created.
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    frame->Action("PrintPreview")->trigger();
    frame->Action("PrintSetup")->trigger();
    ASSERT_EQ(prompts.All().size(), 3u);
    EXPECT_EQ(prompts.All()[1].dialogClass, "QPrintPreviewDialog");
    EXPECT_EQ(prompts.All()[2].dialogClass, "QPrintDialog");

    // Help Topics shows the manual, with its pictures, in the program's
    // own window.
    prompts.Clear();
    frame->Action("HelpTopics")->trigger();
    // No prompt may be recorded, as the manual is shown by the program itself and not handed to
    // the desktop.
    EXPECT_TRUE(prompts.All().empty());
    CHelpWindow *help = CHelpWindow::Current();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->toPlainText().contains("Connect a Node"));
    const QVariant picture =
        help->loadResource(QTextDocument::ImageResource, QUrl("images/connect-dialog.png"));
    EXPECT_FALSE(picture.isNull()) << "the manual's pictures come along";
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible()) << "Escape closes it";
    help->close();

    // About: "&Info" lists the program, masterapi, boardcat and the modules;
    // a hyperlink that cannot be opened says why.
    prompts.Clear();
    // The Info dialog opens from inside the About dialog, so its answer is queued inside the outer
    // lambda, right before the button that needs it.
    prompts.ThenDialog<CAboutDlg>([this](CAboutDlg *d) {
        prompts.ThenDialog<CInfoDlg>([](CInfoDlg *info) {
            QStringList lines;
            auto *list = info->findChild<QListWidget *>("versionList");
            for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
            EXPECT_TRUE(lines.value(0).startsWith("ferrule 0.1.0.0 Release "))
                << lines.value(0).toStdString();
            EXPECT_GE(lines.size(), 8);
            EXPECT_TRUE(lines.filter("masterapi", Qt::CaseInsensitive).size() >= 1);
            EXPECT_TRUE(lines.filter("board catalogue", Qt::CaseInsensitive).size() >= 1);
            return int(QDialog::Accepted);
        });
        d->findChild<QPushButton *>("info")->click();
        EXPECT_EQ(d->Link()->toolTip(), d->Link()->Address());
        // Code 31 makes the link fail as if the desktop had no program for it. Open() must return
        // false, and the link must not be marked as visited.
        prompts.Then([](const CUiPrompt::Request &r) {
            EXPECT_EQ(r.kind, CUiPrompt::Kind::OpenUrl);
            return CUiPrompt::Answer{31, {}};
        });
        EXPECT_FALSE(d->Link()->Open());
        EXPECT_FALSE(d->Link()->Visited());
        return int(QDialog::Accepted);
    });
    frame->Action("About")->trigger();
    const auto m = prompts.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text,
              "Unable to open hyperlink:\n\nThere is no application associated\nwith the given "
              "filename extension.");
}

TEST_F(UiOffline, FilesFromTheCommandLineAndDroppedOnTheWindowOpen) {
    const QString first = WriteGroupingFixture(dir);
    QFile::copy(first, dir.filePath("dropped.xml"));
    // The application is started again with the file as an argument; the file lives in the
    // fixture's folder and so survives the restart.
    app.reset();
    app = std::make_unique<CFerruleApp>();
    ASSERT_TRUE(app->InitInstance({first}, false));
    frame = app->MainFrame();
    ASSERT_EQ(app->Documents().size(), 1);

    EXPECT_TRUE(frame->acceptDrops());
    // Two addresses are dropped, one local file and one web address. The count goes from one to
    // two, so the web address is passed over without stopping the other.
    frame->OpenDropped(
        {QUrl::fromLocalFile(dir.filePath("dropped.xml")), QUrl("https://example.org/x.eds")});
    ASSERT_EQ(app->Documents().size(), 2);
    EXPECT_EQ(app->Documents()[1]->Title(), "dropped.xml");
}

TEST_F(UiOffline, ConnectDialogListsFreeNodeIds) {
    for (int id : {1, 2, 5}) app->SetNodeInUse(id, true);
    {
        CDlgConnect d(app.get());
        // 127 node-ids less the three in use. The first free one, 3, is already in the field.
        EXPECT_EQ(d.List()->count(), 124);
        EXPECT_EQ(d.List()->item(0)->text(), "Node 3");
        EXPECT_EQ(d.NodeIdField()->text(), "3");
        // A single click takes the item's number; a double click connects.
        QListWidgetItem *item = d.List()->item(3); // Node 7
        QTest::mouseClick(d.List()->viewport(), Qt::LeftButton, {},
                          d.List()->visualItemRect(item).center());
        EXPECT_EQ(d.NodeIdField()->text(), "7");
        // Rejected is also the result of a dialog that has not been closed yet, so this shows that
        // the single click did not accept it.
        EXPECT_EQ(d.result(), QDialog::Rejected);
        d.NodeIdField()->setText("2");
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(prompts.Messages().back().text, "Node #2 is already connected!");
        d.NodeIdField()->setText("128");
        d.accept();
        EXPECT_EQ(prompts.Messages().back().text, "Please enter an integer between 1 and 127.");
        // The field still holds the refused "128" at this point. The accepted node is 7, so a
        // double click takes the number of its item and not the one in the field.
        emit d.List()->itemDoubleClicked(item);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.NodeId(), 7);
    }
    {
        // The arrow keys move the field with the list; Return connects the
        // node shown (3, 4, 6, 7, ...: Down three times from the first).
        CDlgConnect d(app.get());
        d.show(); // Return reaches the default button of a shown dialog
        d.List()->setFocus();
        for (int i = 0; i < 3; ++i) QTest::keyClick(d.List(), Qt::Key_Down);
        EXPECT_EQ(d.List()->currentItem()->text(), "Node 7");
        EXPECT_EQ(d.NodeIdField()->text(), "7");
        QTest::keyClick(d.List(), Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.NodeId(), 7);
    }
    {
        // Digits typed in the list (its initial focus) go to the field and
        // select that node; Return connects it.  A node-id in use is typed
        // as well and then refused by Connect.
        CDlgConnect d(app.get());
        d.show();
        d.List()->setFocus();
        QTest::keyClick(d.List(), Qt::Key_1);
        // The first digit moved the focus from the list to the field. The second is therefore sent
        // to the present focus widget, which makes "12" and not a new "2".
        EXPECT_EQ(d.focusWidget(), d.NodeIdField());
        QTest::keyClick(d.focusWidget(), Qt::Key_2);
        EXPECT_EQ(d.NodeIdField()->text(), "12");
        ASSERT_NE(d.List()->currentItem(), nullptr);
        EXPECT_EQ(d.List()->currentItem()->text(), "Node 12");
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.NodeId(), 12);
    }
    {
        CDlgConnect d(app.get());
        d.show();
        d.List()->setFocus();
        QTest::keyClick(d.List(), Qt::Key_5);
        EXPECT_EQ(d.NodeIdField()->text(), "5");
        // The selection is emptied and not left on the previous node, so the list never shows a
        // different node from the field.
        EXPECT_TRUE(d.List()->selectedItems().isEmpty()) << "node 5 is not listed";
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(prompts.Messages().back().text, "Node #5 is already connected!");
    }
    // Every node-id in use: an empty list, 0 in the field, and the range message.
    for (int id = 1; id <= 127; ++id) app->SetNodeInUse(id, true);
    // With nothing free the field falls back to 0, which lies outside 1 to 127, so Connect answers
    // with the range message and not with "already connected".
    CDlgConnect d(app.get());
    EXPECT_EQ(d.List()->count(), 0);
    EXPECT_EQ(d.NodeIdField()->text(), "0");
    d.findChild<QPushButton *>("connect")->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(prompts.Messages().back().text, "Please enter an integer between 1 and 127.");
}

// Return in "Change Node Settings" is OK wherever the focus is, also on
// the inquiry and scan buttons (which would talk to the bus).
TEST_F(UiOffline, NodeSettingsReturnMeansOk) {
    for (const char *focus : {"nodeId", "baudrate", "inquire", "scan", "lss"}) {
        CDlgNodeSettings d(app.get(), 5, 3);
        d.show();
        // Checked before the focus moves. In a Qt dialog a focused push button can take over the
        // default role, which would send Return to the inquiry or scan button; the loop below goes
        // through both.
        EXPECT_TRUE(d.findChild<QPushButton *>("ok")->isDefault()) << focus;
        QWidget *w = d.findChild<QWidget *>(focus);
        ASSERT_NE(w, nullptr) << focus;
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted) << focus;
        EXPECT_EQ(d.NodeId(), 5) << focus;
        EXPECT_TRUE(prompts.Messages().empty()) << focus;
    }
}

// The plot: the time axis counts back from now (0), the legend stays clear
// of the curves, and values taken at one time (one PDO frame) share a CSV
// line.
TEST(UiPlot, TimeAxisLegendAndCsvLines) {
    CPlotWidget plot;
    plot.resize(760, 380);
    const int a = plot.AddCurve(QStringLiteral("a")), b = plot.AddCurve(QStringLiteral("b"));
    plot.Add(a, 100.5, 10);
    plot.Add(b, 100.5, 20);
    plot.Add(a, 101.0, 11);
    plot.Add(b, 101.25, 21);
    // The present time is set by hand, so the axis labels do not depend on the clock. The axis
    // covers 30 seconds: 102.0 - 30 = 72.0 for the label "-30" at its left end.
    plot.SetNow(102.0);
    const auto ticks = plot.TimeTicks();
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks.back().second, "0");
    EXPECT_DOUBLE_EQ(ticks.back().first, 102.0);
    EXPECT_EQ(ticks.front().second, "-30");
    EXPECT_DOUBLE_EQ(ticks.front().first, 72.0);

    // Room for at least two text lines, one for each curve.
    EXPECT_GE(plot.LegendRect().height(), 2 * plot.fontMetrics().height());
    EXPECT_FALSE(plot.LegendRect().intersects(plot.PlotArea()));

    QTemporaryDir dir;
    QString err;
    ASSERT_TRUE(plot.WriteCsv(dir.filePath("p.csv"), err)) << err.toStdString();
    QFile f(dir.filePath("p.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The values at 100.5 come from both curves and share one line. At 101.0 only the first has a
    // value and at 101.25 only the second; the other cell stays empty instead of repeating an
    // older value.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts),
              QStringList({"time_s,\"a\",\"b\"", "100.500000,10,20", "101.000000,11,",
                           "101.250000,,21"}));
}

TEST(UiTexts, ItemLabelsReadBackAsScanfDoes) {
    struct {
        const char *label;
        bool ok;
        uint32_t number;
    } cases[] = {{"1000: Device type", true, 0x1000},
                 {"0A: Sub", true, 0x0A},
                 {"CiA DS-301", false, 0},
                 {"CANopen: Object ditionary", false, 0},
                 {"Digital inputs", false, 0},
                 {"ABC: chapter", true, 0xABC},
                 {"1000:", false, 0},
                 {"1000:   ", false, 0},
                 {"0x1F: x", true, 0x1F},
                 {": x", false, 0},
                 {"1000 : x", false, 0}, // the colon must follow the number at once
                 {"1000:x", true, 0x1000}};
    // A label counts when it starts with a hex number, followed at once by a colon and then by
    // some text. "CiA" fails although "C" is a hex digit, because "i" and not a colon comes next;
    // "1000:" fails for lack of text.
    for (const auto &c : cases) {
        uint32_t n = 0;
        EXPECT_EQ(ParseItemLabel(QLatin1String(c.label), n), c.ok) << c.label;
        // The number has a meaning only after a successful parse, so it is not compared for
        // refused labels.
        if (c.ok) {
            EXPECT_EQ(n, c.number) << c.label;
        }
    }
}

// Without a driver the bus windows read what a scan hands on: an error
// frame shows in the network window's bus line as candump -e words it.
TEST(UiBusWindows, NetworkWindowShowsTheErrorFrame) {
    // The window is created before the frame is delivered, and Tick() is then called by hand to
    // make it take in what has arrived.
    CNetworkWindow w;
    w.show();
    CTapFrame f;
    // An error frame carries its classes as bits of the identifier: 0x044 is 0x40, bus-off, plus
    // 0x04, controller problem. The second data byte gives the details of the latter: 0x30 is
    // 0x10, receiver passive, plus 0x20, transmitter passive.
    f.Id = 0x044;
    f.Length = 8;
    f.Flags = kTapError;
    f.Data[1] = 0x30;
    FrameTap::Deliver(f);
    w.Tick();
    EXPECT_EQ(w.findChild<QLabel *>("busState")->text(),
              "Bus: error frame: controller-problem{rx-error-passive,tx-error-passive}, bus-off; "
              "controller bus-off");
    EXPECT_EQ(w.Model()->rowCount(), 0) << "no node from an error frame";
}

TEST(UiTexts, ValuesInTheThreeRadices) {
    struct {
        int type;
        int64_t value;
        const char *hex, *dec, *oct;
    } cases[] = {{CANOPEN_INTEGER8, -1, "0xFF", "-1", "377"},
                 {CANOPEN_INTEGER8, 5, "0x05", "+5", "005"},
                 {CANOPEN_INTEGER16, -2, "0xFFFE", "-2", "177776"},
                 {CANOPEN_INTEGER32, -1, "0xFFFFFFFF", "-1", "37777777777"},
                 {CANOPEN_UNSIGNED8, 200, "0xC8", "200", "310"},
                 {CANOPEN_UNSIGNED16, 0x1234, "0x1234", "4660", "011064"},
                 {CANOPEN_UNSIGNED32, 0x80000000u, "0x80000000", "2147483648", "20000000000"}};
    // Hex and octal show the bit pattern at the width of the type: -2 in 16 bits is 0xFFFE or
    // 177776. Octal is padded to 3, 6 or 11 digits for 8, 16 or 32 bits. In decimal, positive
    // values of signed types get a "+".
    for (const auto &c : cases) {
        EXPECT_EQ(IntegerValueText(c.type, RADIX_HEX, c.value), QLatin1String(c.hex));
        EXPECT_EQ(IntegerValueText(c.type, RADIX_DEC, c.value), QLatin1String(c.dec));
        EXPECT_EQ(IntegerValueText(c.type, RADIX_OCT, c.value), QLatin1String(c.oct));
    }
    // An "A", a zero and a byte above 127. As a byte list each one is printed with a trailing
    // space, the last included; as a visible string the text ends at the zero and the radix plays
    // no part.
    const uint8_t bytes[] = {0x41, 0x00, 0xFF};
    EXPECT_EQ(BytesValueText(bytes, 3, RADIX_HEX), "0x41 0x00 0xFF ");
    EXPECT_EQ(BytesValueText(bytes, 3, RADIX_DEC), "65 0 255 ");
    EXPECT_EQ(BytesValueText(bytes, 3, RADIX_OCT), "101 000 377 ");
    EXPECT_EQ(DataValueText(CANOPEN_VISIBLE_STRING, RADIX_OCT, bytes, 3), "A");
    EXPECT_EQ(DataValueText(CANOPEN_DOMAIN, RADIX_HEX, bytes, 3), "0x41 0x00 0xFF ");
}

TEST(UiTexts, ShellResultsAndDesktopCommands) {
    EXPECT_EQ(ShellOpenReason(2), "The specified file was not found.");
    EXPECT_EQ(ShellOpenReason(31),
              "There is no application associated\nwith the given filename extension.");
    EXPECT_EQ(ShellOpenReason(7), "Unknown Error (7) occurred.");
    // The address stays one argument even with a space in it, as it is put in after the command
    // has been split.
    EXPECT_EQ(DesktopEntryCommand("firefox %u", "file:///a b.html"),
              QStringList({"firefox", "file:///a b.html"}));
    // Quotes hold a path with spaces together. What follows the placeholder is dropped: "--x" is
    // missing from the result, and the address comes last.
    EXPECT_EQ(DesktopEntryCommand("\"/opt/my browser/run\" --new %U --x", "u"),
              QStringList({"/opt/my browser/run", "--new", "u"}));
    EXPECT_EQ(DesktopEntryCommand("viewer --file=%f", "u"),
              QStringList({"viewer", "--file=", "u"}));
    // Without a command there is nothing to run, so the address is not returned on its own either.
    EXPECT_EQ(DesktopEntryCommand("", "u"), QStringList());
    // A missing folder gives 3 and a missing file in an existing folder gives 2, so the reason
    // shown can tell them apart.
    EXPECT_EQ(ShellOpen("file:///no/such/dir/page.html"), 3);
    EXPECT_EQ(ShellOpen("file:///tmp/no-such-page-ferrule.html"), 2);
}

} // namespace

FERRULE_UI_TEST_MAIN()
