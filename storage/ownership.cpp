/*
 * Stores what is known about having an item: the ownership record, the place of an event and the
 * list of documents, and sums the prices of items in hand. Reads use the reading connection and
 * finish their statement before returning; changes use the update connection or one the caller
 * passes. write(), addDocument() and writeEventPlace() call ensureTables() first, which creates
 * missing tables or rebuilds an earlier inw_wlasnosc. Reads and removals create nothing and treat
 * a missing table as holding no rows. Deleting an item's rows also covers its marking record.
 */
#include "storage/ownership.h"
#include "core/error.h"
#include "storage/database.h"
#include "storage/marking.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace db::ownership {

namespace {

// Column names are documented in README.md ("Where your data lives").
const char *const kCreateOwnership = "CREATE TABLE IF NOT EXISTS inw_wlasnosc ( data_id INTEGER PRIMARY KEY, data_zakupu TEXT, cena_grosze INTEGER "
                                     "CHECK (cena_grosze IS NULL OR cena_grosze >= 0), sklep TEXT NOT NULL DEFAULT '', gwarancja_do TEXT, "
                                     "status INTEGER NOT NULL DEFAULT 0 CHECK (status BETWEEN 0 AND 4), data_zdarzenia TEXT, "
                                     "numer_sprawy TEXT NOT NULL DEFAULT '', uwagi TEXT NOT NULL DEFAULT '');";
// The same table before "zniszczony" (4) was a status.
const char *const kCreateOwnershipBeforeDestroyed = "CREATE TABLE IF NOT EXISTS inw_wlasnosc ( data_id INTEGER PRIMARY KEY, data_zakupu TEXT, cena_grosze INTEGER "
                                                    "CHECK (cena_grosze IS NULL OR cena_grosze >= 0), sklep TEXT NOT NULL DEFAULT '', gwarancja_do TEXT, "
                                                    "status INTEGER NOT NULL DEFAULT 0 CHECK (status BETWEEN 0 AND 3), data_zdarzenia TEXT, "
                                                    "numer_sprawy TEXT NOT NULL DEFAULT '', uwagi TEXT NOT NULL DEFAULT '');";
// Rebuilding it: the old table is renamed aside, the current form created
// under the name by its own statement (so the file holds exactly that text),
// every row copied and the old table dropped, all in one transaction.
const char *const kOwnershipAside = "ALTER TABLE inw_wlasnosc RENAME TO inw_wlasnosc_przed_przebudowa";
// Both lists name the columns, so the copy does not depend on their order in either table. Old
// statuses 0 to 3 all pass the new check of 0 to 4.
const char *const kOwnershipCopyBack = "INSERT INTO inw_wlasnosc (data_id, data_zakupu, cena_grosze, sklep, gwarancja_do, status, data_zdarzenia, "
                                       "numer_sprawy, uwagi) SELECT data_id, data_zakupu, cena_grosze, sklep, gwarancja_do, status, data_zdarzenia, "
                                       "numer_sprawy, uwagi FROM inw_wlasnosc_przed_przebudowa";
const char *const kOwnershipDropAside = "DROP TABLE inw_wlasnosc_przed_przebudowa";
const char *const kOwnershipSql = "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'inw_wlasnosc'";
// SQLite keeps the text of CREATE TABLE in sqlite_master, and the earlier form is recognised by
// finding this exact piece in it. The current form has "BETWEEN 0 AND 4" and does not match. The
// piece must stay spelled as in kCreateOwnershipBeforeDestroyed, spaces included.
const char *const kOldStatusCheck = "BETWEEN 0 AND 3";

const char *const kCreateEvents = "CREATE TABLE IF NOT EXISTS inw_zdarzenia ( data_id INTEGER PRIMARY KEY, miejsce TEXT NOT NULL DEFAULT '');";
const char *const kReadPlace = "SELECT miejsce FROM inw_zdarzenia WHERE data_id = :data_id";
const char *const kWritePlace = "INSERT OR REPLACE INTO inw_zdarzenia (data_id, miejsce) VALUES (:data_id, :miejsce)";
const char *const kRemovePlace = "DELETE FROM inw_zdarzenia WHERE data_id = :data_id";
// AUTOINCREMENT gives each new row a higher id than any before it, which is why sorting by id
// lists the documents in the order they were added.
const char *const kCreateDocuments = "CREATE TABLE IF NOT EXISTS inw_dokumenty ( id INTEGER PRIMARY KEY AUTOINCREMENT, data_id INTEGER NOT NULL, "
                                     "filename TEXT NOT NULL, data_dodania TEXT);";
const char *const kCreateDocumentsIndex = "CREATE INDEX IF NOT EXISTS inw_dokumenty_data_id ON inw_dokumenty (data_id);";

const char *const kPresentCount = "SELECT count(*) FROM sqlite_master WHERE name IN ('inw_wlasnosc', 'inw_dokumenty', 'inw_dokumenty_data_id', "
                                  "'inw_zdarzenia', 'inw_znakowanie')";
// Four tables and one index, the names listed in kPresentCount. A new table or index needs its
// name there and this number raised together; if they disagree, tablesPresent() stays false and
// ensureTables() does its work on every call.
constexpr int kPresentObjects = 5;

const char *const kReadRecord = "SELECT data_zakupu, cena_grosze, sklep, gwarancja_do, status, data_zdarzenia, numer_sprawy, uwagi "
                                "FROM inw_wlasnosc WHERE data_id = :data_id";
const char *const kWriteRecord = "INSERT OR REPLACE INTO inw_wlasnosc (data_id, data_zakupu, cena_grosze, sklep, gwarancja_do, status, "
                                 "data_zdarzenia, numer_sprawy, uwagi) VALUES (:data_id, :data_zakupu, :cena_grosze, :sklep, :gwarancja_do, "
                                 ":status, :data_zdarzenia, :numer_sprawy, :uwagi)";
// A status number this version does not know stays as it is in its row (and
// the CHECK of the program's own table never sees it again).
const char *const kWriteKeepingStatus = "UPDATE inw_wlasnosc SET data_zakupu = :data_zakupu, cena_grosze = :cena_grosze, sklep = :sklep, "
                                        "gwarancja_do = :gwarancja_do, data_zdarzenia = :data_zdarzenia, numer_sprawy = :numer_sprawy, uwagi = :uwagi "
                                        "WHERE data_id = :data_id";
const char *const kNotInHands = "SELECT data_id, status FROM inw_wlasnosc WHERE status <> 0";

const char *const kItemDocuments = "SELECT id, data_id, filename, data_dodania FROM inw_dokumenty WHERE data_id = :data_id ORDER BY id";
const char *const kAddDocument = "INSERT INTO inw_dokumenty (data_id, filename, data_dodania) VALUES (:data_id, :filename, :data_dodania)";
const char *const kRemoveDocument = "DELETE FROM inw_dokumenty WHERE id = :id";
const char *const kRemoveItemDocuments = "DELETE FROM inw_dokumenty WHERE data_id = :data_id";
const char *const kRemoveItemRecord = "DELETE FROM inw_wlasnosc WHERE data_id = :data_id";

// An item without a row is in the owner's hands, without a price.
const char *const kSummary = "SELECT COALESCE(r.nazwa, '') AS rodzaj, COUNT(*), SUM(CASE WHEN w.cena_grosze IS NULL THEN 1 ELSE 0 END), "
                             "COALESCE(SUM(w.cena_grosze), 0) FROM inw_data d LEFT JOIN inw_wlasnosc w ON w.data_id = d.id "
                             "LEFT JOIN inw_rodzaj r ON r.id = d.rodzaj_id WHERE COALESCE(w.status, 0) = 0 GROUP BY rodzaj ORDER BY rodzaj";
// The same for a file that has no ownership table yet.
const char *const kSummaryWithoutTable = "SELECT COALESCE(r.nazwa, '') AS rodzaj, COUNT(*), COUNT(*), 0 FROM inw_data d "
                                         "LEFT JOIN inw_rodzaj r ON r.id = d.rodzaj_id GROUP BY rodzaj ORDER BY rodzaj";

// Tells the case by the start of SQLite's own message, which goes on with the table's name.
bool isMissingTable(const QSqlError &error)
{
    return error.databaseText().startsWith(QLatin1String("no such table"));
}

// Prepares sql; false (and nothing thrown) when a table it names is not in
// the file, which a file from an older version opened read-only may be.
bool prepareIfPresent(QSqlQuery &query, const char *sql)
{
    if (query.prepare(QString::fromLatin1(sql)))
        return true;
    if (isMissingTable(query.lastError()))
        return false;
    throw db::failure(query.lastError());
}

// A valid date wins over the kept text. With no date, a kept "03.11.2026" goes back into the
// column unchanged, and with neither the column becomes NULL.
QVariant dateValue(const QDate &date, const QString &kept)
{
    if (date.isValid())
        return date.toString(Qt::ISODate);
    return kept.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(kept);
}

// A date stored as yyyy-MM-dd; anything else that is not empty goes to kept.
QDate dateOf(const QVariant &value, QString *kept)
{
    // NULL leaves kept untouched, so it stays empty and dateValue() later writes NULL again.
    if (value.isNull())
        return QDate();
    const QString text = value.toString();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // Formatting the date back and comparing catches text the parser accepts but which is not the
    // plain form. "2026-11-03 10:00" may parse as 2026-11-03, yet the two texts differ, so the
    // whole text goes to kept and the time is not lost on the next write.
    if (date.isValid() && date.toString(Qt::ISODate) == text)
        return date;
    if (!text.isEmpty())
        *kept = text;
    return QDate();
}

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// The UPDATE in kWriteKeepingStatus and the INSERT in kAddDocument would fail on a NULL in their
// NOT NULL text columns, and a null QString is bound as NULL. Hence "" for a null string.
QVariant text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

// The range check is enough because the statuses run from 0 without gaps: with kStatusCount 5,
// codes 0 to 4 are accepted, while -1 and 5 give nullopt. A new status must continue the numbering
// and raise kStatusCount.
std::optional<Status> statusFromCode(int code)
{
    if (code < 0 || code >= kStatusCount)
        return std::nullopt;
    return Status(code);
}

QString statusLabel(Status status)
{
    switch (status) {
    case Status::InHands: return QStringLiteral("w posiadaniu");
    case Status::Stolen: return QStringLiteral("skradziony");
    case Status::Lost: return QStringLiteral("zgubiony");
    case Status::Parted: return QStringLiteral("sprzedany / oddany");
    case Status::Destroyed: return QStringLiteral("zniszczony");
    }
    return QString();
}

// The kept texts and the kept status number take part, so two records that show the same null date
// still differ when the unreadable text behind it differs.
bool Record::operator==(const Record &o) const
{
    return purchaseDate == o.purchaseDate && priceGrosze == o.priceGrosze && seller == o.seller
        && warrantyUntil == o.warrantyUntil && status == o.status && eventDate == o.eventDate
        && caseNumber == o.caseNumber && notes == o.notes && purchaseDateKept == o.purchaseDateKept
        && warrantyUntilKept == o.warrantyUntilKept && eventDateKept == o.eventDateKept && statusKept == o.statusKept;
}

// Builds the line piece by piece, each optional part bringing its own separator. Lost with no date
// and the number " 12 " gives "ZGUBIONY, sprawa 12"; a case number of spaces alone is left out.
QString statusLine(Status status, const QDate &eventDate, const QString &caseNumber)
{
    if (status == Status::InHands)
        return QString();
    QString line = statusLabel(status).toUpper();
    if (eventDate.isValid())
        line += QLatin1Char(' ') + eventDate.toString(Qt::ISODate);
    const QString number = caseNumber.trimmed();
    if (!number.isEmpty())
        line += QStringLiteral(", sprawa ") + number;
    return line;
}

QString statusLine(const Record &record)
{
    return statusLine(record.status, record.eventDate, record.caseNumber);
}

// The order matters: the index can only be created once inw_dokumenty exists.
QStringList creationStatements()
{
    return {QString::fromLatin1(kCreateOwnership), QString::fromLatin1(kCreateDocuments),
            QString::fromLatin1(kCreateDocumentsIndex)};
}

QStringList laterCreationStatements()
{
    return QStringList{QString::fromLatin1(kCreateEvents)} + db::marking::creationStatements();
}

QString ownershipTableBeforeDestroyedStatus()
{
    return QString::fromLatin1(kCreateOwnershipBeforeDestroyed);
}

namespace {

// Whether inw_wlasnosc is there in its form before "zniszczony".
bool ownershipTableIsEarlier(QSqlDatabase database)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    db::exec(query, QString::fromLatin1(kOwnershipSql));
    // Without the table there is no row and the answer is false, so a file that lacks inw_wlasnosc
    // takes the plain creation path and not the rebuild.
    const bool earlier = query.next() && query.value(0).toString().contains(QLatin1String(kOldStatusCheck));
    query.finish();
    return earlier;
}

} // namespace

