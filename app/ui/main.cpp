// ferrule: the desktop program.
//
//   ferrule [--node N] [FILE...]
//
// Opens each FILE as File Open does; with --node N the files connect to
// node-id N instead of asking in the "Connect a Node" dialog.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/ui/FerruleApp.h"

namespace {
// The caller chooses the stream: requested help goes to standard output with status 0, help after
// an unknown option to standard error with status 2.
void usage(FILE *to) {
    std::fprintf(to,
                 "Usage: ferrule [--node N] [FILE...]\n\n"
                 "The CANopen master's desktop program: opens device descriptions (EDS, DCF,\n"
                 ".cop object lists, XML), reads and writes their entries on a node.\n\n"
                 "  --node N     connect the FILEs to node-id N (1..127) without asking\n"
                 "  -h, --help   this text\n"
                 "  --version    the program's version\n");
}
} // namespace

int main(int argc, char **argv) {
    // Must come before the arguments are read: Qt takes out the options it handles itself, which
    // the loop below would otherwise reject as unknown.
    QApplication qapp(argc, argv);
    QStringList args = QApplication::arguments();
    args.removeFirst();
    QStringList files;
    int node = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage(stdout);
            return 0;
        }
        if (a == QLatin1String("--version")) {
            std::printf("ferrule %s\n", FERRULE_VERSION_TEXT);
            return 0;
        }
        if (a == QLatin1String("--node") || a.startsWith(QLatin1String("--node="))) {
            // "--node=5" yields "5"; the separate form advances i so that the number is not read
            // again as a file. A missing value becomes an empty string, which toInt refuses, so it
            // ends in the same error as 0 or 128.
            const QString v = a.contains(u'=') ? a.section(u'=', 1)
                                               : (i + 1 < args.size() ? args[++i] : QString());
            bool ok = false;
            node = v.toInt(&ok);
            if (!ok || node < 1 || node > 127) {
                std::fprintf(stderr, "ferrule: --node takes a node-id from 1 to 127\n");
                return 2;
            }
            continue;
        }
        // The rest are files even when they begin with a dash.
        if (a == QLatin1String("--")) {
            files << args.mid(i + 1);
            break;
        }
        // A lone "-" is not an option and falls through to the files.
        if (a.startsWith(u'-') && a.size() > 1) {
            std::fprintf(stderr, "ferrule: unknown option %s\n", qPrintable(a));
            usage(stderr);
            return 2;
        }
        files << a;
    }
    CFerruleApp app;
    // Has to precede InitInstance, which opens the files. Without --node this passes 0, the same
    // value that is set again afterwards.
    app.SetConnectNode(node);
    if (!app.InitInstance(files)) return 1;
    app.SetConnectNode(0); // later files ask as usual
    // Blocks until the program quits; ExitInstance then runs while both application objects still
    // exist, and does not affect the exit status.
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
