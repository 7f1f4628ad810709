// The device information sheet: four read-only pages with the device and
// file information of a document's description.  Nothing is read from the
// node.
#ifndef FERRULE_APP_UI_DLGDEVICEINFOSHEET_H
#define FERRULE_APP_UI_DLGDEVICEINFOSHEET_H

#include <QDialog>

class CFerruleDoc;
class QTabWidget;

class CDlgDeviceInfoSheet : public QDialog {
    Q_OBJECT

public:
    explicit CDlgDeviceInfoSheet(CFerruleDoc *doc, QWidget *parent = nullptr);
    QTabWidget *Pages() const { return m_pages; }

private:
    QTabWidget *m_pages;
};

#endif
