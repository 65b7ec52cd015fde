#include "items/itemstore.h"
#include "core/paths.h"
#include "itemfolder/itemfolder.h"
#include "photos/photofolder.h"
#include "storage/database.h"
#include "storage/ownership.h"

namespace items {

qint64 insert(const ItemFields &f, QString *setAsidePath)
{
    QString setAside;
    const qint64 id = db::items::insertRow(f, [&setAside](qint64 newId) {
        // Ids are reused after the last item is deleted, and the database may
        // be older than the photo folders: files already at this id's place
        // must not become the new item's photos, nor be lost.
        setAside = photos::setAsideItemFolder(newId);
        // The same holds for what an older version, or another tool, left of
        // a deleted item's ownership: its record and document rows describe
        // that item, not this one, and go in this transaction (a stolen
        // laptop's case number must never reach the new item's card). The
        // documents themselves are files the user gave; they are kept, moved
        // aside like the photos.
        db::ownership::removeItemRows(newId);
        itemfolder::setAsideFolder(nalu::itemDocumentDir(newId), QStringLiteral("folder dokumentów"));
    });
    if (setAsidePath)
        *setAsidePath = setAside;
    return id;
}

void remove(qint64 id)
{
    const QStringList names = photos::itemPhotoNames(id);
    // Rows first: once they are gone nothing names the files, so a program
    // stopped before the folder is removed leaves only unnamed files behind,
    // never a record whose photo is lost.
    db::items::removeRows(id);
    itemfolder::removeItemFolders(id);
    // The cache would otherwise keep small copies of the photos, and their
    // paths, after the item is gone.
    photos::forgetThumbnails(id, names);
}

} // namespace items
