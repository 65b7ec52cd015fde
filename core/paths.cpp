#include "core/paths.h"

#include <QDir>

namespace nalu {

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// Read afresh on every call: the home folder is fixed for a user's session,
// and the tests give every case a home of its own.
QString dataDir() { return joinPath(QDir::homePath(), QStringLiteral("nalu")); }
QString fotoDir() { return joinPath(dataDir(), QStringLiteral("foto")); }
QString databasePath() { return joinPath(dataDir(), QStringLiteral("nalu_zaro.db")); }
QString logPath() { return joinPath(dataDir(), QStringLiteral("nalu.log")); }
QString lockPath() { return joinPath(dataDir(), QStringLiteral("nalu.lock")); }
QString placeholderPath() { return joinPath(fotoDir(), QString::fromLatin1(placeholderName())); }
QString itemPhotoDir(qint64 itemId) { return joinPath(fotoDir(), QString::number(itemId)); }
QString dokDir() { return joinPath(dataDir(), QStringLiteral("dok")); }
QString itemDocumentDir(qint64 itemId) { return joinPath(dokDir(), QString::number(itemId)); }

} // namespace nalu
