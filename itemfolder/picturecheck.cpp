#include "itemfolder/picturecheck.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace itemfolder {

namespace {

quint16 bigEndian16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}

// Walks the JPEG's segments and entropy-coded scans to its end marker. The
// decoder fills a picture cut short with grey and only warns; a photo stored
// like that would be lost for good, so a cut file is refused instead.
bool jpegReachesItsEnd(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const uchar *data = file.map(0, size);
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    qint64 pos = 2;
    while (pos + 2 <= size) {
        if (data[pos] != 0xFF)
            return false;
        const uchar marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0xD9)
            return true;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (pos + 2 > size)
            return false;
        const quint16 length = bigEndian16(data + pos);
        if (length < 2 || pos + length > size)
            return false;
        pos += length;
        if (marker != 0xDA)
            continue;
        // Scan data runs to the next marker that is neither a stuffed 0xFF
        // nor a restart marker.
        while (pos + 1 < size) {
            if (data[pos] == 0xFF && data[pos + 1] != 0x00 && (data[pos + 1] < 0xD0 || data[pos + 1] > 0xD7))
                break;
            ++pos;
        }
        if (pos + 1 >= size)
            return false;
    }
    return false;
}

} // namespace

bool decodesWhole(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    QImageReader reader(path);
    if (!reader.canRead())
        return false;
    // Decoding the whole picture proves more than its header does; a small
    // size keeps that cheap for large photos.
    const QSize size = reader.size();
    const QSize probe(256, 256);
    if (size.isValid() && (size.width() > probe.width() || size.height() > probe.height()))
        reader.setScaledSize(size.scaled(probe, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QByteArray format = reader.format();
    if (reader.read().isNull())
        return false;
    return format != "jpeg" || jpegReachesItsEnd(path);
}

} // namespace itemfolder
