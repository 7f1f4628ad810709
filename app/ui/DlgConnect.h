// "Connect a Node": the node-id that a newly opened document stands for,
// chosen from the free node-ids, typed, or found on the bus; "&Offline!"
// leaves the document offline.
#ifndef FERRULE_APP_UI_DLGCONNECT_H
#define FERRULE_APP_UI_DLGCONNECT_H

#include <QDialog>

class CFerruleApp;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

class CDlgConnect : public QDialog {
    Q_OBJECT

public:
    explicit CDlgConnect(CFerruleApp *app, QWidget *parent = nullptr);

    // The node-id after "&Connect".
    int NodeId() const { return m_nodeId; }
    QListWidget *List() const { return m_list; }
    QLineEdit *NodeIdField() const { return m_field; }

public slots:
    void accept() override; // "&Connect"
    void Search();          // "&Search node..."

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnItem(QListWidgetItem *item);
    bool Take(); // the field's node-id, checked; false after a message

    CFerruleApp *m_app;
    int m_nodeId = 127;
    QListWidget *m_list;
    QLineEdit *m_field;
};

#endif
