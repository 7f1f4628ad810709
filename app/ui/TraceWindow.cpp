/*
 * Shows CAN frames, live or loaded from a log, in a table with optional CANopen decoding, filters,
 * search and PDO naming. A timer drives Tick(), which drains FrameTap, turns the frames into trace
 * records and appends them to the model's store. The store reports its changes back through the
 * observer hooks, where the model picks the rows that pass the filter and tells the view. The
 * model keeps serial numbers instead of store positions, so dropping old frames does not renumber
 * the rest. UpdatePdoNames() fills the PDO maps that decoding, filtering and plotting share.
 * Load() pauses the live feed before it replaces the store's contents.
 */
#include "app/ui/TraceWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/network/candump_log.h"
#include "app/online/CANopenNode.h"
#include "app/online/FrameTap.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PlotWindow.h"
#include "app/ui/PdoObjects.h"
#include "app/ui/UiPrompt.h"
#include "platform/co_proto.h"
#include "platform/hrtime.h"
#include "platform/save_file.h"

namespace {

constexpr size_t kReaderFrames = 1 << 18; // over 30 s of a full bus
// Frames fetched per FrameTap::Read() call in Tick(); Load() appends in chunks of 16 times this,
// 65536 records.
constexpr size_t kBatch = 4096;
const char *const kLogFilter = "can-utils logs (*.log);;All files (*)";

} // namespace

// ---- model -----------------------------------------------------------------

CTraceModel::CTraceModel(size_t capacity, QObject *parent)
    : QAbstractTableModel(parent), m_store(capacity) {
    // From here on callers simply edit the store; the table rows follow through the rows_added,
    // rows_removed and cleared hooks.
    m_store.set_observer(this);
}

// m_store is a member and is destroyed after this body has run, so it is detached first: a
// callback at that point would reach a model already being torn down.
CTraceModel::~CTraceModel() { m_store.set_observer(nullptr); }

// With decoding off the node and kind filters have no effect and each frame passes. The same early
// return spares the decode when neither filter is set; otherwise both conditions must hold.
bool CTraceModel::Passes(const net::TraceRecord &r) const {
    if (!m_decode || (m_node == 0 && m_kind < 0)) return true;
    net::Decoded d;
    net::decode(r.frame, r.context, &m_maps, d);
    return (m_node == 0 || d.node == m_node) && (m_kind < 0 || int(d.kind) == m_kind);
}

// The new rows that pass the filter go in as one batch.
void CTraceModel::rows_added(size_t first, size_t last) {
    // The time origin is taken once and kept when the oldest frames are later dropped, so the
    // times already on screen do not shift. Only cleared() resets it.
    if (m_origin < 0 && !m_store.empty()) m_origin = m_store.at(0).time_us;
    std::vector<uint64_t> add;
    add.reserve(last - first + 1);
    // Both ends are inclusive store rows. A serial is the store's first serial plus the row: with
    // first_serial() 1000, row 5 is stored as 1005, and StoreRow() undoes this even after
    // first_serial() has moved on.
    for (size_t row = first; row <= last; ++row)
        if (Passes(m_store.at(row))) add.push_back(m_store.first_serial() + row);
    // Qt must not be told of an empty insertion, which would have its last row before its first.
    if (add.empty()) return;
    const int at = int(m_rows.size());
    // Qt wants the last row inclusive: 3 new rows after 10 existing ones are announced as 10 to
    // 12. The announcement comes before m_rows grows because rowCount() reads m_rows.
    beginInsertRows({}, at, at + int(add.size()) - 1);
    m_rows.insert(m_rows.end(), add.begin(), add.end());
    endInsertRows();
}

