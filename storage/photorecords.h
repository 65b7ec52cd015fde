#pragma once

#include <QString>
#include <QVector>

namespace db {

// One row of inw_images as the strip and the viewer read it.
struct PhotoRecord {
    QString filename;
    int imageOrder = 0;
};

// The photo records of an item, in the database's order, read on the reading
// connection and finished before returning.
QVector<PhotoRecord> photoRecords(qint64 itemId);

} // namespace db
