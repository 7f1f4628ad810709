// Read-only text fields of the forms and sheets.
#ifndef FERRULE_APP_UI_DISPLAYFIELD_H
#define FERRULE_APP_UI_DISPLAYFIELD_H

#include <QLineEdit>
#include <QString>

// A read-only field named `name` that takes the focus only when clicked.
QLineEdit *DisplayField(const QString &name);

// Puts `text` into a display field so that its start is in view; a text
// longer than the field is whole in the field's tool tip.
void ShowText(QLineEdit *field, const QString &text);

#endif
