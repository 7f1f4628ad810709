/*
 * Shows the pages from DeviceInfoPages as tabs of read-only fields. The constructor does the whole
 * work once: it takes the texts from the document's model and lays out one grid per page, so later
 * changes of the model do not reach an open sheet. The label of a field decides how its value is
 * decoded and which control shows it.
 */
#include "app/ui/DlgDeviceInfoSheet.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ui/DeviceInfoPages.h"
#include "app/ui/FerruleDoc.h"

namespace {

// Passes the size along, so the text does not end at an embedded zero character.
QString latin1(const std::string &s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

} // namespace

CDlgDeviceInfoSheet::CDlgDeviceInfoSheet(CFerruleDoc *doc, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("deviceInfoSheet"));
    // The document's title is a file name: UTF-8, as the file system has it.
    setWindowTitle(QString::fromUtf8(DeviceInfoTitle(doc->Title().toStdString(), doc->NodeId())));
    auto *layout = new QVBoxLayout(this);
    m_pages = new QTabWidget;
    m_pages->setUsesScrollButtons(false); // every page title in view
    int pageNo = 0;
    for (const DeviceInfoPage &page : DeviceInfoPages(doc->Model())) {
        auto *w = new QWidget;
        auto *grid = new QGridLayout(w);
        int row = 0;
        for (const DeviceInfoField &field : page.fields) {
            QWidget *value;
            // The file name is the file system's (UTF-8); the other values are
            // texts of the description (ISO-8859-1).
            const QString text = field.label == "File name:"
                                     ? QFile::decodeName(field.value.c_str())
                                     : latin1(field.value);
            if (field.label == "Description:") {
                auto *box = new QPlainTextEdit(text);
                box->setReadOnly(true);
                // About five lines high; a longer description scrolls.
                box->setMaximumHeight(box->fontMetrics().lineSpacing() * 5);
                value = box;
            } else {
                auto *edit = new QLineEdit(text);
                // A text 100 pixels wide asks for 116, one of 500 is held at 420 and scrolls
                // inside the field.
                edit->setReadOnly(true);
                // Wide enough for its text, within reason.
                edit->setMinimumWidth(qMin(420, edit->fontMetrics().horizontalAdvance(text) + 16));
                edit->setCursorPosition(0);
                value = edit;
            }
            // Names count from 0, so the second field of the first page is "page0field1".
            value->setObjectName(QStringLiteral("page%1field%2").arg(pageNo).arg(row));
            value->setFocusPolicy(Qt::ClickFocus);
            // A further row of the field above has no label, but its value still goes into column
            // 1, in line with the others.
            if (!field.label.empty()) {
                auto *label = new QLabel(latin1(field.label));
                label->setBuddy(value); // so that "&&" reads as one "&"
                grid->addWidget(label, row, 0, Qt::AlignTop);
            }
            grid->addWidget(value, row, 1);
            ++row;
        }
        // The empty row after the last field takes the spare height and keeps the fields together
        // at the top.
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(1, 1);
        m_pages->addTab(w, latin1(page.title));
        ++pageNo;
    }
    layout->addWidget(m_pages);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(460, 360);
}
