/*
 * Makes test pictures in memory or on disk, from flat colours to a drawn scene with noise. What
 * looks random comes from seeded generators, so a run can be repeated. The two Exif functions
 * share exifSegment() and differ in where they insert its bytes: jpegWithOrientation() encodes an
 * image and inserts right after the start marker, while withExifOrientation() takes finished JPEG
 * bytes and steps over a leading APP0 segment.
 */
#include "pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtEndian>
#include <random>

namespace pictures {

namespace {

// An APP1 segment holding a big-endian TIFF block with the orientation tag only.
QByteArray exifSegment(int orientation)
{
    QByteArray tiff;
    // The lengths are given explicitly because the literals contain zero bytes, at which a plain
    // append would stop.
    tiff.append("MM\0\x2A\0\0\0\x08", 8);       // big-endian, IFD0 at 8
    tiff.append("\0\x01", 2);                   // one entry
    tiff.append("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, count 1
    // The value field is four bytes wide and a big-endian SHORT sits in its first two: orientation
    // 6 is written 0, 6, 0, 0.
    tiff.append(char(0));
    tiff.append(char(orientation));
    tiff.append("\0\0", 2);
    tiff.append("\0\0\0\0", 4); // no next IFD
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes and the six of the Exif header, but not the marker: with
    // 26 bytes of TIFF it is 34, stored as 0x00 0x22.
    const quint16 length = quint16(2 + 6 + tiff.size());
    segment.append(char(length >> 8));
    segment.append(char(length & 0xFF));
    segment.append("Exif\0\0", 6);
    segment.append(tiff);
    return segment;
}

} // namespace

QString writePicture(const QString &path, int width, int height, Qt::GlobalColor color,
                     const char *format)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(color);
    // The result is not checked here, since a folder that could not be made shows up as a failed
    // save. With a null format, Qt picks one from the path's suffix.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, format))
        return QString();
    return path;
}

QImage twoTone(int width, int height, const QColor &left, const QColor &right)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(left);
    // The default, invalid colour leaves the picture plain. An odd width gives the extra column to
    // the right half: of 5 columns, 2 are left and 3 right.
    if (right.isValid()) {
        for (int y = 0; y < height; ++y)
            for (int x = width / 2; x < width; ++x)
                image.setPixelColor(x, y, right);
    }
    return image;
}

bool writeImage(const QString &path, const QImage &image, const char *format)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, format);
}

QByteArray encode(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return QByteArray();
    return bytes;
}

QByteArray jpegWithOrientation(const QImage &image, int orientation)
{
    QByteArray jpeg = encode(image, "jpeg", 95);
    // A failed encoding stays empty instead of becoming a lone Exif segment. Offset 2 is just past
    // the two-byte start marker.
    if (!jpeg.isEmpty())
        jpeg.insert(2, exifSegment(orientation));
    return jpeg;
}

