#pragma once

#include <QString>

class QWidget;

// The file dialogs of the menu "Dane": which archive or file a command works
// on. The window settles typed changes first and dispatches what was chosen.
namespace backup {

// "Kopia zapasowa…": asks whether and how to encrypt, then where to write
// the copy (a plain or an encrypted name by the choice), and writes it. The
// passphrase typed is forgotten afterwards; nothing is written after Anuluj.
void chooseAndRunBackup(QWidget *window, const QString &dataDir);

// "Przywróć z kopii…": the archive to restore from, in the folder copies
// are proposed in; empty after Anuluj.
QString chooseArchiveToRestore(QWidget *window);

// "Eksport do CSV…": the file to export into, nalu.csv beside the proposed
// copies; empty after Anuluj.
QString chooseCsvTarget(QWidget *window);

} // namespace backup
