#pragma once

// Picture files made on the spot, shared by the tests and the benchmarks.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace pictures {

// A small picture of one colour written to path (folders made as needed);
// returns the path, or an empty string when it could not be written.
QString writePicture(const QString &path, int width, int height, Qt::GlobalColor color,
                     const char *format = nullptr);

// A picture of one colour, or of two halves (left, right) when `right` is valid.
QImage twoTone(int width, int height, const QColor &left, const QColor &right = QColor());

// Saves image to path, making its folder first.
bool writeImage(const QString &path, const QImage &image, const char *format = nullptr);

// The image encoded in the given format (quality -1: the writer's default).
QByteArray encode(const QImage &image, const char *format, int quality = -1);

// JPEG bytes with an APP1 Exif segment holding only the orientation tag (1..8),
// put right after the start marker, or after a JFIF APP0 segment when there is one.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation);

// The image as a JPEG (quality 95) whose EXIF orientation tells viewers how
// to turn it, the Exif segment first, right after the start marker (tests add
// segments behind it knowing where it is).
QByteArray jpegWithOrientation(const QImage &image, int orientation);

// A picture of random pixels (so that it does not compress to nothing).
QByteArray noisePicture(int width, int height, const char *format, quint32 seed = 1);

// A non-trivial picture: gradients, shapes, lettering and sensor-like noise,
// so that its JPEG costs what a real photo costs to decode. The same index
// and size always give the same pixels.
QImage syntheticPhoto(int index, int width, int height);

} // namespace pictures
