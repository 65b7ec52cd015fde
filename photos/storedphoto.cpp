#include "photos/storedphoto.h"
#include "photos/photostore.h"

#include <QFileInfo>

namespace photos {

QString presentPhotoPath(qint64 itemId, const QString &name)
{
    const QString path = storedPath(itemId, name);
    if (path.isEmpty())
        return QString();
    // QFileInfo follows links, and counts only regular files as files.
    const QFileInfo info(path);
    return info.isFile() || info.isDir() ? path : QString();
}

} // namespace photos
