// The parameter view of a document window: a form describing the object or
// entry picked in the tree and, while the document is connected, reading
// and writing the entry's value by SDO in one of three radices.
#ifndef FERRULE_APP_UI_FERRULEVIEW_H
#define FERRULE_APP_UI_FERRULEVIEW_H

#include <QWidget>
#include <cstdint>

#include <QPointer>

#include "app/ui/FerruleDoc.h"

class CCANopenNode;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QKeyEvent;
class QRadioButton;

class CFerruleView : public QWidget, public CDocView {
    Q_OBJECT

public:
    explicit CFerruleView(CFerruleDoc *doc, QWidget *parent = nullptr);
    ~CFerruleView() override;

    CFerruleDoc *Document() const { return m_doc; }

    void OnUpdate(CDocView *sender, uint32_t hint) override;

    // The picked index and subindex (FFh: the object only), the object and
    // entry found for them (null when the description lacks them).
    uint16_t PickedIndex() const { return m_index; }
    uint8_t PickedSubindex() const { return m_subindex; }
    const CCANopenObject *PickedObject() const { return m_object; }
    const CCANopenObjectEntry *PickedEntry() const { return m_entry; }

    int Radix() const { return m_radix; }
    void SetRadix(int radix); // as a click on the radio button
    QString DescriptionText() const { return m_description; }

public slots:
    void Read();
    void Send();
    // A Domain entry's whole value into a file, or from a file into the
    // entry, with a progress dialog that can cancel.
    void ReadToFile();
    void WriteFromFile();
    // Adds the picked entry to the plot window (the "Plot..." button).
    void Plot();

    // The enabled, visible control of the form whose mnemonic is `key` (a
    // button, or the buddy of a label), or null; and what its mnemonic does
    // (the main window gives these keys to the form while it has the focus).
    QWidget *MnemonicTarget(const QKeyEvent *key) const;
    static void ActivateMnemonic(QWidget *target);

private:
    void Clear();
    void ShowObject();
    void ShowEntry();
    void ShowDataTitle();
    void ReadValue();
    void SendValue(const QString &text);
    bool CheckAccess();
    // "<what>\n\n<abort message>" after an SDO abort, else the node's error
    // text and code.
    static QString FailureText(const char *what, CCANopenNode *node);

    CFerruleDoc *m_doc;
    QPointer<CFerruleDoc> m_docAlive{m_doc};
    uint16_t m_index = 0;
    uint8_t m_subindex = SUBINDEX_OBJECT;
    const CCANopenObject *m_object = nullptr;
    const CCANopenObjectEntry *m_entry = nullptr;
    int m_radix = 0;
    QString m_description;

    QGroupBox *m_objectBox, *m_entryBox, *m_dataBox;
    QLineEdit *m_objectName, *m_objectCode, *m_objectType;
    QCheckBox *m_compound, *m_mandatoryObject;
    QLineEdit *m_paramName, *m_entryType, *m_access, *m_range, *m_default;
    QCheckBox *m_mandatoryEntry, *m_pdoMapping;
    QPlainTextEdit *m_descriptionEdit;
    QLineEdit *m_newValue, *m_value;
    QPushButton *m_send, *m_read, *m_plot;
    QPushButton *m_readFile, *m_writeFile;
    QRadioButton *m_radixButtons[3];
};

#endif