bool tablesPresent()
{
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::exec(query, QString::fromLatin1(kPresentCount));
    const int present = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    // The count alone is not enough: an inw_wlasnosc of the earlier form has the same name and is
    // counted too, so its text is looked at as well.
    return present == kPresentObjects && !ownershipTableIsEarlier(db::readConnection());
}

void ensureTables()
{
    if (tablesPresent())
        return;
    // Comes before the second connection is opened, so a file that may not be written is refused
    // with nothing begun.
    db::requireWritable();
    // A connection of its own, closed again at once: the update connection
    // opens only when the user's first write needs it, and the reading one
    // never writes.
    const QString name = QStringLiteral("nalu-ownership-tables");
    // Taken from the reading connection so that the tables are added to the very file being read.
    const QString path = db::readConnection().databaseName();
    try {
        // The handle and the query below live inside the try blocks on purpose. Qt requires that
        // no QSqlDatabase or QSqlQuery of a connection is still alive when removeDatabase() is
        // called, and leaving the block, normally or by an exception, destroys them first.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        // Lets SQLite wait up to 5000 ms for a lock held by another connection before it reports
        // the file as busy.
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!database.open())
            throw db::failure(database.lastError());
        db::transaction(database);
        try {
            QSqlQuery query(database);
            // Asked again on this connection and inside the transaction, because tablesPresent()
            // also returns false when only some other table is missing, and then there is nothing
            // to rebuild.
            if (ownershipTableIsEarlier(database)) {
                // The rename must come first: while the old table holds the name, CREATE TABLE IF
                // NOT EXISTS would do nothing. The drop comes last, after the rows are copied out.
                db::exec(query, QString::fromLatin1(kOwnershipAside));
                db::exec(query, QString::fromLatin1(kCreateOwnership));
                db::exec(query, QString::fromLatin1(kOwnershipCopyBack));
                db::exec(query, QString::fromLatin1(kOwnershipDropAside));
            }
            // After a rebuild the statement for inw_wlasnosc runs a second time here and changes
            // nothing, since the table now exists.
            for (const QString &statement : creationStatements() + laterCreationStatements())
                db::exec(query, statement);
        } catch (...) {
            // SQLite's schema changes are transactional, so this also undoes the rename and the
            // half-filled new table. The query is already destroyed at this point, as it belongs
            // to the inner try block.
            database.rollback();
            throw;
        }
        db::commit(database);
        database.close();
    } catch (...) {
        // A connection left registered under this fixed name would be in the way of the next call,
        // so it is removed on failure as well as on success.
        QSqlDatabase::removeDatabase(name);
        throw;
    }
    QSqlDatabase::removeDatabase(name);
}

