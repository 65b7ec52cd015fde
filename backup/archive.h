#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

// Backups of the data folder in one zip file, and their restore. No windows
// here: the commands that ask and show progress live in backupcommands.
namespace backup {

// The folders of the data folder whose whole tree belongs to a backup, besides
// the database. A new kind of data kept in its own folder is added here.
QStringList dataFolders(); // {"foto", "dok"}
QString databaseName();    // "nalu_zaro.db"
QString manifestName();    // "manifest.json"
constexpr int kFormatVersion = 1;

// Called from the working thread with the bytes done and the bytes in all.
using ProgressFn = std::function<void(qint64 done, qint64 total)>;

// Called from the working thread as each step of the work ends, with the
// step's name ("snapshot", "list", "copy", "fsync", ...); the benchmark times
// the steps with it.
using PhaseFn = std::function<void(const char *phase)>;

struct Control {
    ProgressFn progress;
    const std::atomic<bool> *cancel = nullptr;
    PhaseFn phaseDone;
};

// Every step below that fails throws nalu::Error, whose text says what
// failed in Polish; a step stopped through control's cancel flag throws
// nalu::Cancelled. Either way nothing is left behind: no archive, no part of
// one, no unpacked copy.

// What a backup stored.
struct BackupResult {
    qint64 items = 0;
    qint64 photos = 0;
    qint64 documents = 0; // files stored from dok/
    qint64 files = 0;
    QStringList skipped; // paths in the data folder that are no regular files
    // Paths whose names are not valid UTF-8, which a zip name cannot bring
    // back as the same bytes; shown with replacement characters.
    QStringList badNames;
};

// Writes a backup of dataDir to archivePath: the database as one moment of it
// (SQLite's online backup, one read transaction), every regular file of the
// data folders stored as it is, and the manifest. The archive is written under
// a temporary name beside archivePath and renamed at the end, so a failed or
// cancelled run leaves nothing under archivePath.
BackupResult createBackup(const QString &dataDir, const QString &archivePath, const Control &control = {});

// A copy unpacked and checked whole, ready to be swapped in.
struct CheckedCopy {
    QString stagingDir; // the unpacked, checked copy beside the data folder
    QDateTime created;  // as the manifest says: nothing checks it
    QString programVersion;
    qint64 items = 0;
    qint64 photos = 0;
};

// Why the data folder cannot be replaced at all, found before the archive is
// read: a mount point (a rename cannot move it) or a folder that is only read.
// Empty when it can.
QString restoreRefusal(const QString &dataDir);

// Checks the archive whole and unpacks it into a new folder beside dataDir,
// touching nothing in dataDir: every entry inside the data folder, no links,
// the manifest listing exactly the entries with their right sums, and the
// database passing integrity_check with its three tables. On failure the new
// folder is removed and the error says what failed.
CheckedCopy unpackAndCheck(const QString &archivePath, const QString &dataDir, const Control &control = {});

// Puts the checked copy in the data folder's place in one step (the two
// folders' names exchanged); the data in use until now is then moved to
// "<dataDir>-przed-przywroceniem-<date>" beside it, which is returned. The
// event log goes on in the new folder. On failure the data folder is as it
// was. Nothing may hold files of dataDir open for writing meanwhile.
QString swapIn(const QString &stagingDir, const QString &dataDir, const QDateTime &now);

// Removes a copy that was not swapped in.
void discard(const QString &stagingDir);

} // namespace backup
