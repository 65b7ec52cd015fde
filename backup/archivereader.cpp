#include "backup/archive.h"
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

#include <zip.h>

#include <algorithm>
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
using work::Failure;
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
    std::vector<std::pair<quint64, quint64>> ranges;   // each entry's header and data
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
        quint64 compressed = le(p + 20, 4), size = le(p + 24, 4), local = le(p + 42, 4);
        const int nameLength = int(le(p + 28, 2)), extraLength = int(le(p + 30, 2)), commentLength = int(le(p + 32, 2));
        if (stop - p < 46 + nameLength + extraLength + commentLength)
            return {};
        const QByteArray name(p + 46, nameLength);
        for (const char *x = p + 46 + nameLength; x + 4 <= p + 46 + nameLength + extraLength;) {
            const int id = int(le(x, 2)), length = int(le(x + 2, 2));
            const char *field = x + 4;
            const char *fieldEnd = std::min(field + length, p + 46 + nameLength + extraLength);
            if (id == 1) {
                for (quint64 *value : {&size, &compressed, &local}) {
                    if (*value == 0xffffffffu && field + 8 <= fieldEnd) {
                        *value = le(field, 8);
                        field += 8;
                    }
                }
            }
            x += 4 + length;
        }
        p += 46 + nameLength + extraLength + commentLength;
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

enum class Unpacked { Done, NotByKernel, Failed };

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
        QHash<QString, zip_uint64_t> sizeOf;   // as the central directory declares it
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

        QJsonParseError parseError;
        const QJsonDocument document
            = QJsonDocument::fromJson(readWhole(archive, zip_uint64_t(manifestIndex), manifestSize), &parseError);
        const QJsonObject manifest = document.object();
        if (document.isNull() || !document.isObject())
            fail(QStringLiteral("Spis kopii %1 jest uszkodzony (znak nr %2).").arg(manifestName()).arg(parseError.offset));
        if (manifest.value(QStringLiteral("program")).toString() != QLatin1String("Nalu"))
            fail(QStringLiteral("%1: jej spis %2 nie pochodzi z tego programu.").arg(QLatin1String(kNotOurs), manifestName()));
        if (manifest.value(QStringLiteral("format")).toInt() != kFormatVersion)
            fail(QStringLiteral("Kopia ma nieznany format %1.").arg(manifest.value(QStringLiteral("format")).toVariant().toString()));
        result.created = QDateTime::fromString(manifest.value(QStringLiteral("created")).toString(), Qt::ISODate);
        result.programVersion = manifest.value(QStringLiteral("programVersion")).toString();

        struct Listed {
            QString name;
            qint64 size;
            QByteArray sha;
            zip_uint64_t index;
        };
        std::vector<Listed> listed;
        QSet<QString> seen;
        qint64 total = 0;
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
            listed.push_back(Listed{name, qint64(size), sha, indexOf.value(name)});
            total += qint64(size);
        }
        for (auto it = indexOf.cbegin(); it != indexOf.cend(); ++it) {
            if (it.key() != manifestName() && !seen.contains(it.key()))
                fail(QStringLiteral("Kopia zawiera plik spoza spisu: %1").arg(it.key()));
        }
        if (!seen.contains(databaseName()))
            fail(QStringLiteral("Kopia nie zawiera bazy danych."));

        // Entries sharing bytes would unpack more than the archive holds.
        const int raw = ::open(native(archivePath).constData(), O_RDONLY | O_CLOEXEC);
        const Closer rawCloser{raw};
        bool overlapping = false;
        const QHash<QString, StoredData> stored = raw >= 0 ? storedEntries(raw, &overlapping) : QHash<QString, StoredData>();
        if (overlapping)
            fail(QStringLiteral("Plik %1 nie jest poprawnym archiwum kopii: jego pliki zachodzą na siebie.").arg(archivePath));
        // Everything is unpacked beside the data folder before the old data
        // goes: both must fit.
        struct statvfs space;
        if (statvfs(native(QFileInfo(dataDir).absolutePath()).constData(), &space) == 0) {
            const quint64 free = quint64(space.f_bavail) * quint64(space.f_frsize);
            if (quint64(total) > free)
                fail(QStringLiteral("Za mało miejsca na dysku: rozpakowana kopia zajmie %1 MB, wolne jest %2 MB.")
                         .arg((total + 1048575) / 1048576)
                         .arg(free / 1048576));
        }
        phaseDone("open");

        QByteArray pattern = native(nalu::restoreStagingPrefix(dataDir) + QStringLiteral("XXXXXX"));
        nalu::beforeFileChange("staging folder");
        if (!mkdtemp(pattern.data()))
            fail(QStringLiteral("Nie można utworzyć folderu obok %1: %2").arg(dataDir, systemText(errno)));
        staging = QFile::decodeName(pattern);
        for (const QString &folder : dataFolders()) {
            nalu::beforeFileChange("staging subfolder");
            QDir(staging).mkpath(folder);
        }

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
                const Unpacked how = copyStored(raw, *place, out, buffers, sha, hasher, sync, [&](qint64 n) {
                    done += n;
                    if (control.progress)
                        control.progress(done, total);
                    return !(control.cancel && control.cancel->load());
                }, problem);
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
        // Read and write, on the copy only: the engine then also verifies
        // the CHECK constraints.
        nalu::beforeFileChange("check database");
        const QString problem
            = schema::checkCopy(QDir(staging).filePath(databaseName()), &result.items, &result.photos);
        if (!problem.isEmpty())
            fail(QStringLiteral("Baza danych w kopii jest uszkodzona lub nie jest bazą programu Nalu: %1").arg(problem));
        phaseDone("check");

        // Everything unpacked reaches the disk before it can replace the data.
        const int background = sync.stop();
        if (background != 0 || syncfs(stagingFd) != 0)
            fail(QStringLiteral("Nie udało się zapisać rozpakowanej kopii: %1").arg(systemText(background != 0 ? background : errno)));
        phaseDone("fsync");
        result.stagingDir = staging;
        result.ok = true;
    } catch (const Failure &f) {
        if (!staging.isEmpty())
            discard(staging);
        result = CheckedCopy{};
        result.cancelled = f.cancelled;
        result.error = f.text;
    }
    return result;
}

QString restoreRefusal(const QString &dataDir)
{
    const QByteArray path = native(QFileInfo(dataDir).absoluteFilePath());
    const QByteArray parent = native(QFileInfo(dataDir).absolutePath());
    struct statx self {}, above {};
    if (statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &self) != 0)
        return QString();   // nothing to replace: the restore says so where it fails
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
