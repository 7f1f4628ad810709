/*
 * Runs the main window: a table of named actions feeds the menus, the tool bar and the command
 * handlers, and an MDI area holds the document windows. The actions must exist before the bars,
 * menus and handlers are set up, because all of these look them up by name. When document windows
 * come, go or change activation, UpdateCommandUI rebuilds the menus, enables the commands and
 * renumbers the titles. Commands act on the document of the active window or of the one last
 * active, and CFerruleApp opens and closes the documents. An application-wide event filter looks
 * after the lock panes, Alt keys and F6.
 */
#include "app/ui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWhatsThis>

#include "app/files/XddDescription.h"
#include "app/ui/AboutDlg.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleCommands.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/FerruleView.h"
#include "app/ui/KeyboardLocks.h"
#include "app/ui/LeftView.h"
#include "app/ui/ShellOpen.h"
#include "app/ui/UiPrompt.h"

namespace {

// Standard prompts of the commands the framework provides.
const char *const kPromptUndo = "Undo the last action\nUndo";
const char *const kPromptCut = "Cut the selection and put it on the Clipboard\nCut";
const char *const kPromptCopy = "Copy the selection and put it on the Clipboard\nCopy";
const char *const kPromptPaste = "Insert Clipboard contents\nPaste";
const char *const kPromptNewWindow = "Open another window for the active document\nNew Window";
const char *const kPromptCascade = "Arrange windows so they overlap\nCascade Windows";
const char *const kPromptTile = "Arrange windows as non-overlapping tiles\nTile Windows";
const char *const kPromptArrange = "Arrange icons at the bottom of the window\nArrange Icons";
const char *const kPromptContextHelp =
    "Display help for clicked on buttons, menus and windows\nHelp";
// Has no second line, so MakeAction takes the tool tip from the action's text, which is empty at
// first; BuildMenus later sets the file's full path as the tip.
const char *const kPromptRecent = "Open this document";

// Lays the windows that are not minimised out as equal tiles over the whole
// area: one above the other (`stacked`) or side by side.
void TileWindows(QMdiArea *mdi, bool stacked) {
    QList<QMdiSubWindow *> list;
    for (QMdiSubWindow *w : mdi->subWindowList())
        if (!w->isMinimized()) list << w;
    // Also keeps the divisions by n below from dividing by zero.
    if (list.isEmpty()) return;
    const QRect area = mdi->viewport()->rect();
    const int n = int(list.size());
    // Whole pixels: three windows side by side in a width of 1000 get 333 each, and one pixel at
    // the right stays free.
    const int h = stacked ? area.height() / n : area.height();
    const int w = stacked ? area.width() : area.width() / n;
    for (int i = 0; i < n; ++i) {
        // Restores a maximised window first, so that the tile's geometry applies to it.
        list[i]->showNormal();
        list[i]->setGeometry(stacked ? 0 : i * w, stacked ? i * h : 0, w, h);
    }
}

} // namespace

// Gives one text for each path, in the same order, so that BuildMenus can use one index for both
// lists.
QStringList RecentFileTexts(const QStringList &paths) {
    QStringList out;
    for (const QString &p : paths) {
        const QFileInfo fi(p);
        QString text = fi.fileName();
        // Two files of one name: each with its folder's name in front.
        int same = 0;
        // The count includes the file itself, so only 2 or more means a name shared with another
        // entry: /a/x.eds and /b/x.eds become "a/x.eds" and "b/x.eds".
        for (const QString &q : paths) same += QFileInfo(q).fileName() == fi.fileName();
        if (same > 1) text = fi.dir().dirName() + u'/' + text;
        // An '&' in a menu text marks a shortcut; doubled it shows as itself.
        out << text.replace(u'&', QStringLiteral("&&"));
    }
    return out;
}

