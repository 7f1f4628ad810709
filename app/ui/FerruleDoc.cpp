#include "app/ui/FerruleDoc.h"

#include <QFile>
#include <QFileInfo>

#include "app/files/CANopenReader.h"

CFerruleDoc::CFerruleDoc() = default;
CFerruleDoc::~CFerruleDoc() = default;

bool CFerruleDoc::ReadFile(const QString &path) {
    m_path = QFileInfo(path).absoluteFilePath();
    m_title = QFileInfo(path).fileName();
    const std::string file = QFile::encodeName(m_path).toStdString();
    std::size_t line = 0;
    std::string rule;
    if (ReadDescriptionFile(file, m_model, &line, &rule)) return true;
    m_readError = QFile::decodeName(ReadFailureText(file, line, rule).c_str());
    return false;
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
