#pragma once

#include "bench/stats.h"

#include <QString>
#include <QList>
#include <QStringList>

// The item card of an item with twelve 12-megapixel photos, against the
// floor of decoding the same files to their printed size and encoding them
// as JPEG, one after the other on one thread.
namespace cardbench {

struct Figures {
    Samples card;  // ms: read, decode, lay out, write the PDF
    Samples floor; // ms
    double pdfMegabytes = 0;
    QString problem;
};

Figures measure(const QString &root, const QStringList &photos, int runs);

// The card of an item whose name is `chars` characters of words (or one
// unbroken run of letters), without photos, against the floor of laying the same name out once with QTextLayout
// (same face, width and wrapping) and drawing its lines into a PDF, page after
// page, in the same run.
struct LongName {
    int chars = 0;
    Samples card;  // ms
    Samples floor; // ms
    QString problem;
};

QList<LongName> measureLongNames(const QString &root, const QList<int> &sizes, bool unbroken, int runs);

} // namespace cardbench
