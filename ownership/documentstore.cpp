/*
 * Checks a chosen file, places a copy of it in the item's folder and keeps that folder in step
 * with the database records. Adding runs in a fixed order around one DocumentPlan: planDocument
 * checks the file and picks the name, copyDocument places it, and recordDocument writes the
 * record, taking the file back if that fails. Removal runs the other way, record first and file
 * second, so a failure in between leaves a spare file rather than a record that points at nothing.
 */
#include "ownership/documentstore.h"
#include "core/error.h"
#include "core/paths.h"
#include "itemfolder/itemfolder.h"
#include "itemfolder/picturecheck.h"
#include "storage/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

namespace ownership {

namespace {

// A PDF ends with "%%EOF" within its last kilobyte; a file cut short does not.
constexpr qint64 kPdfTail = 1024;

using itemfolder::isRealFolder;
using itemfolder::occupied;

QSet<QString> recordNames(qint64 itemId)
{
    QSet<QString> names;
    for (const db::ownership::Document &document : db::ownership::documents(itemId))
        names.insert(document.fileName);
    return names;
}

bool isPdf(const QString &path)
{
    QFile file(path);
    // A file shorter than five bytes gives a shorter read, which fails the comparison as well.
    if (!file.open(QIODevice::ReadOnly) || file.read(5) != "%PDF-")
        return false;
    const qint64 size = file.size();
    // Only the tail is read, so a large file is not loaded whole. For 5000 bytes it starts at
    // 3976; for 300 bytes the difference is negative and the start is 0.
    if (!file.seek(qMax<qint64>(0, size - kPdfTail)))
        return false;
    return file.readAll().contains("%%EOF");
}

void removePartFilesIn(qint64 itemId)
{
    itemfolder::removePartFiles(nalu::itemDocumentDir(itemId), [itemId] { return recordNames(itemId); });
}

// Makes a folder where nothing lies; true when it was made here.
bool makeFolder(const QString &path)
{
    // False also covers a folder that was already there, so it is no sign of failure. mkdir makes
    // a single level, which is why copyDocument makes the dok folder before the item's folder.
    return !occupied(path) && QDir().mkdir(path);
}

QString freeName(qint64 itemId, const QString &sourcePath)
{
    const QString folder = nalu::itemDocumentDir(itemId);
    const QString base = itemfolder::storableName(sourcePath);
    const QSet<QString> named = recordNames(itemId);
    // A name counts as taken when a record uses it, even if its file is gone; otherwise two
    // records would come to share one file.
    const QString name = itemfolder::freeName(base, [&](const QString &candidate) {
        return named.contains(candidate) || occupied(nalu::joinPath(folder, candidate));
    });
    if (!name.isEmpty())
        return name;
    throw nalu::Error(QStringLiteral("Nie można zapisać dokumentu %1: w folderze %2 wszystkie nazwy od %1 do %3 są "
                                     "już zajęte.")
                          .arg(base, folder, itemfolder::numberedName(base, itemfolder::kMaxNumbered)));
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
    // A file the reader cannot recognise gives an empty format, which is not in the set and is
    // refused with the rest.
    const QByteArray format = QImageReader(path).format();
    static const QSet<QByteArray> pictures{"jpeg", "png", "heic", "heif"};
    if (!pictures.contains(format))
        throw nalu::Error(notDocumentText(name));
    // Recognising the format needs only the start of the file, so a picture cut short gets this
    // far and is stopped by the full decode.
    if (!itemfolder::decodesWhole(path))
        throw nalu::Error(notDocumentText(name));
}

QString documentPath(qint64 itemId, const QString &fileName)
{
    return itemfolder::storedPath(nalu::itemDocumentDir(itemId), fileName);
}

QString addDocumentFile(qint64 itemId, const QString &sourcePath)
{
    const DocumentPlan plan = planDocument(itemId, sourcePath);
    copyDocument(plan);
    recordDocument(plan);
    return plan.fileName;
}

DocumentPlan planDocument(qint64 itemId, const QString &sourcePath)
{
    // The order matters: nothing in the folder is touched until the file is accepted and the
    // database is known to be writable.
    requireDocument(sourcePath);
    db::requireWritable();
    removePartFilesIn(itemId);
    DocumentPlan plan;
    plan.itemId = itemId;
    plan.sourcePath = sourcePath;
    plan.fileName = freeName(itemId, sourcePath);
    return plan;
}

void copyDocument(const DocumentPlan &plan, const nalu::WorkControl &control)
{
    const QString dokDir = nalu::dokDir();
    const bool madeDokDir = makeFolder(dokDir);
    const QString folder = nalu::itemDocumentDir(plan.itemId);
    const bool madeFolder = makeFolder(folder);

    itemfolder::PartCopy part;
    try {
        part = itemfolder::copyToPartFile(plan.sourcePath, folder, control);
    } catch (const nalu::Cancelled &) {
        // Only the folders made for this copy, and only while empty.
        if (madeFolder)
            QDir().rmdir(folder);
        // The inner folder goes first, since rmdir fails on a folder that still holds something.
        // The same rule keeps a folder into which other files have come meanwhile.
        if (madeDokDir)
            QDir().rmdir(dokDir);
        throw;
    }
    // A file that appeared under the name meanwhile is never replaced.
    const QString target = nalu::joinPath(folder, plan.fileName);
    // An empty part.path means the copy itself failed and part.error tells why; otherwise the
    // number comes from the rename, with 0 for success.
    const int error = part.path.isEmpty() ? part.error : itemfolder::renameFresh(part.path, target);
    if (error != 0) {
        if (!part.path.isEmpty())
            QFile::remove(part.path);
        throw CopyFailed(itemfolder::copyFailedText(error));
    }
}

// Call it only after copyDocument has returned for the same plan, because a failure here deletes
// the file lying under plan.fileName.
void recordDocument(const DocumentPlan &plan)
{
    try {
        db::ownership::addDocument(plan.itemId, plan.fileName);
    } catch (...) {
        // Without its record the file would lie there unnamed.
        QFile::remove(nalu::joinPath(nalu::itemDocumentDir(plan.itemId), plan.fileName));
        throw;
    }
}

QStringList removeDocumentFile(qint64 itemId, const db::ownership::Document &document)
{
    db::requireWritable();
    db::ownership::removeDocument(document.id);
    // Like every command on the folder, this one clears part files left by
    // a copy cut short.
    removePartFilesIn(itemId);
    QStringList notices;
    const QString path = documentPath(itemId, document.fileName);
    // A file that is already gone needs no notice: the record was all there was to remove.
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

void removeAllDocumentPartFiles()
{
    for (const qint64 id : itemfolder::itemFolderIds(nalu::dokDir(), nalu::itemDocumentDir))
        removePartFilesIn(id);
}

} // namespace ownership
