#pragma once

#include "backup/archive.h"
#include "core/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Copies made without being asked: their settings, when one is due, and
// making one in the target folder, checked whole before the oldest goes.
// The settings (never the passphrase) live in "<data folder>/kopie.ini";
// the passphrase is in the desktop's secret store (secretstore.h). No
// windows here.
namespace backup {

struct AutoSettings {
    bool enabled = false;
    QString folder;
    int everyDays = 0; // 0: at every exit; 1, 7 or 30: when the last copy is older
    int keep = 3;
    bool encrypted = false;
};

QString settingsPath(const QString &dataDir);
AutoSettings readAutoSettings(const QString &dataDir);
void writeAutoSettings(const QString &dataDir, const AutoSettings &settings);
// The settings belong to this computer, not to a copy: after a restore they
// are copied from the data folder set aside into the restored one (nothing is
// done when there were none, or the copy brought its own).
void carrySettingsOver(const QString &fromDataDir, const QString &toDataDir);

// When the last backup (made by hand or automatically) was written; invalid
// when none is known.
QDateTime lastCopyTime(const QString &dataDir);
void noteCopyMade(const QString &dataDir, const QDateTime &when);

// A copy is due at exit: always with everyDays 0, else when the last one is
// older than everyDays days or there is none.
bool autoCopyDue(const AutoSettings &settings, const QDateTime &last, const QDateTime &now);

// A backup reminder is shown when the data holds an item and the last copy
// is older than 30 days or there is none.
constexpr int kReminderDays = 30;
bool reminderDue(const QDateTime &last, const QDateTime &now, qint64 items);
// Whether the database holds an item (false when it cannot be read). Asked
// on every move of the list's cursor: it stops at the first row.
bool holdsItems(const QString &databasePath);

// The automatic copies in folder, oldest first ("nalu-auto-<stamp>.zip" or
// ".zip.gpg").
QStringList autoCopies(const QString &folder);
QString autoCopyName(const QDateTime &when, bool encrypted);

// The target folder is not there (an unplugged stick, a share not mounted):
// "Folder kopii automatycznych <folder> jest niedostępny." It is only noted,
// never shown in a box.
class TargetMissing : public nalu::Error {
public:
    using nalu::Error::Error;
};

struct AutoResult {
    QString made;        // path of the new copy
    QStringList removed; // paths of the old copies removed
};

// Writes a new copy into settings.folder, reads it back whole (decrypting it
// when encrypted: sums, paths and the database checked as a restore would),
// and only then removes the oldest copies beyond settings.keep. A copy that
// fails its check is removed and no old one is touched. passphrase is used
// when settings.encrypted. Throws TargetMissing; nalu::Error for a target
// that is no folder, a copy that failed and a copy that failed its check (or
// whose check was stopped); nalu::Cancelled when stopped while writing.
AutoResult makeAutoCopy(const QString &dataDir, const AutoSettings &settings, const QByteArray &passphrase,
                        const QDateTime &now, const Control &control = {});

} // namespace backup
