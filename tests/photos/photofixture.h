#pragma once

// Shared set-up for the photo tests: a private home with its own thumbnail
// cache, a fresh database, items and photo records written with plain SQL, and
// picture files made on the spot.

#include "core/paths.h"
#include "storage/database.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPair>
#include <QSqlQuery>
#include <QTest>
#include <QtEndian>
#include <memory>

namespace photofixture {

// HOME and XDG_CACHE_HOME both inside one temporary folder.
class PhotoHome {
public:
    PhotoHome() : m_oldCache(qgetenv("XDG_CACHE_HOME")), m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome()));
    }
    ~PhotoHome()
    {
        if (m_hadCache)
            qputenv("XDG_CACHE_HOME", m_oldCache);
        else
            qunsetenv("XDG_CACHE_HOME");
    }
    PhotoHome(const PhotoHome &) = delete;
    PhotoHome &operator=(const PhotoHome &) = delete;

    const testsupport::TempHome &home() const { return m_home; }
    QString path() const { return m_home.path(); }
    QString fotoDir() const { return m_home.fotoDir(); }
    QString itemDir(qint64 id) const { return fotoDir() + QLatin1Char('/') + QString::number(id); }
    QString cacheHome() const { return m_home.path() + QStringLiteral("/cache"); }
    // Pictures the user chooses from, outside the data folder.
    QString pictures() const { return m_home.path() + QStringLiteral("/Obrazy"); }

private:
    testsupport::TempHome m_home;
    QByteArray m_oldCache;
    bool m_hadCache;
};

inline bool createDatabase(const PhotoHome &home)
{
    if (!QDir().mkpath(home.fotoDir()))
        return false;
    db::configure(home.home().dbPath());
    QSqlDatabase connection = db::readConnection();
    if (!CreateDatabase(connection, home.home().dbPath()))
        return false;
    db::openRead();
    return true;
}

inline qint64 addItem(const QString &nazwa, qint64 id = 0)
{
    QSqlQuery q(db::readConnection());
    if (id > 0) {
        q.prepare(QStringLiteral("INSERT INTO inw_data (id, nazwa) VALUES (?, ?)"));
        q.addBindValue(id);
    } else {
        q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa) VALUES (?)"));
    }
    q.addBindValue(nazwa);
    if (!q.exec())
        return -1;
    return q.lastInsertId().toLongLong();
}

inline bool addRecord(qint64 dataId, const QString &filename, int order)
{
    QSqlQuery q(db::readConnection());
    q.prepare(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (?, ?, ?)"));
    q.addBindValue(dataId);
    q.addBindValue(filename);
    q.addBindValue(order);
    return q.exec();
}

using Record = QPair<int, QString>;   // image_order, filename

// The item's records in insertion order.
inline QList<Record> records(qint64 dataId)
{
    QList<Record> rows;
    QSqlQuery q(db::readConnection());
    q.prepare(QStringLiteral("SELECT image_order, filename FROM inw_images WHERE data_id = ? ORDER BY id"));
    q.addBindValue(dataId);
    if (!q.exec())
        return {{-999, QStringLiteral("<query failed>")}};
    while (q.next())
        rows << Record(q.value(0).toInt(), q.value(1).toString());
    return rows;
}

inline bool execSql(const QString &sql)
{
    QSqlQuery q(db::readConnection());
    return q.exec(sql);
}

// A picture of one colour, or of two halves (left, right) when `right` is valid.
inline QImage twoTone(int width, int height, const QColor &left, const QColor &right = QColor())
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(left);
    if (right.isValid()) {
        for (int y = 0; y < height; ++y)
            for (int x = width / 2; x < width; ++x)
                image.setPixelColor(x, y, right);
    }
    return image;
}

inline bool writeImage(const QString &path, const QImage &image, const char *format = nullptr)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, format);
}

inline QString picture(const QString &path, Qt::GlobalColor color, int width = 64, int height = 48)
{
    return testsupport::writePicture(path, width, height, color);
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A JPEG whose EXIF orientation tag (1..8) tells viewers how to turn it; the
// APP1 segment is put together byte by byte right after the start marker.
inline QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(95);
        if (!writer.write(image))
            return QByteArray();
    }
    QByteArray tiff;
    tiff += QByteArray("MM\0\x2A", 4);                  // big-endian TIFF
    tiff += QByteArray("\0\0\0\x08", 4);                // IFD0 right after the header
    tiff += QByteArray("\0\x01", 2);                    // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);  // Orientation, SHORT, count 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    tiff += QByteArray("\0\0", 2);                      // value padding
    tiff += QByteArray("\0\0\0\0", 4);                  // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    const quint16 length = quint16(payload.size() + 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += payload;
    jpeg.insert(2, app1);
    return jpeg;
}

// Colour closeness that survives JPEG and smooth scaling.
inline bool near(const QColor &a, const QColor &b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

inline QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace photofixture
