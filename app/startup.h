#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace nalu { class InstanceLock; }

// The steps of the program's start that touch the data folder, the lock, the
// photo folder and the database. None shows anything: each says how it went,
// and the main window tells the user (FormCreate, in this order).
namespace startup {

struct Outcome {
    enum class Kind {
        Done,
        // The program must end without showing its window; message says why,
        // or is empty when there is nothing to add to what was logged.
        Stop,
        // The step failed; message says why. The window opens in the state
        // the step left.
        Failed,
    };
    Kind kind = Kind::Done;
    QString message;

    bool done() const { return kind == Kind::Done; }
};

// Before the data folder is made: a restore that was cut short is finished
// or undone, also when the start of an earlier version has made a new data
// folder meanwhile that holds only what a first start makes (that folder is
// moved aside). Done with a message saying what was done (empty when there
// was nothing to do); Stop when the folder is missing and the data beside it
// could not be put in its place, so that no empty folder is made over it.
Outcome finishInterruptedRestore(const QString &dataDir);

// Makes the data folder when it is missing.
Outcome makeDataFolder(const QString &dataDir);

enum class LockOutcome {
    Taken,           // this copy works on the data folder
    HeldByAnother,   // another copy does; it has been asked to come to the front
    ReadOnly,        // no lock, as the folder cannot be written: it is only read
    Failed,          // no lock in a folder that can be written: lockFailureText()
};

// Takes the lock of the data folder before anything else in it is touched.
LockOutcome takeLock(nalu::InstanceLock &lock, const QString &dataDir);
// "Nie można utworzyć pliku blokady <path>."
QString lockFailureText(const nalu::InstanceLock &lock);

// Makes the photo folder and draws the placeholder picture when either is
// missing; a folder that is only read is left as it is.
Outcome preparePhotoFolder(bool readOnly);

// Points the connections at the database, creates it when it is missing (not
// in a folder that is only read), opens it and checks its tables. A folder
// that is only read makes the database one that is only read.
Outcome openDatabase(const QString &dataDir, bool readOnly);

// With the lock held, in a folder that can be written: removes what killed
// restores and backups left of ours beside and inside the data folder, and
// the encryption engine's working folders they left in the temporary folder.
void clearLeftovers(const QString &dataDir);

// The steps that open a data folder once its lock is settled, at start and
// again after a restore, in this order: the photo folder and its placeholder
// (preparePhotoFolder), the database (openDatabase) and, in a folder that can
// be written, what killed restores and backups left (clearLeftovers). Stops
// at the first step that does not go through and says how it went.
Outcome openData(const QString &dataDir, bool readOnly);

// Clears the part files interrupted copies left in the items' photo and
// document folders, where the database says which names are photos. A file
// that cannot be removed is left for the next start, as a copy that fails
// leaves its part file. The start does the same on a thread once its window
// is painted.
void clearPartFiles();

// After a restore swapped the data in (or failed to): the start's steps again
// on what is now in dataDir. The lock is taken again (locked runs as soon as
// it is held), then openData and clearPartFiles. Failed with lockFailureText
// when the lock is not taken; the other steps say as at start.
Outcome reopenAfterRestore(nalu::InstanceLock &lock, const QString &dataDir, const std::function<void()> &locked);

// The start's steps, timed so that a slow one names itself: each mark closes
// the step since the previous mark (or since the first mark of the process).
// Held in memory only; the benchmark prints them.
void markStep(const char *name);
// The steps marked so far, in milliseconds, and forgets them.
QList<QPair<QString, double>> takeSteps();

} // namespace startup
