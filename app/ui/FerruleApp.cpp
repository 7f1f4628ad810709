/*
 * Holds the program's shared state, such as the profile, the open documents and the main window,
 * from InitInstance to ExitInstance. Documents come in through OpenDocumentFile or
 * OpenDocumentForNode, which both end in ReadAndOpen unless a fitting document is open already,
 * and they leave through CloseDocument together with their frames. InitInstance must run before a
 * document is opened, as opening one needs the main window and the profile.
 */
#include "app/ui/FerruleApp.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QPrinter>

#include "app/online/SettingsProfile.h"
#include "app/ui/ChildFrame.h"
#include "app/ui/DlgInterface.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/LeftView.h"
#include "app/ui/MainFrame.h"
#include "app/ui/UiPrompt.h"

namespace {
CFerruleApp *g_app = nullptr;
} // namespace

CFerruleApp::CFerruleApp(std::unique_ptr<CProfile> profile) : m_profile(std::move(profile)) {
    g_app = this;
}

CFerruleApp::~CFerruleApp() {
    ExitInstance();
    delete m_printer;
    // Cleared only if it still points here, so an application object made later keeps its place.
    if (g_app == this) g_app = nullptr;
}

CFerruleApp *CFerruleApp::Instance() { return g_app; }

bool CFerruleApp::InitInstance(const QStringList &files, bool applyInterface) {
    // 1. The profile: company key and application name.
    QCoreApplication::setOrganizationName(QLatin1String(kCompany));
    QCoreApplication::setApplicationName(QLatin1String(kApplication));
    // A profile given to the constructor is kept; otherwise the settings of this application are
    // used.
    if (!m_profile) m_profile = std::make_unique<CSettingsProfile>();
    // 2. The interface configuration.
    m_config.Load(*m_profile);
    // 3. The main window, which accepts dropped files.
    m_mainFrame = new CMainFrame;
    // ExitInstance deletes the window. If closing deleted it as well, m_mainFrame would be left
    // dangling.
    m_mainFrame->setAttribute(Qt::WA_DeleteOnClose, false);
    // 4. Files named on the command line; none opens nothing.
    for (const QString &f : files) OpenDocumentFile(f);
    // 5. Show the main window.
    m_mainFrame->show();
    // 6. The interface dialog at once; cancelled, the program runs offline.
    if (applyInterface) ApplyInterface();
    return true;
}

void CFerruleApp::ExitInstance() {
    // Makes a second call do nothing, as when the destructor runs after an explicit ExitInstance.
    if (!m_mainFrame) return;
    while (!m_docs.isEmpty()) CloseDocument(m_docs.last());
    m_mainFrame->SaveLayout();
    delete m_mainFrame;
    m_mainFrame = nullptr;
    // Comes last, after CloseDocument has disconnected the documents from their nodes.
    m_master.Terminate();
}

bool CFerruleApp::ApplyInterface() {
    CDlgInterface dlg(m_config, m_mainFrame);
    if (CUiPrompt::Exec(&dlg) != QDialog::Accepted) return false;
    bool ok;
    {
        // The inner block ends the wait cursor before a message box can open.
        CWaitCursor wait;
        ok = ApplyInterfaceConfig(m_master, *m_profile, m_config, dlg.Result());
    }
    if (!ok)
        CUiPrompt::Message(m_mainFrame, QString::fromUtf8(InterfaceFailureText(m_master).c_str()),
                           QMessageBox::Warning);
    else SaveProfile();
    return ok;
}

CFerruleDoc *CFerruleApp::OpenDocumentFile(const QString &path) {
    // Compares absolute paths, so a relative name also finds its open document. Symbolic links are
    // not resolved and count as different files.
    const QString full = QFileInfo(path).absoluteFilePath();
    // A file that is already open: its window comes to the front.
    for (CFerruleDoc *d : m_docs) {
        if (d->PathName() == full) {
            ActivateDocument(d);
            return d;
        }
    }
    return ReadAndOpen(path);
}

CFerruleDoc *CFerruleApp::DocumentOfNode(int nodeId) const {
    if (nodeId < 1 || nodeId > 127) return nullptr;
    for (CFerruleDoc *d : m_docs)
        if (d->NodeId() == nodeId) return d;
    return nullptr;
}

void CFerruleApp::ActivateDocument(CFerruleDoc *doc) {
    const QList<CChildFrame *> frames = m_mainFrame->FramesOf(doc);
    if (frames.isEmpty()) return;
    m_mainFrame->MdiArea()->setActiveSubWindow(frames.first());
    m_mainFrame->raise();
    m_mainFrame->activateWindow();
}

