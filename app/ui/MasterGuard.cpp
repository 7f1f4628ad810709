/*
 * Counts the live Hold objects of the whole program; the master is busy while the count is above
 * zero, so the end of an inner hold frees nothing.
 */
#include "app/ui/MasterGuard.h"

#include "app/ui/UiPrompt.h"

namespace {

int g_holds = 0;

} // namespace

const char *const CMasterGuard::BusyText =
    "Another transfer with the CAN interface is in progress.\n\nPlease wait until it has ended.";

CMasterGuard::Hold::Hold() { ++g_holds; }
CMasterGuard::Hold::~Hold() { --g_holds; }

bool CMasterGuard::Busy() { return g_holds > 0; }

bool CMasterGuard::Free(QWidget *parent) {
    if (!Busy()) return true;
    CUiPrompt::Message(parent, QString::fromLatin1(BusyText), QMessageBox::Information);
    return false;
}
