#include "photos/photostore.h"
#include "photos/photofolder.h"
#include "core/error.h"
#include "core/paths.h"
#include "storage/photorecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QTemporaryFile>
#include <QVariant>
#include <cstdio>
#include <functional>

namespace photos {

namespace {

constexpr qint64 kChunk = 1 << 20;
constexpr int kMaxNumbered = 10000;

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

// Writes a copy of source under a hidden temporary name in folder, so that an
// interrupted copy never lies under a photo's real name. Returns its path, or
// an empty string when the copy failed (and nothing is left behind).
QString copyToTemp(const QString &source, const QString &folder)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QTemporaryFile out(nalu::joinPath(folder, partFileTemplate()));
    out.setAutoRemove(false);
    if (!out.open())
        return QString();
    const QString tempPath = out.fileName();
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    ok = ok && out.flush();
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    if (!ok) {
        QFile::remove(tempPath);
        return QString();
    }
    QFile::setPermissions(tempPath, in.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return tempPath;
}

// Unlike QFile::rename, replaces an existing target, in one step.
bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

enum class Placing {
    Share,      // the item's folder already holds this very picture under the name
    Fresh,      // nothing lies under the name yet
    Overwrite,  // the slot's own photo lies under the name, and no other slot names it
    Leftover,   // a file no record names lies under the name
};

struct Placement {
    QString name;
    Placing how = Placing::Fresh;
};

// A file name as the folder keeps it: a backslash, which some systems take
// for a folder separator, becomes "_", so that the stored name stays a bare
// name wherever the database is read.
QString storableName(const QString &sourcePath)
{
    QString name = QFileInfo(sourcePath).fileName();
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return name;
}

// Finds the name under which the source is stored: its own bare name, or
// "name (2).ext", ... when another slot of the item names that one for a
// different picture (or names it while its file is missing). The
// placeholder's name is never used: a slot showing it counts as empty.
Placement choosePlacement(qint64 itemId, qint32 slot, const QString &source)
{
    const QString folder = nalu::itemPhotoDir(itemId);
    const QString base = storableName(source);
    // The names the item's records give, read once for every candidate name.
    const db::SlotRecordNames records = db::photoRecordNamesBySlot(itemId, slot);
    // Through a linked folder a file under the name may belong to anything
    // the link leads to: it is never replaced there, only added beside.
    const bool linked = QFileInfo(folder).isSymLink();
    for (int n = 1; n <= kMaxNumbered; ++n) {
        const QString candidate = numberedName(base, n);
        // A part file's name would be taken for a copy cut short and removed.
        if (isPlaceholderName(candidate) || isPartFileName(candidate))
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
    throw nalu::Error(noFreeNameText(base, numberedName(base, kMaxNumbered), folder));
}

struct RecordStep {
    std::function<void(const QString &name)> write;   // throws nalu::Error
    std::function<void()> undo;                        // best effort, after write succeeded
};

SlotOutcome copyFailed()
{
    SlotOutcome outcome;
    outcome.notices << copyFailedText();
    return outcome;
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
        const QString temp = copyToTemp(source, folder);
        if (temp.isEmpty())
            return copyFailed();
        const bool placed = placement.how == Placing::Fresh ? QFile::rename(temp, target)
                                                            : renameOver(temp, target);
        if (!placed) {
            QFile::remove(temp);
            return copyFailed();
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
        const QString temp = copyToTemp(source, folder);
        if (temp.isEmpty())
            return copyFailed();
        try {
            record.write(placement.name);
        } catch (...) {
            QFile::remove(temp);
            throw;
        }
        if (!renameOver(temp, target)) {
            QFile::remove(temp);
            record.undo();
            return copyFailed();
        }
        break;
    }
    }
    outcome.changed = true;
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

QString copyToPartFile(const QString &source, const QString &folder)
{
    return copyToTemp(source, folder);
}

QString copyFailedText()
{
    return QStringLiteral("Nie udało się skopiować pliku");
}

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

bool isBareName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString storedPath(qint64 itemId, const QString &name)
{
    if (!isBareName(name))
        return QString();
    return nalu::joinPath(nalu::itemPhotoDir(itemId), name);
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

namespace {

quint16 bigEndian16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}

// Walks the JPEG's segments and entropy-coded scans to its end marker. The
// decoder fills a picture cut short with grey and only warns; a photo stored
// like that would be lost for good, so a cut file is refused instead.
bool jpegReachesItsEnd(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const uchar *data = file.map(0, size);
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    qint64 pos = 2;
    while (pos + 2 <= size) {
        if (data[pos] != 0xFF)
            return false;
        const uchar marker = data[pos + 1];
        if (marker == 0xFF) {   // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0xD9)
            return true;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (pos + 2 > size)
            return false;
        const quint16 length = bigEndian16(data + pos);
        if (length < 2 || pos + length > size)
            return false;
        pos += length;
        if (marker != 0xDA)
            continue;
        // Scan data runs to the next marker that is neither a stuffed 0xFF
        // nor a restart marker.
        while (pos + 1 < size) {
            if (data[pos] == 0xFF && data[pos + 1] != 0x00 && (data[pos + 1] < 0xD0 || data[pos + 1] > 0xD7))
                break;
            ++pos;
        }
        if (pos + 1 >= size)
            return false;
    }
    return false;
}

} // namespace

void requirePicture(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        throw nalu::Error(notPictureText(name));
    QImageReader reader(path);
    if (!reader.canRead())
        throw nalu::Error(notPictureText(name));
    // Decoding the whole picture proves more than its header does; a small
    // size keeps that cheap for large photos.
    const QSize size = reader.size();
    const QSize probe(256, 256);
    if (size.isValid() && (size.width() > probe.width() || size.height() > probe.height()))
        reader.setScaledSize(size.scaled(probe, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QByteArray format = reader.format();
    if (reader.read().isNull())
        throw nalu::Error(notPictureText(name));
    if (format == "jpeg" && !jpegReachesItsEnd(path))
        throw nalu::Error(notPictureText(name));
}

bool chkFilename(qint64 dataId, qint32 imageOrder, const QString &filename)
{
    return db::namedByOtherSlot(dataId, imageOrder, filename);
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
        if (oldName == placement.name || !isBareName(oldName))
            return;
        try {
            update(oldName);
        } catch (const nalu::Error &) {
        }
    };
    SlotOutcome outcome = store(itemId, sourcePath, placement, record);
    if (outcome.changed && oldName != outcome.fileName)
        removeOldFile(itemId, slot, oldName, outcome);
    return outcome;
}

SlotOutcome deletePhoto(qint64 itemId, qint32 slot, const QString &oldName)
{
    prepareFolders(itemId);
    db::deletePhotoRecord(itemId, slot);
    SlotOutcome outcome;
    outcome.changed = true;
    outcome.fileName = QString::fromLatin1(nalu::placeholderName());
    removeOldFile(itemId, slot, oldName, outcome);
    return outcome;
}

} // namespace photos
