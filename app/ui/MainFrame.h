// The main window "Ferrule": menus, toolbar and status bar, and the MDI
// area holding the document windows.  The menu bar changes with the
// presence of a document window, as do the commands that need one.
#ifndef FERRULE_APP_UI_MAINFRAME_H
#define FERRULE_APP_UI_MAINFRAME_H

#include <QHash>
#include <QMainWindow>
#include <QUrl>

class CChildFrame;
class CFerruleDoc;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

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
    // "SaveAsXml", "SaveAsEds", "SaveAsWeb", "Print", "PrintPreview",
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

    // Commands.
    void OnFileOpen();
    void OnFileClose();
    void OnSaveAsXml();
    void OnSaveAsEds();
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
    void OnNewWindow();
    void OnTileHorizontal();
    void OnTileVertical();
    void OnArrangeIcons();
    void OnHelpTopics();
    void OnAbout();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *MakeAction(const QString &name, const QString &text, const QString &prompt);
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void FillWindowMenu();
    void UpdateTitles();
    void SaveAs(const char *extension, const QString &filter, int kind);
    void NextPane(bool forward);

    QMdiArea *m_mdi;
    QHash<QString, QAction *> m_actions;
    QMenu *m_fileSaveAs = nullptr, *m_nmtMenu = nullptr, *m_windowMenu = nullptr;
    QLabel *m_ready = nullptr;
    QLabel *m_lockPanes[3] = {};
    bool m_locks[3] = {};
    bool m_withDocument = false;
    bool m_menusBuilt = false;
};

#endif
