// The PDO window and the device information sheet of the Device menu.
#include "app/ui/FerruleCommands.h"
#include "app/ui/MainFrame.h"

bool DeviceCommandsAvailable() { return false; }

void CMainFrame::OnPdoWindow() {}
void CMainFrame::OnDeviceInfo() {}
