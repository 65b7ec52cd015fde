/*
 * Reads, updates, inserts and removes single items of inw_data. Reading uses the reading
 * connection, and the writes use the update connection. Insertion and removal share one pattern:
 * begin, run the statements inside a try block, roll back and rethrow on any exception, and commit
 * last. Texts pass through text() on the way in and textOf() on the way out, which treat NULL
 * differently.
 */
#include "storage/itemwrites.h"
#include "storage/database.h"
#include "storage/ownership.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// With SELECT * the order of the columns is the table's, so read() fetches values by name.
const char *const kReadItem = "SELECT * FROM inw_data WHERE id = :id";

// osoba_id is not in the list, so an update leaves the stored owner as it was.
const char *const kUpdateItem = "UPDATE inw_data SET nazwa = :nazwa, opis = :opis, numer_ident = :serial, marka = :marka, "
                                "model = :model, rozmiar = :rozmiar, kolor = :kolor, imei_1 = :imei1, imei_2 = :imei2, "
                                "mac_1 = :mac1, mac_2 = :mac2, mac_3 = :mac3, rodzaj_id = :rodzaj_id WHERE id = :id";

const char *const kInsertItem = "INSERT INTO inw_data (osoba_id, rodzaj_id, nazwa, opis, numer_ident, marka, model, rozmiar, "
                                "kolor, imei_1, imei_2, mac_1, mac_2, mac_3) VALUES ( :osoba_id, :rodzaj_id, :nazwa, :opis, "
                                ":numer_ident, :marka, :model, :rozmiar, :kolor, :imei1, :imei2, :mac1, :mac2, :mac3 )";

const char *const kDeletePhotos = "DELETE FROM inw_images WHERE data_id = :data_id";
const char *const kDeleteItem = "DELETE FROM inw_data WHERE id = :data_id";

// NOT NULL text columns must never receive a null QString as NULL.
QVariant text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// The twelve texts of an item; the serial number's parameter is named
// differently by the update and the insert.
void bindTexts(QSqlQuery &query, const ItemFields &f, const char *serialParameter)
{
    // The names here must match the placeholders of both statements. The kind id, the item id and
    // the owner are left to the callers, since the two statements differ in them.
    query.bindValue(QStringLiteral(":nazwa"), text(f.nazwa));
    query.bindValue(QStringLiteral(":opis"), text(f.opis));
    query.bindValue(QString::fromLatin1(serialParameter), text(f.numerIdent));
    query.bindValue(QStringLiteral(":marka"), text(f.marka));
    query.bindValue(QStringLiteral(":model"), text(f.model));
    query.bindValue(QStringLiteral(":rozmiar"), text(f.rozmiar));
    query.bindValue(QStringLiteral(":kolor"), text(f.kolor));
    query.bindValue(QStringLiteral(":imei1"), text(f.imei1));
    query.bindValue(QStringLiteral(":imei2"), text(f.imei2));
    query.bindValue(QStringLiteral(":mac1"), text(f.mac1));
    query.bindValue(QStringLiteral(":mac2"), text(f.mac2));
    query.bindValue(QStringLiteral(":mac3"), text(f.mac3));
}

QString textOf(const QSqlQuery &query, const char *column)
{
    const QVariant v = query.value(QString::fromLatin1(column));
    // NULL comes back as a null QString, which text() turns into an empty one. An item read and
    // then updated unchanged thus has its NULL texts replaced by empty strings.
    return v.isNull() ? QString() : v.toString();
}

} // namespace

namespace db::items {

std::optional<ItemFields> read(qint64 id)
{
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::prepare(query, QString::fromLatin1(kReadItem));
    query.bindValue(QStringLiteral(":id"), id);
    db::exec(query);
    // Having no row is an ordinary answer, not an error; a failing statement is what throws.
    if (!query.next())
        return std::nullopt;
    ItemFields f;
    f.nazwa = textOf(query, "nazwa");
    f.opis = textOf(query, "opis");
    f.marka = textOf(query, "marka");
    f.model = textOf(query, "model");
    f.rozmiar = textOf(query, "rozmiar");
    f.kolor = textOf(query, "kolor");
    f.numerIdent = textOf(query, "numer_ident");
    f.imei1 = textOf(query, "imei_1");
    f.imei2 = textOf(query, "imei_2");
    f.mac1 = textOf(query, "mac_1");
    f.mac2 = textOf(query, "mac_2");
    f.mac3 = textOf(query, "mac_3");
    // A NULL kind converts to 0, the same value that GetRodzajId() gives for no kind.
    f.rodzajId = query.value(QStringLiteral("rodzaj_id")).toLongLong();
    return f;
}

void update(qint64 id, const ItemFields &f)
{
    // A single statement is atomic by itself, so no transaction is opened. The number of changed
    // rows is not checked: an id without a row changes nothing, and the caller is not told.
    QSqlQuery query(db::updateConnection());
    db::prepare(query, QString::fromLatin1(kUpdateItem));
    bindTexts(query, f, ":serial");
    query.bindValue(QStringLiteral(":rodzaj_id"), f.rodzajId);
    query.bindValue(QStringLiteral(":id"), id);
    db::exec(query);
}

qint64 insertRow(const ItemFields &f, const std::function<void(qint64)> &beforeCommit)
{
    QSqlDatabase database = db::updateConnection();
    // Begun outside the try block: if this throws, there is no transaction of ours to roll back.
    db::transaction(database);
    qint64 id = 0;
    try {
        // Declared inside the try block so that the query is destroyed before the rollback or the
        // commit runs.
        QSqlQuery query(database);
        db::prepare(query, QString::fromLatin1(kInsertItem));
        query.bindValue(QStringLiteral(":osoba_id"), 0);
        query.bindValue(QStringLiteral(":rodzaj_id"), f.rodzajId);
        bindTexts(query, f, ":numer_ident");
        db::exec(query);
        // Read right after the insert, before the callback can run statements of its own; SQLite
        // keeps the last row id per connection, not per statement.
        id = query.lastInsertId().toLongLong();
        if (beforeCommit)
            beforeCommit(id);
    } catch (...) {
        // Catches everything, because beforeCommit may throw any type. The rollback's result is
        // ignored, so the caller gets the original exception.
        database.rollback();
        throw;
    }
    db::commit(database);
    return id;
}

void removeRows(qint64 id)
{
    QSqlDatabase database = db::updateConnection();
    db::transaction(database);
    try {
        QSqlQuery query(database);
        db::prepare(query, QString::fromLatin1(kDeletePhotos));
        query.bindValue(QStringLiteral(":data_id"), id);
        db::exec(query);
        // Gets the same connection, so that its deletes belong to this transaction and are undone
        // with the others if a later step fails.
        db::ownership::removeItemRows(database, id);
        // The query object is prepared anew, which drops the earlier binding, so the id has to be
        // bound again. The parameter has the same name, but here it is matched against the item's
        // own id rather than a photo record's data_id.
        db::prepare(query, QString::fromLatin1(kDeleteItem));
        query.bindValue(QStringLiteral(":data_id"), id);
        db::exec(query);
    } catch (...) {
        database.rollback();
        throw;
    }
    db::commit(database);
}

} // namespace db::items