// The store dropped its oldest rows: so do we.
void CTraceModel::rows_removed(size_t, size_t) {
    // The store's row range is of no use here, since the filter may have hidden some of those
    // rows. m_rows is in ascending order, so the stale serials are all at the front: with rows 3,
    // 7, 9 and a first serial of 8, n becomes 2.
    size_t n = 0;
    while (n < m_rows.size() && m_rows[n] < m_store.first_serial()) ++n;
    // The dropped frames may all have been filtered out, in which case the view has nothing to
    // remove.
    if (n == 0) return;
    beginRemoveRows({}, 0, int(n) - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + long(n));
    endRemoveRows();
}

// Second half of a model reset: about_to_clear() in the header calls beginResetModel(), and this
// ends it once the rows are gone. The origin goes back to -1 so that the next batch starts its
// times at zero.
void CTraceModel::cleared() {
    m_rows.clear();
    m_origin = -1;
    endResetModel();
}

// Tests the whole store again, decoding each frame if a filter is set, so the cost grows with the
// trace. The reset also makes the view drop its selection.
void CTraceModel::Rebuild() {
    beginResetModel();
    m_rows.clear();
    for (size_t row = 0; row < m_store.size(); ++row)
        if (Passes(m_store.at(row))) m_rows.push_back(m_store.first_serial() + row);
    endResetModel();
}

void CTraceModel::SetDecoding(bool on) {
    // Skips the full rebuild, and the lost selection that comes with it, when nothing changes.
    if (on == m_decode) return;
    m_decode = on;
    Rebuild();
}

// Rebuilds even when both values are unchanged; UpdatePdoNames() relies on this to have the rows
// decoded again with new maps.
void CTraceModel::SetFilter(uint8_t node, int kind) {
    m_node = node;
    m_kind = kind;
    Rebuild();
}

// Cell text is made on demand and not stored, so new PDO maps take effect at the next repaint. The
// raw columns are answered first, without decoding; the last three need the decoder and stay empty
// while decoding is off.
QString CTraceModel::Text(int row, int column) const {
    if (row < 0 || size_t(row) >= m_rows.size()) return {};
    const net::TraceRecord &r = m_store.at(StoreRow(row));
    const fcan_frame &f = r.frame;
    switch (column) {
        case ColTime:
            // Microseconds since the origin, shown as seconds: an origin of 5000000 and a frame at
            // 6234567 give 1.234567. Without an origin the difference is zero.
            return QString::number(double(r.time_us - (m_origin < 0 ? r.time_us : m_origin)) / 1e6,
                                   'f', 6);
        case ColDir: return r.sent ? QStringLiteral("TX") : QStringLiteral("RX");
        case ColId:
            // Tested before the extended flag, because an error frame gets its own prefix whatever
            // its identifier width.
            if (f.flags & FCAN_FLAG_ERR) return QString::asprintf("ERR %03X", f.id);
            return (f.flags & FCAN_FLAG_EFF) ? QString::asprintf("%08X", f.id)
                                             : QString::asprintf("%03X", f.id);
        case ColLength: return QString::number(f.len);
        case ColData: {
            if (f.flags & FCAN_FLAG_RTR) return QStringLiteral("remote");
            QString text;
            // The bound of 8 keeps the loop inside the data bytes even if the length says more.
            for (int i = 0; i < f.len && i < 8; ++i) {
                if (i) text += QLatin1Char(' ');
                text += QString::asprintf("%02X", f.data[i]);
            }
            return text;
        }
        default: break;
    }
    if (!m_decode) return {};
    net::Decoded d;
    net::decode(f, r.context, &m_maps, d);
    switch (column) {
        case ColKind: return QString::fromLatin1(net::kind_name(d.kind));
        // Node 0 stands for no particular node here, so the cell stays empty, matching the filter
        // where 0 means all nodes.
        case ColNode: return d.node ? QString::number(d.node) : QString();
        case ColText: return QString::fromLatin1(d.text);
        default: return {};
    }
}

