/*
 * Turns error numbers from the C library, libzip and SQLite into Polish phrases for messages. Two
 * constant tables pair codes with texts, and one linear search serves both; a miss comes back as
 * null, and the caller then puts the bare number into a general phrase. A libzip error can carry
 * an errno as well, so its text may be built from both tables. SQLite codes are passed on to the
 * storage module. Nothing here keeps state, so the calls may come in any order.
 */
#include "backup/enginetexts.h"
#include "storage/sqlitetext.h"

#include <zip.h>

#include <cerrno>

namespace backup {

namespace {

struct Text {
    int code;
    const char *text;
};

// The order of entries is free, as find() compares them one by one. The errno names matter, since
// their values differ between platforms.
const Text kSystemTexts[] = {
    {EPERM, "brak uprawnień"},
    {ENOENT, "nie ma takiego pliku ani folderu"},
    {EIO, "błąd wejścia/wyjścia (dysk może być uszkodzony)"},
    {EACCES, "brak dostępu"},
    {EEXIST, "plik już istnieje"},
    {ENOTDIR, "to nie jest folder"},
    {EISDIR, "to jest folder"},
    {EINVAL, "niepoprawny argument"},
    {EMFILE, "za dużo otwartych plików"},
    {ENFILE, "za dużo otwartych plików w systemie"},
    {EFBIG, "plik jest za duży"},
    {ENOSPC, "brak miejsca na dysku"},
    {EROFS, "system plików jest tylko do odczytu"},
    {ENAMETOOLONG, "za długa nazwa pliku"},
    {ENOMEM, "za mało pamięci"},
    {EDQUOT, "przekroczony przydział miejsca na dysku"},
    {ELOOP, "za dużo dowiązań symbolicznych"},
    {EBUSY, "zasób jest zajęty"},
    {ETXTBSY, "plik jest w użyciu"},
    {ENXIO, "nie ma takiego urządzenia"},
    {ENODEV, "nie ma takiego urządzenia"},
    {EINTR, "przerwano"},
    {EAGAIN, "zasób chwilowo niedostępny"},
    {EXDEV, "pliki leżą na różnych systemach plików"},
    {ENOTEMPTY, "folder nie jest pusty"},
    {ESTALE, "plik zniknął z udziału sieciowego"},
};

// The entries under #ifdef are codes that not every libzip release defines: without the guards an
// older header would stop the build, and with them such a code falls back to its number.
const Text kZipTexts[] = {
    {ZIP_ER_MULTIDISK, "archiwum podzielone na kilka części nie jest obsługiwane"},
    {ZIP_ER_RENAME, "nie można zmienić nazwy pliku tymczasowego"},
    {ZIP_ER_CLOSE, "nie można zamknąć archiwum"},
    {ZIP_ER_SEEK, "błąd przesuwania w pliku"},
    {ZIP_ER_READ, "błąd odczytu"},
    {ZIP_ER_WRITE, "błąd zapisu"},
    {ZIP_ER_CRC, "suma CRC pliku w archiwum się nie zgadza (archiwum jest uszkodzone)"},
    {ZIP_ER_ZIPCLOSED, "archiwum zostało zamknięte"},
    {ZIP_ER_NOENT, "nie ma takiego pliku"},
    {ZIP_ER_EXISTS, "plik już istnieje"},
    {ZIP_ER_OPEN, "nie można otworzyć pliku"},
    {ZIP_ER_TMPOPEN, "nie można utworzyć pliku tymczasowego"},
    {ZIP_ER_ZLIB, "błąd rozpakowywania (dane są uszkodzone)"},
    {ZIP_ER_MEMORY, "za mało pamięci"},
    {ZIP_ER_CHANGED, "wpis został zmieniony"},
    {ZIP_ER_COMPNOTSUPP, "nieobsługiwana metoda kompresji"},
    {ZIP_ER_EOF, "archiwum kończy się przedwcześnie (jest ucięte)"},
    {ZIP_ER_INVAL, "niepoprawny argument"},
    {ZIP_ER_NOZIP, "to nie jest archiwum ZIP albo jest ono ucięte"},
    {ZIP_ER_INTERNAL, "błąd wewnętrzny biblioteki libzip"},
    {ZIP_ER_INCONS, "archiwum jest niespójne (uszkodzone)"},
    {ZIP_ER_REMOVE, "nie można usunąć pliku"},
    {ZIP_ER_DELETED, "wpis został usunięty"},
    {ZIP_ER_ENCRNOTSUPP, "nieobsługiwana metoda szyfrowania"},
    {ZIP_ER_RDONLY, "archiwum jest tylko do odczytu"},
    {ZIP_ER_NOPASSWD, "brak hasła"},
    {ZIP_ER_WRONGPASSWD, "złe hasło"},
    {ZIP_ER_OPNOTSUPP, "nieobsługiwane działanie"},
    {ZIP_ER_INUSE, "zasób jest w użyciu"},
    {ZIP_ER_TELL, "błąd odczytu położenia w pliku"},
    {ZIP_ER_COMPRESSED_DATA, "skompresowane dane są uszkodzone"},
#ifdef ZIP_ER_CANCELLED
    {ZIP_ER_CANCELLED, "przerwano"},
#endif
#ifdef ZIP_ER_DATA_LENGTH
    {ZIP_ER_DATA_LENGTH, "długość danych się nie zgadza"},
#endif
#ifdef ZIP_ER_NOT_ALLOWED
    {ZIP_ER_NOT_ALLOWED, "niedozwolone działanie"},
#endif
};

// N is deduced from the array, so a table can grow without a count or an end marker to keep in
// step.
template <size_t N>
const char *find(const Text (&texts)[N], int code)
{
    for (const Text &t : texts) {
        if (t.code == code)
            return t.text;
    }
    return nullptr;
}

} // namespace

QString systemErrorText(int code)
{
    if (const char *text = find(kSystemTexts, code))
        return QString::fromUtf8(text);
    return QStringLiteral("błąd systemu nr %1").arg(code);
}

// ZIP_ER_OPEN with ZIP_ET_SYS and EACCES gives "nie można otworzyć pliku: brak dostępu".
QString zipErrorText(int zipCode, int systemType, int systemCode)
{
    const char *text = find(kZipTexts, zipCode);
    QString said = text ? QString::fromUtf8(text) : QStringLiteral("błąd biblioteki libzip nr %1").arg(zipCode);
    // The second number is an errno only for this type; for a zlib error it is zlib's own code,
    // which the errno table would misread. Zero adds nothing.
    if (systemType == ZIP_ET_SYS && systemCode != 0)
        said += QStringLiteral(": ") + systemErrorText(systemCode);
    return said;
}

QString sqliteErrorText(int code)
{
    return db::sqliteErrorText(code);
}

} // namespace backup
