#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The items as a CSV file a Polish spreadsheet opens with the right letters
// and columns: UTF-8 with a byte order mark, ';' between cells, CR LF after
// each row, quotes as RFC 4180 has them.
namespace backup {

QStringList csvHeader();

enum class CsvKind {
    Text,
    // A serial number, IMEI or MAC: kept as text by spreadsheet programs
    // ("0012345" keeps its zeros, an IMEI never becomes 4.9E+14).
    Identifier,
};

// One cell as written. The file may be opened with ',', ';' or a tab as the
// separator, and with or without quotes honoured, so:
// - control characters other than line breaks become spaces (a NUL before
//   '=' would otherwise vanish on import and leave a formula);
// - a formula start at the beginning of the cell and after any ',', ';' or
//   line break gets a leading apostrophe: '=' always, '+', '-' and '@' when
//   what follows them is more than a plain number ("-", "-5" and
//   "+48 600 123 456" stay as they are);
// - a cell holding ',', ';', a quote or a line break is quoted;
// - an identifier a spreadsheet would read as a number or a date starts with
//   an invisible word joiner (U+2060).
QString csvCell(const QString &text, CsvKind kind = CsvKind::Text);

// Writes the items with these ids, in this order, read from the database at
// databasePath, to target (replaced whole, or left as it was on failure).
// Throws nalu::Error with what failed (also for a target inside the data
// folder, which is refused before anything is written).
void writeCsv(const QString &databasePath, const QList<qint64> &ids, const QString &target);

} // namespace backup