int CTraceModel::Find(const QString &needle, int from) const {
    const int n = int(m_rows.size());
    // Starts one row after `from` and wraps, so `from` itself is tried last: with 5 rows and from
    // 3 the order is 4, 0, 1, 2, 3. From -1 starts at row 0. With no rows the loop does not run,
    // which also avoids the modulo by zero.
    for (int i = 1; i <= n; ++i) {
        const int row = (from + i) % n;
        // Ordered by cost: the meaning column needs a decode and is reached only when data and
        // identifier do not match.
        if (Text(row, ColData).contains(needle, Qt::CaseInsensitive) ||
            Text(row, ColId).contains(needle, Qt::CaseInsensitive) ||
            Text(row, ColText).contains(needle, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

int CTraceModel::rowCount(const QModelIndex &parent) const {
    // A table has no child rows, so a valid parent gets zero; columnCount() does the same.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CTraceModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColCount;
}

QVariant CTraceModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return Text(index.row(), index.column());
    return {};
}

QVariant CTraceModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char *const kTitles[ColCount] = {"Time (s)", "Dir",  "ID",   "Len",
                                                  "Data",     "Kind", "Node", "Meaning"};
    return section >= 0 && section < ColCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

// ---- window ----------------------------------------------------------------

CTraceWindow::CTraceWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("traceWindow"));
    setWindowTitle(QStringLiteral("Trace"));
    // Wall clock minus monotonic clock, in microseconds, taken once. Tick() adds it to the tap's
    // times, so later changes to the system clock cannot make the trace jump.
    m_epochOffset = QDateTime::currentMSecsSinceEpoch() * 1000 - plat_now_us();
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    layout->addLayout(bar);

    m_nodeFilter = new QComboBox;
    m_nodeFilter->setObjectName(QStringLiteral("nodeFilter"));
    m_nodeFilter->addItem(QStringLiteral("All nodes"), 0);
    // The item data carries the node number, 0 for all, and ApplyFilter() passes it on without
    // looking at the text.
    for (int n = 1; n <= 127; ++n) m_nodeFilter->addItem(QStringLiteral("Node %1").arg(n), n);
    m_kindFilter = new QComboBox;
    m_kindFilter->setObjectName(QStringLiteral("kindFilter"));
    m_kindFilter->addItem(QStringLiteral("All kinds"), -1);
    for (int k = 0; k < net::kKindCount; ++k)
        m_kindFilter->addItem(QString::fromLatin1(net::kind_name(net::Kind(k))), k);
    // Connected after the items are in: adding the first item to an empty combo box changes its
    // current index, and the slot would then use m_model, which is created further down.
    connect(m_nodeFilter, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(m_kindFilter, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    bar->addWidget(m_nodeFilter);
    bar->addWidget(m_kindFilter);

    m_decode = new QCheckBox(QStringLiteral("&Decode"));
    m_decode->setObjectName(QStringLiteral("decode"));
    m_decode->setChecked(true);
    // Connected after setChecked(true) for the same reason: the slot needs m_model. The filter
    // boxes are greyed out while decoding is off because Passes() ignores them then.
    connect(m_decode, &QCheckBox::toggled, this, [this](bool on) {
        m_model->SetDecoding(on);
        m_nodeFilter->setEnabled(on);
        m_kindFilter->setEnabled(on);
    });
    bar->addWidget(m_decode);
    m_pause = new QCheckBox(QStringLiteral("&Pause"));
    m_pause->setObjectName(QStringLiteral("pause"));
    connect(m_pause, &QCheckBox::toggled, this, [this](bool on) { SetPaused(on); });
    bar->addWidget(m_pause);

    // Creates a button, wires its click to the slot and appends it to the bar, so the order of the
    // calls is the order on screen.
    auto button = [&](const char *text, const char *name, auto slot) {
        auto *b = new QPushButton(QString::fromLatin1(text));
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
    };
    button("C&lear", "clear", [this] { OnClear(); });
    m_find = new QLineEdit;
    m_find->setObjectName(QStringLiteral("find"));
    m_find->setPlaceholderText(QStringLiteral("Find"));
    // Room for a few data bytes or a word of the meaning.
    m_find->setMinimumWidth(m_find->fontMetrics().horizontalAdvance(QStringLiteral("00 11 22 33 44")) +
                            24);
    connect(m_find, &QLineEdit::returnPressed, this, [this] { OnFind(); });
    bar->addWidget(m_find, 1);
    button("&Find next", "findNext", [this] { OnFind(); });
    button("Name P&DOs", "namePdos", [this] { UpdatePdoNames(); });
    button("&Plot PDO", "plotPdo", [this] { OnPlotPdo(); });
    button("&Save...", "save", [this] { Save(); });
    button("L&oad...", "load", [this] { Load(); });

    // Parented to the window, so Qt deletes the model with it.
    m_model = new CTraceModel(net::TraceStore::kDefaultCapacity, this);
    m_view = new QTableView;
    m_view->setObjectName(QStringLiteral("traceList"));
    m_view->setModel(m_model);
    m_view->verticalHeader()->hide();
    // Constant row heights: the view's cost does not grow with the rows.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each column as wide as its widest usual text and its title, so that
    // nothing is elided: times of a long trace, 29-bit identifiers, eight
    // data bytes, the longest kind.
    const QFontMetrics cells = m_view->fontMetrics();
    const QFontMetrics titles = m_view->horizontalHeader()->fontMetrics();
    const char *const widest[CTraceModel::ColText] = {"100000.000000", "TX", "ERR 1FFFFFFF", "Len",
                                         "00 00 00 00 00 00 00 00", "node guarding", "127"};
    // The last column is left out because it stretches over the remaining width. The others take
    // the wider of sample text and title, plus a margin of 16 pixels.
    for (int c = 0; c < CTraceModel::ColText; ++c) {
        const QString title = m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const int w = qMax(cells.horizontalAdvance(QString::fromLatin1(widest[c])),
                           titles.horizontalAdvance(title) + titles.averageCharWidth() * 2);
        m_view->setColumnWidth(c, w + 16);
    }
    layout->addWidget(m_view);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("status"));
    layout->addWidget(m_status);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("traceTimer"));
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    resize(qMax(900, sizeHint().width()), 480);
}

CTraceWindow::~CTraceWindow() {
    // The reader stays -1 if the window was never shown, and then there is nothing to close.
    if (m_reader >= 0) FrameTap::Close(m_reader);
}

void CTraceWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Opened at the first show and kept afterwards. The timer is not stopped on hiding, so
    // starting it again here just restarts its interval.
    if (m_reader < 0) m_reader = FrameTap::Open(kReaderFrames, true);
    m_timer->start(TICK_MS);
}

