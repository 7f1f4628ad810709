/*
 * Keeps a bounded queue of time and value points per curve, draws the latest span of them with
 * grid and legend, and writes them all as CSV. AddCurve returns the index that Add expects. The
 * points of a curve must be added in ascending time, because EndTime takes the last one as the
 * newest and paintEvent searches the queue by time. Painting starts from EndTime: the time window,
 * the value range and the tick labels all follow from it.
 */
#include "app/ui/PlotWidget.h"

#include <QIODevice>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/save_file.h"

namespace {

const QColor kColors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                          QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                          QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                          QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};

// A round step for about `n` ticks over `range`.
double TickStep(double range, int n) {
    // The range must be above zero for the logarithm. For range 10 and n 6, raw is 1.67 and p is
    // 1, so the first round step not below raw is 2.
    const double raw = range / n;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * p) return m * p;
    return 10 * p;
}

} // namespace

CPlotWidget::CPlotWidget(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("plot"));
    setMinimumSize(320, 200);
    // Qt does not erase the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle itself, even when it then returns early.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int CPlotWidget::AddCurve(const QString &name) {
    m_curves.push_back({name, {}});
    return int(m_curves.size()) - 1;
}

void CPlotWidget::Add(int curve, double time, double value) {
    if (curve < 0 || size_t(curve) >= m_curves.size()) return;
    std::deque<QPointF> &p = m_curves[size_t(curve)].points;
    // Dropping the oldest point bounds the memory of a long recording; the CSV therefore holds at
    // most the last kMaxPoints points of a curve.
    if (p.size() >= kMaxPoints) p.pop_front();
    p.emplace_back(time, value);
}

void CPlotWidget::ClearPoints() {
    // The curves themselves stay, so indexes handed out by AddCurve remain valid.
    for (Curve &c : m_curves) c.points.clear();
    update();
}