Record read(qint64 itemId)
{
    Record record;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    if (!prepareIfPresent(query, kReadRecord))
        return record;
    query.bindValue(QStringLiteral(":data_id"), itemId);
    db::exec(query);
    if (query.next()) {
        record.purchaseDate = dateOf(query.value(0), &record.purchaseDateKept);
        // Tested before converting, because a NULL would convert to 0 and a price not given would
        // turn into a price of zero.
        if (!query.value(1).isNull())
            record.priceGrosze = query.value(1).toLongLong();
        record.seller = textOf(query.value(2));
        record.warrantyUntil = dateOf(query.value(3), &record.warrantyUntilKept);
        const int code = query.value(4).toInt();
        record.status = statusFromCode(code).value_or(Status::InHands);
        // A stored 7, for example, gives status InHands with statusKept 7, and that value makes
        // write() leave the status column alone.
        if (!statusFromCode(code))
            record.statusKept = code;
        record.eventDate = dateOf(query.value(5), &record.eventDateKept);
        record.caseNumber = textOf(query.value(6));
        record.notes = textOf(query.value(7));
    }
    // The reading connection must hold no unfinished statement between commands.
    query.finish();
    return record;
}

void write(qint64 itemId, const Record &record)
{
    // Zero and the maximum itself are accepted. The check stands before ensureTables(), so a
    // refused price creates no tables and writes nothing.
    if (record.priceGrosze && (*record.priceGrosze < 0 || *record.priceGrosze > kMaxPriceGrosze))
        throw nalu::Error(QStringLiteral("Nieprawidłowa cena: %1 gr.").arg(*record.priceGrosze));
    ensureTables();
    QSqlQuery query(db::updateConnection());
    const bool keepStatus = record.statusKept.has_value();
    // The two statements differ in more than the status: INSERT OR REPLACE adds the row or
    // replaces it whole, while the UPDATE changes an existing row and never adds one. To set a new
    // status on a record that was read with an unknown number, statusKept must be cleared first,
    // or record.status is ignored.
    db::prepare(query, QString::fromLatin1(keepStatus ? kWriteKeepingStatus : kWriteRecord));
    query.bindValue(QStringLiteral(":data_id"), itemId);
    query.bindValue(QStringLiteral(":data_zakupu"), dateValue(record.purchaseDate, record.purchaseDateKept));
    query.bindValue(QStringLiteral(":cena_grosze"),
                    record.priceGrosze ? QVariant(*record.priceGrosze) : QVariant(QMetaType(QMetaType::LongLong)));
    query.bindValue(QStringLiteral(":sklep"), text(record.seller));
    query.bindValue(QStringLiteral(":gwarancja_do"), dateValue(record.warrantyUntil, record.warrantyUntilKept));
    // kWriteKeepingStatus has no :status placeholder, so the value is bound only for the other
    // statement.
    if (!keepStatus)
        query.bindValue(QStringLiteral(":status"), int(record.status));
    query.bindValue(QStringLiteral(":data_zdarzenia"), dateValue(record.eventDate, record.eventDateKept));
    query.bindValue(QStringLiteral(":numer_sprawy"), text(record.caseNumber));
    query.bindValue(QStringLiteral(":uwagi"), text(record.notes));
    db::exec(query);
}

