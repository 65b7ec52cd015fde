#pragma once

#include "import/rowcheck.h"

#include <QString>
#include <QStringList>

// The photos a row of a spreadsheet names, found in the folder the user
// picked: only by a relative name inside it, never through a link, never a
// FIFO or a device, at most as many as an item's strip shows; a file that
// does not decode as a picture is named and left out.
namespace import {

constexpr int kMaxPhotos = 12;

struct RowPhotos {
    QStringList paths;    // the files to copy, in order
    QStringList problems; // "zdjęcie „x”: why", one per photo left out
};

RowPhotos findPhotos(const CheckedRow &row, const QString &photoRoot);

} // namespace import
