/*
 * Drives the main window through backup, restore and CSV export against a temporary home, and
 * checks both what the user is told and what ends up on disk. A test seeds a database, opens the
 * window and calls the form's methods or menu actions directly. These calls open modal boxes, so
 * the answers are registered before the call and used in the order the boxes appear. Afterwards
 * the seen texts, database dumps, file listings and listed ids are compared with snapshots taken
 * earlier in the same test.
 */
#include "app/form1.h"
#include "backup/archive.h"
#include "core/instancelock.h"
#include "core/paths.h"
#include "items/itemlistmodel.h"
#include "items/itemstore.h"
#include "itemfolder/itemfolder.h"
#include "photos/photofolder.h"
#include "photos/photostrip.h"
#include "tests/app/fixture.h"
#include "tests/backup/backupfixture.h"
#include "tests/support/failure.h"
#include "tests/support/testsupport.h"
#include "widgets/datagrid/datagrid.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

using testsupport::ModalAnswerer;
using testsupport::TempHome;

class TestBackupWindow : public testsupport::MainWindowFixture {
    Q_OBJECT

private:
    // The common starting state: three items, which get the ids 1, 2 and 3 in seeding order, one
    // extra name and one photo row. Tests rely on these ids, so adding or reordering items here
    // changes the lists they expect.
    void start()
    {
        QVERIFY(seedDatabase(*home, {{"Rower", "R-1", 1}, {"Telefon", "T-2", 4}, {"Laptop", "L-3", 6}},
                             {QStringLiteral("Żaglówka")}, {{1, QStringLiteral("a.png"), 1}}));
        // The photo row seeded above names a.png for item 1, so the picture itself has to exist at
        // foto/1/a.png. It is written before the window starts, so the window finds row and file
        // together.
        QVERIFY(!pictures::writePicture(home->fotoDir() + QStringLiteral("/1/a.png"), 40, 30, Qt::red).isEmpty());
        QVERIFY(startWindow());
    }

    // The archive lies beside the data folder, not inside it. A restore that moves the data folder
    // aside therefore leaves the archive in place, and as a plain file it stays out of the folder
    // listings compared below.
    QString archive() const { return home->path() + QStringLiteral("/kopia.zip"); }

    void makeBackup()
    {
        // Registered before the call because backupTo shows its message modally and returns only
        // once that box is closed. The returned object keeps the text of the box for the checks
        // that follow.
        auto done = ModalAnswerer::press(QMessageBox::Ok);
        form->backupTo(archive());
        QVERIFY(done->seen);
        QVERIFY2(done->text.startsWith(QStringLiteral("Zapisano kopię zapasową")), qPrintable(done->text));
        QVERIFY(QFileInfo(archive()).isFile());
    }

private slots:
    // The message after a backup counts what it holds, documents too.
    void backupMessageCountsDocuments()
    {
        start();
        // Two files for item 1 and one for item 2 make the expected count of 3 documents.
        // karta.png lies under dok, so it must count as a document and leave the photo count at 1,
        // which is a.png from start().
        for (const char *name : {"1/paragon.pdf", "1/karta.png", "2/faktura.pdf"}) {
            const QString path = nalu::dataDir() + QStringLiteral("/dok/") + QString::fromLatin1(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4\n");
        }
        auto done = ModalAnswerer::press(QMessageBox::Ok);
        form->backupTo(archive());
        QVERIFY(done->seen);
        QCOMPARE(done->text, QStringLiteral("Zapisano kopię zapasową %1 (przedmiotów: 3, zdjęć: 1, dokumentów: 3).").arg(archive()));
    }

    void menuDaneComesBeforePomoc()
    {
        start();
        auto *dane = form->findChild<QMenu *>(QStringLiteral("menuDane"));
        QVERIFY(dane);
        // The ampersand marks the keyboard mnemonic and is part of the title, so it is compared
        // here and stripped from the neighbouring title further down.
        QCOMPARE(dane->title(), QStringLiteral("&Dane"));
        QStringList names, texts;
        for (QAction *a : dane->actions()) {
            names << a->objectName();
            texts << a->text();
        }
        QCOMPARE(names, (QStringList{QStringLiteral("actionBackup"), QStringLiteral("actionRestore"), QStringLiteral("actionExportCsv"), QStringLiteral("actionImport")}));
        QCOMPARE(texts, (QStringList{QStringLiteral("Kopia zapasowa…"), QStringLiteral("Przywróć z kopii…"), QStringLiteral("Eksport do CSV…"), QStringLiteral("Import z arkusza…")}));
        const QList<QAction *> top = form->menuBar()->actions();
        const int at = top.indexOf(dane->menuAction());
        // Both bounds matter: indexOf gives -1 when the menu is not in the bar, and the next entry
        // must exist before at(at + 1) may be read.
        QVERIFY(at >= 0 && at + 1 < top.size());
        QCOMPARE(top.at(at + 1)->text().remove(QLatin1Char('&')), QStringLiteral("Pomoc"));
    }

    // The file dialogs of Dane start in Documents, or in home when there is
    // none, never in the folder the program was started from.
    void dataDialogsStartInDocumentsOrHome_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("documents");
        // Each action gets two rows, one with a Documents folder and one without, which makes six
        // rows in all.
        for (const char *action : {"actionBackup", "actionRestore", "actionExportCsv"}) {
            QTest::addRow("%s, no Documents", action) << QString::fromLatin1(action) << false;
            QTest::addRow("%s, Documents", action) << QString::fromLatin1(action) << true;
        }
    }

