/*
 * Opens an address with the desktop's handler and reports the outcome as a shell-style number.
 * ShellOpen first checks a local file, then asks Qt to open the address. If that fails, it looks
 * up the HTML handler with xdg-mime, reads the Exec line of its desktop entry, turns that into an
 * argument list and starts it. ShellOpenReason turns a failing number into text for the user.
 */
#include "app/ui/ShellOpen.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Splits an Exec= value into arguments: blanks separate, double quotes
// group, a backslash inside quotes takes the next character literally.
QStringList splitExec(const QString &line) {
    QStringList args;
    QString cur;
    // `have` marks that an argument has begun even if `cur` is still empty, so "" yields an empty
    // argument while a run of blanks yields none.
    bool quoted = false, have = false;
    for (int i = 0; i < line.size(); ++i) {
        QChar c = line[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < line.size()) {
                // Steps over the backslash, so a quoted \" adds a quote instead of closing the
                // group. A backslash at the very end of the line is kept as it is.
                cur += line[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == u'"') {
            quoted = have = true;
        } else if (c == u' ' || c == u'\t') {
            if (have) args << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have) args << cur;
    return args;
}

// The Exec= line of the desktop entry `id` from the data directories.
QString execOfDesktopEntry(const QString &id) {
    QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    // An empty line leads to an empty command in DesktopEntryCommand, and so to result 27.
    if (path.isEmpty()) return {};
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    // QSettings reads a value with blanks and quotes as a list.
    QVariant v = entry.value(QStringLiteral("Exec"));
    // An INI value with commas comes back split at them, and the join puts the commas back.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u',');
    return v.toString();
}

int localFileCheck(const QUrl &url) {
    // Other addresses cannot be checked here and go on to the handler.
    if (!url.isLocalFile()) return SHELL_OPEN_OK;
    QFileInfo fi(url.toLocalFile());
    // The folder is tested first, since a file in a missing folder is missing too and would
    // otherwise give 2 instead of 3.
    if (!fi.dir().exists()) return 3;
    if (!fi.exists()) return 2;
    if (!fi.isReadable()) return 5;
    return SHELL_OPEN_OK;
}

} // namespace

QString LocalFileAddress(const QString &path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QStringList DesktopEntryCommand(const QString &execLine, const QString &address) {
    QStringList out;
    for (const QString &arg : splitExec(execLine)) {
        int cut = -1;
        for (const char *code : {"%u", "%U", "%f", "%F"}) {
            int at = arg.indexOf(QLatin1String(code));
            // Keeps the leftmost code in the argument, whatever the order of the list above.
            if (at >= 0 && (cut < 0 || at < cut)) cut = at;
        }
        if (cut >= 0) {
            // Text before the code stays as an argument of its own, and the rest of the line is
            // dropped: "viewer --new %u --x" gives viewer, --new and the address.
            if (cut > 0) out << arg.left(cut);
            break;
        }
        if (arg.startsWith(u'%')) continue; // %i, %c, %k: not used here
        out << arg;
    }
    // Without a program the address must not be added, as ShellOpen would take it for the program
    // to start.
    if (out.isEmpty()) return out;
    out << address;
    return out;
}

int ShellOpen(const QString &address) {
    QUrl url(address);
    int check = localFileCheck(url);
    // Checked before the desktop is asked, because openUrl gives just true or false and could not
    // tell these reasons apart.
    if (check != SHELL_OPEN_OK) return check;
    if (QDesktopServices::openUrl(url)) return SHELL_OPEN_OK;

    // The desktop could not: start the HTML handler ourselves.
    QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return 31;
    QProcess query;
    query.start(xdgMime,
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    // Blocks the caller for up to 5 seconds. It is also false when xdg-mime could not be started,
    // and both cases count as no handler.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return 31;
    }
    // The output ends in a line break, which would spoil the lookup of the entry by name.
    QString id = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    if (id.isEmpty()) return 31;
    QStringList cmd = DesktopEntryCommand(execOfDesktopEntry(id), address);
    if (cmd.isEmpty()) return 27;
    // The first argument is the program and the rest, with the address last, are passed on as a
    // list, so no shell splits them again.
    QString program = cmd.takeFirst();
    return QProcess::startDetached(program, cmd) ? SHELL_OPEN_OK : 0;
}

// ShellOpen itself returns 0, 2, 3, 5, 27 or 31 on failure. The other cases complete the shell
// convention, and an unlisted number is shown as it is.
QString ShellOpenReason(int result) {
    switch (result) {
        case 0: return QStringLiteral("The operating system is out\nof memory or resources.");
        case 2: return QStringLiteral("The specified file was not found.");
        case 3: return QStringLiteral("The specified path was not found.");
        case 5: return QStringLiteral("The operating system denied\naccess to the specified file.");
        case 8: return QStringLiteral("There was not enough memory to complete the operation.");
        case 11:
            return QStringLiteral(
                "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
        case 26: return QStringLiteral("A sharing violation occurred. ");
        case 27: return QStringLiteral("The filename association is\nincomplete or invalid.");
        case 28:
            return QStringLiteral(
                "The DDE transaction could not\nbe completed because the request timed out.");
        case 29: return QStringLiteral("The DDE transaction failed.");
        case 30:
            return QStringLiteral(
                "The DDE transaction could not\nbe completed because other DDE "
                "transactions\nwere being processed.");
        case 31:
            return QStringLiteral(
                "There is no application associated\nwith the given filename extension.");
        case 32: return QStringLiteral("The specified dynamic-link library was not found.");
        default: return QString::asprintf("Unknown Error (%d) occurred.", result);
    }
}
