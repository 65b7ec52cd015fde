#include "app/startup.h"
#include "backup/encryption.h"
#include "core/error.h"
#include "core/eventlog.h"
#include "core/folderswap.h"
#include "core/instancelock.h"
#include "core/paths.h"
#include "ownership/documentstore.h"
#include "photos/photofolder.h"
#include "photos/placeholder.h"
#include "storage/database.h"
#include "storage/ownership.h"
#include "storage/schemarule.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

namespace {

constexpr int kPlaceholderWidth = 1024;
constexpr int kPlaceholderHeight = 682;

// Why a folder the program cannot work without is not there; `what` names it
// ("danych", "zdjęć").
QString unusableFolderText(const QString &what, const QString &path)
{
    if (QFileInfo::exists(path))
        return QStringLiteral("W miejscu folderu %1 %2 jest plik. Przenieś go i uruchom program ponownie.").arg(what, path);
    return QStringLiteral("Nie można utworzyć folderu %1 %2.").arg(what, path);
}

// Whether a file can be made in the folder: permission bits do not tell, as
// they do not bind the superuser, and a read-only mount binds everybody.
bool canWriteIn(const QString &folder)
{
    QTemporaryFile probe(nalu::joinPath(folder, QStringLiteral(".nalu-probe-XXXXXX")));
    return probe.open();
}

QString readOnlyFolderText(const QString &path)
{
    return QStringLiteral("Folder danych %1 jest tylko do odczytu. Polecenie nie zostało wykonane.").arg(path);
}

// Entries of a folder, hidden ones too; every kind of file.
QFileInfoList entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool isPlainFile(const QFileInfo &entry)
{
    return entry.isFile() && !entry.isSymLink();
}

bool isPlainFolder(const QFileInfo &entry)
{
    return entry.isDir() && !entry.isSymLink();
}

// Whether folder holds only what a first start makes in a new data folder:
// the database with nothing but the seed kinds, its journal, the log, a lock
// nobody holds, the photo folder with only the placeholder, and empty folders
// of documents. A single item, photo, document or file of another name and it
// is the user's.
bool isFreshDataFolder(const QString &folder)
{
    const QString database = QFileInfo(nalu::databasePath()).fileName();
    const QString log = QFileInfo(nalu::logPath()).fileName();
    const QString lock = QFileInfo(nalu::lockPath()).fileName();
    const QString foto = QFileInfo(nalu::fotoDir()).fileName();
    const QString dok = QFileInfo(nalu::dokDir()).fileName();
    bool sawDatabase = false;
    for (const QFileInfo &entry : entriesOf(folder)) {
        const QString name = entry.fileName();
        if (name == database && isPlainFile(entry)) {
            sawDatabase = true;
        } else if ((name == database + QStringLiteral("-journal") || name == log) && isPlainFile(entry)) {
            continue;
        } else if (name == lock && isPlainFile(entry)) {
            QLockFile held(entry.filePath());
            if (!held.tryLock(0))
                return false;
            held.unlock();
        } else if (name == foto && isPlainFolder(entry)) {
            for (const QFileInfo &photo : entriesOf(entry.filePath()))
                if (photo.fileName() != QLatin1String(nalu::placeholderName()) || !isPlainFile(photo))
                    return false;
        } else if (name == dok && isPlainFolder(entry)) {
            if (!entriesOf(entry.filePath()).isEmpty())
                return false;
        } else {
            return false;
        }
    }
    return sawDatabase && db::schema::isFreshDatabase(QDir(folder).filePath(database));
}

} // namespace

