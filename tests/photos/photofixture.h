#pragma once

// What the photo tests share: a private home, items and photo records written
// with plain SQL into the database testsupport::openDatabase made, and looks
// at pictures.

#include "core/paths.h"
#include "storage/database.h"
#include "tests/support/pictures/pictures.h"
#include "tests/support/testdatabase.h"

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

// A test home with the places the photo tests look at.
class PhotoHome : public testsupport::TempHome {
public:
    QString itemDir(qint64 id) const { return fotoDir() + QLatin1Char('/') + QString::number(id); }
    QString cacheHome() const { return cacheDir(); }
    // Pictures the user chooses from, outside the data folder.
    QString pictures() const { return path() + QStringLiteral("/Obrazy"); }
};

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

using Record = QPair<int, QString>; // image_order, filename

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

using pictures::jpegWithOrientation;
using pictures::twoTone;
using pictures::writeImage;

inline QString picture(const QString &path, Qt::GlobalColor color, int width = 64, int height = 48)
{
    return pictures::writePicture(path, width, height, color);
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
