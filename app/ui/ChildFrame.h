// A document window: the tree view on the left and the parameter view on
// the right of one splitter.
#ifndef FERRULE_APP_UI_CHILDFRAME_H
#define FERRULE_APP_UI_CHILDFRAME_H

#include <QMdiSubWindow>

class CFerruleDoc;
class CFerruleView;
class CLeftView;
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

    // Back to the initial division (tree 200 pixels wide).
    void ResetSplit();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    CFerruleDoc *m_doc;
    QSplitter *m_splitter;
    CLeftView *m_left;
    CFerruleView *m_view;
};

#endif
