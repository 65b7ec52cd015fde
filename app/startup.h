#pragma once

#include <QList>
#include <QPair>
#include <QString>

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
// restores and backups left of ours beside and inside the data folder.
void clearLeftovers(const QString &dataDir);

// After the data has been replaced: the photo folder and the placeholder as at
// start-up, made again where missing; a failure is left to the next step that
// needs them.
void restorePhotoFolder();

// The start's steps, timed so that a slow one names itself: each mark closes
// the step since the previous mark (or since the first mark of the process).
// Held in memory only; the benchmark prints them.
void markStep(const char *name);
// The steps marked so far, in milliseconds, and forgets them.
QList<QPair<QString, double>> takeSteps();

} // namespace startup
