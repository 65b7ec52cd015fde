#pragma once

#include <QString>
#include <optional>

// The fields of an item that the program shows and writes.
struct ItemFields {
    QString nazwa, opis, marka, model, rozmiar, kolor;
    QString numerIdent, imei1, imei2, mac1, mac2, mac3;
    qint64 rodzajId = 0;
};

namespace items {

// Reads one item through the reading connection; nullopt when no row has the id.
std::optional<ItemFields> read(qint64 id);

// Writes every shown field of the item through the update connection.
void update(qint64 id, const ItemFields &fields);

// Inserts a new item (owner 0) through the update connection; returns its id.
// Whatever already lies at the new id's photo folder place (left by an
// earlier database or a deletion cut short) is moved aside, never deleted, so
// the new item starts without photos; the path it went to is put in
// *setAsidePath (empty when nothing was there). When it cannot be moved the
// item is not added and nalu::Error says why.
qint64 insert(const ItemFields &fields, QString *setAsidePath = nullptr);

// Removes the item's photo records, its ownership row and document records,
// and then its row, as one transaction.
void removeRows(qint64 id);

// Deletes the item: its rows (removeRows), then its photo folder and its
// document folder (a linked folder is unlinked, never emptied), then the
// thumbnails cached for its photos.
void remove(qint64 id);

} // namespace items
