#include "backup/autobackupcommands.h"
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "backup/progressrun.h"
#include "backup/secretstore.h"
#include "ui/guard.h"

namespace backup {

namespace {

const char *const kMaking = "Tworzenie kopii automatycznej…";
const char *const kMissing = "Nie zrobiono kopii automatycznej: %1";
const char *const kNoSecret = "Nie zrobiono kopii automatycznej: magazyn haseł pulpitu nie podał jej hasła.";
const char *const kMade = "Zrobiono kopię automatyczną %1.";
const char *const kFailed = "Nie udało się zrobić kopii automatycznej; wcześniejsze kopie zostały. %1";

} // namespace

QString runAutoBackupIfDue(QWidget *window, const QString &dataDir)
{
    const AutoSettings settings = readAutoSettings(dataDir);
    const QDateTime now = QDateTime::currentDateTime();
    if (!autoCopyDue(settings, lastCopyTime(dataDir), now))
        return {};
    QByteArray passphrase;
    if (settings.encrypted) {
        secrets::Lookup found = secrets::lookupAutoPassphrase();
        if (found.answer != secrets::Answer::Found)
            return QString::fromUtf8(kNoSecret);
        passphrase = found.passphrase;
        forget(found.passphrase);
    }
    const ProgressLook look{QString::fromUtf8(kMaking), QStringLiteral("AutoBackupProgress"), false};
    const AutoResult result = withProgress<AutoResult>(window, look, [&](const Control &control) {
        return makeAutoCopy(dataDir, settings, passphrase, now, control);
    });
    forget(passphrase);
    switch (result.outcome) {
    case AutoResult::Outcome::Made:
        noteCopyMade(dataDir, now);
        return QString::fromUtf8(kMade).arg(result.made);
    case AutoResult::Outcome::TargetMissing:
        return QString::fromUtf8(kMissing).arg(result.error);
    default:
        nalu::showError(window, QString::fromUtf8(kFailed).arg(result.error));
        return QString::fromUtf8(kFailed).arg(result.error);
    }
}

} // namespace backup
