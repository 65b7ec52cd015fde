#include "bench/cardbench.h"
#include "core/paths.h"
#include "card/carditem.h"
#include "card/cardpdf.h"
#include "storage/database.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <stdexcept>
#include <turbojpeg.h>
#include <vector>

namespace cardbench {

namespace {

// libjpeg-turbo: each file decoded with the smallest DCT scale still covering
// its printed box once upright, then encoded as JPEG at the quality the PDF
// writer uses. Milliseconds, file reading included.
double floorRun(const QStringList &paths)
{
    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    if (!decoder || !encoder)
        throw std::runtime_error("turbojpeg did not start");
    int factorCount = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&factorCount);
    std::vector<unsigned char> pixels;
    unsigned long sink = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < paths.size(); ++i) {
        QFile file(paths[i]);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + paths[i].toStdString());
        const QByteArray bytes = file.readAll();
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (tjDecompressHeader3(decoder, data, (unsigned long)bytes.size(), &width, &height, &subsampling, &colourspace) != 0)
            throw std::runtime_error(tjGetErrorStr2(decoder));
        const QSize box = card::photoBox(i);
        const QSize need = QSize(width, height).scaled(box, Qt::KeepAspectRatio)
                               .expandedTo(QSize(height, width).scaled(box, Qt::KeepAspectRatio).transposed());
        int best = -1;
        for (int f = 0; f < factorCount; ++f) {
            const int w = TJSCALED(width, factors[f]);
            const int h = TJSCALED(height, factors[f]);
            if (w >= need.width() && h >= need.height() && (best < 0 || w < TJSCALED(width, factors[best])))
                best = f;
        }
        const tjscalingfactor factor = best < 0 ? tjscalingfactor{1, 1} : factors[best];
        const int w = TJSCALED(width, factor);
        const int h = TJSCALED(height, factor);
        pixels.resize(size_t(w) * size_t(h) * 4);
        if (tjDecompress2(decoder, data, (unsigned long)bytes.size(), pixels.data(), w, w * 4, h, TJPF_BGRX, 0) != 0)
            throw std::runtime_error(tjGetErrorStr2(decoder));
        unsigned char *jpeg = nullptr;
        unsigned long jpegSize = 0;
        if (tjCompress2(encoder, pixels.data(), w, w * 4, h, TJPF_BGRX, &jpeg, &jpegSize, TJSAMP_420, 94, 0) != 0)
            throw std::runtime_error(tjGetErrorStr2(encoder));
        sink += jpegSize;
        tjFree(jpeg);
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    tjDestroy(decoder);
    tjDestroy(encoder);
    if (sink == 1)
        throw std::runtime_error("impossible");
    return ms;
}

} // namespace

Figures measure(const QString &root, const QStringList &photos, int runs)
{
    Figures figures;
    QTemporaryDir home(QDir(root).absoluteFilePath(QStringLiteral("card-XXXXXX")));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    try {
        QDir().mkpath(nalu::fotoDir());
        db::configure(nalu::databasePath());
        QSqlDatabase connection = db::readConnection();
        if (!CreateDatabase(connection, nalu::databasePath()))
            throw std::runtime_error("no database");
        db::openRead();
        QSqlQuery q(db::readConnection());
        // Every field filled in, so that the card kept for a look is a full one.
        q.exec(QStringLiteral(
            "INSERT INTO inw_data (nazwa, rodzaj_id, marka, model, rozmiar, kolor, opis, numer_ident, imei_1, imei_2, "
            "mac_1, mac_2, mac_3) VALUES ('Rower elektryczny trekkingowy Kross Trans Hybrid 5.0', 2, 'Kross', "
            "'Trans Hybrid 5.0 (2023)', 'rama M / 19\", koła 28\"', 'grafitowo-limonkowy, mat', "
            "'Rysa ok. 3 cm na górnej rurze ramy po lewej stronie. Naklejka z kodem pocztowym pod siodłem. "
            "Bagażnik tylny Thule, błotniki SKS, licznik Bosch Purion.\nBateria Bosch PowerPack 500 nr 0275007529 "
            "(wyjmowana, zamykana kluczykiem nr 1O1). Dzwonek w kształcie biedronki.', "
            "'WTU0O1lI8B5S2Z-2023', '356938035643809', '356938035643817', '00:1A:2B:3C:4D:5E', "
            "'0O:1l:I1:AB:CD:EF', 'f0:9f:c2:11:22:33')"));
        const qint64 id = q.lastInsertId().toLongLong();
        QDir().mkpath(nalu::itemPhotoDir(id));
        for (int i = 0; i < photos.size(); ++i) {
            const QString name = QFileInfo(photos[i]).fileName();
            const QString target = nalu::joinPath(nalu::itemPhotoDir(id), name);
            if (!QFile::link(photos[i], target) && !QFile::copy(photos[i], target))
                throw std::runtime_error("cannot place a photo");
            q.prepare(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (?, ?, ?)"));
            q.addBindValue(id);
            q.addBindValue(name);
            q.addBindValue(i + 1);
            q.exec();
        }
        q.finish();
        const QString pdf = home.filePath(QStringLiteral("karta.pdf"));
        for (int run = 0; run < runs; ++run) {
            figures.floor.add(floorRun(photos));
            QElapsedTimer clock;
            clock.start();
            card::saveCards({card::readItem(id)}, pdf, QDateTime::currentDateTime());
            figures.card.add(clock.nsecsElapsed() / 1e6);
            figures.pdfMegabytes = QFileInfo(pdf).size() / 1e6;
        }
        // Kept for a look at what was measured.
        const QString kept = QDir(root).absoluteFilePath(QStringLiteral("results/karta-bench.pdf"));
        QDir().mkpath(QFileInfo(kept).absolutePath());
        QFile::remove(kept);
        QFile::copy(pdf, kept);
    } catch (const std::exception &e) {
        figures.problem = QString::fromLocal8Bit(e.what());
    }
    db::removeConnections();
    qputenv("HOME", oldHome);
    return figures;
}

} // namespace cardbench
