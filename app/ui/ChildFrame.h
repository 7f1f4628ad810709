// A document window: the tree view on the left and the parameter view on
// the right of one splitter.
#ifndef FERRULE_APP_UI_CHILDFRAME_H
#define FERRULE_APP_UI_CHILDFRAME_H

#include <QMdiSubWindow>

class CFerruleDoc;
class CFerruleView;
class CLeftView;
class QScrollArea;
class QSplitter;

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit CChildFrame(CFerruleDoc *doc, QWidget *parent = nullptr);
    ~CChildFrame() override;

    CFerruleDoc *Document() const { return m_doc; }
    CLeftView *LeftView() const { return m_left; }
    CFerruleView *ParameterView() const { return m_view; }
    QSplitter *Splitter() const { return m_splitter; }

    // Back to the initial division: the tree as wide as the user last set
    // it, else as its content, up to a share of the window.
    void ResetSplit();
    // The size that shows the whole form beside the tree (the window's
    // frame included), for placing a new window.
    QSize ContentSize() const;
    // The form's scroll area (the right pane).
    QScrollArea *FormArea() const { return m_formArea; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    int PreferredTreeWidth() const;

    CFerruleDoc *m_doc;
    QSplitter *m_splitter;
    CLeftView *m_left;
    CFerruleView *m_view;
    QScrollArea *m_formArea;
    bool m_splitMoved = false;
};

#endif
