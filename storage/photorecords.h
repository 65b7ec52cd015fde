#pragma once

#include <QString>
#include <QVector>

namespace db {

// One row of inw_images: which slot (1..12) of an item shows which file of the
// item's photo folder.
struct PhotoRecord {
    int order = 0;
    QString fileName;
};

// The photo records of one item in the order the database gives them, as the
// photo strip and the photo viewer read them. Rows are not checked here: a
// slot out of range or a name that is not a bare file name is the caller's to
// judge.
QVector<PhotoRecord> photoRecords(qint64 itemId);

} // namespace db
