#pragma once

#include <QStringList>

// The database file format. The CREATE TABLE texts are stored by SQLite as the
// tables' definitions, so they are kept exactly as they have always been written,
// spacing included.
namespace db::schema {

extern const char *const kCreateInwData;
extern const char *const kCreateInwImages;
extern const char *const kCreateInwRodzaj;

// The 26 seed kinds, as literal INSERT statements in ascending order of id.
QStringList seedStatements();

// All 29 statements of a new database, in the order they run.
QStringList creationStatements();

} // namespace db::schema
