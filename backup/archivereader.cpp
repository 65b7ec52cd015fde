#include "backup/archive.h"
#include "backup/archivestream.h"
#include "backup/archivework.h"
#include "backup/hashing.h"
#include "backup/zipwriter.h"
#include "core/folderswap.h"
#include "storage/schemarule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryFile>

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

// Reading a backup back: the archive checked whole against its manifest and
// unpacked into a new folder beside the data folder, which it leaves alone.
namespace backup {

namespace {

using work::cancelled;
using work::Closer;
using work::fail;
using work::native;
using work::systemText;

// A zip that holds no copy made by this program.
const char *const kNotOurs = "To nie jest kopia zapasowa programu Nalu";

QString zipText(zip_error_t *error)
{
    return zipErrorText(zip_error_code_zip(error), zip_error_system_type(error), zip_error_code_system(error));
}

QString zipText(zip_t *archive)
{
    return zipText(zip_get_error(archive));
}

QString zipText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = zipText(&error);
    zip_error_fini(&error);
    return text;
}

// A name that stays inside the data folder: relative, '/'-separated, no empty,
// "." or ".." part, and under the database, the manifest or a data folder.
bool isSafeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &p : parts) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    }
    if (parts.size() == 1)
        return name == databaseName() || name == manifestName();
    return dataFolders().contains(parts.front());
}

quint64 le(const char *p, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// The sizes and place of the central-directory record at p (whose fixed part
// the caller has checked), with the ZIP64 field's values where the fixed ones
// say 0xffffffff. False when its name, extra and comment run past stop.
struct CentralRecord {
    quint64 compressed = 0;
    quint64 size = 0;
    quint64 local = 0;
    int nameLength = 0;
    qsizetype length = 0; // the whole record
};

bool readCentralRecord(const char *p, const char *stop, CentralRecord &r)
{
    r.compressed = le(p + 20, 4);
    r.size = le(p + 24, 4);
    r.local = le(p + 42, 4);
    r.nameLength = int(le(p + 28, 2));
    const int extraLength = int(le(p + 30, 2)), commentLength = int(le(p + 32, 2));
    r.length = 46 + r.nameLength + extraLength + commentLength;
    if (stop - p < r.length)
        return false;
    const char *const extraEnd = p + 46 + r.nameLength + extraLength;
    for (const char *x = p + 46 + r.nameLength; x + 4 <= extraEnd;) {
        const int id = int(le(x, 2)), length = int(le(x + 2, 2));
        const char *field = x + 4;
        const char *fieldEnd = std::min(field + length, extraEnd);
        if (id == 1) {
            for (quint64 *value : {&r.size, &r.compressed, &r.local}) {
                if (*value == 0xffffffffu && field + 8 <= fieldEnd) {
                    *value = le(field, 8);
                    field += 8;
                }
            }
        }
        x += 4 + length;
    }
    return true;
}

bool readAt(int fd, char *data, size_t bytes, quint64 at)
{
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, data, bytes, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= size_t(n);
        at += quint64(n);
    }
    return true;
}

struct StoredData {
    quint64 offset = 0;
    quint64 size = 0;
};

// Where the bytes of each stored (uncompressed) entry lie in the archive,
// from its central directory and local headers, so that the kernel can copy
// them out as `cp` would. libzip has checked the layout by then; anything
// unexpected here leaves the entry out, and it is read through libzip.
QHash<QString, StoredData> storedEntries(int fd, bool *overlapping = nullptr)
{
    QHash<QString, StoredData> found;
    std::vector<std::pair<quint64, quint64>> ranges; // each entry's header and data
    struct Ranges {
        std::vector<std::pair<quint64, quint64>> &all;
        bool *overlapping;
        ~Ranges()
        {
            if (!overlapping)
                return;
            std::sort(all.begin(), all.end());
            for (size_t i = 1; i < all.size(); ++i)
                *overlapping = *overlapping || all[i].first < all[i - 1].second;
        }
    } checkRanges{ranges, overlapping};
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 22)
        return found;
    const quint64 fileSize = quint64(st.st_size);
    const quint64 tailSize = std::min<quint64>(fileSize, 22 + 65535 + 20);
    QByteArray tail(qsizetype(tailSize), Qt::Uninitialized);
    if (!readAt(fd, tail.data(), size_t(tailSize), fileSize - tailSize))
        return found;
    const qsizetype end = tail.lastIndexOf(QByteArray("PK\x05\x06", 4), tail.size() - 22);
    if (end < 0)
        return found;
    const char *e = tail.constData() + end;
    quint64 count = le(e + 10, 2), centralSize = le(e + 12, 4), centralAt = le(e + 16, 4);
    if (end >= 20 && tail.mid(end - 20, 4) == QByteArray("PK\x06\x07", 4)) {
        char record[56];
        if (!readAt(fd, record, sizeof record, le(tail.constData() + end - 20 + 8, 8))
            || QByteArray(record, 4) != QByteArray("PK\x06\x06", 4))
            return found;
        count = le(record + 32, 8);
        centralSize = le(record + 40, 8);
        centralAt = le(record + 48, 8);
    }
    if (centralSize > (quint64(256) << 20) || centralAt + centralSize > fileSize)
        return found;
    QByteArray central(qsizetype(centralSize), Qt::Uninitialized);
    if (!readAt(fd, central.data(), size_t(centralSize), centralAt))
        return found;
    const char *p = central.constData();
    const char *const stop = p + central.size();
    for (quint64 i = 0; i < count; ++i) {
        if (stop - p < 46 || QByteArray(p, 4) != QByteArray("PK\x01\x02", 4))
            return {};
        const quint64 method = le(p + 10, 2);
        CentralRecord record;
        if (!readCentralRecord(p, stop, record))
            return {};
        const quint64 compressed = record.compressed, size = record.size, local = record.local;
        const int nameLength = record.nameLength;
        const QByteArray name(p + 46, nameLength);
        p += record.length;
        char header[30];
        if (!readAt(fd, header, sizeof header, local))
            continue;
        const quint64 dataAt = local + 30 + quint64(le(header + 26, 2)) + le(header + 28, 2);
        ranges.emplace_back(local, dataAt + compressed);
        if (method != 0 || compressed != size || QByteArray(header, 4) != QByteArray("PK\x03\x04", 4)
            || int(le(header + 26, 2)) != nameLength)
            continue;
        QByteArray localName(nameLength, Qt::Uninitialized);
        if (!readAt(fd, localName.data(), size_t(nameLength), local + 30) || localName != name)
            continue;
        const quint64 data = local + 30 + quint64(nameLength) + le(header + 28, 2);
        if (data + size > fileSize)
            continue;
        found.insert(QString::fromUtf8(name), StoredData{data, size});
    }
    return found;
}

