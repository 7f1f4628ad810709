/*
 * Lists the nodes heard on the bus and sends them NMT commands. A timer calls Tick(), which
 * empties the frame reader, passes the frames through the tracker into the node table and
 * refreshes the model the view shows. A scan enters the nodes that answered into the same table,
 * with names read over SDO, and activating a row opens the document of that node. NMT commands,
 * the scan and the identity reading ask CMasterGuard first; the scan also holds it, because it
 * lets events in while it runs.
 */
#include "app/ui/NetworkWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "app/online/FrameTap.h"
#include "app/online/NodeScan.h"
#include "app/ui/DlgConfigureNetwork.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/MasterGuard.h"
#include "app/ui/UiPrompt.h"
#include "masterapi/masterapi.h"
#include "platform/co_proto.h"
#include "platform/hrtime.h"

namespace {

// 65536 frames, the size given wherever this window opens its reader.
constexpr size_t kReaderFrames = 1 << 16;
// The quarter second holds for a TICK_MS of 10 (25 times 10 ms), so change the two together.
constexpr int kAgeTicks = 25; // ages redrawn every quarter second

} // namespace

// ---- model -----------------------------------------------------------------

void CNodeTableModel::Refresh(int64_t nowUs) {
    // Kept for the "Last heard" column, whose text is made when the view asks for it: all rows are
    // aged against the same moment.
    m_now = nowUs;
    const std::vector<uint8_t> nodes = m_table.nodes();
    // Only a changed list of nodes resets the model, as a reset costs the view its selection. With
    // the same nodes the cells are merely announced as changed.
    if (nodes != m_nodes) {
        beginResetModel();
        m_nodes = nodes;
        endResetModel();
    } else if (!m_nodes.empty()) {
        // Not reached with an empty list, for which the last row would be -1 and the index
        // invalid.
        emit dataChanged(index(0, 0), index(int(m_nodes.size()) - 1, ColCount - 1));
    }
}

int CNodeTableModel::rowCount(const QModelIndex &parent) const {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_nodes.size());
}

int CNodeTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColCount;
}

QString CNodeTableModel::Text(uint8_t node, int column) const {
    // Looked up by node-id, not by view row; data() has translated the row through `m_nodes`.
    const net::NodeRow &r = m_table.row(node);
    switch (column) {
        case ColNode: return QString::number(r.node_id);
        case ColName: return QString::fromStdString(r.name);
        case ColState:
            // Lost goes before the last known state, which would otherwise stay on show. A
            // negative state means none is known and leaves the cell empty.
            if (r.lost) return QStringLiteral("lost");
            return r.nmt_state < 0 ? QString() : QString::fromLatin1(net::nmt_state_text(r.nmt_state));
        case ColHeard: {
            // Microseconds to seconds: an age of 2340000 us reads "2.3 s". A node heard after the
            // last Refresh() would have a negative age and shows 0.0 s instead.
            const double s = double(m_now - r.last_heard_us) / 1e6;
            return QString::number(s < 0 ? 0 : s, 'f', 1) + QStringLiteral(" s");
        }
        case ColEmcyCount: return QString::number(r.emcy_count);
        case ColEmcy: {
            char text[256];
            return r.has_emcy ? QString::fromLatin1(net::emergency_text(r.last_emcy, text, sizeof text))
                              : QString();
        }
        default: return QString();
    }
}

QVariant CNodeTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_nodes.size())) return {};
    if (role == Qt::DisplayRole) return Text(m_nodes[size_t(index.row())], index.column());
    if (role == Qt::TextAlignmentRole && (index.column() == ColNode || index.column() == ColHeard ||
                                          index.column() == ColEmcyCount))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CNodeTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by section, so the titles must stand in the order of the Col constants. A new column
    // needs a title here and a case in Text().
    static const char *const kTitles[ColCount] = {"Node", "Name", "State", "Last heard",
                                                  "Emergencies", "Last emergency"};
    return section >= 0 && section < ColCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

