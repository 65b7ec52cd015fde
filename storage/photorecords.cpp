#include "storage/photorecords.h"

#include "storage/database.h"

#include <QSqlQuery>
#include <QVariant>

namespace db {

namespace {
const char *const kItemImages = "SELECT * FROM inw_images WHERE data_id = :data_id";
} // namespace

QVector<PhotoRecord> photoRecords(qint64 itemId)
{
    QVector<PhotoRecord> records;
    QSqlQuery query(readConnection());
    query.setForwardOnly(true);
    prepare(query, QString::fromLatin1(kItemImages));
    query.bindValue(QStringLiteral(":data_id"), itemId);
    exec(query);
    while (query.next())
        records.append({query.value(QStringLiteral("filename")).toString(),
                        query.value(QStringLiteral("image_order")).toInt()});
    // The reading connection must hold no unfinished statement between commands.
    query.finish();
    return records;
}

} // namespace db
