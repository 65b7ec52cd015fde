/*
 * Turns an SQLite result code into Polish words by a linear search of a fixed table of primary
 * codes, falling back to the bare number.
 */
#include "storage/sqlitetext.h"

#include <sqlite3.h>

namespace db {

namespace {

struct Text {
    int code;
    const char *text;
};

const Text kSqliteTexts[] = {
    {SQLITE_ERROR, "błąd zapytania (brak tabeli lub kolumny)"},
    {SQLITE_INTERNAL, "błąd wewnętrzny SQLite"},
    {SQLITE_PERM, "brak uprawnień"},
    {SQLITE_ABORT, "przerwano"},
    {SQLITE_BUSY, "baza danych jest zajęta"},
    {SQLITE_LOCKED, "tabela jest zablokowana"},
    {SQLITE_NOMEM, "za mało pamięci"},
    {SQLITE_READONLY, "baza danych jest tylko do odczytu"},
    {SQLITE_INTERRUPT, "przerwano"},
    {SQLITE_IOERR, "błąd odczytu lub zapisu dysku"},
    {SQLITE_CORRUPT, "plik bazy danych jest uszkodzony"},
    {SQLITE_NOTFOUND, "nie znaleziono"},
    {SQLITE_FULL, "brak miejsca na dysku"},
    {SQLITE_CANTOPEN, "nie można otworzyć pliku bazy danych"},
    {SQLITE_PROTOCOL, "błąd blokady pliku bazy danych"},
    {SQLITE_SCHEMA, "zmienił się schemat bazy danych"},
    {SQLITE_TOOBIG, "za duży napis lub blok danych"},
    {SQLITE_CONSTRAINT, "naruszone ograniczenie"},
    {SQLITE_MISMATCH, "niezgodny typ danych"},
    {SQLITE_MISUSE, "niewłaściwe użycie biblioteki SQLite"},
    {SQLITE_NOLFS, "system nie obsługuje dużych plików"},
    {SQLITE_AUTH, "odmowa dostępu"},
    {SQLITE_RANGE, "parametr poza zakresem"},
    {SQLITE_NOTADB, "plik nie jest bazą danych SQLite"},
};

} // namespace

QString sqliteErrorText(int code)
{
    for (const Text &t : kSqliteTexts) {
        // An extended code keeps its primary code in the low byte: SQLITE_IOERR_READ is 266, and
        // 266 & 0xff is 10, SQLITE_IOERR, so it gets the disk error's text.
        if (t.code == (code & 0xff))
            return QString::fromUtf8(t.text);
    }
    // The number shown is the whole code, not its low byte, so an extended code can still be told
    // apart. SQLITE_OK has no entry and would end here too.
    return QStringLiteral("błąd SQLite nr %1").arg(code);
}

} // namespace db
