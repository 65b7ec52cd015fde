#pragma once

#include <QList>
#include <QString>

struct sqlite3;

// Which database files are the program's own: the objects in sqlite_master
// must each be one a version of the program created, with the very definition
// it wrote, and the three original tables must be there. Start-up and the
// restore use this one rule.
namespace db::schema {

// One row of sqlite_master.
struct SchemaObject {
    QString type; // "table", "index", "trigger", "view"
    QString name;
    QString table;
    QString sql; // NULL (an automatic index) as an empty string
};

// Spacing collapsed to single spaces, "IF NOT EXISTS" and a final ';' dropped:
// the form in which definitions are compared.
QString normalisedSql(const QString &sql);

// Empty when every object is accepted and the required ones are present;
// otherwise a one-line Polish reason naming the first object that is not.
QString schemaProblem(const QList<SchemaObject> &objects);

// The tables and columns the program reads and writes, as statements that
// select them and no row, in the order start-up first needs them. Preparing
// one reads the file's schema, so a file that is not a database, or one
// without these columns, fails there. Start-up, the backup's snapshot and
// the restore's copy all probe this one list.
QList<const char *> columnProbes();

// The table a probe of columnProbes() reads.
QString probedTable(const char *probe);

// The rows of sqlite_master of the main database on an open handle. Throws
// nalu::Error with the engine's reason when they cannot be read.
QList<SchemaObject> readSchema(sqlite3 *handle);

// The whole check of a copy that is about to become the data, opened for
// writing (so that integrity_check verifies the CHECK and NOT NULL
// constraints): the schema rule first, before any of the file's definitions
// is used, then integrity_check and foreign_key_check. Empty when the copy is
// sound; otherwise the reason. items and photos receive the row counts.
QString checkCopy(const QString &path, qint64 *items = nullptr, qint64 *photos = nullptr);

// The check of a snapshot the backup has just taken of the data in use, opened
// read-only: integrity_check, then the column probes. Empty when it passes;
// otherwise the reason. items and photos receive the row counts.
QString checkSnapshot(const QString &path, qint64 *items = nullptr, qint64 *photos = nullptr);

// True when the file at path holds only what the program's creation of a new
// database wrote: one of our schemas, no row in any table but the seed kinds,
// unchanged. Read only; false when it cannot be read.
bool isFreshDatabase(const QString &path);

} // namespace db::schema
