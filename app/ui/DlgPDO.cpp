/*
 * Builds the window for a document's PDOs and carries out its commands. Picking a list entry leads
 * to OnSelectPdo, which locates the PDO in the device description, reads its parameter objects
 * from the node and passes them to the pages of the sheet. The COB-Id. and mapping kept from that
 * read serve the later commands: OnTransmit checks the COB-Id. and then either sends the typed
 * text as bytes or requests the PDO and shows the answer. Commands that need the node stop first
 * at Offline, and failed services end in a message box with an error text and a code.
 */
#include "app/ui/DlgPDO.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ui/DlgPDOSheet.h"
#include "app/ui/FerruleDoc.h"
#include "app/ui/PdoAnswer.h"
#include "app/ui/PdoData.h"
#include "app/online/CANopenMaster.h"
#include "app/online/CANopenNode.h"
#include "app/online/InterfaceConfig.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/UiPrompt.h"
#include "masterapi/masterapi.h"

namespace {

QString latin1(const std::string &s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// A small button that shows the image of its command, the same as the
// toolbar's, in place of its caption.
QPushButton *ImageButton(const char *caption, const char *name, QStyle::StandardPixmap image) {
    auto *b = new QPushButton;
    b->setObjectName(QLatin1String(name));
    b->setIcon(b->style()->standardIcon(image));
    b->setToolTip(QLatin1String(caption));
    b->setAccessibleName(QLatin1String(caption));
    // QDialog treats push buttons as auto-default, so without this Enter in the data field could
    // press a command button.
    b->setAutoDefault(false);
    return b;
}

// The number goes into the last literal alone, before the parts are joined, so a percent sign in
// the error text is left as it is. The parts stand one blank line apart.
QString Failure(const char *what, const QString &errorText, long code) {
    return QString::fromUtf8(what) + QStringLiteral("\n\n") + errorText +
           QStringLiteral("\n\nError(%1)").arg(code);
}

// A failed node command, with the node's error text and code.
QString NodeFailureText(const char *what, CCANopenNode *node) {
    return Failure(what, QString::fromUtf8(node->GetErrorText(false)), node->GetLastError());
}

// A failed raw message service: its code from masterapi becomes the node's
// last error, shown with the node's error text.
QString MessageFailureText(const char *what, CCANopenNode *node) {
    // The code has to be stored first, because NodeFailureText takes both text and code from the
    // node's last error.
    node->SetLastError(int16_t(CANopenGetLastError()));
    return NodeFailureText(what, node);
}

void Exclaim(QWidget *parent, const QString &text) {
    CUiPrompt::Message(parent, text, QMessageBox::Warning);
}

} // namespace

CDlgPDO::CDlgPDO(CFerruleDoc *doc, CCANopenMaster *master, QWidget *parent)
    : QDialog(parent), m_doc(doc), m_master(master) {
    setObjectName(QStringLiteral("pdoWindow"));
    auto *layout = new QVBoxLayout(this);

    auto *group = new QGroupBox(QStringLiteral("Process Data Object"));
    auto *grid = new QGridLayout(group);
    m_pdoList = new QComboBox;
    m_pdoList->setObjectName(QStringLiteral("pdoList"));
    m_pdoList->setMinimumContentsLength(10);
    auto *pdoLabel = new QLabel(QStringLiteral("&PDO:"));
    pdoLabel->setBuddy(m_pdoList);
    grid->addWidget(pdoLabel, 0, 0);
    grid->addWidget(m_pdoList, 0, 1);
    m_cobIdText = new QLabel(QStringLiteral("COB-Id.: "));
    m_cobIdText->setObjectName(QStringLiteral("cobIdText"));
    // Reserves the width of a full 32-bit value, so the grid does not shift when another PDO
    // brings a longer text.
    m_cobIdText->setMinimumWidth(
        m_cobIdText->fontMetrics().horizontalAdvance(QStringLiteral("COB-Id. = 0x80000000 ")));
    grid->addWidget(m_cobIdText, 0, 2);
    auto *nmt = new QHBoxLayout;
    nmt->addWidget(m_start = ImageButton("Start", "start", QStyle::SP_MediaPlay));
    nmt->addWidget(m_stop = ImageButton("Stop", "stop", QStyle::SP_MediaPause));
    nmt->addWidget(m_sync = ImageButton("Sync", "sync", QStyle::SP_BrowserReload));
    nmt->addStretch(1);
    grid->addLayout(nmt, 0, 3);

    auto *radix = new QHBoxLayout;
    const char *radixText[3] = {"he&xadecimal", "&decimal", "&octal"};
    const char *radixName[3] = {"hexadecimal", "decimal", "octal"};
    for (int i = 0; i < 3; ++i) {
        m_radixButtons[i] = new QRadioButton(QLatin1String(radixText[i]));
        m_radixButtons[i]->setObjectName(QLatin1String(radixName[i]));
        radix->addWidget(m_radixButtons[i]);
    }
    radix->addStretch(1);
    grid->addLayout(radix, 1, 1, 1, 3);

    m_data = new QLineEdit;
    m_data->setObjectName(QStringLiteral("data"));
    auto *dataLabel = new QLabel(QStringLiteral("&Data:"));
    dataLabel->setBuddy(m_data);
    grid->addWidget(dataLabel, 2, 0);
    grid->addWidget(m_data, 2, 1, 1, 2);
    m_transmit = new QPushButton(QStringLiteral("&Transmit"));
    m_transmit->setObjectName(QStringLiteral("transmit"));
    m_transmit->setAutoDefault(false);
    grid->addWidget(m_transmit, 2, 3);
    grid->setColumnStretch(2, 1);
    layout->addWidget(group);

    // 1. images and the PDO list, first entry selected
    for (const std::string &text : PdoListTexts(m_doc->Model())) m_pdoList->addItem(latin1(text));
    // 2. the sheet in the frame reserved for it
    m_sheet = new CDlgPDOSheet(master);
    m_sheet->setMinimumSize(480, 330);
    layout->addWidget(m_sheet, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // 3. the selected PDO
    OnSelectPdo();
    // 4. title
    setWindowTitle(latin1(PdoWindowTitle(m_doc->NodeId())));
    // 5. radix from the profile
    m_radix = CFerruleApp::Instance() ? LoadDisplayRadix(CFerruleApp::Instance()->Profile()) : 0;
    // The profile can hold any number, and m_radix indexes the three buttons on the next line. A
    // stored 5, for example, becomes 0, hexadecimal.
    if (m_radix < 0 || m_radix > 2) m_radix = 0;
    // setChecked does not emit clicked, so opening the window puts nothing on the bus through
    // OnRadix.
    m_radixButtons[m_radix]->setChecked(true);

    // Connected only after the list is filled: adding the first entry to an empty combo box
    // already changes its current index, and OnSelectPdo would then run before m_sheet exists.
    connect(m_pdoList, &QComboBox::currentIndexChanged, this, [this] { OnSelectPdo(); });
    connect(m_transmit, &QPushButton::clicked, this, [this] { OnTransmit(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(m_sync, &QPushButton::clicked, this, [this] { OnSync(); });
    for (int i = 0; i < 3; ++i)
        connect(m_radixButtons[i], &QRadioButton::clicked, this, [this, i] { OnRadix(i); });
}

void CDlgPDO::OnSelectPdo() {
    m_where = LocatePdo(m_doc->Model(), m_pdoList->currentText().toStdString());
    // Values are read afresh for each PDO; one that the description lacks
    // shows none rather than those of the PDO picked before.
    m_comm = PdoCommParams();
    m_mapping = PdoMapping();
    DescribeMapping(m_doc->Model(), m_mapping);
    m_sheet->ParameterPage()->Clear();
    m_sheet->MappingPage()->Clear();
    if (m_where.found) {
        // The reads block the user interface: six for the communication object, then one for the
        // count and PDO_MAX_MAPPED for the mapping entries.
        CWaitCursor wait;
        ReadCommunication(m_where.commIndex);
        // The mapping object is read only if the description lists it; otherwise the mapping page
        // stays cleared.
        if (m_doc->Model().FindObject(m_where.mapIndex) >= 0) ReadMapping(m_where.mapIndex);
    }
    UpdateControls();
    m_cobIdText->setText(latin1(CobIdText(m_comm.cobId)));
    m_data->clear();
}

// A failed read counts as 0.
void CDlgPDO::ReadCommunication(uint16_t index) {
    // Without a node nothing is read, and the page shows the default values that OnSelectPdo has
    // just put in m_comm.
    if (CCANopenNode *node = m_doc->Node()) {
        PdoCommParams &c = m_comm;
        if (!node->ReadUnsigned8(index, 0, &c.entries)) c.entries = 0;
        if (!node->ReadUnsigned32(index, 1, &c.cobId)) c.cobId = 0;
        if (!node->ReadUnsigned8(index, 2, &c.transmissionType)) c.transmissionType = 0;
        if (!node->ReadUnsigned16(index, 3, &c.inhibitTime)) c.inhibitTime = 0;
        if (!node->ReadUnsigned8(index, 4, &c.cmsPriority)) c.cmsPriority = 0;
        if (!node->ReadUnsigned16(index, 5, &c.eventTimer)) c.eventTimer = 0;
    }
    m_sheet->ParameterPage()->Show(m_comm);
}

void CDlgPDO::ReadMapping(uint16_t index) {
    if (CCANopenNode *node = m_doc->Node()) {
        if (!node->ReadUnsigned8(index, 0, &m_mapping.count)) m_mapping.count = 0;
        // Entry i sits at subindex i + 1, as subindex 0 holds the count: values[0] comes from
        // subindex 1. The loop covers PDO_MAX_MAPPED entries whatever count says, and a failed
        // entry becomes 0 without ending the loop.
        for (int i = 0; i < PDO_MAX_MAPPED; ++i)
            if (!node->ReadUnsigned32(index, uint8_t(i + 1), &m_mapping.values[i]))
                m_mapping.values[i] = 0;
    }
    // Has to follow the reads, so that the description matches the new values. Transmit and
    // Request later convert by the types in m_mapping.
    DescribeMapping(m_doc->Model(), m_mapping);
    m_sheet->MappingPage()->Show(m_mapping);
}

// The kind is seen from the device: a receive PDO is one that this program transmits, while a
// transmit PDO has to be requested. The button caption here and the branch in OnTransmit must
// agree on this.
void CDlgPDO::UpdateControls() {
    const bool receive = m_where.kind == PdoKind::Receive;
    m_transmit->setText(receive ? QStringLiteral("Transmit") : QStringLiteral("Request"));
    m_transmit->setEnabled(m_where.found);
    m_data->setEnabled(true);
    // The radix matters only to the text of an answer, which a receive PDO does not give.
    // Disabling the buttons also keeps a click on them from transmitting, since OnRadix ends in
    // OnTransmit.
    for (QRadioButton *b : m_radixButtons) b->setEnabled(!receive);
}

// Returns true after telling the user, so a caller just leaves. Past this check m_doc->Node() is
// not null, which the commands rely on.
bool CDlgPDO::Offline() {
    if (m_doc->Node() != nullptr) return false;
    Exclaim(this, QStringLiteral("Data access is not possible in offline mode!\n\n"
                                 "Close the document and connect to a device."));
    return true;
}

void CDlgPDO::OnTransmit() {
    if (Offline()) return;
    // A null result means the COB-Id. can be used. It is the value read when the PDO was picked;
    // it is not read again here.
    if (const char *problem = CobIdProblem(m_comm.cobId)) {
        Exclaim(this, QLatin1String(problem));
        return;
    }
    const uint16_t id = CobIdIdentifier(m_comm.cobId);
    if (m_where.kind == PdoKind::Receive) Transmit(id);
    else Request(id);
}

void CDlgPDO::Transmit(uint16_t id) {
    uint8_t bytes[8] = {};
    int length = 0;
    const std::string text = m_data->text().toStdString();
    // The text is split by the mapped types, and the parser also sets the length to send. On a
    // parse error nothing goes on the bus and the text stays for correction.
    const PdoParse r = PdoTextToBytes(text, m_mapping.types, m_mapping.Rows(), bytes, length);
    if (r != PdoParse::Ok) {
        Exclaim(this, QLatin1String(PdoParseMessage(r)));
        return;
    }
    if (!CANopenTransmitMessage(id, int16_t(length), bytes))
        Exclaim(this, MessageFailureText("Can\u00B4t transmit the message!", m_doc->Node()));
}

void CDlgPDO::Request(uint16_t id) {
    uint8_t bytes[8] = {};
    int16_t length = 0;
    // The length is set by the call. If the request fails, the data field keeps what it showed
    // before.
    if (!CANopenRequestMessage(id, &length, bytes)) {
        Exclaim(this, MessageFailureText("Can\u00B4t request the message!", m_doc->Node()));
        return;
    }
    m_data->setText(PdoAnswerText(m_mapping.types, m_mapping.Rows(), bytes, length, m_radix));
}

void CDlgPDO::OnRadix(int radix) {
    m_radix = radix;
    m_radixButtons[radix]->setChecked(true);
    // The bytes of the last answer are not kept, so showing the value in the new radix takes a
    // fresh request.
    OnTransmit();
}

void CDlgPDO::OnStart() {
    if (Offline()) return;
    CCANopenNode *node = m_doc->Node();
    if (!node->StartRemoteNode())
        Exclaim(this, NodeFailureText("Can\u00B4t enter state 'Operational'!", node));
}

// Despite the name, this puts the node into the pre-operational state, not into the stopped state
// of NMT.
void CDlgPDO::OnStop() {
    if (Offline()) return;
    CCANopenNode *node = m_doc->Node();
    if (!node->EnterPreOperationalState())
        Exclaim(this, NodeFailureText("Can\u00B4t enter state 'Pre-operational'!", node));
}

// SYNC is addressed to no single node, so it goes through the master, which also supplies the
// error text, and the document may be offline. m_master must not be null here.
void CDlgPDO::OnSync() {
    CCANopenMaster &master = *m_master;
    if (!master.TransmitSYNC())
        Exclaim(this, Failure("Can\u00B4t send SYNC object!",
                              QString::fromUtf8(master.GetErrorText()), master.GetLastError()));
}
