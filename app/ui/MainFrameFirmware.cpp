// Device > Update firmware...: the program download of app/online for the
// active document's node, with the image's size and identification, a
// progress dialog with Cancel, and a report that can be saved as text.
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/online/ProgramDownload.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ReportDialog.h"
#include "app/ui/UiPrompt.h"

namespace {

// Keeps the window alive during the download: events are processed at each
// step, progress and wait, the dialog shows the step and the bytes done,
// and its Cancel ends the download (the node stays in its boot loader).
class FirmwareProgress : public firmware::Listener {
public:
    explicit FirmwareProgress(QProgressDialog *dialog) : m_dialog(dialog) {}
    void OnStep(firmware::Step step) override {
        m_dialog->setLabelText(QStringLiteral("Updating the firmware: %1...")
                                   .arg(QLatin1String(firmware::StepName(step))));
        QCoreApplication::processEvents();
    }
    bool OnProgress(uint32_t done, uint32_t total) override {
        if (total != 0) m_dialog->setValue(int(uint64_t(done) * 100 / total));
        return KeepGoing();
    }
    bool KeepGoing() override {
        QCoreApplication::processEvents();
        return !m_dialog->wasCanceled();
    }

private:
    QProgressDialog *m_dialog;
};

void ShowFirmwareReport(QWidget *parent, const std::string &text) {
    ShowReportDialog(parent, QStringLiteral("dlgFirmwareReport"), QStringLiteral("Update firmware"),
                     QStringLiteral("firmware.txt"), text, QSize(640, 320));
}

} // namespace

void CMainFrame::OnUpdateFirmware() {
    CFerruleDoc *doc = ActiveDocument();
    if (!doc || !doc->Node()) return;
    const QString path = CUiPrompt::OpenFileName(
        this, QStringLiteral("Update firmware"), QString(),
        QStringLiteral("Program images (*.bin *.hex *.ihex *.ihx);;All files (*)"));
    if (path.isEmpty()) return;
    firmware::Image image;
    std::string error;
    if (!firmware::ReadImage(path.toStdString(), firmware::ImageOptions{}, image, error)) {
        CUiPrompt::Message(this,
                           QStringLiteral("The image cannot be used:\n%1")
                               .arg(QString::fromStdString(error)),
                           QMessageBox::Warning);
        return;
    }
    const uint8_t node = doc->NodeId();
    QString what = QString::asprintf("Image: %zu bytes, CRC-32 %08Xh", image.bytes.size(),
                                     unsigned(image.crc));
    if (image.hex)
        what += QStringLiteral(", Intel HEX, %1 gap bytes filled").arg(image.gapBytes);
    if (CUiPrompt::Message(this,
                           QStringLiteral("%1\n\nDownload it into program 1 of node %2?\n"
                                          "The node's program is stopped and its flash is "
                                          "cleared.")
                               .arg(what)
                               .arg(node),
                           QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) != QMessageBox::Yes)
        return;
    firmware::Report report;
    {
        CWaitCursor wait;
        QProgressDialog progress(QStringLiteral("Updating the firmware..."),
                                 QStringLiteral("Cancel"), 0, 100, this);
        progress.setObjectName(QStringLiteral("firmwareProgress"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        FirmwareProgress hook(&progress);
        report = firmware::Download(node, image, firmware::Options{}, &hook);
    }
    ShowFirmwareReport(this, firmware::ReportText(node, image, report));
}
