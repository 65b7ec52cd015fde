/*
 * Shows the windows for making, opening and scheduling backups, and the status line with the last
 * copy's date and a reminder. The functions at the end run a dialog modally and hand its answer to
 * the caller, except for the automatic copies, whose dialog stores its own result: the passphrase
 * in the desktop's password store, the rest through writeAutoSettings. Both dialogs that take a
 * new passphrase share the same fields, checks and hints. In each of them updateState() derives
 * what is enabled and which hint shows from the widgets alone, so it can be called at any moment
 * once they all exist.
 */
#include "backup/kopiaform.h"
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "backup/secretstore.h"
#include "ui/guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <optional>

namespace {

const char *const kEncryptText = "Zaszyfruj hasłem";
const char *const kPassphraseLabel = "Hasło:";
const char *const kRepeatLabel = "Powtórz hasło:";
const char *const kLostNote = "Zapamiętaj to hasło albo zapisz je w bezpiecznym miejscu. Utraconego hasła nie da "
                              "się odzyskać: bez niego nikt nie otworzy tej kopii, ani Ty, ani autorzy programu.";
// %1 is filled from kMinPassphraseLength, so the message follows the limit: now "co najmniej 10
// znaków".
const char *const kTooShort = "Hasło musi mieć co najmniej %1 znaków.";
const char *const kDiffer = "Wpisane hasła różnią się.";
const char *const kAllDigits = "Hasło złożone z samych cyfr łatwo odgadnąć. Lepiej użyć kilku zwykłych słów.";
const char *const kSingleWord = "Hasło będące jednym słowem łatwo odgadnąć. Lepiej użyć kilku zwykłych słów.";
const char *const kAskPassphrase = "Ta kopia zapasowa jest zaszyfrowana. Wpisz jej hasło:";
const char *const kAskAgain = "Hasło jest błędne. Wpisz je ponownie (próba %1 z %2):";
// %1 takes the reason why the passphrase could not be stored.
const char *const kNoStore
    = "Żaden magazyn haseł pulpitu (np. GNOME Keyring albo KWallet) nie odpowiada, więc hasła kopii "
      "automatycznych nie można bezpiecznie przechować. Program nie zapisze go nigdzie sam.\n\n%1\n\n"
      "Robić kopie automatyczne bez szyfrowania?";
const char *const kPlainCopies = "Kopie bez szyfrowania";
const char *const kNoCopies = "Bez kopii automatycznych";
const char *const kNoFolder = "Wybierz folder, do którego trafiają kopie automatyczne.";
const char *const kLastCopy = "Ostatnia kopia: %1";
const char *const kNoCopy = "brak";
const char *const kReminder = "Zrób kopię zapasową";

// The parent owns the field, as it does the other widgets made here, so nothing deletes them by
// hand.
QLineEdit *passwordField(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    // Neither the clipboard nor a drag takes a passphrase out of the field.
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setDragEnabled(false);
    return edit;
}

// TooShort falls to the default and gives no hint: while someone is still typing it would show at
// once, and passphraseAccepted() reports it on OK.
QString verdictText(backup::PassphraseVerdict verdict)
{
    switch (verdict) {
    case backup::PassphraseVerdict::AllDigits:
        return QString::fromUtf8(kAllDigits);
    case backup::PassphraseVerdict::SingleWord:
        return QString::fromUtf8(kSingleWord);
    default:
        return {};
    }
}

// The checks both dialogs make on a new passphrase: false (with a message)
// when refused.
bool passphraseAccepted(QWidget *parent, const QString &first, const QString &second)
{
    // Only TooShort refuses; the other two verdicts are hints in the dialog and pass here. The
    // length goes before the comparison, so two empty fields are refused as too short instead of
    // passing as equal.
    if (backup::judgePassphrase(first) == backup::PassphraseVerdict::TooShort) {
        nalu::showError(parent, QString::fromUtf8(kTooShort).arg(backup::kMinPassphraseLength));
        return false;
    }
    if (first != second) {
        nalu::showError(parent, QString::fromUtf8(kDiffer));
        return false;
    }
    return true;
}

// The texts are set by hand because the standard buttons would otherwise follow Qt's own
// translation, not the program's Polish.
QDialogButtonBox *okCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Anuluj"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // accept() is virtual, so this connection reaches the override in the dialog, and its checks
    // run before the window may close.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

TKopiaForm::TKopiaForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TKopiaForm"));
    setWindowTitle(QStringLiteral("Kopia zapasowa"));
    auto *layout = new QVBoxLayout(this);
    CheckSzyfruj = new QCheckBox(QString::fromUtf8(kEncryptText), this);
    CheckSzyfruj->setObjectName(QStringLiteral("CheckSzyfruj"));
    CheckSzyfruj->setChecked(true);
    layout->addWidget(CheckSzyfruj);
    auto *form = new QFormLayout;
    EditHaslo = passwordField(this, "EditHaslo");
    EditHaslo2 = passwordField(this, "EditHaslo2");
    form->addRow(QString::fromUtf8(kPassphraseLabel), EditHaslo);
    form->addRow(QString::fromUtf8(kRepeatLabel), EditHaslo2);
    layout->addLayout(form);
    LabelOstrzezenie = new QLabel(this);
    LabelOstrzezenie->setObjectName(QStringLiteral("LabelOstrzezenie"));
    LabelOstrzezenie->setWordWrap(true);
    layout->addWidget(LabelOstrzezenie);
    auto *note = new QLabel(QString::fromUtf8(kLostNote), this);
    note->setObjectName(QStringLiteral("LabelUtraconeHaslo"));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(okCancel(this));
    // Connected only after the widgets have their first values, as updateState() touches all of
    // them; hence the one explicit call below, which sets the initial state.
    connect(CheckSzyfruj, &QCheckBox::toggled, this, [this] { updateState(); });
    connect(EditHaslo, &QLineEdit::textChanged, this, [this] { updateState(); });
    updateState();
    EditHaslo->setFocus();
}

