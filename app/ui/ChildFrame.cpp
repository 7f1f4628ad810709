#include "app/ui/ChildFrame.h"

#include <QCloseEvent>
#include <QSplitter>

#include "app/ui/FerruleCommands.h"
#include "app/ui/FerruleView.h"
#include "app/ui/LeftView.h"

CChildFrame::CChildFrame(CFerruleDoc *doc, QWidget *parent) : QMdiSubWindow(parent), m_doc(doc) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(FerruleIcon());
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_left = new CLeftView(doc);
    m_view = new CFerruleView(doc);
    m_splitter->addWidget(m_left);
    m_splitter->addWidget(m_view);
    m_splitter->setStretchFactor(1, 1);
    setWidget(m_splitter);
    ResetSplit();
}

CChildFrame::~CChildFrame() = default;

void CChildFrame::ResetSplit() {
    const int total = qMax(m_splitter->width(), 300);
    m_splitter->setSizes({200, qMax(total - 200, 100)});
}

void CChildFrame::closeEvent(QCloseEvent *event) {
    // The document never asks to be saved; the main frame hears about the
    // closed window through its destruction.
    event->accept();
    QMdiSubWindow::closeEvent(event);
}
