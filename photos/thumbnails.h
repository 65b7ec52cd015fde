#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// Decoding photos at the size they are shown, and the shared thumbnail cache
// of the desktop (~/.cache/thumbnails, the freedesktop.org standard), so that
// the strip need not decode twelve full photos every time the item changes.
namespace thumbnails {

// The size to ask the decoder for, in the file's stored orientation, so that
// the picture fits box once turned upright. Never larger than the picture;
// equal to it when no scaling is needed.
QSize decodeSize(const QSize &stored, QImageIOHandler::Transformations transformation, const QSize &box);

// The one decoder of stored pictures (the strip, the viewer and the card all
// decode through it): opens the file by descriptor without waiting, reads it
// only when the open file is a regular file (a named pipe, socket, device or
// folder is refused, "to nie jest zwykły plik"), decodes it scaled down to
// fit box and turned upright by its EXIF orientation. Throws nalu::Error
// (decodeErrorText) when it cannot be decoded.
QImage decode(const QString &path, const QSize &box);

// The message for a file that cannot be decoded.
QString decodeErrorText(const QString &path, const QString &reason);

// The cache folder for thumbnails fitting box: "normal" (128 px) up to 128,
// "large" (256 px) above. Under $XDG_CACHE_HOME, or ~/.cache.
QString cacheFolder(const QSize &box);
int cacheEdge(const QSize &box); // 128 or 256

// The file's URI as the standard hashes it, and the cache file it names.
QByteArray fileUri(const QString &path);
QString cachePath(const QString &path, const QSize &box);

// The cached thumbnail, or a null image unless the entry is readable and its
// Thumb::URI, Thumb::MTime (and Thumb::Size, when present) match the file.
QImage cached(const QString &path, const QSize &box);

// Writes the cache entry for the file; errors are ignored.
void remember(const QString &path, const QImage &thumbnail, const QSize &box);

// Drops the file's entries (after it was overwritten under the same name).
void forget(const QString &path);

// The file's thumbnail fitting the cache edge for box: from the cache when
// the entry is fresh, otherwise decoded and written back. Throws nalu::Error
// when the file cannot be decoded.
QImage load(const QString &path, const QSize &box);

// One file of loadAll(): its thumbnail, or why it could not be decoded.
struct Loaded {
    QImage image;
    QString failure; // decodeErrorText(), set when image is null
};

// load() for several files at once, on two threads; results in input order.
// A file that cannot be decoded does not stop the others: its entry carries
// the reason.
QVector<Loaded> loadAll(const QStringList &paths, const QSize &box);

} // namespace thumbnails