CMainFrame::CMainFrame() {
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QStringLiteral("Ferrule"));
    setWindowIcon(FerruleIcon());
    m_mdi = new QMdiArea;
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    setAcceptDrops(true);

    const QString none;
    // The part of the text after the tab merely shows the key in the menu; setShortcut is what
    // makes the key work.
    MakeAction("FileOpen", "&Open...\tCtrl+O", "Open an existing document\nOpen")
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    MakeAction("FileClose", "&Close", "Close the active document\nClose");
    MakeAction("SaveAsXml", "CANopen &XML-File...", "Save the active document as a XML-File");
    MakeAction("SaveAsEds", "CANopen &EDS-File...", "Save the active document as an EDS-File");
    MakeAction("SaveAsXdd", "CiA 311 XD&D-File...",
               "Save the active document as a CiA 311 XML device description (XDD)");
    MakeAction("SaveAsXdc", "CiA 311 XD&C-File...",
               "Save the active document as a CiA 311 XML device configuration (XDC)");
    MakeAction("SaveAsWeb", "Save As &Web-Site...",
               "Save the active document as a Web-Site\nSave As Web-Site");
    MakeAction("Print", "&Print...\tCtrl+P", "Print the active document\nPrint")
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    MakeAction("PrintPreview", "Print Pre&view", "Display full pages\nPrint Preview");
    MakeAction("PrintSetup", "P&rint Setup...",
               "Change the printer and printing options\nPrint Setup");
    // Made once, numbered from 1 and without text. BuildMenus labels as many as there are recent
    // files and puts just those into the File menu.
    for (int i = 1; i <= CFerruleApp::kRecentFiles; ++i)
        MakeAction(QStringLiteral("Recent%1").arg(i), QString(), kPromptRecent);
    MakeAction("Exit", "E&xit", "Quit the application; prompts to save documents\nExit");

    // Edit: no handlers, shown disabled; the shortcuts stay reserved.
    struct EditItem {
        // Both keys are attached to the action; the first is the one that the menu text names
        // after its tab.
        const char *name, *text, *prompt, *keys[2];
    } edits[] = {{"Undo", "&Undo\tCtrl+Z", kPromptUndo, {"Ctrl+Z", "Alt+Backspace"}},
                 {"Cut", "Cu&t\tCtrl+X", kPromptCut, {"Ctrl+X", "Shift+Del"}},
                 {"Copy", "&Copy\tCtrl+C", kPromptCopy, {"Ctrl+C", "Ctrl+Ins"}},
                 {"Paste", "&Paste\tCtrl+V", kPromptPaste, {"Ctrl+V", "Shift+Ins"}}};
    for (const EditItem &e : edits) {
        QAction *a = MakeAction(e.name, e.text, e.prompt);
        a->setShortcuts(
            {QKeySequence(QLatin1String(e.keys[0])), QKeySequence(QLatin1String(e.keys[1]))});
        a->setEnabled(false);
    }

    QAction *tb = MakeAction("ViewToolbar", "&Toolbar", "Show or hide the toolbar\nToggle ToolBar");
    tb->setCheckable(true);
    tb->setChecked(true);
    QAction *sb =
        MakeAction("ViewStatusBar", "&Status Bar", "Show or hide the status bar\nToggle StatusBar");
    sb->setCheckable(true);
    sb->setChecked(true);
    MakeAction("Split", "S&plit", "Split the active window into panes\nSplit");
    MakeAction("EventQueue", "Event-Queue",
               "Display or activate the Event-Queue window\nEvent-Queue Window")
        ->setEnabled(false);

    MakeAction("NetworkWindow", "Net&work",
               "Display or activate the window of the nodes on the bus\nNetwork Window");
    MakeAction("TraceWindow", "T&race",
               "Display or activate the window of every frame on the bus\nTrace Window");
    MakeAction("PdoWindow", "&PDO Window...",
               "Display or activate the Process Data Object window of the actual node\nPDO Window");
    MakeAction("StartNode", "&Start Remote Node",
               "Transmit NMT command Start_remote_node to the actual node\nStart Node");
    MakeAction(
        "PreOperational", "&Enter Pre-operational State",
        "Transmit NMT command Enter_pre-operational_state to the actual node\nPre-operational");
    MakeAction("StopNode", "Sto&p Remote Node",
               "Transmit NMT command Stop_remote_node to the actual node\nStop Node");
    MakeAction("ResetNode", "&Reset Node (Application)",
               "Transmit NMT command Reset_node to the actual node\nReset Node");
    MakeAction("ResetCommunication", "Reset &Communication",
               "Transmit NMT command Reset_communication to the actual node\nReset Communication");
    MakeAction("NmtStatus", "Request NMT &Status...",
               "Retrieve the NMT status of the actual node by a RTR frame\nNMT Status");
    MakeAction("Sync", "&SYNC Object!", "Transmit one SYNC Object\nSYNC");
    MakeAction("DeviceInfo", "Device &Info...",
               "Display device information about the actual node\nDevice Info");

    MakeAction("NodeSettings", "&Node settings...",
               "Change Node-Id. and/or Bit-timming of the actual node\nNode settings");
    MakeAction("Initialize", "&Initialize...",
               "Initialize the CAN Interface hardware\nInitialize Interface");
    MakeAction("Properties", "&Properties...",
               "Display information about the CAN Interface hardware\nInterface Properties");

    MakeAction("NewWindow", "&New Window", kPromptNewWindow);
    MakeAction("Cascade", "&Cascade", kPromptCascade);
    MakeAction("TileHorizontal", "Tile &horizontal", kPromptTile);
    MakeAction("TileVertical", "Tile &vertical", kPromptTile);
    MakeAction("ArrangeIcons", "&Arrange Icons", kPromptArrange);

    MakeAction("HelpTopics", "&Help Topics", "List Help topics\nHelp Topics")
        ->setShortcut(QKeySequence(Qt::Key_F1));
    // Qt creates this action itself, so the steps of MakeAction are done by hand: object name, the
    // two halves of the prompt, and the entry in m_actions through which the tool bar finds it.
    QAction *ctx = QWhatsThis::createAction(this);
    ctx->setObjectName(QStringLiteral("actionContextHelp"));
    ctx->setStatusTip(QString::fromLatin1(kPromptContextHelp).section(u'\n', 0, 0));
    ctx->setToolTip(QString::fromLatin1(kPromptContextHelp).section(u'\n', 1));
    ctx->setShortcut(QKeySequence(QStringLiteral("Shift+F1")));
    m_actions.insert(QStringLiteral("ContextHelp"), ctx);
    addAction(ctx);
    MakeAction("About", "&About ferrule...",
               "Display program information, version number and copyright\nAbout");

    QStyle *st = style();
    Action("FileOpen")->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
    Action("SaveAsWeb")->setIcon(st->standardIcon(QStyle::SP_DriveNetIcon));
    Action("StartNode")->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
    Action("PreOperational")->setIcon(st->standardIcon(QStyle::SP_MediaPause));
    Action("Sync")->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    Action("DeviceInfo")->setIcon(st->standardIcon(QStyle::SP_FileDialogInfoView));
    Action("About")->setIcon(st->standardIcon(QStyle::SP_MessageBoxQuestion));

    // Handlers.
    auto on = [this](const char *name, auto slot) {
        // Bound to triggered, which setChecked does not emit: when the tool bar updates its check
        // mark in the View menu, the handler that shows or hides the bar is not run again.
        connect(Action(QLatin1String(name)), &QAction::triggered, this, slot);
    };
    on("FileOpen", [this] { OnFileOpen(); });
    on("FileClose", [this] { OnFileClose(); });
    on("SaveAsXml", [this] { OnSaveAsXml(); });
    on("SaveAsEds", [this] { OnSaveAsEds(); });
    on("SaveAsXdd", [this] { OnSaveAsXdd(); });
    on("SaveAsXdc", [this] { OnSaveAsXdc(); });
    on("SaveAsWeb", [this] { OnSaveAsWeb(); });
    on("Print", [this] { OnPrint(); });
    on("PrintPreview", [this] { OnPrintPreview(); });
    on("PrintSetup", [this] { OnPrintSetup(); });
    // The number is captured by value, so each action keeps its own position in the list after the
    // loop has moved on.
    for (int i = 1; i <= CFerruleApp::kRecentFiles; ++i)
        connect(Action(QStringLiteral("Recent%1").arg(i)), &QAction::triggered, this,
                [this, i] { OnOpenRecent(i); });
    on("Exit", [this] { close(); });
    on("ViewToolbar", [this](bool v) {
        // Takes the first tool bar found among the window's children; a second one added anywhere
        // below this window could be picked instead.
        if (auto *t = findChild<QToolBar *>()) t->setVisible(v);
    });
    on("ViewStatusBar", [this](bool v) { statusBar()->setVisible(v); });
    on("Split", [this] {
        if (CChildFrame *f = ActiveChildFrame()) f->ResetSplit();
    });
    on("PdoWindow", [this] { OnPdoWindow(); });
    on("NetworkWindow", [this] { OnNetworkWindow(); });
    on("TraceWindow", [this] { OnTraceWindow(); });
    on("StartNode", [this] { OnNmtCommand(NMT_START); });
    on("PreOperational", [this] { OnNmtCommand(NMT_PRE_OPERATIONAL); });
    on("StopNode", [this] { OnNmtCommand(NMT_STOP); });
    on("ResetNode", [this] { OnNmtCommand(NMT_RESET_NODE); });
    on("ResetCommunication", [this] { OnNmtCommand(NMT_RESET_COMMUNICATION); });
    on("NmtStatus", [this] { OnNmtStatus(); });
    on("Sync", [this] { OnSync(); });
    on("DeviceInfo", [this] { OnDeviceInfo(); });
    // These three must be made before the on() calls that follow and before the first BuildMenus,
    // which both look them up by name.
    MakeAction("WriteDcfValues", "Write DCF &values...",
               "Write the values of a DCF into the connected node");
    MakeAction("SaveNodeDcf", "Save node values as &DCF...",
               "Read every readable entry of the connected node into a DCF");
    MakeAction("UpdateFirmware", "Update &firmware...",
               "Download a program image into the connected node's boot loader");
    on("WriteDcfValues", [this] { OnWriteDcfValues(); });
    on("UpdateFirmware", [this] { OnUpdateFirmware(); });
    on("SaveNodeDcf", [this] { OnSaveNodeDcf(); });
    on("NodeSettings", [this] { OnNodeSettings(); });
    on("Initialize", [this] { OnInitialize(); });
    on("Properties", [this] { OnProperties(); });
    on("NewWindow", [this] { OnNewWindow(); });
    on("Cascade", [this] { m_mdi->cascadeSubWindows(); });
    on("TileHorizontal", [this] { OnTileHorizontal(); });
    on("TileVertical", [this] { OnTileVertical(); });
    on("ArrangeIcons", [this] { OnArrangeIcons(); });
    on("HelpTopics", [this] { OnHelpTopics(); });
    on("About", [this] { OnAbout(); });

    BuildToolBar();
    BuildStatusBar();
    // Which device commands are enabled depends on the active document's node, so a switch between
    // windows has to refresh them too.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] { UpdateCommandUI(); });
    // Installed on the application, the filter sees the events of every widget, those of dialogs
    // included; the handlers must therefore check which window an event belongs to.
    qApp->installEventFilter(this);
    // The first call finds m_menusBuilt unset and so builds the menus for a window without a
    // document.
    UpdateCommandUI();
    // Room for a document window with the whole form, within the screen.
    QSize first(960, 720);
    // Takes at most nine tenths of the free screen area: on 1000 by 700 the size becomes 900 by
    // 630.
    if (const QScreen *sc = screen()) first = first.boundedTo(sc->availableGeometry().size() * 0.9);
    resize(first);
    // Comes after the default size and with the bars in place, so nothing in the constructor
    // overrides what it restores.
    RestoreLayout();
}

