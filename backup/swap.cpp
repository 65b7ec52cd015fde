#include "backup/archive.h"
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
    const nalu::FolderSwap swap = nalu::swapDataFolder(stagingDir, dataDir, now);
    SwapResult result;
    result.ok = swap.ok;
    result.error = swap.error;
    result.previousDir = swap.previousDir;
    return result;
}

} // namespace backup
