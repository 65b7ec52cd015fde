#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class QWidget;

// The commands of the menu "Dane", between the window and the backup library:
// they ask, show progress and report; the work runs on a worker thread while
// the window keeps painting.
namespace backup {

// "<Documents>/nalu-kopia-RRRR-MM-DD.zip"
QString proposedBackupPath();

// Writes a backup of dataDir to archivePath and says how it went. The window's
// panes and menus are disabled meanwhile, so that no write of this program
// falls between the database snapshot and the file list; another copy of the
// program cannot run on the same data.
// With a passphrase, the archive is encrypted with it (encryption.h).
void runBackup(QWidget *window, const QString &dataDir, const QString &archivePath, const QByteArray &passphrase = {});

// What the window does around the swap: let go of every file of the data
// folder (connections, lock, read-ahead), then open the data anew.
struct DataHooks {
    std::function<void()> release;
    std::function<void()> reopen;
};

// Checks the archive whole, asks "Zastąpić obecne dane tą kopią?" with the
// copy's date and counts, and swaps it in. Nothing in dataDir changes unless
// every check passed and the user said Tak. An encrypted copy (known by its
// content) is opened with the passphrase asked for, three tries at most.
// Returns true when swapped in.
bool runRestore(QWidget *window, const QString &dataDir, const QString &archivePath, const DataHooks &hooks);

// Exports the listed items, or all of them when the list is filtered and the
// user chooses so.
void runCsvExport(QWidget *window, const QString &databasePath, const QList<qint64> &listed, bool filtered,
                  const std::function<QList<qint64>()> &all, const QString &target);

} // namespace backup