// Rows with a status number that statusFromCode() does not know are skipped, which agrees with
// read() giving InHands for them. An item absent from the hash is therefore to be taken as in
// hand.
QHash<qint64, Status> statusesNotInHands()
{
    QHash<qint64, Status> statuses;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    if (!prepareIfPresent(query, kNotInHands))
        return statuses;
    db::exec(query);
    while (query.next()) {
        if (const std::optional<Status> status = statusFromCode(query.value(1).toInt()))
            statuses.insert(query.value(0).toLongLong(), *status);
    }
    query.finish();
    return statuses;
}

QVector<Document> documents(qint64 itemId)
{
    QVector<Document> list;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    if (!prepareIfPresent(query, kItemDocuments))
        return list;
    query.bindValue(QStringLiteral(":data_id"), itemId);
    db::exec(query);
    while (query.next())
        list.append({query.value(0).toLongLong(), query.value(1).toLongLong(), textOf(query.value(2)),
                     textOf(query.value(3))});
    query.finish();
    return list;
}

// The day stored is today's date by the computer's local clock. The id is taken from the same
// query that ran the INSERT.
qint64 addDocument(qint64 itemId, const QString &fileName)
{
    ensureTables();
    QSqlQuery query(db::updateConnection());
    db::prepare(query, QString::fromLatin1(kAddDocument));
    query.bindValue(QStringLiteral(":data_id"), itemId);
    query.bindValue(QStringLiteral(":filename"), text(fileName));
    query.bindValue(QStringLiteral(":data_dodania"), QDate::currentDate().toString(Qt::ISODate));
    db::exec(query);
    return query.lastInsertId().toLongLong();
}

