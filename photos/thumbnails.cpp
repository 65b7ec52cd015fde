/*
 * Turns photo files into small upright pictures and keeps them in the desktop's thumbnail cache.
 * load() asks cached() first and, on a miss, runs decode() and hands the result to remember();
 * loadAll() does this for a list on a pool of two threads. An entry's file name comes from a hash
 * of the photo's URI, and the texts inside the entry tell whether it still matches the photo, so
 * remember() and cached() must use the same keys and the same form of the values. A failed decode
 * throws, while a failed cache write only costs another decode later.
 */
#include "photos/thumbnails.h"
#include "core/error.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace thumbnails {

namespace {

constexpr int kNormalEdge = 128;
constexpr int kLargeEdge = 256;
const char *const kUriKey = "Thumb::URI";
const char *const kMTimeKey = "Thumb::MTime";
const char *const kSizeKey = "Thumb::Size";
const char *const kSoftwareKey = "Software";
const char *const kNotRegularFile = "to nie jest zwykły plik";

// The CRC-32 that PNG chunks carry, one table lookup per byte. The table is built during the first
// call; C++ guards a static's initialisation, so two pool threads arriving together do not build
// it twice.
quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Lays out length, type, data and checksum, numbers big-endian. The length counts the data alone,
// while the checksum covers type and data: 5 bytes of data give a chunk of 4 + 4 + 5 + 4 = 17
// bytes.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    const QByteArray body = type + data;
    chunk += body;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return chunk + crc;
}

// Qt's PNG writer picks zTXt or iTXt for longer values; the standard's
// readers look for plain tEXt, so the chunks are put in by hand, right after
// the header where every reader finds them before the picture data.
QByteArray pngWithText(const QImage &image, const QList<QPair<QByteArray, QByteArray>> &texts)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image))
            return QByteArray();
    }
    constexpr int kHeaderEnd = 8 + 4 + 4 + 13 + 4; // signature, then IHDR
    // The header ends at byte 33, and its type name starts at 12, after the 8-byte signature and
    // the 4-byte length. Anything else there means the insertion point would be wrong.
    if (png.size() < kHeaderEnd || png.mid(12, 4) != "IHDR")
        return QByteArray();
    QByteArray chunks;
    // A single zero byte separates key from value, so a key must not contain one.
    for (const auto &text : texts)
        chunks += pngChunk("tEXt", text.first + '\0' + text.second);
    png.insert(kHeaderEnd, chunks);
    return png;
}

// Lets remember() skip pictures that are cache entries themselves, which would otherwise get
// thumbnails of their own. The added slash keeps a sibling such as "thumbnails-old" from matching.
bool insideCache(const QString &path)
{
    const QString root = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                             .absoluteFilePath(QStringLiteral("thumbnails"));
    return QFileInfo(path).absoluteFilePath().startsWith(root + QLatin1Char('/'));
}

// Thumbnails are decoded for the whole cache edge, not for the caller's box, so that one entry
// serves other boxes too: a box of 100 × 80 gives 128 × 128.
QSize edgeBox(const QSize &box)
{
    const int edge = cacheEdge(box);
    return QSize(edge, edge);
}

QThreadPool *decoderPool()
{
    // A pool of its own, so the limit of two holds across simultaneous loadAll() calls and leaves
    // the global pool alone. The second static exists to run the configuration exactly once.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

} // namespace

QSize decodeSize(const QSize &stored, QImageIOHandler::Transformations transformation, const QSize &box)
{
    if (!stored.isValid() || stored.isEmpty() || box.isEmpty())
        return stored;
    // The reader scales first and turns afterwards, so the fit is worked out
    // upright and then handed back in the stored orientation.
    const bool turned = transformation & QImageIOHandler::TransformationRotate90;
    // The rotate-90 bit is also set in a 270° turn and in the mirrored quarter turns, so one test
    // covers them all. Stored 4000 × 3000 with box 256 × 256: upright 3000 × 4000, fitted 192 ×
    // 256, returned as 256 × 192.
    QSize upright = turned ? stored.transposed() : stored;
    if (upright.width() <= box.width() && upright.height() <= box.height())
        return stored;
    // Integer scaling can bring the short side of a very long picture to 0: 10000 × 10 in a box of
    // 128 gives 128 × 0, which is raised to 128 × 1.
    QSize fitted = upright.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return turned ? fitted.transposed() : fitted;
}

QString decodeErrorText(const QString &path, const QString &reason)
{
    return QStringLiteral("Nie można wczytać obrazu %1: %2").arg(path, reason);
}

// The reader's own texts are English ("Unsupported image format"); the user
// is told in Polish what went wrong.
QString readerFailureText(QImageReader::ImageReaderError failure)
{
    switch (failure) {
    case QImageReader::FileNotFoundError:
        return QStringLiteral("plik nie istnieje lub nie można go otworzyć.");
    case QImageReader::DeviceError:
        return QStringLiteral("błąd odczytu pliku.");
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("plik nie jest obrazem w żadnym z obsługiwanych formatów.");
    case QImageReader::InvalidDataError:
        return QStringLiteral("plik obrazu jest uszkodzony lub niekompletny.");
    default:
        return QStringLiteral("nieznany błąd odczytu obrazu.");
    }
}

