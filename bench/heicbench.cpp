/*
 * Times a PhotoStrip being filled with twelve HEIC photos and sets it against a plain libheif
 * decode of the same files. measure() points HOME and XDG_CACHE_HOME at a temporary folder, has
 * makePhotos() supply the files, stores one item with them, and then repeats a round of floor,
 * fill with an emptied cache, and three refills. The photos stay under root for the next call,
 * while the home folder goes away with the call. An exception ends the rounds and comes back as
 * the text in Figures::problem, and the environment is put back on that path as well.
 */
#include "bench/heicbench.h"
#include "bench/benchitem.h"
#include "core/paths.h"
#include "photos/photostrip.h"
#include "storage/database.h"
#include "tests/photos/heiffixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <stdexcept>

namespace heicbench {

namespace {

// The files are numbered IMG_0001.HEIC to IMG_0012.HEIC; the first is encoded, the others are
// copies of it.
constexpr int kPhotos = 12;

// A 4032 × 3024 picture with gradients, shapes and grain, so that the encoder
// has work like a photo's; one file, copied under twelve names (the cache
// goes by name), made once per data folder.
QStringList makePhotos(const QString &root, bool previews)
{
    // The two kinds have a folder each, so a run with previews does not pick up files made without
    // them.
    const QString dir = QDir(root).absoluteFilePath(previews ? QStringLiteral("heic-preview") : QStringLiteral("heic"));
    QDir().mkpath(dir);
    const QString first = dir + QStringLiteral("/IMG_0001.HEIC");
    // An existing first file is taken as it is. After a change to the picture or to the encoder
    // options below, the folder has to be deleted for the change to show in the figures.
    if (!QFileInfo::exists(first)) {
        QImage image(4032, 3024, QImage::Format_RGB888);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 3024);
        sky.setColorAt(0, QColor(70, 130, 200));
        sky.setColorAt(1, QColor(200, 170, 120));
        painter.fillRect(image.rect(), sky);
        // The fixed seed gives the same shapes and grain each time the picture is made, so figures
        // from different data folders stay comparable.
        QRandomGenerator random(19);
        for (int i = 0; i < 400; ++i) {
            painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 120 + int(random.bounded(120)), 200));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPoint(int(random.bounded(4032)), int(random.bounded(3024))),
                                20 + int(random.bounded(200)), 20 + int(random.bounded(200)));
        }
        painter.end();
        // Grain of -8 to +8 on each colour byte: bounded(17) gives 0 to 16, less 8. qBound keeps
        // the sum in a byte, so 250 + 8 becomes 255 and 3 - 8 becomes 0 instead of wrapping round.
        for (int y = 0; y < image.height(); ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < image.width() * 3; ++x)
                line[x] = uchar(qBound(0, int(line[x]) + int(random.bounded(17)) - 8, 255));
        }
        heiffixture::Options options;
        options.orientation = 6; // as a phone held upright saves it
        options.exif = 6;
        options.previewEdge = previews ? 320 : 0;
        options.quality = 80;
        options.preset = "ultrafast";
        const QByteArray bytes = heiffixture::encode(image, options);
        QFile file(first);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot make a HEIC photo");
    }
    QStringList paths{first};
    for (int i = 2; i <= kPhotos; ++i) {
        const QString path = dir + QStringLiteral("/IMG_%1.HEIC").arg(i, 4, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(path) && !QFile::copy(first, path))
            throw std::runtime_error("cannot copy a HEIC photo");
        paths << path;
    }
    return paths;
}

// libheif alone: each file read and its primary picture decoded to
// interleaved RGB, one after the other.
double floorRun(const QStringList &paths)
{
    // Done before the clock starts, so that setting up the library does not count towards the
    // floor.
    heif_init(nullptr);
    QElapsedTimer clock;
    clock.start();
    qint64 sink = 0;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        // The context reads straight from this buffer without a copy, so bytes must live until
        // heif_context_free() below.
        const QByteArray bytes = file.readAll();
        heif_context *context = heif_context_alloc();
        heif_image_handle *handle = nullptr;
        heif_image *image = nullptr;
        if (heif_context_read_from_memory_without_copy(context, bytes.constData(), size_t(bytes.size()), nullptr).code
                != heif_error_Ok
            || heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok
            || heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
                != heif_error_Ok)
            throw std::runtime_error("libheif cannot decode " + path.toStdString());
        int stride = 0;
        // The byte at offset stride is the first of the second pixel row. Summing it makes the
        // decoded picture count as used; a sum of unsigned bytes cannot be -1, so the test after
        // the loop does not fire.
        sink += heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride)[stride];
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (sink == -1)
        throw std::runtime_error("impossible");
    return ms;
}

} // namespace

Figures measure(const QString &root, bool previews, int runs)
{
    Figures figures;
    QTemporaryDir home(QDir(root).absoluteFilePath(QStringLiteral("heic-XXXXXX")));
    // Kept before anything is changed, so that the benchmarks that follow in the same process get
    // their old environment back.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString cache = home.filePath(QStringLiteral("cache"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    try {
        const QStringList photos = makePhotos(root, previews);
        benchitem::openNewDatabase();
        QSqlQuery q(db::readConnection());
        q.exec(QStringLiteral("INSERT INTO inw_data (nazwa) VALUES ('Telefon')"));
        const qint64 id = q.lastInsertId().toLongLong();
        q.finish();
        benchitem::placePhotos(id, photos);
        QFile::copy(QStringLiteral(":/images/nalu.png"), nalu::joinPath(nalu::fotoDir(), QStringLiteral("nofo.png")));

        PhotoStrip strip;
        strip.setCurrentItemSource([id] { return std::optional<CurrentItem>(CurrentItem{id, QStringLiteral("Telefon")}); });
        strip.resize(547, 488);
        strip.show();
        // With runs = 5 this gives 5 floor samples, 5 first visits and 15 later ones. Taking the
        // floor inside the loop lets a change in the machine's load touch both sides.
        for (int run = 0; run < runs; ++run) {
            figures.floor.add(floorRun(photos));
            // Without this the second round's first visit would find the thumbnails of the round
            // before. It happens before the clock starts, so the deleting is not counted.
            QDir(cache).removeRecursively();
            QElapsedTimer clock;
            clock.start();
            strip.WypelnijZdjecia();
            figures.first.add(clock.nsecsElapsed() / 1e6);
            for (int again = 0; again < 3; ++again) {
                clock.restart();
                strip.WypelnijZdjecia();
                figures.later.add(clock.nsecsElapsed() / 1e6);
            }
        }
    } catch (const std::exception &e) {
        figures.problem = QString::fromLocal8Bit(e.what());
    }
    // The strip and the query ended with the try block, so nothing here still uses the connections
    // when they are removed.
    db::removeConnections();
    qputenv("HOME", oldHome);
    if (oldCache.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", oldCache);
    return figures;
}

} // namespace heicbench
