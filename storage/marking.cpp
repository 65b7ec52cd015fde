/*
 * Keeps at most one marking row per item in inw_znakowanie. read() fetches it through the reading
 * connection and write() stores it through the update connection, while removeItemRows() works on
 * the connection it is given. An empty Record is stored as no row at all. Reading and removing
 * accept a file without the table, but storing a non-empty record needs the table, so the
 * creationStatements() must have run first.
 */
#include "storage/marking.h"
#include "storage/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace db::marking {

namespace {

const char *const kCreateMarking = "CREATE TABLE IF NOT EXISTS inw_znakowanie ( data_id INTEGER PRIMARY KEY, kod TEXT NOT NULL DEFAULT '', "
                                   "metoda INTEGER NOT NULL DEFAULT 0, miejsce TEXT NOT NULL DEFAULT '', data_znakowania TEXT, "
                                   "rejestr TEXT NOT NULL DEFAULT '', znaki_szczegolne TEXT NOT NULL DEFAULT '')";

// read() takes these columns by position, so their order must change together with the indexes
// there.
const char *const kRead = "SELECT kod, metoda, miejsce, data_znakowania, rejestr, znaki_szczegolne FROM inw_znakowanie "
                          "WHERE data_id = :data_id";
const char *const kWrite = "INSERT OR REPLACE INTO inw_znakowanie (data_id, kod, metoda, miejsce, data_znakowania, rejestr, "
                           "znaki_szczegolne) VALUES (:data_id, :kod, :metoda, :miejsce, :data_znakowania, :rejestr, :znaki_szczegolne)";
const char *const kRemove = "DELETE FROM inw_znakowanie WHERE data_id = :data_id";

// SQLite looks up table names while preparing, so a missing table shows here, before any value is
// bound. Only that error becomes false; others are thrown.
bool prepareIfPresent(QSqlQuery &query, const char *sql)
{
    if (query.prepare(QString::fromLatin1(sql)))
        return true;
    if (query.lastError().databaseText().startsWith(QLatin1String("no such table")))
        return false;
    throw db::failure(query.lastError());
}

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// Qt binds a null QString as SQL NULL, which the NOT NULL text columns cannot hold, so "" is bound
// in its place.
QVariant text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

QString methodLabel(int code)
{
    // Method has a fixed underlying type, so casting an unlisted number is well defined: 9 matches
    // no case and reaches the last return.
    switch (Method(code)) {
    case Method::None:
        return QString();
    case Method::Engraving:
        return QStringLiteral("grawer");
    case Method::Uv:
        return QStringLiteral("znakowanie UV");
    case Method::SyntheticDna:
        return QStringLiteral("syntetyczne DNA");
    case Method::Sticker:
        return QStringLiteral("naklejka");
    case Method::Other:
        return QStringLiteral("inne");
    }
    return QString();
}

// Text of spaces alone counts as nothing given, but an unknown method number such as 9 does not,
// so write() keeps that row.
bool Record::isEmpty() const
{
    return code.trimmed().isEmpty() && method == 0 && place.trimmed().isEmpty() && !date.isValid()
        && registry.trimmed().isEmpty() && marks.trimmed().isEmpty();
}

bool Record::operator==(const Record &o) const
{
    return code == o.code && method == o.method && place == o.place && date == o.date && registry == o.registry
        && marks == o.marks;
}

QStringList creationStatements()
{
    return {QString::fromLatin1(kCreateMarking)};
}

Record read(qint64 itemId)
{
    Record record;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    if (!prepareIfPresent(query, kRead))
        return record;
    query.bindValue(QStringLiteral(":data_id"), itemId);
    db::exec(query);
    if (query.next()) {
        record.code = textOf(query.value(0));
        record.method = query.value(1).toInt();
        record.place = textOf(query.value(2));
        // NULL and text that Qt cannot read as an ISO date both end as a null date, that is, not
        // given.
        record.date = query.value(3).isNull() ? QDate() : QDate::fromString(query.value(3).toString(), Qt::ISODate);
        record.registry = textOf(query.value(4));
        record.marks = textOf(query.value(5));
    }
    // next() ran only once, so the SELECT may still be open; finish() resets it.
    query.finish();
    return record;
}

void write(qint64 itemId, const Record &record)
{
    QSqlQuery query(db::updateConnection());
    if (record.isEmpty()) {
        if (!prepareIfPresent(query, kRemove))
            return;
        query.bindValue(QStringLiteral(":data_id"), itemId);
        db::exec(query);
        return;
    }
    db::prepare(query, QString::fromLatin1(kWrite));
    query.bindValue(QStringLiteral(":data_id"), itemId);
    query.bindValue(QStringLiteral(":kod"), text(record.code));
    query.bindValue(QStringLiteral(":metoda"), record.method);
    query.bindValue(QStringLiteral(":miejsce"), text(record.place));
    query.bindValue(QStringLiteral(":data_znakowania"), record.date.isValid() ? QVariant(record.date.toString(Qt::ISODate)) : QVariant(QMetaType(QMetaType::QString)));
    query.bindValue(QStringLiteral(":rejestr"), text(record.registry));
    query.bindValue(QStringLiteral(":znaki_szczegolne"), text(record.marks));
    db::exec(query);
}

// Opens no transaction and lets errors out, so rolling back is the caller's part.
void removeItemRows(QSqlDatabase &database, qint64 itemId)
{
    QSqlQuery query(database);
    if (!prepareIfPresent(query, kRemove))
        return;
    query.bindValue(QStringLiteral(":data_id"), itemId);
    db::exec(query);
}

} // namespace db::marking
