// The tree view of a document window: the description's objects and
// entries grouped under "CiA DS-301", profile and chapter items.  A click
// or Return on an item tells the other views what was picked; a right click
// writes the item's HTML page beside the description and opens it.
#ifndef FERRULE_APP_UI_LEFTVIEW_H
#define FERRULE_APP_UI_LEFTVIEW_H

#include <QTreeWidget>
#include <cstdint>

#include <QPointer>

#include "app/ui/FerruleDoc.h"

class QPainter;
class QPrinter;

// Reads an item label as "%x: %s": a hexadecimal number, a colon and a word.
// True when both parts are there; `number` takes the number.
bool ParseItemLabel(const QString &label, uint32_t &number);

class CLeftView : public QTreeWidget, public CDocView {
    Q_OBJECT

public:
    explicit CLeftView(CFerruleDoc *doc, QWidget *parent = nullptr);
    ~CLeftView() override;

    CFerruleDoc *Document() const { return m_doc; }

    // The root label for the document's present node.
    QString RootLabel() const;

    // The hint that picking `item` sends.
    static uint32_t HintOfItem(const QTreeWidgetItem *item);
    // Picks `item`: sends its hint to the other views.
    void Pick(QTreeWidgetItem *item);
    // Writes the HTML page of `item`'s object (or the device information
    // for index 0) beside the description and opens it.  Returns the path
    // written, or an empty text when nothing was written.
    QString WritePage(QTreeWidgetItem *item);

    void OnUpdate(CDocView *sender, uint32_t hint) override;

    // The width that shows every label now in view whole.
    int ContentWidth() const;

    // Prints the tree (every item, indented) on `printer`.
    void Print(QPrinter *printer) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void Fill();

    CFerruleDoc *m_doc;
    QPointer<CFerruleDoc> m_docAlive{m_doc};
};

#endif
