// The main window's bus windows: the network window, the trace window and
// the plot window, one of each, created when first asked for and kept until
// the program ends.
#include "app/ui/MainFrame.h"
#include "app/ui/NetworkWindow.h"
#include "app/ui/PlotWindow.h"
#include "app/ui/TraceWindow.h"

namespace {

void Present(QWidget *w) {
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

void CMainFrame::OnNetworkWindow() {
    if (!m_network) m_network = new CNetworkWindow(this);
    Present(m_network);
}

void CMainFrame::OnTraceWindow() {
    if (!m_trace) m_trace = new CTraceWindow(this);
    Present(m_trace);
}

CPlotWindow *CMainFrame::PlotWindow() {
    if (!m_plot) m_plot = new CPlotWindow(this);
    Present(m_plot);
    return m_plot;
}
