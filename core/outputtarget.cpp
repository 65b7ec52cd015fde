/*
 * Tells whether a file about to be written would land in the data folder or in a restore's folder
 * beside it, and gives the refusal text, empty when neither is the case. The target is followed
 * through its links to the path a write would reach, even when that does not exist yet, and then
 * compared as text with the data folder as written and as resolved. Nothing is created or changed
 * on the way.
 */
#include "core/outputtarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace nalu {

namespace {

// As the kernel gives up on a path: more links than this is a loop.
constexpr int kMaxLinks = 40;

// These must match the prefixes that core/folderswap.h describes for checked copies and previous
// data, or their folders go unrecognised here.
const char *const kStagingMarks[] = {"-przywracanie-", "-przed-przywroceniem-"};

QString realPath(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return QString();
    return QFile::decodeName(buffer);
}

// The real path of a folder that may not exist yet: its longest existing
// beginning resolved, the rest added as written.
QString resolvedFolder(const QString &folder)
{
    QString existing = QDir::cleanPath(folder);
    QString rest;
    for (;;) {
        const QString real = realPath(existing);
        if (!real.isEmpty())
            return rest.isEmpty() ? real : QDir::cleanPath(real + QLatin1Char('/') + rest);
        const int slash = int(existing.lastIndexOf(QLatin1Char('/')));
        // No shorter beginning is left to try, so a missing /new comes back as written.
        if (slash <= 0)
            return QDir::cleanPath(folder);
        rest = rest.isEmpty() ? existing.mid(slash + 1) : existing.mid(slash + 1) + QLatin1Char('/') + rest;
        existing = existing.left(slash);
    }
}

QString linkText(const QString &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
    if (length < 0)
        return QString();
    return QFile::decodeName(QByteArray(buffer, int(length)));
}

bool isWithin(const QString &path, const QString &folder)
{
    // An empty folder would otherwise match every absolute path by its leading slash.
    if (folder.isEmpty())
        return false;
    if (folder == QLatin1String("/"))
        return true;
    // The added slash keeps /a/data2 from counting as inside /a/data.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

// Follows the last name by hand because realpath fails on a link whose target is missing, although
// writing through such a link can create that target.
QString resolvedOutputPath(const QString &target)
{
    QString path = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    for (int links = 0; links <= kMaxLinks; ++links) {
        const QFileInfo info(path);
        const QString folder = resolvedFolder(info.absolutePath());
        const QString name = info.fileName();
        const QString here = folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
        struct stat status {};
        if (::lstat(QFile::encodeName(here).constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return here;
        const QString next = linkText(here);
        if (next.isEmpty())
            return here;
        // A relative link counts from the folder that holds it: out.csv in /home/a pointing to
        // ../b/x.csv gives /home/b/x.csv.
        path = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : folder + QLatin1Char('/') + next);
    }
    return path;
}

QString outputInDataText(const QString &target, const QString &folder)
{
    return QStringLiteral("Nie można zapisać pliku %1 w folderze danych programu (%2): zniszczyłoby to zapisane dane. "
                          "Wybierz inne miejsce, na przykład folder Dokumenty.")
        .arg(target, folder);
}

QString outputTargetProblem(const QString &target, const QString &dataDir)
{
    const QString resolved = resolvedOutputPath(target);
    const QString data = QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    // The data folder as written and as it really is (home may be a link,
    // or the data folder itself).
    for (const QString &folder : {data, resolvedFolder(data)}) {
        if (isWithin(resolved, folder))
            return outputInDataText(target, folder);
    }
    // The restore's folders beside it, whether they exist now or not.
    const QFileInfo dataInfo(data);
    const QString parent = resolvedFolder(dataInfo.absolutePath());
    if (isWithin(resolved, parent) && resolved != parent) {
        // For data in /home/a/nalu, the target /home/a/nalu-przywracanie-1/x.db leaves
        // nalu-przywracanie-1/x.db, whose first part is tested against the marks. A root parent is
        // itself the slash, so only one character is skipped.
        const QString below = resolved.mid(parent == QLatin1String("/") ? 1 : parent.size() + 1);
        const QString first = below.section(QLatin1Char('/'), 0, 0);
        for (const char *mark : kStagingMarks) {
            if (first.startsWith(dataInfo.fileName() + QLatin1String(mark)))
                return outputInDataText(target, QDir(parent).filePath(first));
        }
    }
    return QString();
}

} // namespace nalu