enum class Unpacked {
    Done,
    NotByKernel,
    Failed
};

// Copies a stored entry's bytes out of the archive with the kernel's copy
// and reads the new file back for its sum, so the sum checked is of the bytes
// written. Here, unlike the backup's single archive, writing a thousand new
// files from memory (pread, pwrite) measured twice as slow as the kernel's
// copy plus the read back.
Unpacked copyStored(int archive, const StoredData &from, int out, std::vector<char> (&buffers)[2], Sha256 &sha,
                    SideHasher &hasher, BackgroundSync &sync, const std::function<bool(qint64)> &step, QString &problem)
{
    loff_t at = loff_t(from.offset);
    quint64 written = 0;
    HashPieces pieces(sha, hasher);
    for (int turn = 0; written < from.size; ++turn) {
        std::vector<char> &buffer = buffers[turn % 2];
        const size_t piece = size_t(std::min<quint64>(from.size - written, buffer.size()));
        ssize_t n;
        nalu::beforeFileChange("unpack piece");
        do
            n = ::copy_file_range(archive, &at, out, nullptr, piece, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0 && written == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            return Unpacked::NotByKernel;
        if (n <= 0) {
            problem = n < 0 ? systemText(errno) : QStringLiteral("archiwum się skończyło");
            return Unpacked::Failed;
        }
        if (!readAt(out, buffer.data(), size_t(n), written)) {
            problem = systemText(errno);
            return Unpacked::Failed;
        }
        sync.wrote(quint64(n));
        pieces.start(buffer.data(), size_t(n));
        written += quint64(n);
        if (!step(n)) {
            problem = QStringLiteral("przerwano");
            return Unpacked::Failed;
        }
    }
    return Unpacked::Done;
}

struct ZipReader {
    zip_t *archive = nullptr;
    ~ZipReader()
    {
        if (archive)
            zip_discard(archive);
    }
};

QByteArray readWhole(zip_t *archive, zip_uint64_t index, zip_uint64_t size)
{
    if (size > (zip_uint64_t(64) << 20))
        fail(QStringLiteral("Spis kopii jest za duży."));
    zip_file_t *file = zip_fopen_index(archive, index, 0);
    if (!file)
        fail(QStringLiteral("Nie można odczytać spisu kopii: %1").arg(zipText(archive)));
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(file, data.data(), size);
    char extra;
    const zip_int64_t more = n == zip_int64_t(size) ? zip_fread(file, &extra, 1) : -1;
    const QString text = zipText(zip_file_get_error(file));
    zip_fclose(file);
    if (n != zip_int64_t(size) || more != 0)
        fail(QStringLiteral("Nie można odczytać spisu kopii: %1").arg(text));
    return data;
}

bool makeParents(const QString &root, const QString &name)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return true;
    return QDir(root).mkpath(name.left(slash));
}

// An entry the manifest lists, as the archive holds it.
struct Listed {
    QString name;
    qint64 size;
    QByteArray sha;
    zip_uint64_t index; // its place in the archive
};

struct Manifest {
    QDateTime created;
    QString programVersion;
    std::vector<Listed> listed;
    qint64 total = 0; // the bytes of the listed files
};

