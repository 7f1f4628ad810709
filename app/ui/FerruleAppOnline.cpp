// The application's work with the bus: connecting documents to nodes.
#include "app/ui/DlgConnect.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/UiPrompt.h"

void CFerruleApp::ConnectDocument(CFerruleDoc *doc) {
    int id = m_connectNode;
    if (id == 0) {
        CDlgConnect dlg(this, m_mainFrame);
        if (CUiPrompt::Exec(&dlg) != QDialog::Accepted) return; // "&Offline!"
        id = dlg.NodeId();
    } else if (NodeInUse(id)) {
        CUiPrompt::Message(m_mainFrame, QString::asprintf("Node #%i is already connected!", id),
                           QMessageBox::Warning);
        return;
    }
    if (id < 1 || id > 127) return;
    CCANopenNode *node = nullptr;
    // Adding a node does not touch the bus: a node-id at which nothing
    // answers still connects, and its first read tells.
    if (!m_master.AddNode(uint8_t(id), &node)) {
        CUiPrompt::Message(
            m_mainFrame,
            QString::asprintf(
                "Node #%i not added to the CAN interface!\n\nThe device may be offline.", id),
            QMessageBox::Warning);
        return;
    }
    doc->SetNode(node, id);
    SetNodeInUse(id, true);
}

void CFerruleApp::DisconnectDocument(CFerruleDoc *doc) {
    const int id = doc->NodeId();
    if (id >= 1 && id <= 127) {
        if (doc->Node()) m_master.RemoveNode(doc->Node());
        SetNodeInUse(id, false);
    }
    doc->SetNode(nullptr, 0);
}
