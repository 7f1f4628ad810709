/*
 * Shows a finished text in a modal dialog and writes it to a file on request. Saving leaves the
 * dialog open, so the text can be saved again under another name.
 */
#include "app/ui/ReportDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "app/ui/UiPrompt.h"
#include "platform/save_file.h"

void ShowReportDialog(QWidget *parent, const QString &name, const QString &title,
                      const QString &proposed, const std::string &text, QSize size) {
    QDialog dlg(parent);
    dlg.setObjectName(name);
    dlg.setWindowTitle(title);
    auto *edit = new QPlainTextEdit(QString::fromStdString(text));
    edit->setObjectName(QStringLiteral("report"));
    edit->setReadOnly(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton *save = buttons->addButton(QStringLiteral("&Save..."), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("save"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Captures the caller's text and proposed name by reference, which holds because Exec below
    // does not return until the dialog is closed. A dialog that outlived this call would need
    // copies.
    QObject::connect(save, &QPushButton::clicked, &dlg, [&dlg, &text, &proposed] {
        const QString path = CUiPrompt::SaveFileName(&dlg, QStringLiteral("Save report"), proposed,
                                                     QStringLiteral("Text (*.txt)"),
                                                     QStringLiteral("txt"));
        if (path.isEmpty()) return;
        plat::SaveFile f(path.toStdString());
        // Commit() runs after the whole text was written, so a short write ends in the message
        // instead. An empty text passes, as 0 bytes written equals its size.
        if (!f.file() || std::fwrite(text.data(), 1, text.size(), f.file()) != text.size() ||
            !f.Commit())
            CUiPrompt::Message(&dlg, QStringLiteral("The report could not be saved!"),
                               QMessageBox::Warning);
    });
    auto *layout = new QVBoxLayout(&dlg);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dlg.resize(size);
    CUiPrompt::Exec(&dlg);
}
