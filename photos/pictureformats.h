#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace photos {

// The open-picture dialog's filters: "Zdjęcia (…)" with one pattern per
// format the program decodes at run time, the formats phones and browsers
// save first, then "Wszystkie pliki (*)". formats are reader format names
// (QImageReader::supportedImageFormats() when not given).
QStringList pictureDialogFilters();
QStringList pictureDialogFilters(const QList<QByteArray> &formats);

} // namespace photos
