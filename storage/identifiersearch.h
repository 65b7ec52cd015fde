#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <vector>

struct sqlite3;

// The identifiers of items (serial number, two IMEIs, three MAC addresses) in
// the database: found by the search, and compared before an item is stored.
// Both read them through nalu::identifierKey, computed as they are read: no
// copy of them is kept that a write by another program could leave stale.
namespace identifiers {

// The item scan's condition for the identifiers: the item is among the hits
// prepareHits left for the search. Its IMEI 1, IMEI 2, MAC 1, MAC 2 or MAC 3
// matches the search pattern, both in normal form, '%' and '_' keeping their
// meaning. A pattern whose normal form has nothing but wildcards (the user
// typed only separators) finds no item by its identifiers, and an empty
// identifier is never found.
#define NALU_IDENTIFIER_CONDITION "id IN temp.nalu_identifier_hits"

// Fills the connection's temporary table nalu_identifier_hits for the search
// pattern (the LIKE pattern the scan binds, UTF-8), before the scan's
// statement is prepared. The normal forms are kept per connection between
// searches and read again whenever anything was committed to the file since
// (by any connection, of this program or another) or this connection wrote
// anything itself. *any tells whether the table holds an item: when not,
// the scan leaves the condition out (a probe per row costs). Returns the
// engine's result code.
int prepareHits(sqlite3 *handle, const QByteArray &pattern, bool *any);

// Registers identifier_key(text) (the normal form; NULL when it is empty) and
// the connection's token for the kept normal forms on the connection. Returns
// the engine's result code; functions already there are kept.
int addSqlFunctions(sqlite3 *handle);

// The item's own values, by field, in the form's order.
enum Field { Serial = 0, Imei1, Imei2, Mac1, Mac2, Mac3, FieldCount };
using Values = std::array<QString, FieldCount>;

// One of the item's values that another item already has.
struct Clash {
    Field field;
    QString value;      // the item's own value, as typed
    qint64 otherId;
    QString otherName;
};

// The other items (not self; every item when self is empty) that have the
// same serial number, an IMEI equal to one of the two given, or a MAC equal to
// one of the three given, all in normal form; empty values are never compared.
// Ordered by field, then by the other item's id. Reads through the reading
// connection; throws nalu::Error, also when the file is only read
// (db::requireWritable), as the write it comes before would.
std::vector<Clash> findClashes(std::optional<qint64> self, const Values &values);

} // namespace identifiers
