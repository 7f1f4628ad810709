// Device > Write DCF values... and File > Save node values as DCF...: the
// DCF code of app/online run for the active document's node, with its
// report in a dialog that can be saved as text.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/online/CANopenNode.h"
#include "app/online/DcfValues.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/UiPrompt.h"

namespace {

void ShowReport(QWidget *parent, const QString &title, const std::string &text) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("dlgDcfReport"));
    dlg.setWindowTitle(title);
    auto *edit = new QPlainTextEdit(QString::fromStdString(text));
    edit->setObjectName(QStringLiteral("report"));
    edit->setReadOnly(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton *save = buttons->addButton(QStringLiteral("&Save..."), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("save"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, &dlg, [&dlg, &text] {
        const QString path = CUiPrompt::SaveFileName(&dlg, QStringLiteral("Save report"),
                                                     QStringLiteral("report.txt"),
                                                     QStringLiteral("Text (*.txt)"),
                                                     QStringLiteral("txt"));
        if (path.isEmpty()) return;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(text.data(), qint64(text.size())) != qint64(text.size()))
            CUiPrompt::Message(&dlg, QStringLiteral("The report could not be saved!"),
                               QMessageBox::Warning);
    });
    auto *layout = new QVBoxLayout(&dlg);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dlg.resize(640, 400);
    CUiPrompt::Exec(&dlg);
}

} // namespace

void CMainFrame::OnWriteDcfValues() {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc || !doc->Node()) return;
    dcf::WriteOptions options;
    options.defaults =
        CUiPrompt::Message(this,
                           QStringLiteral("Write the DefaultValue of entries without a "
                                          "ParameterValue too?"),
                           QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) == QMessageBox::Yes;
    options.store = options.reset =
        CUiPrompt::Message(this,
                           QStringLiteral("Store the values in the node (1010h) and reset it "
                                          "afterwards?"),
                           QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) == QMessageBox::Yes;
    std::vector<dcf::ReportLine> report;
    std::string error;
    bool ok;
    {
        CWaitCursor wait;
        ok = dcf::WriteValues(doc->NodeId(), doc->Model().GetFilePath(), options, report, error);
    }
    std::string text = dcf::ReportText(report);
    if (!ok) text += error + "\n";
    ShowReport(this, QStringLiteral("Write DCF values"), text);
}

void CMainFrame::OnSaveNodeDcf() {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc || !doc->Node()) return;
    const QString path = CUiPrompt::SaveFileName(
        this, QStringLiteral("Save node values as DCF"), QStringLiteral("node.dcf"),
        QStringLiteral("Device configuration files (*.dcf);;CiA 311 device configuration (*.xdc)"),
        QStringLiteral("dcf"));
    if (path.isEmpty()) return;
    std::vector<dcf::ReportLine> report;
    std::string error;
    bool ok;
    {
        CWaitCursor wait;
        ok = dcf::SaveValues(doc->NodeId(), doc->Model().GetFilePath(), path.toStdString(), report,
                             error);
    }
    std::string text = dcf::ReportText(report);
    if (!ok) text += error + "\n";
    ShowReport(this, QStringLiteral("Save node values as DCF"), text);
}
