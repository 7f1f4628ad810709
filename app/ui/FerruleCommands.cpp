/*
 * Hands addresses to the desktop, finds the manual, collects version text and paints the program
 * icon. The functions keep no shared state, but both open commands follow one rule: a result above
 * 32 is success, and anything else goes through ShellOpenReason into a message box. The
 * application object must exist first, because ManualPath asks for its directory and FerruleIcon
 * paints on a QPixmap.
 */
#include "app/ui/FerruleCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QUrl>

#include "app/files/CANopenReader.h"
#include "app/files/HtmlExport.h"
#include "app/files/IniReader.h"
#include "app/files/XmlReader.h"
#include "app/model/CANopen.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/ShellOpen.h"
#include "app/ui/UiPrompt.h"
#include "boardcat/boardcat.h"
#include "masterapi/masterapi.h"

int OpenForViewing(QWidget *parent, const QString &address) {
    const int result = CUiPrompt::OpenUrl(address);
    if (result > 32) return result;
    const QUrl url(address);
    CUiPrompt::Message(parent,
                       QStringLiteral("Unable to open '%1':\n\n")
                               .arg(url.isLocalFile() ? url.toLocalFile() : address) +
                           ShellOpenReason(result),
                       QMessageBox::Warning);
    return result;
}

bool OpenHyperlink(QWidget *parent, const QString &address) {
    const int result = CUiPrompt::OpenUrl(address);
    if (result > 32) return true;
    QApplication::beep();
    CUiPrompt::Message(parent,
                       QStringLiteral("Unable to open hyperlink:\n\n") + ShellOpenReason(result),
                       QMessageBox::Warning);
    return false;
}

QString ManualPath() {
    // With the program in /usr/bin, the cleaned result is /usr/share/doc/ferrule/manual.md.
    const QString installed =
        QDir(QCoreApplication::applicationDirPath())
            .absoluteFilePath(QStringLiteral("../share/doc/ferrule/manual.md"));
    if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
    return QStringLiteral(FERRULE_SOURCE_DIR "/docs/manual.md");
}

void ShowHelp(QWidget *parent) { CHelpWindow::Show(parent); }

QStringList VersionLines() {
    QStringList lines;
    // Date and time are fixed when this source file is compiled, so a build that reuses its object
    // file shows the older stamp.
    lines << QString::asprintf("%s.%d Release %s %s", "ferrule " FERRULE_VERSION_TEXT,
                               FERRULE_BUILD_NUMBER, __DATE__, __TIME__);
    lines << QString::fromLatin1(CANopenGetVersion());
    lines << QString::fromLatin1(CANboardGetVersion());
    for (const char *ident : {CCANopen::Ident(), CIniReader::Ident(), CCANopenReader::Ident(),
                              CXmlReader::Ident(), HtmlExportIdent()})
        lines << QString::fromLatin1(ident);
    lines << QStringLiteral(
        "FerruleApp.cpp: ferrule application and document " FERRULE_VERSION_TEXT);
    return lines;
}

QIcon FerruleIcon() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1d, 0x4f, 0x7a));
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);
    QPainterPath wave;
    wave.moveTo(10, 40);
    for (QPointF pt :
         {QPointF(22, 40), QPointF(22, 24), QPointF(30, 24), QPointF(30, 40), QPointF(38, 40),
          QPointF(38, 24), QPointF(46, 24), QPointF(46, 40), QPointF(54, 40)})
        wave.lineTo(pt);
    p.setPen(QPen(QColor(0xf2, 0xc1, 0x4e), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the blue brush would also fill the open path, which should be a line only.
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(22, 48, 54, 48);
    p.setBrush(Qt::white);
    for (int x : {22, 38, 54}) p.drawEllipse(QPointF(x, 48), 3, 3);
    // The painter must let go of the pixmap before the icon takes it.
    p.end();
    return QIcon(pm);
}
