/*
 * Builds the form, fills it for whatever was last picked and starts the value commands. A hint
 * arrives in OnUpdate, which empties the form, looks the object and entry up in the document's
 * model and keeps them in m_object and m_entry. Read, Send and Plot take no arguments: they work
 * on that kept pick after CheckAccess has approved it. A pick on a connected document also reads
 * the value at once, unless the entry is write-only.
 */
#include "app/ui/FerruleView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ui/DisplayField.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PlotWindow.h"
#include "app/ui/MasterGuard.h"
#include "app/ui/UiPrompt.h"
#include "app/ui/ValueText.h"

namespace {

// Converts by length, not up to a terminator, and maps each byte to the character of the same
// code, so no input can fail to decode.
QString latin1(const std::string &s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

QLineEdit *displayField(const char *name) { return DisplayField(QLatin1String(name)); }

// The box is left enabled so that it keeps its normal look, but it ignores the mouse and cannot
// take the focus; only code changes its state.
QCheckBox *displayCheck(const QString &text, const char *name, bool tristate) {
    auto *c = new QCheckBox(text);
    c->setObjectName(QLatin1String(name));
    c->setTristate(tristate);
    c->setAttribute(Qt::WA_TransparentForMouseEvents);
    c->setFocusPolicy(Qt::NoFocus);
    return c;
}

// Category 1 shows a tick and 2 the partial mark; 0 and every other number show an empty box.
Qt::CheckState categoryState(int category) {
    if (category == 1) return Qt::Checked;
    if (category == 2) return Qt::PartiallyChecked;
    return Qt::Unchecked;
}

// An empty part adds nothing, not even its heading. The two line ends leave a blank line before
// the next part.
void appendPart(QString &text, const char *heading, const std::string &part) {
    if (part.empty()) return;
    text += QLatin1String(heading) + latin1(part) + QStringLiteral("\n\n");
}

} // namespace

CFerruleView::CFerruleView(CFerruleDoc *doc, QWidget *parent) : QWidget(parent), m_doc(doc) {
    setObjectName(QStringLiteral("parameterView"));
    // The stored number is later used as an index into the three radio buttons, so anything
    // outside 0..2 falls back to 0, as does a missing application object. A stored 7, for example,
    // selects hexadecimal.
    m_radix = CFerruleApp::Instance() ? LoadDisplayRadix(CFerruleApp::Instance()->Profile()) : 0;
    if (m_radix < 0 || m_radix > 2) m_radix = 0;

    // Object
    m_objectBox = new QGroupBox;
    m_objectBox->setObjectName(QStringLiteral("objectBox"));
    auto *objForm = new QFormLayout(m_objectBox);
    objForm->addRow(QStringLiteral("Object name:"), m_objectName = displayField("objectName"));
    objForm->addRow(QStringLiteral("Object code:"), m_objectCode = displayField("objectCode"));
    objForm->addRow(QStringLiteral("Data type:"), m_objectType = displayField("objectDataType"));
    auto *objChecks = new QHBoxLayout;
    objChecks->addWidget(m_compound =
                             displayCheck(QStringLiteral("Compound object"), "compound", false));
    objChecks->addWidget(m_mandatoryObject = displayCheck(QStringLiteral("Mandatory object"),
                                                          "mandatoryObject", true));
    objChecks->addStretch();
    objForm->addRow(objChecks);

    // Entry
    m_entryBox = new QGroupBox;
    m_entryBox->setObjectName(QStringLiteral("entryBox"));
    auto *entForm = new QFormLayout(m_entryBox);
    entForm->addRow(QStringLiteral("Parameter name:"), m_paramName = displayField("parameterName"));
    entForm->addRow(QStringLiteral("Data type:"), m_entryType = displayField("entryDataType"));
    entForm->addRow(QStringLiteral("Access type:"), m_access = displayField("accessType"));
    entForm->addRow(QStringLiteral("Value range:"), m_range = displayField("valueRange"));
    entForm->addRow(QStringLiteral("Default value:"), m_default = displayField("defaultValue"));
    auto *entChecks = new QHBoxLayout;
    entChecks->addWidget(
        m_mandatoryEntry = displayCheck(QStringLiteral("Mandatory entry"), "mandatoryEntry", true));
    entChecks->addWidget(m_pdoMapping =
                             displayCheck(QStringLiteral("PDO Mapping"), "pdoMapping", false));
    entChecks->addStretch();
    entForm->addRow(entChecks);

    // Description
    m_descriptionEdit = new QPlainTextEdit;
    m_descriptionEdit->setObjectName(QStringLiteral("description"));
    m_descriptionEdit->setReadOnly(true);
    m_descriptionEdit->setMinimumHeight(60);

    // Data access
    m_dataBox = new QGroupBox;
    m_dataBox->setObjectName(QStringLiteral("dataBox"));
    auto *grid = new QGridLayout(m_dataBox);
    auto *newLabel = new QLabel(QStringLiteral("Enter new &value:"));
    m_newValue = new QLineEdit;
    m_newValue->setObjectName(QStringLiteral("newValue"));
    newLabel->setBuddy(m_newValue);
    m_send = new QPushButton(QStringLiteral("&Send"));
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setDefault(true);
    grid->addWidget(newLabel, 0, 0);
    grid->addWidget(m_newValue, 0, 1);
    grid->addWidget(m_send, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Parameter value:")), 1, 0);
    grid->addWidget(m_value = displayField("parameterValue"), 1, 1);
    m_read = new QPushButton(QStringLiteral("&Read"));
    m_read->setObjectName(QStringLiteral("read"));
    grid->addWidget(m_read, 1, 2);
    auto *radios = new QHBoxLayout;
    // The group makes the three buttons exclusive and gives each its radix number as id: 0
    // hexadecimal, 1 decimal, 2 octal. idClicked passes that id straight to SetRadix, so the order
    // of both text arrays must match it.
    auto *group = new QButtonGroup(this);
    const char *radixText[3] = {"&hexdecimal", "&decimal", "&octal"};
    const char *radixName[3] = {"hexadecimal", "decimal", "octal"};
    for (int i = 0; i < 3; ++i) {
        m_radixButtons[i] = new QRadioButton(QLatin1String(radixText[i]));
        m_radixButtons[i]->setObjectName(QLatin1String(radixName[i]));
        group->addButton(m_radixButtons[i], i);
        radios->addWidget(m_radixButtons[i]);
    }
    radios->addStretch();
    grid->addLayout(radios, 2, 0, 1, 2);
    m_plot = new QPushButton(QStringLiteral("P&lot..."));
    m_plot->setObjectName(QStringLiteral("plot"));
    grid->addWidget(m_plot, 2, 2);
    // Domain entries move whole values between the node and a file.
    auto *files = new QHBoxLayout;
    m_readFile = new QPushButton(QStringLiteral("Read to &file..."));
    m_readFile->setObjectName(QStringLiteral("readToFile"));
    m_writeFile = new QPushButton(QStringLiteral("Write from f&ile..."));
    m_writeFile->setObjectName(QStringLiteral("writeFromFile"));
    files->addWidget(m_readFile);
    files->addWidget(m_writeFile);
    files->addStretch();
    grid->addLayout(files, 3, 0, 1, 3);
    // setChecked does not emit idClicked, so showing the stored radix does not write the profile
    // again.
    m_radixButtons[m_radix]->setChecked(true);

    auto *top = new QVBoxLayout(this);
    top->addWidget(m_objectBox);
    top->addWidget(m_entryBox);
    // Only the description has a stretch factor, so it gets the spare height when the window
    // grows.
    top->addWidget(m_descriptionEdit, 1);
    top->addWidget(m_dataBox);

    connect(m_send, &QPushButton::clicked, this, &CFerruleView::Send);
    // Return in the field has its own connection, because a default button answers for other
    // widgets only inside a dialog.
    connect(m_newValue, &QLineEdit::returnPressed, this, &CFerruleView::Send);
    connect(m_read, &QPushButton::clicked, this, &CFerruleView::Read);
    connect(m_plot, &QPushButton::clicked, this, &CFerruleView::Plot);
    connect(group, &QButtonGroup::idClicked, this, &CFerruleView::SetRadix);
    connect(m_readFile, &QPushButton::clicked, this, &CFerruleView::ReadToFile);
    connect(m_writeFile, &QPushButton::clicked, this, &CFerruleView::WriteFromFile);

    // Registering comes after all controls exist, because a hint may reach OnUpdate from here on
    // and both it and Clear use them without a test.
    m_doc->AddView(this);
    Clear();
    m_objectBox->setTitle(QStringLiteral("Object description:"));
    m_entryBox->setTitle(QStringLiteral("Entry description:"));
    m_dataBox->setTitle(QStringLiteral("Data access:"));
}

// m_docAlive is a QPointer and turns null when the document is deleted, while m_doc keeps the old
// address. Testing m_docAlive therefore decides whether m_doc may still be used.
CFerruleView::~CFerruleView() {
    // The document may go first when its last window closes.
    if (m_docAlive) m_doc->RemoveView(this);
}

// Empties the controls but leaves the box titles, the radix and the kept pick alone; callers set
// those themselves. Text typed as a new value is lost too, so it cannot be sent to the entry
// picked next. The file buttons stay off until OnUpdate finds a Domain entry.
void CFerruleView::Clear() {
    for (QLineEdit *e : {m_objectName, m_objectCode, m_objectType, m_paramName, m_entryType,
                         m_access, m_range, m_default, m_newValue, m_value})
        e->clear();
    for (QCheckBox *c : {m_compound, m_mandatoryObject, m_mandatoryEntry, m_pdoMapping})
        c->setCheckState(Qt::Unchecked);
    m_description.clear();
    m_descriptionEdit->clear();
    m_readFile->setEnabled(false);
    m_writeFile->setEnabled(false);
}

// Splits the hint and fills the form as far as the model allows. Hint 101802h gives index 1018h
// and subindex 02h. Each early return leaves m_entry null, so CheckAccess later refuses the value
// commands instead of using the entry of an earlier pick.
void CFerruleView::OnUpdate(CDocView *, uint32_t hint) {
    Clear();
    m_index = HintIndex(hint);
    m_subindex = HintSubindex(hint);
    if (m_index == 0) {
        m_object = nullptr;
        m_entry = nullptr;
        m_objectBox->setTitle(QStringLiteral("Object description:"));
        m_entryBox->setTitle(QStringLiteral("Entry description:"));
        m_dataBox->setTitle(QStringLiteral("Data access:"));
        return;
    }
    // The title is set before the lookup, so an index that the model lacks still shows its number
    // above empty fields.
    m_objectBox->setTitle(QString::asprintf("Object: Index %04Xh", m_index));
    m_entryBox->setTitle(QStringLiteral("Entry description:"));
    m_dataBox->setTitle(QStringLiteral("Data access:"));
    m_object = m_doc->Model().ObjectByIndex(m_index);
    m_entry = nullptr;
    if (!m_object) return;
    ShowObject();
    if (m_subindex == SUBINDEX_OBJECT) return;

    m_entryBox->setTitle(QString::asprintf("Entry: Subindex %02Xh", m_subindex));
    // EntryAt wants a position, not a subindex; FindEntry translates, and a negative result means
    // the object has no such entry.
    const int pos = m_object->FindEntry(m_subindex);
    if (pos < 0) return;
    m_entry = m_object->EntryAt(pos);
    ShowEntry();
    ShowDataTitle();
    // Only Domain entries get the file buttons, and each follows its direction: a read-only or
    // constant Domain can be read to a file but not written, a write-only one the reverse.
    const bool domain = m_entry->GetDataType() == CANOPEN_DOMAIN;
    m_readFile->setEnabled(domain && m_entry->GetAccess() != ACCESS_WO);
    m_writeFile->setEnabled(domain && m_entry->GetAccess() != ACCESS_RO &&
                            m_entry->GetAccess() != ACCESS_CONST);
    if (m_doc->Node() && m_entry->GetAccess() != ACCESS_WO) ReadValue();
}

// Needs m_object set. The description text built here stays only when the object itself is picked,
// since ShowEntry replaces it.
void CFerruleView::ShowObject() {
    ShowText(m_objectName, latin1(m_object->GetObjectName()));
    ShowText(m_objectCode, QString::fromStdString(ObjectCodeText(m_object->GetObjectCode())));
    ShowText(m_objectType, QString::fromStdString(ObjectDataTypeText(m_object->GetDataType())));
    m_compound->setChecked(m_object->HasSubEntries());
    m_mandatoryObject->setCheckState(categoryState(m_object->GetCategory()));
    QString text;
    appendPart(text, "Object description:\n\t", m_object->GetDescription());
    appendPart(text, "Object reference:\n\t", m_object->ProfileReferenceText());
    appendPart(text, "Compatibility:\n\t", m_object->GetCompatibility());
    m_description = text;
    m_descriptionEdit->setPlainText(text);
}

// Needs both m_object and m_entry. The text starts again from empty and repeats the object's
// description and reference, but its compatibility part comes from the entry and not from the
// object.
void CFerruleView::ShowEntry() {
    ShowText(m_paramName, latin1(m_entry->GetParameterName()));
    ShowText(m_entryType, QString::fromStdString(EntryDataTypeText(m_entry->GetDataType())));
    ShowText(m_access, QString::fromStdString(AccessTypeText(m_entry->GetAccess())));
    ShowText(m_range, latin1(m_entry->ValueRangeText()));
    ShowText(m_default, latin1(m_entry->GetDefaultValue()));
    m_mandatoryEntry->setCheckState(categoryState(m_entry->GetCategory()));
    m_pdoMapping->setChecked(m_entry->GetPdoMapping() != 0);
    QString text;
    appendPart(text, "Object description:\n\t", m_object->GetDescription());
    appendPart(text, "Object reference:\n\t", m_object->ProfileReferenceText());
    appendPart(text, "Entry description:\n\t", m_entry->GetDescription());
    appendPart(text, "Access restriction:\n\t", m_entry->GetRestriction());
    appendPart(text, "Compatibility:\n\t", m_entry->GetCompatibility());
    m_description = text;
    m_descriptionEdit->setPlainText(text);
}

void CFerruleView::ShowDataTitle() {
    if (m_doc->Node()) m_dataBox->setTitle(QString::asprintf("Data access: #%i", m_doc->NodeId()));
    else m_dataBox->setTitle(QStringLiteral("Data access: N/A"));
}

// Accepts Alt alone, with the keypad flag ignored, so Alt+Shift+S finds nothing while Alt+S finds
// "&Send". Buttons are tried before labels, and a label such as "Enter new &value:" yields its
// buddy, the input field. Disabled or hidden controls are passed over: Alt+F returns null unless
// the read-to-file button is enabled. Texts without a mnemonic give an empty sequence, which never
// equals the pressed one.
QWidget *CFerruleView::MnemonicTarget(const QKeyEvent *key) const {
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier) return nullptr;
    const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(key->key())));
    auto usable = [this](QWidget *w) { return w && w->isEnabled() && w->isVisibleTo(this); };
    for (QAbstractButton *b : findChildren<QAbstractButton *>())
        if (usable(b) && QKeySequence::mnemonic(b->text()) == pressed) return b;
    for (QLabel *l : findChildren<QLabel *>())
        if (usable(l) && usable(l->buddy()) && QKeySequence::mnemonic(l->text()) == pressed)
            return l->buddy();
    return nullptr;
}

