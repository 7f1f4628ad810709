// Opening a document or web address for viewing with the desktop's own
// handler.  Results follow the classic shell convention that the hyperlink
// messages are keyed on: above 32 success, 32 or less the reason (see
// ShellOpenReason).
#ifndef FERRULE_APP_UI_SHELLOPEN_H
#define FERRULE_APP_UI_SHELLOPEN_H

#include <QString>
#include <QStringList>

constexpr int SHELL_OPEN_OK = 33;

// Opens `address` ("file://..." or another URL).  A local file that is
// missing gives 2 (file) or 3 (folder), one that cannot be read 5.  When the
// desktop cannot open it, the handler that `xdg-mime` names for text/html
// is started with the address instead; no handler gives 31, a handler
// whose entry is missing or unusable 27, one that cannot be started 0.
int ShellOpen(const QString &address);

// The "file://" address of a local path, with '#', '%', blanks and other
// characters that an address gives a meaning of their own escaped, so that
// ShellOpen finds the very file again.
QString LocalFileAddress(const QString &path);

// The command line of a desktop entry's Exec= value for one address: the
// line is cut at its first file or URL field code ("%u", "%U", "%f", "%F")
// and the address appended after a blank.  Empty when there is no Exec line.
QStringList DesktopEntryCommand(const QString &execLine, const QString &address);

// "Unable to open hyperlink:\n\n" reason for a shell result of 32 or less.
QString ShellOpenReason(int result);

#endif
