#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The fields a column of a spreadsheet can fill, and the mapping of columns
// to them from their headers.
namespace import {

enum class Field {
    Skip, // "pomiń"
    Nazwa,
    Opis,
    Marka,
    Model,
    Rozmiar,
    Kolor,
    Rodzaj,
    NumerIdent,
    Imei1,
    Imei2,
    Mac1,
    Mac2,
    Mac3,
    DataZakupu,
    Cena,
    Sklep,
    GwarancjaDo,
    Uwagi,
    Status,
    DataZdarzenia,
    NumerSprawy,
    Zdjecia,     // file names in the photo folder
    FolderZdjec, // a folder of photos inside the photo folder
    IdWPliku,    // the file's own id (our export's "Id"): read, not stored
    LiczbaZdjec, // our export's photo count: read, not stored
};
constexpr int kFieldCount = int(Field::LiczbaZdjec) + 1;

// The label the window shows for the field ("pomiń", "Nazwa", ...).
QString fieldLabel(Field field);

// A header as it is compared: letters in lower case without diacritics
// ("ł" as "l"), everything else but digits one space, trimmed.
QString foldHeader(const QString &header);

// The field a header names, Polish or English; Skip when none.
Field fieldForHeader(const QString &header);

// The fields for a header row. A field two columns would both get is kept by
// the first, the later ones are "pomiń" (a second "IMEI" or "MAC" takes the
// next free number).
QVector<Field> mapHeaders(const QStringList &headers);

} // namespace import
