#pragma once

#include "storage/itemwrites.h"

#include <QString>

namespace items {

// Inserts a new item (owner 0) through the update connection; returns its id.
// Whatever already lies at the new id's photo folder place (left by an
// earlier database or a deletion cut short) is moved aside, never deleted, so
// the new item starts without photos; the path it went to is put in
// *setAsidePath (empty when nothing was there). Ownership and document rows
// left under the id are dropped in the same transaction, and a leftover
// document folder is moved aside (logged) like the photos. When a folder
// cannot be moved the item is not added and nalu::Error says why.
qint64 insert(const ItemFields &fields, QString *setAsidePath = nullptr);

// Deletes the item: its rows (removeRows), then its photo folder and its
// document folder (a linked folder is unlinked, never emptied), then the
// thumbnails cached for its photos.
void remove(qint64 id);

} // namespace items
