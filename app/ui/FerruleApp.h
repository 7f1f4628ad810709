// The application object: start-up and shut-down, the open documents, the
// node-in-use table and the recent-file list.  One per process; the
// QApplication is created before it (main.cpp, or a test).
#ifndef FERRULE_APP_UI_FERRULEAPP_H
#define FERRULE_APP_UI_FERRULEAPP_H

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/online/CANopenMaster.h"
#include "app/online/InterfaceConfig.h"
#include "app/online/Profile.h"

class CFerruleDoc;
class CMainFrame;
class QPrinter;

class CFerruleApp : public QObject {
    Q_OBJECT

public:
    // Company key and application name of the profile.
    static constexpr const char *kCompany = "Quenby";
    static constexpr const char *kApplication = "ferrule";
    static constexpr int kRecentFiles = 4;

    // The user's profile (QSettings), or `profile` when given.
    explicit CFerruleApp(std::unique_ptr<CProfile> profile = nullptr);
    ~CFerruleApp() override;

    static CFerruleApp *Instance();

    // Start-up: profile, main window, the files named in `files`, then
    // the interface dialog (unless `applyInterface` is false).
    bool InitInstance(const QStringList &files, bool applyInterface = true);
    // Files opened from now on connect to `nodeId` without asking (the
    // command line's --node); 0 asks again.
    void SetConnectNode(int nodeId) { m_connectNode = nodeId; }

    // Shut-down: closes every document and the interface.
    void ExitInstance();

    CMainFrame *MainFrame() const { return m_mainFrame; }
    CCANopenMaster &Master() { return m_master; }
    CProfile &Profile() { return *m_profile; }
    const CInterfaceConfig &InterfaceConfig() const { return m_config; }

    // Shows the interface dialog filled from the stored configuration and
    // opens the interface with what it returns; false when cancelled or
    // when the interface could not be opened (after the message).
    bool ApplyInterface();

    // Opens a description as File Open does; returns the document, or null
    // when it could not be read (the message was shown).  A file that is
    // already open activates its window.
    CFerruleDoc *OpenDocumentFile(const QString &path);
    // The document of node `nodeId` (the network window's open command):
    // the one connected to that node comes to the front; else `path` is
    // opened as a new document connected to that node without asking,
    // even when the same file is open for another node.
    CFerruleDoc *OpenDocumentForNode(const QString &path, int nodeId);
    CFerruleDoc *DocumentOfNode(int nodeId) const;
    // Brings a window of `doc` to the front of the main window.
    void ActivateDocument(CFerruleDoc *doc);
    // Closes the document and every window of it; frees its node-id.
    void CloseDocument(CFerruleDoc *doc);
    const QList<CFerruleDoc *> &Documents() const { return m_docs; }

    // Node-in-use table, node-ids 1..127.
    bool NodeInUse(int nodeId) const;
    void SetNodeInUse(int nodeId, bool inUse);

    // Recent-file list (profile section "Recent File List").
    QStringList RecentFiles() const;
    void AddToRecentFileList(const QString &path);

    // The printer that Print Setup chose, shared by Print and Preview.
    QPrinter *Printer();

    // Writes the profile out after a change.  A store that cannot take it
    // is reported ("The settings could not be saved to '%s'!", stop icon),
    // once until a save succeeds again.  False when the save failed.
    bool SaveProfile();

private:
    // Reads `path` into a new document, connects it and opens its window.
    CFerruleDoc *ReadAndOpen(const QString &path);
    // After a document was read: the connect dialog and the node (the
    // document stays offline when cancelled or refused).
    void ConnectDocument(CFerruleDoc *doc);
    // Before a document closes: its node goes and its node-id is free.
    void DisconnectDocument(CFerruleDoc *doc);

    std::unique_ptr<CProfile> m_profile;
    CInterfaceConfig m_config;
    CCANopenMaster m_master;
    QList<CFerruleDoc *> m_docs;
    CMainFrame *m_mainFrame = nullptr;
    bool m_nodeInUse[128] = {};
    QPrinter *m_printer = nullptr;
    int m_connectNode = 0;
    bool m_profileFailed = false;
};

#endif
