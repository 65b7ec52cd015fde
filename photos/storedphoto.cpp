/*
 * Resolves an item's photo records to files that are present. A name yields a path only when a
 * file or folder lies under it, and each slot then keeps the last record that passed this test.
 */
#include "photos/storedphoto.h"
#include "photos/photostore.h"
#include "storage/photorecords.h"

#include <QFileInfo>

#include <array>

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

QVector<SlotPhoto> slotPhotos(qint64 itemId)
{
    std::array<SlotPhoto, kSlots> shown;
    for (const db::PhotoRecord &record : db::photoRecords(itemId)) {
        const int slot = record.imageOrder;
        if (slot < 1 || slot > kSlots)
            continue;
        const QString path = presentPhotoPath(itemId, record.filename);
        // A missing file leaves an earlier record's entry standing: of two records for slot 3, the
        // first shows if only it is present.
        if (!path.isEmpty())
            shown[size_t(slot - 1)] = {slot, record.filename, path};
    }
    QVector<SlotPhoto> photos;
    for (const SlotPhoto &photo : shown) {
        if (photo.slot != 0)
            photos << photo;
    }
    return photos;
}

} // namespace photos
