// The About box with its hyperlink control, and the "&Info" box listing the
// version lines of the program, its libraries and modules.
#ifndef FERRULE_APP_UI_ABOUTDLG_H
#define FERRULE_APP_UI_ABOUTDLG_H

#include <QDialog>
#include <QLabel>

// A text that opens an address when clicked: blue before the first visit,
// purple after, the highlight colour under the mouse; underlined, with a
// hand cursor and the address as tool tip.
class CHyperLink : public QLabel {
    Q_OBJECT

public:
    CHyperLink(const QString &text, const QString &address, QWidget *parent = nullptr);
    QString Address() const { return m_address; }
    bool Visited() const { return m_visited; }
    // As a click: opens the address; false (after the message) on failure.
    bool Open();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void Colour();
    QString m_address;
    bool m_visited = false;
    bool m_hover = false;
};

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget *parent = nullptr);
    CHyperLink *Link() const { return m_link; }
    void ShowInfo(); // the "&Info" button

private:
    CHyperLink *m_link;
};

class CInfoDlg : public QDialog {
    Q_OBJECT

public:
    explicit CInfoDlg(QWidget *parent = nullptr);
};

#endif