bool CPlotWidget::WriteCsv(const QString &path, QString &err) const {
    // Composed in memory, then saved through plat::SaveFile: a failed
    // write keeps the old file.
    QByteArray bytes;
    QTextStream out(&bytes, QIODevice::WriteOnly);
    out << "time_s";
    for (const Curve &c : m_curves) out << ',' << '"' << QString(c.name).replace('"', "\"\"") << '"';
    out << '\n';
    // Merge the curves by time: values taken at one time (those of one
    // PDO frame) share a line.
    std::vector<size_t> at(m_curves.size(), 0);
    // Each pass finds the earliest time not yet written and prints one line for it. With points at
    // 1 and 2 in one curve and at 2 in another, the lines are 1 with an empty second cell, then 2
    // with both. A curve holding two points of the same time puts the second on a line of its own.
    for (;;) {
        bool any = false;
        double t = 0;
        for (size_t c = 0; c < m_curves.size(); ++c)
            if (at[c] < m_curves[c].points.size() &&
                (!any || m_curves[c].points[at[c]].x() < t)) {
                t = m_curves[c].points[at[c]].x();
                any = true;
            }
        if (!any) break;
        out << QString::number(t, 'f', 6);
        for (size_t c = 0; c < m_curves.size(); ++c) {
            out << ',';
            // Exact comparison works because t was copied from one of these points. The comma is
            // written even without a value, which keeps the columns aligned; 17 digits let a
            // double be read back unchanged.
            if (at[c] < m_curves[c].points.size() && m_curves[c].points[at[c]].x() == t)
                out << QString::number(m_curves[c].points[at[c]++].y(), 'g', 17);
        }
        out << '\n';
    }
    // The stream buffers its text, so `bytes` is complete only after this flush.
    out.flush();
    plat::SaveFile f(path.toStdString());
    // The order matters: Commit is reached only once every byte has been written.
    if (!f.file() || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f.file()) !=
                         size_t(bytes.size()) ||
        !f.Commit()) {
        err = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

QRectF CPlotWidget::LegendRect() const {
    const QFontMetrics fm = fontMetrics();
    return QRectF(4, 4, width() - 8, double(m_curves.size()) * fm.height());
}

QRectF CPlotWidget::PlotArea() const {
    // Below the legend, so that the legend never hides a curve.
    const QFontMetrics fm = fontMetrics();
    const double left = fm.horizontalAdvance(QStringLiteral("-000000.0")) + 8;
    const double top = LegendRect().bottom() + fm.height() / 2.0 + 4;
    // The two text heights taken off the bottom hold the tick labels and the axis caption.
    return QRectF(left, top, width() - left - 8, height() - top - 2 * fm.height() - 8);
}

double CPlotWidget::EndTime() const {
    double t1 = m_now;
    for (const Curve &c : m_curves)
        if (!c.points.empty()) t1 = std::max(t1, c.points.back().x());
    return t1;
}

std::vector<std::pair<double, QString>> CPlotWidget::TimeTicks() const {
    // Labelled by their age: 0 is now, earlier times negative.
    std::vector<std::pair<double, QString>> ticks;
    const double t1 = EndTime();
    const double xs = TickStep(m_span, 6);
    // A span of 10 gives step 2 and ticks from -10 to 0. The small tolerance keeps the tick at 0
    // when the repeated additions end slightly above it.
    for (double r = std::ceil(-m_span / xs) * xs; r <= 1e-9; r += xs) {
        // Such a remainder would otherwise be labelled as a tiny number instead of 0.
        const double rounded = std::abs(r) < xs / 2 ? 0.0 : r;
        ticks.emplace_back(t1 + rounded, QString::number(rounded, 'g', 6));
    }
    return ticks;
}

void CPlotWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm = p.fontMetrics();
    const QRectF area = PlotArea();
    if (area.width() < 10 || area.height() < 10) return;

    // The time window ends now (or at the newest point, if later).
    const double t1 = EndTime();
    const double t0 = t1 - m_span;
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    // Only points inside the time window set the value range, so an old peak stops flattening the
    // curve once it has scrolled out. Scanning back from the newest point ends at the first one
    // that is too old.
    for (const Curve &c : m_curves)
        for (auto it = c.points.rbegin(); it != c.points.rend() && it->x() >= t0; ++it)
            lo = std::min(lo, it->y()), hi = std::max(hi, it->y());
    // No visible point leaves lo above hi, which selects 0 to 1. A flat curve at 5 is widened to 4
    // to 6 so that Y has a range to divide by, and the padding makes it 3.9 to 6.1.
    if (lo > hi) lo = 0, hi = 1;
    if (hi - lo < 1e-9) lo -= 1, hi += 1;
    const double pad = (hi - lo) * 0.05;
    lo -= pad;
    hi += pad;
    auto X = [&](double t) { return area.left() + (t - t0) / m_span * area.width(); };
    auto Y = [&](double v) { return area.bottom() - (v - lo) / (hi - lo) * area.height(); };

    // Grid and labels.
    p.setPen(QColor(0xdd, 0xdd, 0xdd));
    const double ys = TickStep(hi - lo, 6);
    for (double v = std::ceil(lo / ys) * ys; v <= hi; v += ys) {
        p.setPen(QColor(0xdd, 0xdd, 0xdd));
        p.drawLine(QPointF(area.left(), Y(v)), QPointF(area.right(), Y(v)));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, Y(v) - fm.height() / 2.0, area.left() - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 6));
    }
    for (const auto &[t, label] : TimeTicks()) {
        p.setPen(QColor(0xdd, 0xdd, 0xdd));
        p.drawLine(QPointF(X(t), area.top()), QPointF(X(t), area.bottom()));
        p.setPen(Qt::black);
        p.drawText(QRectF(X(t) - 40, area.bottom() + 2, 80, fm.height()), Qt::AlignCenter, label);
    }
    p.setPen(Qt::black);
    p.drawRect(area);
    p.drawText(QRectF(area.right() - 200, area.bottom() + 2 + fm.height(), 200, fm.height()),
               Qt::AlignRight, QStringLiteral("time (s, 0 = now)"));

    // Curves: at most two points per pixel column (its lowest and highest).
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(area);
    for (size_t c = 0; c < m_curves.size(); ++c) {
        const std::deque<QPointF> &pts = m_curves[c].points;
        auto first = std::lower_bound(pts.begin(), pts.end(), t0,
                                      [](const QPointF &a, double t) { return a.x() < t; });
        // One point before the window is kept, so the line enters from the left edge instead of
        // starting at the first visible point; the clip rectangle cuts off the rest.
        if (first != pts.begin()) --first;
        QPainterPath path;
        int column = std::numeric_limits<int>::min();
        double cmin = 0, cmax = 0;
        bool started = false;
        // Ends one pixel column by joining its lowest and highest value to the path. A short spike
        // thus stays visible however many points share the column. The minimum int marks that no
        // column has been started yet.
        auto flush = [&] {
            if (column == std::numeric_limits<int>::min()) return;
            const QPointF a(column, Y(cmin)), b(column, Y(cmax));
            if (!started) path.moveTo(a), started = true;
            else path.lineTo(a);
            if (cmax != cmin) path.lineTo(b);
        };
        for (auto it = first; it != pts.end(); ++it) {
            const int x = int(X(it->x()));
            if (x != column) {
                flush();
                column = x;
                cmin = cmax = it->y();
            } else {
                cmin = std::min(cmin, it->y());
                cmax = std::max(cmax, it->y());
            }
        }
        // The loop flushes a column only when the next one begins, so the last needs its own call.
        flush();
        // Colours repeat after eight curves: curve 8 is drawn like curve 0. The legend uses the
        // same expression and must stay in step.
        p.setPen(QPen(kColors[c % std::size(kColors)], 1.5));
        p.drawPath(path);
    }
    // The legend lies outside the plot area and would be cut away with the clip still on.
    p.setClipping(false);

    // Legend, above the curves.
    double y = LegendRect().top();
    for (size_t c = 0; c < m_curves.size(); ++c) {
        p.setPen(QPen(kColors[c % std::size(kColors)], 3));
        p.drawLine(QPointF(area.left() + 6, y + fm.height() / 2.0),
                   QPointF(area.left() + 22, y + fm.height() / 2.0));
        p.setPen(Qt::black);
        // Text drawn at a point sits on its baseline, hence the ascent added to the top of the
        // row.
        p.drawText(QPointF(area.left() + 26, y + fm.ascent()), m_curves[c].name);
        y += fm.height();
    }
}
