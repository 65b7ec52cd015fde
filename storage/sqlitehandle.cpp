/*
 * Gets SQLite's own handle out of a Qt connection, throwing when there is none, and finalizes
 * statements prepared on it.
 */
#include "storage/sqlitehandle.h"

#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace db {

sqlite3 *engineHandle(const QSqlDatabase &database)
{
    const QVariant v = database.driver()->handle();
    sqlite3 *handle = nullptr;
    // The variant's bytes are read as a pointer, so its type name must match first.
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        handle = *static_cast<sqlite3 *const *>(v.constData());
    if (!handle)
        throw nalu::Error(QStringLiteral("Brak połączenia z bazą danych."));
    return handle;
}

Statement::~Statement()
{
    sqlite3_finalize(stmt);
}

} // namespace db
