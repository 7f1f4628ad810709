// ferrule: the desktop program.
#include <QApplication>

#include "app/ui/FerruleApp.h"

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    QStringList files = QApplication::arguments();
    files.removeFirst();
    CFerruleApp app;
    if (!app.InitInstance(files)) return 1;
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