// Once open, the window goes on taking the frames while hidden, so that
// they are stamped when they come (where the transport gives no time stamp
// of its own) and the trace has no gap when it is shown again.
void CTraceWindow::hideEvent(QHideEvent *event) { QWidget::hideEvent(event); }

size_t CTraceWindow::Tick() {
    // Tick() may be called without the window having been shown, as in tests, so it opens the
    // reader itself.
    if (m_reader < 0) m_reader = FrameTap::Open(kReaderFrames, true);
    // Static to keep 4096 frames off the stack. The buffer is shared between calls, which is fine
    // as long as Tick() runs on one thread and is not re-entered.
    static CTapFrame frames[kBatch];
    std::vector<net::TraceRecord> records;
    // Done before reading, because a changed rate replaces the load meter and would discard frames
    // already added to it.
    FollowBitRate();
    size_t total = 0, n;
    // Reads until the tap has nothing left, so one tick takes in a backlog of several batches.
    while ((n = FrameTap::Read(m_reader, frames, kBatch)) > 0) {
        total += n;
        // Paused frames are still read, so that they do not pile up in the reader; they are
        // counted for the status line and dropped.
        if (m_pause->isChecked()) {
            m_skipped += n;
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            net::TraceRecord r;
            const CTapFrame &t = frames[i];
            r.time_us = t.TimeUs + m_epochOffset;
            r.frame.id = t.Id;
            r.frame.len = t.Length;
            r.frame.flags = uint8_t(((t.Flags & kTapExtended) ? FCAN_FLAG_EFF : 0) |
                                    ((t.Flags & kTapRemote) ? FCAN_FLAG_RTR : 0) |
                                    ((t.Flags & kTapError) ? FCAN_FLAG_ERR : 0));
            r.sent = (t.Flags & kTapSent) != 0;
            std::copy(t.Data, t.Data + 8, r.frame.data);
            // The meter gets the tap's monotonic time in nanoseconds, not the epoch time of the
            // record, because LoadText() asks for the load at plat_now_ns(). Error frames are left
            // out of the load.
            if (!(t.Flags & kTapError)) m_load.add(r.frame, t.TimeUs * 1000);
            records.push_back(r);
        }
    }
    if (!records.empty()) {
        // Follow the newest row only when the view is at the bottom.
        QScrollBar *bar = m_view->verticalScrollBar();
        // Must be read before the append: the new rows raise the maximum, and a view that was at
        // the bottom would no longer look so.
        m_follow = bar->value() >= bar->maximum();
        m_model->Store().append(records.data(), records.size());
        if (m_follow) m_view->scrollToBottom();
    }
    // The load figure moves on while the bus is quiet too.
    if (total || m_load.bitrate() != 0) ShowStatus();
    return total;
}

