#pragma once

#include <QString>

// The database of a backup: one moment of the data in use, checked by
// storage's rule for the program's own files.
namespace backup {

// Copies the database at source into target (created) as one moment: a
// single backup step reads every page inside one read transaction, so no
// write of another connection lands halfway. Throws nalu::Error.
void snapshotDatabase(const QString &source, const QString &target);

struct SnapshotCounts {
    QString problem; // the check's finding; empty when the snapshot passed
    qint64 items = 0;
    qint64 photos = 0;
};

// The snapshot checked as start-up checks the data: integrity and the
// tables and columns the program reads.
SnapshotCounts checkSnapshot(const QString &path);

} // namespace backup
