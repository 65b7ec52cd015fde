/*
 * Looks kinds up by name or id, lists them, and adds, renames or deletes them, with one short
 * statement per call and no state kept between calls. The id 0 stands for no kind in both lookups,
 * so they agree with each other. Query results are read by position, which ties each reader to the
 * column order of its SELECT.
 */
#include "storage/kinds.h"
#include "storage/database.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

const char *const kListKinds = "SELECT id, nazwa FROM inw_rodzaj ORDER BY nazwa";
const char *const kKindsInTableOrder = "SELECT id, nazwa, foto, opis FROM inw_rodzaj ORDER BY id";
const char *const kKindByName = "SELECT id, nazwa FROM inw_rodzaj WHERE nazwa = :nazwa";
const char *const kKindById = "SELECT id, nazwa FROM inw_rodzaj WHERE id = :id";
const char *const kInsertKind = "INSERT INTO inw_rodzaj (nazwa) VALUES (:nazwa)";
const char *const kRenameKind = "UPDATE inw_rodzaj SET nazwa = :nazwa WHERE id = :data_id";
const char *const kDeleteKind = "DELETE FROM inw_rodzaj WHERE id = :rodzaj_id";

} // namespace

qint64 GetRodzajId(const QString &name)
{
    // The table is not asked, so a row stored with an empty name is not found here.
    if (name.isEmpty())
        return 0;
    qint64 id = 0;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::prepare(query, QString::fromLatin1(kKindByName));
    query.bindValue(QStringLiteral(":nazwa"), name);
    db::exec(query);
    // Each row overwrites the one before: ids 3 and 8 returned in that order give 8. The statement
    // has no ORDER BY, so which row comes last is up to the database.
    while (query.next())
        id = query.value(0).toLongLong();
    return id;
}

QString GetRodzajIdTxt(qint64 id)
{
    // Mirrors the 0 that GetRodzajId() returns, so an item without a kind costs no query.
    if (id == 0)
        return QString();
    QString name;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::prepare(query, QString::fromLatin1(kKindById));
    query.bindValue(QStringLiteral(":id"), id);
    db::exec(query);
    while (query.next())
        name = query.value(1).toString();
    return name;
}

namespace db::kinds {

QVector<KindEntry> allKinds()
{
    QVector<KindEntry> list;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::exec(query, QString::fromLatin1(kListKinds));
    while (query.next())
        list.append({query.value(0).toLongLong(), query.value(1).toString()});
    return list;
}

QVector<KindRecord> kindsInTableOrder()
{
    QVector<KindRecord> rows;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::exec(query, QString::fromLatin1(kKindsInTableOrder));
    // foto and opis are passed on as QVariant without conversion, which keeps NULL distinct from
    // an empty string.
    while (query.next())
        rows.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2), query.value(3)});
    return rows;
}

void insertKind(const QString &nazwa)
{
    // Does not look for an existing kind of that name, and the new id is not returned; a caller
    // that needs it has to look it up.
    QSqlQuery query(db::readConnection());
    db::prepare(query, QString::fromLatin1(kInsertKind));
    query.bindValue(QStringLiteral(":nazwa"), nazwa);
    db::exec(query);
}

void renameKind(qint64 id, const QString &nazwa)
{
    // Items refer to a kind by id, so they show the new name without being touched.
    QSqlQuery query(db::readConnection());
    db::prepare(query, QString::fromLatin1(kRenameKind));
    query.bindValue(QStringLiteral(":nazwa"), nazwa);
    query.bindValue(QStringLiteral(":data_id"), id);
    db::exec(query);
}

void deleteKind(qint64 id)
{
    // After kind 7 is deleted, an item still holding 7 gets an empty name from GetRodzajIdTxt(),
    // just as if it had none.
    QSqlQuery query(db::readConnection());
    db::prepare(query, QString::fromLatin1(kDeleteKind));
    query.bindValue(QStringLiteral(":rodzaj_id"), id);
    db::exec(query);
}

} // namespace db::kinds
