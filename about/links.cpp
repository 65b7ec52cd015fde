/*
 * Finds the manual and the web site and hands their addresses to the desktop, with files on disk
 * tried before the online manual.
 */
#include "about/links.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString localManualPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help/index.html");
}

QString installedManualPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../share/nalu/help/index.html"));
}

bool openManual(QString *tried)
{
    QString path = localManualPath();
    if (!QFileInfo(path).isFile())
        path = installedManualPath();
    // Tested again, since path may now name the installed copy, which can be missing too; then the
    // online address is used.
    const bool local = QFileInfo(path).isFile();
    const QString target = local ? path : QString::fromUtf8(NALU_ONLINE_MANUAL_ADDRESS);
    if (tried)
        *tried = target;
    return QDesktopServices::openUrl(local ? QUrl::fromLocalFile(target) : QUrl(target));
}

void openWebSite()
{
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(NALU_WEBSITE_ADDRESS)));
}
