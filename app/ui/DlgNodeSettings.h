// "Change Node Settings": a new node-id and baud rate for the single node
// on the bus, given by LSS or LMT, and the inquiry of the node's LSS and
// LMT addresses.
#ifndef FERRULE_APP_UI_DLGNODESETTINGS_H
#define FERRULE_APP_UI_DLGNODESETTINGS_H

#include <QDialog>

class CFerruleApp;
struct CANopenLSSAddress;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

class CDlgNodeSettings : public QDialog {
    Q_OBJECT

public:
    // Proposes `nodeId` (1..127) and the baud-rate index `baudIndex`; the
    // mode comes from the profile.
    CDlgNodeSettings(CFerruleApp *app, int nodeId, int baudIndex, QWidget *parent = nullptr);

    int NodeId() const { return m_nodeId; }
    int Baudrate() const { return m_baud; }
    int Mode() const { return m_mode; } // 0 LSS, 1 LMT

    QSpinBox *NodeIdField() const { return m_spin; }
    QComboBox *BaudrateList() const { return m_list; }
    QRadioButton *ModeButton(int mode) const { return m_modes[mode]; }
    QListWidget *FoundList() const { return m_found; }
    QLineEdit *IdentityField(int word) const { return m_identity[word]; }
    // The LSS identity to select the node by, when all four fields hold a
    // number (else the single node on the bus is configured).
    bool Identity(CANopenLSSAddress &address) const;

public slots:
    void accept() override;
    void Inquire(); // "&Inquire LSS/LMT Address"
    void Scan();    // "Scan for unconfigured devices" (LSS fastscan)

private:
    CFerruleApp *m_app;
    int m_nodeId = 127;
    int m_baud = 7;
    int m_mode = 0;
    QSpinBox *m_spin;
    QComboBox *m_list;
    QRadioButton *m_modes[2];
    QLineEdit *m_identity[4];
    QListWidget *m_found;
};

#endif
