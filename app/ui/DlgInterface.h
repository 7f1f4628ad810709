// The interface dialog "CAN - Controller Area Network": a board from the
// board catalogue (tree by vendor), the baud rate and the board parameters
// of the board's slot type.  It changes nothing outside itself; the caller
// applies what it returns (CFerruleApp::ApplyInterface).
#ifndef FERRULE_APP_UI_DLGINTERFACE_H
#define FERRULE_APP_UI_DLGINTERFACE_H

#include <QDialog>
#include <QList>
#include <QString>

#include "app/online/InterfaceConfig.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

// Four-field IPv4 address control.
class CIpAddressEdit : public QWidget {
    Q_OBJECT

public:
    explicit CIpAddressEdit(QWidget *parent = nullptr);
    void SetAddress(uint32_t address);
    // False unless all four fields hold a number.
    bool IsComplete() const;
    uint32_t Address() const;
    QLineEdit *Field(int i) const { return m_fields[i]; }

private:
    QLineEdit *m_fields[4];
};

// One board of the catalogue, at its catalogue position.
struct CCatalogueBoard {
    int position;
    QString board, vendor;
};

// Puts the boards under `root` in catalogue order: a new vendor item at
// every change of vendor (so a vendor can appear more than once), each
// board item under the vendor item made last, with its position as data.
void AddBoardItems(QTreeWidgetItem *root, const QList<CCatalogueBoard> &boards);

class CDlgInterface : public QDialog {
    Q_OBJECT

public:
    // The stored board, vendor and baud-rate index (above 8: 7) and the
    // stored parameters.
    CDlgInterface(const CInterfaceConfig &stored, QWidget *parent = nullptr);

    // After OK: board, vendor, baud rate and parameters as entered.
    CInterfaceConfig Result() const { return m_result; }

    // Only the boards found on this computer (1, the default) or all.
    bool InstalledOnly() const { return m_installedOnly; }
    void SetInstalledOnly(bool on); // as a click on the check box

    QTreeWidget *Tree() const { return m_tree; }
    QPushButton *ApplyButton() const { return m_apply; }
    QString BoardText() const;
    QString VendorText() const;
    QString LibrariesText() const;

    // Adds a remote bus ("socketcand:HOST[:PORT]/BUS") to the user's list
    // and selects its row; false (after the message) when it is refused.
    bool AddRemoteBus(const QString &text);

    // OK and "Apply now": false (after the message) when a check fails.
    bool TakeValues();

public slots:
    void accept() override;
    void ApplyNow();

    // The note shown when the stored board is not installed here.
    QLabel *MissingNote() const { return m_missing; }

private:
    // Fills the tree; false when the board asked for is not listed.
    bool FillTree(const QString &board, const QString &vendor);
    void ProposeInstalled();
    void OnSelect(QTreeWidgetItem *item);
    void ShowSlotType(int slotType);
    void OnChanged();
    void AskRemoteBus();
    void ListenForRemoteBuses();

    CInterfaceConfig m_stored;
    CInterfaceConfig m_result;
    bool m_installedOnly = true;
    bool m_filling = false;
    int m_remoteHeard = 0;

    QTreeWidget *m_tree;
    QLineEdit *m_board, *m_vendor, *m_libraries;
    QComboBox *m_baud;
    QSpinBox *m_nodeId;
    QLabel *m_label1, *m_note1, *m_label2, *m_note2;
    QLineEdit *m_address, *m_interrupt, *m_tcpPort;
    QComboBox *m_lpt, *m_comm, *m_commBaud;
    CIpAddressEdit *m_ip;
    QWidget *m_tcpPortBox;
    QCheckBox *m_installed;
    QLabel *m_missing;
    QPushButton *m_apply;
};

#endif
