#pragma once

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

// The rows of inw_images: reads on the reading connection, each finished
// before returning; writes on the update connection. Every routine but
// forgetPhotoRecord throws nalu::Error with the database's text when its
// statement fails.
namespace db {

// One row of inw_images as the strip and the viewer read it.
struct PhotoRecord {
    QString filename;
    int imageOrder = 0;
};

// The photo records of an item, in the database's order.
QVector<PhotoRecord> photoRecords(qint64 itemId);

// Every file name the item's records give.
QSet<QString> photoRecordNames(qint64 itemId);

// The names the item's records give, split by whether the record is of the
// slot itself; the stored order is compared whole, not cut to an int.
struct SlotRecordNames {
    QSet<QString> otherSlots; // named by a record of another slot
    QSet<QString> thisSlot;   // named by a record of the slot itself
};
SlotRecordNames photoRecordNamesBySlot(qint64 itemId, qint32 slot);

// True when a record of the item in a slot other than imageOrder names
// exactly this file name (letter case counts).
bool namedByOtherSlot(qint64 itemId, qint32 imageOrder, const QString &filename);

// Inserts the slot's record and returns the new row's id (as the driver
// gives it), so that the caller can take that very row back.
QVariant insertPhotoRecord(qint64 itemId, qint32 slot, const QString &filename);

// Removes the row this id names, and nothing else. Best effort: it runs
// while undoing a failed command, so it neither throws nor reports.
void forgetPhotoRecord(const QVariant &recordId);

// Sets the file name of the item's records of the slot; returns how many
// rows changed.
int renamePhotoRecord(qint64 itemId, qint32 slot, const QString &filename);

// Removes the item's records of the slot.
void deletePhotoRecord(qint64 itemId, qint32 slot);

} // namespace db
