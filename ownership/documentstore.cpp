#include "ownership/documentstore.h"
#include "core/error.h"
#include "core/paths.h"
#include "photos/photofolder.h"
#include "photos/photostore.h"
#include "storage/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

namespace ownership {

namespace {

constexpr int kMaxNumbered = 10000;
// A PDF ends with "%%EOF" within its last kilobyte; a file cut short does not.
constexpr qint64 kPdfTail = 1024;

constexpr QDir::Filters kEverything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isRealFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

QSet<QString> recordNames(qint64 itemId)
{
    QSet<QString> names;
    for (const Document &document : documents(itemId))
        names.insert(document.fileName);
    return names;
}

bool isPdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(5) != "%PDF-")
        return false;
    const qint64 size = file.size();
    if (!file.seek(qMax<qint64>(0, size - kPdfTail)))
        return false;
    return file.readAll().contains("%%EOF");
}

void removePartFilesIn(qint64 itemId)
{
    const QString folder = nalu::itemDocumentDir(itemId);
    if (!isRealFolder(folder))
        return;
    QFileInfoList parts;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(kEverything)) {
        if (photos::isPartFileName(entry.fileName()) && entry.isFile() && !entry.isSymLink())
            parts << entry;
    }
    if (parts.isEmpty())
        return;
    const QSet<QString> named = recordNames(itemId);
    for (const QFileInfo &part : parts) {
        if (!named.contains(part.fileName()))
            QFile::remove(part.filePath());
    }
}

QString freeName(qint64 itemId, const QString &sourcePath)
{
    const QString folder = nalu::itemDocumentDir(itemId);
    QString base = QFileInfo(sourcePath).fileName();
    base.replace(QLatin1Char('\\'), QLatin1Char('_'));
    const QSet<QString> named = recordNames(itemId);
    for (int n = 1; n <= kMaxNumbered; ++n) {
        const QString candidate = photos::numberedName(base, n);
        if (photos::isPartFileName(candidate) || named.contains(candidate))
            continue;
        if (!occupied(nalu::joinPath(folder, candidate)))
            return candidate;
    }
    throw nalu::Error(QStringLiteral("Nie można zapisać dokumentu %1: w folderze %2 wszystkie nazwy od %1 do %3 są "
                                     "już zajęte.")
                          .arg(base, folder, photos::numberedName(base, kMaxNumbered)));
}

} // namespace

QString notDocumentText(const QString &name)
{
    return QStringLiteral("Wybrany plik nie jest dokumentem (PDF, JPEG, PNG, HEIC): ") + name;
}

QString notRemovedText(const QString &name)
{
    return QStringLiteral("Nie udało się usunąć pliku ") + name;
}

void requireDocument(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        throw nalu::Error(notDocumentText(name));
    if (isPdf(path))
        return;
    const QByteArray format = QImageReader(path).format();
    static const QSet<QByteArray> pictures{"jpeg", "png", "heic", "heif"};
    if (!pictures.contains(format))
        throw nalu::Error(notDocumentText(name));
    try {
        photos::requirePicture(path);
    } catch (const nalu::Error &) {
        throw nalu::Error(notDocumentText(name));
    }
}

QString documentPath(qint64 itemId, const QString &fileName)
{
    if (!photos::isBareName(fileName))
        return QString();
    return nalu::joinPath(nalu::itemDocumentDir(itemId), fileName);
}

DocumentOutcome addDocumentFile(qint64 itemId, const QString &sourcePath)
{
    requireDocument(sourcePath);
    db::requireWritable();
    const QString dokDir = nalu::dokDir();
    if (!occupied(dokDir))
        QDir().mkdir(dokDir);
    const QString folder = nalu::itemDocumentDir(itemId);
    if (!occupied(folder))
        QDir().mkdir(folder);
    removePartFilesIn(itemId);

    DocumentOutcome outcome;
    outcome.fileName = freeName(itemId, sourcePath);
    const QString target = nalu::joinPath(folder, outcome.fileName);
    const QString part = photos::copyToPartFile(sourcePath, folder);
    // QFile::rename never replaces a file that appeared under the name meanwhile.
    if (part.isEmpty() || !QFile::rename(part, target)) {
        if (!part.isEmpty())
            QFile::remove(part);
        outcome.notices << photos::copyFailedText();
        return outcome;
    }
    try {
        addDocument(itemId, outcome.fileName);
    } catch (...) {
        // Without its record the file would lie there unnamed.
        QFile::remove(target);
        throw;
    }
    outcome.stored = true;
    return outcome;
}

QStringList removeDocumentFile(qint64 itemId, const Document &document)
{
    db::requireWritable();
    removeDocument(document.id);
    // Like every command on the folder, this one clears part files left by
    // a copy cut short.
    removePartFilesIn(itemId);
    QStringList notices;
    const QString path = documentPath(itemId, document.fileName);
    if (path.isEmpty() || !occupied(path) || !isRealFolder(nalu::itemDocumentDir(itemId)))
        return notices;
    // Two records naming one file (a crafted or damaged database): the file
    // stays for the other.
    if (recordNames(itemId).contains(document.fileName))
        return notices;
    if (!QFile::remove(path))
        notices << notRemovedText(document.fileName);
    return notices;
}

void removeItemDocumentFolder(qint64 itemId)
{
    photos::removeTree(nalu::itemDocumentDir(itemId));
}

void removeAllDocumentPartFiles()
{
    const QFileInfoList entries =
        QDir(nalu::dokDir()).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        bool isId = false;
        const qint64 id = entry.fileName().toLongLong(&isId);
        if (isId && !entry.isSymLink() && nalu::itemDocumentDir(id) == entry.filePath())
            removePartFilesIn(id);
    }
}

} // namespace ownership