namespace startup {

QString finishInterruptedRestore(const QString &dataDir)
{
    nalu::Recovery recovery;
    try {
        recovery = nalu::recoverInterruptedRestore(dataDir, QDateTime::currentDateTime(), isFreshDataFolder);
    } catch (const nalu::Error &error) {
        throw Stop(error.message());
    }
    if (recovery.kind != nalu::Recovery::Kind::Nothing)
        WriteLog(recovery.message, nalu::logPath());
    return recovery.message;
}

void clearLeftovers(const QString &dataDir)
{
    nalu::removeRestoreLeftovers(dataDir);
    nalu::removeEncryptionLeftovers(dataDir);
    backup::removeStaleEngineHomes();
}

void makeDataFolder(const QString &dataDir)
{
    if (!QFileInfo(dataDir).isDir())
        QDir().mkdir(dataDir);
    if (!QFileInfo(dataDir).isDir())
        throw Stop(unusableFolderText(QStringLiteral("danych"), dataDir));
}

LockOutcome takeLock(nalu::InstanceLock &lock, const QString &dataDir)
{
    switch (lock.take()) {
    case nalu::InstanceLock::Result::Taken:
        return LockOutcome::Taken;
    case nalu::InstanceLock::Result::HeldByAnother:
        lock.knock();
        return LockOutcome::HeldByAnother;
    case nalu::InstanceLock::Result::Failed:
        break;
    }
    // A folder that cannot be written (read-only media, a permissions
    // mistake) is opened to be read: nothing in it is changed.
    return canWriteIn(dataDir) ? LockOutcome::Failed : LockOutcome::ReadOnly;
}

QString lockFailureText(const nalu::InstanceLock &lock)
{
    return QStringLiteral("Nie można utworzyć pliku blokady ") + lock.path() + QLatin1Char('.');
}

void preparePhotoFolder(bool readOnly)
{
    if (readOnly)
        return;
    const QString fotoDir = nalu::fotoDir();
    const QString placeholder = nalu::placeholderPath();
    if (!QFileInfo(fotoDir).isDir()) {
        QDir().mkdir(fotoDir);
        // Without it no photo can be stored or shown, not even the placeholder.
        if (!QFileInfo(fotoDir).isDir())
            throw Stop(unusableFolderText(QStringLiteral("zdjęć"), fotoDir));
        GenerateNoPhotoImage(placeholder, kPlaceholderWidth, kPlaceholderHeight);
    }
    if (!QFileInfo::exists(placeholder))
        GenerateNoPhotoImage(placeholder, kPlaceholderWidth, kPlaceholderHeight);
}

void openDatabase(const QString &dataDir, bool readOnly)
{
    const QString dbPath = nalu::databasePath();
    db::configure(dbPath);
    if (readOnly && !QFileInfo::exists(dbPath))
        throw Stop(QStringLiteral("Folder danych %1 jest tylko do odczytu, a nie ma w nim bazy danych.").arg(dataDir));
    if (!QFileInfo::exists(dbPath)) {
        // A failure is logged; there is nothing to add to it.
        if (!CreateDatabase(dbPath))
            throw Stop(QString());
    }
    db::configure(dbPath);
    if (readOnly)
        db::setReadOnly(readOnlyFolderText(dataDir));
    db::openRead();
    db::checkSchema();
    // A file from an earlier version gains the ownership tables here; the
    // three it always had are left as they are.
    if (!readOnly)
        db::ownership::ensureTables();
}

void openData(const QString &dataDir, bool readOnly)
{
    preparePhotoFolder(readOnly);
    markStep("photo folder");
    openDatabase(dataDir, readOnly);
    markStep("database opened, schema and ownership tables checked");
    // Copies cut short by an earlier run that was stopped; a folder opened to
    // be read is left as it is.
    if (!readOnly)
        clearLeftovers(dataDir);
    markStep("leftovers cleared");
}

void clearPartFiles()
{
    try {
        photos::removeAllPartFiles();
        ownership::removeAllDocumentPartFiles();
    } catch (const nalu::Error &) {
        // Left for the next start.
    }
}

void reopenAfterRestore(nalu::InstanceLock &lock, const QString &dataDir, const std::function<void()> &locked)
{
    if (lock.take() != nalu::InstanceLock::Result::Taken)
        throw nalu::Error(lockFailureText(lock));
    if (locked)
        locked();
    openData(dataDir, false);
    clearPartFiles();
}

namespace {

struct StepClock {
    QElapsedTimer clock;
    QList<QPair<QString, double>> steps;
};

StepClock &stepClock()
{
    static StepClock steps;
    return steps;
}

} // namespace

void markStep(const char *name)
{
    StepClock &steps = stepClock();
    if (!steps.clock.isValid()) {
        steps.clock.start();
        return;
    }
    steps.steps.append({QString::fromUtf8(name), double(steps.clock.nsecsElapsed()) / 1e6});
    steps.clock.restart();
}

QList<QPair<QString, double>> takeSteps()
{
    QList<QPair<QString, double>> taken;
    taken.swap(stepClock().steps);
    stepClock().clock.invalidate();
    return taken;
}

} // namespace startup
