#pragma once

#include "import/fields.h"
#include "storage/itemwrites.h"
#include "storage/ownership.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>
#include <string>
#include <vector>

// One row of a spreadsheet read into an item with the program's own rules:
// the identifiers' normal forms and checks, prices in grosze, dates in the
// forms people write them.
namespace import {

// "RRRR-MM-DD", "DD.MM.RRRR", "DD/MM/RRRR" or "DD-MM-RRRR" (day and month
// also with one digit); an invalid QDate for anything else, also for a day
// the calendar does not have.
QDate parseDate(QStringView text);

// A cell that cannot be stored as it stands.
struct CellMark {
    int column = -1; // in the file, from 0; -1 for the row as a whole
    QString reason;
};

struct CheckedRow {
    int line = 0;      // where the row starts in the file
    ItemFields fields; // rodzajId left 0: the kind goes by name
    QString kindName;
    db::ownership::Record record;
    bool hasOwnership = false; // some ownership field was given
    QStringList photoNames;    // as the cell gives them, in order
    QString photoFolder;       // a folder of photos, as the cell gives it
    QVector<CellMark> marks;   // the row is skipped when there is any
    bool isEmpty = false;      // nothing in any mapped cell: not a row at all
};

// Reads the cells through the mapping (mapping[i] is the field of column i).
CheckedRow checkRow(const QStringList &cells, const QVector<Field> &mapping, int line);

// The keys a row is compared with other rows and items by: the normal forms
// of its serial number, IMEIs and MACs, each after the letter of its kind
// ('S', 'I', 'M') and in UTF-8, each once; or, when it has none, one key of
// its texts ('P' and the UTF-16 units of plainKey). Written over the first
// strings of keys, which keep their room from row to row; returns how many.
int rowKeys(const ItemFields &fields, std::vector<std::string> &keys);
QString plainKey(const ItemFields &fields);

// The reasons shown for a mark.
QString missingNameText(); // "brak nazwy"

} // namespace import
