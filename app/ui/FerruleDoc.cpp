#include "app/ui/FerruleDoc.h"

#include <QFileInfo>

#include "app/files/CANopenReader.h"

CFerruleDoc::CFerruleDoc() = default;
CFerruleDoc::~CFerruleDoc() = default;

bool CFerruleDoc::ReadFile(const QString &path) {
    m_path = QFileInfo(path).absoluteFilePath();
    m_title = QFileInfo(path).fileName();
    return ReadDescriptionFile(m_path.toLocal8Bit().toStdString(), m_model);
}

void CFerruleDoc::SetNode(CCANopenNode *node, int nodeId) {
    m_node = node;
    m_nodeId = node ? nodeId : 0;
}

void CFerruleDoc::AddView(CDocView *view) {
    if (!m_views.contains(view)) m_views.append(view);
}

void CFerruleDoc::RemoveView(CDocView *view) { m_views.removeAll(view); }

void CFerruleDoc::UpdateAllViews(CDocView *sender, uint32_t hint) {
    // A view may open a message box while updating; take a copy so that a
    // window closed meanwhile does not upset the walk.
    const QList<CDocView *> views = m_views;
    for (CDocView *v : views)
        if (v != sender && m_views.contains(v)) v->OnUpdate(sender, hint);
}
