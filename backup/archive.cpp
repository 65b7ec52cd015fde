#include "backup/archive.h"
#include "backup/enginetexts.h"
#include "backup/zipwriter.h"
#include "core/folderswap.h"
#include "storage/schemarule.h"
#include "core/outputtarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <openssl/evp.h>
#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#ifndef NALU_VERSION
#define NALU_VERSION "0"
#endif

namespace backup {

QStringList dataFolders()
{
    return {QStringLiteral("foto"), QStringLiteral("dok")};
}

QString databaseName()
{
    return QStringLiteral("nalu_zaro.db");
}

QString manifestName()
{
    return QStringLiteral("manifest.json");
}

namespace {

// A zip that holds no copy made by this program.
const char *const kNotOurs = "To nie jest kopia zapasowa programu Nalu";

struct Failure {
    QString text;
    bool cancelled = false;
};

[[noreturn]] void fail(const QString &text)
{
    throw Failure{text, false};
}

QString systemText(int code)
{
    return systemErrorText(code);
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// SHA-256 through the crypto library, which is several times faster than a
// portable implementation on large photo folders.
class Sha256 {
public:
    Sha256() : m_ctx(EVP_MD_CTX_new())
    {
        EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr);
    }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void add(const void *data, size_t bytes) { EVP_DigestUpdate(m_ctx, data, bytes); }
    QByteArray hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_ctx, digest, &length);
        return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    }

private:
    EVP_MD_CTX *m_ctx;
};

// Pieces of 4 MiB: fewer hand-overs to the summing thread and fewer system
// calls than 1 MiB, measured a little faster; more gained nothing.
constexpr size_t kChunk = size_t(4) << 20;

// Takes the SHA-256 of a piece on a second thread while the calling thread
// does the rest with the same bytes (CRC-32 and writing, or writing): with
// two cores the sum, the largest cost of a backup, then costs little time.
class SideHasher {
public:
    SideHasher() : m_thread([this] { run(); }) {}
    ~SideHasher()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    SideHasher(const SideHasher &) = delete;
    SideHasher &operator=(const SideHasher &) = delete;

    // The bytes must stay unchanged until wait() returns.
    void start(Sha256 &sha, const char *data, size_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sha = &sha;
            m_data = data;
            m_bytes = bytes;
            m_busy = true;
        }
        m_wake.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_busy || m_quit; });
            if (!m_busy)
                return;
            Sha256 *sha = m_sha;
            const char *data = m_data;
            const size_t bytes = m_bytes;
            lock.unlock();
            sha->add(data, bytes);
            lock.lock();
            m_busy = false;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Sha256 *m_sha = nullptr;
    const char *m_data = nullptr;
    size_t m_bytes = 0;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;   // last: starts once the members above exist
};

// Feeds the pieces of an entry into its sum on the side thread, one piece
// behind: the piece handed over is summed while the caller copies the next
// one into its other buffer. The caller alternates between two buffers, and
// drain() (or the end of this object) waits for the last piece.
class HashPieces : public PieceObserver {
public:
    HashPieces(Sha256 &sha, SideHasher &hasher) : m_sha(sha), m_hasher(hasher) {}
    ~HashPieces() override { drain(); }
    HashPieces(const HashPieces &) = delete;
    HashPieces &operator=(const HashPieces &) = delete;
    void start(const char *data, size_t bytes) override;
    void finish() override {}
    void drain()
    {
        if (m_aside)
            m_hasher.wait();
        m_aside = false;
    }

private:
    Sha256 &m_sha;
    SideHasher &m_hasher;
    bool m_aside = false;
};

// Pieces smaller than this are summed in place: handing them over would cost
// more than it saves.
constexpr size_t kSideHashFrom = size_t(64) << 10;

void HashPieces::start(const char *data, size_t bytes)
{
    drain();
    m_aside = bytes >= kSideHashFrom;
    if (m_aside)
        m_hasher.start(m_sha, data, bytes);
    else
        m_sha.add(data, bytes);
}

// ---------------------------------------------------------------- snapshot

struct Db {
    sqlite3 *handle = nullptr;
    ~Db() { sqlite3_close(handle); }
};

QString sqliteText(sqlite3 *handle)
{
    return sqliteErrorText(sqlite3_extended_errcode(handle));
}

