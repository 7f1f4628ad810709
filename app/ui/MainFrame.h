// The main window "Ferrule": menus, toolbar and status bar, and the MDI
// area holding the document windows.  The menu bar changes with the
// presence of a document window, as do the commands that need one.
#ifndef FERRULE_APP_UI_MAINFRAME_H
#define FERRULE_APP_UI_MAINFRAME_H

#include <QHash>
#include <QMainWindow>
#include <QUrl>

class CChildFrame;
class CNetworkWindow;
class CPlotWindow;
class CTraceWindow;
class CFerruleDoc;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QKeyEvent;
class QDockWidget;
class QMenu;
class QTimer;
class QToolButton;

// The File menu's texts of the recent files: the file name alone, or with
// its folder's name when two files share a name; the full path is the
// item's tool tip.
QStringList RecentFileTexts(const QStringList &paths);

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    CMainFrame();
    ~CMainFrame() override;

    QMdiArea *MdiArea() const { return m_mdi; }

    // A new window for `doc` (at open and for Window New Window).
    CChildFrame *CreateChildFrame(CFerruleDoc *doc);
    QList<CChildFrame *> ChildFrames() const;
    QList<CChildFrame *> FramesOf(const CFerruleDoc *doc) const;
    CChildFrame *ActiveChildFrame() const;
    CFerruleDoc *ActiveDocument() const;

    // A command by its name (tests, scripts): "FileOpen", "FileClose",
    // "SaveAsXml", "SaveAsEds", "SaveAsXdd", "SaveAsXdc", "SaveAsWeb", "Print", "PrintPreview",
    // "PrintSetup", "Recent1".."Recent4", "Exit", "Undo", "Cut", "Copy",
    // "Paste", "ViewToolbar", "ViewStatusBar", "Split", "EventQueue",
    // "PdoWindow", "StartNode", "PreOperational", "StopNode", "ResetNode",
    // "ResetCommunication", "NmtStatus", "Sync", "DeviceInfo",
    // "NodeSettings", "Initialize", "Properties", "NewWindow", "Cascade",
    // "TileHorizontal", "TileVertical", "ArrangeIcons", "HelpTopics",
    // "ContextHelp", "About".
    QAction *Action(const QString &name) const;

    // Opens the local files among `urls` (files dropped on the window).
    void OpenDropped(const QList<QUrl> &urls);

    // Recomputes menus, enabled states and window titles.
    void UpdateCommandUI();

    // The menu path of every item in the present menu bar, as
    // "File/&Open...\tCtrl+O"; separators are left out.
    QStringList MenuItems() const;

    // Reads the controller state of the open interface and shows or hides
    // the status bar's "Bus off" pane and its "Restart" button (the pane's
    // timer calls it every second).
    void PollBusState();
    // The "Restart" button: restarts a bus-off controller.
    void OnRestartController();

    // Commands.
    void OnFileOpen();
    void OnFileClose();
    void OnSaveAsXml();
    void OnSaveAsEds();
    void OnSaveAsXdd();
    void OnSaveAsXdc();
    void OnSaveAsWeb();
    void OnPrint();
    void OnPrintPreview();
    void OnPrintSetup();
    void OnOpenRecent(int n);
    void OnNmtCommand(int command);
    void OnNmtStatus();
    void OnSync();
    void OnNodeSettings();
    void OnInitialize();
    void OnProperties();
    void OnPdoWindow();
    void OnDeviceInfo();
    void OnWriteDcfValues(); // MainFrameDcf.cpp
    void OnSaveNodeDcf();
    void OnUpdateFirmware(); // MainFrameFirmware.cpp
    void OnNewWindow();
    void OnTileHorizontal();
    void OnTileVertical();
    void OnArrangeIcons();
    void OnHelpTopics();
    void OnAbout();
    // The bus windows (View menu), created when first shown.
    void OnNetworkWindow();
    void OnTraceWindow();
    CNetworkWindow *NetworkWindow() const { return m_network; }
    CTraceWindow *TraceWindow() const { return m_trace; }
    // The plot window, created and shown when first asked for.
    CPlotWindow *PlotWindow();
    // The places and sizes of the bus windows, in the profile.
    void SaveLayout();
    void RestoreLayout();
    // The dock that holds a bus window.
    static QDockWidget *DockOf(const QWidget *window);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool Mnemonic(QObject *watched, QKeyEvent *key);

private:
    QAction *MakeAction(const QString &name, const QString &text, const QString &prompt);
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    // CAP, NUM and SCRL from the keyboard's real state; hidden when the
    // window system does not tell it.
    void UpdateLockPanes();
    void FillWindowMenu();
    void UpdateTitles();
    void SaveAs(const char *extension, const QString &filter, int kind);
    // Sizes a new document window to its content and puts it inside the
    // workspace.
    void PlaceChildFrame(CChildFrame *frame);
    void NextPane(bool forward);
    // A bus window as a dock of the main window, placed as the profile
    // has it; shown and brought to the front; a floating dock moved and
    // sized into the screen's available area.
    QDockWidget *Dock(QWidget *window, const QString &name);
    void Present(QWidget *window);
    void KeepOnScreen(QDockWidget *dock);

    QMdiArea *m_mdi;
    QHash<QString, QAction *> m_actions;
    QMenu *m_fileSaveAs = nullptr, *m_nmtMenu = nullptr, *m_windowMenu = nullptr;
    QLabel *m_ready = nullptr;
    QLabel *m_lockPanes[3] = {};
    QLabel *m_busOff = nullptr;        // "Bus off" while the controller is
    QToolButton *m_restart = nullptr;  // shown with it
    QTimer *m_busTimer = nullptr;
    bool m_withDocument = false;
    bool m_menusBuilt = false;
    CNetworkWindow *m_network = nullptr;
    CTraceWindow *m_trace = nullptr;
    CPlotWindow *m_plot = nullptr;
};

#endif
