/*
 * Builds the plot window and feeds its curves from two kinds of source kept in one list. One timer
 * reads the polled entries by SDO through PollOnce, and a second, faster one takes PDO frames from
 * a FrameTap reader through TakeFrames. Both turn raw bytes into a number and hand CPlotWidget a
 * time in seconds since the window was built, so that polled and PDO curves share one axis. The
 * timers run while the window is shown, and the pause box holds back new points from both paths.
 */
#include "app/ui/PlotWindow.h"

#include <cstdio>

#include <QBuffer>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/online/FrameTap.h"
#include "app/ui/MasterGuard.h"
#include "app/ui/PlotWidget.h"
#include "app/ui/UiPrompt.h"
#include "masterapi/masterapi.h"
#include "platform/hrtime.h"
#include "platform/save_file.h"

namespace {

// 65536, handed to FrameTap::Open when the first PDO value is added.
constexpr size_t kReaderFrames = 1 << 16;

} // namespace

CPlotWindow::CPlotWindow(QWidget *parent) : QWidget(parent, Qt::Window), m_start(plat_now_us()) {
    setObjectName(QStringLiteral("plotWindow"));
    setWindowTitle(QStringLiteral("Plot"));
    // The widgets made below without a parent get one when their layout takes them in, so the
    // window deletes them.
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    layout->addLayout(bar);
    bar->addWidget(new QLabel(QStringLiteral("Poll every")));
    m_period = new QSpinBox;
    m_period->setObjectName(QStringLiteral("period"));
    m_period->setRange(10, 60000);
    m_period->setSuffix(QStringLiteral(" ms"));
    // The value is set before the signal is connected because the slot uses m_pollTimer, which is
    // created further down. A change of value between the connect and that point would go through
    // an unset pointer.
    m_period->setValue(100);
    connect(m_period, &QSpinBox::valueChanged, this, [this](int ms) { m_pollTimer->setInterval(ms); });
    bar->addWidget(m_period);
    m_pause = new QCheckBox(QStringLiteral("&Pause"));
    m_pause->setObjectName(QStringLiteral("pause"));
    bar->addWidget(m_pause);
    auto button = [&](const char *text, const char *name, auto slot) {
        auto *b = new QPushButton(QString::fromLatin1(text));
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
    };
    button("C&lear", "clear", [this] { m_plot->ClearPoints(); });
    button("Export &CSV...", "exportCsv", [this] { ExportCsv(); });
    button("Export P&NG...", "exportPng", [this] { ExportPng(); });
    bar->addStretch();
    m_plot = new CPlotWidget;
    layout->addWidget(m_plot, 1);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("status"));
    layout->addWidget(m_status);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setObjectName(QStringLiteral("pollTimer"));
    // Takes the start value from the spin box, since its signal was not yet connected when 100 was
    // set.
    m_pollTimer->setInterval(m_period->value());
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        PollOnce();
        // While paused the time axis keeps its end, so the curves stand still. The repaint still
        // happens.
        if (!m_pause->isChecked()) m_plot->SetNow(Now());
        m_plot->update();
    });
    m_frameTimer = new QTimer(this);
    m_frameTimer->setObjectName(QStringLiteral("frameTimer"));
    // Independent of the poll period, so a slow SDO poll rate does not delay PDO curves.
    m_frameTimer->setInterval(FRAME_TICK_MS);
    connect(m_frameTimer, &QTimer::timeout, this, [this] { TakeFrames(); });
    resize(760, 420);
}

CPlotWindow::~CPlotWindow() {
    // The reader is opened on demand, and -1 means that no PDO value was ever added.
    if (m_reader >= 0) FrameTap::Close(m_reader);
}

void CPlotWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The timers are not started in the constructor, so a window that was never shown does no SDO
    // reads of its own accord.
    m_pollTimer->start();
    m_frameTimer->start();
}

void CPlotWindow::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_pollTimer->stop();
    m_frameTimer->stop();
}

// Seconds since construction: 2500000 us after m_start gives 2.5.
double CPlotWindow::Now() const { return double(plat_now_us() - m_start) / 1e6; }

void CPlotWindow::AddPolled(uint8_t node, uint16_t index, uint8_t sub, uint16_t type,
                            const QString &name) {
    // The fields follow the order of Source, so a new member there must be fitted in here and in
    // AddPdoValue. The last 0 is replaced by the curve number below.
    Source s{false, node, index, sub, type, 0, {}, 0, 0};
    s.curve = m_plot->AddCurve(name.isEmpty() ? QString::asprintf("node %u %04Xh/%02Xh", node,
                                                                  index, sub)
                                              : name);
    m_sources.push_back(std::move(s));
    m_plot->update();
}

void CPlotWindow::AddPdoValue(uint16_t cobId, const net::PdoMapping &mapping, size_t value) {
    // TakeFrames indexes the mapping without a check and relies on this test. It stays valid
    // because the source keeps its own copy of the mapping.
    if (value >= mapping.values.size()) return;
    if (m_reader < 0) m_reader = FrameTap::Open(kReaderFrames);
    Source s{true, 0, 0, 0, 0, cobId, mapping, value, 0};
    const net::PdoValue &v = mapping.values[value];
    // An unnamed value is labelled by its object, for example index 6064h, sub 0 as "6064:00"
    // after the mapping's name.
    s.curve = m_plot->AddCurve(QString::fromStdString(mapping.name) + QStringLiteral(": ") +
                               (v.name.empty() ? QString::asprintf("%04X:%02X", v.index, v.sub)
                                               : QString::fromStdString(v.name)));
    m_sources.push_back(std::move(s));
    m_plot->update();
}

