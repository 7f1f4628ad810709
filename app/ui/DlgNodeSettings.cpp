/*
 * Builds the dialog that takes a node id, a baud rate and the choice between LSS and LMT, and that
 * can query nodes on the bus through the application's CANopen master. Inquire only displays what
 * it reads, while Scan fills the list of found devices, and picking a row there copies its four
 * identity words into the edit fields. Identity turns those fields back into numbers, and accept
 * moves the other inputs into members and saves the LSS/LMT choice in the profile. Vendor,
 * product, revision, serial is the order shared by the fields, the list rows and the parsing, so a
 * change to it must be made in each place.
 */
#include "app/ui/DlgNodeSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "app/online/CANopenMaster.h"
#include "app/online/InterfaceConfig.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleCommands.h"
#include "app/ui/UiPrompt.h"

CDlgNodeSettings::CDlgNodeSettings(CFerruleApp *app, int nodeId, int baudIndex, QWidget *parent)
    : QDialog(parent), m_app(app), m_nodeId(nodeId), m_baud(baudIndex) {
    setObjectName(QStringLiteral("dlgNodeSettings"));
    setWindowTitle(QStringLiteral("Change Node Settings"));
    // The mode doubles as an index into m_modes: 0 is LSS, 1 is LMT.
    m_mode = LoadLMTFlag(m_app->Profile()) ? 1 : 0;

    // The widgets are created without a parent; the layouts hand them to the group box and the box
    // to the dialog, which then deletes them.
    auto *box = new QGroupBox(QStringLiteral("Settings"));
    auto *grid = new QGridLayout(box);
    auto *idLabel = new QLabel(QStringLiteral("Node-&Id.:"));
    m_spin = new QSpinBox;
    m_spin->setObjectName(QStringLiteral("nodeId"));
    m_spin->setRange(1, 127);
    // An id outside the range is pulled to the nearest end, so 0 shows as 1 and 200 as 127.
    m_spin->setValue(qBound(1, nodeId, 127));
    idLabel->setBuddy(m_spin);
    grid->addWidget(idLabel, 0, 0);
    grid->addWidget(m_spin, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("1,..,127")), 0, 2);
    auto *baudLabel = new QLabel(QStringLiteral("&Baud rate:"));
    m_list = new QComboBox;
    m_list->setObjectName(QStringLiteral("baudrate"));
    for (const char *t : kInterfaceBaudrates) m_list->addItem(QLatin1String(t));
    // The cast makes a negative index a very large one: -1 arrives as 4294967295.
    m_list->setCurrentIndex(InterfaceBaudrateListPosition(uint32_t(baudIndex)));
    baudLabel->setBuddy(m_list);
    grid->addWidget(baudLabel, 1, 0);
    grid->addWidget(m_list, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("kBit/s")), 1, 2);
    auto *optionsLabel = new QLabel(QStringLiteral("&Options:"));
    grid->addWidget(optionsLabel, 2, 0);
    m_modes[0] = new QRadioButton(QStringLiteral("&LSS according CiA DSP-305"));
    m_modes[0]->setObjectName(QStringLiteral("lss"));
    m_modes[1] = new QRadioButton(QStringLiteral("L&MT according CiA DS-205"));
    m_modes[1]->setObjectName(QStringLiteral("lmt"));
    m_modes[m_mode]->setChecked(true);
    optionsLabel->setBuddy(m_modes[0]);
    grid->addWidget(m_modes[0], 2, 1, 1, 2);
    grid->addWidget(m_modes[1], 3, 1, 1, 2);
    auto *inquire = new QPushButton(QStringLiteral("&Inquire LSS/LMT Address"));
    inquire->setObjectName(QStringLiteral("inquire"));
    grid->addWidget(inquire, 4, 1, 1, 2);

    /* Unconfigured nodes found by LSS fastscan; a pick fills the identity
     * that then selects the node to configure. */
    auto *scan = new QPushButton(QStringLiteral("Scan for unconfigured devices"));
    scan->setObjectName(QStringLiteral("scan"));
    grid->addWidget(scan, 5, 1, 1, 2);
    m_found = new QListWidget;
    m_found->setObjectName(QStringLiteral("found"));
    m_found->setMaximumHeight(90);
    // Wide enough for a whole row: found devices differ often only in
    // their serial number, the last word.
    m_found->setMinimumWidth(
        m_found->fontMetrics().horizontalAdvance(QStringLiteral(
            "Vendor 0x00000000, product 0x00000000, revision 0x00000000, serial 0x00000000")) +
        2 * m_found->frameWidth() + m_found->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
    grid->addWidget(m_found, 6, 1, 1, 2);
    static const char *const labels[4] = {"Vendor-Id.:", "Product code:", "Revision no.:",
                                          "Serial no.:"};
    // Runs parallel to labels: entry i of both arrays describes m_identity[i].
    static const char *const names[4] = {"vendor", "product", "revision", "serial"};
    for (int i = 0; i < 4; ++i) {
        m_identity[i] = new QLineEdit;
        m_identity[i]->setObjectName(QLatin1String(names[i]));
        m_identity[i]->setPlaceholderText(QStringLiteral("0x00000000"));
        grid->addWidget(new QLabel(QLatin1String(labels[i])), 7 + i, 0);
        grid->addWidget(m_identity[i], 7 + i, 1, 1, 2);
    }
    connect(scan, &QPushButton::clicked, this, &CDlgNodeSettings::Scan);
    connect(m_found, &QListWidget::currentRowChanged, this, [this](int row) {
        QListWidgetItem *item = m_found->item(row);
        // Clearing the list reports row -1, for which there is no item; the identity fields then
        // keep their text.
        if (!item) return;
        const QStringList words = item->data(Qt::UserRole).toStringList();
        for (int i = 0; i < 4 && i < words.size(); ++i) m_identity[i]->setText(words[i]);
        // The identity comes from an LSS scan, so a pick also switches to LSS; the LMT button goes
        // off by itself because both radio buttons share one parent.
        m_modes[0]->setChecked(true);
    });

    auto *buttons = new QDialogButtonBox(Qt::Vertical);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    connect(ok, &QPushButton::clicked, this, &CDlgNodeSettings::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(inquire, &QPushButton::clicked, this, &CDlgNodeSettings::Inquire);
    connect(help, &QPushButton::clicked, this, [this] { ShowHelp(this); });

    // Return always means OK: the other buttons act on a click or Space
    // only, whichever has the focus.
    for (QPushButton *b : {inquire, scan, help}) b->setAutoDefault(false);

    auto *top = new QHBoxLayout(this);
    top->addWidget(box, 1);
    top->addWidget(buttons);
    // Made the default once it belongs to the dialog (before, the dialog
    // does not know of it and takes its first button instead).
    ok->setDefault(true);
}

// Asks by both protocols whatever mode is selected, and shows each answer that came; the warning
// appears only when neither did.
void CDlgNodeSettings::Inquire() {
    CCANopenMaster &master = m_app->Master();
    CANopenLSSAddress lss{};
    CANopenLMTAddress lmt{};
    bool haveLss, haveLmt;
    {
        // The block ends the wait cursor before a message box opens.
        CWaitCursor wait;
        haveLss = master.InquireLSSAddress(&lss);
        haveLmt = master.InquireLMTAddress(&lmt);
    }
    QString text;
    if (haveLss)
        text += QString::asprintf(
            "LSS Address:\n\n\tVendorId.: %lu\n\tProduct code: %lu\n\tRevision no.: %lu.%lu\n\t"
            "Serial no.: %lu\t\n\n",
            (unsigned long)lss.VendorId, (unsigned long)lss.ProductCode,
            (unsigned long)(lss.RevisionNumber >> 16), (unsigned long)(lss.RevisionNumber & 0xFFFF),
            (unsigned long)lss.SerialNumber);
    if (haveLmt) {
        // The names are zero-terminated within their fields; never read past them.
        auto field = [](const char *p, size_t n) {
            // A name that fills its field without a zero gives exactly n characters.
            return QString::fromLatin1(p, qsizetype(strnlen(p, n)));
        };
        text +=
            QStringLiteral(
                "LMT Address:\n\n\tManufacturer: %1\n\tProduct name: %2\n\tSerial no.: %3\t\n\n")
                .arg(field(lmt.ManufacturerName, sizeof lmt.ManufacturerName),
                     field(lmt.ProductName, sizeof lmt.ProductName),
                     field(lmt.SerialNumber, sizeof lmt.SerialNumber));
    }
    if (haveLss || haveLmt) CUiPrompt::Message(this, text, QMessageBox::Information);
    else
        CUiPrompt::Message(this, QStringLiteral("The identification could not be read!"),
                           QMessageBox::Warning);
}

namespace {

// The scan's dialog: busy while a device is looked for, Cancel ends the
// scan after the device being looked for; events go on meanwhile.
class LssScanProgress : public CScanProgress {
public:
    explicit LssScanProgress(QWidget *parent)
        : m_dialog(QStringLiteral("Scanning for unconfigured devices..."), QStringLiteral("Cancel"),
                   0, 0, parent) {
        m_dialog.setObjectName(QStringLiteral("lssScanProgress"));
        // While shown, it blocks input to the settings dialog, so the events handled in Report
        // cannot start a second scan or close that dialog.
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(0);
    }
    bool Report(int) override {
        // Must come before the test: a click on Cancel is only noticed once its event has been
        // handled.
        QCoreApplication::processEvents();
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
};

} // namespace

// Replaces the list with the devices just found. A note from the master takes precedence over the
// "no device" message, and devices found before it stay listed.
void CDlgNodeSettings::Scan() {
    std::vector<CANopenLSSAddress> found;
    std::string note;
    {
        CWaitCursor wait;
        // Declared inside the block so that the progress dialog is gone before a message is shown.
        LssScanProgress progress(this);
        found = m_app->Master().ScanUnconfigured(127, &progress, &note);
    }
    m_found->clear();
    for (const CANopenLSSAddress &a : found) {
        const uint32_t words[4] = {a.VendorId, a.ProductCode, a.RevisionNumber, a.SerialNumber};
        QStringList texts;
        // The 0x prefix matters: Identity detects the base from it. For example, 4660 becomes
        // 0x00001234 and is read back as 4660.
        for (uint32_t w : words) texts << QString::asprintf("0x%08X", unsigned(w));
        auto *item = new QListWidgetItem(
            QStringLiteral("Vendor %1, product %2, revision %3, serial %4")
                .arg(texts[0], texts[1], texts[2], texts[3]));
        // The four words are kept apart from the row text, so a pick need not parse what is
        // displayed.
        item->setData(Qt::UserRole, texts);
        m_found->addItem(item);
    }
    if (!note.empty()) CUiPrompt::Message(this, QString::fromStdString(note), QMessageBox::Warning);
    else if (found.empty())
        CUiPrompt::Message(this, QStringLiteral("No unconfigured device answered."),
                           QMessageBox::Information);
}

// Returns false at the first field that is empty, not a number or too large for 32 bits; address
// is written only when all four are valid.
bool CDlgNodeSettings::Identity(CANopenLSSAddress &address) const {
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Base 0 follows the C prefixes: "0x10" is 16, "10" is 10, and "010" is octal 8.
        words[i] = m_identity[i]->text().trimmed().toUInt(&ok, 0);
        if (!ok) return false;
    }
    address = {words[0], words[1], words[2], words[3]};
    return true;
}

// Reached through OK only, so Cancel leaves the members and the profile as they were. The values
// are taken before the base class closes the dialog, ready for the caller; the identity fields are
// not checked here.
void CDlgNodeSettings::accept() {
    m_nodeId = m_spin->value();
    // A list without a selection reports -1, which is stored as 0.
    m_baud = qMax(0, m_list->currentIndex());
    m_mode = m_modes[1]->isChecked() ? 1 : 0;
    StoreLMTFlag(m_app->Profile(), m_mode);
    m_app->SaveProfile();
    QDialog::accept();
}
