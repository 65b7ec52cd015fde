/*
 * Puts a checked copy in the place of the data folder and leaves enough on disk for the next start
 * to finish or undo a swap that was cut short. swapDataFolder() marks the copy and exchanges the
 * two folders; settle() then gives the old data its lasting name. recoverInterruptedRestore()
 * tells from the mark and the folder names how far an earlier run got. Run it before the data
 * folder is created and before removeRestoreLeftovers(), which deletes staging folders that the
 * data folder's mark does not name.
 */
#include "core/folderswap.h"
#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nalu {

namespace {

FileChangeHook &hook()
{
    static FileChangeHook h = nullptr;
    return h;
}

// Inside a checked copy: the copy's own folder name, written once it is whole.
// After the exchange it lies in the data folder and names the folder that
// then holds the data from before.
const char *const kMarkName = ".nalu-przywracanie";

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString parentOf(const QString &dataDir)
{
    return QFileInfo(dataDir).absolutePath();
}

// A path ending in a slash has an empty fileName(), so folders have to come without one.
QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// lstat() looks at the entry itself, so a link to a folder is refused like a missing path, a file
// or another user's folder.
bool isOwnRealFolder(const QString &path)
{
    struct stat st;
    return lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// A rename or a new file is sure to survive a power cut only once the folder holding it is synced.
bool syncFolder(const QString &folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The hook runs before the call, so on failure errno is that of rename() when the caller builds
// its message.
bool renameFolder(const QString &from, const QString &to)
{
    beforeFileChange("rename");
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

QString markPath(const QString &folder)
{
    return QDir(folder).filePath(QString::fromLatin1(kMarkName));
}

// The folder name a mark holds; empty when there is none or it names nothing
// that could be ours.
QString readMark(const QString &folder, const QString &dataDir)
{
    QFile mark(markPath(folder));
    if (!mark.open(QIODevice::ReadOnly))
        return QString();
    const QString name = QString::fromUtf8(mark.read(4096)).trimmed();
    // settle() joins this name to the parent folder, so it must be a plain sibling name. With a
    // data folder "nalu", "nalu-przywracanie-1" is accepted and "nalu-przywracanie-1/x" gives an
    // empty string.
    if (!name.startsWith(nameOf(restoreStagingPrefix(dataDir))) || name.contains(QLatin1Char('/')))
        return QString();
    return name;
}

// True only when the name is written, synced and closed and the folder is synced as well, since
// swapDataFolder() must not exchange anything before the mark is on the disk.
bool writeMark(const QString &folder)
{
    const QByteArray name = nameOf(folder).toUtf8();
    beforeFileChange("mark");
    const int fd = ::open(native(markPath(folder)).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, name.constData(), size_t(name.size())) == name.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok && syncFolder(folder);
}

// Failure is not reported. A mark left behind is found again at the next start, where settle()
// sees no folder of that name and just tries to remove the mark again.
void removeMark(const QString &folder)
{
    beforeFileChange("unmark");
    QFile::remove(markPath(folder));
    syncFolder(folder);
}

QString freePreviousName(const QString &dataDir, const QDateTime &now)
{
    const QString base = previousDataPrefix(dataDir) + now.toString(QStringLiteral("yyyy-MM-dd"));
    QString previous = base;
    // With the first name taken, the tries go on with "-2", "-3" and so on. isSymLink() catches a
    // link whose target is gone, for which exists() is false.
    for (int n = 2; QFileInfo::exists(previous) || QFileInfo(previous).isSymLink(); ++n)
        previous = base + QLatin1Char('-') + QString::number(n);
    return previous;
}

// The siblings of the data folder whose names start with prefix, real folders
// of this user.
QStringList siblings(const QString &dataDir, const QString &prefix)
{
    QStringList found;
    const QDir parent(parentOf(dataDir));
    const QString start = nameOf(prefix);
    // Hidden entries count because a data folder whose name starts with a dot has siblings that do
    // too.
    for (const QString &name : parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name.startsWith(start) && isOwnRealFolder(parent.filePath(name)))
            found << parent.filePath(name);
    }
    return found;
}

// The one renamed last: a rename sets a folder's change time.
QString newestByChange(const QStringList &folders)
{
    QString newest;
    struct timespec best {};
    for (const QString &folder : folders) {
        struct stat st;
        if (lstat(native(folder).constData(), &st) != 0)
            continue;
        if (newest.isEmpty() || st.st_ctim.tv_sec > best.tv_sec
            || (st.st_ctim.tv_sec == best.tv_sec && st.st_ctim.tv_nsec > best.tv_nsec)) {
            newest = folder;
            best = st.st_ctim;
        }
    }
    return newest;
}

// After the exchange: the data from before gets its lasting name and the mark
// goes. Returns where the data from before lies (empty when it had already
// been named).
QString settle(const QString &dataDir, const QDateTime &now)
{
    const QString name = readMark(dataDir, dataDir);
    QString previous;
    if (!name.isEmpty()) {
        const QString old = QDir(parentOf(dataDir)).filePath(name);
        if (isOwnRealFolder(old)) {
            previous = freePreviousName(dataDir, now);
            // The rename comes before removeMark(). Were the mark gone first, a cut here would
            // leave the old data under a staging name, and removeRestoreLeftovers() would delete
            // it.
            if (!renameFolder(old, previous))
                return old; // the mark stays: the next start tries again
            syncFolder(parentOf(dataDir));
        }
    }
    removeMark(dataDir);
    return previous;
}

} // namespace

void setFileChangeHook(FileChangeHook h)
{
    hook() = h;
}

void beforeFileChange(const char *what)
{
    if (hook())
        hook()(what);
}

// The staging folder lies beside the data folder: for "/srv/nalu" the prefix is
// "/srv/nalu-przywracanie-". Sharing one parent lets a rename swap it in.
QString restoreStagingPrefix(const QString &dataDir)
{
    return QFileInfo(dataDir).absoluteFilePath() + QStringLiteral("-przywracanie-");
}

QString previousDataPrefix(const QString &dataDir)
{
    return QFileInfo(dataDir).absoluteFilePath() + QStringLiteral("-przed-przywroceniem-");
}

QString backupWorkPrefix()
{
    return QStringLiteral(".nalu-kopia-");
}

// Needs a complete stagingDir that lies beside dataDir and whose name starts with
// restoreStagingPrefix(): the exchange uses only the last parts of both paths, and readMark()
// ignores other names. Returns the folder that holds the old data afterwards.
QString swapDataFolder(const QString &stagingDir, const QString &dataDir, const QDateTime &now)
{
    // The log goes on where the program works; the copy taken along is a
    // convenience, so its failure stops nothing.
    const QString log = QDir(dataDir).filePath(QStringLiteral("nalu.log"));
    if (QFileInfo(log).isFile() && !QFileInfo(log).isSymLink()) {
        beforeFileChange("copy log");
        QFile::copy(log, QDir(stagingDir).filePath(QStringLiteral("nalu.log")));
    }
    // Written before the exchange, so that the mark arrives in the data folder together with the
    // copy and shows a later start that settle() is still due.
    if (!writeMark(stagingDir))
        throw Error(QStringLiteral("Nie można zapisać znacznika w folderze %1: %2").arg(stagingDir, systemText(errno)));

    const QString parent = parentOf(dataDir);
    const int parentFd = ::open(native(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        throw Error(QStringLiteral("Nie można otworzyć folderu %1: %2").arg(parent, systemText(errno)));
    beforeFileChange("exchange");
    // RENAME_EXCHANGE swaps both names in one step, so there is no moment without a data folder.
    int rc = ::renameat2(parentFd, native(nameOf(stagingDir)).constData(), parentFd, native(nameOf(dataDir)).constData(),
                         RENAME_EXCHANGE);
    const int exchangeError = errno;
    ::close(parentFd);
    if (rc != 0 && (exchangeError == EINVAL || exchangeError == ENOSYS || exchangeError == EOPNOTSUPP)) {
        // A file system that cannot exchange: two renames. The mark lets a
        // start after a cut between them put the checked copy in place.
        const QString previous = freePreviousName(dataDir, now);
        if (!renameFolder(dataDir, previous))
            throw Error(QStringLiteral("Nie można przenieść folderu %1 do %2: %3").arg(dataDir, previous, systemText(errno)));
        if (!renameFolder(stagingDir, dataDir)) {
            // Kept for the message, because putting the old folder back can overwrite errno.
            const int e = errno;
            ::rename(native(previous).constData(), native(dataDir).constData());
            throw Error(QStringLiteral("Nie można przenieść folderu %1 do %2: %3").arg(stagingDir, dataDir, systemText(e)));
        }
        syncFolder(parent);
        removeMark(dataDir);
        return previous;
    }
    if (rc != 0)
        throw Error(QStringLiteral("Nie można zamienić folderów %1 i %2: %3").arg(stagingDir, dataDir, systemText(exchangeError)));
    syncFolder(parent);
    const QString previous = settle(dataDir, now);
    // When settle() moved nothing, the old data lies where the exchange put it, under the staging
    // name.
    return previous.isEmpty() ? stagingDir : previous;
}

QString freshFolderPrefix(const QString &dataDir)
{
    return QFileInfo(dataDir).absoluteFilePath() + QStringLiteral("-pusty-");
}

// Decides by what lies on the disk. Without a data folder, a copy whose mark holds its own name is
// moved in, or else the newest folder of earlier data is moved back. With a marked data folder,
// the exchange was done and settle() completes it. Otherwise the result is returned as it was
// made. Throws when moving a folder into or out of the data folder's place fails, so the caller
// does not go on to create an empty one.
Recovery recoverInterruptedRestore(const QString &dataDir, const QDateTime &now,
                                   const std::function<bool(const QString &folder)> &isFresh)
{
    Recovery result;
    const QString parent = parentOf(dataDir);
    struct stat st;
    bool present = lstat(native(dataDir).constData(), &st) == 0;
    // An earlier version cut between its two renames, then started again and
    // made an empty data folder: the checked copy and the data from before
    // still lie beside it. A completed restore leaves no copy beside, so an
    // empty inventory that was restored is not taken for this.
    QString freshAside;
    // The folder must be unmarked and have both kinds of sibling before isFresh() is asked; an
    // empty function switches this case off.
    if (present && S_ISDIR(st.st_mode) && isFresh && !QFileInfo::exists(markPath(dataDir))
        && !siblings(dataDir, restoreStagingPrefix(dataDir)).isEmpty()
        && !siblings(dataDir, previousDataPrefix(dataDir)).isEmpty() && isOwnRealFolder(dataDir) && isFresh(dataDir)) {
        const QString base = freshFolderPrefix(dataDir) + now.toString(QStringLiteral("yyyy-MM-dd"));
        freshAside = base;
        for (int n = 2; QFileInfo::exists(freshAside) || QFileInfo(freshAside).isSymLink(); ++n)
            freshAside = base + QLatin1Char('-') + QString::number(n);
        if (!renameFolder(dataDir, freshAside)) {
            throw Error(QStringLiteral("Folder danych %1 jest pusty, a obok niego leżą dane przerwanego "
                                       "przywracania z kopii. Nie udało się przenieść pustego folderu do %2: %3. "
                                       "Przenieś go i uruchom program ponownie.")
                            .arg(dataDir, freshAside, systemText(errno)));
        }
        syncFolder(parent);
        // From here the folder counts as missing, and the block below brings the data back.
        present = false;
    }
    const QString freshNote = freshAside.isEmpty()
        ? QString()
        : QStringLiteral(" Pusty folder danych utworzony po przerwaniu przeniesiono do %1.").arg(freshAside);
    if (!present) {
        // A checked copy whose mark names itself was about to be swapped in.
        QString copy;
        for (const QString &staging : siblings(dataDir, restoreStagingPrefix(dataDir))) {
            // A copy without this mark was not made ready for the swap and is passed over.
            if (readMark(staging, dataDir) == nameOf(staging))
                copy = staging;
        }
        const QStringList previous = siblings(dataDir, previousDataPrefix(dataDir));
        const QString from = copy.isEmpty() ? newestByChange(previous) : copy;
        if (from.isEmpty())
            return result;
        if (!renameFolder(from, dataDir)) {
            throw Error(QStringLiteral("Nie ma folderu danych %1, a obok niego leżą dane przerwanego przywracania "
                                       "z kopii (%2). Nie udało się ich przenieść: %3. Program nie utworzy "
                                       "pustego folderu danych; przenieś folder %2 do %1 i uruchom program ponownie.")
                            .arg(dataDir, from, systemText(errno))
                        + freshNote);
        }
        syncFolder(parent);
        if (!copy.isEmpty()) {
            removeMark(dataDir);
            result.kind = Recovery::Kind::Finished;
            result.message = QStringLiteral("Przywracanie danych z kopii zostało przerwane przed końcem; dokończono je. "
                                            "Dane pochodzą z kopii, poprzednie dane są w folderze %1.")
                                 .arg(newestByChange(previous));
        } else {
            result.kind = Recovery::Kind::Undone;
            result.message = QStringLiteral("Przywracanie danych z kopii zostało przerwane przed końcem. "
                                            "Przywrócono dane sprzed niego z folderu %1.")
                                 .arg(from);
        }
        result.message += freshNote;
        return result;
    }
    if (!S_ISDIR(st.st_mode) || !QFileInfo::exists(markPath(dataDir)))
        return result;
    QString previous = settle(dataDir, now);
    result.kind = Recovery::Kind::Finished;
    result.message = QStringLiteral("Przywracanie danych z kopii zostało przerwane przed końcem; dokończono je.");
    if (!previous.isEmpty())
        result.message += QStringLiteral(" Poprzednie dane zachowano w folderze %1.").arg(previous);
    return result;
}

QStringList removeRestoreLeftovers(const QString &dataDir)
{
    QStringList removed;
    // The folder the mark names holds the old data when settle() could not rename it, so it is not
    // a leftover and must stay.
    const QString keep = readMark(dataDir, dataDir);
    for (const QString &staging : siblings(dataDir, restoreStagingPrefix(dataDir))) {
        if (!keep.isEmpty() && nameOf(staging) == keep)
            continue;
        beforeFileChange("remove copy");
        QDir(staging).removeRecursively();
        removed << staging;
    }
    const QDir data(dataDir);
    // NoSymLinks and isOwnRealFolder() keep the recursive delete to real folders of this user.
    for (const QString &name : data.entryList({backupWorkPrefix() + QLatin1Char('*')},
                                              QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString work = data.filePath(name);
        if (!isOwnRealFolder(work))
            continue;
        beforeFileChange("remove work folder");
        QDir(work).removeRecursively();
        removed << work;
    }
    return removed;
}

QString encryptionWorkPrefix()
{
    return QStringLiteral(".nalu-szyfrowanie-");
}

QString decryptionWorkPrefix()
{
    return QStringLiteral(".nalu-odszyfrowanie-");
}

// Looks in the parent of the data folder, unlike the search for backup work folders, which lie
// inside it. No mark is consulted, so it must not run while such work is under way.
QStringList removeEncryptionLeftovers(const QString &dataDir)
{
    QStringList removed;
    const QDir beside = QFileInfo(dataDir).absoluteDir();
    const QStringList patterns{encryptionWorkPrefix() + QLatin1Char('*'), decryptionWorkPrefix() + QLatin1Char('*')};
    for (const QString &name :
         beside.entryList(patterns, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString work = beside.filePath(name);
        if (!isOwnRealFolder(work))
            continue;
        QDir(work).removeRecursively();
        removed << work;
    }
    return removed;
}

} // namespace nalu
