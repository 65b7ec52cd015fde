#pragma once

#include <QString>

class QComboBox;

// Lookups between kind names and kind ids, on the reading connection.
// The kind box entries carry their kind id as item data, so two kinds of the
// same name stay apart.

// Replaces the box's entries with every kind, ordered by name as the database
// orders it; each entry's data is its kind id.
void WypelnijCombo(QComboBox *box);

// The id of the kind of this exact name (0 for the empty name or none; with
// several of that name, the last row wins).
qint64 GetRodzajId(const QString &name);

// The name of the kind with this id (empty for 0 or none).
QString GetRodzajIdTxt(qint64 id);

namespace kinds {

// The id carried by the box's selected entry; 0 when nothing is selected.
qint64 selectedId(const QComboBox *box);

// Selects the entry carrying this id; clears the selection when none does.
void selectId(QComboBox *box, qint64 id);

} // namespace kinds
