#pragma once

#include <QString>

namespace itemfolder {

// True when path is a regular file (links followed) that decodes as a
// picture, and, for a JPEG, whose data reaches its end marker: a picture cut
// short decodes with grey filling and would be stored as if it were whole.
bool decodesWhole(const QString &path);

} // namespace itemfolder
