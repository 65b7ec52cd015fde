/*
 * Turns a spreadsheet's header row into one field for each column. A header is folded to plain
 * lower-case words, looked up in an index built from the name table, and then renumbered or
 * dropped if an earlier column already holds its field. The table also supplies the labels by
 * position, so both its row order and its spellings matter.
 */
#include "import/fields.h"

#include <QHash>

namespace import {

namespace {

struct Names {
    Field field;
    const char *label;
    const char *headers; // folded, separated by '|'
};

// Rows stand in the order of the Field enum, because fieldLabel indexes the table by the enum's
// value. Each header must be spelled exactly as foldHeader leaves it: "tytuł" would never be
// found, "tytul" is, and "S/N" arrives as "s n". A spelling listed under two fields would go to
// the later one.
const Names kNames[] = {
    {Field::Skip, "pomiń", ""},
    {Field::Nazwa, "Nazwa", "nazwa|name|nazwa przedmiotu|przedmiot|item|item name|title|tytul"},
    {Field::Opis, "Opis", "opis|description|desc|opis przedmiotu"},
    {Field::Marka, "Marka", "marka|brand|producent|manufacturer|make|firma"},
    {Field::Model, "Model", "model|model name"},
    {Field::Rozmiar, "Rozmiar", "rozmiar|size|wymiary|dimensions"},
    {Field::Kolor, "Kolor", "kolor|color|colour|barwa"},
    {Field::Rodzaj, "Rodzaj", "rodzaj|rodzaj sprzetu|kind|type|typ|kategoria|category"},
    {Field::NumerIdent, "Numer seryjny",
     "numer seryjny|nr seryjny|nr ser|numer ident|numer identyfikacyjny|serial number|serial no|serial|s n|sn|"
     "sn number|serial nr|numer fabryczny|nr fabryczny"},
    {Field::Imei1, "IMEI 1", "imei|imei 1|imei1|imei nr 1|numer imei|nr imei"},
    {Field::Imei2, "IMEI 2", "imei 2|imei2|imei nr 2"},
    {Field::Mac1, "MAC 1", "mac|mac 1|mac1|adres mac|mac address|adres mac 1|mac address 1"},
    {Field::Mac2, "MAC 2", "mac 2|mac2|adres mac 2|mac address 2"},
    {Field::Mac3, "MAC 3", "mac 3|mac3|adres mac 3|mac address 3"},
    {Field::DataZakupu, "Data zakupu", "data zakupu|purchase date|date of purchase|purchased|kupiono|zakup|data kupna"},
    {Field::Cena, "Cena", "cena|price|cena zakupu|purchase price|wartosc|value|cena zl|cena pln|kwota|cost|koszt"},
    {Field::Sklep, "Sklep", "sklep|shop|store|sprzedawca|seller|vendor|miejsce zakupu|kupiono w"},
    {Field::GwarancjaDo, "Gwarancja do",
     "gwarancja do|gwarancja|warranty|warranty until|warranty expires|warranty end|koniec gwarancji"},
    {Field::Uwagi, "Uwagi", "uwagi|notes|note|notatki|komentarz|comment|comments"},
    {Field::Status, "Status", "status|stan posiadania"},
    {Field::DataZdarzenia, "Data zdarzenia", "data zdarzenia|event date|date of event|data kradziezy|data utraty"},
    {Field::NumerSprawy, "Numer sprawy", "numer sprawy|nr sprawy|sprawa|case number|case no|police case|report number"},
    {Field::Zdjecia, "Zdjęcia (nazwy plików)",
     "zdjecia|zdjecie|foto|fotografie|photos|photo|pictures|picture|images|image|pliki zdjec|photo files"},
    {Field::FolderZdjec, "Folder zdjęć", "folder zdjec|katalog zdjec|photo folder|photos folder|folder"},
    {Field::IdWPliku, "Id w pliku (nie zapisywane)", "id|lp|l p|nr|no"},
    {Field::LiczbaZdjec, "Liczba zdjęć (nie zapisywana)", "liczba zdjec|photo count|number of photos"},
};

const QHash<QString, Field> &headerIndex()
{
    // Built at the first call and kept; Skip adds nothing, since its empty list splits into no
    // parts.
    static const QHash<QString, Field> index = [] {
        QHash<QString, Field> h;
        for (const Names &n : kNames) {
            const QStringList headers = QString::fromUtf8(n.headers).split(QLatin1Char('|'), Qt::SkipEmptyParts);
            for (const QString &header : headers)
                h.insert(header, n.field);
        }
        return h;
    }();
    return index;
}

} // namespace

QString fieldLabel(Field field)
{
    // A value outside the enum gives an empty label instead of a read past the table.
    const int i = int(field);
    return i >= 0 && i < kFieldCount ? QString::fromUtf8(kNames[i].label) : QString();
}

// Separators are held back as a flag and written only before the next letter or digit, so none
// lead or trail: " Nr. seryjny:" becomes "nr seryjny".
QString foldHeader(const QString &header)
{
    // Decomposition splits "ó" into "o" and a combining mark, which the loop then drops; lower
    // case lets the one test for "ł" cover "Ł" too.
    const QString decomposed = header.normalized(QString::NormalizationForm_D).toLower();
    QString folded;
    bool space = false;
    for (const QChar ch : decomposed) {
        if (ch.category() == QChar::Mark_NonSpacing)
            continue;
        QChar c = ch;
        if (c == QChar(0x0142)) // ł has no decomposition
            c = QLatin1Char('l');
        if (c.isLetterOrNumber()) {
            if (space && !folded.isEmpty())
                folded += QLatin1Char(' ');
            folded += c;
            space = false;
        } else {
            space = true;
        }
    }
    return folded;
}

Field fieldForHeader(const QString &header)
{
    const QString folded = foldHeader(header);
    auto it = headerIndex().constFind(folded);
    if (it != headerIndex().constEnd())
        return it.value();
    // "IMEI1" and "Numer IMEI 2" aside, a number glued to its name: "mac2".
    QString spaced = folded;
    // Only a single last digit right after a letter is split off: "adres mac2" is retried as
    // "adres mac 2", which the table has, while "mac12" is not retried.
    if (!spaced.isEmpty() && spaced.back().isDigit() && spaced.size() > 1 && spaced.at(spaced.size() - 2).isLetter()) {
        spaced.insert(spaced.size() - 1, QLatin1Char(' '));
        it = headerIndex().constFind(spaced);
        if (it != headerIndex().constEnd())
            return it.value();
    }
    return Field::Skip;
}

QVector<Field> mapHeaders(const QStringList &headers)
{
    QVector<Field> fields;
    QVector<bool> taken(kFieldCount, false);
    for (const QString &header : headers) {
        Field f = fieldForHeader(header);
        // A second "IMEI" or "MAC" column is the next one of its kind.
        if (f == Field::Imei1 && taken[int(Field::Imei1)])
            f = Field::Imei2;
        // With MAC, MAC 2, MAC the third column finds Mac2 taken and gets Mac3. A fourth MAC would
        // come out as Mac3 again and is turned into Skip below.
        if (f == Field::Mac1 && taken[int(Field::Mac1)])
            f = taken[int(Field::Mac2)] ? Field::Mac3 : Field::Mac2;
        if (f != Field::Skip && taken[int(f)])
            f = Field::Skip;
        if (f != Field::Skip)
            taken[int(f)] = true;
        // One entry per column, Skip included, keeps the result's index equal to the column's.
        fields << f;
    }
    return fields;
}

} // namespace import