// The manifest checked against the entries of the archive (their place and
// the size the archive declares): ours, of a known format, listing every
// entry but itself once with its size, the database among them.
Manifest readManifest(const QByteArray &text, const QHash<QString, zip_uint64_t> &indexOf,
                      const QHash<QString, zip_uint64_t> &sizeOf)
{
    Manifest facts;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    const QJsonObject manifest = document.object();
    if (document.isNull() || !document.isObject())
        fail(QStringLiteral("Spis kopii %1 jest uszkodzony (znak nr %2).").arg(manifestName()).arg(parseError.offset));
    if (manifest.value(QStringLiteral("program")).toString() != QLatin1String("Nalu"))
        fail(QStringLiteral("%1: jej spis %2 nie pochodzi z tego programu.").arg(QLatin1String(kNotOurs), manifestName()));
    if (manifest.value(QStringLiteral("format")).toInt() != kFormatVersion)
        fail(QStringLiteral("Kopia ma nieznany format %1.").arg(manifest.value(QStringLiteral("format")).toVariant().toString()));
    facts.created = QDateTime::fromString(manifest.value(QStringLiteral("created")).toString(), Qt::ISODate);
    facts.programVersion = manifest.value(QStringLiteral("programVersion")).toString();

    QSet<QString> seen;
    for (const QJsonValue &v : manifest.value(QStringLiteral("files")).toArray()) {
        const QJsonObject f = v.toObject();
        const QString name = f.value(QStringLiteral("path")).toString();
        const QByteArray sha = f.value(QStringLiteral("sha256")).toString().toLatin1().toLower();
        const double size = f.value(QStringLiteral("size")).toDouble(-1);
        if (name == manifestName() || !indexOf.contains(name))
            fail(QStringLiteral("Brak w kopii pliku ze spisu: %1").arg(name));
        if (seen.contains(name))
            fail(QStringLiteral("Spis kopii wymienia dwa razy plik %1.").arg(name));
        if (sha.size() != 64 || size < 0 || size > 9.0e15)
            fail(QStringLiteral("Spis kopii jest uszkodzony przy pliku %1.").arg(name));
        if (sizeOf.value(name) != zip_uint64_t(size))
            fail(QStringLiteral("Rozmiar pliku %1 w archiwum nie zgadza się ze spisem kopii.").arg(name));
        seen.insert(name);
        facts.listed.push_back(Listed{name, qint64(size), sha, indexOf.value(name)});
        facts.total += qint64(size);
    }
    for (auto it = indexOf.cbegin(); it != indexOf.cend(); ++it) {
        if (it.key() != manifestName() && !seen.contains(it.key()))
            fail(QStringLiteral("Kopia zawiera plik spoza spisu: %1").arg(it.key()));
    }
    if (!seen.contains(databaseName()))
        fail(QStringLiteral("Kopia nie zawiera bazy danych."));
    return facts;
}

// Everything is unpacked beside the data folder before the old data goes:
// both must fit.
void checkSpace(const QString &dataDir, qint64 total)
{
    struct statvfs space;
    if (statvfs(native(QFileInfo(dataDir).absolutePath()).constData(), &space) == 0) {
        const quint64 free = quint64(space.f_bavail) * quint64(space.f_frsize);
        if (quint64(total) > free)
            fail(QStringLiteral("Za mało miejsca na dysku: rozpakowana kopia zajmie %1 MB, wolne jest %2 MB.")
                     .arg((total + 1048575) / 1048576)
                     .arg(free / 1048576));
    }
}

// A new folder beside the data folder, with the data folders inside it.
QString makeStaging(const QString &dataDir)
{
    QByteArray pattern = native(nalu::restoreStagingPrefix(dataDir) + QStringLiteral("XXXXXX"));
    nalu::beforeFileChange("staging folder");
    if (!mkdtemp(pattern.data()))
        fail(QStringLiteral("Nie można utworzyć folderu obok %1: %2").arg(dataDir, systemText(errno)));
    const QString staging = QFile::decodeName(pattern);
    for (const QString &folder : dataFolders()) {
        nalu::beforeFileChange("staging subfolder");
        QDir(staging).mkpath(folder);
    }
    return staging;
}

// The end of every unpack: the database of the copy checked, and everything
// unpacked on the disk before it can replace the data; then the copy in the
// staging folder is handed over.
void checkAndSync(const QString &staging, int stagingFd, BackgroundSync &sync, CheckedCopy &result,
                  const Control &control)
{
    // Read and write, on the copy only: the engine then also verifies the
    // CHECK constraints.
    nalu::beforeFileChange("check database");
    const QString problem = db::schema::checkCopy(QDir(staging).filePath(databaseName()), &result.items, &result.photos);
    if (!problem.isEmpty())
        fail(QStringLiteral("Baza danych w kopii jest uszkodzona lub nie jest bazą programu Nalu: %1").arg(problem));
    if (control.phaseDone)
        control.phaseDone("check");
    const int background = sync.stop();
    if (background != 0 || syncfs(stagingFd) != 0)
        fail(QStringLiteral("Nie udało się zapisać rozpakowanej kopii: %1")
                 .arg(systemText(background != 0 ? background : errno)));
    if (control.phaseDone)
        control.phaseDone("fsync");
    result.stagingDir = staging;
}

// The end of one unpacked file, whichever way its bytes came: the file is
// closed, a cancel or a failure ends the run, and the bytes written must be
// whole and have the manifest's sum.
void endUnpackedFile(int out, const QString &name, QString problem, bool complete, Sha256 &sha,
                     const QByteArray &expected, const Control &control)
{
    if (::close(out) != 0 && problem.isEmpty())
        problem = systemText(errno);
    if (control.cancel && control.cancel->load())
        cancelled();
    if (!problem.isEmpty())
        fail(QStringLiteral("Nie udało się rozpakować pliku %1: %2").arg(name, problem));
    if (!complete || sha.hex() != expected)
        fail(QStringLiteral("Suma kontrolna pliku %1 nie zgadza się ze spisem kopii.").arg(name));
}

} // namespace

