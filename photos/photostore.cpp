#include "photos/photostore.h"
#include "core/error.h"
#include "core/paths.h"
#include "itemfolder/itemfolder.h"
#include "itemfolder/picturecheck.h"
#include "photos/photofolder.h"
#include "storage/photorecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVariant>
#include <functional>

namespace photos {

namespace {

constexpr qint64 kChunk = 1 << 20;

bool sameContent(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        const QByteArray ca = fa.read(kChunk);
        if (ca.isEmpty() || ca != fb.read(kChunk))
            return false;
    }
    return fb.atEnd();
}

bool sameFile(const QString &a, const QString &b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

enum class Placing {
    Share,     // the item's folder already holds this very picture under the name
    Fresh,     // nothing lies under the name yet
    Overwrite, // the slot's own photo lies under the name, and no other slot names it
    Leftover,  // a file no record names lies under the name
};

struct Placement {
    QString name;
    Placing how = Placing::Fresh;
};

// Finds the name under which the source is stored: its own bare name, or
// "name (2).ext", ... when another slot of the item names that one for a
// different picture (or names it while its file is missing). The
// placeholder's name is never used: a slot showing it counts as empty.
Placement choosePlacement(qint64 itemId, qint32 slot, const QString &source)
{
    const QString folder = nalu::itemPhotoDir(itemId);
    const QString base = itemfolder::storableName(source);
    // The names the item's records give, read once for every candidate name.
    const db::SlotRecordNames records = db::photoRecordNamesBySlot(itemId, slot);
    // Through a linked folder a file under the name may belong to anything
    // the link leads to: it is never replaced there, only added beside.
    const bool linked = QFileInfo(folder).isSymLink();
    for (int n = 1; n <= itemfolder::kMaxNumbered; ++n) {
        const QString candidate = itemfolder::numberedName(base, n);
        // A part file's name would be taken for a copy cut short and removed.
        if (isPlaceholderName(candidate) || itemfolder::isPartFileName(candidate))
            continue;
        const QString target = nalu::joinPath(folder, candidate);
        const QFileInfo info(target);
        const bool namedElsewhere = records.otherSlots.contains(candidate);
        if (info.exists()) {
            if (!info.isFile())
                continue;
            if (sameFile(source, target) || sameContent(source, target))
                return {candidate, Placing::Share};
            if (namedElsewhere || linked)
                continue;
            return {candidate, records.thisSlot.contains(candidate) ? Placing::Overwrite : Placing::Leftover};
        }
        if (!namedElsewhere)
            return {candidate, Placing::Fresh};
    }
    throw nalu::Error(noFreeNameText(base, itemfolder::numberedName(base, itemfolder::kMaxNumbered), folder));
}

struct RecordStep {
    std::function<void(const QString &name)> write; // throws nalu::Error
    std::function<void()> undo;                     // best effort, after write succeeded
};

[[noreturn]] void copyFailed(int error)
{
    throw CopyFailed(itemfolder::copyFailedText(error));
}

// The file step and the record step in the order that keeps them in agreement
// whichever of them fails.
SlotOutcome store(qint64 itemId, const QString &source, const Placement &placement, const RecordStep &record)
{
    const QString folder = nalu::itemPhotoDir(itemId);
    const QString target = nalu::joinPath(folder, placement.name);
    SlotOutcome outcome;
    outcome.fileName = placement.name;

    switch (placement.how) {
    case Placing::Share:
        record.write(placement.name);
        break;
    case Placing::Fresh:
    case Placing::Leftover: {
        // A leftover file that no record names is replaced before the record
        // is written, so that a program stopped in between leaves no record
        // naming a picture that was never chosen.
        const itemfolder::PartCopy part = itemfolder::copyToPartFile(source, folder);
        if (part.path.isEmpty())
            copyFailed(part.error);
        const int error = placement.how == Placing::Fresh ? itemfolder::renameFresh(part.path, target)
                                                          : itemfolder::renameOver(part.path, target);
        if (error != 0) {
            QFile::remove(part.path);
            copyFailed(error);
        }
        try {
            record.write(placement.name);
        } catch (...) {
            QFile::remove(target);
            throw;
        }
        break;
    }
    case Placing::Overwrite: {
        // The file under the name stays until the record is written, so a
        // failed statement leaves it as it was.
        const itemfolder::PartCopy part = itemfolder::copyToPartFile(source, folder);
        if (part.path.isEmpty())
            copyFailed(part.error);
        try {
            record.write(placement.name);
        } catch (...) {
            QFile::remove(part.path);
            throw;
        }
        if (const int error = itemfolder::renameOver(part.path, target)) {
            QFile::remove(part.path);
            record.undo();
            copyFailed(error);
        }
        break;
    }
    }
    return outcome;
}

void removeOldFile(qint64 itemId, qint32 slot, const QString &oldName, SlotOutcome &outcome)
{
    const QString oldPath = storedPath(itemId, oldName);
    if (oldPath.isEmpty() || !QFileInfo::exists(oldPath))
        return;
    // Nothing is removed through a linked folder.
    if (QFileInfo(nalu::itemPhotoDir(itemId)).isSymLink())
        return;
    if (chkFilename(itemId, slot, oldName))
        return;
    if (!QFile::remove(oldPath))
        outcome.notices << oldFileNotRemovedText(oldName);
}

} // namespace

QString noFreeNameText(const QString &first, const QString &last, const QString &folder)
{
    return QStringLiteral("Nie można zapisać zdjęcia %1: w folderze %2 wszystkie nazwy od %1 do %3 są już zajęte "
                          "przez inne zdjęcia.")
        .arg(first, folder, last);
}

QString oldFileNotRemovedText(const QString &name)
{
    return QStringLiteral("Brak pliku ") + name;
}

QString notPictureText(const QString &name)
{
    return QStringLiteral("Wybrany plik nie jest obrazem: ") + name;
}

QString storedPath(qint64 itemId, const QString &name)
{
    return itemfolder::storedPath(nalu::itemPhotoDir(itemId), name);
}

bool isPlaceholderName(const QString &name)
{
    return name.compare(QLatin1String(nalu::placeholderName()), Qt::CaseInsensitive) == 0;
}

void prepareFolders(qint64 itemId)
{
    const QString fotoDir = nalu::fotoDir();
    if (!QFileInfo::exists(fotoDir))
        QDir().mkdir(fotoDir);
    const QString itemDir = nalu::itemPhotoDir(itemId);
    if (!QFileInfo::exists(itemDir))
        QDir().mkdir(itemDir);
    removePartFiles(itemId);
}

void requirePicture(const QString &path)
{
    if (!itemfolder::decodesWhole(path))
        throw nalu::Error(notPictureText(QFileInfo(path).fileName()));
}

bool chkFilename(qint64 dataId, qint32 imageOrder, const QString &filename)
{
    return db::namedByOtherSlot(dataId, imageOrder, filename);
}

SlotOutcome addPhoto(qint64 itemId, qint32 slot, const QString &sourcePath)
{
    requirePicture(sourcePath);
    prepareFolders(itemId);
    const Placement placement = choosePlacement(itemId, slot, sourcePath);

    QVariant insertedId;
    RecordStep record;
    record.write = [&](const QString &name) { insertedId = db::insertPhotoRecord(itemId, slot, name); };
    record.undo = [&] {
        // Only the record this command has just inserted is taken back.
        if (insertedId.isValid())
            db::forgetPhotoRecord(insertedId);
    };
    return store(itemId, sourcePath, placement, record);
}

SlotOutcome replacePhoto(qint64 itemId, qint32 slot, const QString &oldName, const QString &sourcePath)
{
    requirePicture(sourcePath);
    prepareFolders(itemId);
    const Placement placement = choosePlacement(itemId, slot, sourcePath);

    auto update = [&](const QString &name) { return db::renamePhotoRecord(itemId, slot, name); };
    RecordStep record;
    record.write = [&](const QString &name) {
        // Without a record the new file would lie in the folder unnamed while
        // the slot showed it.
        if (update(name) <= 0)
            throw nalu::Error(QStringLiteral("Brak zapisu zdjęcia nr %1 w bazie danych.").arg(slot));
    };
    record.undo = [&] {
        if (oldName == placement.name || !itemfolder::isBareName(oldName))
            return;
        try {
            update(oldName);
        } catch (const nalu::Error &) {
        }
    };
    SlotOutcome outcome = store(itemId, sourcePath, placement, record);
    if (oldName != outcome.fileName)
        removeOldFile(itemId, slot, oldName, outcome);
    return outcome;
}

SlotOutcome deletePhoto(qint64 itemId, qint32 slot, const QString &oldName)
{
    prepareFolders(itemId);
    db::deletePhotoRecord(itemId, slot);
    SlotOutcome outcome;
    outcome.fileName = QString::fromLatin1(nalu::placeholderName());
    removeOldFile(itemId, slot, oldName, outcome);
    return outcome;
}

} // namespace photos