// Copies the database as one moment: a single backup step reads every page
// inside one read transaction, so no write of another connection lands
// halfway.
void snapshotDatabase(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isFile())
        fail(QStringLiteral("Brak pliku bazy danych %1.").arg(source));
    Db from, to;
    if (sqlite3_open_v2(native(source).constData(), &from.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Nie można otworzyć bazy danych %1: %2").arg(source, sqliteText(from.handle)));
    sqlite3_busy_timeout(from.handle, 5000);
    if (sqlite3_open_v2(native(target).constData(), &to.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        fail(QStringLiteral("Nie można utworzyć kopii bazy danych: %1").arg(sqliteText(to.handle)));
    for (int attempt = 0;; ++attempt) {
        sqlite3_backup *copy = sqlite3_backup_init(to.handle, "main", from.handle, "main");
        if (!copy)
            fail(QStringLiteral("Nie można skopiować bazy danych: %1").arg(sqliteText(to.handle)));
        const int step = sqlite3_backup_step(copy, -1);
        sqlite3_backup_finish(copy);
        if (step == SQLITE_DONE)
            break;
        if ((step == SQLITE_BUSY || step == SQLITE_LOCKED) && attempt < 100) {
            QThread::msleep(50);
            continue;
        }
        fail(QStringLiteral("Nie można skopiować bazy danych: %1").arg(QString::fromUtf8(sqlite3_errstr(step))));
    }
}

qint64 countRows(sqlite3 *handle, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(handle, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

struct DbCheck {
    QString error;
    qint64 items = 0;
    qint64 photos = 0;
};

// The tables and columns the program reads and writes.
const char *const kTableProbes[] = {
    "SELECT id, nazwa, foto, opis FROM inw_rodzaj LIMIT 0",
    "SELECT id, osoba_id, rodzaj_id, nazwa, opis, numer_ident, marka, model, rozmiar, kolor, "
    "imei_1, imei_2, mac_1, mac_2, mac_3, is_active FROM inw_data LIMIT 0",
    "SELECT id, data_id, filename, image_order FROM inw_images LIMIT 0",
};

DbCheck checkDatabase(const QString &path)
{
    DbCheck result;
    Db db;
    if (sqlite3_open_v2(native(path).constData(), &db.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        result.error = sqliteText(db.handle);
        return result;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db.handle, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
        result.error = sqliteText(db.handle);
        return result;
    }
    QStringList problems;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        problems << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        result.error = sqliteText(db.handle);
        return result;
    }
    if (problems != QStringList{QStringLiteral("ok")}) {
        // SQLite describes each fault in English and by page numbers: the count says enough.
        result.error = QStringLiteral("sprawdzenie spójności znalazło błędy (%1)").arg(problems.size());
        return result;
    }
    for (const char *probe : kTableProbes) {
        if (sqlite3_prepare_v2(db.handle, probe, -1, &st, nullptr) != SQLITE_OK) {
            const QString table = QString::fromLatin1(probe).section(QStringLiteral(" FROM "), 1).section(QLatin1Char(' '), 0, 0);
            result.error = QStringLiteral("brak tabeli %1 albo jej kolumn (%2)").arg(table, sqliteText(db.handle));
            sqlite3_finalize(st);
            return result;
        }
        sqlite3_finalize(st);
    }
    result.items = countRows(db.handle, "SELECT COUNT(*) FROM inw_data");
    result.photos = countRows(db.handle, "SELECT COUNT(*) FROM inw_images");
    return result;
}

// ---------------------------------------------------------------- the file list

struct Entry {
    QString name;       // path inside the archive, '/'-separated
    QString source;     // file to read
    qint64 size = 0;
    time_t mtime = 0;
    QByteArray sha;
};

// A name as the archive can hold it: zip names are UTF-8 here, and a name
// that is not valid UTF-8 would come back as other bytes.
bool isUtf8(const QByteArray &name)
{
    return QString::fromUtf8(name).toUtf8() == name;
}

// Every regular file under folder, in a stable order. A link or anything
// that is not a regular file (a FIFO would block a reader) is never opened;
// it is reported instead, and so is a name that is not valid UTF-8.
void listFolder(const QString &root, const QString &relative, std::vector<Entry> &out, QStringList &skipped,
                QStringList &badNames)
{
    const QByteArray folder = native(QDir(root).filePath(relative));
    DIR *dir = opendir(folder.constData());
    if (!dir)
        fail(QStringLiteral("Nie można odczytać %1: %2").arg(QFile::decodeName(folder), systemText(errno)));
    std::vector<QByteArray> names;
    while (const dirent *e = readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : names) {
        if (!isUtf8(name)) {
            badNames << relative + QLatin1Char('/') + QString::fromUtf8(name);
            continue;
        }
        const QString rel = relative + QLatin1Char('/') + QString::fromUtf8(name);
        const QByteArray full = folder + '/' + name;
        struct stat st;
        if (lstat(full.constData(), &st) != 0)
            fail(QStringLiteral("Nie można odczytać %1: %2").arg(QFile::decodeName(full), systemText(errno)));
        if (S_ISDIR(st.st_mode))
            listFolder(root, rel, out, skipped, badNames);
        else if (S_ISREG(st.st_mode))
            out.push_back(Entry{rel, QFile::decodeName(full), qint64(st.st_size), st.st_mtime, {}});
        else
            skipped << rel;
    }
}

// ---------------------------------------------------------------- writing

void syncFolderOf(const QString &path)
{
    const int fd = ::open(native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        fail(QStringLiteral("Nie udało się zapisać kopii na dysku: %1").arg(systemText(e)));
    }
    ::close(fd);
}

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

struct Progress {
    const Control *control = nullptr;
    qint64 total = 0;
    qint64 done = 0;
};

// Reads one file once, in large pieces, into the archive and into its sum, so
// the sum in the manifest is of the very bytes stored. A file that is no
// longer the regular file of the listed size fails the backup: the copy
// would mix two moments.
void storeFile(ZipWriter &zip, Entry &entry, std::vector<char> (&buffers)[2], SideHasher &hasher, Progress &progress)
{
    // O_NONBLOCK: should a FIFO have taken the file's place since it was
    // listed, opening it does not wait for a writer.
    const int fd = ::open(native(entry.source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("Nie można odczytać pliku %1: %2").arg(entry.source, systemText(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const QString changed = QStringLiteral("Plik %1 zmienił się w czasie tworzenia kopii.").arg(entry.source);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || qint64(st.st_size) != entry.size)
        fail(changed);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!zip.beginEntry(entry.name, quint64(entry.size), entry.mtime))
        fail(QStringLiteral("Nie udało się zapisać kopii: %1").arg(zip.errorText()));
    Sha256 sha;
    HashPieces hashPieces(sha, hasher);
    qint64 read = 0;
    for (int piece = 0;; ++piece) {
        if (progress.control->cancel && progress.control->cancel->load())
            throw Failure{QStringLiteral("Przerwano."), true};
        const qint64 n = zip.copyPiece(fd, buffers[piece % 2], hashPieces);
        if (n < 0)
            fail(QStringLiteral("Nie udało się zapisać kopii pliku %1: %2").arg(entry.source, zip.errorText()));
        if (n == 0)
            break;
        read += n;
        progress.done += n;
        if (progress.control->progress)
            progress.control->progress(progress.done, progress.total);
    }
    // A rewrite that keeps the size shows in the change time (and usually
    // the modification time), which any write moves.
    struct stat after;
    if (read != entry.size || fstat(fd, &after) != 0 || after.st_size != st.st_size
        || after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec
        || after.st_ctim.tv_sec != st.st_ctim.tv_sec || after.st_ctim.tv_nsec != st.st_ctim.tv_nsec)
        fail(changed);
    if (!zip.endEntry())
        fail(QStringLiteral("Nie udało się zapisać kopii: %1").arg(zip.errorText()));
    hashPieces.drain();
    entry.sha = sha.hex();
}

// Working folders of earlier runs killed before their end, beside an archive
// (where earlier versions made them): only ours, holding nothing but the
// snapshot.
void removeOldWorkFolders(const QString &folder)
{
    const QDir dir(folder);
    const QStringList ours{databaseName(), databaseName() + QStringLiteral("-journal")};
    for (const QString &name : dir.entryList({nalu::backupWorkPrefix() + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString work = dir.filePath(name);
        struct stat st;
        if (name.size() != nalu::backupWorkPrefix().size() + 6 || lstat(native(work).constData(), &st) != 0
            || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            continue;
        const QStringList inside = QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        bool onlyOurs = true;
        for (const QString &entry : inside)
            onlyOurs = onlyOurs && ours.contains(entry);
        if (!onlyOurs)
            continue;
        nalu::beforeFileChange("remove work folder");
        QDir(work).removeRecursively();
    }
}

} // namespace

BackupResult createBackup(const QString &dataDir, const QString &archivePath, const Control &control)
{
    BackupResult result;
    // Nothing of the backup, not even its work folder, may land in the data.
    result.error = nalu::outputTargetProblem(archivePath, dataDir);
    if (!result.error.isEmpty())
        return result;
    const QString part = archivePath + QStringLiteral(".part");
    bool named = false;
    const auto phaseDone = [&control](const char *phase) {
        if (control.phaseDone)
            control.phaseDone(phase);
    };
    try {
        // The snapshot is made inside the data folder, where a run killed
        // before its end leaves it to the start-up's clearing, never in the
        // target folder (often one that is synced elsewhere). Only a data
        // folder that cannot be written puts it beside the archive.
        const QString targetFolder = QFileInfo(archivePath).absolutePath();
        removeOldWorkFolders(targetFolder);
        nalu::removeRestoreLeftovers(dataDir);
        nalu::beforeFileChange("work folder");
        auto work = std::make_unique<QTemporaryDir>(
            QDir(dataDir).filePath(nalu::backupWorkPrefix() + QStringLiteral("XXXXXX")));
        if (!work->isValid())
            work = std::make_unique<QTemporaryDir>(
                QDir(targetFolder).filePath(nalu::backupWorkPrefix() + QStringLiteral("XXXXXX")));
        if (!work->isValid())
            fail(QStringLiteral("Nie można utworzyć folderu roboczego obok %1.").arg(archivePath));
        nalu::beforeFileChange("snapshot");
        const QString snapshot = work->filePath(databaseName());
        snapshotDatabase(QDir(dataDir).filePath(databaseName()), snapshot);
        nalu::beforeFileChange("snapshot done");
        const DbCheck counts = checkDatabase(snapshot);
        if (!counts.error.isEmpty())
            fail(QStringLiteral("Baza danych nie przeszła sprawdzenia: %1").arg(counts.error));
        result.items = counts.items;
        result.photos = counts.photos;
        phaseDone("snapshot");

        std::vector<Entry> entries;
        struct stat st;
        if (stat(native(snapshot).constData(), &st) != 0)
            fail(systemText(errno));
        entries.push_back(Entry{databaseName(), snapshot, qint64(st.st_size), time(nullptr), {}});
        for (const QString &folder : dataFolders()) {
            if (QFileInfo(QDir(dataDir).filePath(folder)).isDir())
                listFolder(dataDir, folder, entries, result.skipped, result.badNames);
        }
        result.files = qint64(entries.size());
        result.documents = std::count_if(entries.cbegin(), entries.cend(), [](const Entry &e) {
            return e.name.startsWith(QStringLiteral("dok/"));
        });
        phaseDone("list");

        Progress progress;
        progress.control = &control;
        for (const Entry &e : entries)
            progress.total += e.size;

        // A stale part of an earlier run would make the exclusive create fail.
        nalu::beforeFileChange("remove part");
        QFile::remove(part);
        ZipWriter zip;
        // Without a name until it is whole, where the file system allows.
        nalu::beforeFileChange("create archive");
        const bool unnamed = zip.createUnnamed(targetFolder);
        if (!unnamed && !zip.create(part))
            fail(QStringLiteral("Nie można utworzyć pliku %1: %2").arg(part, zip.errorText()));
        // Declared before the hasher, so that they outlive any piece in hand.
        std::vector<char> buffers[2] = {std::vector<char>(kChunk), std::vector<char>(kChunk)};
        SideHasher hasher;
        for (Entry &e : entries)
            storeFile(zip, e, buffers, hasher, progress);
        phaseDone("copy");

        // The manifest goes last: by then every sum is known.
        QJsonArray files;
        for (const Entry &e : entries)
            files.append(QJsonObject{{QStringLiteral("path"), e.name},
                                     {QStringLiteral("size"), double(e.size)},
                                     {QStringLiteral("sha256"), QString::fromLatin1(e.sha)}});
        const QJsonObject manifest{
            {QStringLiteral("format"), kFormatVersion},
            {QStringLiteral("program"), QStringLiteral("Nalu")},
            {QStringLiteral("programVersion"), QStringLiteral(NALU_VERSION)},
            {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
            {QStringLiteral("items"), double(result.items)},
            {QStringLiteral("photos"), double(result.photos)},
            {QStringLiteral("database"), databaseName()},
            {QStringLiteral("skipped"), QJsonArray::fromStringList(result.skipped + result.badNames)},
            {QStringLiteral("files"), files},
        };
        const QByteArray text = QJsonDocument(manifest).toJson(QJsonDocument::Indented);
        if (!zip.beginEntry(manifestName(), quint64(text.size()), time(nullptr))
            || !zip.write(text.constData(), size_t(text.size())) || !zip.endEntry() || !zip.writeDirectory())
            fail(QStringLiteral("Nie udało się zapisać kopii: %1").arg(zip.errorText()));
        phaseDone("directory");
        // The archive's bytes are on the disk before it takes its final name.
        // An unnamed one takes the final name at once when it is free (a
        // file cannot be linked over another), else the part's name first.
        const bool direct = unnamed && !QFileInfo::exists(archivePath) && !QFileInfo(archivePath).isSymLink();
        nalu::beforeFileChange("name archive");
        if (unnamed ? !zip.syncLinkAndClose(direct ? archivePath : part) : !zip.syncAndClose())
            fail(QStringLiteral("Nie udało się zapisać kopii: %1").arg(zip.errorText()));
        phaseDone("fsync");
        if (direct) {
            named = true;
        } else {
            nalu::beforeFileChange("rename archive");
            if (::rename(native(part).constData(), native(archivePath).constData()) != 0)
                fail(QStringLiteral("Nie można nadać kopii nazwy %1: %2").arg(archivePath, systemText(errno)));
        }
        named = true;
        // And so is the new name: without this, a crash soon after could
        // leave the folder without the archive the program reported as made.
        syncFolderOf(archivePath);
        phaseDone("rename");
        result.ok = true;
    } catch (const Failure &f) {
        QFile::remove(named ? archivePath : part);
        result.ok = false;
        result.cancelled = f.cancelled;
        result.error = f.text;
    }
    return result;
}

// ---------------------------------------------------------------- reading

namespace {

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

struct Closer {
    int fd;
    ~Closer()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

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
                    if (::close(out) != 0 && problem.isEmpty())
                        problem = systemText(errno);
                    if (control.cancel && control.cancel->load())
                        throw Failure{QStringLiteral("Przerwano."), true};
                    if (!problem.isEmpty())
                        fail(QStringLiteral("Nie udało się rozpakować pliku %1: %2").arg(f.name, problem));
                    if (sha.hex() != f.sha)
                        fail(QStringLiteral("Suma kontrolna pliku %1 nie zgadza się ze spisem kopii.").arg(f.name));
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
            if (::close(out) != 0 && problem.isEmpty())
                problem = systemText(errno);
            if (control.cancel && control.cancel->load())
                throw Failure{QStringLiteral("Przerwano."), true};
            if (!problem.isEmpty())
                fail(QStringLiteral("Nie udało się rozpakować pliku %1: %2").arg(f.name, problem));
            if (written != f.size || sha.hex() != f.sha)
                fail(QStringLiteral("Suma kontrolna pliku %1 nie zgadza się ze spisem kopii.").arg(f.name));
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

void discard(const QString &stagingDir)
{
    if (!stagingDir.isEmpty())
        QDir(stagingDir).removeRecursively();
}

SwapResult swapIn(const QString &stagingDir, const QString &dataDir, const QDateTime &now)
{
    const nalu::FolderSwap swap = nalu::swapDataFolder(stagingDir, dataDir, now);
    SwapResult result;
    result.ok = swap.ok;
    result.error = swap.error;
    result.previousDir = swap.previousDir;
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