// Builds the line from the current counters; the dropped, skipped and lost parts appear once they
// are non-zero. Dropped frames fell out of the full store, lost ones are those the tap reports for
// this reader.
void CTraceWindow::ShowStatus() {
    const net::TraceStore &s = m_model->Store();
    QString text = QStringLiteral("%1 frames kept, %2 shown").arg(s.size()).arg(m_model->rowCount());
    if (s.dropped()) text += QStringLiteral(", %1 oldest dropped").arg(s.dropped());
    if (m_skipped) text += QStringLiteral(", %1 not kept while paused").arg(m_skipped);
    if (m_reader >= 0 && FrameTap::Dropped(m_reader))
        text += QStringLiteral(", %1 lost").arg(FrameTap::Dropped(m_reader));
    const QString load = LoadText();
    if (!load.isEmpty()) text += QStringLiteral(" — ") + load;
    // Tick() comes here up to a hundred times a second, so an unchanged text is not set again.
    if (m_status->text() != text) m_status->setText(text);
}

void CTraceWindow::FollowBitRate() {
    static const uint32_t kRates[] = CO_BAUD_BITRATES;
    CFerruleApp *app = CFerruleApp::Instance();
    uint32_t rate = 0;
    // The baud rate is an index into the table, so it is checked against the last index first. The
    // rate stays 0 when there is no initialized master, which makes LoadText() return nothing.
    if (app != nullptr && app->Master().IsInitialized() &&
        app->Master().GetBaudrate() <= CO_BAUD_INDEX_MAX)
        rate = kRates[app->Master().GetBaudrate()];
    // Replaced only on a change, as a new meter starts without the frames measured so far.
    if (rate != m_load.bitrate()) m_load = net::BusLoad(rate);
}

QString CTraceWindow::LoadText() {
    if (m_load.bitrate() == 0) return {};
    // The meter returns a fraction: 0.253 is shown as 25.3 %.
    return QStringLiteral("bus load %1 %").arg(m_load.load(plat_now_ns()) * 100.0, 0, 'f', 1);
}

// The check box itself holds the paused state. Setting it fires toggled, which calls back in here;
// the comparison ends that round trip.
void CTraceWindow::SetPaused(bool paused) {
    if (m_pause->isChecked() != paused) m_pause->setChecked(paused);
}

void CTraceWindow::OnClear() {
    // Clearing the store also resets the rows and the time origin through the observer hooks.
    m_model->Store().clear();
    m_skipped = 0;
    ShowStatus();
}

