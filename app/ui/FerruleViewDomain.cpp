// The parameter view's Domain entries: the whole value read into a file or
// written from one, by block transfer, with a progress dialog whose Cancel
// aborts the transfer.  The transfer runs on this thread; the progress
// callback keeps the window alive between sub-blocks.
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>

#include "app/online/CANopenNode.h"
#include "app/ui/FerruleView.h"
#include "app/ui/MasterGuard.h"
#include "app/ui/UiPrompt.h"
#include "platform/save_file.h"

namespace {

// The largest value "Read to file" takes.
constexpr uint32_t kMaxDomain = 16u << 20;
// The dialog counts in thousandths: a transfer may exceed the int range.
constexpr int kSteps = 1000;

const char kCantRead[] = "Can\u00b4t read the domain from the device!";
const char kCantWrite[] = "Can\u00b4t send the domain to the device!";

const QString kFilter = QStringLiteral("Binary files (*.bin);;All files (*)");

int32_t ShowProgress(uint32_t done, uint32_t total, void *context) {
    auto *dialog = static_cast<QProgressDialog *>(context);
    if (total == 0) {
        dialog->setMaximum(0); // busy indicator: the size is unknown
    } else {
        dialog->setMaximum(kSteps);
        dialog->setValue(int(uint64_t(done) * kSteps / total));
    }
    QCoreApplication::processEvents();
    return dialog->wasCanceled() ? 1 : 0;
}

enum class Ended { Done, Failed, Cancelled };

// Runs `transfer` (given the progress callback and its context) while a
// progress dialog labelled `label` shows how far it got.
template <class Transfer>
Ended WithProgress(QWidget *parent, const QString &label, Transfer transfer) {
    CMasterGuard::Hold hold;
    QProgressDialog progress(label, QStringLiteral("Cancel"), 0, kSteps, parent);
    progress.setObjectName(QStringLiteral("domainProgress"));
    progress.setWindowTitle(QStringLiteral("Ferrule"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    if (transfer(ShowProgress, &progress)) return Ended::Done;
    return progress.wasCanceled() ? Ended::Cancelled : Ended::Failed;
}

// Said after a transfer that fell back to the normal transfer.
QString SegmentedNote(const CCANopenNode *node) {
    return node->WentSegmented() ? QStringLiteral(
                                       " (by segmented transfer: the device refused or did not "
                                       "answer the block transfer)")
                                 : QString();
}

// The user's Cancel is no failure: the value field says so.
const QString kCancelled = QStringLiteral("Cancelled");

} // namespace

void CFerruleView::ReadToFile() {
    if (!CheckAccess()) return;
    CCANopenNode *node = m_doc->Node();
    const QString proposed = QString::asprintf("%04X_%02X.bin", m_index, m_subindex);
    const QString path = CUiPrompt::SaveFileName(this, QStringLiteral("Read Domain to File"),
                                                 proposed, kFilter, QStringLiteral("bin"));
    if (path.isEmpty()) return;
    std::vector<uint8_t> value;
    const Ended ended = WithProgress(
        this, QString::asprintf("Reading %04Xh/%02Xh...", m_index, m_subindex),
        [&](CANopenProgress progress, void *context) {
            return node->ReadDomain(m_index, m_subindex, value, kMaxDomain, progress, context);
        });
    if (ended == Ended::Cancelled) {
        m_value->setText(kCancelled);
        return;
    }
    if (ended != Ended::Done) {
        CUiPrompt::Message(this, FailureText(kCantRead, node), QMessageBox::Warning);
        return;
    }
    // Into a temporary file renamed over the target when complete: a
    // failed write keeps the old file, a FIFO or device is refused.
    plat::SaveFile file(path.toStdString());
    if (!file.file() ||
        std::fwrite(value.data(), 1, value.size(), file.file()) != value.size() ||
        !file.Commit()) {
        CUiPrompt::Message(this, QStringLiteral("Can\u00b4t write the file\n%1").arg(path),
                           QMessageBox::Critical);
        return;
    }
    m_value->setText(QString::asprintf("%zu bytes read into ", value.size()) + path +
                     SegmentedNote(node));
}

void CFerruleView::WriteFromFile() {
    if (!CheckAccess()) return;
    CCANopenNode *node = m_doc->Node();
    const QString path =
        CUiPrompt::OpenFileName(this, QStringLiteral("Write Domain from File"), QString(), kFilter);
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(UINT32_MAX)) {
        CUiPrompt::Message(this, QStringLiteral("Can\u00b4t read the file\n%1").arg(path),
                           QMessageBox::Critical);
        return;
    }
    const QByteArray bytes = file.readAll();
    const std::vector<uint8_t> value(bytes.begin(), bytes.end());
    const Ended ended =
        WithProgress(this, QString::asprintf("Writing %04Xh/%02Xh...", m_index, m_subindex),
                     [&](CANopenProgress progress, void *context) {
                         return node->WriteDomain(m_index, m_subindex, value, progress, context);
                     });
    if (ended == Ended::Cancelled) {
        m_value->setText(kCancelled);
        return;
    }
    if (ended != Ended::Done) {
        CUiPrompt::Message(this, FailureText(kCantWrite, node), QMessageBox::Warning);
        return;
    }
    m_value->setText(QString::asprintf("%zu bytes written from ", value.size()) + path +
                     SegmentedNote(node));
}
