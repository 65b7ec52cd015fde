#pragma once

#include <QtGlobal>

class QComboBox;

// The kind boxes of the main window and the item dialog. Their entries carry
// their kind id as item data, so two kinds of the same name stay apart.

// Replaces the box's entries with every kind, ordered by name as the database
// orders it; each entry's data is its kind id.
void WypelnijCombo(QComboBox *box);

namespace kinds {

// The id carried by the box's selected entry; 0 when nothing is selected.
qint64 selectedId(const QComboBox *box);

// Selects the entry carrying this id; clears the selection when none does.
void selectId(QComboBox *box, qint64 id);

} // namespace kinds
