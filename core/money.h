#pragma once

#include <QString>
#include <QStringView>

// Amounts of money are whole grosze in a 64-bit integer, from the text the user
// typed to the sums shown: no floating point anywhere on the way.
namespace nalu {

// Reads a price in złoty as people write it: "1299", "1 299,99", "1299.99",
// "0,5", with an optional "zł" after it; spaces (also no-break ones) may
// group the thousands. At most two digits after the separator. False for
// anything else, for a minus sign and for more than 15 digits before it.
bool parseGrosze(QStringView text, qint64 *grosze);

// "1 299,99": thousands grouped by a space, always two digits of grosze.
QString formatGrosze(qint64 grosze);

} // namespace nalu
