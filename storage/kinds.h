#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

// The rows of inw_rodzaj: lookups between kind names and kind ids, and the
// writes of the kinds window and its two dialogs. All of them run on the
// reading connection, the one the kinds list itself is read through, and
// throw nalu::Error with the database's text when they fail.

namespace db::kinds {

struct KindEntry {
    qint64 id = 0;
    QString name;
};

// A whole row as the kinds window lists it; foto and opis as stored (NULL
// included), since the window keeps them out of sight but does not drop them.
struct KindRecord {
    qint64 id = 0;
    QString nazwa;
    QVariant foto;
    QVariant opis;
};

// Every kind, ordered by name as the database orders it.
QVector<KindEntry> allKinds();
// Every row in the table's order (ascending id), read to its end so that the
// reading connection is left with no unfinished statement.
QVector<KindRecord> kindsInTableOrder();

// Only the name is written: the database gives the id, foto and opis stay NULL.
void insertKind(const QString &nazwa);
void renameKind(qint64 id, const QString &nazwa);
// Items that use the kind keep its id: the schema has no foreign key.
void deleteKind(qint64 id);

} // namespace db::kinds

// The id of the kind of this exact name (0 for the empty name or none; with
// several of that name, the last row wins).
qint64 GetRodzajId(const QString &name);

// The name of the kind with this id (empty for 0 or none).
QString GetRodzajIdTxt(qint64 id);