CheckedCopy unpackAndCheck(const QString &archivePath, const QString &dataDir, const Control &control)
{
    CheckedCopy result;
    QString staging;
    const auto phaseDone = [&control](const char *phase) {
        if (control.phaseDone)
            control.phaseDone(phase);
    };
    try {
        const QString refusal = restoreRefusal(dataDir);
        if (!refusal.isEmpty())
            fail(refusal);
        // What restores and backups killed before their end left behind.
        nalu::removeRestoreLeftovers(dataDir);
        ZipReader reader;
        int code = 0;
        reader.archive = zip_open(native(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!reader.archive && code == ZIP_ER_NOZIP)
            fail(QStringLiteral("%1 albo kopia jest uszkodzona: plik %2 nie jest poprawnym archiwum ZIP.").arg(QLatin1String(kNotOurs), archivePath));
        if (!reader.archive)
            fail(QStringLiteral("Plik %1 nie jest poprawnym archiwum kopii: %2").arg(archivePath, zipText(code)));
        zip_t *archive = reader.archive;
        // Any other zip is said to be one before anything in it is looked at.
        if (zip_name_locate(archive, manifestName().toUtf8().constData(), 0) < 0)
            fail(QStringLiteral("%1: w archiwum nie ma jej spisu %2.").arg(QLatin1String(kNotOurs), manifestName()));

        const zip_int64_t count = zip_get_num_entries(archive, 0);
        QHash<QString, zip_uint64_t> indexOf;
        QHash<QString, zip_uint64_t> sizeOf; // as the central directory declares it
        zip_int64_t manifestIndex = -1;
        zip_uint64_t manifestSize = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
                fail(QStringLiteral("Nie można odczytać archiwum: %1").arg(zipText(archive)));
            const QString name = QString::fromUtf8(st.name);
            zip_uint8_t opsys = 0;
            zip_uint32_t attributes = 0;
            zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &opsys, &attributes);
            if (opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16))
                fail(QStringLiteral("Kopia zawiera dowiązanie symboliczne: %1").arg(name));
            if (!isSafeName(name))
                fail(QStringLiteral("Kopia zawiera plik spoza folderu danych: %1").arg(name));
            if (opsys == ZIP_OPSYS_UNIX && (attributes >> 16) != 0 && !S_ISREG(attributes >> 16))
                fail(QStringLiteral("Kopia zawiera coś, co nie jest zwykłym plikiem: %1").arg(name));
            if (indexOf.contains(name))
                fail(QStringLiteral("Kopia zawiera dwa razy plik %1.").arg(name));
            indexOf.insert(name, zip_uint64_t(i));
            sizeOf.insert(name, st.size);
            if (name == manifestName()) {
                manifestIndex = i;
                manifestSize = st.size;
            }
        }
        if (manifestIndex < 0)
            fail(QStringLiteral("%1: w archiwum nie ma jej spisu %2.").arg(QLatin1String(kNotOurs), manifestName()));

        const QByteArray manifestText = readWhole(archive, zip_uint64_t(manifestIndex), manifestSize);
        const Manifest manifest = readManifest(manifestText, indexOf, sizeOf);
        result.created = manifest.created;
        result.programVersion = manifest.programVersion;
        const std::vector<Listed> &listed = manifest.listed;
        const qint64 total = manifest.total;

        // Entries sharing bytes would unpack more than the archive holds.
        const int raw = ::open(native(archivePath).constData(), O_RDONLY | O_CLOEXEC);
        const Closer rawCloser{raw};
        bool overlapping = false;
        const QHash<QString, StoredData> stored = raw >= 0 ? storedEntries(raw, &overlapping) : QHash<QString, StoredData>();
        if (overlapping)
            fail(QStringLiteral("Plik %1 nie jest poprawnym archiwum kopii: jego pliki zachodzą na siebie.").arg(archivePath));
        checkSpace(dataDir, total);
        phaseDone("open");
        staging = makeStaging(dataDir);

        qint64 done = 0;
        std::vector<char> buffer(kChunk);
        std::vector<char> buffers[2] = {std::vector<char>(kChunk), std::vector<char>(kChunk)};
        SideHasher hasher;
        bool kernelCopy = raw >= 0;
        const int stagingFd = ::open(native(staging).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (stagingFd < 0)
            fail(QStringLiteral("Nie można otworzyć folderu %1: %2").arg(staging, systemText(errno)));
        const Closer stagingCloser{stagingFd};
        // Declared after the folder's descriptor: ends before it closes.
        BackgroundSync sync(stagingFd, BackgroundSync::Kind::FileSystem, ZipWriter::kSyncStep);
        for (const Listed &f : listed) {
            nalu::beforeFileChange("unpack file");
            if (!makeParents(staging, f.name))
                fail(QStringLiteral("Nie można utworzyć folderu dla %1.").arg(f.name));
            const QString target = QDir(staging).filePath(f.name);
            // Read and write: a copied file is read back for its sum.
            const int out = ::open(native(target).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (out < 0)
                fail(QStringLiteral("Nie można zapisać pliku %1: %2").arg(target, systemText(errno)));
            const auto place = stored.constFind(f.name);
            if (kernelCopy && place != stored.cend() && qint64(place->size) == f.size) {
                Sha256 sha;
                QString problem;
                const Unpacked how = copyStored(
                    raw, *place, out, buffers, sha, hasher, sync, [&](qint64 n) {
                        done += n;
                        if (control.progress)
                            control.progress(done, total);
                        return !(control.cancel && control.cancel->load());
                    },
                    problem);
                if (how != Unpacked::NotByKernel) {
                    endUnpackedFile(out, f.name, problem, true, sha, f.sha, control);
                    continue;
                }
                kernelCopy = false;
            }
            zip_file_t *in = zip_fopen_index(archive, f.index, 0);
            if (!in) {
                ::close(out);
                fail(QStringLiteral("Nie można odczytać pliku %1 z kopii: %2").arg(f.name, zipText(archive)));
            }
            Sha256 sha;
            qint64 written = 0;
            QString problem;
            for (;;) {
                if (control.cancel && control.cancel->load()) {
                    problem = QStringLiteral("przerwano");
                    break;
                }
                // Never more than the size declared, whatever the entry's
                // headers say: one byte beyond it is already a failure.
                const zip_uint64_t want = std::min<zip_uint64_t>(buffer.size(), zip_uint64_t(f.size - written) + 1);
                const zip_int64_t n = zip_fread(in, buffer.data(), want);
                if (n < 0) {
                    problem = QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(in)));
                    break;
                }
                if (n == 0)
                    break;
                if (written + n > f.size) {
                    problem = QStringLiteral("plik jest większy, niż podaje spis kopii");
                    break;
                }
                nalu::beforeFileChange("unpack piece");
                sha.add(buffer.data(), size_t(n));
                for (zip_int64_t off = 0; off < n;) {
                    const ssize_t w = ::write(out, buffer.data() + off, size_t(n - off));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w < 0) {
                        problem = systemText(errno);
                        break;
                    }
                    off += w;
                }
                if (!problem.isEmpty())
                    break;
                sync.wrote(quint64(n));
                written += n;
                done += n;
                if (control.progress)
                    control.progress(done, total);
            }
            zip_fclose(in);
            endUnpackedFile(out, f.name, problem, written == f.size, sha, f.sha, control);
        }

        phaseDone("unpack");
        checkAndSync(staging, stagingFd, sync, result, control);
    } catch (...) {
        // An unpack refused on the way: its staging folder goes.
        discard(staging);
        throw;
    }
    return result;
}

