#include "app/ui/FerruleCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/files/CANopenReader.h"
#include "app/files/HtmlExport.h"
#include "app/files/IniReader.h"
#include "app/files/XmlReader.h"
#include "app/model/CANopen.h"
#include "app/ui/ShellOpen.h"
#include "app/ui/UiPrompt.h"
#include "boardcat/boardcat.h"
#include "masterapi/masterapi.h"

int OpenForViewing(QWidget *, const QString &address) { return CUiPrompt::OpenUrl(address); }

bool OpenHyperlink(QWidget *parent, const QString &address) {
    const int result = OpenForViewing(parent, address);
    if (result > 32) return true;
    QApplication::beep();
    CUiPrompt::Message(parent,
                       QStringLiteral("Unable to open hyperlink:\n\n") + ShellOpenReason(result),
                       QMessageBox::Warning);
    return false;
}

QString ManualPath() {
    const QString installed =
        QDir(QCoreApplication::applicationDirPath())
            .absoluteFilePath(QStringLiteral("../share/doc/ferrule/manual.md"));
    if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
    return QStringLiteral(FERRULE_SOURCE_DIR "/docs/manual.md");
}

QStringList VersionLines() {
    QStringList lines;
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
