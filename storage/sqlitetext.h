#pragma once

#include <QString>

namespace db {

// What SQLite reports by a result code (primary or extended), in Polish, as
// the program says it everywhere; an unknown code is given as a number.
QString sqliteErrorText(int code);

} // namespace db
