/*
 * Adds, renames and deletes rows of inw_rodzaj, with one prepared statement and a fresh query for
 * each call.
 */
#include "kinds/kindstore.h"
#include "storage/database.h"

#include <QSqlQuery>

namespace kinds {

const char *const kInsertKind = "INSERT INTO inw_rodzaj (nazwa) VALUES (:nazwa)";
const char *const kRenameKind = "UPDATE inw_rodzaj SET nazwa = :nazwa WHERE id = :data_id";
const char *const kDeleteKind = "DELETE FROM inw_rodzaj WHERE id = :rodzaj_id";

void insertKind(const QString &nazwa)
{
    QSqlQuery query(db::readConnection());
    db::prepare(query, QString::fromLatin1(kInsertKind));
    // The name is bound rather than joined into the SQL, so a quote in it is stored as an ordinary
    // character.
    query.bindValue(QStringLiteral(":nazwa"), nazwa);
    db::exec(query);
}

// An id that matches no row changes nothing, and SQL does not count that as an error.
void renameKind(qint64 id, const QString &nazwa)
{
    QSqlQuery query(db::readConnection());
    db::prepare(query, QString::fromLatin1(kRenameKind));
    query.bindValue(QStringLiteral(":nazwa"), nazwa);
    query.bindValue(QStringLiteral(":data_id"), id);
    db::exec(query);
}

void deleteKind(qint64 id)
{
    QSqlQuery query(db::readConnection());
    db::prepare(query, QString::fromLatin1(kDeleteKind));
    query.bindValue(QStringLiteral(":rodzaj_id"), id);
    db::exec(query);
}

} // namespace kinds
