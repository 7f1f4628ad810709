/*
 * Builds the About box, its clickable link to the manual and the box with the version list. The
 * link keeps two flags, hover and visited; code that changes one calls Colour afterwards, which
 * derives the text colour from both. The Info button opens the version list as a child of the
 * About box.
 */
#include "app/ui/AboutDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/FerruleCommands.h"
#include "app/ui/ShellOpen.h"
#include "app/ui/UiPrompt.h"

namespace {
// Both boxes decode this with fromUtf8, so the literal must be compiled as UTF-8.
const char *const kCopyright = "Copyright \u00a9 2026 Quenby. All rights reserved.";
}

CHyperLink::CHyperLink(const QString &text, const QString &address, QWidget *parent)
    : QLabel(text, parent), m_address(address) {
    setObjectName(QStringLiteral("hyperlink"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(address);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    Colour();
}

// Hover wins over visited: a visited link shows the highlight colour under the mouse and turns
// purple again when it leaves. The highlight is read from the application's palette on each call,
// not stored.
void CHyperLink::Colour() {
    QPalette p = palette();
    QColor c = m_hover ? QApplication::palette().color(QPalette::Highlight)
                       : (m_visited ? QColor(128, 0, 128) : QColor(0, 0, 255));
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

// Only a successful open marks the link visited, and nothing clears the mark again.
bool CHyperLink::Open() {
    const bool ok = OpenHyperlink(this, m_address);
    if (ok) {
        m_visited = true;
        Colour();
    }
    return ok;
}

void CHyperLink::mouseReleaseEvent(QMouseEvent *event) {
    QLabel::mouseReleaseEvent(event);
    Open();
}

void CHyperLink::enterEvent(QEnterEvent *event) {
    m_hover = true;
    Colour();
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent *event) {
    m_hover = false;
    Colour();
    QLabel::leaveEvent(event);
}

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDlg"));
    setWindowTitle(QStringLiteral("About ferrule"));
    auto *icon = new QLabel;
    icon->setPixmap(FerruleIcon().pixmap(48, 48));
    auto *text = new QVBoxLayout;
    text->addWidget(new QLabel(QStringLiteral("ferrule Version " FERRULE_VERSION_TEXT)));
    text->addWidget(new QLabel(QStringLiteral("CANopen master tool set")));
    text->addWidget(new QLabel(QString::fromUtf8(kCopyright)));
    text->addWidget(
        m_link = new CHyperLink(QStringLiteral("User manual"), LocalFileAddress(ManualPath())));
    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    // A button with ActionRole does not emit accepted, so Info leaves the About box open.
    QPushButton *info = buttons->addButton(QStringLiteral("&Info"), QDialogButtonBox::ActionRole);
    info->setObjectName(QStringLiteral("info"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(info, &QPushButton::clicked, this, &CAboutDlg::ShowInfo);
    // Installing this layout and adding the others to it makes the dialog the parent of the
    // widgets created above, m_link included, so they are deleted with it.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

void CAboutDlg::ShowInfo() {
    // The box lives on the stack and is gone after Exec returns; each opening builds a new one and
    // fetches the version lines again.
    CInfoDlg dlg(this);
    CUiPrompt::Exec(&dlg);
}

CInfoDlg::CInfoDlg(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("infoDlg"));
    setWindowTitle(QStringLiteral("Info"));
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("versionList"));
    list->addItems(VersionLines());
    list->setMinimumSize(540, 200);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(new QLabel(QString::fromUtf8(kCopyright)));
    layout->addWidget(buttons);
    resize(560, 300);
}
