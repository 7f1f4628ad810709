// A report in a dialog of its own: the text read-only, Close, and Save...
// that keeps it as a text file (written safely, through plat::SaveFile).
#ifndef FERRULE_APP_UI_REPORTDIALOG_H
#define FERRULE_APP_UI_REPORTDIALOG_H

#include <QSize>
#include <QString>
#include <string>

class QWidget;

// `name` is the dialog's object name, `proposed` the file name Save...
// proposes.  Returns when the dialog is closed.
void ShowReportDialog(QWidget *parent, const QString &name, const QString &title,
                      const QString &proposed, const std::string &text,
                      QSize size = QSize(640, 400));

#endif
