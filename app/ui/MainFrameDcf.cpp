// Device > Write DCF values... and File > Save node values as DCF...: the
// DCF code of app/online run for the active document's node, with its
// report in a dialog that can be saved as text.
#include <cstdio>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/online/CANopenNode.h"
#include "app/online/DcfValues.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/MasterGuard.h"
#include "app/ui/ReportDialog.h"
#include "app/ui/UiPrompt.h"
#include "platform/save_file.h"

namespace {

// Both commands of this file end here with the same dialog name and proposed file name; only the
// title and the text differ.
void ShowReport(QWidget *parent, const QString &title, const std::string &text) {
    ShowReportDialog(parent, QStringLiteral("dlgDcfReport"), title, QStringLiteral("report.txt"),
                     text);
}

// Why a run of "Write DCF values" wrote nothing.
std::string NothingWrittenText(const QString &path, bool noValues, bool defaults) {
    // An empty report is looked at first, since then no entry came up for writing at all. Only in
    // that case does `defaults` matter: the hint to answer Yes would be of no use to a user who
    // already did.
    QString why;
    if (noValues)
        why = defaults ? QStringLiteral("no entry of %1 has a ParameterValue or a DefaultValue.")
                             .arg(path)
                       : QStringLiteral(
                             "no entry of %1 has a ParameterValue.  An EDS holds no values of a "
                             "node: choose a DCF (File > Save node values as DCF... makes one), "
                             "or answer Yes to writing the DefaultValue of the entries.")
                             .arg(path);
    else why = QStringLiteral("every entry with a value was skipped (see above).");
    return ("Nothing was written: " + why + u'\n').toStdString();
}

} // namespace

void CMainFrame::OnWriteDcfValues() {
    CFerruleDoc *doc = ActiveDocument();
    // The guard is asked last, because a refusal opens its message box; without a document or a
    // node the command ends silently.
    if (!doc || !doc->Node() || !CMasterGuard::Free(this)) return;
    // The file to write: proposed is the document's own when it is a DCF,
    // else its folder.
    const QFileInfo own(QFile::decodeName(doc->Model().GetFilePath().c_str()));
    // The case of the suffix is ignored, so MOTOR.DCF is proposed itself, while motor.eds gives
    // only its folder.
    const bool ownIsDcf = own.suffix().compare(QLatin1String("dcf"), Qt::CaseInsensitive) == 0;
    const QString path = CUiPrompt::OpenFileName(
        this, QStringLiteral("Write DCF values"),
        ownIsDcf ? own.absoluteFilePath() : own.absolutePath(),
        QStringLiteral("Device configuration files (*.dcf);;All files (*)"));
    if (path.isEmpty()) return;
    dcf::WriteOptions options;
    // Only a Yes turns the option on; any other result leaves it off.
    options.defaults =
        CUiPrompt::Message(this,
                           QStringLiteral("Write the DefaultValue of entries without a "
                                          "ParameterValue too?"),
                           QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) == QMessageBox::Yes;
    // One answer sets both fields, so storing and resetting are asked for together or not at all.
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
        // The hold lasts for this block only. While it lives, PollBusState() skips its reading; it
        // is gone before the report opens, so polling goes on while the user reads.
        CWaitCursor wait;
        CMasterGuard::Hold hold;
        ok = dcf::WriteValues(doc->NodeId(), QFile::encodeName(path).toStdString(), options,
                              report, error);
    }
    // The report's lines stay in front of whatever follows. A run without an error but with no
    // Done and no Refused line gets the reason added: three skipped entries count 0 and 0 and lead
    // to "every entry with a value was skipped". One refused entry is enough to leave that text
    // out.
    std::string text = dcf::ReportText(report);
    if (!ok) text += error + "\n";
    else if (dcf::CountOf(report, dcf::Outcome::Done) == 0 &&
             dcf::CountOf(report, dcf::Outcome::Refused) == 0)
        text += NothingWrittenText(path, report.empty(), options.defaults);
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
        CMasterGuard::Hold hold;
        // The path of the document's own file goes in beside the target path, so the document has
        // to be open for this as well as online.
        ok = dcf::SaveValues(doc->NodeId(), doc->Model().GetFilePath(), path.toStdString(), report,
                             error);
    }
    std::string text = dcf::ReportText(report);
    if (!ok) text += error + "\n";
    ShowReport(this, QStringLiteral("Save node values as DCF"), text);
}
