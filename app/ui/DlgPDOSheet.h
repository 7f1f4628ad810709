// The lower part of the PDO window: a sheet with the communication
// parameter page, the mapping parameter page and the list of received CAN
// messages.
#ifndef FERRULE_APP_UI_DLGPDOSHEET_H
#define FERRULE_APP_UI_DLGPDOSHEET_H

#include <QAbstractTableModel>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "app/ui/PdoObjects.h"
#include "app/ui/ReceivedList.h"

class CCANopenMaster;
class QLineEdit;
class QTimer;
class QTreeView;

class CDlgPDOParameterPage : public QWidget {
    Q_OBJECT

public:
    explicit CDlgPDOParameterPage(QWidget *parent = nullptr);
    void Clear();
    void Show(const PdoCommParams &params);

private:
    QLineEdit *m_fields[6];
};

class CDlgPDOMappingPage : public QWidget {
    Q_OBJECT

public:
    explicit CDlgPDOMappingPage(QWidget *parent = nullptr);
    void Clear();
    void Show(const PdoMapping &mapping);

private:
    QLineEdit *m_count;
    QLineEdit *m_rows[PDO_MAX_MAPPED][4]; // index, subindex, length, mapped object
};

// The rows of the received list: "No.", "COB-Id.", "Data bytes".  Rows come
// in a batch per timer tick so that a busy bus costs one view update a tick.
class CReceivedRowsModel : public QAbstractTableModel, public CReceivedList::Rows {
    Q_OBJECT

public:
    explicit CReceivedRowsModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Append(const std::string &number, const std::string &cobId,
                const std::string &data) override;
    void DeleteAll() override;
    // Shows the rows appended since the last flush; true when there were any.
    bool Flush();

private:
    using Row = std::array<std::string, 3>;
    std::vector<Row> m_rows;    // shown
    std::vector<Row> m_pending; // appended in this tick
    bool m_deleted = false;     // DeleteAll in this tick
};

class CDlgPDOQueuePage : public QWidget {
    Q_OBJECT

public:
    // Messages taken from the driver's queue in one tick at most: enough
    // for any CAN bus at 10 ms ticks, small enough to keep the window
    // responsive.
    static constexpr int MAX_PER_TICK = 2000;
    static constexpr int TICK_MS = 10;

    // `master` names the codes of ERROR rows.
    explicit CDlgPDOQueuePage(CCANopenMaster *master, QWidget *parent = nullptr);
    ~CDlgPDOQueuePage() override;

    QTreeView *List() const { return m_view; }
    CReceivedRowsModel *Rows() const { return m_model; }
    bool TimerActive() const;
    // One timer tick (also callable by tests and benchmarks).
    int Tick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Create();

    CCANopenMaster *m_master;
    QTreeView *m_view;
    CReceivedRowsModel *m_model;
    QTimer *m_timer = nullptr;
    CReceivedList m_list;
    int m_reader = -1; // FrameTap reader while the page lives
    bool m_created = false;
};

class CDlgPDOSheet : public QTabWidget {
    Q_OBJECT

public:
    explicit CDlgPDOSheet(CCANopenMaster *master, QWidget *parent = nullptr);
    CDlgPDOParameterPage *ParameterPage() const { return m_parameter; }
    CDlgPDOMappingPage *MappingPage() const { return m_mapping; }
    CDlgPDOQueuePage *QueuePage() const { return m_queue; }

private:
    CDlgPDOParameterPage *m_parameter;
    CDlgPDOMappingPage *m_mapping;
    CDlgPDOQueuePage *m_queue;
};

#endif
