/*
 * Asks through file dialogs where a backup, a restore or a CSV export should read or write. Only
 * the backup is also started here; the other two hand the chosen path back to the caller. All
 * three take their starting folder from proposedBackupPath(), so copies and exports are offered in
 * one place.
 */
#include "backup/datamenu.h"
#include "backup/backupcommands.h"
#include "backup/encryption.h"
#include "backup/kopiaform.h"
#include "ui/guard.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <optional>

namespace {

const char *const kBackupTitle = "Kopia zapasowa";
const char *const kPlainBackupFilter = "Kopia zapasowa (*.zip)";
const char *const kEncryptedBackupFilter = "Zaszyfrowana kopia zapasowa (*.gpg)";
const char *const kRestoreTitle = "Przywróć z kopii";
const char *const kRestoreFilter = "Kopia zapasowa (*.zip *.gpg)";
const char *const kCsvTitle = "Eksport do CSV";
const char *const kCsvFilter = "CSV (*.csv)";
const char *const kCsvName = "nalu.csv";
// ".zip", replaced by the encrypted suffix in the proposed name.
constexpr int kZipSuffixLength = 4;

} // namespace

namespace backup {

void chooseAndRunBackup(QWidget *window, const QString &dataDir)
{
    std::optional<BackupChoice> choice = askBackupOptions(window);
    if (!choice)
        return;
    QString proposed = proposedBackupPath();
    // "nalu-kopia-RRRR-MM-DD.zip" loses its last four characters and gains ".zip.gpg", so ".zip"
    // does not appear twice.
    if (choice->encrypt)
        proposed = proposed.left(proposed.size() - kZipSuffixLength) + encryptedSuffix();
    const QString path = QFileDialog::getSaveFileName(
        window, QString::fromUtf8(kBackupTitle), proposed,
        QString::fromUtf8(choice->encrypt ? kEncryptedBackupFilter : kPlainBackupFilter));
    if (!path.isEmpty())
        nalu::guarded(window, [&] { runBackup(window, dataDir, path, choice->passphrase); });
    // Reached after a cancelled file dialog too. It has to follow runBackup, which gets the
    // passphrase by reference.
    forget(choice->passphrase);
}

QString chooseArchiveToRestore(QWidget *window)
{
    return QFileDialog::getOpenFileName(window, QString::fromUtf8(kRestoreTitle),
                                        QFileInfo(proposedBackupPath()).absolutePath(),
                                        QString::fromUtf8(kRestoreFilter));
}

// Keeps only the folder of the proposed path and puts kCsvName in it.
QString chooseCsvTarget(QWidget *window)
{
    return QFileDialog::getSaveFileName(
        window, QString::fromUtf8(kCsvTitle),
        QFileInfo(proposedBackupPath()).absoluteDir().filePath(QString::fromUtf8(kCsvName)),
        QString::fromUtf8(kCsvFilter));
}

} // namespace backup
