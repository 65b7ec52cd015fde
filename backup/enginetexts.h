#pragma once

#include <QString>

namespace backup {

// The program speaks Polish whatever the locale, also where the reason comes
// from the engines below it: these say in Polish what the C library, libzip
// and SQLite report by number. An unknown number is given as a number.

// An errno value.
QString systemErrorText(int code);

// A libzip error: its ZIP_ER_* code and, when its type (zip_error_system_type)
// is the system's, the errno beside it.
QString zipErrorText(int zipCode, int systemType, int systemCode);

// An SQLite result code (primary or extended).
QString sqliteErrorText(int code);

} // namespace backup
