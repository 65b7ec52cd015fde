#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <optional>

// What the owner knows about having an item: purchase, warranty, whether it is
// still in their hands, and the documents kept for it (receipts, invoices,
// warranty cards). Two tables of their own beside the three the program has
// always had, which are never altered: a file with them still opens in an
// older version, and an older file gains them on its first start.
namespace db::ownership {

// Stored as these numbers in inw_wlasnosc.status.
enum class Status : int {
    InHands = 0,   // "w posiadaniu"
    Stolen = 1,    // "skradziony"
    Lost = 2,      // "zgubiony"
    Parted = 3,    // "sprzedany / oddany"
    Destroyed = 4, // "zniszczony"
};
constexpr int kStatusCount = 5;

// The status a stored number stands for; nullopt for a number this version
// does not know.
std::optional<Status> statusFromCode(int code);

// "w posiadaniu", "skradziony", "zgubiony", "sprzedany / oddany", "zniszczony".
QString statusLabel(Status status);

// One row of inw_wlasnosc. A null QDate is a date not given (NULL in the
// table); a price is in grosze, nullopt when not given.
struct Record {
    QDate purchaseDate;
    std::optional<qint64> priceGrosze;
    QString seller;
    QDate warrantyUntil;
    Status status = Status::InHands;
    QDate eventDate;
    QString caseNumber; // police case or report number
    QString notes;
    // What another tool stored that this version cannot read, kept as it is
    // so that writing the record back does not erase it: a date not in the
    // form yyyy-MM-dd (its date above is then null), a status number this
    // version does not know (status above is then InHands). write() stores
    // them where the date is null or the status is not overridden.
    QString purchaseDateKept;
    QString warrantyUntilKept;
    QString eventDateKept;
    std::optional<int> statusKept;

    bool operator==(const Record &o) const;
    bool operator!=(const Record &o) const { return !(*this == o); }
};

// The line the details panel shows for an item that is not in the owner's
// hands, "SKRADZIONY 2026-11-03, sprawa RSD-123/26"; the date and the case
// are left out when not given. Empty for an item in the owner's hands.
QString statusLine(const Record &record);
QString statusLine(Status status, const QDate &eventDate, const QString &caseNumber);

// The largest price accepted: 100 000 000 000,00 zł. Sums over many items
// stay far from the 64-bit limit.
constexpr qint64 kMaxPriceGrosze = Q_INT64_C(10000000000000);

// The statements that add the two tables (and the documents' index), each
// CREATE ... IF NOT EXISTS. They run at every start.
QStringList creationStatements();

// The statements of the program's later tables: the place of an event
// (inw_zdarzenia) and the marking records (inw_znakowanie). They run at
// every start with the ones above.
QStringList laterCreationStatements();

// inw_wlasnosc as files written before "zniszczony" have it (status checked
// BETWEEN 0 AND 3): such a file is still a valid file of this program, and
// ensureTables() rebuilds the table in the current form.
QString ownershipTableBeforeDestroyedStatus();

// Whether the file already has every table and index, inw_wlasnosc in its
// current form.
bool tablesPresent();

// Adds the tables where they are missing, and rebuilds an inw_wlasnosc of
// the earlier form keeping every row, in one transaction, through a
// connection of its own (so the update connection stays closed until the
// user writes). Looks first through the reading connection, which must be
// open, and writes nothing when they are there. Refused (nalu::Error) when
// the file is only read.
void ensureTables();

// The item's record through the reading connection; the default record (in
// the owner's hands, nothing given) when there is no row, or when the file
// has no such table yet (an older file opened read-only).
Record read(qint64 itemId);

// Stores the item's record (insert or replace) through the update
// connection. Throws nalu::Error for a negative or too large price.
void write(qint64 itemId, const Record &record);

// The items whose record says they are not in the owner's hands, with their
// status: one read of the rows that are not the default, so that the grid can
// mark thousands of rows without a query each.
QHash<qint64, Status> statusesNotInHands();

// Where the event (theft, loss, damage) happened, free text; empty when not
// given or when the file has no such table yet.
QString eventPlace(qint64 itemId);
// Stores it (update connection); an empty place removes the row.
void writeEventPlace(qint64 itemId, const QString &place);

// One row of inw_dokumenty. fileName is a bare name inside dok/<item id>;
// a name read from the file that is not bare is never followed.
struct Document {
    qint64 id = 0;
    qint64 itemId = 0;
    QString fileName;
    QString addedOn; // 'yyyy-MM-dd'
};

// The item's documents in the order they were added (reading connection,
// finished before returning); empty when the table is missing.
QVector<Document> documents(qint64 itemId);

// Inserts a document record (update connection); returns its id.
qint64 addDocument(qint64 itemId, const QString &fileName);

// Removes one document record by its id; false when no row had it.
bool removeDocument(qint64 documentId);

// Removes the item's ownership row, document records, event place and
// marking record inside the caller's
// transaction on `database` (as the item's own deletion runs it).
void removeItemRows(QSqlDatabase &database, qint64 itemId);
// The same inside the caller's transaction on the update connection.
void removeItemRows(qint64 itemId);

// The same in a transaction of its own.
void removeItem(qint64 itemId);

// Totals of the prices of the items in the owner's hands (no row counts as in
// hand), per kind name (an item whose kind is gone counts under ""), in
// ascending order of the name.
struct KindTotal {
    QString kindName;
    qint64 totalGrosze = 0; // of the items with a price
    int items = 0;          // in the owner's hands
    int withoutPrice = 0;   // of those, without a price
};
struct ValueSummary {
    QList<KindTotal> kinds;
    qint64 totalGrosze = 0;
    int items = 0;
    int withoutPrice = 0;
};
ValueSummary valueSummary();

} // namespace db::ownership