QByteArray noisePicture(int width, int height, const char *format, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        // Each draw fills a whole 32-bit pixel; Format_RGB32 ignores the top byte.
        for (int x = 0; x < width; ++x)
            line[x] = rng.generate();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage syntheticPhoto(int index, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(1000u + unsigned(index));
    // Both bounds are included: uniform(-40, 40) takes the remainder by 81 and adds -40. Every
    // call advances the one generator, so adding or removing a call changes whatever is drawn
    // after it.
    auto uniform = [&](int lo, int hi) { return lo + int(random() % unsigned(hi - lo + 1)); };
    {
        // The enclosing block ends the painter before the noise loop writes to the pixels
        // directly.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const int hue = uniform(0, 359);
        QLinearGradient sky(0, 0, 0, height * 0.65);
        sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
        sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 60, 200));
        p.fillRect(image.rect(), sky);

        // Hills in front of the sky, then the scattered things of a scene.
        for (int layer = 0; layer < 4; ++layer) {
            QPainterPath hills;
            // Each layer starts lower and is painted over the one before: at height 1000 the bases
            // lie near 450, 570, 690 and 810.
            const int base = int(height * (0.45 + 0.12 * layer));
            hills.moveTo(0, height);
            hills.lineTo(0, base);
            // Needs a width of at least 8, or the step is zero. The last curve starts at or near
            // the right edge and runs past it, so the ground covers the full width.
            for (int x = 0; x <= width; x += width / 8)
                hills.quadTo(x + width / 16, base - uniform(0, height / 5), x + width / 8, base + uniform(-40, 40));
            hills.lineTo(width, height);
            hills.closeSubpath();
            QLinearGradient ground(0, base - height / 5, 0, height);
            ground.setColorAt(0, QColor::fromHsv((hue + 90 + layer * 25) % 360, 140, 180 - layer * 30));
            ground.setColorAt(1, QColor::fromHsv((hue + 120 + layer * 25) % 360, 200, 90 - layer * 15));
            p.fillPath(hills, ground);
        }
        for (int i = 0; i < 70; ++i) {
            const QPointF c(uniform(0, width), uniform(0, height));
            const int r = uniform(40, 420);
            QRadialGradient g(c, r);
            g.setColorAt(0, QColor::fromHsv(uniform(0, 359), uniform(80, 255), uniform(120, 255), uniform(120, 230)));
            g.setColorAt(1, QColor::fromHsv(uniform(0, 359), uniform(80, 255), uniform(40, 200), uniform(30, 200)));
            p.setPen(QPen(QColor::fromHsv(uniform(0, 359), 200, uniform(0, 120)), uniform(1, 12)));
            p.setBrush(g);
            // Saving and restoring keeps the move and the turn to this one shape, which is drawn
            // around the origin and so rotates about its own centre.
            p.save();
            p.translate(c);
            p.rotate(uniform(0, 179));
            if (i % 3 == 0)
                p.drawRect(QRectF(-r, -r / 2.0, 2.0 * r, 1.0 * r));
            else
                p.drawEllipse(QRectF(-r, -r * 0.7, 2.0 * r, 1.4 * r));
            p.restore();
        }
        for (int i = 0; i < 2500; ++i) {
            p.setPen(QPen(QColor::fromHsv(uniform(0, 359), uniform(0, 255), uniform(0, 255)), uniform(1, 4)));
            const QPointF a(uniform(0, width), uniform(0, height));
            p.drawLine(a, a + QPointF(uniform(-60, 60), uniform(-60, 60)));
        }
        QFont font = p.font();
        font.setPixelSize(height / 12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(image.rect().adjusted(80, 80, -80, -80), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Zdjęcie %1").arg(index + 1));
    }
    // Sensor noise: what makes a real photo's JPEG large and slow to decode.
    quint32 state = 2463534242u + quint32(index);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // A xorshift step per pixel, carried on from row to row; a state of zero would stay
            // zero.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The low four bits give -8 to 7, shared by the three channels; blue gets a further -2
            // to 1 from two other bits.
            const int n = int(state & 15) - 8;
            const QRgb c = line[x];
            // Clamping keeps bright pixels bright: 250 + 7 becomes 255, where qRgb alone would
            // keep the low byte of 257, which is 1.
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n + int((state >> 8) & 3) - 2, 255));
        }
    }
    return image;
}

QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    // Bytes that do not begin with the JPEG start marker come back unchanged.
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xFF || quint8(jpeg[1]) != 0xD8)
        return jpeg;
    // After SOI, and after a JFIF APP0 segment when there is one.
    int at = 2;
    // The APP0 length field sits at offset 4 and counts itself, so adding it to 4 lands just
    // behind the segment: a length of 16 gives offset 20.
    if (quint8(jpeg[2]) == 0xFF && quint8(jpeg[3]) == 0xE0 && jpeg.size() >= 6)
        at = 4 + qFromBigEndian<quint16>(jpeg.constData() + 4);
    QByteArray out = jpeg;
    out.insert(at, exifSegment(orientation));
    return out;
}

} // namespace pictures