namespace {

// A zip archive unpacked as it arrives, front to back (decrypted on the
// fly, so that no whole archive is ever on the disk), into the staging
// folder: each entry from its local header, written and summed as its bytes
// come; the central directory and the manifest, which come last, are then
// held against what was unpacked, with the same rules as for an archive read
// from a file. An entry must give its sizes in its local header (this
// program's do), so that its end is known; it may be stored or deflated.
class StreamUnpacker {
public:
    StreamUnpacker(const QString &staging, BackgroundSync &sync, qint64 expected, const Control &control)
        : m_staging(staging), m_sync(sync), m_expected(expected), m_control(control)
    {
    }
    ~StreamUnpacker() { closeOut(); }
    StreamUnpacker(const StreamUnpacker &) = delete;
    StreamUnpacker &operator=(const StreamUnpacker &) = delete;

    // Takes the next bytes. After a failure the rest is taken and dropped,
    // so that the source can still say whether the stream was whole; the
    // failure is thrown again by finish().
    void feed(const char *data, size_t bytes)
    {
        if (m_failure || m_cancelled)
            return;
        try {
            take(data, bytes);
        } catch (const nalu::Cancelled &) {
            m_cancelled = true;
            closeOut();
        } catch (const nalu::Error &) {
            m_failure = std::current_exception();
            closeOut();
        }
    }
    bool cancelled() const { return m_cancelled; }

    // Checks the end of the stream, the central directory and the manifest
    // against what was unpacked; throws nalu::Error. result gets the
    // manifest's date and version.
    void finish(CheckedCopy &result);

private:
    enum class Part {
        Header,
        Data,
        Descriptor,
        Central
    };
    struct Unpacked {
        QString name;
        quint64 offset = 0; // of its local header in the stream
        quint64 size = 0;
        quint64 compressed = 0;
        quint16 method = 0;
        quint32 crc = 0;
        bool descriptor = false;
        bool zip64 = false;
        QByteArray sha;
    };

    void take(const char *data, size_t bytes);
    void startEntry();
    void entryBytes(const char *data, size_t bytes);
    void plainBytes(const char *data, size_t bytes);
    void flushPiece();
    void endEntryData();
    void endEntry();
    void closeOut()
    {
        if (m_inflating)
            inflateEnd(&m_inflate);
        m_inflating = false;
        m_hashPieces.reset();
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }
    [[noreturn]] void damaged(const QString &why) const
    {
        fail(QStringLiteral("Kopia jest uszkodzona: %1").arg(why));
    }

    const QString m_staging;
    BackgroundSync &m_sync;
    const qint64 m_expected;
    const Control &m_control;
    std::exception_ptr m_failure;
    bool m_cancelled = false;

    Part m_part = Part::Header;
    quint64 m_offset = 0; // bytes of the stream taken so far
    QByteArray m_head;    // a header gathered across pieces
    QByteArray m_central; // the central directory and the end records
    std::vector<Unpacked> m_entries;
    QSet<QString> m_names;
    QByteArray m_manifest;

