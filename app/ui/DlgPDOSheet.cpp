/*
 * Shows formatted PDO parameters on two pages and a running list of received CAN messages on a
 * third. The parameter pages are passive: their owner calls Clear and Show with values it has
 * read. The received page works by itself once it has been shown: a timer calls Tick, where m_list
 * takes frames from FrameTap through a DriverQueue and passes rows to the model, and the model's
 * Flush then brings the batch into the view. Until Flush runs, appended or deleted rows change
 * nothing on screen.
 */
#include "app/ui/DlgPDOSheet.h"

#include <algorithm>

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/online/CANopenMaster.h"
#include "app/ui/DisplayField.h"
#include "app/online/FrameTap.h"
#include "masterapi/masterapi.h"

namespace {

QString latin1(const std::string &s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// A label whose "&" marks the shortcut to its field.
QLabel *fieldLabel(const char *text, QWidget *buddy) {
    auto *l = new QLabel(QString::fromUtf8(text));
    l->setBuddy(buddy);
    return l;
}

// The received-message queue of the driver behind masterapi, shared with
// the other windows that watch the bus through FrameTap.
class DriverQueue : public CReceivedList::Queue {
public:
    // Made anew for each tick and owner of nothing: the page opens and closes the reader, and the
    // master must outlive the queue object.
    DriverQueue(CCANopenMaster &master, int reader) : m_master(master), m_reader(reader) {}
    bool Read(uint16_t &id, int16_t &length, uint8_t data[8]) override {
        CTapFrame f;
        // Takes one frame per call. When there is none, id, length and data are left as they were.
        if (FrameTap::Read(m_reader, &f, 1) == 0) return false;
        id = f.Id;
        length = f.Length;
        // Copies the full eight bytes whatever the length, so the receiver has to go by length to
        // know which of them count.
        std::copy(f.Data, f.Data + 8, data);
        return true;
    }
    int32_t LastError() override { return FrameTap::LastError(); }
    // The master's text for the code, which becomes its last error.
    std::string ErrorText(int32_t code) override {
        // GetErrorText takes no code and speaks for the last error, so the code has to be set
        // first.
        m_master.SetLastError(int16_t(code));
        return m_master.GetErrorText();
    }

private:
    CCANopenMaster &m_master;
    int m_reader;
};

} // namespace

// ---- communication parameters ------------------------------------------

CDlgPDOParameterPage::CDlgPDOParameterPage(QWidget *parent) : QWidget(parent) {
    // Labels, object names and the texts in Show share one order, by which a value finds its
    // field. A new parameter has to go to the same place in each of the three arrays.
    static const char *const kLabels[6] = {
        "&Number of entries:", "COB-&Identifier:",    "&Transmission type:",
        "&Inhibit time:",      "CMS priority group:", "&Event timer:"};
    static const char *const kNames[6] = {"entries",     "cobId",       "transmissionType",
                                          "inhibitTime", "cmsPriority", "eventTimer"};
    auto *grid = new QGridLayout(this);
    for (int i = 0; i < 6; ++i) {
        m_fields[i] = DisplayField(QLatin1String(kNames[i]));
        grid->addWidget(fieldLabel(kLabels[i], m_fields[i]), i, 0);
        grid->addWidget(m_fields[i], i, 1);
    }
    // Row 6 is the empty one below the fields 0 to 5; it takes the spare height and keeps the
    // fields together at the top.
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(2, 1);
}

void CDlgPDOParameterPage::Clear() {
    for (QLineEdit *f : m_fields) f->clear();
}

void CDlgPDOParameterPage::Show(const PdoCommParams &params) {
    const PdoCommTexts t = FormatCommParams(params);
    // These point into the local t, so they are good only until this method returns.
    const std::string *texts[6] = {&t.entries,     &t.cobId,       &t.transmissionType,
                                   &t.inhibitTime, &t.cmsPriority, &t.eventTimer};
    for (int i = 0; i < 6; ++i) ShowText(m_fields[i], latin1(*texts[i]));
}

// ---- mapping parameters -------------------------------------------------

CDlgPDOMappingPage::CDlgPDOMappingPage(QWidget *parent) : QWidget(parent) {
    static const char *const kRows[PDO_MAX_MAPPED] = {"1st", "2nd", "3rd", "4th",
                                                      "5th", "6th", "7th", "8th"};
    // Row 0 holds the count, row 1 the headings, and mapped object r goes to row r + 2. Column 0
    // is left to the ordinals, which is why headings and fields start at column 1.
    auto *grid = new QGridLayout(this);
    m_count = DisplayField(QStringLiteral("mappedCount"));
    grid->addWidget(fieldLabel("&Number of mapped objects:", m_count), 0, 0, 1, 3);
    grid->addWidget(m_count, 0, 3);
    const char *heads[4] = {"Index", "Subindex", "Length", "Mapped object"};
    for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(QLatin1String(heads[c])), 1, c + 1);
    static const char *const kNames[4] = {"index", "subindex", "length", "object"};
    for (int r = 0; r < PDO_MAX_MAPPED; ++r) {
        grid->addWidget(new QLabel(QLatin1String(kRows[r])), r + 2, 0);
        for (int c = 0; c < 4; ++c) {
            // Gives object names that count from 1, such as "index1" for the first row and
            // "object8" for the eighth.
            m_rows[r][c] =
                DisplayField(QStringLiteral("%1%2").arg(QLatin1String(kNames[c])).arg(r + 1));
            // Index, subindex and length are short; the mapped object's name
            // and type take the rest, room for a typical one at least.
            const QFontMetrics fm = m_rows[r][c]->fontMetrics();
            if (c < 3)
                m_rows[r][c]->setMaximumWidth(fm.horizontalAdvance(QStringLiteral("0x0000")) + 16);
            else m_rows[r][c]->setMinimumWidth(fm.averageCharWidth() * 40);
            grid->addWidget(m_rows[r][c], r + 2, c + 1);
        }
    }
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(PDO_MAX_MAPPED + 2, 1);
    Clear();
}

