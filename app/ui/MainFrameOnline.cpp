// The main window's commands that work with the bus.
#include "app/online/CANopenMaster.h"
#include "app/ui/DlgNodeSettings.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleCommands.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/MasterGuard.h"
#include "app/ui/UiPrompt.h"

#include <QLabel>
#include <QToolButton>

namespace {

// For a document that is open but has no node object; without a document the commands return
// before they get to this text.
const char *const kNoNode =
    "No node is associated with this document!\n\nClose this document and connect a node.";

// Reads the master's present error, so call it straight after the service that failed, before
// another one can replace it. `what` is joined on without a separator and brings its own line
// breaks; an empty string adds nothing.
QString MasterFailure(CCANopenMaster &master, const char *what) {
    return QString::fromUtf8(master.GetErrorText()) + QLatin1String(what) +
           QString::asprintf("\n\nError(%li)", long(master.GetLastError()));
}

} // namespace

void CMainFrame::OnNmtCommand(int command) {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc) return;
    CCANopenNode *node = doc->Node();
    if (!node) {
        CUiPrompt::Message(this, QLatin1String(kNoNode), QMessageBox::Warning);
        return;
    }
    bool ok = false;
    {
        CWaitCursor wait;
        // Every value without a case of its own ends in ResetCommunication(), so a new command
        // needs its case here.
        switch (command) {
            case NMT_START: ok = node->StartRemoteNode(); break;
            case NMT_PRE_OPERATIONAL: ok = node->EnterPreOperationalState(); break;
            case NMT_STOP: ok = node->StopRemoteNode(); break;
            case NMT_RESET_NODE: ok = node->ResetNode(); break;
            default: ok = node->ResetCommunication(); break;
        }
    }
    // The error is taken from the node object, not from the master as in MasterFailure(). The wait
    // cursor's block has ended by now, so the box opens without it.
    if (!ok)
        CUiPrompt::Message(
            this,
            QString::fromUtf8(node->GetErrorText(false)) +
                QString::asprintf("\n\nMay be offline.\n\nError(%li)", long(node->GetLastError())),
            QMessageBox::Warning);
}

void CMainFrame::OnNmtStatus() {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc) return;
    if (!doc->Node()) {
        CUiPrompt::Message(this, QLatin1String(kNoNode), QMessageBox::Warning);
        return;
    }
    std::string text;
    {
        CWaitCursor wait;
        doc->Node()->GetStatus(text);
    }
    CUiPrompt::Message(this, QString::fromUtf8(text.c_str()), QMessageBox::Information);
}

// SYNC is a broadcast to the network, so this needs neither a document nor a node.
void CMainFrame::OnSync() {
    CCANopenMaster &master = CFerruleApp::Instance()->Master();
    bool ok;
    {
        CWaitCursor wait;
        ok = master.TransmitSYNC();
    }
    if (!ok)
        CUiPrompt::Message(this, MasterFailure(master, "\n\nProbably no board present."),
                           QMessageBox::Warning);
}

// `m_busOff` stands for both widgets in the test below: `m_restart` is used without a test of its
// own, so the two must be created together.
void CMainFrame::PollBusState() {
    // Skipped while a transfer runs: the next poll tells.
    if (!m_busOff || !CFerruleApp::Instance() || CMasterGuard::Busy()) return;
    const uint8_t status = CFerruleApp::Instance()->Master().ReadBusState();
    // A status of 4Ch masked with 40h leaves 40h and shows pane and button; 0Ch leaves 0 and hides
    // them.
    const bool off = (status & 0x40) != 0; // Bo of the controller status byte
    m_busOff->setVisible(off);
    m_restart->setVisible(off);
}

void CMainFrame::OnRestartController() {
    CCANopenMaster &master = CFerruleApp::Instance()->Master();
    bool ok;
    {
        CWaitCursor wait;
        ok = master.RestartController();
    }
    if (!ok) CUiPrompt::Message(this, MasterFailure(master, ""), QMessageBox::Warning);
    // Polled at once, whether or not the restart worked, so that pane and button need not wait for
    // the timer.
    PollBusState();
}

