#include "itemfolder/itemfolder.h"
#include "core/error.h"
#include "core/eventlog.h"
#include "core/paths.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace itemfolder {

namespace {

// The part files this process is writing or has written and not yet named:
// a sweep of left-overs (after the first paint, or before another copy into
// the same folder) may run while a copy is under way, and must leave them.
// Kept by name: the random part of the name is unique enough, and a folder
// can be spelt more than one way. Never destroyed, so that a worker still
// running while the program exits finds it whole.
QMutex partsInUseMutex;
QSet<QString> &partsInUse = *new QSet<QString>;

void setPartInUse(const QString &path, bool inUse)
{
    const QString name = QFileInfo(path).fileName();
    QMutexLocker lock(&partsInUseMutex);
    if (inUse)
        partsInUse.insert(name);
    else
        partsInUse.remove(name);
}

bool isPartInUse(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QMutexLocker lock(&partsInUseMutex);
    return partsInUse.contains(name);
}

constexpr QDir::Filters kEverything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
constexpr size_t kChunk = 1 << 20;

const char *const kCopyFailed = "Nie udało się skopiować pliku";
const char *const kNoSpace = "brak miejsca na dysku.";
const char *const kQuota = "przekroczono przydział miejsca na dysku.";
const char *const kNameTooLong = "nazwa pliku jest za długa.";
const char *const kNoPermission = "brak uprawnień do pliku lub folderu.";
const char *const kReadOnly = "dysk jest tylko do odczytu.";
const char *const kIoError = "błąd odczytu lub zapisu na dysku.";
const char *const kTooBig = "plik przekracza największy rozmiar dozwolony w tym miejscu.";
const char *const kNotFolder = "w miejscu folderu leży plik.";
const char *const kMissing = "plik lub folder nie istnieje.";
const char *const kOther = "nieoczekiwany błąd systemu plików (kod %1).";

bool isRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

// write(2) until everything is out, through interruptions and short writes.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Copies in (of total bytes) to out; 0 or the error code of the read or
// write that failed. Looks at control's flag between chunks and returns
// ECANCELED once it is set.
int copyContent(int in, int out, qint64 total, const nalu::WorkControl &control)
{
    QByteArray buffer(int(kChunk), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (control.cancelled())
            return ECANCELED;
        const ssize_t got = ::read(in, buffer.data(), kChunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (!writeAll(out, buffer.constData(), size_t(got)))
            return errno;
        done += got;
        control.report(done, total);
    }
}

} // namespace

QString partFileTemplate()
{
    return QStringLiteral(".nalu-XXXXXX");
}

bool isPartFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.nalu-[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

bool isBareName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString storedPath(const QString &folder, const QString &name)
{
    if (!isBareName(name))
        return QString();
    return nalu::joinPath(folder, name);
}

QString storableName(const QString &sourcePath)
{
    QString name = QFileInfo(sourcePath).fileName();
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return name;
}

QString numberedName(const QString &name, int n)
{
    if (n < 2)
        return name;
    const QString number = QStringLiteral(" (%1)").arg(n);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + number;
    return name.left(dot) + number + name.mid(dot);
}

QString freeName(const QString &name, const std::function<bool(const QString &candidate)> &taken)
{
    for (int n = 1; n <= kMaxNumbered; ++n) {
        const QString candidate = numberedName(name, n);
        // A part file's name would be taken for a copy cut short and removed.
        if (!isPartFileName(candidate) && !taken(candidate))
            return candidate;
    }
    return QString();
}

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isRealFolder(const QString &path)
{
    return isRealFolder(QFileInfo(path));
}

QString copyFailedText()
{
    return QString::fromUtf8(kCopyFailed);
}

QString copyFailedText(int errorCode)
{
    return copyFailedText() + QStringLiteral(": ") + copyFailureReason(errorCode);
}

// strerror speaks English; the common causes are told in Polish.
QString copyFailureReason(int errorCode)
{
    switch (errorCode) {
    case ENOSPC:
        return QString::fromUtf8(kNoSpace);
    case EDQUOT:
        return QString::fromUtf8(kQuota);
    case ENAMETOOLONG:
        return QString::fromUtf8(kNameTooLong);
    case EACCES:
    case EPERM:
        return QString::fromUtf8(kNoPermission);
    case EROFS:
        return QString::fromUtf8(kReadOnly);
    case EIO:
        return QString::fromUtf8(kIoError);
    case EFBIG:
        return QString::fromUtf8(kTooBig);
    case ENOTDIR:
        return QString::fromUtf8(kNotFolder);
    case ENOENT:
        return QString::fromUtf8(kMissing);
    default:
        return QString::fromUtf8(kOther).arg(errorCode);
    }
}

PartCopy copyToPartFile(const QString &source, const QString &folder, const nalu::WorkControl &control)
{
    PartCopy copy;
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        copy.error = errno;
        return copy;
    }
    struct stat status {};
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        copy.error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        return copy;
    }
    QByteArray part = QFile::encodeName(nalu::joinPath(folder, partFileTemplate()));
    const int out = ::mkostemp(part.data(), O_CLOEXEC);
    if (out < 0) {
        copy.error = errno;
        ::close(in);
        return copy;
    }
    const QString partPath = QFile::decodeName(part);
    setPartInUse(partPath, true);
    struct Release {
        const QString &path;
        bool keep = false;
        ~Release()
        {
            if (!keep)
                setPartInUse(path, false);
        }
    } release{partPath};
    int error = copyContent(in, out, qint64(status.st_size), control);
    if (error == 0 && ::fchmod(out, (status.st_mode & 0777) | S_IRUSR | S_IWUSR) != 0)
        error = errno;
    if (::close(out) != 0 && error == 0)
        error = errno;
    ::close(in);
    if (error != 0) {
        ::unlink(part.constData());
        control.stopIfCancelled();
        copy.error = error;
        return copy;
    }
    copy.path = partPath;
    release.keep = true; // in use until it is named
    return copy;
}