void CDlgPDOMappingPage::Clear() {
    m_count->clear();
    for (auto &row : m_rows)
        for (QLineEdit *field : row) field->clear();
}

void CDlgPDOMappingPage::Show(const PdoMapping &mapping) {
    // The count is shown as it stands in the mapping, even if it is greater than the number of
    // rows below.
    m_count->setText(QString::number(mapping.count));
    for (int r = 0; r < PDO_MAX_MAPPED; ++r) {
        const PdoMappingRowTexts t = FormatMappingRow(mapping, r);
        ShowText(m_rows[r][0], latin1(t.index));
        ShowText(m_rows[r][1], latin1(t.subindex));
        ShowText(m_rows[r][2], latin1(t.length));
        ShowText(m_rows[r][3], latin1(mapping.objects[r]));
    }
}

// ---- received rows ---------------------------------------------------------

int CReceivedRowsModel::rowCount(const QModelIndex &parent) const {
    // A flat table: a valid parent is a row, and rows have no children. Without this check the
    // tree view would find the whole list again beneath each row.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CReceivedRowsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant CReceivedRowsModel::data(const QModelIndex &index, int role) const {
    // Sees only the rows already flushed; those in m_pending do not exist for the view yet. The
    // column is not checked, so the index must come from this model, with a column from 0 to 2.
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= m_rows.size())
        return QVariant();
    const std::string &text = m_rows[size_t(index.row())][size_t(index.column())];
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QVariant CReceivedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char *const kHeads[3] = {"No.", "COB-Id.", "Data bytes"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2)
        return QVariant();
    return QLatin1String(kHeads[section]);
}

// Only queues the row. Nothing is announced to the view here, which is what keeps a busy tick
// cheap.
void CReceivedRowsModel::Append(const std::string &number, const std::string &cobId,
                                const std::string &data) {
    m_pending.push_back(Row{number, cobId, data});
}

// Also drops rows appended earlier in the tick, while rows appended after it survive. With 500
// rows shown and 3 pending, DeleteAll followed by 2 more appends leaves just those 2 after Flush.
void CReceivedRowsModel::DeleteAll() {
    m_pending.clear();
    m_deleted = true;
}