    // The entry whose bytes come now.
    quint64 m_left = 0;
    int m_out = -1;
    bool m_isManifest = false;
    bool m_skipped = false; // an entry that is not unpacked (see m_refused)
    quint32 m_expectedCrc = 0;
    quint64 m_plain = 0; // its bytes after inflating, so far
    bool m_inflating = false;
    z_stream m_inflate{};
    std::vector<char> m_inflated = std::vector<char>(size_t(256) << 10);
    // The first entry refused by its name: said once the archive is known
    // to be a copy of ours at all.
    QString m_refused;
    Sha256 *m_sha = nullptr;
    std::unique_ptr<Sha256> m_shaHolder;
    std::unique_ptr<HashPieces> m_hashPieces;
    SideHasher m_hasher;
    std::vector<char> m_buffers[2] = {std::vector<char>(kChunk), std::vector<char>(kChunk)};
    int m_turn = 0;
    size_t m_filled = 0;
    qint64 m_done = 0;
};

void StreamUnpacker::take(const char *data, size_t bytes)
{
    while (bytes > 0) {
        if (m_control.cancel && m_control.cancel->load())
            cancelled();
        if (m_part == Part::Data) {
            const size_t n = size_t(std::min<quint64>(m_left, bytes));
            entryBytes(data, n);
            data += n;
            bytes -= n;
            m_offset += n;
            m_left -= n;
            if (m_left == 0)
                endEntryData();
            continue;
        }
        if (m_part == Part::Central) {
            if (quint64(m_central.size()) + bytes > (quint64(256) << 20))
                damaged(QStringLiteral("spis zawartości archiwum jest za duży"));
            m_central.append(data, qsizetype(bytes));
            m_offset += bytes;
            return;
        }
        // A header: gathered byte by byte until its length is known.
        m_head.append(*data);
        ++data;
        --bytes;
        ++m_offset;
        if (m_part == Part::Descriptor) {
            const Unpacked &e = m_entries.back();
            const int length = (e.zip64 ? 20 : 12) + (m_head.startsWith(QByteArray("PK\x07\x08", 4)) ? 4 : 0);
            if (m_head.size() >= 4 && m_head.size() == length)
                endEntry();
            continue;
        }
        if (m_head.size() == 4) {
            if (m_head == QByteArray("PK\x01\x02", 4) || m_head == QByteArray("PK\x05\x06", 4)) {
                m_central = m_head;
                m_head.clear();
                m_part = Part::Central;
                continue;
            }
            if (m_head != QByteArray("PK\x03\x04", 4)) {
                if (m_entries.empty())
                    fail(QStringLiteral("%1 albo kopia jest uszkodzona: odszyfrowany plik nie jest poprawnym archiwum ZIP.")
                             .arg(QLatin1String(kNotOurs)));
                damaged(QStringLiteral("po pliku %1 nie ma nagłówka następnego").arg(m_entries.back().name));
            }
        }
        if (m_head.size() >= 30 && m_head.size() == 30 + int(le(m_head.constData() + 26, 2)) + int(le(m_head.constData() + 28, 2)))
            startEntry();
    }
}

void StreamUnpacker::startEntry()
{
    const char *h = m_head.constData();
    const quint64 flags = le(h + 6, 2), method = le(h + 8, 2);
    const int nameLength = int(le(h + 26, 2)), extraLength = int(le(h + 28, 2));
    Unpacked e;
    e.offset = m_offset - quint64(m_head.size());
    e.name = QString::fromUtf8(h + 30, nameLength);
    quint64 compressed = le(h + 18, 4), size = le(h + 22, 4);
    quint64 streamSize = 0;
    bool sizeGiven = false;
    for (const char *x = h + 30 + nameLength; x + 4 <= h + 30 + nameLength + extraLength;) {
        const int id = int(le(x, 2)), length = int(le(x + 2, 2));
        const bool fits = x + 4 + length <= h + 30 + nameLength + extraLength;
        if (id == 1 && length >= 16 && fits) {
            if (size == 0xffffffffu)
                size = le(x + 4, 8);
            if (compressed == 0xffffffffu)
                compressed = le(x + 12, 8);
            e.zip64 = true;
        }
        if (id == kStreamSizeExtraId && length == 8 && fits) {
            streamSize = le(x + 4, 8);
            sizeGiven = true;
        }
        x += 4 + length;
    }
    e.descriptor = flags & 0x0008;
    // A stored entry of a stream gives its size in a field of its own.
    if (e.descriptor && method == 0 && sizeGiven && size == 0 && compressed == 0)
        size = compressed = streamSize;
    e.size = size;
    e.compressed = compressed;
    e.method = quint16(method);
    m_expectedCrc = quint32(le(h + 14, 4));
    const bool unsafe = !isSafeName(e.name) || QByteArray(h + 30, nameLength).contains('\0');
    const bool twice = m_names.contains(e.name);
    m_head.clear();
    if ((method != 0 && method != 8) || (flags & 0x0001) || (method == 0 && compressed != size)
        || (e.descriptor && compressed == 0 && !sizeGiven) || m_entries.size() >= (size_t(1) << 20))
        damaged(QStringLiteral("plik %1 jest zapisany w sposób, którego ten program nie odczyta").arg(e.name));
    m_names.insert(e.name);
    m_isManifest = e.name == manifestName() && !twice;
    m_skipped = unsafe || twice;
    if (m_skipped && m_refused.isEmpty())
        m_refused = unsafe ? QStringLiteral("Kopia zawiera plik spoza folderu danych: %1").arg(e.name)
                           : QStringLiteral("Kopia zawiera dwa razy plik %1.").arg(e.name);
    if (m_isManifest) {
        if (size > (quint64(64) << 20))
            fail(QStringLiteral("Spis kopii jest za duży."));
        m_manifest.reserve(qsizetype(size));
    } else if (!m_skipped) {
        nalu::beforeFileChange("unpack file");
        if (!makeParents(m_staging, e.name))
            fail(QStringLiteral("Nie można utworzyć folderu dla %1.").arg(e.name));
        const QString target = QDir(m_staging).filePath(e.name);
        m_out = ::open(native(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_out < 0)
            fail(QStringLiteral("Nie można zapisać pliku %1: %2").arg(target, systemText(errno)));
    }
    if (method == 8) {
        m_inflate = z_stream{};
        if (inflateInit2(&m_inflate, -MAX_WBITS) != Z_OK)
            fail(QStringLiteral("Za mało pamięci."));
        m_inflating = true;
    }
    m_shaHolder = std::make_unique<Sha256>();
    m_hashPieces = std::make_unique<HashPieces>(*m_shaHolder, m_hasher);
    m_entries.push_back(e);
    m_plain = 0;
    m_left = compressed;
    m_part = Part::Data;
    if (m_left == 0)
        endEntryData();
}

void StreamUnpacker::entryBytes(const char *data, size_t bytes)
{
    if (!m_inflating) {
        plainBytes(data, bytes);
        return;
    }
    m_inflate.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_inflate.avail_in = uInt(bytes);
    while (m_inflate.avail_in > 0) {
        m_inflate.next_out = reinterpret_cast<Bytef *>(m_inflated.data());
        m_inflate.avail_out = uInt(m_inflated.size());
        const int rc = inflate(&m_inflate, Z_NO_FLUSH);
        const size_t produced = m_inflated.size() - m_inflate.avail_out;
        if (produced > 0)
            plainBytes(m_inflated.data(), produced);
        if (rc == Z_STREAM_END && m_inflate.avail_in > 0)
            damaged(QStringLiteral("plik %1 jest dłuższy, niż podaje jego nagłówek").arg(m_entries.back().name));
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK)
            damaged(QStringLiteral("nie można rozpakować pliku %1").arg(m_entries.back().name));
    }
}

void StreamUnpacker::plainBytes(const char *data, size_t bytes)
{
    Unpacked &e = m_entries.back();
    // Never more than the size declared: one byte beyond it is already a failure.
    m_plain += bytes;
    if (m_plain > e.size)
        fail(QStringLiteral("Nie udało się rozpakować pliku %1: plik jest większy, niż podaje spis kopii").arg(e.name));
    e.crc = libdeflate_crc32(e.crc, data, bytes);
    if (m_isManifest) {
        m_manifest.append(data, qsizetype(bytes));
        return;
    }
    if (m_skipped)
        return;
    // Gathered into pieces of our own: the side thread sums one piece while
    // the next is filled and the source's buffer is reused.
    while (bytes > 0) {
        std::vector<char> &buffer = m_buffers[m_turn % 2];
        const size_t n = std::min(bytes, buffer.size() - m_filled);
        std::memcpy(buffer.data() + m_filled, data, n);
        m_filled += n;
        data += n;
        bytes -= n;
        if (m_filled == buffer.size())
            flushPiece();
    }
}

void StreamUnpacker::flushPiece()
{
    if (m_filled == 0)
        return;
    const std::vector<char> &buffer = m_buffers[m_turn % 2];
    m_hashPieces->start(buffer.data(), m_filled);
    nalu::beforeFileChange("unpack piece");
    for (size_t off = 0; off < m_filled;) {
        const ssize_t w = ::write(m_out, buffer.data() + off, m_filled - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            fail(QStringLiteral("Nie udało się rozpakować pliku %1: %2").arg(m_entries.back().name, systemText(errno)));
        off += size_t(w);
    }
    m_sync.wrote(m_filled);
    m_done += qint64(m_filled);
    if (m_control.progress)
        m_control.progress(std::min(m_done, m_expected), m_expected);
    m_filled = 0;
    ++m_turn;
}

void StreamUnpacker::endEntryData()
{
    Unpacked &e = m_entries.back();
    if (m_inflating) {
        // A deflated entry ends where its compressed bytes end, whole.
        m_inflate.next_in = nullptr;
        m_inflate.avail_in = 0;
        m_inflate.next_out = reinterpret_cast<Bytef *>(m_inflated.data());
        m_inflate.avail_out = uInt(m_inflated.size());
        const int rc = inflate(&m_inflate, Z_FINISH);
        inflateEnd(&m_inflate);
        m_inflating = false;
        if (rc != Z_STREAM_END)
            damaged(QStringLiteral("nie można rozpakować pliku %1").arg(e.name));
    }
    if (m_plain != e.size)
        fail(QStringLiteral("Suma kontrolna pliku %1 nie zgadza się ze spisem kopii.").arg(e.name));
    if (m_out >= 0) {
        flushPiece();
        const int out = m_out;
        m_out = -1;
        if (::close(out) != 0)
            fail(QStringLiteral("Nie udało się rozpakować pliku %1: %2").arg(e.name, systemText(errno)));
    }
    m_filled = 0;
    m_hashPieces.reset();
    e.sha = m_shaHolder->hex();
    if (e.descriptor) {
        m_part = Part::Descriptor;
        return;
    }
    if (e.crc != m_expectedCrc)
        fail(QStringLiteral("Suma kontrolna pliku %1 nie zgadza się ze spisem kopii.").arg(e.name));
    m_part = Part::Header;
}

void StreamUnpacker::endEntry()
{
    const Unpacked &e = m_entries.back();
    const char *d = m_head.constData() + (m_head.startsWith(QByteArray("PK\x07\x08", 4)) ? 4 : 0);
    const int width = e.zip64 ? 8 : 4;
    if (quint32(le(d, 4)) != e.crc)
        fail(QStringLiteral("Suma kontrolna pliku %1 nie zgadza się ze spisem kopii.").arg(e.name));
    if (le(d + 4, width) != e.compressed || le(d + 4 + width, width) != e.size)
        damaged(QStringLiteral("rozmiar pliku %1 nie zgadza się z jego nagłówkiem").arg(e.name));
    m_head.clear();
    m_part = Part::Header;
}

void StreamUnpacker::finish(CheckedCopy &result)
{
    if (m_cancelled)
        work::cancelled();
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (m_entries.empty())
        fail(QStringLiteral("%1 albo kopia jest uszkodzona: odszyfrowany plik nie jest poprawnym archiwum ZIP.")
                 .arg(QLatin1String(kNotOurs)));
    if (m_part != Part::Central)
        damaged(QStringLiteral("archiwum się urywa"));
    // The central directory: the same entries in the same order, at the
    // places and with the sizes and sums found, each a regular file.
    const char *p = m_central.constData();
    const char *const stop = p + m_central.size();
    QHash<QString, zip_uint64_t> indexOf;
    QHash<QString, zip_uint64_t> sizeOf;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Unpacked &e = m_entries[i];
        if (stop - p < 46 || QByteArray(p, 4) != QByteArray("PK\x01\x02", 4))
            damaged(QStringLiteral("spis zawartości archiwum nie wymienia pliku %1").arg(e.name));
        CentralRecord record;
        if (!readCentralRecord(p, stop, record))
            damaged(QStringLiteral("spis zawartości archiwum jest niepełny"));
        const quint64 compressed = record.compressed, size = record.size, local = record.local;
        const QString name = QString::fromUtf8(p + 46, record.nameLength);
        const quint32 attributes = quint32(le(p + 38, 4));
        const bool fromUnix = (le(p + 4, 2) >> 8) == ZIP_OPSYS_UNIX;
        if (fromUnix && S_ISLNK(attributes >> 16))
            fail(QStringLiteral("Kopia zawiera dowiązanie symboliczne: %1").arg(name));
        if (fromUnix && (attributes >> 16) != 0 && !S_ISREG(attributes >> 16))
            fail(QStringLiteral("Kopia zawiera coś, co nie jest zwykłym plikiem: %1").arg(name));
        if (name != e.name || le(p + 10, 2) != e.method || compressed != e.compressed || size != e.size || local != e.offset
            || quint32(le(p + 16, 4)) != e.crc)
            damaged(QStringLiteral("spis zawartości archiwum nie zgadza się z plikiem %1").arg(e.name));
        indexOf.insert(e.name, zip_uint64_t(i));
        sizeOf.insert(e.name, e.size);
        p += record.length;
    }
    // Then the end records, which must say as much and nothing more.
    const QByteArray rest(p, stop - p);
    const qsizetype end = rest.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || rest.size() - end < 22 || rest.size() - end != 22 + qsizetype(le(rest.constData() + end + 20, 2)))
        damaged(QStringLiteral("archiwum nie ma poprawnego zakończenia"));
    const quint64 count = le(rest.constData() + end + 10, 2);
    if (count != 0xffff && count != m_entries.size())
        damaged(QStringLiteral("zakończenie archiwum podaje inną liczbę plików"));
    if (!m_names.contains(manifestName()))
        fail(QStringLiteral("%1: w archiwum nie ma jej spisu %2.").arg(QLatin1String(kNotOurs), manifestName()));
    if (!m_refused.isEmpty())
        fail(m_refused);

