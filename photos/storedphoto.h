#pragma once

#include <QString>
#include <QVector>

namespace photos {

// The slots of an item's photo strip, numbered from 1.
constexpr int kSlots = 12;

// The path of an item's stored photo when something that can be read without
// waiting lies under its name in the item's folder, links followed: a regular
// file, or a folder (which fails to decode at once and is reported like any
// unreadable picture). Empty when the photo counts as missing: a name that is
// not bare, nothing there, a link to nowhere, or a named pipe, socket or
// device, where opening or reading waits for a writer that never comes.
// Everything that opens a stored photo asks here first.
QString presentPhotoPath(qint64 itemId, const QString &name);

// A photo as a slot shows it.
struct SlotPhoto {
    int slot = 0; // 1..kSlots
    QString name; // the record's bare file name
    QString path; // presentPhotoPath of that name
};

// What each slot of the item shows, the one rule for the strip, the viewer
// and the card: per slot the last record, in the database's order, whose
// photo is present (see presentPhotoPath); records of slots outside
// 1..kSlots are ignored. In slot order, only the slots that show a photo.
// Throws nalu::Error when the records cannot be read.
QVector<SlotPhoto> slotPhotos(qint64 itemId);

} // namespace photos