int renameOver(const QString &from, const QString &to)
{
    setPartInUse(from, false);
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return 0;
    return errno;
}

int renameFresh(const QString &from, const QString &to)
{
    setPartInUse(from, false);
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;
    // A file system that cannot rename without replacing: a hard link
    // refuses a taken name as well; where links are not kept either, the
    // name is checked just before.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    if (occupied(to))
        return EEXIST;
    return renameOver(from, to);
}

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    if (!occupied(path))
        return true;
    if (!isRealFolder(info))
        return QFile::remove(path); // unlinks a link; its target stays
    bool all = true;
    const QFileInfoList entries = QDir(path).entryInfoList(kEverything);
    for (const QFileInfo &entry : entries)
        all = removeTree(entry.filePath()) && all;
    return QDir().rmdir(path) && all;
}

void removeItemFolders(qint64 itemId)
{
    removeTree(nalu::itemPhotoDir(itemId));
    removeTree(nalu::itemDocumentDir(itemId));
}

QString setAsideFolder(const QString &path, const QString &what)
{
    if (!occupied(path))
        return QString();
    // An empty folder holds nothing to keep.
    if (isRealFolder(path) && QDir(path).isEmpty(kEverything) && QDir().rmdir(path))
        return QString();
    const QString base = path + QStringLiteral(".poprzedni-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QString target = base;
    for (int n = 2; occupied(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    // rename() moves a link as a link.
    if (const int error = renameOver(path, target)) {
        const QString reason = qt_error_string(error);
        throw nalu::Error(QStringLiteral("Nie można przenieść %1 do %2: %3. Przedmiot nie został dodany.")
                              .arg(path, target, reason));
    }
    try {
        WriteLog(QStringLiteral("Przeniesiono %1 [%2] do [%3].").arg(what, path, target), nalu::logPath());
    } catch (const nalu::Error &) {
        // The user is told where the files went in any case.
    }
    return target;
}

void removePartFiles(const QString &folder, const std::function<QSet<QString>()> &named)
{
    if (!isRealFolder(folder))
        return;
    QFileInfoList parts;
    const QFileInfoList entries = QDir(folder).entryInfoList(kEverything);
    for (const QFileInfo &entry : entries) {
        if (isPartFileName(entry.fileName()) && entry.isFile() && !entry.isSymLink())
            parts << entry;
    }
    if (parts.isEmpty())
        return;
    // A file the user stored under such a name is theirs, not a left-over.
    const QSet<QString> kept = named();
    for (const QFileInfo &part : parts) {
        if (!kept.contains(part.fileName()) && !isPartInUse(part.filePath()))
            QFile::remove(part.filePath());
    }
}

QList<qint64> itemFolderIds(const QString &root, const std::function<QString(qint64)> &folderOf)
{
    QList<qint64> ids;
    // One entry at a time: a folder of a million items is never held as a list of names.
    QDirIterator entries(root, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        bool isId = false;
        const qint64 id = entry.fileName().toLongLong(&isId);
        if (isId && isRealFolder(entry) && folderOf(id) == entry.filePath())
            ids << id;
    }
    return ids;
}

} // namespace itemfolder
