#pragma once

#include "core/workcontrol.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// The rules for the files in an item's folders, foto/<id> for its photos and
// dok/<id> for its documents. A name read from the database is used only as a
// bare name inside the folder; a file is copied under a hidden part-file name
// first and renamed to its real name only when it is whole; nothing here
// follows a link: a link is removed or moved as the link it is, and what it
// points at is never changed.
namespace itemfolder {

// The hidden name a file is copied under before it gets its real name.
QString partFileTemplate();               // ".nalu-XXXXXX"
bool isPartFileName(const QString &name); // a name that template can give

// Not empty, no '/' or '\\', not "." or "..".
bool isBareName(const QString &name);

// The file a stored name designates in folder; empty for a name that is not
// bare, so that it is never followed.
QString storedPath(const QString &folder, const QString &name);

// A source file's name as a folder keeps it: a backslash, which some systems
// take for a folder separator, becomes "_".
QString storableName(const QString &sourcePath);

// "name (n).ext" for n >= 2; the name itself for n < 2.
QString numberedName(const QString &name, int n);

// The first of name, "name (2).ext", ... up to kMaxNumbered that is neither
// a part file's name nor taken; empty when every one is.
constexpr int kMaxNumbered = 10000;
QString freeName(const QString &name, const std::function<bool(const QString &candidate)> &taken);

// lstat's view: a link counts as there even when it leads nowhere.
bool occupied(const QString &path);
// A folder that is not a link to one.
bool isRealFolder(const QString &path);

// "Nie udało się skopiować pliku", and with the system's error code the
// reason in Polish after a colon: "Nie udało się skopiować pliku: brak
// miejsca na dysku."
QString copyFailedText();
QString copyFailedText(int errorCode);
// The reason alone ("brak miejsca na dysku."); a generic one for a code
// without its own.
QString copyFailureReason(int errorCode);

// A copy written under a part-file name: its path, or an empty path and the
// system's error code when the copy failed (and nothing is left behind).
// Plain file calls only, so it may run on any thread; control's flag is
// looked at between chunks, and once it is set the part file is removed and
// nalu::Cancelled thrown. The progress it reports is in bytes.
struct PartCopy {
    QString path;
    int error = 0;
};
PartCopy copyToPartFile(const QString &source, const QString &folder, const nalu::WorkControl &control = {});

// Gives a part file its real name. renameOver replaces what lies under the
// name, in one step; renameFresh never does (a file that appeared under the
// name meanwhile stays). Both return 0 or the system's error code.
int renameOver(const QString &from, const QString &to);
int renameFresh(const QString &from, const QString &to);

// Removes whatever lies at path: a file or a link is unlinked, a folder is
// emptied (links inside it unlinked) and removed. False when something stays.
bool removeTree(const QString &path);

// Removes an item's photo folder and its document folder (see removeTree);
// what cannot be removed stays where it is.
void removeItemFolders(qint64 itemId);

// Makes the place of a folder free for a new item without losing anything:
// an empty folder is removed, anything else (a folder with files, a file, a
// link) is renamed to <path>.poprzedni-<date> (with "-2", "-3", ... when that
// is taken) and the move is written to the event log; `what` names it there
// ("folder zdjęć", "folder dokumentów"). Returns the new path, or an empty
// string when nothing was moved. Throws nalu::Error when the place cannot be
// freed.
QString setAsideFolder(const QString &path, const QString &what);

// Removes the part files an interrupted copy left in folder: never one a
// record names (named is asked only when there are part files), never one
// a copy of this process is writing or has yet to name, never through a
// linked folder.
void removePartFiles(const QString &folder, const std::function<QSet<QString>()> &named);
// The ids of the item folders under root (foto or dok) that are real
// folders; folderOf gives an id's folder, so that "007" is not taken for 7.
QList<qint64> itemFolderIds(const QString &root, const std::function<QString(qint64)> &folderOf);

} // namespace itemfolder
