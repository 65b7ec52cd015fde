#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <vector>

struct sqlite3;

// The identifiers of items (serial number, two IMEIs, three MAC addresses) in
// the database: found by the search, and compared before an item is stored.
// Both read them through nalu::identifierKey: the duplicate check here, the
// search through its index (storage/searchindex.h).
namespace db::identifiers {

// Registers identifier_key(text) (the normal form; NULL when it is empty) on
// the connection. Returns
// the engine's result code; functions already there are kept.
int addSqlFunctions(sqlite3 *handle);

// The item's own values, by field, in the form's order.
enum Field {
    Serial = 0,
    Imei1,
    Imei2,
    Mac1,
    Mac2,
    Mac3,
    FieldCount
};
using Values = std::array<QString, FieldCount>;

// One of the item's values that another item already has.
struct Clash {
    Field field;
    QString value; // the item's own value, as typed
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

} // namespace db::identifiers
