// The PDO window and the device information sheet of the Device menu.
#include "app/ui/DlgDeviceInfoSheet.h"
#include "app/ui/DlgPDO.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleCommands.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/UiPrompt.h"

bool DeviceCommandsAvailable() { return true; }

// Does nothing without an active document. The dialog lives on the stack, so it ends with this
// call, after Exec has returned.
void CMainFrame::OnPdoWindow() {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc) return;
    CDlgPDO dlg(doc, &CFerruleApp::Instance()->Master(), this);
    CUiPrompt::Exec(&dlg);
}

// Needs the document alone, not the master.
void CMainFrame::OnDeviceInfo() {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc) return;
    CDlgDeviceInfoSheet sheet(doc, this);
    CUiPrompt::Exec(&sheet);
}
