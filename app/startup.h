#pragma once

#include "core/error.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace nalu {
class InstanceLock;
}

// The steps of the program's start that touch the data folder, the lock, the
// photo folder and the database. None shows anything: a step that fails
// throws, and the main window tells the user (FormCreate, in this order).
namespace startup {

// A step after which the program must end without showing its window:
// message() says why, or is empty when there is nothing to add to what was
// logged. Any other nalu::Error from a step means that the step failed and
// the window opens in the state the step left.
class Stop : public nalu::Error {
public:
    using nalu::Error::Error;
};

// Before the data folder is made: a restore that was cut short is finished
// or undone, also when the start of an earlier version has made a new data
// folder meanwhile that holds only what a first start makes (that folder is
// moved aside). Returns what was done (empty when there was nothing to do);
// throws Stop when the folder is missing and the data beside it could not be
// put in its place, so that no empty folder is made over it.
QString finishInterruptedRestore(const QString &dataDir);

// Makes the data folder when it is missing; Stop when it cannot.
void makeDataFolder(const QString &dataDir);

enum class LockOutcome {
    Taken,         // this copy works on the data folder
    HeldByAnother, // another copy does; it has been asked to come to the front
    ReadOnly,      // no lock, as the folder cannot be written: it is only read
    Failed,        // no lock in a folder that can be written: lockFailureText()
};

// Takes the lock of the data folder before anything else in it is touched.
LockOutcome takeLock(nalu::InstanceLock &lock, const QString &dataDir);
// "Nie można utworzyć pliku blokady <path>."
QString lockFailureText(const nalu::InstanceLock &lock);

// Makes the photo folder and draws the placeholder picture when either is
// missing; a folder that is only read is left as it is. Stop when the folder
// cannot be made.
void preparePhotoFolder(bool readOnly);

// Points the connections at the database, creates it when it is missing (not
// in a folder that is only read), opens it and checks its tables. A folder
// that is only read makes the database one that is only read. Stop when there
// is no database to open; nalu::Error when the file is not one of ours or
// cannot be read.
void openDatabase(const QString &dataDir, bool readOnly);

// With the lock held, in a folder that can be written: removes what killed
// restores and backups left of ours beside and inside the data folder, and
// the encryption engine's working folders they left in the temporary folder.
void clearLeftovers(const QString &dataDir);

// The steps that open a data folder once its lock is settled, at start and
// again after a restore, in this order: the photo folder and its placeholder
// (preparePhotoFolder), the database (openDatabase) and, in a folder that can
// be written, what killed restores and backups left (clearLeftovers). Ends
// at the first step that throws.
void openData(const QString &dataDir, bool readOnly);

// Clears the part files interrupted copies left in the items' photo and
// document folders, where the database says which names are photos. A file
// that cannot be removed is left for the next start, as a copy that fails
// leaves its part file. The start does the same on a thread once its window
// is painted.
void clearPartFiles();

// After a restore swapped the data in (or failed to): the start's steps again
// on what is now in dataDir. The lock is taken again (locked runs as soon as
// it is held), then openData and clearPartFiles. nalu::Error with
// lockFailureText when the lock is not taken; the other steps throw as at
// start.
void reopenAfterRestore(nalu::InstanceLock &lock, const QString &dataDir, const std::function<void()> &locked);

// The start's steps, timed so that a slow one names itself: each mark closes
// the step since the previous mark (or since the first mark of the process).
// Held in memory only; the benchmark prints them.
void markStep(const char *name);
// The steps marked so far, in milliseconds, and forgets them.
QList<QPair<QString, double>> takeSteps();

} // namespace startup
