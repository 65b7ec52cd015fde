#pragma once

// For tests that link the storage library: a new database at the usual place
// in the test's home, with both connections pointed at it and the reading one
// open. Returns false when any step failed.

#include "storage/database.h"
#include "tests/support/testsupport.h"

#include <QDir>

namespace testsupport {

inline bool createDatabase(const TempHome &home)
{
    if (!QDir().mkpath(home.dataDir()))
        return false;
    db::configure(home.dbPath());
    QSqlDatabase connection = db::readConnection();
    if (!CreateDatabase(connection, home.dbPath()))
        return false;
    db::openRead();
    return true;
}

} // namespace testsupport