// The child windows are deleted only after this body has run. Without the disconnect, each one's
// destroyed signal would call back into a main window already being taken apart, to close
// documents and rebuild menus.
CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
    // Windows still there (one closed but not yet deleted, too) go with the
    // workspace: nothing is left to update then.
    for (QMdiSubWindow *w : m_mdi->findChildren<QMdiSubWindow *>())
        disconnect(w, nullptr, this, nullptr);
}

// Creates an action owned by the window and files it under `name`, the key that Action() uses. The
// prompt's first line becomes the status tip and its second the tool tip: "Open an existing
// document\nOpen" gives the tip "Open".
QAction *CMainFrame::MakeAction(const QString &name, const QString &text, const QString &prompt) {
    auto *a = new QAction(text, this);
    a->setObjectName(QStringLiteral("action") + name);
    a->setStatusTip(prompt.section(u'\n', 0, 0));
    const QString tip = prompt.section(u'\n', 1);
    // Without a second line the tip is the menu text less its '&' and its shortcut part: "CANopen
    // &XML-File..." gives "CANopen XML-File...".
    a->setToolTip(tip.isEmpty() ? QString(text).remove(u'&').section(u'\t', 0, 0) : tip);
    a->setProperty("prompt", prompt);
    addAction(a); // shortcuts work whichever menu bar is shown
    m_actions.insert(name, a);
    return a;
}

// Gives null for a name that was never inserted. Callers here use the result unchecked, so a name
// must match its MakeAction call to the letter.
QAction *CMainFrame::Action(const QString &name) const { return m_actions.value(name); }

