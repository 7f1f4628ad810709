/*
 * Makes read-only line edits that show the start of their text and offer the whole of it as a tool
 * tip when it does not fit. An event filter repeats the width test on each resize, and ShowText
 * runs it after a new text, which causes no resize.
 */
#include "app/ui/DisplayField.h"

#include <QEvent>

namespace {

// Keeps a display field's tool tip in step with its width.
class TipFollower : public QObject {
public:
    using QObject::QObject;
    static void Update(QLineEdit *field) {
        const QString text = field->text();
        const int room = field->contentsRect().width() - 8; // the text margins
        // An empty tip removes an earlier one once the text fits again.
        field->setToolTip(field->fontMetrics().horizontalAdvance(text) > room ? text : QString());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize) Update(static_cast<QLineEdit *>(watched));
        // The field still has to handle its own resize.
        return false;
    }
};

} // namespace

QLineEdit *DisplayField(const QString &name) {
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::ClickFocus);
    // The field is the filter's parent and deletes it.
    e->installEventFilter(new TipFollower(e));
    return e;
}

void ShowText(QLineEdit *field, const QString &text) {
    field->setText(text);
    // setText leaves the cursor at the end, which would scroll a long text's start out of view.
    field->setCursorPosition(0);
    TipFollower::Update(field);
}