    void dataDialogsStartInDocumentsOrHome()
    {
        QFETCH(QString, action);
        QFETCH(bool, documents);
        start();
        testsupport::FileDialogStart dialogStart(documents, home->fotoDir());
        QVERIFY(dialogStart.ready());
        // The backup first asks how to write the copy: a plain one here.
        if (action == QLatin1String("actionBackup")) {
            // This handler must be registered before answerNextDialog(), because the options
            // dialog opens first and the file dialog follows only after it is accepted. Encryption
            // is switched off so that no further input is needed.
            ModalAnswerer::handle([](QWidget *modal) {
                auto *options = qobject_cast<QDialog *>(modal);
                QVERIFY(options && modal->objectName() == QLatin1String("TKopiaForm"));
                auto *encrypt = modal->findChild<QCheckBox *>(QStringLiteral("CheckSzyfruj"));
                QVERIFY(encrypt);
                encrypt->setChecked(false);
                options->accept();
            });
        }
        dialogStart.answerNextDialog();
        QVERIFY(triggerAction(action.toLatin1().constData()));
        QVERIFY(ModalAnswerer::allDone());
        QCOMPARE(dialogStart.shown(), dialogStart.expected());
    }

    void restoreThroughTheWindow_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("Tak") << true;
        QTest::newRow("Nie") << false;
    }

    void restoreThroughTheWindow()
    {
        // One body serves both answers. With "Tak" the data is replaced and the former data is
        // kept in a dated folder; with "Nie" the test stops early, after checking that nothing
        // moved.
        QFETCH(bool, replace);
        start();
        makeBackup();
        // Taken right after the backup and before any change, so these snapshots stand for the
        // contents of the archive.
        const QByteArray rowsOfCopy = backuptest::dumpDatabase(home->dbPath());
        const auto photosOfCopy = backuptest::filesUnder(home->fotoDir());

        // The current data now differs from the copy in both database and files. Without this, a
        // restore that did nothing would pass the comparisons at the end.
        items::remove(2);
        QVERIFY(QFile::remove(home->fotoDir() + QStringLiteral("/1/a.png")));
        form->reopenList();
        QCOMPARE(listedIds(), (QList<qint64>{1, 3}));
        const QByteArray rowsNow = backuptest::dumpDatabase(home->dbPath());

        auto question = ModalAnswerer::press(replace ? QMessageBox::Yes : QMessageBox::No);
        // With "Nie" no second box is expected, so none is registered and told stays null. It may
        // be read only after the early return below.
        auto told = replace ? ModalAnswerer::press(QMessageBox::Ok) : nullptr;
        form->restoreFrom(archive());
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(question->text.contains(QStringLiteral("Zastąpić obecne dane tą kopią?")));
        QVERIFY2(question->text.contains(QStringLiteral("Przedmiotów: 3")), qPrintable(question->text));
        QVERIFY2(question->text.contains(QStringLiteral("Zdjęć: 1")), qPrintable(question->text));
        QCOMPARE(question->defaultButton, QMessageBox::No);
        // The former data goes to a sibling of the data folder, named after it plus a suffix and
        // the current day, such as nalu-przed-przywroceniem-2024-05-01.
        const QString previous = home->dataDir() + QStringLiteral("-przed-przywroceniem-")
            + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // The exact list of folders is compared, so a leftover working folder from the restore
        // would also fail the test. QDir sorts by name, which puts nalu ahead of its longer-named
        // sibling.
        const QStringList beside = QDir(home->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (!replace) {
            QCOMPARE(listedIds(), (QList<qint64>{1, 3}));
            QCOMPARE(backuptest::dumpDatabase(home->dbPath()), rowsNow);
            QCOMPARE(beside, QStringList{QStringLiteral("nalu")});
            return;
        }
        QVERIFY2(told->text.contains(previous), qPrintable(told->text));
        QCOMPARE(beside, (QStringList{QStringLiteral("nalu"), QFileInfo(previous).fileName()}));
        // The set-aside database must hold the state from just before the restore, with item 2
        // already deleted, not the state of the copy.
        QCOMPARE(backuptest::dumpDatabase(QDir(previous).filePath(QStringLiteral("nalu_zaro.db"))), rowsNow);

        // The window shows the restored data and works on it.
        QCOMPARE(listedIds(), (QList<qint64>{1, 2, 3}));
        QVERIFY(child<QComboBox>(form.get(), "ComboBox1")->findText(QStringLiteral("Żaglówka")) >= 0);
        QCOMPARE(backuptest::dumpDatabase(home->dbPath()), rowsOfCopy);
        QCOMPARE(backuptest::filesUnder(home->fotoDir()), photosOfCopy);
        // A second lock on the same path stands in for another start of the program. It must be
        // refused, which shows that the window holds the lock again after the folders were
        // exchanged.
        nalu::InstanceLock second(nalu::lockPath());
        QCOMPARE(second.take(), nalu::InstanceLock::Result::HeldByAnother);
        // A second start is still heard: the door opens again with the lock.
        QVERIFY(second.knock());
        // A write after the restore must reach the restored database and leave the set-aside one
        // untouched. A connection still open on the moved file would show up in the two
        // comparisons below.
        items::remove(3);
        form->reopenList();
        QCOMPARE(listedIds(), (QList<qint64>{1, 2}));
        QVERIFY(backuptest::dumpDatabase(home->dbPath()) != rowsOfCopy);
        QCOMPARE(backuptest::dumpDatabase(QDir(previous).filePath(QStringLiteral("nalu_zaro.db"))), rowsNow);
    }

    void damagedCopyChangesNothing()
    {
        start();
        QFile bad(archive());
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("to nie jest kopia");
        // Closing flushes the text to disk, so the restore reads the whole bad file.
        bad.close();
        const QByteArray rows = backuptest::dumpDatabase(home->dbPath());
        // Only the error box gets an answer: a copy that cannot be read must be rejected before
        // the user is asked about replacing anything.
        auto error = ModalAnswerer::press(QMessageBox::Ok);
        form->restoreFrom(archive());
        QVERIFY(error->seen);
        QCOMPARE(error->icon, QMessageBox::Critical);
        QVERIFY(error->text.startsWith(QStringLiteral("Nie przywrócono danych; obecne dane pozostały bez zmian.")));
        QCOMPARE(backuptest::dumpDatabase(home->dbPath()), rows);
        QCOMPARE(listedIds(), (QList<qint64>{1, 2, 3}));
        QCOMPARE(QDir(home->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("nalu")});
    }

    void csvAsksWhenTheListIsNarrowed_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QList<qint64>>("exported");
        // An empty choice means no question may appear, and an empty exported list means no file
        // and no closing message. The search "e" matches Rower and Telefon but not Laptop, hence
        // the ids 1 and 2.
        QTest::newRow("whole list, no question") << QString() << QString() << QList<qint64>{1, 2, 3};
        QTest::newRow("narrowed, only listed") << QStringLiteral("e") << QStringLiteral("Tylko widoczne")
                                               << QList<qint64>{1, 2};
        QTest::newRow("narrowed, all") << QStringLiteral("e") << QStringLiteral("Wszystkie")
                                       << QList<qint64>{1, 2, 3};
        QTest::newRow("narrowed, cancelled") << QStringLiteral("e") << QStringLiteral("Anuluj") << QList<qint64>{};
    }

    void csvAsksWhenTheListIsNarrowed()
    {
        QFETCH(QString, search);
        QFETCH(QString, choice);
        QFETCH(QList<qint64>, exported);
        start();
        if (!search.isEmpty())
            QTest::keyClicks(child<QLineEdit>(form.get(), "Edit1"), search);
        QCOMPARE(listedIds(), search.isEmpty() ? (QList<qint64>{1, 2, 3}) : (QList<qint64>{1, 2}));
        QString asked;
        if (!choice.isEmpty()) {
            // The button is found by its label, since the choices are custom texts. The text is
            // saved in asked before the click closes the box.
            ModalAnswerer::handle([&](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                QVERIFY(box);
                asked = box->text();
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == choice)
                        b->click();
            });
        }
        std::shared_ptr<testsupport::SeenBox> done;
        // A cancelled export ends without a message, so an answer registered for it would remain
        // unused and allDone() would fail.
        if (!exported.isEmpty())
            done = ModalAnswerer::press(QMessageBox::Ok);
        const QString target = home->path() + QStringLiteral("/lista.csv");
        form->exportCsvTo(target);
        QVERIFY(ModalAnswerer::allDone());
        QCOMPARE(asked.isEmpty(), choice.isEmpty());
        QList<qint64> ids;
        QFile f(target);
        // After a cancel the file does not exist, so opening fails and ids stays empty, which is
        // just what that row expects.
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = f.readAll().split('\n');
            // Counting starts at 1 to skip the header line, and the empty piece after the last
            // line break is ignored. The id is the text before the first semicolon, so a line
            // beginning "2;" yields 2.
            for (int i = 1; i < lines.size(); ++i)
                if (!lines.at(i).isEmpty())
                    ids << lines.at(i).left(lines.at(i).indexOf(';')).toLongLong();
        }
        QCOMPARE(ids, exported);
    }

    // After a restore the window opens the copy as the program opens its data
    // at start: the lock held again, the part files an interrupted copy left
    // in the items' folders cleared, the tables of this version added to a
    // copy from an earlier one, and the list showing the copy's items.
    void restoredCopyIsOpenedAsAtStart_data()
    {
        QTest::addColumn<bool>("earlierVersion");   // the copy lacks the ownership tables
        QTest::addColumn<QStringList>("partFiles"); // in the copy, under the data folder
        QTest::newRow("plain copy") << false << QStringList{};
        QTest::newRow("copy with part files")
            << false << QStringList{QStringLiteral("foto/1/.nalu-a1B2c3"), QStringLiteral("dok/3/.nalu-Z9y8X7")};
        QTest::newRow("copy from an earlier version") << true << QStringList{};
    }

    void restoredCopyIsOpenedAsAtStart()
    {
        QFETCH(bool, earlierVersion);
        QFETCH(QStringList, partFiles);
        QVERIFY(seedDatabase(*home, {{"Rower", "R-1", 1}, {"Telefon", "T-2", 4}, {"Laptop", "L-3", 6}}));
        QVERIFY(!pictures::writePicture(home->fotoDir() + QStringLiteral("/1/a.png"), 40, 30, Qt::red).isEmpty());
        // Gives 0 to 2, the number of ownership tables present in the database. It needs an open
        // connection, so it is called only while the window or a direct connection is up.
        const auto ownershipTables = [] {
            return dbValue(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                          "AND name IN ('inw_wlasnosc', 'inw_dokumenty')"))
                .toInt();
        };
        if (!earlierVersion) {
            // The start adds the tables of this version.
            QVERIFY(startWindow());
            QCOMPARE(ownershipTables(), 2);
            // The window is closed before the backup, so the copy is made from data that no window
            // has in use.
            form.reset();
        } else {
            // Opening the database directly bypasses the window's start, which would add the
            // tables. The count of 0 confirms that the seeded database really lacks them, and the
            // connection is dropped again before the copy is made.
            db::configure(home->dbPath());
            db::openRead();
            QCOMPARE(ownershipTables(), 0);
            db::removeConnections();
        }
        const auto partFilesLeft = [this] {
            QStringList left;
            // The part file names begin with a dot, which makes them hidden on Unix, and the
            // iterator would skip them without the Hidden flag.
            QDirIterator it(home->dataDir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                if (itemfolder::isPartFileName(it.fileName()))
                    left << QDir(home->dataDir()).relativeFilePath(it.filePath());
            }
            return left;
        };
        for (const QString &part : std::as_const(partFiles)) {
            const QString path = QDir(home->dataDir()).filePath(part);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("cut short");
        }
        QCOMPARE(partFilesLeft().size(), partFiles.size());
        // The backup is made without the window, because its start would clear the part files
        // before they could get into the copy.
        NALU_VERIFY_DONE(backup::createBackup(home->dataDir(), archive()));
        QFile copy(archive());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QByteArray stored = copy.readAll();
        // A zip archive stores its entry names as plain bytes, so a simple search finds them. This
        // proves the part files are in the copy; otherwise their absence after the restore would
        // show nothing.
        for (const QString &part : std::as_const(partFiles))
            QVERIFY2(stored.contains(part.toUtf8()), qPrintable(part));

        // The data in use until the restore: the start has cleared its part
        // files, and an item has been deleted since the copy.
        QVERIFY(startWindow());
        // The clearing may still be running when startWindow() returns, so the test waits for it.
        // After the restore the same check is made without waiting, so there the files must be
        // gone once restoreFrom() returns.
        QVERIFY2(testsupport::waitFor([&] { return partFilesLeft().isEmpty(); }), qPrintable(partFilesLeft().join(',')));
        QCOMPARE(ownershipTables(), 2);
        items::remove(2);
        form->reopenList();
        QCOMPARE(listedIds(), (QList<qint64>{1, 3}));

        auto question = ModalAnswerer::press(QMessageBox::Yes);
        auto told = ModalAnswerer::press(QMessageBox::Ok);
        form->restoreFrom(archive());
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY2(told->text.startsWith(QStringLiteral("Przywrócono dane z kopii.")), qPrintable(told->text));

        nalu::InstanceLock second(nalu::lockPath());
        QCOMPARE(second.take(), nalu::InstanceLock::Result::HeldByAnother);
        QCOMPARE(partFilesLeft(), QStringList());
        // For the copy from an earlier version, which held neither table, a count of 2 means that
        // opening the restored data added both.
        QCOMPARE(ownershipTables(), 2);
        QCOMPARE(listedIds(), (QList<qint64>{1, 2, 3}));
        QCOMPARE(form->currentItem()->nazwa, QStringLiteral("Rower"));
    }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is declared in a source file rather than a header.
QTEST_MAIN(TestBackupWindow)
#include "tst_backupwindow.moc"
