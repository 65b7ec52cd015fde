#pragma once

#include <QString>
#include <QStringList>

// The item photo folders foto/<id> as whole folders: the names in them,
// moving a folder found in a new item's place aside, and clearing what an
// interrupted copy left. The file rules themselves (part files, link-safe
// removal, moving aside) are core/itemfolder's.
namespace photos {

// Every name the item's photos may go by: the bare names its records hold
// and the names in its folder. Read before the item is deleted, so that what
// was cached for them can be dropped afterwards.
QStringList itemPhotoNames(qint64 itemId);

// Drops the thumbnail cache entries of the item's photos with these names.
void forgetThumbnails(qint64 itemId, const QStringList &names);

// Makes the place of the item's photo folder free for a new item without
// losing anything (itemfolder::setAsideFolder, logged as "folder zdjęć").
// Returns the new path, or an empty string when nothing was moved. Throws
// nalu::Error when the place cannot be freed.
QString setAsideItemFolder(qint64 itemId);

// What the user is told after setAsideItemFolder moved something.
QString setAsideText(const QString &from, const QString &to);

// Removes the part files an interrupted copy left in the item's folder
// (never one a record names, never through a linked folder).
void removePartFiles(qint64 itemId);
// The same for every item folder under foto, as at start-up.
void removeAllPartFiles();

} // namespace photos