// Does not create the tables: where inw_dokumenty is missing there is no such record, and the
// answer is the same false as for an unknown id.
bool removeDocument(qint64 documentId)
{
    QSqlQuery query(db::updateConnection());
    if (!prepareIfPresent(query, kRemoveDocument))
        return false;
    query.bindValue(QStringLiteral(":id"), documentId);
    db::exec(query);
    return query.numRowsAffected() > 0;
}

QString eventPlace(qint64 itemId)
{
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    if (!prepareIfPresent(query, kReadPlace))
        return QString();
    query.bindValue(QStringLiteral(":data_id"), itemId);
    db::exec(query);
    const QString place = query.next() ? textOf(query.value(0)) : QString();
    query.finish();
    return place;
}

// Trimming only decides whether the place is empty; a place that is given is stored as typed,
// outer spaces included. The tables are ensured even when the row is only to be removed, so either
// statement finds its table.
void writeEventPlace(qint64 itemId, const QString &place)
{
    ensureTables();
    QSqlQuery query(db::updateConnection());
    db::prepare(query, QString::fromLatin1(place.trimmed().isEmpty() ? kRemovePlace : kWritePlace));
    query.bindValue(QStringLiteral(":data_id"), itemId);
    // kRemovePlace has no :miejsce placeholder, so this condition must match the one that chose
    // the statement.
    if (!place.trimmed().isEmpty())
        query.bindValue(QStringLiteral(":miejsce"), place);
    db::exec(query);
}