// ---- window ----------------------------------------------------------------

CNetworkWindow::CNetworkWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("networkWindow"));
    setWindowTitle(QStringLiteral("Network"));
    auto *layout = new QGridLayout(this);
    m_model = new CNodeTableModel(this);
    m_view = new QTableView;
    m_view->setObjectName(QStringLiteral("nodeList"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    // Holds until CMainFrame::OnNetworkWindow() calls ShowCellsWhole(), which turns the stretching
    // off again.
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click or Return on a row: the document of that node.
    connect(m_view, &QTableView::activated, this,
            [this](const QModelIndex &i) { OpenDescription(m_model->NodeAt(i.row())); });
    // Seven columns: the labels, the five commands and, last, the scan and configure buttons.
    layout->addWidget(m_view, 0, 0, 1, 7);

    // Each entry makes a button in both rows; "start" becomes the object names "startOne" and
    // "startAll".
    struct Command {
        const char *text, *name;
        uint8_t cs;
    } const commands[] = {{"Start", "start", CO_NMT_CS_START},
                          {"Stop", "stop", CO_NMT_CS_STOP},
                          {"Pre-operational", "preop", CO_NMT_CS_ENTER_PREOP},
                          {"Reset node", "resetNode", CO_NMT_CS_RESET_NODE},
                          {"Reset communication", "resetComm", CO_NMT_CS_RESET_COMM}};
    layout->addWidget(new QLabel(QStringLiteral("Selected node:")), 1, 0);
    layout->addWidget(new QLabel(QStringLiteral("All nodes:")), 2, 0);
    int column = 1;
    for (const Command &c : commands) {
        // A copy for the lambdas, which run long after the loop and its array are gone.
        const uint8_t cs = c.cs;
        auto *one = new QPushButton(QString::fromLatin1(c.text));
        one->setObjectName(QLatin1String(c.name) + QStringLiteral("One"));
        // With no row selected SelectedNode() gives 0, which in an NMT command addresses all
        // nodes. Without this test the button for one node would command the whole network.
        connect(one, &QPushButton::clicked, this, [this, cs] {
            if (uint8_t n = SelectedNode()) SendNmt(cs, n);
        });
        auto *all = new QPushButton(QString::fromLatin1(c.text));
        all->setObjectName(QLatin1String(c.name) + QStringLiteral("All"));
        connect(all, &QPushButton::clicked, this, [this, cs] { SendNmt(cs, 0); });
        layout->addWidget(one, 1, column);
        layout->addWidget(all, 2, column);
        ++column;
    }
    auto *scan = new QPushButton(QStringLiteral("&Scan"));
    scan->setObjectName(QStringLiteral("scan"));
    connect(scan, &QPushButton::clicked, this, [this] { OnScan(); });
    layout->addWidget(scan, 1, column);
    auto *configure = new QPushButton(QStringLiteral("Con&figure network..."));
    configure->setObjectName(QStringLiteral("configureNetwork"));
    connect(configure, &QPushButton::clicked, this, [this] { OnConfigureNetwork(); });
    layout->addWidget(configure, 2, column);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("status"));
    layout->addWidget(m_status, 3, 0, 1, 7);
    m_bus = new QLabel;
    m_bus->setObjectName(QStringLiteral("busState"));
    m_bus->setWordWrap(true);
    layout->addWidget(m_bus, 4, 0, 1, 7);

    // Only set up here; showEvent() starts it.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("networkTimer"));
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    resize(820, 360);
}

CNetworkWindow::~CNetworkWindow() {
    if (m_reader >= 0) FrameTap::Close(m_reader);
}

// The window listens while it is shown.
void CNetworkWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A reader that is already open is kept, so showing the window again loses no frames that came
    // while it was hidden.
    if (m_reader < 0) m_reader = FrameTap::Open(kReaderFrames, true);
    m_timer->start(TICK_MS);
}

// Once open it goes on following the bus while hidden: the frames are
// stamped as they come and the table is current when it is shown again.
void CNetworkWindow::hideEvent(QHideEvent *event) { QWidget::hideEvent(event); }

void CNetworkWindow::Tick() {
    // Tried again at each tick as long as there is no reader.
    if (m_reader < 0) m_reader = FrameTap::Open(kReaderFrames, true);
    CTapFrame frames[256];
    net::NodeTable &table = m_model->Table();
    // Compared after the frames and table.tick() below, so that a change from either one redraws
    // the table.
    const uint64_t before = table.changes();
    size_t n;
    // Reads until nothing is left: 600 waiting frames come as 256, 256 and 88, and a fourth read
    // returns 0 and ends the loop.
    while ((n = FrameTap::Read(m_reader, frames, 256)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            const CTapFrame &t = frames[i];
            fcan_frame f{};
            f.id = t.Id;
            f.len = t.Length;
            // The tap has flag bits of its own, while tracker, decoder and table take an
            // fcan_frame; each bit is therefore translated singly.
            f.flags = uint8_t(((t.Flags & kTapExtended) ? FCAN_FLAG_EFF : 0) |
                              ((t.Flags & kTapRemote) ? FCAN_FLAG_RTR : 0) |
                              ((t.Flags & kTapError) ? FCAN_FLAG_ERR : 0));
            std::copy(t.Data, t.Data + 8, f.data);
            // Error frames tell about the bus and not about a node: they go to the bus line and
            // skip both tracker and table.
            if (f.flags & FCAN_FLAG_ERR) {
                net::Decoded d;
                net::decode(f, 0, nullptr, d);
                m_bus->setText(QStringLiteral("Bus: %1").arg(QString::fromLatin1(d.text)));
                continue;
            }
            // The tracker sees this program's own frames too. Moving the test for sent frames
            // above this line would hide half of each exchange from it.
            const uint8_t context = m_tracker.observe(f);
            // The table is about what the nodes send, not this program.
            if (!(t.Flags & kTapSent)) table.feed(f, context, t.TimeUs);
        }
    }
    const int64_t now = plat_now_us();
    // Comes after the feeding, so that frames which have already arrived count before the table
    // judges the time.
    table.tick(now);
    // Counted in a statement of its own: inside the condition below, || would skip the increment
    // whenever the table had changed.
    const bool ageTick = ++m_ticks % kAgeTicks == 0;
    if (table.changes() != before || ageTick) {
        // Taken before Refresh(), and as a node-id, because rows move: when node 3 joins nodes 2
        // and 5, node 5 goes from row 1 to row 2.
        const uint8_t selected = SelectedNode();
        m_model->Refresh(now);
        // A reset model forgets the selection: keep it on its node.
        if (selected && m_view->selectionModel()->selectedRows().isEmpty()) {
            const std::vector<uint8_t> nodes = table.nodes();
            for (size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i] == selected) m_view->selectRow(int(i));
        }
    }
}

// Returns 0 for no selection, which is no valid id of a single node; callers have to test for it
// before sending.
uint8_t CNetworkWindow::SelectedNode() const {
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : m_model->NodeAt(rows.first().row());
}

void CNetworkWindow::SendNmt(uint8_t command, uint8_t node) {
    if (!CMasterGuard::Free(this)) return;
    int32_t ok = 0;
    switch (command) {
        case CO_NMT_CS_START: ok = CANopenStartRemoteNode(node); break;
        case CO_NMT_CS_STOP: ok = CANopenStopRemoteNode(node); break;
        case CO_NMT_CS_ENTER_PREOP: ok = CANopenEnterPreOperationalState(node); break;
        case CO_NMT_CS_RESET_NODE: ok = CANopenResetNode(node); break;
        case CO_NMT_CS_RESET_COMM: ok = CANopenResetCommunication(node); break;
        default: return;
    }
    // Node 0 is the broadcast address here as well, hence the other wording.
    const QString target = node ? QStringLiteral("node %1").arg(node) : QStringLiteral("all nodes");
    // Nodes do not confirm NMT commands, so the text claims no more than the sending. Command 80h
    // to node 5 reads "NMT command 80h sent to node 5".
    m_status->setText(ok ? QStringLiteral("NMT command %1h sent to %2")
                               .arg(QString::asprintf("%02X", command), target)
                         : QStringLiteral("The NMT command to %1 could not be sent (error %2)")
                               .arg(target)
                               .arg(CANopenGetLastError()));
}

namespace {

// Progress of a scan in a dialog with Cancel; events go on meanwhile.
class ScanProgress : public CScanProgress {
public:
    explicit ScanProgress(QWidget *parent)
        : m_dialog(QStringLiteral("Scanning node-ids 1 to 127..."), QStringLiteral("Cancel"), 0,
                   100, parent) {
        m_dialog.setObjectName(QStringLiteral("scanProgress"));
        m_dialog.setWindowTitle(QStringLiteral("Ferrule"));
        // Keeps the user's input from the other windows while Report() processes events in the
        // middle of the scan.
        m_dialog.setWindowModality(Qt::ApplicationModal);
        // A scan expected to take less than 300 ms shows no dialog.
        m_dialog.setMinimumDuration(300);
    }
    bool Report(int percent) override {
        m_dialog.setValue(percent);
        // Lets the click on Cancel arrive. Timers fire here too, which is why OnScan() holds the
        // guard.
        QApplication::processEvents();
        return !m_dialog.wasCanceled();
    }

private:
    QProgressDialog m_dialog;
};

} // namespace

void CNetworkWindow::OnScan() {
    if (!CMasterGuard::Free(this)) return;
    // Must come after Free(): the hold counts as busy itself, so in the other order the scan would
    // refuse to start each time.
    CMasterGuard::Hold hold;
    if (m_reader < 0) m_reader = FrameTap::Open(kReaderFrames);
    // Whatever the bus said before the scan first.
    Tick();
    CFerruleApp *app = CFerruleApp::Instance();
    const uint16_t timeout = app ? app->Master().GetSDOTimeout() : 100;
    CNodeScan scan;
    ScanProgress progress(this);
    const bool complete = scan.Run(1, 127, nullptr, timeout, 0, &progress);
    // The frames the scan read reached this window's reader as well.
    Tick();
    net::NodeTable &table = m_model->Table();
    const int64_t now = plat_now_us();
    // Runs after a cancelled scan as well, so the nodes found up to then are kept. The names are
    // read with the guard still held.
    for (uint8_t n : scan.Found()) {
        table.add(n, now);
        table.set_device_type(n, scan.DeviceType(n));
        ReadName(n);
    }
    m_model->Refresh(now);
    m_status->setText(QStringLiteral("%1: %2 node(s) answered")
                          .arg(complete ? QStringLiteral("Scan complete") : QStringLiteral("Scan cancelled"))
                          .arg(scan.Found().size()));
}

void CNetworkWindow::OnConfigureNetwork() {
    const QString path = CUiPrompt::OpenFileName(
        this, QStringLiteral("Configure network"), QString(),
        QStringLiteral("Network projects (*.cpj);;All files (*)"));
    if (path.isEmpty()) return;
    CProject project;
    std::string error;
    std::vector<CDlgConfigureNetwork::Node> nodes;
    bool ok = ReadProject(path.toStdString(), project, error);
    // Stops at the first node whose expectation cannot be read; one bad DCF rejects the whole
    // project before the dialog opens.
    for (size_t i = 0; ok && i < project.Nodes.size(); ++i) {
        CDlgConfigureNetwork::Node n;
        n.node = project.Nodes[i];
        n.dcf = ProjectDcfPath(path.toStdString(), n.node);
        ok = netcfg::ReadExpectation(n.dcf, n.node.NodeId, n.expectation, error);
        // The message gets the node's number in front, as in "node 5: ...", since the user chose
        // only the project file.
        if (!ok) error = "node " + std::to_string(n.node.NodeId) + ": " + error;
        nodes.push_back(std::move(n));
    }
    if (!ok) {
        CUiPrompt::Message(this,
                           QStringLiteral("The project cannot be used:\n%1")
                               .arg(QString::fromStdString(error)),
                           QMessageBox::Warning);
        return;
    }
    CDlgConfigureNetwork dlg(project, std::move(nodes), this);
    CUiPrompt::Exec(&dlg);
}

// The name of a node: its device name (1008h), else its identity.
void CNetworkWindow::ReadName(uint8_t node) {
    uint8_t buf[256] = {};
    // Goes in as the room and comes back as the length read. At most 255 of the 256 bytes are
    // asked for.
    int16_t len = int16_t(sizeof buf - 1);
    std::string name;
    if (CANopenReadSDO(node, CO_IDX_DEVICE_NAME, 0, &len, buf, int16_t(sizeof buf - 1)) && len > 0)
        name.assign(reinterpret_cast<const char *>(buf), size_t(len));
    uint32_t vendor = 0, product = 0;
    // The identity is read only when there is no device name, and serves as a name only if both
    // numbers could be read.
    if (name.empty() &&
        CANopenReadUnsigned32(node, CO_IDX_IDENTITY, CO_SUB_IDENTITY_VENDOR, &vendor) &&
        CANopenReadUnsigned32(node, CO_IDX_IDENTITY, CO_SUB_IDENTITY_PRODUCT, &product))
        name = QString::asprintf("vendor %08Xh product %08Xh", vendor, product).toStdString();
    while (!name.empty() && name.back() == '\0') name.pop_back();
    // May be empty, when the node gave neither a name nor an identity.
    m_model->Table().set_name(node, name);
    // The heartbeat period the node announces: when a node is lost.
    uint16_t producer = 0;
    // If the object cannot be read, the table keeps the time it has.
    if (CANopenReadUnsigned16(node, CO_IDX_HEARTBEAT_PRODUCER, 0, &producer))
        m_model->Table().set_producer_time(node, producer);
}

void CNetworkWindow::OpenDescription(uint8_t node) {
    if (node == 0) return;
    CFerruleApp *app = CFerruleApp::Instance();
    if (!app) return;
    // A node with an open document needs no bus service, so this comes before the guard and works
    // during a transfer too.
    if (CFerruleDoc *doc = app->DocumentOfNode(node)) {
        app->ActivateDocument(doc);
        return;
    }
    if (!CMasterGuard::Free(this)) return;
    uint32_t vendor = 0, product = 0;
    // Unless both numbers are read, no recent file is tried and the user is asked for one.
    const bool identity =
        CANopenReadUnsigned32(node, CO_IDX_IDENTITY, CO_SUB_IDENTITY_VENDOR, &vendor) &&
        CANopenReadUnsigned32(node, CO_IDX_IDENTITY, CO_SUB_IDENTITY_PRODUCT, &product);
    QString path;
    if (identity) {
        for (const QString &recent : app->RecentFiles()) {
            // The list may name files that have since been moved or deleted; these and unreadable
            // ones are passed over without a message.
            if (!QFileInfo::exists(recent)) continue;
            // A new object for each file, so that nothing of one description is left when the next
            // is read.
            CCANopen description;
            if (!ReadDescriptionFile(recent.toStdString(), description)) continue;
            const CCANopenDeviceInfo *info = description.GetDeviceInfo();
            // Vendor and product number must both agree, and the first such file in the list is
            // taken.
            if (info && info->GetVendorNumber() == vendor && info->GetProductNumber() == product) {
                path = recent;
                break;
            }
        }
    }
    if (path.isEmpty())
        path = CUiPrompt::OpenFileName(
            this, QStringLiteral("Description of node %1").arg(node), QString(),
            QStringLiteral("Device descriptions (*.eds *.dcf *.xml *.xdd *.xdc *.xpd);;All files (*)"));
    // Still empty when the user cancelled the file dialog; then nothing is opened.
    if (!path.isEmpty()) app->OpenDocumentForNode(path, node);
}
