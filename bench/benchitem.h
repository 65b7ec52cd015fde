#pragma once

#include <QString>
#include <QStringList>

// What the card and photo benchmarks set up before they measure: a new
// database under the current HOME, and an item with its photos in the slots.
namespace benchitem {

// Makes the photo folder and a new database at the program's place, and opens
// it. Throws std::runtime_error when the database cannot be made.
void openNewDatabase();

// Puts photos (linked, or copied where a link cannot be made) in the item's
// folder under their own names, recorded in slots 1, 2, … in order. Throws
// std::runtime_error when a photo cannot be placed.
void placePhotos(qint64 itemId, const QStringList &photos);

} // namespace benchitem