void CMainFrame::BuildToolBar() {
    QToolBar *t = addToolBar(QStringLiteral("Standard"));
    // QMainWindow tells tool bars apart by object name when it saves and restores their state, so
    // the name should stay the same.
    t->setObjectName(QStringLiteral("toolBar"));
    t->setMovable(false);
    t->addAction(Action("FileOpen"));
    t->addAction(Action("SaveAsWeb"));
    t->addSeparator();
    t->addAction(Action("StartNode"));
    t->addAction(Action("PreOperational"));
    t->addAction(Action("Sync"));
    t->addSeparator();
    t->addAction(Action("DeviceInfo"));
    t->addSeparator();
    t->addAction(Action("ContextHelp"));
    t->addAction(Action("About"));
    // Keeps the check mark in the View menu right when the bar is shown or hidden by other means
    // than that menu.
    connect(t, &QToolBar::visibilityChanged, Action("ViewToolbar"), &QAction::setChecked);
}

void CMainFrame::BuildStatusBar() {
    QStatusBar *s = statusBar();
    m_ready = new QLabel(QStringLiteral("Ready"));
    // The stretch of 1 gives this label the free width; the permanent widgets added below stay at
    // the right-hand end.
    s->addWidget(m_ready, 1);
    // Bus off: a pane and a button to restart the controller, shown while
    // the open interface reports it.
    m_busOff = new QLabel(QStringLiteral("Bus off"));
    m_busOff->setObjectName(QStringLiteral("busOff"));
    m_busOff->setStyleSheet(QStringLiteral("QLabel { color: white; background: #b00000; }"));
    m_busOff->setToolTip(QStringLiteral("The CAN controller is bus-off: it neither sends nor "
                                        "receives until it is restarted"));
    m_busOff->hide();
    s->addPermanentWidget(m_busOff);
    m_restart = new QToolButton;
    m_restart->setObjectName(QStringLiteral("restartController"));
    m_restart->setText(QStringLiteral("Restart"));
    m_restart->setToolTip(QStringLiteral("Restart the bus-off CAN controller"));
    m_restart->hide();
    connect(m_restart, &QToolButton::clicked, this, &CMainFrame::OnRestartController);
    s->addPermanentWidget(m_restart);
    // Calls PollBusState every 1000 ms. The timer belongs to the window and ends with it.
    m_busTimer = new QTimer(this);
    connect(m_busTimer, &QTimer::timeout, this, &CMainFrame::PollBusState);
    m_busTimer->start(1000);
    // Same order as the flags that ReadKeyboardLocks fills, since UpdateLockPanes pairs the two by
    // index.
    const char *names[3] = {"CAP", "NUM", "SCRL"};
    for (int i = 0; i < 3; ++i) {
        m_lockPanes[i] = new QLabel(QLatin1String(names[i]));
        m_lockPanes[i]->setObjectName(QLatin1String(names[i]));
        m_lockPanes[i]->setFrameShape(QFrame::Panel);
        m_lockPanes[i]->setFrameShadow(QFrame::Sunken);
        // A greyed label means that the lock is off; the call after the loop then sets the real
        // state.
        m_lockPanes[i]->setEnabled(false);
        s->addPermanentWidget(m_lockPanes[i]);
    }
    UpdateLockPanes();
}

void CMainFrame::UpdateLockPanes() {
    // Cleared first, because ReadKeyboardLocks returns false without touching the array when it
    // finds no X11 display, and the loop reads the flags in that case too.
    bool on[3] = {};
    const bool known = ReadKeyboardLocks(on);
    for (int i = 0; i < 3; ++i) {
        m_lockPanes[i]->setVisible(known);
        m_lockPanes[i]->setEnabled(on[i]);
    }
}

