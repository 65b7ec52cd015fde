#pragma once

#include "bench/stats.h"

#include <QString>
#include <QStringList>

// The item card of an item with twelve 12-megapixel photos, against the
// floor of decoding the same files to their printed size and encoding them
// as JPEG, one after the other on one thread.
namespace cardbench {

struct Figures {
    Samples card;       // ms: read, decode, lay out, write the PDF
    Samples floor;      // ms
    double pdfMegabytes = 0;
    QString problem;
};

Figures measure(const QString &root, const QStringList &photos, int runs);

} // namespace cardbench
