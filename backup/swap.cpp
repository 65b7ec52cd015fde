#include "backup/archive.h"
#include "core/error.h"
#include "core/folderswap.h"

#include <QDir>

namespace backup {

void discard(const QString &stagingDir)
{
    if (!stagingDir.isEmpty())
        QDir(stagingDir).removeRecursively();
}

SwapResult swapIn(const QString &stagingDir, const QString &dataDir, const QDateTime &now)
{
    SwapResult result;
    try {
        result.previousDir = nalu::swapDataFolder(stagingDir, dataDir, now);
        result.ok = true;
    } catch (const nalu::Error &error) {
        result.error = error.message();
    }
    return result;
}

} // namespace backup