    const Manifest manifest = readManifest(m_manifest, indexOf, sizeOf);
    for (const Listed &f : manifest.listed) {
        if (m_entries[f.index].sha != f.sha)
            fail(QStringLiteral("Suma kontrolna pliku %1 nie zgadza się ze spisem kopii.").arg(f.name));
    }
    result.created = manifest.created;
    result.programVersion = manifest.programVersion;
}

} // namespace

CheckedCopy unpackStream(const QString &dataDir, qint64 expected, const StreamSource &source, const Control &control)
{
    CheckedCopy result;
    QString staging;
    try {
        const QString refusal = restoreRefusal(dataDir);
        if (!refusal.isEmpty())
            fail(refusal);
        // What restores and backups killed before their end left behind.
        nalu::removeRestoreLeftovers(dataDir);
        checkSpace(dataDir, expected);
        staging = makeStaging(dataDir);
        const int stagingFd = ::open(native(staging).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (stagingFd < 0)
            fail(QStringLiteral("Nie można otworzyć folderu %1: %2").arg(staging, systemText(errno)));
        const Closer stagingCloser{stagingFd};
        // Declared after the folder's descriptor: ends before it closes.
        BackgroundSync sync(stagingFd, BackgroundSync::Kind::FileSystem, ZipWriter::kSyncStep);
        StreamUnpacker unpacker(staging, sync, expected, control);
        std::exception_ptr incomplete;
        try {
            source([&unpacker](const char *data, size_t bytes) { unpacker.feed(data, bytes); });
        } catch (const nalu::Error &) {
            incomplete = std::current_exception();
        }
        if (unpacker.cancelled() || (control.cancel && control.cancel->load()))
            cancelled();
        // A stream that was not whole or not authentic is said to be so,
        // whatever its unpacking met on the way.
        if (incomplete)
            std::rethrow_exception(incomplete);
        unpacker.finish(result);
        if (control.phaseDone)
            control.phaseDone("unpack");
        checkAndSync(staging, stagingFd, sync, result, control);
    } catch (...) {
        // An unpack refused on the way: its staging folder goes.
        discard(staging);
        throw;
    }
    return result;
}

QString restoreRefusal(const QString &dataDir)
{
    const QByteArray path = native(QFileInfo(dataDir).absoluteFilePath());
    const QByteArray parent = native(QFileInfo(dataDir).absolutePath());
    struct statx self {
    }, above{};
    if (statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &self) != 0)
        return QString(); // nothing to replace: the restore says so where it fails
    const bool mountRoot = (self.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        && (self.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    const bool otherDevice = statx(AT_FDCWD, parent.constData(), 0, STATX_BASIC_STATS, &above) == 0
        && (self.stx_dev_major != above.stx_dev_major || self.stx_dev_minor != above.stx_dev_minor);
    if (mountRoot || otherDevice)
        return QStringLiteral("Folder danych %1 jest punktem montowania: nie można go zastąpić innym folderem. "
                              "Przywróć kopię, gdy folder danych będzie zwykłym folderem.")
            .arg(dataDir);
    // Permission bits do not tell (they do not bind the superuser, and a
    // read-only mount binds everybody): try.
    QTemporaryFile probe(QDir(dataDir).filePath(QStringLiteral(".nalu-probe-XXXXXX")));
    if (S_ISDIR(self.stx_mode) && !probe.open())
        return QStringLiteral("Folder danych %1 jest tylko do odczytu. Polecenie nie zostało wykonane.").arg(dataDir);
    return QString();
}

} // namespace backup
