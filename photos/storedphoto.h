#pragma once

#include <QString>

namespace photos {

// The path of an item's stored photo when something that can be read without
// waiting lies under its name in the item's folder, links followed: a regular
// file, or a folder (which fails to decode at once and is reported like any
// unreadable picture). Empty when the photo counts as missing: a name that is
// not bare, nothing there, a link to nowhere, or a named pipe, socket or
// device, where opening or reading waits for a writer that never comes.
// Everything that opens a stored photo asks here first.
QString presentPhotoPath(qint64 itemId, const QString &name);

} // namespace photos
