// The program's own help window: the user manual (docs/manual.md with its
// pictures), compiled into the program as a resource, so that Help always
// shows the manual of the very build, installed or not, with or without a
// desktop that can open Markdown files.
#ifndef FERRULE_APP_UI_HELPWINDOW_H
#define FERRULE_APP_UI_HELPWINDOW_H

#include <QTextBrowser>

class CHelpWindow : public QTextBrowser {
    Q_OBJECT

public:
    // The manual's address inside the program.
    static constexpr const char *kManual = "qrc:/manual/manual.md";

    explicit CHelpWindow(QWidget *parent = nullptr);

    // The window shown last, or null once it was closed.
    static CHelpWindow *Current();
    // Shows the help window over `parent`'s window (a window of its own, not
    // blocked by the modal dialog it may have come from).
    static CHelpWindow *Show(QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif
