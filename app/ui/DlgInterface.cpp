/*
 * Lets the user pick a CAN board from a tree and enter the parameters its slot type needs.
 * FillTree builds the rows from the board catalogue and ends in OnSelect, which shows the board's
 * texts and, through ShowSlotType, the controls that fit. The catalogue keeps a current list and a
 * selected board between calls, so a position stored in a row belongs to the list last requested.
 * m_stored holds the settings to compare with; TakeValues writes m_result once the fields pass
 * their check, and both OK and "Apply now" go through it.
 */
#include "app/ui/DlgInterface.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/ui/FerruleCommands.h"
#include "app/ui/UiPrompt.h"
#include "boardcat/boardcat.h"

namespace {

// Marks for rows that are no boards. Both are negative, so OnSelect, which returns for a position
// below 0, ignores them; board rows carry their catalogue position, which starts at 0.
constexpr int kRootData = -2;
constexpr int kVendorData = -1;

QLineEdit *readOnly(const char *name) {
    auto *e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}

// The table has no end mark: n has to be its length at most, as the loop reads texts[0] to texts[n
// - 1].
QComboBox *dropList(const char *name, const char *const *texts, int n) {
    auto *c = new QComboBox;
    c->setObjectName(QLatin1String(name));
    for (int i = 0; i < n; ++i) c->addItem(QLatin1String(texts[i]));
    return c;
}

// Reads an integer for a range check; false when the text is no integer.
bool readInt(const QString &text, long &value) {
    bool ok = false;
    // A failed conversion sets value to 0 and does not keep what the caller had: " 42 " gives 42
    // and true, "4x" gives 0 and false.
    value = text.trimmed().toLong(&ok, 10);
    return ok;
}

} // namespace

// Starts a new vendor row whenever the vendor differs from that of the board before. Boards of one
// vendor therefore have to be neighbours in the list: vendors A, A, B, A make three vendor rows,
// two of them named A.
void AddBoardItems(QTreeWidgetItem *root, const QList<CCatalogueBoard> &boards) {
    QTreeWidgetItem *vendorItem = nullptr;
    for (const CCatalogueBoard &b : boards) {
        if (!vendorItem || vendorItem->text(0) != b.vendor) {
            vendorItem = new QTreeWidgetItem(root, QStringList(b.vendor));
            vendorItem->setData(0, Qt::UserRole, kVendorData);
        }
        auto *item = new QTreeWidgetItem(vendorItem, QStringList(b.board));
        // The position in the catalogue, not the row number; the two differ when a board was left
        // out of the list.
        item->setData(0, Qt::UserRole, b.position);
    }
}

CIpAddressEdit::CIpAddressEdit(QWidget *parent) : QWidget(parent) {
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        m_fields[i] = new QLineEdit;
        m_fields[i]->setObjectName(QStringLiteral("ip%1").arg(i));
        // The validator belongs to its field. It also makes an empty field count as not
        // acceptable, which IsComplete relies on.
        m_fields[i]->setValidator(new QIntValidator(0, 255, m_fields[i]));
        m_fields[i]->setMaxLength(3);
        m_fields[i]->setAlignment(Qt::AlignCenter);
        m_fields[i]->setMaximumWidth(44);
        l->addWidget(m_fields[i]);
        if (i < 3) l->addWidget(new QLabel(QStringLiteral(".")));
    }
}

// The first field gets the highest byte: 0xC0A80001 is shifted by 24, 16, 8 and 0 bits and shows
// 192.168.0.1.
void CIpAddressEdit::SetAddress(uint32_t a) {
    for (int i = 0; i < 4; ++i) m_fields[i]->setText(QString::number((a >> (24 - 8 * i)) & 0xFF));
}

// False as soon as one field is empty or above 255. Address does not tell this, so it has to be
// asked first.
bool CIpAddressEdit::IsComplete() const {
    for (QLineEdit *f : m_fields)
        if (!f->hasAcceptableInput()) return false;
    return true;
}

// The reverse of SetAddress: each field moves the earlier ones up by 8 bits, so 192, 168, 0, 1
// gives 0xC0A80001. An empty field counts as 0.
uint32_t CIpAddressEdit::Address() const {
    uint32_t a = 0;
    for (QLineEdit *f : m_fields) a = (a << 8) | (f->text().toUInt() & 0xFF);
    return a;
}

// Works on its own copy of the stored settings. The order matters: the controls are made first,
// then the tree is filled, which already shows a board in them, then the stored values are put in,
// and the change signals are connected last.
CDlgInterface::CDlgInterface(const CInterfaceConfig &stored, QWidget *parent)
    : QDialog(parent), m_stored(stored) {
    setObjectName(QStringLiteral("dlgInterface"));
    setWindowTitle(QStringLiteral("CAN - Controller Area Network"));
    // The baud-rate list has nine entries, 0 to 8. An index beyond them, such as 9, becomes 7
    // before m_result is copied, so the result starts with a valid index as well.
    if (m_stored.Baudrate > 8) m_stored.Baudrate = 7;
    m_result = m_stored;

    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("boardTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumWidth(240);
    // Long board names scroll sideways instead of being cut.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    auto *ifBox = new QGroupBox(QStringLiteral("Interface"));
    auto *ifForm = new QFormLayout(ifBox);
    ifForm->addRow(QStringLiteral("Board:"), m_board = readOnly("board"));
    ifForm->addRow(QStringLiteral("Vendor:"), m_vendor = readOnly("vendor"));
    ifForm->addRow(QStringLiteral("Libraries:"), m_libraries = readOnly("libraries"));

    auto *parBox = new QGroupBox(QStringLiteral("Parameters"));
    auto *grid = new QGridLayout(parBox);
    auto *baudLabel = new QLabel(QStringLiteral("&Baud rate:"));
    m_baud = dropList("baudrate", kInterfaceBaudrates, 9);
    baudLabel->setBuddy(m_baud);
    grid->addWidget(baudLabel, 0, 0);
    grid->addWidget(m_baud, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("kBit/s")), 0, 2);
    auto *nodeLabel = new QLabel(QStringLiteral("Node-&Id.:"));
    m_nodeId = new QSpinBox;
    m_nodeId->setObjectName(QStringLiteral("nodeId"));
    m_nodeId->setRange(0, 127);
    nodeLabel->setBuddy(m_nodeId);
    grid->addWidget(nodeLabel, 1, 0);
    grid->addWidget(m_nodeId, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("0,..,127")), 1, 2);

    // Row 1: address, parallel port, serial port or IP address.
    m_label1 = new QLabel;
    m_label1->setObjectName(QStringLiteral("label1"));
    m_note1 = new QLabel;
    m_note1->setObjectName(QStringLiteral("note1"));
    m_address = new QLineEdit;
    m_address->setObjectName(QStringLiteral("address"));
    m_lpt = dropList("lptPort", kInterfaceLptPorts, 9);
    m_comm = dropList("commPort", kInterfaceCommPorts, 9);
    m_ip = new CIpAddressEdit;
    m_ip->setObjectName(QStringLiteral("ipAddress"));
    auto *row1 = new QHBoxLayout;
    // The four controls share one grid cell; ShowSlotType shows at most one of them at a time.
    for (QWidget *w : {static_cast<QWidget *>(m_address), static_cast<QWidget *>(m_lpt),
                       static_cast<QWidget *>(m_comm), static_cast<QWidget *>(m_ip)})
        row1->addWidget(w);
    grid->addWidget(m_label1, 2, 0);
    grid->addLayout(row1, 2, 1);
    grid->addWidget(m_note1, 2, 2);

    // Row 2: interrupt, serial baud or TCP port (edit with up/down buttons).
    m_label2 = new QLabel;
    m_label2->setObjectName(QStringLiteral("label2"));
    m_note2 = new QLabel;
    m_note2->setObjectName(QStringLiteral("note2"));
    m_interrupt = new QLineEdit;
    m_interrupt->setObjectName(QStringLiteral("interrupt"));
    m_commBaud = dropList("commBaud", kInterfaceSerialBauds, 13);
    m_tcpPortBox = new QWidget;
    auto *portLayout = new QHBoxLayout(m_tcpPortBox);
    portLayout->setContentsMargins(0, 0, 0, 0);
    portLayout->setSpacing(0);
    m_tcpPort = new QLineEdit;
    m_tcpPort->setObjectName(QStringLiteral("tcpPort"));
    portLayout->addWidget(m_tcpPort);
    for (int step : {1, -1}) {
        auto *b = new QToolButton;
        b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setAutoRepeat(true);
        portLayout->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, step] {
            // A text that is no number counts as 0, so a step up gives 1. The bounds hold the port
            // at 0 and 65535 when stepping past either end.
            long v = 0;
            readInt(m_tcpPort->text(), v);
            m_tcpPort->setText(QString::number(qBound(0L, v + step, 65535L)));
        });
    }
    auto *row2 = new QHBoxLayout;
    for (QWidget *w :
         {static_cast<QWidget *>(m_interrupt), static_cast<QWidget *>(m_commBaud), m_tcpPortBox})
        row2->addWidget(w);
    grid->addWidget(m_label2, 3, 0);
    grid->addLayout(row2, 3, 1);
    grid->addWidget(m_note2, 3, 2);

    m_installed = new QCheckBox(QStringLiteral("&List only installed interface boards"));
    m_installed->setObjectName(QStringLiteral("installedOnly"));

    auto *buttons = new QDialogButtonBox(Qt::Vertical);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel"));
    m_apply = buttons->addButton(QStringLiteral("Apply now"), QDialogButtonBox::ApplyRole);
    m_apply->setObjectName(QStringLiteral("applyNow"));
    QPushButton *addRemote =
        buttons->addButton(QStringLiteral("Add remote bus\u2026"), QDialogButtonBox::ActionRole);
    addRemote->setObjectName(QStringLiteral("addRemoteBus"));
    connect(addRemote, &QPushButton::clicked, this, &CDlgInterface::AskRemoteBus);
    QPushButton *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    connect(ok, &QPushButton::clicked, this, &CDlgInterface::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &CDlgInterface::ApplyNow);
    connect(help, &QPushButton::clicked, this, [this] { ShowHelp(this); });

    // The same least width for the three texts, so a board name of usual length can be read
    // without scrolling.
    for (QLineEdit *e : {m_board, m_vendor, m_libraries}) e->setMinimumWidth(260);
    m_missing = new QLabel;
    m_missing->setObjectName(QStringLiteral("notInstalled"));
    m_missing->setWordWrap(true);
    m_missing->hide();
    auto *right = new QVBoxLayout;
    right->addWidget(m_missing);
    right->addWidget(ifBox);
    right->addWidget(parBox);
    right->addWidget(m_installed);
    right->addStretch();
    auto *top = new QHBoxLayout(this);
    // A wider dialog widens the tree; the fields keep their room.
    top->addWidget(m_tree, 1);
    top->addLayout(right, 0);
    top->addWidget(buttons);

    // 1. Every parameter control hidden and empty, "Apply now" disabled.
    ShowSlotType(0);
    m_apply->setEnabled(false);
    // 2.-4. The tree, with the stored board selected.
    m_installed->setChecked(m_installedOnly);
    // FillTree falls back to the first board when the stored one is missing. Only with the list of
    // installed boards does that mean the board is not installed, so only then is another one
    // proposed.
    if (!FillTree(QString::fromLatin1(m_stored.BoardName.c_str()),
                  QString::fromLatin1(m_stored.VendorName.c_str())) &&
        m_installedOnly)
        ProposeInstalled();
    // 5. The stored values.
    m_filling = true;
    // The helpers turn stored values into list positions; the address, port and interrupt are put
    // in as text instead.
    m_baud->setCurrentIndex(InterfaceBaudrateListPosition(m_stored.Baudrate));
    m_lpt->setCurrentIndex(InterfacePortListPosition(true, m_stored.LptPort));
    m_comm->setCurrentIndex(InterfacePortListPosition(false, m_stored.CommPort));
    m_commBaud->setCurrentIndex(InterfaceSerialBaudListPosition(m_stored.CommBaud));
    m_ip->SetAddress(m_stored.TcpAddr);
    m_tcpPort->setText(QString::fromStdString(InterfaceDecimalText(m_stored.TcpPort)));
    m_address->setText(QString::fromStdString(InterfaceAddressText(m_stored.Address)));
    m_interrupt->setText(QString::fromStdString(InterfaceDecimalText(m_stored.Interrupt)));
    m_filling = false;

    // Connected after the filling, so the stored values do not count as changes. The selections
    // made until now reached OnSelect by direct calls.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item) { OnSelect(item); });
    // activated comes from the user's choice alone, unlike currentIndexChanged, which a
    // setCurrentIndex in the code would raise too.
    for (QComboBox *c : {m_baud, m_lpt, m_comm, m_commBaud})
        connect(c, &QComboBox::activated, this, &CDlgInterface::OnChanged);
    for (QLineEdit *e : {m_address, m_interrupt})
        connect(e, &QLineEdit::textEdited, this, &CDlgInterface::OnChanged);
    connect(m_installed, &QCheckBox::clicked, this, &CDlgInterface::SetInstalledOnly);

    // Remote buses announce themselves every few seconds: the catalogue
    // listens without waiting, and the tree gains their rows as they are
    // heard, so the dialog never waits for a beacon.
    m_remoteHeard = CANopenListenRemoteBuses(0);
    // The dialog is the timer's parent, so the listening ends with it.
    auto *listen = new QTimer(this);
    connect(listen, &QTimer::timeout, this, &CDlgInterface::ListenForRemoteBuses);
    listen->start(1000);
}

// Runs once a second. The tree is rebuilt only when the number of buses heard differs from the
// last one, since a rebuild closes vendor rows the user has opened.
void CDlgInterface::ListenForRemoteBuses() {
    const int heard = CANopenListenRemoteBuses(0);
    if (heard == m_remoteHeard) return;
    m_remoteHeard = heard;
    // The same board stays picked, and edits made so far stay to apply.
    const bool apply = m_apply->isEnabled();
    FillTree(m_board->text(), m_vendor->text());
    // FillTree runs OnSelect, which sets the button from the board and vendor alone and would so
    // forget an edited baud rate.
    if (apply) m_apply->setEnabled(true);
}

// Asks for the text only; AddRemoteBus does the work and can be called without this prompt.
void CDlgInterface::AskRemoteBus() {
    QDialog ask(this);
    ask.setObjectName(QStringLiteral("dlgRemoteBus"));
    ask.setWindowTitle(QStringLiteral("Add remote bus"));
    auto *form = new QFormLayout(&ask);
    auto *text = new QLineEdit(QStringLiteral("socketcand:"));
    text->setObjectName(QStringLiteral("remoteBus"));
    text->setMinimumWidth(320);
    form->addRow(
        new QLabel(QStringLiteral("A bus that a socketcand server offers, as\n"
                                  "socketcand:HOST[:PORT]/BUS (port 29536 when left out):")));
    form->addRow(QStringLiteral("&Bus:"), text);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(box);
    connect(box, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    // Anything but OK leaves the catalogue and the tree as they are.
    if (CUiPrompt::Exec(&ask) != QDialog::Accepted) return;
    AddRemoteBus(text->text());
}

// Adds the bus to the catalogue, rebuilds the tree and selects the new row. When the catalogue
// refuses the text, its reason is shown, the tree stays as it is and the result is false.
bool CDlgInterface::AddRemoteBus(const QString &text) {
    const QByteArray bytes = text.trimmed().toLatin1();
    const int32_t type = CANopenAddRemoteBus(bytes.constData());
    if (type < 0) {
        CUiPrompt::Message(this,
                           QStringLiteral("The remote bus was not added: %1")
                               .arg(QString::fromLatin1(CANopenGetRemoteBusError())),
                           QMessageBox::Warning);
        return false;
    }
    // Its row: the catalogue names it as it lists it.
    const int32_t count =
        m_installedOnly ? CANopenListInstalledBoards(1) : CANopenListSupportedBoards(1);
    QString name;
    // Walks the list under the same filter that FillTree will use. Both the library and the board
    // type have to match, as the type alone is compared within one library.
    for (int32_t pos = 0; pos < count; ++pos) {
        CANopenSelectBoard(pos);
        if (CANopenGetLibrary() == 500 && CANopenGetBoardType() == type)
            name = QString::fromLatin1(CANopenGetBoardName());
    }
    // The vendor has to be spelled as in the catalogue, because FillTree compares both texts
    // exactly; without a match it selects the first board.
    FillTree(name, QStringLiteral("Linux SocketCAN"));
    return true;
}

QString CDlgInterface::BoardText() const { return m_board->text(); }
QString CDlgInterface::VendorText() const { return m_vendor->text(); }
QString CDlgInterface::LibrariesText() const { return m_libraries->text(); }

namespace {

// The SocketCAN rows of the catalogue: the kernel's CAN interfaces by name
// under this vendor, and the virtual bus.
const QString kSocketCanVendor = QStringLiteral("Linux SocketCAN");
// Compared with the row's text in ProposeInstalled, so it has to equal the catalogue's board name.
const QString kVirtualBus = QStringLiteral("Virtual bus");

// Whether the kernel's network interface `name` is up (IFF_UP in its flags).
bool InterfaceUp(const QString &name) {
    // The variable replaces the usual directory when it is set and not empty.
    QString dir = qEnvironmentVariable("FERRULE_SYSFS_NET");
    if (dir.isEmpty()) dir = QStringLiteral("/sys/class/net");
    QFile f(dir + u'/' + name + QStringLiteral("/flags"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    bool ok = false;
    // The file holds a hexadecimal text with a line end: "0x1003" has bit 0 set and means up,
    // "0x1002" does not. Base 16 accepts the "0x" in front.
    const uint flags = QString::fromLatin1(f.read(32)).trimmed().toUInt(&ok, 16);
    // A file that cannot be opened or read as a number counts as an interface that is down.
    return ok && (flags & 0x1u) != 0;
}

} // namespace

// The stored board is not installed here (a fresh machine keeps the
// profile's default, a serial converter): a SocketCAN interface that is up
// is proposed instead, else the virtual bus, and a note says so.  Nothing
// is taken until the user confirms with OK.
void CDlgInterface::ProposeInstalled() {
    QTreeWidgetItem *root = m_tree->topLevelItem(0);
    QTreeWidgetItem *up = nullptr, *virtualBus = nullptr;
    // Looks through the SocketCAN vendor rows and keeps the first interface that is up and the
    // first virtual bus. Once one is up, InterfaceUp is no longer asked for the rest.
    for (int v = 0; root && v < root->childCount(); ++v) {
        QTreeWidgetItem *vendor = root->child(v);
        if (vendor->text(0) != kSocketCanVendor) continue;
        for (int b = 0; b < vendor->childCount(); ++b) {
            QTreeWidgetItem *item = vendor->child(b);
            if (item->text(0) == kVirtualBus) virtualBus = virtualBus ? virtualBus : item;
            else if (!up && InterfaceUp(item->text(0))) up = item;
        }
    }
    QTreeWidgetItem *proposed = up ? up : virtualBus;
    QString text = QStringLiteral("The interface board \"%1\" of your settings is not installed "
                                  "on this computer.")
                       .arg(QString::fromLatin1(m_stored.BoardName.c_str()));
    // With neither of the two, the selection made by FillTree stays and the note only says that
    // the stored board is missing.
    if (proposed) {
        proposed->parent()->setExpanded(true);
        m_tree->setCurrentItem(proposed);
        // Called directly because the constructor connects the tree's selection signal after this
        // method has run.
        OnSelect(proposed);
        text += QStringLiteral(" Proposed instead: \"%1\"; confirm with OK or pick another.")
                    .arg(proposed->text(0));
    }
    m_missing->setText(text);
    m_missing->show();
}

// Rebuilds the tree and selects the given board of the given vendor, or the first board when there
// is no such pair. Returns whether the pair was found, which the constructor uses to decide on a
// proposal.
bool CDlgInterface::FillTree(const QString &board, const QString &vendor) {
    // clear() and the new rows can raise currentItemChanged; OnSelect ignores it while this is
    // set, so no half-built tree reaches the fields.
    m_filling = true;
    m_tree->clear();
    if (m_installedOnly) CANopenListInstalledBoards(1);
    else CANopenListSupportedBoards(1);
    auto *root = new QTreeWidgetItem(m_tree, QStringList(QStringLiteral("CAN Interfaces")));
    root->setData(0, Qt::UserRole, kRootData);
    QList<CCatalogueBoard> boards;
    // Selecting a position also tests for the end: -1 means that there are no more boards. A board
    // whose data cannot be read is skipped, and the later ones keep their catalogue positions.
    for (int32_t pos = 0; CANopenSelectBoard(pos) != -1; ++pos) {
        CANopenBoardInfo info;
        if (CANopenGetBoard(&info) < 0) continue;
        boards.append(
            {pos, QString::fromLatin1(info.board_name), QString::fromLatin1(info.vendor_name)});
    }
    AddBoardItems(root, boards);
    QTreeWidgetItem *remembered = nullptr;
    // Both names have to match, so equal board names of two vendors are told apart. The search
    // ends at the first hit.
    for (int v = 0; v < root->childCount() && !remembered; ++v) {
        QTreeWidgetItem *vendorItem = root->child(v);
        for (int b = 0; b < vendorItem->childCount() && !remembered; ++b)
            if (vendorItem->text(0) == vendor && vendorItem->child(b)->text(0) == board)
                remembered = vendorItem->child(b);
    }
    const bool found = remembered != nullptr;
    // An empty list leaves nothing to select, and OnSelect is then not called: the fields keep
    // their former texts.
    if (!remembered && root->childCount() > 0 && root->child(0)->childCount() > 0)
        remembered = root->child(0)->child(0);
    root->setExpanded(true);
    // Has to be cleared before the selection below, or OnSelect would return at once.
    m_filling = false;
    if (remembered) {
        remembered->parent()->setExpanded(true);
        m_tree->setCurrentItem(remembered);
        OnSelect(remembered);
    }
    return found;
}

// Shows the chosen board's texts and parameter controls. The root and vendor rows are ignored, so
// the fields go on showing the board picked before.
void CDlgInterface::OnSelect(QTreeWidgetItem *item) {
    if (!item || m_filling) return;
    const int pos = item->data(0, Qt::UserRole).toInt();
    if (pos < 0) return;
    // The catalogue calls below take no position and answer for the board selected here.
    CANopenSelectBoard(pos);
    // A null text from the catalogue is shown as an empty field.
    const QString board = QString::fromLatin1(CANopenGetBoardName() ? CANopenGetBoardName() : "");
    const QString vendor =
        QString::fromLatin1(CANopenGetVendorName() ? CANopenGetVendorName() : "");
    // Enabled when the board or its vendor differs from the stored pair; going back to the stored
    // board disables it again.
    m_apply->setEnabled(board != QString::fromLatin1(m_stored.BoardName.c_str()) ||
                        vendor != QString::fromLatin1(m_stored.VendorName.c_str()));
    m_board->setText(board);
    m_vendor->setText(vendor);
    m_libraries->setText(
        QString::fromLatin1(CANopenGetLibraryList() ? CANopenGetLibraryList() : ""));
    ShowSlotType(CANopenGetSlopType());
}

// Shows the controls for slot types 1 to 4: address and interrupt, parallel port and interrupt,
// serial port and its baud rate, or IP address and TCP port. Any other value, such as the
// constructor's 0, hides both rows.
void CDlgInterface::ShowSlotType(int slotType) {
    const CSlotTypeInfo &info = InterfaceSlotType(slotType);
    m_label1->setText(QString::fromUtf8(info.Label1));
    m_note1->setText(QString::fromUtf8(info.Note1));
    m_label2->setText(QString::fromUtf8(info.Label2));
    m_note2->setText(QString::fromUtf8(info.Note2));
    const bool known = slotType >= 1 && slotType <= 4;
    for (QWidget *w : {static_cast<QWidget *>(m_label1), static_cast<QWidget *>(m_note1),
                       static_cast<QWidget *>(m_label2), static_cast<QWidget *>(m_note2)})
        w->setVisible(known);
    m_address->setVisible(slotType == 1);
    m_lpt->setVisible(slotType == 2);
    m_comm->setVisible(slotType == 3);
    m_ip->setVisible(slotType == 4);
    m_interrupt->setVisible(slotType == 1 || slotType == 2);
    m_commBaud->setVisible(slotType == 3);
    m_tcpPortBox->setVisible(slotType == 4);
    // Indexed by slot type, with entry 0 unused. Type 3, for example, ties the labels to the
    // serial port and baud lists, so their shortcut keys reach a visible control. The test of
    // known keeps other values out of the arrays.
    QWidget *first[] = {nullptr, m_address, m_lpt, m_comm, m_ip->Field(0)};
    QWidget *second[] = {nullptr, m_interrupt, m_interrupt, m_commBaud, m_tcpPort};
    m_label1->setBuddy(known ? first[slotType] : nullptr);
    m_label2->setBuddy(known ? second[slotType] : nullptr);
}

// Enables "Apply now" after a change by the user. The sender tells which control changed, so this
// has to be reached through a signal for the two number tests to work.
void CDlgInterface::OnChanged() {
    if (m_filling) return;
    const QObject *s = sender();
    if (s == m_address) {
        bool ok = false;
        const uint32_t v = m_address->text().trimmed().toUInt(&ok, 16);
        // Compares numbers and not texts: with 0x300 stored, typing "0300" is no change. A text
        // that is no number goes on and counts as one.
        if (ok && v == m_stored.Address) return;
    } else if (s == m_interrupt) {
        bool ok = false;
        const uint32_t v = m_interrupt->text().trimmed().toUInt(&ok, 10);
        if (ok && v == m_stored.Interrupt) return;
    }
    m_apply->setEnabled(true);
}

// The check box calls this through clicked, which setChecked does not raise, so the line below
// cannot lead back here. It keeps the box right when other code makes the call.
void CDlgInterface::SetInstalledOnly(bool on) {
    m_installedOnly = on;
    m_installed->setChecked(on);
    // The shown board stays selected if the new list has it; otherwise the first board takes its
    // place.
    FillTree(m_board->text(), m_vendor->text());
    m_tree->setFocus();
}

// Gathers the controls into a copy of the stored settings and checks it. m_result changes only on
// success; after a failed check the user gets a message, the focus goes to the field at fault and
// the result is false.
bool CDlgInterface::TakeValues() {
    // The node-id needs no check: its spin control holds 0..127 only.
    CInterfaceConfig c = m_stored;
    c.BoardName = m_board->text().toLatin1().toStdString();
    c.VendorName = m_vendor->text().toLatin1().toStdString();
    // A list without a current entry reports -1, which becomes 0 here; as an unsigned value it
    // would turn into a huge index.
    c.Baudrate = uint8_t(qMax(0, m_baud->currentIndex()));
    c.LptPort = uint32_t(qMax(0, m_lpt->currentIndex()));
    c.CommPort = uint32_t(qMax(0, m_comm->currentIndex()));
    // Takes the number shown in the list, not its position as the ports do. Without a current
    // entry the stored value stays.
    if (m_commBaud->currentIndex() >= 0) c.CommBaud = m_commBaud->currentText().toUInt();
    const CInterfaceFields fields{m_ip->IsComplete(), m_tcpPort->text().toStdString(),
                                  m_address->text().toStdString(),
                                  m_interrupt->text().toStdString()};
    // The fields go in as typed, so the check can tell an empty or malformed text from a 0. A null
    // Message means that it passed.
    const CInterfaceCheck check = CheckInterfaceFields(fields, &c);
    if (check.Message) {
        CUiPrompt::Message(this, QString::fromUtf8(check.Message), QMessageBox::Warning);
        // In the order of the check's Field values; entry 0 stands for no field and moves no
        // focus.
        QWidget *focus[] = {nullptr, m_ip->Field(0), m_tcpPort, m_address, m_interrupt};
        if (QWidget *w = focus[int(check.Field)]) w->setFocus();
        return false;
    }
    // Read after the check, because Address would quietly take an empty field as 0.
    c.TcpAddr = m_ip->Address();
    m_result = c;
    return true;
}

// The dialog stays open with its entries when a field is refused.
void CDlgInterface::accept() {
    if (TakeValues()) QDialog::accept();
}

// Takes the values like OK but leaves the dialog open. When the check fails, the button stays
// enabled for another try.
void CDlgInterface::ApplyNow() {
    if (!TakeValues()) return;
    m_apply->setEnabled(false);
    // The button just disabled can no longer hold the focus.
    m_tree->setFocus();
}