void CMainFrame::OnInitialize() {
    if (ActiveDocument()) return; // only without a document
    CFerruleApp::Instance()->ApplyInterface();
}

void CMainFrame::OnProperties() {
    CCANopenMaster &master = CFerruleApp::Instance()->Master();
    std::string board, settings, status;
    bool ok;
    {
        CWaitCursor wait;
        // The calls stop at the first that fails, so the error shown belongs to that one. The user
        // sees all three texts or none.
        ok = master.GetBoardInfo(board) && master.GetSettings(settings) && master.GetStatus(status);
    }
    if (!ok) {
        CUiPrompt::Message(this, MasterFailure(master, "\n\nProbably no board present."),
                           QMessageBox::Warning);
        return;
    }
    CUiPrompt::Message(this,
                       QString::fromUtf8((board + "\n\n" + settings + "\n\n" + status).c_str()),
                       QMessageBox::Information);
}

void CMainFrame::OnNodeSettings() {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc) return;
    CFerruleApp *app = CFerruleApp::Instance();
    CCANopenMaster &master = app->Master();
    // 127, the highest CANopen node-id, goes in when the document has no node.
    CDlgNodeSettings dlg(app, doc->Node() ? doc->NodeId() : 127, master.GetBaudrate(), this);
    if (CUiPrompt::Exec(&dlg) != QDialog::Accepted) return;
    /* A node picked by its identity is selected alone: the others may stay. */
    CANopenLSSAddress picked{};
    // The identity is asked for in mode 0 only. Without one, the warning below has to be confirmed
    // and ConfigureNode() gets a null pointer in place of `picked`.
    const bool byIdentity = dlg.Mode() == 0 && dlg.Identity(picked);
    if (!byIdentity && CUiPrompt::Message(
            this,
            QStringLiteral(
                "To change the Node-Id. and/or the Baudrate there should be\nonly one node "
                "in the network. Please switch off the power\nsupply of all other nodes "
                "that should not be configured."),
            QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel,
            QMessageBox::Cancel) != QMessageBox::Ok)
        return;

    // Read before the SetNode() calls below, since the mark of the old id is taken off after
    // success and failure alike.
    const int oldId = doc->NodeId();
    auto lost = [&](int id) {
        // The node object is gone (or unusable): the document goes offline.
        CUiPrompt::Message(this,
                           QString::fromUtf8(master.GetErrorText()) +
                               QString::asprintf("\n\nNode #%i was lost!\n\nError(%li)", id,
                                                 long(master.GetLastError())),
                           QMessageBox::Critical);
        app->SetNodeInUse(oldId, false);
        doc->SetNode(nullptr, 0);
        doc->UpdateAllViews(nullptr, 0);
    };
    if (doc->Node()) {
        if (!master.RemoveNode(doc->Node())) {
            lost(oldId);
            return;
        }
        // The document lets go of the node object as soon as the master has removed it, so it
        // holds no stale pointer while ConfigureNode() runs.
        doc->SetNode(nullptr, oldId);
    }
    CCANopenNode *node = nullptr;
    bool ok;
    {
        CWaitCursor wait;
        ok = master.ConfigureNode(uint8_t(dlg.NodeId()), uint8_t(dlg.Baudrate()), &node,
                                  dlg.Mode() == 1, 0, byIdentity ? &picked : nullptr);
    }
    if (!ok) {
        // The old node is already removed here, so there is no way back to it and the document
        // goes offline.
        lost(oldId);
        return;
    }
    // The old id is cleared before the new one is set. When only the baud rate changes both are
    // the same, say 5, and the other order would end with 5 marked as not in use.
    app->SetNodeInUse(oldId, false);
    doc->SetNode(node, dlg.NodeId());
    app->SetNodeInUse(dlg.NodeId(), true);
    doc->UpdateAllViews(nullptr, 0);
}
