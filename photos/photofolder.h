#pragma once

#include <QString>
#include <QStringList>

// The item photo folders foto/<id> as whole folders: removing one, moving a
// folder found in a new item's place aside, and clearing what an interrupted
// copy left. Nothing here follows a link: a link is removed or moved as the
// link it is, and what it points at is never changed.
namespace photos {

// The hidden name a photo is copied under before it gets its real name.
QString partFileTemplate();                 // ".nalu-XXXXXX"
bool isPartFileName(const QString &name);   // a name that template can give

// Removes whatever lies at path: a file or a link is unlinked, a folder is
// emptied (links inside it unlinked) and removed. False when something stays.
bool removeTree(const QString &path);

// Every name the item's photos may go by: the bare names its records hold
// and the names in its folder. Read before the item is deleted, so that what
// was cached for them can be dropped afterwards.
QStringList itemPhotoNames(qint64 itemId);

// Removes the item's photo folder (see removeTree); what cannot be removed
// stays where it is.
void removeItemFolder(qint64 itemId);

// Drops the thumbnail cache entries of the item's photos with these names.
void forgetThumbnails(qint64 itemId, const QStringList &names);

// Makes the place of the item's photo folder free for a new item without
// losing anything: an empty folder is removed, anything else (a folder with
// files, a file, a link) is renamed to foto/<id>.poprzedni-<date> (with "-2",
// "-3", ... when that is taken) and the move is written to the event log.
// Returns the new path, or an empty string when nothing was moved. Throws
// nalu::Error when the place cannot be freed.
QString setAsideItemFolder(qint64 itemId);
// The same for any folder of the data (an item's document folder): `what`
// names it in the log line ("folder zdjęć", "folder dokumentów").
QString setAsideFolder(const QString &path, const QString &what);

// What the user is told after setAsideItemFolder moved something.
QString setAsideText(const QString &from, const QString &to);

// Removes the part files an interrupted copy left in the item's folder
// (never one a record names, never through a linked folder).
void removePartFiles(qint64 itemId);
// The same for every item folder under foto, as at start-up.
void removeAllPartFiles();

} // namespace photos
