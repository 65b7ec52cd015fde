#pragma once

#include <QString>
#include <functional>
#include <optional>

// The fields of an item that the program shows and writes.
struct ItemFields {
    QString nazwa, opis, marka, model, rozmiar, kolor;
    QString numerIdent, imei1, imei2, mac1, mac2, mac3;
    qint64 rodzajId = 0;
};

// The rows of one item: reading it, writing its fields, adding and removing
// it. Only the database; the item's photo folder is the caller's (itemstore).
namespace db::items {

// Reads one item through the reading connection; nullopt when no row has the id.
std::optional<ItemFields> read(qint64 id);

// Writes every shown field of the item through the update connection.
void update(qint64 id, const ItemFields &fields);

// Inserts a new item (owner 0) through the update connection, in a
// transaction, and returns its id. beforeCommit is called with the new id
// inside the transaction; when it throws, the insert is rolled back and the
// exception passed on.
qint64 insertRow(const ItemFields &fields, const std::function<void(qint64)> &beforeCommit = {});

// Removes the item's photo records, its ownership row and document records,
// and then its row, as one transaction.
void removeRows(qint64 id);

} // namespace db::items
