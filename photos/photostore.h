#pragma once

#include "core/error.h"

#include <QString>
#include <QStringList>

// The file and record steps behind the photo slot commands, without a window.
// Records go through the update connection, lookups through the reading one.
namespace photos {

// Shown in plain message boxes by whoever runs the commands (a failed copy
// says itemfolder::copyFailedText with its reason).
QString oldFileNotRemovedText(const QString &name); // "Brak pliku " + name
// Every name from first to last is taken in the folder.
QString noFreeNameText(const QString &first, const QString &last, const QString &folder);
QString notPictureText(const QString &name); // "Wybrany plik nie jest obrazem: " + name

// The file a record name designates in the item's folder; empty for a name
// that is not bare (itemfolder::isBareName), so that it is never followed.
QString storedPath(qint64 itemId, const QString &name);

// "nofo.png" in any letter case: the slot counts as empty.
bool isPlaceholderName(const QString &name);

// Creates FotoDir and FotoDir/<id> when missing, and clears the part files a
// copy cut short left there. A failure is not reported here: the file step
// after it fails and says so.
void prepareFolders(qint64 itemId);

// Throws nalu::Error(notPictureText) unless the file decodes as a picture.
void requirePicture(const QString &path);

// True when a record of item dataId in a slot other than imageOrder names
// exactly this file name (letter case counts).
bool chkFilename(qint64 dataId, qint32 imageOrder, const QString &filename);

// A copy into the item's folder that failed: nothing was stored. Its text
// (itemfolder::copyFailedText) is shown in a plain box, as a notice.
class CopyFailed : public nalu::Error {
public:
    using nalu::Error::Error;
};

// What a slot command left behind: the record and the files hold its result.
struct SlotOutcome {
    QString fileName;    // the slot file name to show: the stored name, or "nofo.png" after a delete
    QStringList notices; // plain messages for the user, in order
};

// Each throws nalu::Error for a picture that cannot be decoded (before
// anything is stored) and for a failed database statement (after undoing its
// own file step), and CopyFailed when the file cannot be copied into the
// item's folder: nothing was stored.
SlotOutcome addPhoto(qint64 itemId, qint32 slot, const QString &sourcePath);
SlotOutcome replacePhoto(qint64 itemId, qint32 slot, const QString &oldName, const QString &sourcePath);
SlotOutcome deletePhoto(qint64 itemId, qint32 slot, const QString &oldName);

} // namespace photos
