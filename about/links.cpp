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

void openManual()
{
    QString path = localManualPath();
    if (!QFileInfo(path).isFile())
        path = installedManualPath();
    if (QFileInfo(path).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    else
        QDesktopServices::openUrl(QUrl(QString::fromUtf8(NALU_ONLINE_MANUAL_ADDRESS)));
}

void openWebSite()
{
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(NALU_WEBSITE_ADDRESS)));
}
