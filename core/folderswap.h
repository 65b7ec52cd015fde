#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// Replacing the data folder by a checked copy, and what start-up does with a
// replacement or a backup that was cut short. No windows here.
namespace nalu {

// Called before every call that changes a file in the backup, the restore and
// their clearing up, with the call's name. Unset in the program: the crash
// tests set it to have the process killed at a chosen call.
using FileChangeHook = void (*)(const char *what);
void setFileChangeHook(FileChangeHook hook);
void beforeFileChange(const char *what);

// "<data folder>-przywracanie-": the checked copies, made beside the data
// folder so that they replace it by a rename.
QString restoreStagingPrefix(const QString &dataDir);
// "<data folder>-przed-przywroceniem-": the data in use before a restore.
QString previousDataPrefix(const QString &dataDir);
// ".nalu-kopia-": the working folders of backups (the database's snapshot).
QString backupWorkPrefix();

// Puts the checked copy stagingDir in the data folder's place in one step
// (both names exchanged at once), the parent folder synced, then gives the
// data in use until now the name "<dataDir>-przed-przywroceniem-<date>". A
// mark inside the copy names the folder it came from until the end, so that a
// start after a cut finds the old data. Returns where the data in use until
// now lies. On failure the data folder is as it was and nalu::Error says why.
QString swapDataFolder(const QString &stagingDir, const QString &dataDir, const QDateTime &now);

struct Recovery {
    enum class Kind {
        Nothing,  // no restore was cut short
        Finished, // the copy is the data now; message says where the old data lies
        Undone,   // the data from before the restore is back; message says so
    };
    Kind kind = Kind::Nothing;
    QString message;
};

// "<data folder>-pusty-": a data folder that a start made afresh after a
// restore was cut between its two renames, moved aside.
QString freshFolderPrefix(const QString &dataDir);

// Run at start-up before the data folder is made: finishes a restore that was
// cut after its exchange, and one cut between the two renames of an earlier
// version (the folder missing beside a checked copy or the data from before),
// or puts the earlier data back. When an earlier version's start has already
// made a new data folder after such a cut, and isFresh says it holds only
// what a first start makes, that folder is moved aside to
// "<data folder>-pusty-<date>" (never deleted) and the cut is handled as for
// a missing one; a folder holding anything more is left as it is. When
// neither can be done, nalu::Error says why: the program must not start.
Recovery recoverInterruptedRestore(const QString &dataDir, const QDateTime &now,
                                   const std::function<bool(const QString &folder)> &isFresh = {});

// Removes what restores and backups cut short left of ours: unpacked copies
// beside the data folder that were never swapped in, and backup working
// folders inside it. Never a link, never a folder of another user, never the
// folder holding the data of a restore in the middle of its end. Returns the
// paths removed.
QStringList removeRestoreLeftovers(const QString &dataDir);

// The working folders that earlier versions made beside the data folder: an
// encrypted backup wrote its plain archive there before encrypting it, and a
// restore decrypted one there. Nothing makes them any more; a start clears
// what an earlier version left.
QString encryptionWorkPrefix(); // ".nalu-szyfrowanie-"
QString decryptionWorkPrefix(); // ".nalu-odszyfrowanie-"

// Removes those working folders left by an earlier version's encrypted backup
// or restore that was cut short: each holds a whole plain copy of the data.
// Only at start-up, under the lock; never a link, never a folder of another
// user. Returns the paths removed.
QStringList removeEncryptionLeftovers(const QString &dataDir);

} // namespace nalu
