/*
 * Deletes a staging folder or hands it on to nalu::swapDataFolder().
 */
#include "backup/archive.h"
#include "core/folderswap.h"

#include <QDir>

namespace backup {

void discard(const QString &stagingDir)
{
    // An empty path would make QDir mean the working directory, and that would be deleted.
    if (!stagingDir.isEmpty())
        QDir(stagingDir).removeRecursively();
}

QString swapIn(const QString &stagingDir, const QString &dataDir, const QDateTime &now)
{
    return nalu::swapDataFolder(stagingDir, dataDir, now);
}

} // namespace backup
