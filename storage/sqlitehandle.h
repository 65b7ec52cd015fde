#pragma once

#include "core/error.h"

#include <QSqlDatabase>

struct sqlite3;
struct sqlite3_stmt;

// For the storage code that speaks to the engine directly (the item scan and
// the identifier search), underneath a Qt connection.
namespace db {

// The engine's handle of an open Qt connection; nalu::Error when there is none.
sqlite3 *engineHandle(const QSqlDatabase &database);

// A prepared statement finalized when it goes out of scope.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    Statement() = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();
};

// The engine's last error on the handle, in the program's words
// (db::failureText). Defined in database.cpp beside the words, so that this
// low layer does not include the connections' header.
nalu::Error engineError(sqlite3 *handle);

// Starts noting what writer (the program's own writing connection, just
// opened) changes, and takes its state now as where the notes start for every
// search index that is still current (storage/searchindex.h), so that its
// first write already rereads only the items it wrote. Leaves anything it
// cannot read to a whole read.
void followWriter(sqlite3 *writer);

} // namespace db
