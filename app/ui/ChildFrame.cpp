#include "app/ui/ChildFrame.h"

#include <QCloseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include "app/online/InterfaceConfig.h"
#include "app/ui/FerruleApp.h"
#include "app/ui/FerruleCommands.h"
#include "app/ui/FerruleView.h"
#include "app/ui/LeftView.h"

namespace {
// The tree takes at most this share of the window's width unless the user
// drags it wider.
constexpr double kTreeShare = 0.4;
constexpr int kTreeMinimum = 120;
} // namespace

CChildFrame::CChildFrame(CFerruleDoc *doc, QWidget *parent) : QMdiSubWindow(parent), m_doc(doc) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(FerruleIcon());
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_left = new CLeftView(doc);
    m_view = new CFerruleView(doc);
    // The form keeps its size and scrolls when the window is smaller.
    m_formArea = new QScrollArea;
    m_formArea->setObjectName(QStringLiteral("formArea"));
    m_formArea->setWidgetResizable(true);
    m_formArea->setFrameShape(QFrame::NoFrame);
    m_formArea->setWidget(m_view);
    m_splitter->addWidget(m_left);
    m_splitter->addWidget(m_formArea);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setChildrenCollapsible(false);
    setWidget(m_splitter);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // Remembered for the next windows; written out when this one closes.
        if (CFerruleApp *app = CFerruleApp::Instance()) {
            StoreTreeWidth(app->Profile(), m_splitter->sizes().value(0));
            m_splitMoved = true;
        }
    });
    ResetSplit();
}

CChildFrame::~CChildFrame() = default;

int CChildFrame::PreferredTreeWidth() const {
    const int stored =
        CFerruleApp::Instance() ? LoadTreeWidth(CFerruleApp::Instance()->Profile()) : 0;
    return qMax(kTreeMinimum, stored > 0 ? stored : m_left->ContentWidth());
}

QSize CChildFrame::ContentSize() const {
    const QSize form = m_view->sizeHint().expandedTo(m_view->minimumSizeHint());
    const QSize frameExtra = sizeHint() - m_splitter->sizeHint();
    return QSize(PreferredTreeWidth() + m_splitter->handleWidth() + form.width() +
                     m_formArea->verticalScrollBar()->sizeHint().width(),
                 form.height()) +
           frameExtra.expandedTo(QSize(0, 0));
}

void CChildFrame::ResetSplit() {
    const int total = qMax(m_splitter->width(), 300);
    // The width the user last set, kept as set.
    const int stored =
        CFerruleApp::Instance() ? LoadTreeWidth(CFerruleApp::Instance()->Profile()) : 0;
    int tree = stored;
    if (tree <= 0) {
        // The content's width as long as the form keeps its own; less, down
        // to the share, in a narrower window.
        const int form = m_view->sizeHint().width() +
                         m_formArea->verticalScrollBar()->sizeHint().width() +
                         m_splitter->handleWidth();
        tree = qMin(m_left->ContentWidth(), qMax(int(total * kTreeShare), total - form));
    }
    tree = qBound(kTreeMinimum, tree, qMax(kTreeMinimum, total - 100));
    m_splitter->setSizes({tree, total - tree});
}

void CChildFrame::closeEvent(QCloseEvent *event) {
    // The document never asks to be saved; the main frame hears about the
    // closed window through its destruction.
    if (m_splitMoved && CFerruleApp::Instance()) CFerruleApp::Instance()->SaveProfile();
    event->accept();
    QMdiSubWindow::closeEvent(event);
}
