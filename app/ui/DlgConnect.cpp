#include "app/ui/DlgConnect.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/online/CANopenMaster.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/MasterGuard.h"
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
    // The list's current item is the one the field shows, so that the list
    // taking the focus changes nothing.
    if (m_list->count() > 0) m_list->setCurrentRow(0);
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
    // The field follows the current item however it became current: a
    // click, the arrow keys, typing a number; Return then connects it.
    connect(m_list, &QListWidget::itemClicked, this, &CDlgConnect::OnItem);
    connect(m_list, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem *item) { OnItem(item); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        OnItem(item);
        accept();
    });

    // Digits typed in the list go to the field (the list's own type-ahead
    // matches item texts from their start, "Node ...", so it would keep
    // the current node); the list follows the field to the node typed.
    m_list->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        bool ok = false;
        const int id = text.trimmed().toInt(&ok, 10);
        const auto found = ok ? m_list->findItems(QString::asprintf("Node %i", id), Qt::MatchExactly)
                              : QList<QListWidgetItem *>();
        QSignalBlocker block(m_list);
        if (found.isEmpty()) m_list->clearSelection();
        else m_list->setCurrentItem(found.first());
    });

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_list, 0, 0, 3, 1);
    grid->addWidget(label, 0, 1);
    grid->addWidget(m_field, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("(1 .. 127)")), 1, 2);
    grid->addLayout(buttons, 0, 3, 3, 1);
}

bool CDlgConnect::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (text.size() == 1 && text[0].isDigit() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            m_field->setFocus(Qt::OtherFocusReason);
            m_field->setText(QString());
            m_field->insert(text);
            emit m_field->textEdited(m_field->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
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
    if (!CMasterGuard::Free(this)) return;
    CCANopenMaster &master = m_app->Master();
    uint8_t foundId = 0, foundBaud = 0;
    int16_t count;
    {
        CWaitCursor wait;
        CMasterGuard::Hold hold;
        QProgressDialog progress(QStringLiteral("Searching the nodes on the bus..."),
                                 QStringLiteral("Cancel"), 0, 100, this);
        progress.setObjectName(QStringLiteral("searchProgress"));
        progress.setWindowTitle(QStringLiteral("Ferrule"));
        progress.setWindowModality(Qt::ApplicationModal);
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
