/*
 * Reads and changes the rows of inw_images, which tie a photo's file name to an item and a slot
 * (image_order). Reads go through readConnection() and finish their statement before returning;
 * changes go through updateConnection(). No transaction is opened here, and only rows are touched,
 * not the photo files. insertPhotoRecord() returns the new row's id, which forgetPhotoRecord()
 * needs to take that one row back.
 */
#include "storage/photorecords.h"

#include "storage/database.h"

#include <QSqlQuery>
#include <QVariant>

namespace db {

namespace {

// The columns of this SELECT * are read by name, so their order in the table does not matter;
// kItemRecords is read by position and does depend on its order.
const char *const kItemImages = "SELECT * FROM inw_images WHERE data_id = :data_id";
const char *const kItemRecordNames = "SELECT filename FROM inw_images WHERE data_id = :data_id";
const char *const kItemRecords = "SELECT filename, image_order FROM inw_images WHERE data_id = :data_id";
const char *const kOtherSlots = "SELECT * FROM inw_images WHERE data_id = :data_id AND image_order <> :imageorder";
const char *const kAddPhoto = "INSERT INTO inw_images (data_id, filename, image_order) VALUES (:data_id, :filename, :imageorder)";
const char *const kReplacePhoto = "UPDATE inw_images SET filename = :filename WHERE data_id = :data_id AND image_order = :imageorder";
const char *const kDeletePhoto = "DELETE FROM inw_images WHERE data_id = :data_id AND image_order = :imageorder";
// Takes back a record a command has just inserted, and nothing else.
const char *const kForgetRecord = "DELETE FROM inw_images WHERE id = :id";

// Serves only statements that have both placeholders; :filename is bound separately by the
// callers.
void bindSlot(QSqlQuery &query, qint64 itemId, qint32 slot)
{
    query.bindValue(QStringLiteral(":data_id"), itemId);
    query.bindValue(QStringLiteral(":imageorder"), slot);
}

} // namespace

// The statement has no ORDER BY, so the records come in no promised order and a caller that needs
// slot order must sort them.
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

QSet<QString> photoRecordNames(qint64 itemId)
{
    QSet<QString> names;
    QSqlQuery query(readConnection());
    query.setForwardOnly(true);
    prepare(query, QString::fromLatin1(kItemRecordNames));
    query.bindValue(QStringLiteral(":data_id"), itemId);
    exec(query);
    while (query.next())
        names.insert(query.value(0).toString());
    query.finish();
    return names;
}

// The same name lands in both sets when this slot and another one name the same file.
SlotRecordNames photoRecordNamesBySlot(qint64 itemId, qint32 slot)
{
    SlotRecordNames names;
    QSqlQuery query(readConnection());
    query.setForwardOnly(true);
    prepare(query, QString::fromLatin1(kItemRecords));
    query.bindValue(QStringLiteral(":data_id"), itemId);
    exec(query);
    while (query.next()) {
        const QString name = query.value(0).toString();
        // Compared as 64-bit numbers, so a stored 4294967297 is not cut down to 1 and taken for
        // slot 1.
        if (query.value(1).toLongLong() == slot)
            names.thisSlot.insert(name);
        else
            names.otherSlots.insert(name);
    }
    query.finish();
    return names;
}

bool namedByOtherSlot(qint64 itemId, qint32 imageOrder, const QString &filename)
{
    QSqlQuery query(readConnection());
    query.setForwardOnly(true);
    prepare(query, QString::fromLatin1(kOtherSlots));
    bindSlot(query, itemId, imageOrder);
    exec(query);
    bool named = false;
    // The loop stops at the first match, with rows possibly still unread, so the finish() below is
    // what ends the statement. Names are compared exactly, upper and lower case being different.
    while (!named && query.next())
        named = query.value(QStringLiteral("filename")).toString() == filename;
    query.finish();
    return named;
}

QVariant insertPhotoRecord(qint64 itemId, qint32 slot, const QString &filename)
{
    QSqlQuery query(updateConnection());
    prepare(query, QString::fromLatin1(kAddPhoto));
    bindSlot(query, itemId, slot);
    query.bindValue(QStringLiteral(":filename"), filename);
    exec(query);
    return query.lastInsertId();
}

// Works by row id, so another record in the same slot is left alone. Failures of prepare and exec
// are passed over in silence: nothing is thrown and the caller is not told whether the row went.
void forgetPhotoRecord(const QVariant &recordId)
{
    QSqlQuery query(updateConnection());
    if (query.prepare(QString::fromLatin1(kForgetRecord))) {
        query.bindValue(QStringLiteral(":id"), recordId);
        query.exec();
    }
}

// Returns the number of rows changed: 0 means the slot had no record, and no row is added in that
// case.
int renamePhotoRecord(qint64 itemId, qint32 slot, const QString &filename)
{
    QSqlQuery query(updateConnection());
    prepare(query, QString::fromLatin1(kReplacePhoto));
    query.bindValue(QStringLiteral(":filename"), filename);
    bindSlot(query, itemId, slot);
    exec(query);
    return query.numRowsAffected();
}

// Removes every row of the item with this slot number; a slot without one is not reported.
void deletePhotoRecord(qint64 itemId, qint32 slot)
{
    QSqlQuery query(updateConnection());
    prepare(query, QString::fromLatin1(kDeletePhoto));
    bindSlot(query, itemId, slot);
    exec(query);
}

} // namespace db