bool TKopiaForm::encrypt() const
{
    return CheckSzyfruj->isChecked();
}

// Unticking the box disables the fields but leaves their text, so the box decides: without
// encryption the result is empty whatever was typed before.
QByteArray TKopiaForm::passphrase() const
{
    return encrypt() ? EditHaslo->text().toUtf8() : QByteArray();
}

void TKopiaForm::updateState()
{
    EditHaslo->setEnabled(encrypt());
    EditHaslo2->setEnabled(encrypt());
    // The hint follows the first field only; the repeated one is compared on OK.
    LabelOstrzezenie->setText(encrypt() ? verdictText(backup::judgePassphrase(EditHaslo->text())) : QString());
}

// Returning without the base call keeps the window open with the typed text, so that it can be
// corrected. Without encryption the fields are not looked at.
void TKopiaForm::accept()
{
    if (encrypt() && !passphraseAccepted(this, EditHaslo->text(), EditHaslo2->text()))
        return;
    QDialog::accept();
}

// Asks for the passphrase of an existing copy, so there is no repeat field and no judging of its
// strength: only the decryption can tell whether it fits.
THasloForm::THasloForm(QWidget *parent, const QString &text)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("THasloForm"));
    setWindowTitle(QStringLiteral("Hasło kopii zapasowej"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(text, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    EditHaslo = passwordField(this, "EditHaslo");
    layout->addWidget(EditHaslo);
    layout->addWidget(okCancel(this));
    EditHaslo->setFocus();
}

// Must encode the same way as TKopiaForm::passphrase(), since the copy opens by bytes, not by
// letters: "ł" is the two bytes C5 82 in both.
QByteArray THasloForm::passphrase() const
{
    return EditHaslo->text().toUtf8();
}

// Fills the widgets from the settings stored for dataDir. The stored passphrase is not loaded into
// the fields; an empty pair of them stands for it.
TKopieAutoForm::TKopieAutoForm(QWidget *parent, const QString &dataDir)
    : QDialog(parent), m_dataDir(dataDir)
{
    setObjectName(QStringLiteral("TKopieAutoForm"));
    setWindowTitle(QStringLiteral("Kopie automatyczne"));
    const backup::AutoSettings settings = backup::readAutoSettings(dataDir);
    auto *layout = new QVBoxLayout(this);
    CheckWlaczone = new QCheckBox(QStringLiteral("Rób kopie automatyczne"), this);
    CheckWlaczone->setObjectName(QStringLiteral("CheckWlaczone"));
    CheckWlaczone->setChecked(settings.enabled);
    layout->addWidget(CheckWlaczone);
    auto *form = new QFormLayout;
    auto *folderRow = new QHBoxLayout;
    EditFolder = new QLineEdit(settings.folder, this);
    EditFolder->setObjectName(QStringLiteral("EditFolder"));
    ButtonFolder = new QPushButton(QStringLiteral("Wybierz…"), this);
    ButtonFolder->setObjectName(QStringLiteral("ButtonFolder"));
    // A push button in a dialog is auto-default and would take over Enter while focused; switched
    // off, Enter keeps meaning OK.
    ButtonFolder->setAutoDefault(false);
    folderRow->addWidget(EditFolder);
    folderRow->addWidget(ButtonFolder);
    form->addRow(QStringLiteral("Folder kopii (pendrive, udział sieciowy, folder w chmurze):"), folderRow);
    ComboCoIle = new QComboBox(this);
    ComboCoIle->setObjectName(QStringLiteral("ComboCoIle"));
    // The second argument is the number of days, which accept() reads back through currentData();
    // 0 stands for every closing. The visible texts can change freely, the numbers go into the
    // settings.
    ComboCoIle->addItem(QStringLiteral("przy każdym zamknięciu programu"), 0);
    ComboCoIle->addItem(QStringLiteral("przy zamknięciu, gdy ostatnia kopia ma ponad 1 dzień"), 1);
    ComboCoIle->addItem(QStringLiteral("przy zamknięciu, gdy ostatnia kopia ma ponad 7 dni"), 7);
    ComboCoIle->addItem(QStringLiteral("przy zamknięciu, gdy ostatnia kopia ma ponad 30 dni"), 30);
    // findData() gives -1 for a number of days not on the list, and max turns that into the first
    // entry: stored 14 shows as "przy każdym zamknięciu programu", and OK then saves 0.
    ComboCoIle->setCurrentIndex(std::max(0, ComboCoIle->findData(settings.everyDays)));
    form->addRow(QStringLiteral("Kiedy:"), ComboCoIle);
    SpinIle = new QSpinBox(this);
    SpinIle->setObjectName(QStringLiteral("SpinIle"));
    SpinIle->setRange(1, 99);
    // The spin box clamps to its range, so a stored 0 shows as 1 and 150 as 99, and OK saves the
    // clamped number.
    SpinIle->setValue(settings.keep);
    form->addRow(QStringLiteral("Ile kopii zachować:"), SpinIle);
    layout->addLayout(form);
    CheckSzyfruj = new QCheckBox(QString::fromUtf8(kEncryptText), this);
    CheckSzyfruj->setObjectName(QStringLiteral("CheckSzyfruj"));
    CheckSzyfruj->setChecked(settings.encrypted);
    layout->addWidget(CheckSzyfruj);
    auto *pass = new QFormLayout;
    EditHaslo = passwordField(this, "EditHaslo");
    EditHaslo2 = passwordField(this, "EditHaslo2");
    // "bez zmian" tells that leaving both fields empty keeps the stored passphrase, which accept()
    // allows only when the stored settings were encrypted already.
    if (settings.encrypted)
        EditHaslo->setPlaceholderText(QStringLiteral("bez zmian"));
    pass->addRow(QString::fromUtf8(kPassphraseLabel), EditHaslo);
    pass->addRow(QString::fromUtf8(kRepeatLabel), EditHaslo2);
    layout->addLayout(pass);
    LabelOstrzezenie = new QLabel(this);
    LabelOstrzezenie->setObjectName(QStringLiteral("LabelOstrzezenie"));
    LabelOstrzezenie->setWordWrap(true);
    layout->addWidget(LabelOstrzezenie);
    auto *note = new QLabel(QStringLiteral("Hasło kopii automatycznych jest przechowywane tylko w magazynie haseł "
                                           "pulpitu. ")
                                + QString::fromUtf8(kLostNote),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(okCancel(this));
    connect(ButtonFolder, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder kopii"), EditFolder->text());
        // A cancelled folder dialog returns an empty string; the path already in the field then
        // stays.
        if (!folder.isEmpty())
            EditFolder->setText(folder);
    });
    // As in TKopiaForm, the signals come last: setChecked() and setPlaceholderText() above run
    // before updateState() has its label to write to.
    connect(CheckWlaczone, &QCheckBox::toggled, this, [this] { updateState(); });
    connect(CheckSzyfruj, &QCheckBox::toggled, this, [this] { updateState(); });
    connect(EditHaslo, &QLineEdit::textChanged, this, [this] { updateState(); });
    updateState();
}

void TKopieAutoForm::updateState()
{
    const bool on = CheckWlaczone->isChecked();
    // The casts give the list one element type; with four different widget classes the loop could
    // not deduce it.
    for (QWidget *w : {static_cast<QWidget *>(EditFolder), static_cast<QWidget *>(ButtonFolder),
                       static_cast<QWidget *>(ComboCoIle), static_cast<QWidget *>(SpinIle),
                       static_cast<QWidget *>(CheckSzyfruj)})
        w->setEnabled(on);
    // A disabled box keeps its tick, so both boxes have to be asked: with automatic copies off,
    // the passphrase fields are disabled even if encryption is ticked.
    const bool encrypt = on && CheckSzyfruj->isChecked();
    EditHaslo->setEnabled(encrypt);
    EditHaslo2->setEnabled(encrypt);
    // Unlike in TKopiaForm, an empty field is not judged, as here it can mean keeping the stored
    // passphrase.
    LabelOstrzezenie->setText(encrypt && !EditHaslo->text().isEmpty()
                                  ? verdictText(backup::judgePassphrase(EditHaslo->text()))
                                  : QString());
}

// Collects the widgets into settings, settles the folder and the passphrase, and writes last. Each
// early return leaves the window open and the stored settings as they were.
void TKopieAutoForm::accept()
{
    backup::AutoSettings settings;
    settings.enabled = CheckWlaczone->isChecked();
    settings.folder = EditFolder->text().trimmed();
    settings.everyDays = ComboCoIle->currentData().toInt();
    settings.keep = SpinIle->value();
    settings.encrypted = CheckSzyfruj->isChecked();
    // The folder is required only while automatic copies are on, so they can be switched off with
    // the field empty. It was trimmed above, so spaces alone count as empty.
    if (settings.enabled && settings.folder.isEmpty()) {
        nalu::showError(this, QString::fromUtf8(kNoFolder));
        return;
    }
    if (settings.enabled && settings.encrypted) {
        // Asks the stored settings, not the tick box: when encryption has only just been ticked
        // there is no earlier passphrase to keep, and empty fields must not pass as "bez zmian".
        // One filled field is enough to count as a new passphrase.
        const bool keepStored = EditHaslo->text().isEmpty() && EditHaslo2->text().isEmpty()
            && backup::readAutoSettings(m_dataDir).encrypted;
        QString why;
        bool stored = false;
        if (keepStored) {
            // The store's own reason when none answered: the box below words it.
            try {
                // Looked up only to learn whether it is there; the bytes themselves are not needed
                // and are overwritten at once.
                std::optional<QByteArray> found = backup::secrets::lookupAutoPassphrase();
                stored = found.has_value();
                if (found)
                    backup::forget(*found);
                else
                    why = QStringLiteral("Magazyn nie ma hasła kopii.");
            } catch (const backup::secrets::Unavailable &unavailable) {
                why = unavailable.message();
            }
        }
        if (!stored) {
            if (!passphraseAccepted(this, EditHaslo->text(), EditHaslo2->text()))
                return;
            QByteArray passphrase = EditHaslo->text().toUtf8();
            try {
                backup::secrets::storeAutoPassphrase(passphrase);
                stored = true;
            } catch (const backup::secrets::Unavailable &unavailable) {
                why = unavailable.message();
            }
            // Placed after the catch, so the local copy is overwritten both when the store took it
            // and when the store was unavailable.
            backup::forget(passphrase);
        }
        if (!stored) {
            QMessageBox box(QMessageBox::Warning, nalu::appTitle(), QString::fromUtf8(kNoStore).arg(why),
                            QMessageBox::NoButton, this);
            QPushButton *plain = box.addButton(QString::fromUtf8(kPlainCopies), QMessageBox::AcceptRole);
            QPushButton *none = box.addButton(QString::fromUtf8(kNoCopies), QMessageBox::AcceptRole);
            box.addButton(QStringLiteral("Anuluj"), QMessageBox::RejectRole);
            box.exec();
            // The choice changes only settings, not the widgets. Any other way out of the box,
            // "Anuluj" included, goes back to the dialog with no settings written.
            if (box.clickedButton() == plain)
                settings.encrypted = false;
            else if (box.clickedButton() == none)
                settings.enabled = false;
            else
                return;
        }
    }
    // Also reached after choosing plain copies in the box above. With automatic copies switched
    // off but encryption still ticked, the stored passphrase stays, so they can be switched on
    // again with empty fields.
    if (!settings.encrypted)
        backup::secrets::clearAutoPassphrase();
    // Nothing reads these fields once the window closes, so they are emptied here; TKopiaForm
    // cannot do so, because its caller takes the passphrase after exec().
    EditHaslo->clear();
    EditHaslo2->clear();
    nalu::guarded(this, [&] { backup::writeAutoSettings(m_dataDir, settings); });
    QDialog::accept();
}

namespace backup {

// nullopt means cancelled, which differs from a choice of no encryption, where the passphrase is
// empty. The returned passphrase is not overwritten here; calling forget() on it is left to the
// caller.
std::optional<BackupChoice> askBackupOptions(QWidget *parent)
{
    TKopiaForm form(parent);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    BackupChoice choice;
    choice.encrypt = form.encrypt();
    choice.passphrase = form.passphrase();
    return choice;
}

// attempt counts from 1, and the first one gets the plain question. The second of three reads
// "(próba 2 z 3)". On cancel *passphrase is left untouched; the pointer must not be null, as it is
// written without a check.
bool askPassphrase(QWidget *parent, int attempt, int tries, QByteArray *passphrase)
{
    const QString text = attempt <= 1 ? QString::fromUtf8(kAskPassphrase)
                                      : QString::fromUtf8(kAskAgain).arg(attempt).arg(tries);
    THasloForm form(parent, text);
    if (form.exec() != QDialog::Accepted)
        return false;
    *passphrase = form.passphrase();
    return true;
}

// The result of exec() is not needed: accept() has already saved everything, and cancelling
// changes nothing.
void editAutoBackup(QWidget *parent, const QString &dataDir)
{
    TKopieAutoForm form(parent, dataDir);
    form.exec();
}

// Builds the line without a date and with the reminder hidden; both wait for the first refresh(),
// which the owner has to call, and again after each change.
BackupStatus::BackupStatus(QWidget *parent, std::function<void()> backupCommand)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BackupStatus"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_last = new QLabel(this);
    m_last->setObjectName(QStringLiteral("LabelOstatniaKopia"));
    m_reminder = new QPushButton(QString::fromUtf8(kReminder), this);
    m_reminder->setObjectName(QStringLiteral("ButtonPrzypomnienieKopii"));
    m_reminder->setFlat(true);
    m_reminder->setStyleSheet(QStringLiteral("color: #b00000; text-decoration: underline;"));
    m_reminder->setCursor(Qt::PointingHandCursor);
    m_reminder->setVisible(false);
    layout->addWidget(m_last);
    layout->addWidget(m_reminder);
    // The command is captured by value, so the button does not depend on the caller's object; an
    // empty function makes a click do nothing.
    connect(m_reminder, &QPushButton::clicked, this, [backupCommand] {
        if (backupCommand)
            backupCommand();
    });
}

void BackupStatus::refresh(const QString &dataDir, const QString &databasePath)
{
    const QDateTime last = lastCopyTime(dataDir);
    // An invalid time means there is no known copy and shows as "brak". The conversion comes
    // before the formatting because it can move the day: 23:30 UTC is already the next day in
    // Poland.
    m_last->setText(QString::fromUtf8(kLastCopy)
                        .arg(last.isValid() ? last.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))
                                            : QString::fromUtf8(kNoCopy)));
    // The last argument is not a real count: 1 or 0 only tells whether the database holds items.
    m_reminder->setVisible(reminderDue(last, QDateTime::currentDateTime(), holdsItems(databasePath) ? 1 : 0));
}

} // namespace backup