void removeItemRows(QSqlDatabase &database, qint64 itemId)
{
    db::marking::removeItemRows(database, itemId);
    QSqlQuery query(database);
    // One query object is prepared anew for each statement. Each table is tested by itself, so a
    // file that has only some of them still loses the rows it does hold. An error other than a
    // missing table is thrown midway, and the caller must then roll back what was already deleted.
    for (const char *sql : {kRemoveItemDocuments, kRemoveItemRecord, kRemovePlace}) {
        // A file without the tables holds nothing of the item there.
        if (!prepareIfPresent(query, sql))
            continue;
        query.bindValue(QStringLiteral(":data_id"), itemId);
        db::exec(query);
    }
}

void removeItemRows(qint64 itemId)
{
    QSqlDatabase database = db::updateConnection();
    removeItemRows(database, itemId);
}

// Begins its own transaction, so it must not be called while one is already open on the update
// connection; removeItemRows() is for that case.
void removeItem(qint64 itemId)
{
    QSqlDatabase database = db::updateConnection();
    db::transaction(database);
    try {
        removeItemRows(database, itemId);
    } catch (...) {
        database.rollback();
        throw;
    }
    db::commit(database);
}

// The database groups and adds up per kind, and the loop only adds the groups together. A kind
// with prices 1000, 2500 and NULL gives items 3, withoutPrice 1 and totalGrosze 3500.
ValueSummary valueSummary()
{
    ValueSummary summary;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    // Without inw_wlasnosc no item has a price or a status, so the other statement counts every
    // item as in hand and without a price. Both return the same four columns in the same order,
    // which lets one loop read either.
    if (!prepareIfPresent(query, kSummary))
        db::prepare(query, QString::fromLatin1(kSummaryWithoutTable));
    db::exec(query);
    while (query.next()) {
        KindTotal kind;
        kind.kindName = textOf(query.value(0));
        kind.items = query.value(1).toInt();
        kind.withoutPrice = query.value(2).toInt();
        kind.totalGrosze = query.value(3).toLongLong();
        summary.items += kind.items;
        summary.withoutPrice += kind.withoutPrice;
        summary.totalGrosze += kind.totalGrosze;
        summary.kinds.append(kind);
    }
    query.finish();
    return summary;
}

} // namespace db::ownership