// Going through the spin box limits the period to 10..60000 ms and passes it to the timer by the
// signal, so 5 becomes 10.
void CPlotWindow::SetPeriod(int ms) { m_period->setValue(ms); }
int CPlotWindow::Period() const { return m_period->value(); }
void CPlotWindow::SetPaused(bool paused) { m_pause->setChecked(paused); }

void CPlotWindow::PollOnce() {
    if (m_pause->isChecked()) return;
    // Another service is running (a transfer lets events in): this poll
    // is left out rather than put in the middle of it.
    if (CMasterGuard::Busy()) {
        // The whole round is dropped and counted apart from the failures. The next timer tick
        // tries again.
        ++m_skipped;
        m_status->setText(QStringLiteral("Polling waits for a transfer to end"));
        return;
    }
    for (const Source &s : m_sources) {
        if (s.pdo) continue;
        uint8_t buf[8] = {};
        // Goes in as the room in buf and is read back as the number of bytes received. A length
        // outside 1..8 counts as a failure, which also keeps the loop below inside buf.
        int16_t len = 8;
        if (!CANopenReadSDO(s.node, s.index, s.sub, &len, buf, 8) || len <= 0 || len > 8) {
            ++m_failures;
            continue;
        }
        uint64_t raw = 0;
        // The lowest byte comes first, so the loop starts at the last one: bytes 34 12 give 12h,
        // then 1234h.
        for (int i = len - 1; i >= 0; --i) raw = raw << 8 | buf[i];
        double v = 0;
        // Now() is called after the read, so the point carries the time the answer was there, not
        // the start of the round.
        if (net::value_number(s.type, unsigned(len) * 8, raw, v)) m_plot->Add(s.curve, Now(), v);
        else ++m_failures;
    }
    // The count runs on over all polls, so the text stays once a read has failed. Without failures
    // this clears the waiting text of a skipped poll.
    m_status->setText(m_failures ? QStringLiteral("%1 reads failed or gave no number").arg(m_failures)
                                 : QString());
}

void CPlotWindow::TakeFrames() {
    if (m_reader < 0) return;
    CTapFrame frames[512];
    size_t n;
    bool added = false;
    // Reads until the tap has no more: 1300 waiting frames come as 512, 512 and 276.
    while ((n = FrameTap::Read(m_reader, frames, 512)) > 0) {
        // Paused frames are still read and dropped, otherwise they would show up as old points
        // after the pause.
        if (m_pause->isChecked()) continue;
        for (size_t i = 0; i < n; ++i)
            for (const Source &s : m_sources) {
                // One frame can feed several curves. They all get its time stamp, which puts their
                // values on one CSV line.
                if (!s.pdo || s.cobId != frames[i].Id) continue;
                const net::PdoValue &pv = s.mapping.values[s.value];
                uint64_t raw = 0;
                double v = 0;
                // A frame that yields no raw value or no number adds no point, and is not counted
                // in m_failures.
                if (net::pdo_raw_value(s.mapping, s.value, frames[i].Data, frames[i].Length, raw) &&
                    net::value_number(pv.type, pv.bits, raw, v)) {
                    // Uses the frame's own time instead of Now(), so the wait for the next tick
                    // does not shift the point.
                    m_plot->Add(s.curve, double(frames[i].TimeUs - m_start) / 1e6, v);
                    added = true;
                }
            }
    }
    if (added) m_plot->update();
}

bool CPlotWindow::ExportCsv(const QString &given) {
    const QString path =
        given.isEmpty() ? CUiPrompt::SaveFileName(this, QStringLiteral("Export plot"),
                                                  QStringLiteral("plot.csv"),
                                                  QStringLiteral("CSV files (*.csv)"),
                                                  QStringLiteral("csv"))
                        : given;
    // No path means that no file was chosen, so it ends without a message.
    if (path.isEmpty()) return false;
    QString err;
    if (!m_plot->WriteCsv(path, err)) {
        CUiPrompt::Message(this, err, QMessageBox::Warning);
        return false;
    }
    return true;
}

bool CPlotWindow::ExportPng(const QString &given) {
    const QString path =
        given.isEmpty() ? CUiPrompt::SaveFileName(this, QStringLiteral("Export plot"),
                                                  QStringLiteral("plot.png"),
                                                  QStringLiteral("PNG images (*.png)"),
                                                  QStringLiteral("png"))
                        : given;
    if (path.isEmpty()) return false;
    QByteArray png;
    QBuffer buffer(&png);
    plat::SaveFile file(path.toStdString());
    // The image is encoded in memory first, and the order of the tests matters: Commit() is
    // reached after the full byte count was written, so a partial image is never committed.
    if (!buffer.open(QIODevice::WriteOnly) || !m_plot->grab().save(&buffer, "PNG") ||
        !file.file() || std::fwrite(png.constData(), 1, size_t(png.size()), file.file()) !=
                            size_t(png.size()) ||
        !file.Commit()) {
        CUiPrompt::Message(this, path + QStringLiteral(": the image could not be written"),
                           QMessageBox::Warning);
        return false;
    }
    return true;
}
