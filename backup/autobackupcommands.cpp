/*
 * Runs the automatic copy from the window's side: reads the settings, asks whether a copy is due,
 * fetches the passphrase if one is needed, and runs makeAutoCopy under a progress dialog. The
 * outcome comes back as status bar text. A missing target or passphrase is told only that way,
 * while a failed or cancelled copy also gets a message box.
 */
#include "backup/autobackupcommands.h"
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "backup/progressrun.h"
#include "backup/secretstore.h"
#include "core/error.h"
#include "ui/guard.h"

#include <optional>

namespace backup {

namespace {

const char *const kMaking = "Tworzenie kopii automatycznej…";
const char *const kMissing = "Nie zrobiono kopii automatycznej: %1";
const char *const kNoSecret = "Nie zrobiono kopii automatycznej: magazyn haseł pulpitu nie podał jej hasła.";
const char *const kMade = "Zrobiono kopię automatyczną %1.";
const char *const kFailed = "Nie udało się zrobić kopii automatycznej; wcześniejsze kopie zostały. %1";
const char *const kStopped = "Przerwano.";

} // namespace

QString runAutoBackupIfDue(QWidget *window, const QString &dataDir)
{
    const AutoSettings settings = readAutoSettings(dataDir);
    const QDateTime now = QDateTime::currentDateTime();
    if (!autoCopyDue(settings, lastCopyTime(dataDir), now))
        return {};
    QByteArray passphrase;
    if (settings.encrypted) {
        std::optional<QByteArray> found;
        try {
            found = secrets::lookupAutoPassphrase();
        } catch (const secrets::Unavailable &) {
        }
        // A store that is unavailable and one without the passphrase end alike: no copy is made,
        // not even an unencrypted one.
        if (!found)
            return QString::fromUtf8(kNoSecret);
        passphrase = *found;
        forget(*found);
    }
    const ProgressLook look{QString::fromUtf8(kMaking), QStringLiteral("AutoBackupProgress"), false};
    // Anuluj, too, leaves the earlier copies as they were and no new one.
    QString failure = QString::fromUtf8(kStopped);
    // Still empty after the try block when the copy was cancelled or failed; failure then holds
    // the reason.
    std::optional<AutoResult> made;
    try {
        made = withProgress<AutoResult>(window, look, [&](const Control &control) {
            return makeAutoCopy(dataDir, settings, passphrase, now, control);
        });
    } catch (const TargetMissing &missing) {
        forget(passphrase);
        return QString::fromUtf8(kMissing).arg(missing.message());
    } catch (const nalu::Error &error) {
        failure = error.message();
    }
    forget(passphrase);
    if (made) {
        // Noted only on success, so after a failure the copy is still due next time. The time is
        // the one taken before copying began.
        noteCopyMade(dataDir, now);
        return QString::fromUtf8(kMade).arg(made->made);
    }
    nalu::showError(window, QString::fromUtf8(kFailed).arg(failure));
    return QString::fromUtf8(kFailed).arg(failure);
}

} // namespace backup