QImage decode(const QString &path, const QSize &box)
{
    auto fail = [&](const QString &reason) -> QImage { throw nalu::Error(decodeErrorText(path, reason)); };
    // Opened without waiting and checked on the open file itself, so that a
    // named pipe, a socket or a device put in the photo's place (even between
    // a look at the name and the opening) is never read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(readerFailureText(QImageReader::FileNotFoundError));
    struct stat status {};
    // A folder can be opened for reading, so it is this check that refuses it. The descriptor is
    // closed by hand because fail() throws and nothing owns it yet.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(QString::fromUtf8(kNotRegularFile));
    }
    QFile file;
    // Once this succeeds the QFile owns the descriptor and closes it on every way out, including a
    // later throw.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(readerFailureText(QImageReader::DeviceError));
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // This is the size before turning, as decodeSize() expects. When the format cannot tell it in
    // advance, no scaling is requested.
    const QSize stored = reader.size();
    if (stored.isValid()) {
        const QSize wanted = decodeSize(stored, reader.transformation(), box);
        if (wanted != stored)
            reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    if (image.isNull())
        return fail(readerFailureText(reader.error()));
    return image;
}

// Both sides must fit the small edge: 128 × 128 gives 128, 129 × 50 gives 256. Boxes beyond 256
// get 256 as well.
int cacheEdge(const QSize &box)
{
    return (box.width() <= kNormalEdge && box.height() <= kNormalEdge) ? kNormalEdge : kLargeEdge;
}

QString cacheFolder(const QSize &box)
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(root).absoluteFilePath(cacheEdge(box) == kNormalEdge ? QStringLiteral("thumbnails/normal")
                                                                     : QStringLiteral("thumbnails/large"));
}

// The path is made absolute but links are not resolved, so a photo reached through a link has an
// entry of its own. Encoding matters, since the hash is taken over these exact bytes (a space is
// %20).
QByteArray fileUri(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
}

QString cachePath(const QString &path, const QSize &box)
{
    const QByteArray md5 = QCryptographicHash::hash(fileUri(path), QCryptographicHash::Md5).toHex();
    return QDir(cacheFolder(box)).absoluteFilePath(QString::fromLatin1(md5) + QStringLiteral(".png"));
}

QImage cached(const QString &path, const QSize &box)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return QImage();
    // QImageReader::text() splits keys at their first colon, so the keys are
    // read from the decoded image; an entry is only a thumbnail in size.
    QImageReader reader(cachePath(path, box), "png");
    const QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (image.text(QString::fromLatin1(kUriKey)) != QString::fromLatin1(fileUri(path)))
        return QImage();
    // Times are compared in whole seconds, so a rewrite within the same second shows only through
    // the size below. That text is optional, as other programs' entries may lack it.
    if (image.text(QString::fromLatin1(kMTimeKey)) != QString::number(file.lastModified().toSecsSinceEpoch()))
        return QImage();
    const QString size = image.text(QString::fromLatin1(kSizeKey));
    if (!size.isEmpty() && size != QString::number(file.size()))
        return QImage();
    return image;
}

void remember(const QString &path, const QImage &thumbnail, const QSize &box)
{
    const QFileInfo file(path);
    if (thumbnail.isNull() || !file.isFile() || insideCache(path))
        return;
    const QString folder = cacheFolder(box);
    if (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(folder))
            return;
        const auto privateDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        // Only a newly made folder is restricted to its owner; one that already exists keeps its
        // permissions.
        QFile::setPermissions(parent, privateDir);
        QFile::setPermissions(folder, privateDir);
    }
    const QByteArray png = pngWithText(
        thumbnail,
        {{kUriKey, fileUri(path)},
         {kMTimeKey, QByteArray::number(file.lastModified().toSecsSinceEpoch())},
         {kSizeKey, QByteArray::number(file.size())},
         {kSoftwareKey, "Nalu"}});
    if (png.isEmpty())
        return;
    // Written under a temporary name and renamed, so that a reader never
    // finds half an entry.
    QTemporaryFile temp(QDir(folder).absoluteFilePath(QStringLiteral("nalu-XXXXXX.png.part")));
    // After the rename the temporary name is gone, so removal is done by hand, and only on
    // failure. The file lies in the target folder because a rename cannot cross file systems.
    temp.setAutoRemove(false);
    if (!temp.open())
        return;
    const QString tempPath = temp.fileName();
    const bool written = temp.write(png) == png.size() && temp.flush();
    temp.close();
    if (!written || std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(cachePath(path, box)).constData()) != 0)
        QFile::remove(tempPath);
}

// Needed after an overwrite because cached() cannot notice one that leaves both the second and the
// size unchanged. Both edges are dropped, as either may have been stored.
void forget(const QString &path)
{
    QFile::remove(cachePath(path, QSize(kNormalEdge, kNormalEdge)));
    QFile::remove(cachePath(path, QSize(kLargeEdge, kLargeEdge)));
}

// The picture may be larger than box, since it fits the cache edge; the caller scales it further
// if needed.
QImage load(const QString &path, const QSize &box)
{
    QImage image = cached(path, box);
    if (!image.isNull())
        return image;
    image = decode(path, edgeBox(box));
    remember(path, image, box);
    return image;
}

QVector<Loaded> loadAll(const QStringList &paths, const QSize &box)
{
    QFuture<Loaded> future = QtConcurrent::mapped(decoderPool(), paths, [box](const QString &path) {
        Loaded loaded;
        // Caught inside the worker, because an exception leaving it would cancel the remaining
        // files and surface from results() instead.
        try {
            loaded.image = load(path, box);
        } catch (const nalu::Error &error) {
            loaded.failure = error.message();
        }
        return loaded;
    });
    // Blocks the calling thread until the last file is done.
    return future.results();
}

} // namespace thumbnails