// Needs a target that is not null. A button is clicked as if by mouse, so its signals run,
// including idClicked for the radix buttons; an input field only gets the focus.
void CFerruleView::ActivateMnemonic(QWidget *target) {
    target->setFocus(Qt::ShortcutFocusReason);
    if (auto *b = qobject_cast<QAbstractButton *>(target)) b->click();
}

// The tests run from the general to the particular, so an offline document with nothing picked
// reports only the offline state. When this returns true, the node, m_object and m_entry are all
// set, and callers use them without testing again.
bool CFerruleView::CheckAccess() {
    if (!m_doc->Node()) {
        CUiPrompt::Message(this,
                           QStringLiteral("Data access is not possible in offline mode!\n\n"
                                          "Close the document and connect to a device."),
                           QMessageBox::Warning);
        return false;
    }
    if (!m_object || !m_entry) {
        CUiPrompt::Message(this,
                           QStringLiteral("No parameter is selected!\n\nSelect one and try again."),
                           QMessageBox::Warning);
        return false;
    }
    return CMasterGuard::Free(this);
}

void CFerruleView::Read() {
    if (!CheckAccess()) return;
    ReadValue();
}

void CFerruleView::Plot() {
    if (!CheckAccess()) return;
    CFerruleApp *app = CFerruleApp::Instance();
    if (!app || !app->MainFrame()) return;
    // For node 5 and entry 1018h/02h the name starts "node 5 1018h/02h ". The parameter name is
    // joined separately because %s in asprintf expects UTF-8, while the model's text is treated as
    // Latin-1.
    const QString name = QString::asprintf("node %d %04Xh/%02Xh ", m_doc->NodeId(), m_index,
                                           m_entry->GetSubindex()) +
                         QString::fromLatin1(m_entry->GetParameterName().c_str());
    // The plot window is given numbers and a name, not the node or entry pointers kept here.
    // Node-ids end at 127, so the narrowing to eight bits loses nothing.
    app->MainFrame()->PlotWindow()->AddPolled(uint8_t(m_doc->NodeId()), m_index,
                                              uint8_t(m_entry->GetSubindex()),
                                              uint16_t(m_entry->GetDataType()), name);
}

void CFerruleView::Send() {
    // Taken before the check, so the text sent is what stood in the field when the command began,
    // even if the field is cleared meanwhile. Empty text is passed on as well.
    const QString text = m_newValue->text();
    if (!CheckAccess()) return;
    SendValue(text);
}

// Serves both the radio buttons and calls from code; a number outside 0..2 is ignored without a
// message. Checking the button does not emit idClicked, so this does not call itself. The choice
// goes to the profile and is saved at once.
void CFerruleView::SetRadix(int radix) {
    if (radix < 0 || radix > 2) return;
    m_radix = radix;
    m_radixButtons[radix]->setChecked(true);
    if (CFerruleApp *app = CFerruleApp::Instance()) {
        StoreDisplayRadix(app->Profile(), radix);
        app->SaveProfile();
    }
    // The shown text is not converted to the new radix; the value is read from the node again,
    // under the same conditions as after a pick. Offline, only the setting changes.
    if (m_doc->Node() && m_object && m_entry && m_entry->GetAccess() != ACCESS_WO) ReadValue();
}
