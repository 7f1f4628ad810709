// Helpers shared by the commands of the main window and the views.
#ifndef FERRULE_APP_UI_FERRULECOMMANDS_H
#define FERRULE_APP_UI_FERRULECOMMANDS_H

#include <QString>
#include <QStringList>

class QIcon;
class QWidget;

// The five NMT commands of the Device menu.
enum : int {
    NMT_START = 0,
    NMT_PRE_OPERATIONAL,
    NMT_STOP,
    NMT_RESET_NODE,
    NMT_RESET_COMMUNICATION
};

// Opens `address` for viewing (ShellOpen.h); returns the desktop's result.
// A failure is reported: "Unable to open '<file or address>':\n\n" and
// the reason (exclamation icon).
int OpenForViewing(QWidget *parent, const QString &address);

// The same for a hyperlink and the help: on failure a beep and
// "Unable to open hyperlink:\n\n" with the reason.  True on success.
bool OpenHyperlink(QWidget *parent, const QString &address);

// The user manual: installed beside the program (../share/doc/ferrule),
// else the one in the source tree the program was built from.
QString ManualPath();

// Help Topics and the dialogs' "Help" buttons: the manual in the program's
// own help window (HelpWindow.h).
void ShowHelp(QWidget *parent);

// "ferrule 0.1.0 Release <date> <time>" and the identification lines of
// every module, for the About box's "&Info".
QStringList VersionLines();

// The program's icon, drawn here (the same picture as the installed SVG, so
// no image plugin is needed).
QIcon FerruleIcon();

// True once the PDO window and the device information sheet are built in;
// their commands stay disabled until then.
bool DeviceCommandsAvailable();

#endif
