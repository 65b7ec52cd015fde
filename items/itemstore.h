#pragma once

#include <QString>
#include <optional>

// The fields of an item that the program shows and writes.
struct ItemFields {
    QString nazwa, opis, marka, model, rozmiar, kolor;
    QString numerIdent, imei1, imei2, mac1, mac2, mac3;
    int rodzajId = 0;
};

namespace items {

// Reads one item through the reading connection; nullopt when no row has the id.
std::optional<ItemFields> read(qint64 id);

// Writes every shown field of the item through the update connection.
void update(qint64 id, const ItemFields &fields);

// Inserts a new item (owner 0) through the update connection; returns its id.
qint64 insert(const ItemFields &fields);

// Removes the item's photo records and then its row, as one transaction.
void removeRows(qint64 id);

// Removes the item's photo folder with everything in it; what cannot be
// removed stays where it is.
void removePhotoFolder(qint64 id);

} // namespace items
