// The main window's bus windows: the network window, the trace window and
// the plot window, one of each, created when first asked for and kept until
// the program ends.  Each is a dock of the main window (below the
// documents, the three in tabs at first), which the user may move, float
// or close; their places and sizes stay in the profile.
#include <QDockWidget>
#include <QHeaderView>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTableView>
#include <QTimer>

#include "app/ui/MainFrame.h"
#include "app/ui/NetworkWindow.h"
#include "app/ui/PlotWindow.h"
#include "app/ui/TraceWindow.h"

namespace {

const QString kLayoutKey = QStringLiteral("Windows/Layout");
// The bus docks' first height below the documents.
constexpr int kFirstDockHeight = 260;

// The network window's columns show their texts whole: states not wrapped,
// names and emergencies as wide as they are (the table scrolls sideways).
void ShowCellsWhole(CNetworkWindow *w) {
    QTableView *view = w->View();
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideNone);
    QHeaderView *h = view->horizontalHeader();
    const QFontMetrics fm = view->fontMetrics();
    const int pad = 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 12;
    h->resizeSection(CNodeTableModel::ColState, fm.horizontalAdvance(QStringLiteral("PRE-OPERATIONAL")) + pad);
    h->resizeSection(CNodeTableModel::ColHeard, fm.horizontalAdvance(QStringLiteral("Last heard")) + pad);
    h->setStretchLastSection(false);
    for (int c : {CNodeTableModel::ColName, CNodeTableModel::ColEmcy})
        h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
}

} // namespace

void CMainFrame::KeepOnScreen(QDockWidget *dock) {
    if (!dock->isFloating()) return;
    const QScreen *sc = dock->screen() ? dock->screen() : screen();
    if (!sc) return;
    const QRect area = sc->availableGeometry();
    QRect g = dock->frameGeometry();
    const QSize inner = dock->size().boundedTo(area.size() - (g.size() - dock->size()));
    if (inner != dock->size()) {
        dock->resize(inner);
        g = dock->frameGeometry();
    }
    QPoint to = g.topLeft();
    to.setX(qMax(area.left(), qMin(to.x(), area.right() + 1 - g.width())));
    to.setY(qMax(area.top(), qMin(to.y(), area.bottom() + 1 - g.height())));
    if (to != g.topLeft()) dock->move(to);
}

void CMainFrame::SaveLayout() {
    QSettings().setValue(kLayoutKey, saveState());
}

void CMainFrame::RestoreLayout() {
    const QByteArray state = QSettings().value(kLayoutKey).toByteArray();
    if (!state.isEmpty()) restoreState(state);
}

QDockWidget *CMainFrame::Dock(QWidget *window, const QString &name) {
    auto *dock = new QDockWidget(window->windowTitle(), this);
    dock->setObjectName(name);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
    // A window no more but a part of the dock, in a scroll area: the dock
    // may be smaller than the window's least size (a small screen, a
    // narrow main window) and then scrolls.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name + QStringLiteral("Area"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(window);
    dock->setWidget(scroll);
    // Where the profile has it, else below the documents, beside the
    // other bus windows.
    if (!restoreDockWidget(dock)) {
        QDockWidget *beside = nullptr;
        for (QDockWidget *d : findChildren<QDockWidget *>())
            if (d != dock && !d->isFloating() && dockWidgetArea(d) == Qt::BottomDockWidgetArea)
                beside = d;
        addDockWidget(Qt::BottomDockWidgetArea, dock);
        if (beside) tabifyDockWidget(beside, dock);
        else resizeDocks({dock}, {kFirstDockHeight}, Qt::Vertical);
    }
    connect(dock, &QDockWidget::topLevelChanged, this, [this, dock](bool floating) {
        if (floating) QTimer::singleShot(0, dock, [this, dock] { KeepOnScreen(dock); });
    });
    return dock;
}

QDockWidget *CMainFrame::DockOf(const QWidget *window) {
    for (QWidget *p = window ? window->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *dock = qobject_cast<QDockWidget *>(p)) return dock;
    return nullptr;
}

void CMainFrame::Present(QWidget *window) {
    QDockWidget *dock = DockOf(window);
    if (!dock) return;
    dock->show();
    dock->raise();
    KeepOnScreen(dock);
    window->setFocus();
}

void CMainFrame::OnNetworkWindow() {
    if (!m_network) {
        m_network = new CNetworkWindow(this);
        ShowCellsWhole(m_network);
        Dock(m_network, QStringLiteral("networkDock"));
    }
    Present(m_network);
}

void CMainFrame::OnTraceWindow() {
    if (!m_trace) {
        m_trace = new CTraceWindow(this);
        Dock(m_trace, QStringLiteral("traceDock"));
    }
    Present(m_trace);
}

CPlotWindow *CMainFrame::PlotWindow() {
    if (!m_plot) {
        m_plot = new CPlotWindow(this);
        Dock(m_plot, QStringLiteral("plotDock"));
    }
    Present(m_plot);
    return m_plot;
}
