/*
 * Builds the starting state for the card benchmarks through the program's own path and database
 * helpers. HOME has to point at the scratch folder before either function runs, and
 * openNewDatabase has to come first, because placePhotos inserts through the connection that it
 * configures.
 */
#include "bench/benchitem.h"
#include "core/paths.h"
#include "storage/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <stdexcept>

namespace benchitem {

void openNewDatabase()
{
    QDir().mkpath(nalu::fotoDir());
    db::configure(nalu::databasePath());
    QSqlDatabase connection = db::readConnection();
    if (!CreateDatabase(connection, nalu::databasePath()))
        throw std::runtime_error("no database");
    db::openRead();
}

void placePhotos(qint64 itemId, const QStringList &photos)
{
    QDir().mkpath(nalu::itemPhotoDir(itemId));
    QSqlQuery q(db::readConnection());
    for (int i = 0; i < photos.size(); ++i) {
        const QString name = QFileInfo(photos[i]).fileName();
        const QString target = nalu::joinPath(nalu::itemPhotoDir(itemId), name);
        // Neither link nor copy replaces an existing file, so two photos with the same file name
        // in one call end in the exception.
        if (!QFile::link(photos[i], target) && !QFile::copy(photos[i], target))
            throw std::runtime_error("cannot place a photo");
        q.prepare(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (?, ?, ?)"));
        q.addBindValue(itemId);
        q.addBindValue(name);
        q.addBindValue(i + 1);
        q.exec();
    }
}

} // namespace benchitem
