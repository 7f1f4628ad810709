// Every modal window of the program goes through this one seam: message
// boxes, dialogs, file choosers and "open for viewing" requests.  Normally
// each request runs the real window; a handler installed with SetHandler
// (tests, screenshot scripts) answers instead, so nothing ever waits for a
// person.  A handler may drive the dialog it is handed (fill fields, click
// buttons) before it answers.
#ifndef FERRULE_APP_UI_UIPROMPT_H
#define FERRULE_APP_UI_UIPROMPT_H

#include <QMessageBox>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

class CUiPrompt {
public:
    enum class Kind {
        Message,  // a message box: text, icon, buttons, default button
        Dialog,   // a modal dialog: dialog
        SaveFile, // a save file chooser: text = caption, fileName = proposed, filter
        OpenFile, // an open file chooser: text = caption, fileName = folder, filter
        OpenUrl,  // the desktop opens fileName (an address) for viewing
    };

    struct Request {
        Kind kind = Kind::Message;
        QWidget *parent = nullptr;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QDialog *dialog = nullptr;
        QString fileName;
        QString filter;
    };

    // result: the button (Message), the dialog's result code (Dialog), 1 for
    // a chosen file and 0 for cancel (SaveFile, OpenFile, with the file in
    // fileName), the desktop's result for OpenUrl (see ShellOpen.h).
    struct Answer {
        int result = 0;
        QString fileName;
    };

    using Handler = std::function<Answer(const Request &)>;

    // Installs the handler that answers every request from now on; an empty
    // handler brings the real windows back.  Returns the previous one.
    static Handler SetHandler(Handler handler);
    static bool HasHandler();

    // A modal message box titled "Ferrule".  Returns the button pressed.
    static QMessageBox::StandardButton Message(
        QWidget *parent, const QString &text, QMessageBox::Icon icon,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Runs a dialog modally; returns its result code (QDialog::Accepted...).
    static int Exec(QDialog *dialog);

    // A save chooser proposing `proposed`; asks before overwriting.  Returns
    // the chosen path, or an empty text when cancelled.
    static QString SaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                const QString &filter, const QString &defaultSuffix);

    // An open chooser.  Returns the chosen path or an empty text.
    static QString OpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                                const QString &filter);

    // Hands `address` to the desktop to open for viewing (ShellOpen.h);
    // returns its result code.
    static int OpenUrl(const QString &address);
};

// A message box breaks lines wider than a fixed limit, even at the hyphen
// of "SDO-Timeout".  This keeps lines that fit on the screen whole (the text
// becomes rich text that must not wrap); longer lines still wrap.
void KeepMessageLinesWhole(QMessageBox &box, const QString &text);

// The wait cursor for the lifetime of the object (bus calls, file writes).
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor &) = delete;
    CWaitCursor &operator=(const CWaitCursor &) = delete;
};

#endif
