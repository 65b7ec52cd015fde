#include "storage/photorecords.h"
#include "storage/database.h"

#include <QSqlQuery>
#include <QVariant>

namespace db {

namespace {

// Every column, as it always was: the rows come in the order the table gives
// them, and which record wins a slot depends on that order.
const char *const kItemPhotoRecords = "SELECT * FROM inw_images WHERE data_id = :data_id";

} // namespace

QVector<PhotoRecord> photoRecords(qint64 itemId)
{
    QVector<PhotoRecord> records;
    QSqlQuery query(readConnection());
    query.setForwardOnly(true);
    prepare(query, QString::fromLatin1(kItemPhotoRecords));
    query.bindValue(QStringLiteral(":data_id"), itemId);
    exec(query);
    while (query.next())
        records.append({query.value(QStringLiteral("image_order")).toInt(),
                        query.value(QStringLiteral("filename")).toString()});
    // The reading connection must hold no unfinished statement between commands.
    query.finish();
    return records;
}

} // namespace db