// Builds the whole menu bar anew in one of two layouts chosen by m_withDocument: with a document
// there are Edit, Device and Window menus and a full File menu, without one these are left out.
// Whether a command is enabled is settled in UpdateCommandUI, not here.
void CMainFrame::BuildMenus() {
    QMenuBar *mb = menuBar();
    // The old menus go (later: one of them may be emitting the command that
    // led here); the actions are kept and reused.
    for (QAction *a : mb->actions())
        if (QMenu *m = a->menu()) m->deleteLater();
    mb->clear();
    const bool doc = m_withDocument;

    QMenu *file = mb->addMenu(QStringLiteral("&File"));
    file->addAction(Action("FileOpen"));
    if (doc) {
        file->addAction(Action("FileClose"));
        m_fileSaveAs = file->addMenu(QStringLiteral("Save &As..."));
        m_fileSaveAs->addAction(Action("SaveAsXml"));
        m_fileSaveAs->addAction(Action("SaveAsEds"));
        m_fileSaveAs->addAction(Action("SaveAsXdd"));
        m_fileSaveAs->addAction(Action("SaveAsXdc"));
        file->addAction(Action("SaveAsWeb"));
        file->addAction(Action("SaveNodeDcf"));
        file->addSeparator();
        file->addAction(Action("Print"));
        file->addAction(Action("PrintPreview"));
    }
    file->addAction(Action("PrintSetup"));
    file->addSeparator();
    // Without an application object the list counts as empty, and the menu then shows a greyed
    // "Recent File" in place of file names.
    const QStringList recent =
        CFerruleApp::Instance() ? CFerruleApp::Instance()->RecentFiles() : QStringList();
    if (recent.isEmpty()) {
        QAction *none = file->addAction(QStringLiteral("Recent File"));
        none->setEnabled(false);
    }
    const QStringList shown = RecentFileTexts(recent);
    for (int i = 0; i < CFerruleApp::kRecentFiles; ++i) {
        QAction *a = Action(QStringLiteral("Recent%1").arg(i + 1));
        // Actions beyond the end of the list are left out of the menu: with two recent files,
        // Recent3 and those after it keep their old text but are not shown.
        if (i < recent.size()) {
            // The '&' makes the digit the entry's access key, as in "&1 motor.eds". The file name
            // is put in last, so a "%1" that is part of the name stays as it is.
            a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown[i]));
            a->setToolTip(QDir::toNativeSeparators(recent[i]));
            file->addAction(a);
        }
    }
    // Menus show no tool tips by default; without this the full paths set above would not be seen.
    file->setToolTipsVisible(true);
    file->addSeparator();
    file->addAction(Action("Exit"));

    if (doc) {
        QMenu *edit = mb->addMenu(QStringLiteral("&Edit"));
        for (const char *n : {"Undo", "Cut", "Copy", "Paste"}) {
            edit->addAction(Action(QLatin1String(n)));
            if (QLatin1String(n) == QLatin1String("Undo")) edit->addSeparator();
        }
    }

    QMenu *view = mb->addMenu(QStringLiteral("&View"));
    view->addAction(Action("ViewToolbar"));
    view->addAction(Action("ViewStatusBar"));
    view->addAction(Action("Split"));
    if (doc) {
        view->addSeparator();
        view->addAction(Action("EventQueue"));

        QMenu *device = mb->addMenu(QStringLiteral("&Device"));
        device->addAction(Action("PdoWindow"));
        m_nmtMenu = device->addMenu(QStringLiteral("&NMT Command"));
        for (const char *n :
             {"StartNode", "PreOperational", "StopNode", "ResetNode", "ResetCommunication"})
            m_nmtMenu->addAction(Action(QLatin1String(n)));
        m_nmtMenu->addSeparator();
        m_nmtMenu->addAction(Action("NmtStatus"));
        device->addAction(Action("Sync"));
        device->addSeparator();
        device->addAction(Action("DeviceInfo"));
        device->addAction(Action("WriteDcfValues"));
        device->addAction(Action("UpdateFirmware"));
    }
    view->addSeparator();
    view->addAction(Action("NetworkWindow"));
    view->addAction(Action("TraceWindow"));

    QMenu *iface = mb->addMenu(QStringLiteral("&Interface"));
    // Matches UpdateCommandUI, which enables Initialize only while no document window is open and
    // NodeSettings only while there is one.
    iface->addAction(Action(doc ? "NodeSettings" : "Initialize"));
    iface->addAction(Action("Properties"));

    if (doc) {
        m_windowMenu = mb->addMenu(QStringLiteral("&Window"));
        // Filled again each time it opens, so that the titles and the mark on the active window
        // are current.
        connect(m_windowMenu, &QMenu::aboutToShow, this, &CMainFrame::FillWindowMenu);
        // Filled at once as well, so that MenuItems finds its entries before the menu has ever
        // been opened.
        FillWindowMenu();
    } else {
        // Tells FillWindowMenu that there is no menu to fill; the previous one is about to be
        // deleted.
        m_windowMenu = nullptr;
    }

    QMenu *help = mb->addMenu(QStringLiteral("&Help"));
    help->addAction(Action("HelpTopics"));
    help->addSeparator();
    help->addAction(Action("About"));
}

void CMainFrame::FillWindowMenu() {
    if (!m_windowMenu) return;
    // Deletes the window entries, which the menu owns, but merely removes the shared commands,
    // which belong to the main window and are added again below.
    m_windowMenu->clear();
    for (const char *n : {"NewWindow", "Cascade", "TileHorizontal", "TileVertical", "ArrangeIcons"})
        m_windowMenu->addAction(Action(QLatin1String(n)));
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList();
    if (!windows.isEmpty()) m_windowMenu->addSeparator();
    // Stops at nine windows, as each entry's access key is a single digit from 1 to 9.
    for (int i = 0; i < windows.size() && i < 9; ++i) {
        QMdiSubWindow *w = windows[i];
        QAction *a =
            m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(w->windowTitle()));
        a->setStatusTip(QStringLiteral("Activate this window"));
        a->setCheckable(true);
        a->setChecked(w == m_mdi->activeSubWindow());
        // The window may be gone by the time the entry is chosen. Its pointer is therefore looked
        // up in the present list before it is used.
        connect(a, &QAction::triggered, this, [this, w] {
            if (m_mdi->subWindowList().contains(w)) m_mdi->setActiveSubWindow(w);
        });
    }
}

// Lists the menu bar depth first, a submenu's own entry ahead of its contents, with '&' and
// shortcut parts kept: "&File/Save &As.../CANopen &XML-File...". Separators are skipped.
QStringList CMainFrame::MenuItems() const {
    QStringList out;
    std::function<void(const QMenu *, const QString &)> walk = [&](const QMenu *m,
                                                                   const QString &path) {
        for (QAction *a : m->actions()) {
            if (a->isSeparator()) continue;
            const QString p = path + u'/' + a->text();
            out << p;
            if (a->menu()) walk(a->menu(), p);
        }
    };
    for (QAction *top : menuBar()->actions()) {
        out << top->text();
        if (top->menu()) walk(top->menu(), top->text());
    }
    return out;
}

// Read from the MDI area on every call, so there is no second list to keep in step; windows of
// other types are passed over.
QList<CChildFrame *> CMainFrame::ChildFrames() const {
    QList<CChildFrame *> out;
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        if (auto *f = qobject_cast<CChildFrame *>(w)) out << f;
    return out;
}

// Compares pointers and never follows `doc`, so it can be asked about a document that no longer
// exists.
QList<CChildFrame *> CMainFrame::FramesOf(const CFerruleDoc *doc) const {
    QList<CChildFrame *> out;
    for (CChildFrame *f : ChildFrames())
        if (f->Document() == doc) out << f;
    return out;
}

