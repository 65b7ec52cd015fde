/*
 * Carries out the user's backup, restore and CSV export commands, wrapping the library calls in
 * progress dialogs, questions and closing messages. Library errors are thrown on with a sentence
 * saying what was not done, while a cancelled run just ends. Restoring has the strictest order:
 * the copy is unpacked and checked in a staging folder, the user confirms, the data is released,
 * the folders are swapped, and the data is reopened. Until the swap the current data stays in
 * place, and a staging folder that is not used is discarded.
 */
#include "backup/backupcommands.h"
#include "backup/archive.h"
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "backup/kopiaform.h"
#include "backup/progressrun.h"
#include "backup/csvexport.h"
#include "core/error.h"
#include "ui/guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <optional>

namespace backup {

namespace {

// Said before the library's reason, in the critical box.
const char *const kNotMade = "Nie udało się utworzyć kopii zapasowej. ";
// Used for failures before and during the swap, but not for a failed reopening, when the data has
// already been replaced.
const char *const kNotRestored = "Nie przywrócono danych; obecne dane pozostały bez zmian. ";

ProgressLook look(const QString &label)
{
    return ProgressLook{label, QStringLiteral("BackupProgress"), true};
}

QString dateText(const QDateTime &when)
{
    // An invalid date is shown as "?", so the question before restoring can still be asked.
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("?");
}

} // namespace

// Proposes the same name all day long, since nothing here looks for an existing file.
QString proposedBackupPath()
{
    // Named by the desktop's settings even when it was never made; a dialog
    // started in a missing folder would open where the program was started.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("nalu-kopia-%1.zip")
                                     .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
}

void runBackup(QWidget *window, const QString &dataDir, const QString &archivePath, const QByteArray &passphrase)
{
    std::optional<BackupResult> made;
    try {
        made = withProgress<BackupResult>(
            window, look(QStringLiteral("Tworzenie kopii zapasowej…")), [&](const Control &control) {
                // An empty passphrase is what selects an unencrypted copy; there is no separate
                // flag.
                return passphrase.isEmpty() ? createBackup(dataDir, archivePath, control)
                                            : createEncryptedBackup(dataDir, archivePath, passphrase, control);
            });
    } catch (const nalu::Error &error) {
        throw nalu::Error(QString::fromUtf8(kNotMade) + error.message());
    }
    // No result and no exception means that the user cancelled.
    if (!made) {
        nalu::showPlain(window, QStringLiteral("Kopia zapasowa została przerwana. Nie zapisano pliku."));
        return;
    }
    const BackupResult &result = *made;
    // Guarded on its own: the archive is already written, so trouble with noting the time must not
    // keep the result from being shown. The time also counts for the automatic copies, which read
    // the same value.
    nalu::guarded(window, [&] { noteCopyMade(dataDir, QDateTime::currentDateTime()); });
    QString text = QStringLiteral("Zapisano kopię zapasową %1 (przedmiotów: %2, zdjęć: %3, dokumentów: %4).")
                       .arg(archivePath)
                       .arg(result.items)
                       .arg(result.photos)
                       .arg(result.documents);
    if (!result.skipped.isEmpty())
        text += QStringLiteral("\nPominięto pliki, które nie są zwykłymi plikami: ")
            + result.skipped.mid(0, 10).join(QStringLiteral(", "));
    if (!result.badNames.isEmpty())
        text += QStringLiteral("\nPominięto pliki o nazwach, których nie można zapisać w kopii (nie są poprawnym "
                               "tekstem UTF-8); zmień ich nazwy i utwórz kopię ponownie: ")
            + result.badNames.mid(0, 10).join(QStringLiteral(", "));
    nalu::showPlain(window, text);
}

// Returns true only once the data has been replaced. Declining the passphrase, cancelling the
// check or answering no gives false; failures are thrown.
bool runRestore(QWidget *window, const QString &dataDir, const QString &archivePath, const DataHooks &hooks)
{
    std::optional<CheckedCopy> copy;
    try {
        if (copyKind(archivePath) == CopyKind::Encrypted) {
            constexpr int kTries = 3;
            // Has no condition of its own: it ends by a successful unpacking, by a return when no
            // passphrase is given, or by an exception.
            for (int attempt = 1;; ++attempt) {
                QByteArray passphrase;
                if (!askPassphrase(window, attempt, kTries, &passphrase))
                    return false;
                try {
                    copy = withProgress<CheckedCopy>(
                        window, look(QStringLiteral("Odszyfrowywanie i sprawdzanie kopii zapasowej…")),
                        [&](const Control &control) {
                            return unpackEncrypted(archivePath, dataDir, passphrase, control);
                        });
                } catch (const WrongPassphrase &) {
                    forget(passphrase);
                    // Wrong passphrases on attempts 1 and 2 lead to a new question; on the third
                    // the exception is passed on.
                    if (attempt == kTries)
                        throw;
                    continue;
                } catch (...) {
                    // Catches everything just to wipe the passphrase before the exception goes on.
                    forget(passphrase);
                    throw;
                }
                forget(passphrase);
                break;
            }
        } else {
            copy = withProgress<CheckedCopy>(window, look(QStringLiteral("Sprawdzanie kopii zapasowej…")),
                                             [&](const Control &control) {
                                                 return unpackAndCheck(archivePath, dataDir, control);
                                             });
        }
    } catch (const nalu::Error &error) {
        throw nalu::Error(QString::fromUtf8(kNotRestored) + error.message());
    }
    if (!copy)
        return false;
    // The date is only what the manifest says: nothing in the copy confirms it.
    const QString question = QStringLiteral("Kopia z dnia %1 (według spisu kopii)\nPrzedmiotów: %2\nZdjęć: %3\n\n"
                                            "Zastąpić obecne dane tą kopią?")
                                 .arg(dateText(copy->created))
                                 .arg(copy->items)
                                 .arg(copy->photos);
    if (!nalu::askYesNo(window, nalu::appTitle(), question)) {
        // From here back the checked copy exists only in the staging folder, which would stay on
        // disk if it were not discarded.
        discard(copy->stagingDir);
        return false;
    }
    // Called only after the user has agreed, so a refusal leaves the open data undisturbed. It
    // must come before the swap, which replaces the folder that is in use.
    if (hooks.release)
        hooks.release();
    QString previousDir;
    std::optional<QString> swapFailure;
    try {
        previousDir = swapIn(copy->stagingDir, dataDir, QDateTime::currentDateTime());
    } catch (const nalu::Error &error) {
        // Kept rather than thrown at once, because the data released above must first be reopened;
        // the error is thrown after that.
        swapFailure = error.message();
        discard(copy->stagingDir);
    }
    // The data is opened again whether or not the swap went through.
    if (hooks.reopen)
        nalu::guarded(window, hooks.reopen);
    if (swapFailure)
        throw nalu::Error(QString::fromUtf8(kNotRestored) + *swapFailure);
    // After the swap the settings of this computer lie in previousDir, so that is the folder to
    // copy them from.
    carrySettingsOver(previousDir, dataDir);
    // Said even when reopening failed: the user must learn where the data
    // in use until now went.
    nalu::showPlain(window, QStringLiteral("Przywrócono dane z kopii. Poprzednie dane zachowano w folderze %1.").arg(previousDir));
    return true;
}

void runCsvExport(QWidget *window, const QString &databasePath, const QList<qint64> &listed, bool filtered,
                  const std::function<QList<qint64>()> &all, const QString &target)
{
    // An unfiltered list is exported as it stands, without a question.
    QList<qint64> ids = listed;
    if (filtered) {
        QMessageBox box(QMessageBox::Question, nalu::appTitle(),
                        QStringLiteral("Lista jest zawężona wyszukiwaniem lub filtrem. "
                                       "Wyeksportować wszystkie przedmioty czy tylko widoczne na liście?"),
                        QMessageBox::NoButton, window);
        QPushButton *everything = box.addButton(QStringLiteral("Wszystkie"), QMessageBox::AcceptRole);
        QPushButton *shown = box.addButton(QStringLiteral("Tylko widoczne"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Anuluj"), QMessageBox::RejectRole);
        // Enter picks the narrower export, the one that matches what the user sees.
        box.setDefaultButton(shown);
        box.exec();
        // Both export buttons have the same role, so the choice is told by the button itself. The
        // full list is fetched only if it was asked for.
        if (box.clickedButton() == everything)
            ids = all();
        else if (box.clickedButton() != shown)
            return;
    }
    try {
        writeCsv(databasePath, ids, target);
    } catch (const nalu::Error &error) {
        throw nalu::Error(QStringLiteral("Nie udało się zapisać pliku %1: %2").arg(target, error.message()));
    }
    nalu::showPlain(window, QStringLiteral("Zapisano %1 (przedmiotów: %2).").arg(target).arg(ids.size()));
}

} // namespace backup
