#include "photos/photofolder.h"
#include "itemfolder/itemfolder.h"
#include "core/paths.h"
#include "photos/thumbnails.h"
#include "storage/photorecords.h"

#include <QDir>

namespace photos {

QStringList itemPhotoNames(qint64 itemId)
{
    QStringList names;
    for (const QString &name : db::photoRecordNames(itemId)) {
        if (itemfolder::isBareName(name))
            names << name;
    }
    // Only read: a linked folder's names are the ones its thumbnails were made for.
    const QStringList inFolder = QDir(nalu::itemPhotoDir(itemId))
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : inFolder) {
        if (!names.contains(name))
            names << name;
    }
    return names;
}

void forgetThumbnails(qint64 itemId, const QStringList &names)
{
    for (const QString &name : names) {
        const QString path = itemfolder::storedPath(nalu::itemPhotoDir(itemId), name);
        if (!path.isEmpty())
            thumbnails::forget(path);
    }
}

QString setAsideText(const QString &from, const QString &to)
{
    return QStringLiteral("W miejscu folderu zdjęć nowego przedmiotu (%1) leżały już pliki, których ten przedmiot "
                          "nie dodał. Nic nie usunięto: przeniesiono je do %2.")
        .arg(from, to);
}

QString setAsideItemFolder(qint64 itemId)
{
    return itemfolder::setAsideFolder(nalu::itemPhotoDir(itemId), QStringLiteral("folder zdjęć"));
}

void removePartFiles(qint64 itemId)
{
    itemfolder::removePartFiles(nalu::itemPhotoDir(itemId), [itemId] { return db::photoRecordNames(itemId); });
}

void removeAllPartFiles()
{
    for (const qint64 id : itemfolder::itemFolderIds(nalu::fotoDir(), nalu::itemPhotoDir))
        removePartFiles(id);
}

} // namespace photos
