/*
 * Runs message boxes, dialogs, file choosers and requests to open an address, or hands them to an
 * installed handler. Each entry point first checks the one shared handler; if it is set, the call
 * is packed into a Request and the Answer is turned back into the return value, without this code
 * running the window. With no handler, the Qt window or the desktop does the work. Message() and
 * CWaitCursor both use Qt's stack of override cursors, so their pushes and pops have to stay
 * paired.
 */
#include "app/ui/UiPrompt.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QScreen>

#include "app/ui/ShellOpen.h"

namespace {
// A function-local static is built at first use, so the handler is ready even if something sets it
// during program start-up.
CUiPrompt::Handler &handler() {
    static CUiPrompt::Handler h;
    return h;
}

// A file chooser request (SaveFile, OpenFile) put to the installed handler:
// the chosen path, or an empty text when it answers cancel.
QString AskHandlerForFile(CUiPrompt::Kind kind, QWidget *parent, const QString &caption,
                          const QString &fileName, const QString &filter) {
    CUiPrompt::Request r;
    r.kind = kind;
    r.parent = parent;
    r.text = caption;
    r.fileName = fileName;
    r.filter = filter;
    CUiPrompt::Answer a = handler()(r);
    // The file name counts only with a non-zero result; a name sent along with a cancel is
    // ignored.
    return a.result ? a.fileName : QString();
}
} // namespace

void KeepMessageLinesWhole(QMessageBox &box, const QString &text) {
    const QFontMetrics fm(box.font());
    const QScreen *screen = box.screen();
    // On a screen 1366 wide the limit is 886, so lines up to 786 pixels are kept whole; on wide
    // screens it stops at 1000. One longer line leaves the whole text plain, and the box wraps it
    // as usual.
    const int limit = screen ? qMin(screen->availableGeometry().width() - 480, 1000) : 800;
    for (const QString &line : text.split(u'\n'))
        if (fm.horizontalAdvance(line) > limit - 100) return;
    // The text is escaped before the line breaks are put in: the other way round the <br> tags
    // would show as text, and without escaping a "<" in a message would be read as markup.
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<p style=\"white-space:pre\">") +
                text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                QStringLiteral("</p>"));
}

CUiPrompt::Handler CUiPrompt::SetHandler(Handler h) {
    // The old handler is moved out before it is overwritten, so the caller can put it back later.
    Handler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

bool CUiPrompt::HasHandler() { return bool(handler()); }

QMessageBox::StandardButton CUiPrompt::Message(QWidget *parent, const QString &text,
                                               QMessageBox::Icon icon,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) {
    // A message box is no place for the wait cursor of the call that failed.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    QMessageBox::StandardButton pressed;
    if (handler()) {
        Request r;
        r.kind = Kind::Message;
        r.parent = parent;
        r.text = text;
        r.icon = icon;
        r.buttons = buttons;
        r.defaultButton = defaultButton;
        pressed = QMessageBox::StandardButton(handler()(r).result);
    } else {
        QMessageBox box(icon, QStringLiteral("Ferrule"), text, buttons, parent);
        KeepMessageLinesWhole(box, text);
        if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
        pressed = QMessageBox::StandardButton(box.exec());
    }
    QApplication::restoreOverrideCursor();
    return pressed;
}

int CUiPrompt::Exec(QDialog *dialog) {
    // The dialog goes to the handler unshown, and the handler's result stands in for that of
    // exec().
    if (handler()) {
        Request r;
        r.kind = Kind::Dialog;
        r.parent = dialog->parentWidget();
        r.text = dialog->windowTitle();
        r.dialog = dialog;
        return handler()(r).result;
    }
    return dialog->exec();
}

QString CUiPrompt::SaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                const QString &filter, const QString &defaultSuffix) {
    // The default suffix is not passed on, so a handler has to answer with the full file name.
    if (handler()) return AskHandlerForFile(Kind::SaveFile, parent, caption, proposed, filter);
    QFileDialog dlg(parent, caption, proposed, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Completes a name typed without an extension: "trace" becomes "trace.log" for the suffix
    // "log".
    dlg.setDefaultSuffix(defaultSuffix);
    dlg.selectFile(proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

QString CUiPrompt::OpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                                const QString &filter) {
    if (handler()) return AskHandlerForFile(Kind::OpenFile, parent, caption, folder, filter);
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

int CUiPrompt::OpenUrl(const QString &address) {
    if (handler()) {
        Request r;
        r.kind = Kind::OpenUrl;
        r.fileName = address;
        return handler()(r).result;
    }
    return ShellOpen(address);
}

// Override cursors stack, so nested objects work: the wait cursor stays until the outermost one is
// gone.
CWaitCursor::CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
CWaitCursor::~CWaitCursor() { QApplication::restoreOverrideCursor(); }
