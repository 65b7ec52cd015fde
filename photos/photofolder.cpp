#include "photos/photofolder.h"
#include "core/error.h"
#include "core/eventlog.h"
#include "core/paths.h"
#include "photos/photostore.h"
#include "photos/thumbnails.h"
#include "storage/photorecords.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstdio>

namespace photos {

namespace {

constexpr QDir::Filters kEverything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// lstat's view: a link counts as there even when it leads nowhere.
bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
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

bool removeTree(const QString &path)
{
    const QFileInfo info(path);
    if (!occupied(path))
        return true;
    if (!isRealFolder(info))
        return QFile::remove(path);   // unlinks a link; its target stays
    bool all = true;
    const QFileInfoList entries = QDir(path).entryInfoList(kEverything);
    for (const QFileInfo &entry : entries)
        all = removeTree(entry.filePath()) && all;
    return QDir().rmdir(path) && all;
}

QStringList itemPhotoNames(qint64 itemId)
{
    QStringList names;
    for (const QString &name : db::photoRecordNames(itemId)) {
        if (isBareName(name))
            names << name;
    }
    // Only read: a linked folder's names are the ones its thumbnails were made for.
    const QStringList inFolder = QDir(nalu::itemPhotoDir(itemId)).entryList(kEverything);
    for (const QString &name : inFolder) {
        if (!names.contains(name))
            names << name;
    }
    return names;
}

void removeItemFolder(qint64 itemId)
{
    removeTree(nalu::itemPhotoDir(itemId));
}

void forgetThumbnails(qint64 itemId, const QStringList &names)
{
    for (const QString &name : names) {
        const QString path = storedPath(itemId, name);
        if (!path.isEmpty())
            thumbnails::forget(path);
    }
}

QString setAsideText(const QString &from, const QString &to)
{
    return QStringLiteral("W miejscu folderu zdjęć nowego przedmiotu (%1) leżały już pliki, których ten przedmiot "
                          "nie dodał. Nic nie usunięto: przeniesiono je do %2.")
        .arg(from, to);
}

QString setAsideItemFolder(qint64 itemId)
{
    return setAsideFolder(nalu::itemPhotoDir(itemId), QStringLiteral("folder zdjęć"));
}

QString setAsideFolder(const QString &path, const QString &what)
{
    if (!occupied(path))
        return QString();
    // An empty folder holds nothing to keep.
    if (isRealFolder(QFileInfo(path)) && QDir(path).isEmpty(kEverything) && QDir().rmdir(path))
        return QString();
    const QString base = path + QStringLiteral(".poprzedni-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QString target = base;
    for (int n = 2; occupied(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    // rename() moves a link as a link.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        const QString reason = qt_error_string(errno);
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

void removePartFiles(qint64 itemId)
{
    const QString folder = nalu::itemPhotoDir(itemId);
    if (!isRealFolder(QFileInfo(folder)))
        return;
    QFileInfoList parts;
    const QFileInfoList entries = QDir(folder).entryInfoList(kEverything);
    for (const QFileInfo &entry : entries) {
        if (isPartFileName(entry.fileName()) && entry.isFile() && !entry.isSymLink())
            parts << entry;
    }
    if (parts.isEmpty())
        return;
    // A photo the user stored under such a name is a photo, not a left-over.
    const QSet<QString> named = db::photoRecordNames(itemId);
    for (const QFileInfo &part : parts) {
        if (!named.contains(part.fileName()))
            QFile::remove(part.filePath());
    }
}

void removeAllPartFiles()
{
    // One entry at a time: a photo folder of a million items is never held as a list.
    QDirIterator entries(nalu::fotoDir(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        bool isId = false;
        const qint64 id = entry.fileName().toLongLong(&isId);
        if (isId && isRealFolder(entry) && nalu::itemPhotoDir(id) == entry.filePath())
            removePartFiles(id);
    }
}

} // namespace photos
