// The trace window: every frame on the bus in the order it came, decoded
// as CANopen, with filters by node and by kind, pause, clear, find, and
// saving and loading can-utils logs.  The frames live in a bounded
// net::TraceStore; CTraceModel is a thin model over it that inserts the
// rows of each timer tick as one batch, so the window keeps up with a full
// bus.  A top-level window reading the bus through FrameTap.
#ifndef FERRULE_APP_UI_TRACEWINDOW_H
#define FERRULE_APP_UI_TRACEWINDOW_H

#include <QAbstractTableModel>
#include <QWidget>
#include <deque>

#include "app/network/bus_load.h"
#include "app/network/frame_decode.h"
#include "app/network/trace_store.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

// Rows are the store's frames that pass the filter, by serial number.
class CTraceModel : public QAbstractTableModel, public net::TraceObserver {
    Q_OBJECT

public:
    enum Column { ColTime, ColDir, ColId, ColLength, ColData, ColKind, ColNode, ColText, ColCount };

    explicit CTraceModel(size_t capacity = net::TraceStore::kDefaultCapacity,
                         QObject *parent = nullptr);
    ~CTraceModel() override;

    net::TraceStore &Store() { return m_store; }
    net::PdoMaps &Maps() { return m_maps; }

    // Decoding on (kind, node and text columns, filters) or off.
    void SetDecoding(bool on);
    bool Decoding() const { return m_decode; }
    // Filters: node 0 and kind -1 pass everything.
    void SetFilter(uint8_t node, int kind);
    bool Passes(const net::TraceRecord &r) const;

    // The store row of a model row.
    size_t StoreRow(int row) const { return size_t(m_rows[size_t(row)] - m_store.first_serial()); }
    QString Text(int row, int column) const;
    // The first row after `from` (wrapping) whose data or text holds
    // `needle`; -1 when none.
    int Find(const QString &needle, int from) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    void rows_about_to_be_added(size_t, size_t) override {}
    void rows_added(size_t first, size_t last) override;
    void rows_about_to_be_removed(size_t, size_t) override {}
    void rows_removed(size_t first, size_t last) override;
    void about_to_clear() override { beginResetModel(); }
    void cleared() override;
    void Rebuild();

    net::TraceStore m_store;
    net::PdoMaps m_maps;
    std::deque<uint64_t> m_rows; // serial numbers of the shown frames
    bool m_decode = true;
    uint8_t m_node = 0;
    int m_kind = -1;
    int64_t m_origin = -1; // time of the first frame, for the time column
};

class CTraceWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int TICK_MS = 10;

    explicit CTraceWindow(QWidget *parent = nullptr);
    ~CTraceWindow() override;

    CTraceModel *Model() const { return m_model; }
    QTableView *View() const { return m_view; }
    // One timer tick: takes the frames the bus brought (also for tests and
    // benchmarks); returns how many.
    size_t Tick();

    void SetPaused(bool paused);
    void OnClear();
    void OnFind();
    // Save and load; an empty path asks for one.  False on failure (after
    // the message).
    bool Save(const QString &path = {});
    bool Load(const QString &path = {});
    // Names the PDOs of the open descriptions' nodes.
    void UpdatePdoNames();
    // Plots the values of the selected row's mapped PDO as its frames come.
    void OnPlotPdo();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void ApplyFilter();
    void ShowStatus();
    // The load meter follows the connected interface's bit rate.
    void FollowBitRate();
    // The bus load over the last second at that rate (empty before the
    // program is connected).
    QString LoadText();

    CTraceModel *m_model;
    QTableView *m_view;
    QComboBox *m_nodeFilter, *m_kindFilter;
    QCheckBox *m_pause, *m_decode;
    QLineEdit *m_find;
    QLabel *m_status;
    QTimer *m_timer;
    int m_reader = -1;
    int64_t m_epochOffset; // since-the-epoch minus monotonic, microseconds
    uint64_t m_skipped = 0; // frames that came while paused
    net::BusLoad m_load;    // of the frames that came, at the interface's rate
    bool m_follow = true;
};

#endif
