#pragma once

#include <QString>
#include <QVector>

// Lookups between kind names and kind ids, on the reading connection.

namespace kinds {

struct KindEntry {
    qint64 id = 0;
    QString name;
};

// Every kind, ordered by name as the database orders it.
QVector<KindEntry> allKinds();

} // namespace kinds

// The id of the kind of this exact name (0 for the empty name or none; with
// several of that name, the last row wins).
qint64 GetRodzajId(const QString &name);

// The name of the kind with this id (empty for 0 or none).
QString GetRodzajIdTxt(qint64 id);
