#pragma once

#include "bench/stats.h"

#include <QString>

// The first visit to an item with twelve 12-megapixel HEIC photos (empty
// thumbnail cache), against the floor of decoding the same twelve files with
// libheif to RGB one after the other on one thread; and the later visits,
// which the thumbnail cache serves.
namespace heicbench {

struct Figures {
    Samples first; // ms, strip filled with an empty cache
    Samples later; // ms, strip filled again
    Samples floor; // ms
    QString problem;
};

// previews: whether the files carry an embedded preview, as phones write.
Figures measure(const QString &root, bool previews, int runs);

} // namespace heicbench