void CTraceWindow::ApplyFilter() {
    m_model->SetFilter(uint8_t(m_nodeFilter->currentData().toInt()),
                       m_kindFilter->currentData().toInt());
    ShowStatus();
}

void CTraceWindow::OnFind() {
    const QString needle = m_find->text();
    if (needle.isEmpty()) return;
    const QModelIndexList sel = m_view->selectionModel()->selectedRows();
    // The search continues after the selected row, so repeating it steps from match to match;
    // without a selection it starts at the top.
    const int row = m_model->Find(needle, sel.isEmpty() ? -1 : sel.first().row());
    if (row < 0) {
        m_status->setText(QStringLiteral("\"%1\" not found").arg(needle));
        return;
    }
    m_view->selectRow(row);
    m_view->scrollTo(m_model->index(row, 0));
}

// Writes the store and not the table, so frames hidden by the filter are saved too.
bool CTraceWindow::Save(const QString &given) {
    const QString path = given.isEmpty() ? CUiPrompt::SaveFileName(this, QStringLiteral("Save trace"),
                                                                  QStringLiteral("trace.log"),
                                                                  QString::fromLatin1(kLogFilter),
                                                                  QStringLiteral("log"))
                                         : given;
    if (path.isEmpty()) return false;
    const net::TraceStore &s = m_model->Store();
    std::string err;
    // The row range is inclusive; the check for an empty store keeps size() - 1 from wrapping
    // around.
    const bool ok = net::candump_write(path.toLocal8Bit().constData(), s, 0,
                                       s.empty() ? 0 : s.size() - 1, "can0", err);
    if (!ok)
        CUiPrompt::Message(this, QString::fromStdString(err), QMessageBox::Warning);
    return ok;
}

bool CTraceWindow::Load(const QString &given) {
    const QString path = given.isEmpty() ? CUiPrompt::OpenFileName(this, QStringLiteral("Load trace"),
                                                                  QString(),
                                                                  QString::fromLatin1(kLogFilter))
                                         : given;
    if (path.isEmpty()) return false;
    // Streamed: only the newest frames that the store keeps are held.
    const size_t keep = m_model->Store().capacity();
    std::deque<net::TraceRecord> records;
    uint64_t older = 0;
    net::CandumpSkips skips;
    std::string err;
    const QByteArray file = path.toLocal8Bit();
    const bool ok = net::candump_read_each(
        file.constData(),
        [&](const net::TraceRecord &r) {
            // A sliding window over the file: with a capacity of 3 and 5 frames in the file, the
            // last 3 remain and `older` ends at 2.
            records.push_back(r);
            if (records.size() > keep) {
                records.pop_front();
                ++older;
            }
        },
        skips, err);
    // Checked before the store is touched, so a file that cannot be read leaves the current trace
    // in place.
    if (!ok) {
        CUiPrompt::Message(this, QString::fromStdString(err), QMessageBox::Warning);
        return false;
    }
    SetPaused(true); // the loaded trace stays as it is
    m_model->Store().clear();
    std::vector<net::TraceRecord> batch;
    batch.reserve(std::min<size_t>(records.size(), kBatch * 16));
    while (!records.empty()) {
        batch.clear();
        // Records leave the deque as they are copied, so it shrinks while the store fills. Each
        // chunk reaches the view as a batch instead of row by row.
        while (!records.empty() && batch.size() < kBatch * 16) {
            batch.push_back(records.front());
            records.pop_front();
        }
        m_model->Store().append(batch.data(), batch.size());
    }
    ShowStatus();
    QString note;
    if (older) note = QStringLiteral("%1 older frames of the file not kept").arg(older);
    const std::string skipped = net::candump_skip_text(file.constData(), skips);
    if (!skipped.empty()) {
        if (!note.isEmpty()) note += QStringLiteral("; ");
        note += QString::fromStdString(skipped);
    }
    if (!note.isEmpty()) m_status->setText(m_status->text() + QStringLiteral(" — ") + note);
    return true;
}

