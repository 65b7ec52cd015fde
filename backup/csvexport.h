#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The items as a CSV file a Polish spreadsheet opens with the right letters
// and columns: UTF-8 with a byte order mark, ';' between cells, CR LF after
// each row, quotes as RFC 4180 has them.
namespace backup {

QStringList csvHeader();

// One cell as written: a text a spreadsheet would run as a formula (starting
// with = + - @, a tab or CR) gets a leading apostrophe, and a cell holding
// the separator, a quote or a line break is quoted.
QString csvCell(const QString &text);

// Writes the items with these ids, in this order, read from the database at
// databasePath, to target (replaced whole, or left as it was on failure).
// Returns an empty string, or what failed.
QString writeCsv(const QString &databasePath, const QList<qint64> &ids, const QString &target);

} // namespace backup
