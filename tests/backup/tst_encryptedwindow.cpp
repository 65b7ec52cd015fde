/*
 * Drives the main window through encrypted backup and restore as a user would, then compares the
 * data folder, the messages and the files left on disk. The tests queue handlers for the expected
 * dialogs first and only then start the command, because the command opens its dialogs while it is
 * still running. What a handler saw is kept in local variables and checked after the command
 * returns. The window and the temporary HOME are shared with the fixture, and a test resets them
 * to stand for a restart or another computer.
 */
#include "app/form1.h"
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "core/paths.h"
#include "items/itemlistmodel.h"
#include "tests/app/fixture.h"
#include "tests/backup/backupfixture.h"
#include "tests/backup/encryptedfixture.h"
#include "tests/support/failure.h"
#include "tests/support/testsupport.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

using testsupport::ModalAnswerer;
using testsupport::TempHome;

namespace {

// Holds 24 characters, so it passes the minimum of 10, and one of them is not ASCII. Dialogs
// therefore get it through QString::fromUtf8, while the search through files compares the raw
// UTF-8 bytes.
const QByteArray kPassphrase = QByteArrayLiteral("Stary kajak pod wiatą 42");

// Types into a dialog's password field and presses Enter in it.
void typeAndEnter(QWidget *dialog, const char *field, const QString &text)
{
    auto *edit = dialog->findChild<QLineEdit *>(QString::fromLatin1(field));
    // A missing field fails the test here, but the macro returns only from this helper; the
    // calling handler goes on.
    QVERIFY2(edit, field);
    // Replaces whatever the field held, so the helper can be called several times on one open
    // dialog.
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

class TestEncryptedWindow : public testsupport::MainWindowFixture {
    Q_OBJECT

private:
    // Runs before the window is started, so the window opens a database that already has two
    // items. The restore test counts on that number, both in the question it is asked and in the
    // list.
    void seed()
    {
        QVERIFY(seedDatabase(*home, {{"Rower", "R-1", 1}, {"Telefon", "T-2", 4}}, {}, {}));
        QVERIFY(backuptest::writeFile(home->fotoDir() + QStringLiteral("/1/a.jpg"), backuptest::bytesOf(3, 40000)));
        QVERIFY(backuptest::writeFile(home->dataDir() + QStringLiteral("/dok/2/paragon.pdf"), backuptest::bytesOf(4, 900)));
    }
    // No file under HOME (the event log included) holds the passphrase.
    void passphraseInNoFile()
    {
        QVERIFY(QFileInfo::exists(home->logPath()));
        const auto files = backuptest::filesUnder(home->path());
        // Guards the loop below: over an empty or wrong folder it would find no passphrase and
        // prove nothing.
        QVERIFY(files.size() > 3);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY2(!it.value().contains(kPassphrase), qPrintable(it.key()));
    }
    QLabel *lastCopyLabel() const { return testsupport::child<QLabel>(form.get(), "LabelOstatniaKopia"); }
    QPushButton *reminder() const { return testsupport::child<QPushButton>(form.get(), "ButtonPrzypomnienieKopii"); }

private slots:
    // Runs once before the first test, so the address is set before a window could look for the
    // session bus. The test of automatic copies needs that lookup to fail.
    void initTestCase()
    {
        // No desktop secret store answers in the tests.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nalu-test-bus");
    }
    void restoreOnANewMachine()
    {
        // The old computer: a copy written, then the computer is gone.
        QTemporaryDir stick;
        const QString copy = stick.filePath(QStringLiteral("kopia")); // no telling name
        seed();
        QVERIFY(startWindow()); // the tables the program adds at start
        form.reset();
        NALU_VERIFY_DONE(backup::createEncryptedBackup(home->dataDir(), copy, kPassphrase));
        // Taken after the window has run and closed, so the snapshot has the same tables as the
        // data that the second window will show.
        const backuptest::Snapshot old = backuptest::snapshotOf(home->dataDir());
        // Ends the old home before the new one is built. The assignment alone would construct the
        // second while the first still existed.
        home.reset();
        home = std::make_unique<TempHome>();
        QVERIFY(!QFileInfo::exists(home->dataDir()));

        QVERIFY(startWindow());
        QCOMPARE(form->listModel()->rowCount(), 0);
        int asked = 0;
        ModalAnswerer::handle([&](QWidget *w) {
            // Adds one only for the password dialog, so the later check on 1 also fails if a
            // different dialog came first.
            asked += w->objectName() == QStringLiteral("THasloForm");
            typeAndEnter(w, "EditHaslo", QString::fromUtf8(kPassphrase));
        });
        // The returned record is filled when the box is answered, which is why its text is read
        // only after restoreFrom.
        auto question = ModalAnswerer::press(QMessageBox::Yes);
        auto told = ModalAnswerer::press(QMessageBox::Ok);
        form->restoreFrom(copy);
        QCOMPARE(asked, 1);
        QVERIFY2(question->text.contains(QStringLiteral("Przedmiotów: 2")), qPrintable(question->text));
        QVERIFY2(told->text.startsWith(QStringLiteral("Przywrócono dane z kopii")), qPrintable(told->text));
        const backuptest::Snapshot now = backuptest::snapshotOf(home->dataDir());
        QCOMPARE(now.rows, old.rows);
        // File names are compared first, so that a missing photo is reported by its name; the next
        // line then compares the contents.
        QCOMPARE(now.foto.keys(), old.foto.keys());
        QVERIFY(now.foto == old.foto);
        QCOMPARE(now.dok, old.dok);
        QCOMPARE(form->listModel()->rowCount(), 2);
        passphraseInNoFile();
    }

    void threeWrongPassphrasesChangeNothing()
    {
        seed();
        const QString copy = home->path() + QStringLiteral("/kopia.zip"); // a plain name, encrypted content
        NALU_VERIFY_DONE(backup::createEncryptedBackup(home->dataDir(), copy, kPassphrase));
        QVERIFY(startWindow());
        const backuptest::Snapshot before = backuptest::snapshotOf(home->dataDir());
        QStringList asked;
        for (int i = 0; i < 3; ++i)
            ModalAnswerer::handle([&, i](QWidget *w) {
                // Collecting the names shows both that the password was asked for three times and
                // that no other dialog came between.
                asked << w->objectName();
                typeAndEnter(w, "EditHaslo", QStringLiteral("zle haslo numer %1").arg(i));
            });
        auto error = ModalAnswerer::press(QMessageBox::Ok);
        form->restoreFrom(copy);
        QCOMPARE(asked, QStringList(3, QStringLiteral("THasloForm")));
        QVERIFY2(error->text.contains(QStringLiteral("Hasło jest błędne")), qPrintable(error->text));
        QVERIFY2(error->text.contains(QStringLiteral("obecne dane pozostały bez zmian")), qPrintable(error->text));
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(backuptest::snapshotOf(home->dataDir()) == before);
        // Staging folders and data set aside have names that begin this way, hidden ones too. Only
        // the data folder itself may remain; the copy is called kopia.zip and does not match.
        QCOMPARE(QDir(home->path()).entryList({QStringLiteral("nalu*"), QStringLiteral(".nalu*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("nalu")});
    }

    void backupDialogRefusesAndEncrypts()
    {
        seed();
        QVERIFY(startWindow());
        const QString target = home->path() + QStringLiteral("/kopia.zip.gpg");
        QStringList errors;
        QString warningForDigits;
        bool checkedAtFirst = false;
        // One dialog stays open through all the attempts. The refusals open message boxes while
        // this handler is still running, so the handlers queued after it answer them, in the order
        // error, error, file dialog, final message.
        ModalAnswerer::handle([&](QWidget *w) {
            QCOMPARE(w->objectName(), QStringLiteral("TKopiaForm"));
            auto *check = w->findChild<QCheckBox *>(QStringLiteral("CheckSzyfruj"));
            checkedAtFirst = check && check->isChecked();
            auto *second = w->findChild<QLineEdit *>(QStringLiteral("EditHaslo2"));
            auto *warning = w->findChild<QLabel *>(QStringLiteral("LabelOstrzezenie"));
            // Too short, then two that differ: each refused with its message.
            second->setText(QStringLiteral("krótkie9"));
            // Eight characters, two below the minimum. The second field holds the same text, so
            // only the length can be the reason for the refusal.
            typeAndEnter(w, "EditHaslo", QStringLiteral("krótkie9"));
            second->setText(QStringLiteral("to jest inne hasło"));
            typeAndEnter(w, "EditHaslo", QStringLiteral("to jest moje hasło"));
            QVERIFY(w->isVisible());
            // All digits: warned, not refused.
            w->findChild<QLineEdit *>(QStringLiteral("EditHaslo"))->setText(QStringLiteral("12345678901"));
            warningForDigits = warning->text();
            second->setText(QString::fromUtf8(kPassphrase));
            typeAndEnter(w, "EditHaslo", QString::fromUtf8(kPassphrase));
        });
        for (int i = 0; i < 2; ++i)
            ModalAnswerer::handle([&](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                errors << (box ? box->text() : w->objectName());
                w->close();
            });
        QString proposed;
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            // This is the object name inside Qt's own file dialog; a native dialog would have no
            // such child.
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            proposed = edit->text();
            edit->setText(target);
            // QFileDialog declares accept as protected while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        });
        auto done = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(triggerAction("actionBackup"));
        QVERIFY(checkedAtFirst);
        QCOMPARE(errors, (QStringList{QStringLiteral("Hasło musi mieć co najmniej 10 znaków."), QStringLiteral("Wpisane hasła różnią się.")}));
        QVERIFY2(warningForDigits.contains(QStringLiteral("samych cyfr")), qPrintable(warningForDigits));
        QVERIFY2(proposed.endsWith(QStringLiteral(".zip.gpg")), qPrintable(proposed));
        QVERIFY2(done->text.startsWith(QStringLiteral("Zapisano kopię zapasową")), qPrintable(done->text));
        QCOMPARE(backup::copyKind(target), backup::CopyKind::Encrypted);
        int exitCode = -1;
        // Opens the copy with the test's gpg helper and not with the program's restore, so a
        // mistake made alike in writing and reading would show.
        QVERIFY(!backuptest::gpgDecrypt(target, kPassphrase, &exitCode).isEmpty());
        QCOMPARE(exitCode, 0);
        QCOMPARE(lastCopyLabel()->text(),
                 QStringLiteral("Ostatnia kopia: ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        QVERIFY(!reminder()->isVisible());
        passphraseInNoFile();
    }

    void reminderInTheStatusBar_data()
    {
        QTest::addColumn<int>("daysAgo"); // -1: no copy
        QTest::addColumn<bool>("items");
        QTest::addColumn<bool>("shown");
        // The reminder needs both: items worth copying, and a copy that is missing or old. An
        // empty inventory without a copy stays quiet.
        QTest::newRow("no copy, items") << -1 << true << true;
        QTest::newRow("no copy, no items") << -1 << false << false;
        QTest::newRow("copy of today") << 0 << true << false;
        QTest::newRow("copy 31 days old") << 31 << true << true;
    }

    void reminderInTheStatusBar()
    {
        QFETCH(int, daysAgo);
        QFETCH(bool, items);
        QFETCH(bool, shown);
        if (items)
            seed();
        else
            QVERIFY(testsupport::makeDatabase(*home));
        // For -1 this gives the present time, which is then not used; for 31 it gives the moment
        // 31 days ago, which the label must show as a date.
        const QDateTime when = QDateTime::currentDateTime().addDays(-qMax(daysAgo, 0));
        // Noted before the window starts, since the label and the reminder are checked right after
        // the start.
        if (daysAgo >= 0)
            backup::noteCopyMade(home->dataDir(), when);
        QVERIFY(startWindow());
        QCOMPARE(lastCopyLabel()->text(),
                 QStringLiteral("Ostatnia kopia: ")
                     + (daysAgo < 0 ? QStringLiteral("brak") : when.toString(QStringLiteral("yyyy-MM-dd"))));
        QCOMPARE(reminder()->isVisible(), shown);
        if (!shown)
            return;
        // The reminder opens the backup command.
        QString opened;
        ModalAnswerer::handle([&](QWidget *w) {
            opened = w->objectName();
            w->close();
        });
        reminder()->click();
        QCOMPARE(opened, QStringLiteral("TKopiaForm"));
    }

    void autoCopiesWithoutASecretStoreAndAtExit()
    {
        seed();
        const QString stick = home->path() + QStringLiteral("/pendrive");
        QVERIFY(QDir().mkpath(stick));
        QVERIFY(startWindow());
        QString offer;
        ModalAnswerer::handle([&](QWidget *w) {
            QCOMPARE(w->objectName(), QStringLiteral("TKopieAutoForm"));
            w->findChild<QCheckBox *>(QStringLiteral("CheckWlaczone"))->setChecked(true);
            w->findChild<QLineEdit *>(QStringLiteral("EditFolder"))->setText(stick);
            // Encryption is asked for here, yet the settings must end up without it, because the
            // passphrase cannot be stored and the next handler picks plain copies.
            w->findChild<QCheckBox *>(QStringLiteral("CheckSzyfruj"))->setChecked(true);
            w->findChild<QLineEdit *>(QStringLiteral("EditHaslo2"))->setText(QString::fromUtf8(kPassphrase));
            typeAndEnter(w, "EditHaslo", QString::fromUtf8(kPassphrase));
        });
        // No store answers: a plain copy or none is offered.
        ModalAnswerer::handle([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            offer = box->text();
            // The button is found by its label because it is the program's own choice, not one of
            // the standard buttons.
            for (QAbstractButton *b : box->buttons())
                if (b->text() == QStringLiteral("Kopie bez szyfrowania"))
                    b->click();
        });
        QVERIFY(triggerAction("actionAutoBackup"));
        QVERIFY2(offer.contains(QStringLiteral("magazyn haseł")), qPrintable(offer));
        const backup::AutoSettings settings = backup::readAutoSettings(home->dataDir());
        QVERIFY(settings.enabled);
        QVERIFY(!settings.encrypted);
        QCOMPARE(settings.folder, stick);
        // The handler did not touch the number of copies to keep, so this checks the value that
        // applies when the user leaves it alone.
        QCOMPARE(settings.keep, 3);
        // The passphrase went nowhere under HOME.
        for (const auto &bytes : backuptest::filesUnder(home->path()))
            QVERIFY(!bytes.contains(kPassphrase));

        // At exit the copy is made, checked, and named in the status bar.
        QVERIFY(form->close());
        // Closing hides the window but does not destroy it, so its status bar can still be read
        // below.
        const QStringList copies = backup::autoCopies(stick);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(backup::copyKind(copies.first()), backup::CopyKind::Plain);
        QVERIFY2(form->statusBar()->currentMessage().contains(copies.first()),
                 qPrintable(form->statusBar()->currentMessage()));

        // The stick unplugged: said in the status bar, no box, and the
        // program closes normally.
        form.reset();
        // Removing the folder stands for pulling out the stick. The new window has to learn of the
        // folder from the saved settings.
        QVERIFY(QDir(stick).removeRecursively());
        QVERIFY(startWindow());
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QVERIFY2(form->statusBar()->currentMessage().contains(QStringLiteral("niedostępny")),
                 qPrintable(form->statusBar()->currentMessage()));
        QVERIFY(ModalAnswerer::allDone());
    }
};

// Creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestEncryptedWindow)
#include "tst_encryptedwindow.moc"