// Reads the PDO settings of each open document's node and maps each identifier to a name and a
// list of values. The old maps are cleared first, so PDOs of closed documents do not linger.
// Documents without a node or with node number 0 are passed over.
void CTraceWindow::UpdatePdoNames() {
    CFerruleApp *app = CFerruleApp::Instance();
    if (!app) return;
    net::PdoMaps &maps = m_model->Maps();
    maps.clear();
    for (CFerruleDoc *doc : app->Documents()) {
        CCANopenNode *node = doc->Node();
        if (!node || doc->NodeId() == 0) continue;
        for (const std::string &name : PdoListTexts(doc->Model())) {
            const PdoLocation where = LocatePdo(doc->Model(), name);
            if (!where.found) continue;
            uint32_t cobId = 0;
            // Subindex 1 of the communication object holds the COB-ID; in CANopen its top bit set
            // means that the PDO is not in use.
            if (!node->ReadUnsigned32(where.commIndex, 1, &cobId) || (cobId & 0x80000000u)) continue;
            ::PdoMapping m;
            if (!node->ReadUnsigned8(where.mapIndex, 0, &m.count)) continue;
            // Subindex 0 held the number of entries, so entry i is at subindex i + 1. A failed
            // read leaves 0 in its place instead of giving up the whole PDO.
            for (int i = 0; i < m.Rows(); ++i)
                if (!node->ReadUnsigned32(where.mapIndex, uint8_t(i + 1), &m.values[i])) m.values[i] = 0;
            DescribeMapping(doc->Model(), m);
            net::PdoMapping named;
            named.name = name + " node " + std::to_string(doc->NodeId());
            for (int i = 0; i < m.Rows(); ++i) {
                net::PdoValue v;
                // A mapping entry packs index, subindex and length in bits: 0x60410010 is object
                // 0x6041, subindex 0, 16 bits.
                v.index = uint16_t(m.values[i] >> 16);
                v.sub = uint8_t(m.values[i] >> 8);
                v.bits = uint8_t(m.values[i]);
                v.type = uint16_t(m.types[i]);
                v.name = m.objects[i];
                named.values.push_back(v);
            }
            // Keyed by the low 11 bits, the same key OnPlotPdo() looks up.
            maps.set(uint16_t(cobId & 0x7FFu), named);
        }
    }
    // Filters unchanged, but the rebuild tests and shows the rows again with the new maps.
    m_model->SetFilter(uint8_t(m_nodeFilter->currentData().toInt()),
                       m_kindFilter->currentData().toInt());
}

void CTraceWindow::OnPlotPdo() {
    const QModelIndexList sel = m_view->selectionModel()->selectedRows();
    const net::PdoMapping *m = nullptr;
    uint16_t cobId = 0;
    if (!sel.isEmpty()) {
        // Under a filter the table row differs from the store row, hence the conversion through
        // StoreRow().
        const fcan_frame &f = m_model->Store().at(m_model->StoreRow(sel.first().row())).frame;
        cobId = uint16_t(f.id & 0x7FFu);
        // Extended frames are excluded because their low 11 bits can equal a PDO's identifier by
        // chance: 0x18000181 would be taken for 0x181.
        if (!(f.flags & FCAN_FLAG_EFF)) m = m_model->Maps().find(cobId);
    }
    CFerruleApp *app = CFerruleApp::Instance();
    if (!m || !app || !app->MainFrame()) {
        m_status->setText(QStringLiteral("Select a frame of a PDO named by \"Name PDOs\""));
        return;
    }
    CPlotWindow *plot = app->MainFrame()->PlotWindow();
    // Adds one plot entry per mapped value, told apart by its position in the mapping.
    for (size_t i = 0; i < m->values.size(); ++i) plot->AddPdoValue(cobId, *m, i);
}