CFerruleDoc *CFerruleApp::OpenDocumentForNode(const QString &path, int nodeId) {
    if (CFerruleDoc *d = DocumentOfNode(nodeId)) {
        ActivateDocument(d);
        return d;
    }
    // The node-id reaches ConnectDocument through m_connectNode, not as a parameter. The old value
    // is put back even when reading fails, so that a later plain open is not tied to this node.
    // The path is not looked up among the open documents, so one file can be open for several
    // nodes.
    const int saved = m_connectNode;
    m_connectNode = nodeId;
    CFerruleDoc *doc = ReadAndOpen(path);
    m_connectNode = saved;
    if (doc) ActivateDocument(doc);
    return doc;
}

CFerruleDoc *CFerruleApp::ReadAndOpen(const QString &path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    auto *doc = new CFerruleDoc;
    bool ok;
    {
        CWaitCursor wait;
        ok = doc->ReadFile(full);
    }
    if (!ok) {
        CUiPrompt::Message(
            m_mainFrame,
            QStringLiteral("File '%1' could not be read!\n\n%2").arg(path, doc->ReadError()),
            QMessageBox::Critical);
        // The document is not in m_docs yet and has no frame, so deleting it is enough.
        delete doc;
        return nullptr;
    }
    ConnectDocument(doc);
    m_docs.append(doc);
    AddToRecentFileList(full);
    m_mainFrame->CreateChildFrame(doc);
    return doc;
}

void CFerruleApp::CloseDocument(CFerruleDoc *doc) {
    if (!m_docs.contains(doc)) return;
    // Taken off the list first, which makes a nested call for the same document return at once and
    // lets the loop in ExitInstance come to an end.
    m_docs.removeAll(doc);
    DisconnectDocument(doc);
    for (CChildFrame *f : m_mainFrame->FramesOf(doc)) {
        // The frames are deleted by hand here, so they must not delete themselves on closing. They
        // go before the document they show.
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        m_mainFrame->MdiArea()->removeSubWindow(f);
        delete f;
    }
    delete doc;
    m_mainFrame->UpdateCommandUI();
}

bool CFerruleApp::NodeInUse(int nodeId) const {
    // The range check guards the array, which is indexed by node-id directly. Other ids count as
    // not in use, and SetNodeInUse ignores them.
    return nodeId >= 1 && nodeId <= 127 && m_nodeInUse[nodeId];
}

void CFerruleApp::SetNodeInUse(int nodeId, bool inUse) {
    if (nodeId >= 1 && nodeId <= 127) m_nodeInUse[nodeId] = inUse;
}

QStringList CFerruleApp::RecentFiles() const {
    QStringList out;
    if (!m_profile) return out;
    for (const std::string &f : LoadRecentFiles(*m_profile)) out << QFile::decodeName(f.c_str());
    return out;
}

void CFerruleApp::AddToRecentFileList(const QString &path) {
    QStringList list = RecentFiles();
    // Removing before prepending moves a known file to the front without a duplicate: A, B, C with
    // C opened again becomes C, A, B. The loop below cuts the list at kRecentFiles.
    list.removeAll(path);
    list.prepend(path);
    std::vector<std::string> files;
    for (int i = 0; i < list.size() && i < kRecentFiles; ++i)
        files.push_back(QFile::encodeName(list[i]).toStdString());
    StoreRecentFiles(*m_profile, files);
    SaveProfile();
    if (m_mainFrame) m_mainFrame->UpdateCommandUI();
}

bool CFerruleApp::SaveProfile() {
    if (!m_profile) return false;
    if (m_profile->Flush()) {
        m_profileFailed = false;
        return true;
    }
    // Reports only the first of several failures in a row; a successful save arms the message
    // again.
    if (!m_profileFailed)
        CUiPrompt::Message(m_mainFrame,
                           QStringLiteral("The settings could not be saved to '%1'!")
                               .arg(QFile::decodeName(m_profile->Location().c_str())),
                           QMessageBox::Critical);
    m_profileFailed = true;
    return false;
}

QPrinter *CFerruleApp::Printer() {
    // Made on first use and then kept, so print settings last for the session. The application
    // owns it, and callers must not delete it.
    if (!m_printer) m_printer = new QPrinter(QPrinter::HighResolution);
    return m_printer;
}
