// The plot window: entries polled by SDO at a chosen period, and values of
// mapped PDOs taken from their frames as they arrive, drawn as live curves
// by CPlotWidget.  Pause, clear, and export to CSV and PNG.  A top-level
// window; PDO frames come through FrameTap, shared with the other bus
// windows.
#ifndef FERRULE_APP_UI_PLOTWINDOW_H
#define FERRULE_APP_UI_PLOTWINDOW_H

#include <QWidget>
#include <vector>

#include "app/network/frame_decode.h"

class CPlotWidget;
class QCheckBox;
class QLabel;
class QSpinBox;
class QTimer;

class CPlotWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int FRAME_TICK_MS = 10;

    explicit CPlotWindow(QWidget *parent = nullptr);
    ~CPlotWindow() override;

    CPlotWidget *Plot() const { return m_plot; }

    // An entry read by SDO every period: node, index, sub-index, data type
    // (CO_DEFTYPE_...) and the curve's name.
    void AddPolled(uint8_t node, uint16_t index, uint8_t sub, uint16_t type, const QString &name);
    // Value `value` of the PDO on `cobId` mapped as `mapping`.
    void AddPdoValue(uint16_t cobId, const net::PdoMapping &mapping, size_t value);

    void SetPeriod(int ms);
    int Period() const;
    void SetPaused(bool paused);
    // One poll of every polled entry, and one pass over the frames that
    // came (also for tests and benchmarks).
    void PollOnce();
    void TakeFrames();
    // Polls left out because another service was running.
    unsigned Skipped() const { return m_skipped; }
    bool ExportCsv(const QString &path = {});
    bool ExportPng(const QString &path = {});

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Source {
        bool pdo;
        uint8_t node;
        uint16_t index;
        uint8_t sub;
        uint16_t type;
        uint16_t cobId;
        net::PdoMapping mapping;
        size_t value;
        int curve;
    };
    double Now() const;

    CPlotWidget *m_plot;
    QSpinBox *m_period;
    QCheckBox *m_pause;
    QLabel *m_status;
    QTimer *m_pollTimer, *m_frameTimer;
    std::vector<Source> m_sources;
    int64_t m_start;
    int m_reader = -1;
    unsigned m_failures = 0;
    unsigned m_skipped = 0;
};

#endif
