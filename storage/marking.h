#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// How an item was marked so that it can be told apart and traced back (an
// engraved code, a UV mark, synthetic DNA, a sticker) and the marks of its
// own the owner noted (scratches, stickers, repairs). One row per item in
// inw_znakowanie, a table of the program's own beside the three it always had.
namespace db::marking {

// Stored as these numbers in inw_znakowanie.metoda; 0 is "not given".
enum class Method : int {
    None = 0,
    Engraving = 1,    // "grawer"
    Uv = 2,           // "znakowanie UV"
    SyntheticDna = 3, // "syntetyczne DNA"
    Sticker = 4,      // "naklejka"
    Other = 5,        // "inne"
};
constexpr int kMethodCount = 6;

// "" for None, then "grawer", "znakowanie UV", "syntetyczne DNA", "naklejka", "inne";
// "" for a number this version does not know.
QString methodLabel(int code);

struct Record {
    QString code;     // the marking code as engraved or registered
    int method = 0;   // a Method, kept as stored (an unknown number stays)
    QString place;    // where on the item
    QDate date;       // when it was marked; null when not given
    QString registry; // who keeps the register
    QString marks;    // distinguishing marks, free text

    bool isEmpty() const;
    bool operator==(const Record &o) const;
    bool operator!=(const Record &o) const { return !(*this == o); }
};

// CREATE TABLE IF NOT EXISTS for the table; db::ownership::ensureTables() runs it.
QStringList creationStatements();

// The item's record through the reading connection; an empty record when
// there is no row or no table yet.
Record read(qint64 itemId);

// Stores the record (insert or replace) through the update connection; an
// empty record removes the row.
void write(qint64 itemId, const Record &record);

// Removes the item's row inside the caller's transaction on `database`.
void removeItemRows(QSqlDatabase &database, qint64 itemId);

} // namespace db::marking
