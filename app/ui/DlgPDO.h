// The PDO window of a document: pick one of the device's PDOs, see its
// communication and mapping parameters as the node reports them, transmit
// data to a receive PDO or request a transmit PDO by remote frame, send NMT
// start, pre-operational and SYNC, and watch every CAN message that the
// interface receives.  Modal; everything runs on the user-interface thread.
#ifndef FERRULE_APP_UI_DLGPDO_H
#define FERRULE_APP_UI_DLGPDO_H

#include <QDialog>

#include "app/ui/PdoObjects.h"

class CCANopenMaster;
class CDlgPDOSheet;
class CFerruleDoc;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CDlgPDO : public QDialog {
    Q_OBJECT

public:
    // `master` is the application's connection (SYNC, error texts).
    CDlgPDO(CFerruleDoc *doc, CCANopenMaster *master, QWidget *parent = nullptr);

    CDlgPDOSheet *Sheet() const { return m_sheet; }
    const PdoCommParams &CommParams() const { return m_comm; }
    const PdoMapping &Mapping() const { return m_mapping; }
    int Radix() const { return m_radix; }

    // The commands (also for tests): the main button, the radix buttons,
    // Start, Stop and Sync.
    void OnTransmit();
    void OnRadix(int radix);
    void OnStart();
    void OnStop();
    void OnSync();
    // A new entry of the PDO list was picked.
    void OnSelectPdo();

private:
    void ReadCommunication(uint16_t index);
    void ReadMapping(uint16_t index);
    void UpdateControls();
    bool Offline();
    void Transmit(uint16_t id);
    void Request(uint16_t id);

    CFerruleDoc *m_doc;
    CCANopenMaster *m_master;
    CDlgPDOSheet *m_sheet;
    QComboBox *m_pdoList;
    QLabel *m_cobIdText;
    QPushButton *m_start, *m_stop, *m_sync;
    QRadioButton *m_radixButtons[3];
    QLineEdit *m_data;
    QPushButton *m_transmit;

    PdoLocation m_where;
    PdoCommParams m_comm;
    PdoMapping m_mapping;
    int m_radix = 0;
};

#endif