// Gives null when there is no window, or when the last one in the activation history is not a
// document window; callers must test for it.
CChildFrame *CMainFrame::ActiveChildFrame() const {
    if (auto *f = qobject_cast<CChildFrame *>(m_mdi->activeSubWindow())) return f;
    // With the focus outside the area the last window still counts as the
    // active one, as in any MDI program.
    const QList<QMdiSubWindow *> list = m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder);
    return list.isEmpty() ? nullptr : qobject_cast<CChildFrame *>(list.last());
}

CFerruleDoc *CMainFrame::ActiveDocument() const {
    CChildFrame *f = ActiveChildFrame();
    return f ? f->Document() : nullptr;
}

// Adds one more window on `doc`, which may have others already. The order counts: the frame joins
// the area, is placed while the earlier window is still the active one, and only then is shown,
// split and activated.
CChildFrame *CMainFrame::CreateChildFrame(CFerruleDoc *doc) {
    auto *frame = new CChildFrame(doc);
    m_mdi->addSubWindow(frame);
    // Hangs on the frame's destruction, not on its closing: a frame that was merely hidden would
    // keep its document open.
    connect(frame, &QObject::destroyed, this, [this, doc] {
        // The last window of a document closes the document.
        CFerruleApp *app = CFerruleApp::Instance();
        // By now the dying frame is no longer a CChildFrame to qobject_cast, so FramesOf finds
        // just the others. The document is looked up by pointer first, as it may have left the
        // application's list before its windows went.
        if (app && app->Documents().contains(doc) && FramesOf(doc).isEmpty())
            app->CloseDocument(doc);
        UpdateCommandUI();
    });
    PlaceChildFrame(frame);
    frame->show();
    frame->ResetSplit();
    m_mdi->setActiveSubWindow(frame);
    UpdateCommandUI();
    return frame;
}

void CMainFrame::PlaceChildFrame(CChildFrame *frame) {
    // The workspace as laid out now, also before the main window is first
    // shown (files from the command line).
    if (!isVisible() && layout()) layout()->activate();
    const QRect area = m_mdi->contentsRect();
    // Big enough for the whole form beside the tree, within the workspace.
    const QSize size = frame->ContentSize().boundedTo(area.size()).expandedTo(QSize(200, 150));
    frame->resize(size);
    // Each further window a step down and right from the active one, as
    // far as it stays inside; else back to the top left corner.
    QPoint at(0, 0);
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList();
    // The new frame is in the list already, so a size of 1 means that it is alone and stays at the
    // top left.
    if (windows.size() > 1) {
        const int step = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame);
        QMdiSubWindow *previous = m_mdi->activeSubWindow();
        if (previous && previous != frame) at = previous->pos() + QPoint(step, step);
    }
    // Each direction is checked by itself. In an area of 1000 by 600, a window of 700 by 500 due
    // at (120, 120) fits across (820) but not down (620), so it goes to (120, 0).
    if (at.x() + size.width() > area.width()) at.setX(0);
    if (at.y() + size.height() > area.height()) at.setY(0);
    frame->move(at);
}

// Numbers the windows of a document that has more than one, "motor:1" and "motor:2", and drops the
// number when a single window is left. It goes over all windows each time, so closing one closes
// the gap in the numbers.
void CMainFrame::UpdateTitles() {
    // A document not met before starts at 0, so the increment ahead of use gives its first window
    // the number 1.
    QHash<const CFerruleDoc *, int> seen;
    for (CChildFrame *f : ChildFrames()) {
        const QList<CChildFrame *> same = FramesOf(f->Document());
        const QString title = f->Document()->Title();
        if (same.size() > 1)
            f->setWindowTitle(title + QStringLiteral(":%1").arg(++seen[f->Document()]));
        else f->setWindowTitle(title);
    }
}

// Brings menus, enabled commands and titles into line with the windows now open. Call it after
// anything that changes the set of windows, the active one or the recent files.
void CMainFrame::UpdateCommandUI() {
    const bool doc = !ChildFrames().isEmpty();
    if (doc != m_withDocument || !m_menusBuilt) {
        // Set ahead of BuildMenus, which reads it to choose the layout.
        m_withDocument = doc;
        m_menusBuilt = true;
        BuildMenus();
    } else {
        BuildMenus(); // the recent-file list may have changed
    }
    for (const char *n : {"SaveAsXdd", "SaveAsXdc"}) Action(QLatin1String(n))->setEnabled(doc);
    for (const char *n : {"FileClose",      "SaveAsXml",      "SaveAsEds",    "SaveAsWeb",
                          "Print",          "PrintPreview",   "Split",        "StartNode",
                          "PreOperational", "StopNode",       "ResetNode",    "ResetCommunication",
                          "NmtStatus",      "Sync",           "NodeSettings", "NewWindow",
                          "Cascade",        "TileHorizontal", "TileVertical", "ArrangeIcons"})
        Action(QLatin1String(n))->setEnabled(doc);
    // The reverse of the commands above: available only while no document window is open.
    Action("Initialize")->setEnabled(!doc);
    Action("PdoWindow")->setEnabled(doc && DeviceCommandsAvailable());
    Action("DeviceInfo")->setEnabled(doc && DeviceCommandsAvailable());
    // An open window is not enough for these three: the active document must have a node as well.
    const bool online = doc && ActiveDocument() && ActiveDocument()->Node();
    Action("WriteDcfValues")->setEnabled(online);
    Action("SaveNodeDcf")->setEnabled(online);
    Action("UpdateFirmware")->setEnabled(online);
    UpdateTitles();
}

