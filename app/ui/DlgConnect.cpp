#include "app/ui/DlgConnect.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/online/CANopenMaster.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/UiPrompt.h"

CDlgConnect::CDlgConnect(CFerruleApp *app, QWidget *parent) : QDialog(parent), m_app(app) {
    setObjectName(QStringLiteral("dlgConnect"));
    setWindowTitle(QStringLiteral("Connect a Node"));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("nodeList"));
    int first = 0;
    for (int id = 1; id <= 127; ++id) {
        if (m_app->NodeInUse(id)) continue;
        m_list->addItem(QString::asprintf("Node %i", id));
        if (!first) first = id;
    }
    m_nodeId = first;
    auto *label = new QLabel(QStringLiteral("&Node-Id.:"));
    m_field = new QLineEdit(QString::number(first));
    m_field->setObjectName(QStringLiteral("nodeId"));
    label->setBuddy(m_field);

    // Buttons in this order, whatever the desktop's convention.
    auto *buttons = new QVBoxLayout;
    auto *connectButton = new QPushButton(QStringLiteral("&Connect"));
    connectButton->setObjectName(QStringLiteral("connect"));
    connectButton->setDefault(true);
    auto *offline = new QPushButton(QStringLiteral("&Offline!"));
    offline->setObjectName(QStringLiteral("offline"));
    auto *search = new QPushButton(QStringLiteral("&Search node..."));
    search->setObjectName(QStringLiteral("search"));
    for (QPushButton *b : {connectButton, offline, search}) buttons->addWidget(b);
    buttons->addStretch();
    connect(connectButton, &QPushButton::clicked, this, &CDlgConnect::accept);
    connect(offline, &QPushButton::clicked, this, &QDialog::reject);
    connect(search, &QPushButton::clicked, this, &CDlgConnect::Search);
    connect(m_list, &QListWidget::itemClicked, this, &CDlgConnect::OnItem);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        OnItem(item);
        accept();
    });

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_list, 0, 0, 3, 1);
    grid->addWidget(label, 0, 1);
    grid->addWidget(m_field, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("(1 .. 127)")), 1, 2);
    grid->addLayout(buttons, 0, 3, 3, 1);
}

void CDlgConnect::OnItem(QListWidgetItem *item) {
    int id = 0;
    if (item && std::sscanf(item->text().toLatin1().constData(), "Node %i", &id) == 1)
        m_field->setText(QString::number(id));
}

bool CDlgConnect::Take() {
    bool ok = false;
    const long id = m_field->text().trimmed().toLong(&ok, 10);
    if (!ok) {
        CUiPrompt::Message(this, QStringLiteral("Please enter an integer."), QMessageBox::Warning);
        m_field->setFocus();
        return false;
    }
    if (id < 1 || id > 127) {
        CUiPrompt::Message(this, QStringLiteral("Please enter an integer between 1 and 127."),
                           QMessageBox::Warning);
        m_field->setFocus();
        return false;
    }
    m_nodeId = int(id);
    return true;
}

void CDlgConnect::accept() {
    if (!Take()) return;
    if (m_app->NodeInUse(m_nodeId)) {
        CUiPrompt::Message(this, QString::asprintf("Node #%i is already connected!", m_nodeId),
                           QMessageBox::Warning);
        return;
    }
    QDialog::accept();
}

namespace {

// Keeps the window alive while the bus is searched: the events are
// processed between the scan's steps, the progress dialog tells how far it
// is, and its Cancel ends the search.  The dialog is modal and shown at
// once, so that nothing else in the window can start meanwhile.
class SearchProgress : public CScanProgress {
public:
    explicit SearchProgress(QProgressDialog *dialog) : m_dialog(dialog) {}
    bool Report(int percent) override {
        m_dialog->setValue(percent);
        QCoreApplication::processEvents();
        return !m_dialog->wasCanceled();
    }

private:
    QProgressDialog *m_dialog;
};

} // namespace

void CDlgConnect::Search() {
    CCANopenMaster &master = m_app->Master();
    uint8_t foundId = 0, foundBaud = 0;
    int16_t count;
    {
        CWaitCursor wait;
        QProgressDialog progress(QStringLiteral("Searching the nodes on the bus..."),
                                 QStringLiteral("Cancel"), 0, 100, this);
        progress.setObjectName(QStringLiteral("searchProgress"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        SearchProgress hook(&progress);
        const uint8_t baud = master.GetBaudrate();
        count = master.SearchNode(127, 1, baud, baud, &foundId, &foundBaud, &hook);
    }
    if (count == CCANopenMaster::kSearchCancelled) return;
    if (count <= 0) {
        CUiPrompt::Message(this, QStringLiteral("No node was found!"), QMessageBox::Warning);
        return;
    }
    if (count > 1 &&
        CUiPrompt::Message(
            this,
            QString::asprintf("More than one node was found!\n\nDo you want to connect node #%u?",
                              unsigned(foundId)),
            QMessageBox::Information, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_field->setText(QString::number(foundId));
    accept();
}
