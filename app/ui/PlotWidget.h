// Live curves drawn with QPainter: a few named series of (time, value)
// points, the newest `Span()` seconds shown, the value axis fitted to what
// is shown.  Points are kept up to a bound per curve; the widget repaints
// only when asked (once per timer tick of its window), so adding points
// costs nothing on screen.  CSV export of every kept point.
#ifndef FERRULE_APP_UI_PLOTWIDGET_H
#define FERRULE_APP_UI_PLOTWIDGET_H

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <deque>
#include <utility>
#include <vector>

class CPlotWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr size_t kMaxPoints = 200000; // per curve

    explicit CPlotWidget(QWidget *parent = nullptr);

    // A new curve; its number.
    int AddCurve(const QString &name);
    int CurveCount() const { return int(m_curves.size()); }
    QString CurveName(int curve) const { return m_curves[size_t(curve)].name; }
    const std::deque<QPointF> &Points(int curve) const { return m_curves[size_t(curve)].points; }
    // A point: time in seconds, value.
    void Add(int curve, double time, double value);
    // Forgets the points (the curves stay).
    void ClearPoints();

    void SetSpan(double seconds) { m_span = seconds; }
    double Span() const { return m_span; }
    // The present time (seconds, on the points' clock): the time axis ends
    // there, or at the newest point when that is later.
    void SetNow(double seconds) { m_now = seconds; }
    double EndTime() const;
    // The time axis' ticks: time and label, the label the age in seconds
    // (0 = now, earlier ones negative).
    std::vector<std::pair<double, QString>> TimeTicks() const;
    // Where the legend and the curves are drawn (they never overlap).
    QRectF LegendRect() const;
    QRectF PlotArea() const;

    // Every point as CSV: "time_s,<curve>,..." and one line per time in
    // time order; the values taken at one time (one PDO frame) share the
    // line, other columns stay empty.  False with the reason in `err`.
    bool WriteCsv(const QString &path, QString &err) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Curve {
        QString name;
        std::deque<QPointF> points;
    };
    std::vector<Curve> m_curves;
    double m_span = 30;
    double m_now = 0;
};

#endif
