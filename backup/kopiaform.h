#pragma once

#include <QByteArray>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The backup's options, the restore's passphrase question, the settings of
// automatic copies, and the status bar's note of the last copy.
namespace backup {

struct BackupChoice {
    bool encrypt = true;
    QByteArray passphrase; // UTF-8; empty when not encrypted
};

// TKopiaForm: "Zaszyfruj hasłem" (on at first) and the passphrase twice.
// Nothing when the user cancels.
std::optional<BackupChoice> askBackupOptions(QWidget *parent);

// THasloForm: the passphrase of an encrypted copy; false when cancelled.
bool askPassphrase(QWidget *parent, int attempt, int tries, QByteArray *passphrase);

// TKopieAutoForm: the settings of automatic copies, read and written through
// the library; the passphrase goes to the desktop's secret store only.
void editAutoBackup(QWidget *parent, const QString &dataDir);

// "Ostatnia kopia: <date>" (LabelOstatniaKopia) and, when a copy is overdue,
// a reminder that runs the backup command.
class BackupStatus : public QWidget {
public:
    BackupStatus(QWidget *parent, std::function<void()> backupCommand);
    void refresh(const QString &dataDir, const QString &databasePath);

private:
    QLabel *m_last = nullptr;
    QPushButton *m_reminder = nullptr;
};

} // namespace backup

// The dialogs' classes keep the names bug reports and tests use.
class TKopiaForm : public QDialog {
public:
    explicit TKopiaForm(QWidget *parent);
    bool encrypt() const;
    QByteArray passphrase() const;

protected:
    void accept() override;

private:
    void updateState();

    QCheckBox *CheckSzyfruj = nullptr;
    QLineEdit *EditHaslo = nullptr;
    QLineEdit *EditHaslo2 = nullptr;
    QLabel *LabelOstrzezenie = nullptr;
};

class THasloForm : public QDialog {
public:
    THasloForm(QWidget *parent, const QString &text);
    QByteArray passphrase() const;

private:
    QLineEdit *EditHaslo = nullptr;
};

class TKopieAutoForm : public QDialog {
public:
    TKopieAutoForm(QWidget *parent, const QString &dataDir);

protected:
    void accept() override;

private:
    void updateState();

    QString m_dataDir;
    QCheckBox *CheckWlaczone = nullptr;
    QLineEdit *EditFolder = nullptr;
    QPushButton *ButtonFolder = nullptr;
    QComboBox *ComboCoIle = nullptr;
    QSpinBox *SpinIle = nullptr;
    QCheckBox *CheckSzyfruj = nullptr;
    QLineEdit *EditHaslo = nullptr;
    QLineEdit *EditHaslo2 = nullptr;
    QLabel *LabelOstrzezenie = nullptr;
};