// The layout is saved while the child windows still exist. The event is then accepted in any case,
// so the main window closes whatever the children did.
void CMainFrame::closeEvent(QCloseEvent *event) {
    // Documents never ask to be saved: close them all, then end.
    SaveLayout();
    m_mdi->closeAllSubWindows();
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event) {
    // Takes a drag with any kind of address; OpenDropped sorts out later what can be opened.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    activateWindow();
    OpenDropped(urls);
}

void CMainFrame::OpenDropped(const QList<QUrl> &urls) {
    // Opens the local files in the order they were dropped and passes over other addresses, such
    // as web links.
    for (const QUrl &u : urls)
        if (u.isLocalFile()) CFerruleApp::Instance()->OpenDocumentFile(u.toLocalFile());
}

void CMainFrame::NextPane(bool forward) {
    CChildFrame *f = ActiveChildFrame();
    if (!f) return;
    QWidget *panes[2] = {f->LeftView(), f->ParameterView()};
    // Focus outside both panes counts as not in the tree, so the first F6 then goes to the tree.
    const bool inLeft =
        f->LeftView()->isAncestorOf(focusWidget()) || focusWidget() == f->LeftView();
    (void)forward; // two panes: next and previous are the same one
    QWidget *target = inLeft ? panes[1] : panes[0];
    // The form hands the focus to its input field, found by object name. The result is used
    // unchecked, so a field called "newValue" must exist in the form.
    if (target == f->ParameterView())
        f->ParameterView()
            ->findChild<QWidget *>(QStringLiteral("newValue"))
            ->setFocus(Qt::ShortcutFocusReason);
    else target->setFocus(Qt::ShortcutFocusReason);
}

