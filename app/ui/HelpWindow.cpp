#include "app/ui/HelpWindow.h"

#include <QKeyEvent>
#include <QPointer>
#include <QUrl>

#include "app/ui/FerruleCommands.h"

namespace {
QPointer<CHelpWindow> g_current;
} // namespace

CHelpWindow::CHelpWindow(QWidget *parent) : QTextBrowser(parent) {
    // The resource lives in a static library: it must be asked for by name.
    Q_INIT_RESOURCE(manual);
    setObjectName(QStringLiteral("helpWindow"));
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Ferrule Help"));
    setWindowIcon(FerruleIcon());
    // Links to the other documents of the source tree lead nowhere here;
    // web addresses go to the desktop's browser.
    setOpenExternalLinks(true);
    setSource(QUrl(QLatin1String(kManual)), QTextDocument::MarkdownResource);
    resize(760, 640);
}

CHelpWindow *CHelpWindow::Current() { return g_current; }

void CHelpWindow::keyPressEvent(QKeyEvent *event) {
    // Escape closes the window, as it closes the program's dialogs.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

CHelpWindow *CHelpWindow::Show(QWidget *parent) {
    QWidget *owner = parent ? parent->window() : nullptr;
    if (!g_current || g_current->parentWidget() != owner) {
        if (g_current) g_current->close();
        g_current = new CHelpWindow(owner);
    }
    g_current->show();
    g_current->raise();
    g_current->activateWindow();
    return g_current;
}