bool CReceivedRowsModel::Flush() {
    // Has to be worked out before the steps below reset both sources. A deletion alone counts as a
    // change too.
    const bool any = m_deleted || !m_pending.empty();
    // The deletion comes before the insertion, because whatever is still pending was appended
    // after DeleteAll.
    if (m_deleted) {
        beginResetModel();
        m_rows.clear();
        endResetModel();
        m_deleted = false;
    }
    if (!m_pending.empty()) {
        const int first = int(m_rows.size());
        // The range is inclusive and must be announced before m_rows grows: with 500 rows shown
        // and 3 pending it is 500 to 502.
        beginInsertRows(QModelIndex(), first, first + int(m_pending.size()) - 1);
        m_rows.insert(m_rows.end(), std::make_move_iterator(m_pending.begin()),
                      std::make_move_iterator(m_pending.end()));
        m_pending.clear();
        endInsertRows();
    }
    return any;
}

// ---- received PDOs page ---------------------------------------------------

CDlgPDOQueuePage::CDlgPDOQueuePage(CCANopenMaster *master, QWidget *parent)
    : QWidget(parent), m_master(master) {
    auto *layout = new QVBoxLayout(this);
    m_model = new CReceivedRowsModel(this);
    m_view = new QTreeView;
    m_view->setObjectName(QStringLiteral("receivedList"));
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true); // constant cost per row on a busy bus
    m_view->setItemsExpandable(false);
    m_view->setAllColumnsShowFocus(true);
    m_view->setModel(m_model);
    layout->addWidget(m_view);
}

CDlgPDOQueuePage::~CDlgPDOQueuePage() {
    // No tick may run once the reader is closed. A page that was never shown has neither timer nor
    // reader, hence both checks.
    if (m_timer) m_timer->stop();
    if (m_reader >= 0) FrameTap::Close(m_reader);
}

void CDlgPDOQueuePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Show events come again whenever the user returns to the tab; a second Create would open
    // another reader and start another timer. Hiding the page does not stop the timer.
    if (!m_created) Create();
}

// The page comes to life when it is first shown: it starts from an empty
// driver queue and reads it every tick from then on.
void CDlgPDOQueuePage::Create() {
    m_created = true;
    // Column widths in dialog units: a quarter of the average character width.
    const int unit = qMax(4, fontMetrics().averageCharWidth());
    // Multiplying before dividing keeps the fraction: at an average width of 7 the columns get 70,
    // 105 and 420 pixels, whereas 7 / 4 taken first would give 1. The lower limit of 4 keeps the
    // widths at 40, 60 and 240 or more.
    m_view->setColumnWidth(0, 40 * unit / 4);
    m_view->setColumnWidth(1, 60 * unit / 4);
    m_view->setColumnWidth(2, 240 * unit / 4);
    m_list.Reset();
    // A reader of its own; the first one opened empties the driver queue.
    m_reader = FrameTap::Open(size_t(MAX_PER_TICK) * 64);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("receiveTimer"));
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    // Started last, since Tick needs the open reader. At 10 ms and 2000 messages per tick the page
    // can take at most about 200,000 messages a second.
    m_timer->start(TICK_MS);
}

bool CDlgPDOQueuePage::TimerActive() const { return m_timer && m_timer->isActive(); }

// Needs a page that has been shown once, because Create opens the reader. Returns what the list
// reports as taken.
int CDlgPDOQueuePage::Tick() {
    DriverQueue queue(*m_master, m_reader);
    const int taken = m_list.Tick(queue, *m_model, MAX_PER_TICK);
    // Scrolls only when rows changed, so on a quiet bus the user can look back through the list
    // undisturbed.
    if (m_model->Flush()) m_view->scrollToBottom();
    return taken;
}

// ---- sheet ---------------------------------------------------------------

CDlgPDOSheet::CDlgPDOSheet(CCANopenMaster *master, QWidget *parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("pdoSheet"));
    m_parameter = new CDlgPDOParameterPage;
    m_mapping = new CDlgPDOMappingPage;
    m_queue = new CDlgPDOQueuePage(master);
    addTab(m_parameter, QStringLiteral("&Communication Parameter"));
    addTab(m_mapping, QStringLiteral("&Mapping Parameter"));
    // The first tab added is the current one, so this page gets its show event, and with it reader
    // and timer, only when it is selected. The tab widget becomes the parent of the pages and
    // deletes them.
    addTab(m_queue, QStringLiteral("&Received PDOs"));
}
