/*
 * Copies a live SQLite database into another file with SQLite's backup API, then has the storage
 * rule check a copy and count its items and photos. Errors leave through fail(), so the handles
 * are closed by Db's destructor.
 */
#include "backup/snapshot.h"
#include "backup/archivework.h"
#include "storage/schemarule.h"

#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

namespace backup {

namespace {

using work::fail;
using work::native;

struct Db {
    sqlite3 *handle = nullptr;
    // A failed open can still leave a handle that has to be closed; closing null does nothing.
    ~Db() { sqlite3_close(handle); }
};

// Must run while the handle is open, since the code is read from it.
QString sqliteText(sqlite3 *handle)
{
    return sqliteErrorText(sqlite3_extended_errcode(handle));
}

} // namespace

void snapshotDatabase(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isFile())
        fail(QStringLiteral("Brak pliku bazy danych %1.").arg(source));
    Db from, to;
    if (sqlite3_open_v2(native(source).constData(), &from.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Nie można otworzyć bazy danych %1: %2").arg(source, sqliteText(from.handle)));
    sqlite3_busy_timeout(from.handle, 5000);
    if (sqlite3_open_v2(native(target).constData(), &to.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        fail(QStringLiteral("Nie można utworzyć kopii bazy danych: %1").arg(sqliteText(to.handle)));
    for (int attempt = 0;; ++attempt) {
        sqlite3_backup *copy = sqlite3_backup_init(to.handle, "main", from.handle, "main");
        if (!copy)
            fail(QStringLiteral("Nie można skopiować bazy danych: %1").arg(sqliteText(to.handle)));
        const int step = sqlite3_backup_step(copy, -1);
        // Finishing frees the backup object on every path; the outcome is already held in step.
        sqlite3_backup_finish(copy);
        if (step == SQLITE_DONE)
            break;
        // Another connection holds a lock: wait and start again from the first page. Attempts 0 to
        // 99 may retry, so the sleeps add up to at most 100 × 50 ms = 5 s.
        if ((step == SQLITE_BUSY || step == SQLITE_LOCKED) && attempt < 100) {
            QThread::msleep(50);
            continue;
        }
        fail(QStringLiteral("Nie można skopiować bazy danych: %1").arg(QString::fromUtf8(sqlite3_errstr(step))));
    }
}

SnapshotCounts checkSnapshot(const QString &path)
{
    SnapshotCounts counts;
    counts.problem = db::schema::checkSnapshot(path, &counts.items, &counts.photos);
    return counts;
}

} // namespace backup
