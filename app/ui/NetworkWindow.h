// The network window: one row per node on the bus, from the frames every
// node sends (heartbeat or node guarding answers, emergencies, anything
// else it transmits), with buttons for the NMT commands to one node or all
// of them and a scan that asks every node-id for its device type at once.
// A top-level window of its own, independent of documents; it reads the bus
// through FrameTap and so shares the frames with the other bus windows.
#ifndef FERRULE_APP_UI_NETWORKWINDOW_H
#define FERRULE_APP_UI_NETWORKWINDOW_H

#include <QAbstractTableModel>
#include <QWidget>
#include <vector>

#include "app/network/node_table.h"

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

// The node table as rows of a view: node-id, name, state, time since last
// heard, emergency count and the last emergency.
class CNodeTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColNode, ColName, ColState, ColHeard, ColEmcyCount, ColEmcy, ColCount };

    explicit CNodeTableModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    net::NodeTable &Table() { return m_table; }
    // Brings the rows up to the table at `nowUs`.
    void Refresh(int64_t nowUs);
    uint8_t NodeAt(int row) const { return row >= 0 && size_t(row) < m_nodes.size() ? m_nodes[size_t(row)] : 0; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // The text of one cell (also for tests).
    QString Text(uint8_t node, int column) const;

private:
    net::NodeTable m_table;
    std::vector<uint8_t> m_nodes;
    int64_t m_now = 0;
};

class CNetworkWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int TICK_MS = 10;

    explicit CNetworkWindow(QWidget *parent = nullptr);
    ~CNetworkWindow() override;

    CNodeTableModel *Model() const { return m_model; }
    QTableView *View() const { return m_view; }
    // One timer tick: reads the frames, ages the rows (also for tests).
    void Tick();

    // Commands (also for tests).  `command` is one of the NMT command
    // specifiers; node 0 sends it to all nodes.
    void SendNmt(uint8_t command, uint8_t node);
    uint8_t SelectedNode() const;
    void OnScan();
    // Network > Configure network...: a project file chosen, its nodes
    // configured in CDlgConfigureNetwork.
    void OnConfigureNetwork();
    // The document of `node` (a double click or Return on its row): the
    // open one connected to it, else a new one connected to it, read from
    // a recent file whose identity matches the node's 1018h or else from
    // the file chooser.
    void OpenDescription(uint8_t node);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void ReadName(uint8_t node);

    CNodeTableModel *m_model;
    QTableView *m_view;
    QLabel *m_status;
    QLabel *m_bus; // the last error frame of the controller
    QTimer *m_timer;
    net::Tracker m_tracker;
    int m_reader = -1;
    int m_ticks = 0;
};

#endif
