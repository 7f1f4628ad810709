// The main window's commands that work with the bus.
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/UiPrompt.h"

namespace {
const char *const kNoNode =
    "No node is associated with this document!\n\nClose this document and connect a node.";
}

void CMainFrame::OnNmtCommand(int) {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc) return;
    if (!doc->Node()) {
        CUiPrompt::Message(this, QLatin1String(kNoNode), QMessageBox::Warning);
        return;
    }
}

void CMainFrame::OnNmtStatus() {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc) return;
    if (!doc->Node()) {
        CUiPrompt::Message(this, QLatin1String(kNoNode), QMessageBox::Warning);
        return;
    }
}

void CMainFrame::OnSync() {}
void CMainFrame::OnNodeSettings() {}
void CMainFrame::OnInitialize() {}
void CMainFrame::OnProperties() {}
