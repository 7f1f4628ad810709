#include "app/ui/DlgNodeSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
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
    m_mode = LoadLMTFlag(m_app->Profile()) ? 1 : 0;

    auto *box = new QGroupBox(QStringLiteral("Settings"));
    auto *grid = new QGridLayout(box);
    auto *idLabel = new QLabel(QStringLiteral("Node-&Id.:"));
    m_spin = new QSpinBox;
    m_spin->setObjectName(QStringLiteral("nodeId"));
    m_spin->setRange(1, 127);
    m_spin->setValue(qBound(1, nodeId, 127));
    idLabel->setBuddy(m_spin);
    grid->addWidget(idLabel, 0, 0);
    grid->addWidget(m_spin, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("1,..,127")), 0, 2);
    auto *baudLabel = new QLabel(QStringLiteral("&Baud rate:"));
    m_list = new QComboBox;
    m_list->setObjectName(QStringLiteral("baudrate"));
    for (const char *t : kInterfaceBaudrates) m_list->addItem(QLatin1String(t));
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

    auto *top = new QHBoxLayout(this);
    top->addWidget(box, 1);
    top->addWidget(buttons);
}

void CDlgNodeSettings::Inquire() {
    CCANopenMaster &master = m_app->Master();
    CANopenLSSAddress lss{};
    CANopenLMTAddress lmt{};
    bool haveLss, haveLmt;
    {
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

void CDlgNodeSettings::accept() {
    m_nodeId = m_spin->value();
    m_baud = qMax(0, m_list->currentIndex());
    m_mode = m_modes[1]->isChecked() ? 1 : 0;
    StoreLMTFlag(m_app->Profile(), m_mode);
    m_app->SaveProfile();
    QDialog::accept();
}
