#include "backup/archive.h"
#include "backup/archivestream.h"
#include "backup/archivework.h"
#include "backup/hashing.h"
#include "backup/snapshot.h"
#include "backup/zipwriter.h"
#include "core/folderswap.h"
#include "core/outputtarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef NALU_VERSION
#define NALU_VERSION "0"
#endif

// Writing a backup: the list of the data folder's files, each stored once
// with its sum, the manifest last, and the archive named only when whole.
namespace backup {

namespace {

using work::cancelled;
using work::Closer;
using work::fail;
using work::native;
using work::systemText;

struct Entry {
    QString name;   // path inside the archive, '/'-separated
    QString source; // file to read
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
    const Closer closer{fd};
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
            cancelled();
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

void removeStaleParts(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({partPrefix() + QLatin1Char('*')},
                                             QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        const QString path = dir.filePath(name);
        struct stat st;
        if (name.size() != partPrefix().size() + 6 || lstat(native(path).constData(), &st) != 0
            || !S_ISREG(st.st_mode) || st.st_uid != getuid())
            continue;
        nalu::beforeFileChange("remove stale part");
        QFile::remove(path);
    }
}

namespace {

void phase(const Control &control, const char *name)
{
    if (control.phaseDone)
        control.phaseDone(name);
}

// What a backup stores, found before the archive's first byte: the snapshot
// (in its working folder) and every file, with their sizes.
struct Plan {
    std::unique_ptr<QTemporaryDir> work;
    std::vector<Entry> entries;
};

// Clears what earlier runs left, takes the snapshot and lists the files.
// The snapshot is made inside the data folder, where a run killed before its
// end leaves it to the start-up's clearing, never in the target folder (often
// one that is synced elsewhere). Only a data folder that cannot be written
// puts it beside the archive.
Plan planBackup(const QString &dataDir, const QString &archivePath, BackupResult &result, const Control &control)
{
    Plan plan;
    const QString targetFolder = QFileInfo(archivePath).absolutePath();
    removeOldWorkFolders(targetFolder);
    nalu::removeRestoreLeftovers(dataDir);
    nalu::beforeFileChange("work folder");
    plan.work = std::make_unique<QTemporaryDir>(QDir(dataDir).filePath(nalu::backupWorkPrefix() + QStringLiteral("XXXXXX")));
    if (!plan.work->isValid())
        plan.work = std::make_unique<QTemporaryDir>(
            QDir(targetFolder).filePath(nalu::backupWorkPrefix() + QStringLiteral("XXXXXX")));
    if (!plan.work->isValid())
        fail(QStringLiteral("Nie można utworzyć folderu roboczego obok %1.").arg(archivePath));
    nalu::beforeFileChange("snapshot");
    const QString snapshot = plan.work->filePath(databaseName());
    snapshotDatabase(QDir(dataDir).filePath(databaseName()), snapshot);
    nalu::beforeFileChange("snapshot done");
    const SnapshotCounts counts = checkSnapshot(snapshot);
    if (!counts.problem.isEmpty())
        fail(QStringLiteral("Baza danych nie przeszła sprawdzenia: %1").arg(counts.problem));
    result.items = counts.items;
    result.photos = counts.photos;
    phase(control, "snapshot");

    struct stat st;
    if (stat(native(snapshot).constData(), &st) != 0)
        fail(systemText(errno));
    plan.entries.push_back(Entry{databaseName(), snapshot, qint64(st.st_size), time(nullptr), {}});
    for (const QString &folder : dataFolders()) {
        if (QFileInfo(QDir(dataDir).filePath(folder)).isDir())
            listFolder(dataDir, folder, plan.entries, result.skipped, result.badNames);
    }
    result.files = qint64(plan.entries.size());
    result.documents = std::count_if(plan.entries.cbegin(), plan.entries.cend(), [](const Entry &e) {
        return e.name.startsWith(QStringLiteral("dok/"));
    });
    phase(control, "list");
    return plan;
}

// Stores every planned file, then the manifest: by then every sum is known.
// The central directory is the caller's to write.
void writeEntries(ZipWriter &zip, Plan &plan, const BackupResult &result, const Control &control)
{
    Progress progress;
    progress.control = &control;
    for (const Entry &e : plan.entries)
        progress.total += e.size;
    // Declared before the hasher, so that they outlive any piece in hand.
    std::vector<char> buffers[2] = {std::vector<char>(kChunk), std::vector<char>(kChunk)};
    SideHasher hasher;
    for (Entry &e : plan.entries)
        storeFile(zip, e, buffers, hasher, progress);
    phase(control, "copy");

    QJsonArray files;
    for (const Entry &e : plan.entries)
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
        || !zip.write(text.constData(), size_t(text.size())) || !zip.endEntry())
        fail(QStringLiteral("Nie udało się zapisać kopii: %1").arg(zip.errorText()));
}

} // namespace

QString partPrefix()
{
    return QStringLiteral(".nalu-kopia-czesc-");
}

QString partPathFor(const QString &archivePath)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = partPrefix();
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
    return QDir(QFileInfo(archivePath).absolutePath()).filePath(name);
}

BackupResult createBackup(const QString &dataDir, const QString &archivePath, const Control &control)
{
    BackupResult result;
    // Nothing of the backup, not even its work folder, may land in the data.
    const QString intoData = nalu::outputTargetProblem(archivePath, dataDir);
    if (!intoData.isEmpty())
        fail(intoData);
    const QString part = partPathFor(archivePath);
    bool named = false;
    try {
        const QString targetFolder = QFileInfo(archivePath).absolutePath();
        removeStaleParts(targetFolder);
        Plan plan = planBackup(dataDir, archivePath, result, control);
        ZipWriter zip;
        // Without a name until it is whole, where the file system allows.
        nalu::beforeFileChange("create archive");
        const bool unnamed = zip.createUnnamed(targetFolder);
        if (!unnamed && !zip.create(part))
            fail(QStringLiteral("Nie można utworzyć pliku %1: %2").arg(part, zip.errorText()));
        writeEntries(zip, plan, result, control);
        if (!zip.writeDirectory())
            fail(QStringLiteral("Nie udało się zapisać kopii: %1").arg(zip.errorText()));
        phase(control, "directory");
        // The archive's bytes are on the disk before it takes its final name.
        // An unnamed one takes the final name at once when it is free (a
        // file cannot be linked over another), else a part's name first,
        // which the next backup into this folder clears should a kill come
        // before the rename.
        const bool direct = unnamed && !QFileInfo::exists(archivePath) && !QFileInfo(archivePath).isSymLink();
        nalu::beforeFileChange("name archive");
        if (unnamed ? !zip.syncLinkAndClose(direct ? archivePath : part) : !zip.syncAndClose())
            fail(QStringLiteral("Nie udało się zapisać kopii: %1").arg(zip.errorText()));
        phase(control, "fsync");
        if (!direct) {
            nalu::beforeFileChange("rename archive");
            if (::rename(native(part).constData(), native(archivePath).constData()) != 0)
                fail(QStringLiteral("Nie można nadać kopii nazwy %1: %2").arg(archivePath, systemText(errno)));
        }
        named = true;
        // And so is the new name: without this, a crash soon after could
        // leave the folder without the archive the program reported as made.
        syncFolderOf(archivePath);
        phase(control, "rename");
    } catch (...) {
        QFile::remove(named ? archivePath : part);
        throw;
    }
    return result;
}

BackupResult writeBackupStream(const QString &dataDir, const QString &archivePath, int fd, const Control &control)
{
    BackupResult result;
    ZipWriter zip;
    zip.createStream(fd);
    try {
        Plan plan = planBackup(dataDir, archivePath, result, control);
        writeEntries(zip, plan, result, control);
        if (!zip.finishStream())
            fail(QStringLiteral("Nie udało się zapisać kopii: %1").arg(zip.errorText()));
        phase(control, "directory");
    } catch (...) {
        zip.abandon();
        throw;
    }
    return result;
}

} // namespace backup