void CMainFrame::keyPressEvent(QKeyEvent *event) {
    // Serves the case where the main window itself has the focus: a widget is not its own
    // ancestor, so eventFilter lets that key through.
    if (event->key() == Qt::Key_F6) {
        NextPane(!(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Alt+F, V, D and H name both a menu and a control of the parameter form,
// and Qt takes a key claimed twice in turns (the first press only moves
// the focus).  Here one press does one thing: while the focus is in a
// form its control acts, elsewhere the menu opens.  The key is claimed at
// the shortcut stage and acted on when it comes as a key press.
bool CMainFrame::Mnemonic(QObject *watched, QKeyEvent *key) {
    // Alt must be the only modifier, apart from the keypad flag; Ctrl+Alt or Shift+Alt
    // combinations are left to Qt.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // The filter also sees the keys of dialogs and other windows, which keep their own Alt keys.
    if (w->window() != this) return false;
    QWidget *control = nullptr;
    // Climbs from the widget that got the key until a form around it names a control for that key.
    // No such control means that the menu bar is searched.
    for (QWidget *p = w; p && !control; p = p->parentWidget())
        if (auto *form = qobject_cast<CFerruleView *>(p)) control = form->MnemonicTarget(key);
    QAction *menu = nullptr;
    if (!control) {
        // Builds Alt plus the pressed key to compare with each title's mnemonic: "&File" yields
        // Alt+F.
        const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(key->key())));
        for (QAction *a : menuBar()->actions())
            if (a->isVisible() && a->isEnabled() && QKeySequence::mnemonic(a->text()) == pressed)
                menu = a;
    }
    if (!control && !menu) return false;
    // Qt asks with this event before it tries shortcuts; accepting it makes the key arrive as an
    // ordinary key press. Nothing is activated yet, otherwise one press would act twice.
    if (key->type() == QEvent::ShortcutOverride) {
        key->accept();
        return true;
    }
    if (control) CFerruleView::ActivateMnemonic(control);
    else menuBar()->setActiveAction(menu);
    return true;
}

// Returning true ends an event here, before its widget gets it. That happens for a claimed Alt key
// and for F6; the updates of the lock panes let the event go on.
bool CMainFrame::eventFilter(QObject *watched, QEvent *event) {
    // The lock panes ask the keyboard after a lock key and whenever the
    // program becomes active (the locks may have changed elsewhere).
    if (event->type() == QEvent::ApplicationStateChange && watched == qApp &&
        qApp->applicationState() == Qt::ApplicationActive)
        UpdateLockPanes();
    // Asked on release, when the lock has already taken its new state.
    if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock)
            UpdateLockPanes();
    }
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        Mnemonic(watched, static_cast<QKeyEvent *>(event)))
        return true;
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Limited to widgets inside this window. Repeats of a held key are not handled here, as
        // each would throw the focus back to the other pane.
        if (k->key() == Qt::Key_F6 && watched->isWidgetType() &&
            isAncestorOf(static_cast<QWidget *>(watched)) && !k->isAutoRepeat()) {
            NextPane(!(k->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- commands without the bus --------------------------------------------

void CMainFrame::OnFileOpen() {
    CFerruleDoc *doc = ActiveDocument();
    // Starts in the folder of the active document, or in the current directory when there is none.
    const QString folder = doc ? QFileInfo(doc->PathName()).absolutePath() : QDir::currentPath();
    const QString path =
        CUiPrompt::OpenFileName(this, QStringLiteral("Open"), folder,
                                QStringLiteral("CANopen EDS-File (*.eds);;"
                                               "CiA 311 XML device description (*.xdd *.xdc *.xpd);;"
                                               "All Files (*.*)"));
    if (!path.isEmpty()) CFerruleApp::Instance()->OpenDocumentFile(path);
}

void CMainFrame::OnFileClose() {
    // Closes the document itself, not just the window that is active on it.
    if (CFerruleDoc *doc = ActiveDocument()) CFerruleApp::Instance()->CloseDocument(doc);
}

void CMainFrame::OnOpenRecent(int n) {
    const QStringList recent = CFerruleApp::Instance()->RecentFiles();
    // Counts from 1 like the actions' names. The range is checked against the list as it is now,
    // which may be shorter than when the menu was built.
    if (n >= 1 && n <= recent.size()) CFerruleApp::Instance()->OpenDocumentFile(recent[n - 1]);
}

// Serves all Save As commands; `kind` picks the writer: 0 XML, 1 EDS, 2 HTML, 3 XDD and 4 XDC. A
// value outside these would be written as HTML too, but without being opened afterwards.
void CMainFrame::SaveAs(const char *extension, const QString &filter, int kind) {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc) return;
    const QFileInfo source(QFile::decodeName(doc->Model().GetFilePath().c_str()));
    // Proposes the description's own folder and name with just the last extension replaced:
    // "motor.v2.eds" becomes "motor.v2.xdd".
    const QString proposed =
        source.absoluteDir().filePath(source.completeBaseName() + u'.' + QLatin1String(extension));
    const QString path = CUiPrompt::SaveFileName(this, QStringLiteral("Save As"), proposed, filter,
                                                 QLatin1String(extension));
    if (path.isEmpty()) return;
    const std::string p = QFile::encodeName(path).toStdString();
    // Declared outside the block, whose end takes the wait cursor away before a message or the
    // viewer appears.
    bool ok;
    {
        CWaitCursor wait;
        ok = kind == 0   ? doc->Model().WriteXml(p)
             : kind == 1 ? doc->Model().WriteEds(p)
             : kind == 3 ? WriteXdd(doc->Model(), p, false)
             : kind == 4 ? WriteXdd(doc->Model(), p, true)
                         : doc->Model().WriteHtml(p);
    }
    // The web page has its own ending: a message of its own on failure, and on success the new
    // page is opened for viewing.
    if (kind == 2) {
        if (!ok) {
            CUiPrompt::Message(this,
                               QStringLiteral("HTML-File '%1' could not be created!").arg(path),
                               QMessageBox::Critical);
            return;
        }
        OpenForViewing(this, LocalFileAddress(path));
        return;
    }
    if (!ok)
        CUiPrompt::Message(this, QStringLiteral("File '%1' could not be created!").arg(path),
                           QMessageBox::Critical);
}

void CMainFrame::OnSaveAsXml() { SaveAs("xml", QStringLiteral("CANopen XML-File (*.xml)"), 0); }
void CMainFrame::OnSaveAsEds() { SaveAs("eds", QStringLiteral("CANopen EDS-File (*.eds)"), 1); }
void CMainFrame::OnSaveAsXdd() {
    SaveAs("xdd", QStringLiteral("CiA 311 XML device description (*.xdd)"), 3);
}
void CMainFrame::OnSaveAsXdc() {
    SaveAs("xdc", QStringLiteral("CiA 311 XML device configuration (*.xdc)"), 4);
}
void CMainFrame::OnSaveAsWeb() {
    SaveAs("html", QStringLiteral("HTML Document (*.html *.htm)"), 2);
}

void CMainFrame::OnPrintSetup() {
    // Works on the application's one printer, which OnPrint and OnPrintPreview use as well, so
    // what is chosen here holds for them. The dialog's result is ignored because nothing is
    // printed.
    QPrintDialog dlg(CFerruleApp::Instance()->Printer(), this);
    dlg.setWindowTitle(QStringLiteral("Print Setup"));
    CUiPrompt::Exec(&dlg);
}

void CMainFrame::OnPrint() {
    CChildFrame *f = ActiveChildFrame();
    if (!f) return;
    QPrinter *printer = CFerruleApp::Instance()->Printer();
    QPrintDialog dlg(printer, this);
    if (CUiPrompt::Exec(&dlg) != QDialog::Accepted) return;
    CWaitCursor wait;
    // Prints the tree of the active window, not the parameter form.
    f->LeftView()->Print(printer);
}

void CMainFrame::OnPrintPreview() {
    CChildFrame *f = ActiveChildFrame();
    if (!f) return;
    QPrintPreviewDialog dlg(CFerruleApp::Instance()->Printer(), this);
    CLeftView *tree = f->LeftView();
    // The preview asks for the pages again whenever its settings change, so drawing is left to
    // this handler. With the tree as receiver, the connection ends should the tree be deleted
    // first.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, tree,
            [tree](QPrinter *p) { tree->Print(p); });
    CUiPrompt::Exec(&dlg);
}

// Updates just the new window's tree, which puts its selection on the root; the other windows on
// the document keep theirs.
void CMainFrame::OnNewWindow() {
    if (CFerruleDoc *doc = ActiveDocument()) {
        CChildFrame *f = CreateChildFrame(doc);
        // The new window shows the document from the start.
        f->LeftView()->OnUpdate(nullptr, 0);
    }
}

void CMainFrame::OnTileHorizontal() {
    // One window above the other, each the full width.
    TileWindows(m_mdi, true);
}

void CMainFrame::OnTileVertical() {
    // Side by side, each the full height.
    TileWindows(m_mdi, false);
}

void CMainFrame::OnArrangeIcons() {
    // Minimised windows in a row along the bottom edge, from the left.
    const QRect area = m_mdi->viewport()->rect();
    // y is the bottom edge of the present row. In an area of 500 by 400, icons of 200 by 30 go to
    // (0, 370) and (200, 370); the third would reach 600, so it starts a new row at (0, 340).
    int x = 0, y = area.height();
    for (QMdiSubWindow *w : m_mdi->subWindowList()) {
        if (!w->isMinimized()) continue;
        const QSize s = w->size();
        // The test for x > 0 lets an icon wider than the area stay first in its row instead of
        // leaving an empty row below it.
        if (x + s.width() > area.width() && x > 0) {
            x = 0;
            y -= s.height();
        }
        w->move(x, y - s.height());
        x += s.width();
    }
}

void CMainFrame::OnHelpTopics() { ShowHelp(this); }

void CMainFrame::OnAbout() {
    CAboutDlg dlg(this);
    CUiPrompt::Exec(&dlg);
}
