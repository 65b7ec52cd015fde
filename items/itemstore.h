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
// Whatever lies in the photo folder's place for that id is removed first thing
// after the insert, so the new item starts without photos.
qint64 insert(const ItemFields &fields);

// Removes the item's photo records and then its row, as one transaction.
void removeRows(qint64 id);

// Removes the item's photo folder with everything in it; what cannot be
// removed stays where it is.
void removePhotoFolder(qint64 id);

// Removes whatever is at the item's photo folder path: the folder with its
// contents, or a file or link lying there (the link only, not its target).
void clearPhotoPlace(qint64 id);

// Deletes the item: its rows (removeRows), then its photo folder.
void remove(qint64 id);

} // namespace items
