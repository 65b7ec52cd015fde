// Bad input and a hostile disk: each gets a clear Polish message, and nothing
// stored before is lost or left half-written.

#include "programfixture.h"
#include "tests/support/filesizelimit.h"

#include "kinds/kindlist.h"
#include "kinds/rodzaje.h"
#include "photos/imageshow.h"
#include "photos/photofolder.h"
#include "photos/photostore.h"
#include "photos/photostrip.h"
#include "widgets/imageview.h"

#include <QDate>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <sys/resource.h>

using reliability::Program;
using testsupport::ModalAnswerer;

namespace {

// Runs the program against unreadable pictures, damaged photo files, odd names, huge texts and
// ids, a blocked folder, a size-limited disk and a locked database, then checks the message shown
// and what is left on disk. Each test seeds a database through a new Program, starts it and drives
// it through its widgets. Answers to modal windows are set up before the command that opens them,
// since that command does not return until the window closes. Where a command must fail, records
// and folder or database snapshots taken beforehand are compared with the state afterwards.
const QString kNotPicture = QStringLiteral("Wybrany plik nie jest obrazem: ");
// A prefix: the tests append the reason to it and compare the whole text, so a change in the
// program's wording has to be made here too.
const QString kCopyFailed = QStringLiteral("Nie udało się skopiować pliku: ");
// Compared with startsWith, so the program may add more after these words.
const QString kBusy = QStringLiteral("Baza danych jest zajęta przez inny program");

using testsupport::FileSizeLimit;

// A second process holding a write lock on the database, as another copy of
// the program or a backup tool would in the middle of its write.
class LockHolder {
public:
    // Starts the helper with HOME pointing at the test's home and the lock kind as its second
    // argument, then blocks until the helper prints something. True means its output began with
    // "locked", so the lock is held before the test goes on. No output within 10 seconds, or any
    // other output, gives false.
    bool start(const QString &home, const char *kind = "immediate")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(NALU_RELIABILITY_HELPER), {QStringLiteral("lock"), QString::fromLatin1(kind)});
        return m_process.waitForReadyRead(10000) && m_process.readAll().startsWith("locked");
    }
    // Ends the helper by force and waits until it is gone. The operating system drops a process's
    // file locks when it ends, so the database can be written again once this returns. Calling it
    // twice is harmless, because a process that is not running is left alone.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // A failed check returns from the test at once, so the destructor sees to it that the lock
    // does not outlive that test.
    ~LockHolder() { stop(); }

private:
    QProcess m_process;
};

// Builds a text of exactly the given length with a recognisable start and end, so that a cut at
// either end shows up. Both marks have 9 characters: for a length of 100000 the middle is 100000 -
// 18 = 99982 fill characters. The length must be at least 18, as the two marks are put in whatever
// it is.
QString longText(int length, QChar fill)
{
    QString text = QStringLiteral("początek|");
    // text still holds just the opening mark when its size is read here; doubling it leaves room
    // for the closing mark, which must therefore stay equally long.
    text += QString(length - 2 * text.size(), fill);
    text += QStringLiteral("|koniec!!");
    return text;
}

} // namespace

// The test object. Functions ending in _data supply the rows for the test of the same name, and Qt
// Test runs init and cleanup around every row, so no row sees another's database or photos.
class TestBadInput : public QObject {
    Q_OBJECT

private:
    // Replaced by init before every row and handed to closeProgram afterwards; the tests use it
    // without a null check.
    std::unique_ptr<Program> program;

    // Item 1 with photos in slots 1 to 3.
    void startWithPhotos()
    {
        // Two items are needed: item 1 carries the photos, and item 2 gives the tests somewhere to
        // move to and back from.
        QVERIFY(program->seed({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}}));
        QVERIFY(program->start());
        for (int slot = 1; slot <= 3; ++slot) {
            const QString picture = program->home->path() + QStringLiteral("/obrazy/foto%1.png").arg(slot);
            QVERIFY(!reliability::writeBytes(picture, reliability::noisePicture(30, 20, "PNG", quint32(slot))).isEmpty());
            QVERIFY(program->addPhoto(slot, picture));
        }
        // Confirms the starting point, so that a later count of 3 means that nothing was lost.
        QCOMPARE(program->records(1).size(), 3);
    }

private slots:
    // Runs once before all tests. Without this variable, cache paths follow HOME by the XDG rule
    // and do not go to a directory set in the caller's environment.
    void initTestCase() { qunsetenv("XDG_CACHE_HOME"); }
    void init() { program = std::make_unique<Program>(); }
    void cleanup() { reliability::closeProgram(program); }

    void fileThatIsNoPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Real encoded pictures, so that the damaged rows below begin as genuine files do and
        // cannot be refused by their first bytes alone.
        const QByteArray jpeg = reliability::noisePicture(200, 150, "JPG");
        const QByteArray png = reliability::noisePicture(64, 64, "PNG");
        QTest::newRow("text under a picture name") << "notatka.png" << QByteArray("To nie jest obraz.\n");
        QTest::newRow("empty file") << "pusty.jpg" << QByteArray();
        QTest::newRow("JPEG cut after its header") << "ucięty.jpg" << jpeg.left(jpeg.size() / 3);
        // The first 60 bytes keep the PNG signature (8 bytes) and the header chunk with the
        // picture's size (25 bytes); everything after them becomes 'x' and the file length stays
        // the same. Only decoding the pixels can show the damage.
        QTest::newRow("PNG with damaged pixel data") << "zepsuty.png" << png.left(60) + QByteArray(png.size() - 60, 'x');
        // The bytes here are a marker, not contents: the test makes a directory when it meets
        // them.
        QTest::newRow("folder chosen as a file") << "folder.png" << QByteArray("<folder>");
    }

    // Refused before anything is stored: by add, by replace and by a drop.
    void fileThatIsNoPicture()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        startWithPhotos();
        const QString path = program->home->path() + QStringLiteral("/obrazy/") + name;
        if (bytes == "<folder>")
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(!reliability::writeBytes(path, bytes).isEmpty());
        // Taken after the good photos are stored and before the first refused command; the
        // comparison at the end covers all three attempts together.
        const auto records = program->records(1);
        const auto files = reliability::snapshot(program->itemDir(1));

        // The answer has to be waiting before the command is given: the message box runs its own
        // event loop, and addPhoto would not come back to a line that answers it later.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(program->addPhoto(4, path));
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QCOMPARE(box->text, kNotPicture + name);
        QVERIFY(program->strip()->isSlotEmpty(4));

        // Slot 2 already holds foto2.png, so this also checks that a refused replacement leaves
        // the old photo in its slot.
        auto box2 = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(program->replacePhoto(2, path));
        QVERIFY(box2->seen);
        QCOMPARE(box2->text, kNotPicture + name);
        QCOMPARE(program->strip()->slotFileName(2), QStringLiteral("foto2.png"));

        // A drop reaches the strip by another way than the two commands above, so the same refusal
        // is checked again, on the empty slot 5.
        auto box3 = ModalAnswerer::press(QMessageBox::Ok);
        program->strip()->dropFiles(5, {path});
        QVERIFY(box3->seen);
        QCOMPARE(box3->text, kNotPicture + name);

        QCOMPARE(program->records(1), records);
        QVERIFY(reliability::snapshot(program->itemDir(1)) == files);
        QVERIFY(ModalAnswerer::allDone());
    }

    void storedPhotoGoneBad_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("reported");
        // The second column says whether the program must speak up. A link whose target is missing
        // counts as a missing file, like the vanished one; the three rows where something does lie
        // at the path are reported.
        QTest::newRow("file vanished") << "vanished" << false;
        QTest::newRow("link to nowhere") << "dangling link" << false;
        QTest::newRow("garbage bytes") << "garbage" << true;
        QTest::newRow("emptied") << "empty" << true;
        QTest::newRow("folder in its place") << "folder" << true;
    }

    // A photo file that vanished leaves its slot showing the placeholder; one
    // that cannot be read gets the broken-picture mark, its name and reason in
    // the tooltip and the reason in the status bar, with no box to click away;
    // the other slots are filled; nothing is changed on disk.
    void storedPhotoGoneBad()
    {
        QFETCH(QString, how);
        QFETCH(bool, reported);
        startWithPhotos();
        const QString victim = program->itemDir(1) + QStringLiteral("/foto2.png");
        // Done for every row, so "vanished" needs no branch below. The others need the name free
        // as well: neither a link nor a directory can be made where a file lies.
        QVERIFY(QFile::remove(victim));
        if (how == QLatin1String("dangling link"))
            QVERIFY(QFile::link(program->home->path() + QStringLiteral("/nic.png"), victim));
        else if (how == QLatin1String("garbage"))
            QVERIFY(!reliability::writeBytes(victim, QByteArray(500, '\x17')).isEmpty());
        else if (how == QLatin1String("empty"))
            QVERIFY(!reliability::writeBytes(victim, QByteArray()).isEmpty());
        else if (how == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(victim));
        // Taken after the damage, because what must stay unchanged is the damaged folder, not the
        // one with three good photos.
        const auto files = reliability::snapshot(program->itemDir(1));
        const auto records = program->records(1);

        // Item 1 was on show while its file was being damaged. Leaving it and coming back makes
        // the program read the photos again. The spy is set up and the status bar cleared in
        // between, so both can hold only what the return to item 1 brings.
        program->moveTo(2);
        QSignalSpy notices(program->strip(), &PhotoStrip::photoNotice);
        program->form->statusBar()->clearMessage();
        program->moveTo(1);
        // Every visit says it once, and nothing waits for a click.
        QCOMPARE(notices.count(), reported ? 1 : 0);
        // The main form is the one visible top-level window, which shows that no message box was
        // opened.
        QCOMPARE(testsupport::visibleTopLevels(), QStringList{program->form->objectName()});
        const QString reason = program->form->statusBar()->currentMessage();
        QCOMPARE(program->strip()->isSlotBroken(2), reported);
        QVERIFY(!program->strip()->isSlotBroken(1));
        if (reported) {
            // The status bar names the full path, while the tooltip starts with the bare file name
            // on a line of its own and then repeats the status bar's text.
            QVERIFY2(reason.startsWith(QStringLiteral("Nie można wczytać obrazu ") + victim), qPrintable(reason));
            const QString tip = program->strip()->thumbnail(2)->toolTip();
            QVERIFY2(tip.startsWith(QStringLiteral("foto2.png\n")) && tip.contains(reason), qPrintable(tip));
            // The mark is neither the placeholder of an empty slot nor nothing.
            QVERIFY(program->strip()->thumbnail(2)->hasImage());
            // Slot 4 is empty in this setup, so its image is the placeholder to compare with.
            QVERIFY(program->strip()->thumbnail(2)->image() != program->strip()->thumbnail(4)->image());
        } else {
            QCOMPARE(reason, QString());
        }
        // Item 2 has no photos. Its slot 2 must show neither the mark nor the tooltip of item 1,
        // which would happen if the strip kept a slot's state from one item to the next.
        program->moveTo(2);
        QVERIFY(!program->strip()->isSlotBroken(2));
        QCOMPARE(program->strip()->thumbnail(2)->toolTip(), QString());
        program->moveTo(1);
        // The second visit adds one more notice: 1 + 1 = 2 for a reported row, still 0 for the
        // others.
        QCOMPARE(notices.count(), reported ? 2 : 0);
        QCOMPARE(program->strip()->slotFileName(1), QStringLiteral("foto1.png"));
        // A missing file leaves an empty slot; a file that is there but cannot
        // be read keeps its name, so that it can be replaced or deleted.
        QCOMPARE(program->strip()->slotFileName(2), reported ? QStringLiteral("foto2.png") : QStringLiteral("nofo.png"));
        QCOMPARE(program->strip()->slotFileName(3), QStringLiteral("foto3.png"));
        QCOMPARE(program->records(1), records);
        QVERIFY(reliability::snapshot(program->itemDir(1)) == files);
    }

    void awkwardFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("spaces") << "zdjęcie z wakacji 2023.png"
                                << "zdjęcie z wakacji 2023.png";
        QTest::newRow("Polish letters") << "Źdźbło żółtej łąki.PNG"
                                        << "Źdźbło żółtej łąki.PNG";
        // The apostrophe would end a text literal in SQL and the double quote a quoted name, so
        // the name survives only if it reaches the database as a value.
        QTest::newRow("quotes") << "O'Brien \"rower\".png"
                                << "O'Brien \"rower\".png";
        QTest::newRow("leading dot") << ".ukryte.png"
                                     << ".ukryte.png";
        QTest::newRow("only a dot and an extension") << "..png"
                                                     << "..png";
        QTest::newRow("statement text") << "x'); DROP TABLE inw_images; --.png"
                                        << "x'); DROP TABLE inw_images; --.png";
        QTest::newRow("no extension") << "bez rozszerzenia"
                                      << "bez rozszerzenia";
        // The letter takes two bytes in UTF-8, so the name is 120 * 2 + 4 = 244 bytes, just under
        // the 255 that common Linux file systems allow. A much longer row could not even create
        // its source file.
        QTest::newRow("long") << QString(120, QChar(u'ą')) + QStringLiteral(".png") << QString(120, QChar(u'ą')) + QStringLiteral(".png");
        // A folder separator elsewhere: stored under a name that is bare everywhere.
        QTest::newRow("backslash") << "a\\b.png"
                                   << "a_b.png";
        // The placeholder's name marks an empty slot, so a photo never takes it.
        QTest::newRow("placeholder's name") << "NOFO.png"
                                            << "NOFO (2).png";
    }

    // Stored under the same bare name, shown, and found again after a restart.
    void awkwardFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QVERIFY(program->seed({{"Rower", "R-1", 1}}));
        QVERIFY(program->start());
        // On Linux a backslash is an ordinary character in a file name, so the file for that row
        // can be made under exactly the name given.
        const QString path = program->home->path() + QStringLiteral("/obrazy/") + name;
        const QByteArray bytes = reliability::noisePicture(20, 10, "PNG");
        QVERIFY(!reliability::writeBytes(path, bytes).isEmpty());
        QVERIFY(program->addPhoto(1, path));
        QVERIFY(ModalAnswerer::allDone());
        using Records = QList<std::pair<int, QString>>;
        // Compares the whole list, so one record in slot 1 is required and a second one would fail
        // too.
        QCOMPARE(program->records(1), (Records{{1, stored}}));
        QFile file(program->itemDir(1) + QLatin1Char('/') + stored);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QCOMPARE(program->strip()->slotFileName(1), stored);
        QVERIFY(!program->strip()->isSlotEmpty(1));
        // Nothing else, no half-copied temporary file, lies in the folder.
        QCOMPARE(QDir(program->itemDir(1)).entryList(QDir::Files | QDir::Hidden), QStringList{stored});

        // After the restart the name can come only from what was stored. Deleting through the slot
        // then has to find the file by that name, and both the record and the file must go.
        program->stop();
        QVERIFY(program->start());
        QCOMPARE(program->strip()->slotFileName(1), stored);
        QVERIFY(program->deletePhoto(1));
        QVERIFY(program->records(1).isEmpty());
        QVERIFY(!QFile::exists(program->itemDir(1) + QLatin1Char('/') + stored));
    }

    void longTexts_data()
    {
        QTest::addColumn<int>("length");
        // Well above 32767, the length at which a QLineEdit cuts its text unless told otherwise,
        // so the row fails if a field keeps that default.
        QTest::newRow("100 000 characters") << 100000;
    }

    // Every field of the details panel and of the add dialog takes a very
    // long text and stores it whole; the panel shows it whole again.
    void longTexts()
    {
        QFETCH(int, length);
        QVERIFY(program->seed({{"Rower", "R-1", 1}}));
        QVERIFY(program->start());
        // The order ties columns to fields by index: 0 and 1 belong to Memo1 and Memo2, and 2 to
        // 11 to the edits of the same number. The loops below rely on this.
        const char *const columns[] = {"nazwa", "opis", "marka", "model", "rozmiar", "kolor",
                                       "numer_ident", "imei_1", "imei_2", "mac_1", "mac_2", "mac_3"};
        QStringList texts;
        // Every field gets its own fill letter, 'a' to 'l', so a text stored in the wrong column
        // is noticed and not just one that was cut.
        for (int f = 0; f < 12; ++f)
            texts << longText(length, QChar(u'a' + f));

        // The fields are filled after the edit switch is clicked, and Button2 then saves them.
        QTest::mouseClick(program->editSwitch(), Qt::LeftButton);
        program->memo(1)->setPlainText(texts[0]);
        program->memo(2)->setPlainText(texts[1]);
        for (int f = 2; f < 12; ++f)
            program->edit(f)->setText(texts[f]);
        QTest::mouseClick(program->button("Button2"), Qt::LeftButton);
        for (int f = 0; f < 12; ++f)
            QVERIFY2(program->stored(1, columns[f]) == texts[f],
                     qPrintable(QStringLiteral("%1 stored with %2 characters").arg(QLatin1String(columns[f])).arg(program->stored(1, columns[f]).size())));

        // The dialog gets the same texts in reverse order: field 2 gets texts[9], for instance. As
        // 11 - f never equals f for whole numbers, every column of the new item differs from the
        // same column of item 1, and a mix-up of the two items shows.
        ModalAnswerer::handle([&](QWidget *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(texts[11]);
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo2"))->setPlainText(texts[10]);
            for (int f = 2; f < 12; ++f)
                dialog->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(f))->setText(texts[11 - f]);
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
        });
        // Opens the add dialog; the click returns after the handler above has filled and closed
        // it.
        QTest::mouseClick(program->button("Button1"), Qt::LeftButton);
        QVERIFY(ModalAnswerer::allDone());
        // One item was seeded, so the added one is expected under id 2.
        for (int f = 0; f < 12; ++f)
            QVERIFY2(program->stored(2, columns[f]) == texts[11 - f],
                     qPrintable(QStringLiteral("%1 added with %2 characters").arg(QLatin1String(columns[f])).arg(program->stored(2, columns[f]).size())));

        // Reads the texts back through a fresh start, so the panel cannot be showing what was
        // typed earlier. The list must hold the name uncut as well.
        program->stop();
        QVERIFY(program->start());
        QCOMPARE(program->memo(1)->toPlainText(), texts[0]);
        for (int f = 2; f < 12; ++f)
            QCOMPARE(program->edit(f)->text(), texts[f]);
        QCOMPARE(program->form->listModel()->nameAt(0), texts[0]);
    }

    // The kinds dialogs take a name of any length too.
    void longKindName()
    {
        QVERIFY(program->seed({{"Rower", "R-1", 1}}));
        QVERIFY(program->start());
        const QString added = longText(100000, QChar(u'k'));
        const QString renamed = longText(100000, QChar(u'r'));
        // Sets up the answer for the next name dialog. The name is captured by value because the
        // inner handler runs later, after runDialog has returned and its parameter is gone.
        auto runDialog = [](const QString &name) {
            ModalAnswerer::handle([name](QWidget *dialog) {
                dialog->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(name);
                dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            });
        };
        // Handlers nest as the windows do: this one runs inside the kinds window and sets up the
        // answer for each name dialog just before opening it.
        ModalAnswerer::handle([&](QWidget *w) {
            auto *window = qobject_cast<TEditRodzaje *>(w);
            runDialog(added);
            window->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            // Row 0 is expected to be the kind with id 1, which the queries after the window
            // closes look for under its new name.
            window->grid()->setCurrentSourceRow(0);
            runDialog(renamed);
            window->findChild<QAction *>(QStringLiteral("MenuItem2"))->trigger();
            window->close();
        });
        QVERIFY(program->triggerAction("MenuItem10"));
        QVERIFY(ModalAnswerer::allDone());
        // The length is compared first, so that a cut name fails with two numbers and not with two
        // texts of 100000 characters.
        QCOMPARE(dbValue(QStringLiteral("SELECT length(nazwa) FROM inw_rodzaj WHERE id = 1")).toInt(), renamed.size());
        QCOMPARE(dbValue(QStringLiteral("SELECT nazwa FROM inw_rodzaj WHERE id = 1")).toString(), renamed);
        // The highest id belongs to the kind added last.
        QCOMPARE(dbValue(QStringLiteral("SELECT nazwa FROM inw_rodzaj ORDER BY id DESC LIMIT 1")).toString(), added);
    }

    void folderLeftByACutDeletion_data()
    {
        QTest::addColumn<bool>("nameTaken");
        QTest::newRow("the aside name is free") << false;
        QTest::newRow("the aside name is taken") << true;
    }

    // A photo folder already under the id the next item gets (left by a
    // deletion cut after its rows, or by an older copy of the database): the
    // new item starts with no photos, and the old ones are moved aside, never
    // deleted; the user is told once where they went, and the log says it.
    void folderLeftByACutDeletion()
    {
        QFETCH(bool, nameTaken);
        QVERIFY(program->seed({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}}));
        // The seed uses ids 1 and 2, so the next item gets 3 and meets this folder. The check of
        // currentId after the add confirms it.
        const QString leftover = program->home->fotoDir() + QStringLiteral("/3");
        QVERIFY(!pictures::writePicture(leftover + QStringLiteral("/stare.png"), 8, 8, Qt::red).isEmpty());
        const QByteArray oldPhoto = reliability::fileDigest(leftover + QStringLiteral("/stare.png"));
        // Repeats the program's naming rule: the old folder's path, then ".poprzedni-" and today's
        // date. If that name is taken, "-2" follows, and the folder already there must keep its
        // contents.
        QString aside = leftover + QStringLiteral(".poprzedni-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        if (nameTaken) {
            QVERIFY(!reliability::writeBytes(aside + QStringLiteral("/inne.txt"), "wcześniej").isEmpty());
            aside += QStringLiteral("-2");
        }
        QVERIFY(program->start());
        ModalAnswerer::handle([](QWidget *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("Kajak"));
            dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("K-1"));
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
        });
        // Second in line behind the dialog's handler: the notice about the moved folder comes once
        // the add dialog has been confirmed.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QTest::mouseClick(program->button("Button1"), Qt::LeftButton);
        QCOMPARE(program->currentId(), 3);
        QVERIFY(box->seen);
        QCOMPARE(box->text, photos::setAsideText(leftover, aside));
        QVERIFY(!QFileInfo::exists(leftover));
        // The digest taken before the start shows that the photo was moved as it was, not just
        // that some file of that name exists.
        QCOMPARE(reliability::fileDigest(aside + QStringLiteral("/stare.png")), oldPhoto);
        if (nameTaken)
            QVERIFY(QFileInfo::exists(leftover + QStringLiteral(".poprzedni-")
                                      + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("/inne.txt")));
        for (int slot = 1; slot <= PhotoStrip::kSlots; ++slot)
            QVERIFY(program->strip()->isSlotEmpty(slot));
        QFile log(program->home->logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(log.readAll()).contains(QStringLiteral(" | Przeniesiono folder zdjęć [%1] do [%2].\r\n").arg(leftover, aside)),
                 "the move is not in the log");
        // The search above proves that the line is there; this one proves that the log holds
        // nothing outside the allowed kinds of line.
        const QString foreign = reliability::foreignLogLine(program->home->logPath());
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign));
        // A photo under the leftover's name is the new one, not the old.
        const QString picture = program->home->path() + QStringLiteral("/obrazy/stare.png");
        // The same file name in another colour: the new photo must go into the item's own folder
        // without touching the one set aside.
        QVERIFY(!pictures::writePicture(picture, 8, 8, Qt::blue).isEmpty());
        QVERIFY(program->addPhoto(1, picture));
        QCOMPARE(reliability::fileDigest(leftover + QStringLiteral("/stare.png")), reliability::fileDigest(picture));
        QCOMPARE(reliability::fileDigest(aside + QStringLiteral("/stare.png")), oldPhoto);
    }

    void idsBeyond32Bits_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::newRow("5") << qint64(5);
        QTest::newRow("2^31") << (qint64(1) << 31);
        // Addition binds tighter than the stream operator, so the row receives 4294967296 + 1 =
        // 4294967297.
        QTest::newRow("2^32+1") << (qint64(1) << 32) + 1;
    }

    // Item and kind ids as large as the database holds them (another tool or
    // an import wrote them). Beside each large id lies the item and the kind
    // its lower 32 bits name, so that an id cut short acts on the wrong one.
    void idsBeyond32Bits()
    {
        QFETCH(qint64, id);
        // What is left of the id in a 32-bit variable: 5 stays 5, 2^31 becomes -2147483648 and
        // 2^32+1 becomes 1, the id of the seeded item. In the first row both ids are the same, and
        // the row serves as the ordinary case.
        const qint64 shadow = qint32(id);
        const QString bigKind = QStringLiteral("Rodzaj duży");
        QVERIFY(program->seed({{"Rower", "R-1", 1}}));
        {
            // A connection of the test's own, used before the program starts. The inner block
            // destroys both the query and the database object first, since Qt requires that
            // nothing uses a connection when removeDatabase is called.
            QSqlDatabase extra = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ids"));
            extra.setDatabaseName(program->home->dbPath());
            QVERIFY(extra.open());
            QSqlQuery q(extra);
            auto run = [&q](const QString &sql, const QVariantList &values) {
                q.prepare(sql);
                for (const QVariant &v : values)
                    q.addBindValue(v);
                return q.exec();
            };
            // REPLACE lets the row be written even if a kind with that id already exists. IGNORE
            // in the next statement does the opposite for the shadow: for id 5 it leaves the kind
            // just written, and for 2^32+1 it keeps a kind 1 that is already there.
            QVERIFY(run(QStringLiteral("INSERT OR REPLACE INTO inw_rodzaj (id, nazwa) VALUES (?, ?)"), {id, bigKind}));
            QVERIFY(run(QStringLiteral("INSERT OR IGNORE INTO inw_rodzaj (id, nazwa) VALUES (?, 'Rodzaj cień')"), {shadow}));
            QVERIFY(run(QStringLiteral("INSERT INTO inw_data (id, nazwa, rodzaj_id) VALUES (?, 'Duży', ?)"), {id, id}));
            // Slots 1 and 2 share one file on purpose; the deletion further down depends on it.
            QVERIFY(run(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES "
                                       "(?, 'wspólne.png', 1), (?, 'wspólne.png', 2), (?, 'inne.png', 3)"),
                        {id, id, id}));
            // Skipped for id 5, where the shadow is the item itself and the extra record would
            // give it a second photo in slot 1.
            if (shadow != id) {
                QVERIFY(run(QStringLiteral("INSERT OR IGNORE INTO inw_data (id, nazwa) VALUES (?, 'Cień')"), {shadow}));
                QVERIFY(run(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (?, 'wspólne.png', 1)"), {shadow}));
            }
            extra.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("ids"));
        const QString folder = program->itemDir(id);
        // Red for the real item and blue for the shadow under the same file name, so the colour in
        // the viewer tells which folder was read.
        QVERIFY(!pictures::writePicture(folder + QStringLiteral("/wspólne.png"), 40, 30, Qt::red).isEmpty());
        QVERIFY(!pictures::writePicture(folder + QStringLiteral("/inne.png"), 40, 30, Qt::green).isEmpty());
        if (shadow != id)
            QVERIFY(!pictures::writePicture(program->itemDir(shadow) + QStringLiteral("/wspólne.png"), 40, 30, Qt::blue).isEmpty());
        QVERIFY(program->start());
        // Read after the start, so anything the program itself does to the kinds while starting is
        // already part of the comparison.
        const QMap<qint64, QString> kindsBefore = [] {
            QMap<qint64, QString> all;
            QSqlQuery q(db::readConnection());
            q.exec(QStringLiteral("SELECT id, nazwa FROM inw_rodzaj"));
            while (q.next())
                all.insert(q.value(0).toLongLong(), q.value(1).toString());
            return all;
        }();

        program->moveTo(id);
        QCOMPARE(program->currentId(), id);
        QCOMPARE(program->form->findChild<QComboBox *>(QStringLiteral("ComboBox1"))->currentText(), bigKind);

        // The viewer shows this item's photo.
        QColor shown;
        // The pictures are one plain colour, so the middle pixel is enough whatever size the
        // viewer gives them. If there is no image, shown stays an invalid colour and the
        // comparison with red fails.
        ModalAnswerer::handle([&](QWidget *w) {
            auto *viewer = qobject_cast<TImageShowForm *>(w);
            const QImage image = viewer->Image1->image();
            if (!image.isNull())
                shown = image.pixelColor(image.width() / 2, image.height() / 2);
            viewer->BTClose->click();
        });
        QVERIFY(program->slotCommand(1, "MenuItem9"));
        QVERIFY(ModalAnswerer::allDone());
        QCOMPARE(shown, QColor(Qt::red));

        // A different picture under a name this item uses gets a free name.
        const QString other = program->home->path() + QStringLiteral("/obrazy/inne.png");
        QVERIFY(!pictures::writePicture(other, 40, 30, Qt::yellow).isEmpty());
        // The digest of the green picture, to prove that the yellow one of the same name did not
        // overwrite it.
        const QByteArray green = reliability::fileDigest(folder + QStringLiteral("/inne.png"));
        QVERIFY(program->addPhoto(4, other));
        QCOMPARE(reliability::fileDigest(folder + QStringLiteral("/inne.png")), green);
        QCOMPARE(program->strip()->slotFileName(4), QStringLiteral("inne (2).png"));

        // Deleting one of two slots sharing a file keeps the file for the other.
        QVERIFY(program->deletePhoto(1));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/wspólne.png")));
        QCOMPARE(program->records(id), (QList<std::pair<int, QString>>{{2, QStringLiteral("wspólne.png")}, {3, QStringLiteral("inne.png")}, {4, QStringLiteral("inne (2).png")}}));

        // The kinds window renames and deletes the kind on its row.
        std::shared_ptr<testsupport::SeenBox> question;
        ModalAnswerer::handle([&](QWidget *window) {
            auto *kindsWindow = qobject_cast<TEditRodzaje *>(window);
            // Carries the outcome to the check at the end: -1 means that the id was not found in
            // the list, -2 that the kinds after the rename are not the old ones with just this
            // name changed.
            int row = -1;
            for (int r = 0; r < kindsWindow->list()->rowCount(); ++r) {
                if (kindsWindow->list()->idAt(r) == id)
                    row = r;
            }
            if (row >= 0) {
                kindsWindow->grid()->setCurrentSourceRow(row);
                ModalAnswerer::handle([](QWidget *dialog) {
                    dialog->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("Rodzaj nowy"));
                    dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
                });
                window->findChild<QAction *>(QStringLiteral("MenuItem2"))->trigger();
                // The whole table is compared, not one row, because an id cut short would rename
                // the shadow kind and leave this one as it was.
                QMap<qint64, QString> renamed = kindsBefore;
                renamed[id] = QStringLiteral("Rodzaj nowy");
                QSqlQuery q(db::readConnection());
                q.exec(QStringLiteral("SELECT id, nazwa FROM inw_rodzaj"));
                QMap<qint64, QString> now;
                while (q.next())
                    now.insert(q.value(0).toLongLong(), q.value(1).toString());
                // Ends the read before the deletion below has to write to the same database.
                q.finish();
                if (now != renamed)
                    row = -2;
                // The new name may have moved the kind to another row, so it is looked up by id
                // again before the deletion.
                for (int r = 0; r < kindsWindow->list()->rowCount(); ++r) {
                    if (kindsWindow->list()->idAt(r) == id)
                        kindsWindow->grid()->setCurrentSourceRow(r);
                }
                question = ModalAnswerer::press(QMessageBox::Yes);
                window->findChild<QAction *>(QStringLiteral("MenuItem3"))->trigger();
            }
            // Closed before the check, because a failing QVERIFY2 returns from the handler at once
            // and would leave the modal window open.
            window->close();
            QVERIFY2(row >= 0, row == -1 ? "the large kind is not listed" : "the rename changed another kind");
        });
        QVERIFY(program->triggerAction("MenuItem10"));
        QVERIFY(ModalAnswerer::allDone());
        // question stays null if the handler never came as far as the deletion, so it is tested
        // before it is used.
        QVERIFY(question && question->seen);
        QCOMPARE(question->text, QStringLiteral("Czy na pewno usunąć: \"Rodzaj nowy\" ?"));
        // Exactly the large id must be missing; the shadow kind has to be there with its old name.
        QMap<qint64, QString> expected = kindsBefore;
        expected.remove(id);
        QMap<qint64, QString> after;
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("SELECT id, nazwa FROM inw_rodzaj")));
        while (q.next())
            after.insert(q.value(0).toLongLong(), q.value(1).toString());
        QCOMPARE(after, expected);
    }

    // A file where the item's photo folder goes: the photo cannot be copied,
    // and neither the file nor the records change.
    void photoFolderCannotBeMade()
    {
        QVERIFY(program->seed({{"Rower", "R-1", 1}}));
        // A plain file named 1 lies where item 1 keeps its photo folder, so the directory cannot
        // be created.
        const QString blocked = program->home->fotoDir() + QStringLiteral("/1");
        QVERIFY(!reliability::writeBytes(blocked, "nie folder").isEmpty());
        QVERIFY(program->start());
        const QString picture = program->home->path() + QStringLiteral("/obrazy/a.png");
        QVERIFY(!reliability::writeBytes(picture, reliability::noisePicture(10, 10, "PNG")).isEmpty());
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(program->addPhoto(1, picture));
        QVERIFY(box->seen);
        QCOMPARE(box->text, kCopyFailed + QStringLiteral("w miejscu folderu leży plik."));
        QVERIFY(program->records(1).isEmpty());
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("nie folder"));
    }

    // A full disk (a file size limit, as `ulimit -f` sets) in the middle of a
    // photo copy and of the database's own write.
    void diskFull()
    {
        QVERIFY(program->seed({{"Rower", "R-1", 1}}));
        QVERIFY(program->start());
        const QString picture = program->home->path() + QStringLiteral("/obrazy/duże.bmp");
        QVERIFY(!reliability::writeBytes(picture, reliability::noisePicture(400, 300, "BMP")).isEmpty());
        // Measured while the program is running, as the limit below is set relative to it.
        const qint64 dbSize = QFileInfo(program->home->dbPath()).size();
        const auto dbBefore = reliability::snapshot(program->home->dbPath());
        {
            // The limit applies to each file on its own: the database may grow by 16384 bytes at
            // most, and a copied photo may not exceed the same total. The picture has to be larger
            // than that for its copy to be stopped half-way, hence a BMP, which is stored
            // uncompressed.
            FileSizeLimit limit(rlim_t(dbSize + 16384));
            // Lowering one's own soft limit is always allowed on Linux.
            QVERIFY2(limit.ok(), "could not lower RLIMIT_FSIZE");

            auto box = ModalAnswerer::press(QMessageBox::Ok);
            QVERIFY(program->addPhoto(1, picture));
            QVERIFY(box->seen);
            QCOMPARE(box->text, kCopyFailed + QStringLiteral("plik przekracza największy rozmiar dozwolony w tym miejscu."));
            QVERIFY(program->records(1).isEmpty());
            // Hidden files are listed too, so a partial copy left under a temporary name would be
            // found.
            QVERIFY(QDir(program->itemDir(1)).entryList(QDir::Files | QDir::Hidden).isEmpty());

            QTest::mouseClick(program->editSwitch(), Qt::LeftButton);
            // At least 100000 bytes once stored, far more than the 16384 the database file may
            // grow by, so the save cannot fit.
            const QString text = longText(100000, QChar(u'x'));
            program->memo(2)->setPlainText(text);
            auto box2 = ModalAnswerer::press(QMessageBox::Ok);
            QTest::mouseClick(program->button("Button2"), Qt::LeftButton);
            QVERIFY(box2->seen);
            QCOMPARE(box2->icon, QMessageBox::Critical);
            // Which of the two messages appears depends on how SQLite reports the refused write,
            // as a full disk or as an input/output error; both are accepted.
            QVERIFY2(box2->text.startsWith(QStringLiteral("Brak miejsca na dysku"))
                         || box2->text.startsWith(QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych")),
                     qPrintable(box2->text));
            // What was typed is still there to be saved once there is room.
            QVERIFY(program->editSwitch()->isChecked());
            QCOMPARE(program->memo(2)->toPlainText(), text);
        }
        // A rollback journal left behind would mean that the failed write was not fully undone.
        // The comparison of the database's contents then shows that it is back to its earlier
        // state.
        QVERIFY(!QFile::exists(program->home->dbPath() + QStringLiteral("-journal")));
        QVERIFY(reliability::snapshot(program->home->dbPath()) == dbBefore);
        QCOMPARE(program->stored(1, "opis"), QString());
        QCOMPARE(program->stored(1, "nazwa"), QStringLiteral("Rower"));
        // SQLite answers with the single word "ok" when it finds no damage.
        QCOMPARE(dbValue(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // With room again the same texts are saved.
        QTest::mouseClick(program->button("Button2"), Qt::LeftButton);
        QCOMPARE(program->stored(1, "opis").size(), 100000);
    }

    void databaseBusy_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("save") << "save";
        QTest::newRow("add") << "add";
        QTest::newRow("delete") << "delete";
        QTest::newRow("photo") << "photo";
        QTest::newRow("kind") << "kind";
    }

    // Another process holds the write lock: the command waits, then fails
    // with a clear message, and nothing is lost or half-done.
    void databaseBusy()
    {
        QFETCH(QString, command);
        startWithPhotos();
        // Both snapshots come before the helper starts and after the photos are stored, since that
        // setup has to write to the database itself.
        const auto files = reliability::snapshot(program->home->fotoDir());
        const auto dbBefore = reliability::snapshot(program->home->dbPath());
        LockHolder holder;
        QVERIFY(holder.start(program->home->path()));

        // Fits the commands that show the busy message straight away. The branches that open
        // another window first call reset and set up their answers again in the right order.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        if (command == QLatin1String("save")) {
            QTest::mouseClick(program->editSwitch(), Qt::LeftButton);
            program->memo(1)->setPlainText(QStringLiteral("Rower po zmianie"));
            QTest::mouseClick(program->button("Button2"), Qt::LeftButton);
            // Editing stays on and the text stays typed, so the save can simply be repeated at the
            // end of the test.
            QVERIFY(program->editSwitch()->isChecked());
            QCOMPARE(program->memo(1)->toPlainText(), QStringLiteral("Rower po zmianie"));
        } else if (command == QLatin1String("add")) {
            bool stayedOpen = false;
            // The add dialog appears before the message box, so the answer set up above would come
            // first in line and has to go.
            ModalAnswerer::reset();
            ModalAnswerer::handle([&](QWidget *dialog) {
                dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("Kajak"));
                dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("K-1"));
                // Set up inside the handler, because the box opens on top of the dialog when
                // Button2 is clicked. box is replaced so that the common checks below look at this
                // one.
                box = ModalAnswerer::press(QMessageBox::Ok);
                dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
                // Recorded here and checked after the dialog is closed, when its widgets can no
                // longer be asked.
                stayedOpen = dialog->isVisible()
                    && dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText() == QStringLiteral("Kajak");
                // Closing with the texts still typed asks first; the test drops them.
                ModalAnswerer::press(QMessageBox::No);
                dialog->close();
            });
            QTest::mouseClick(program->button("Button1"), Qt::LeftButton);
            QVERIFY2(stayedOpen, "the add dialog did not stay open with its texts");
        } else if (command == QLatin1String("delete")) {
            // Deleting asks for confirmation first, so Yes comes before the answer to the busy
            // message.
            ModalAnswerer::reset();
            ModalAnswerer::press(QMessageBox::Yes);
            box = ModalAnswerer::press(QMessageBox::Ok);
            QVERIFY(program->triggerAction("MenuItemUsun"));
        } else if (command == QLatin1String("photo")) {
            const QString picture = program->home->path() + QStringLiteral("/obrazy/nowe.png");
            QVERIFY(!reliability::writeBytes(picture, reliability::noisePicture(10, 10, "PNG")).isEmpty());
            QVERIFY(program->addPhoto(4, picture));
            QVERIFY(program->strip()->isSlotEmpty(4));
        } else {
            ModalAnswerer::reset();
            // Three levels deep: the kinds window, its name dialog and the message box on top.
            // Each handler sets up the next answer before the click that needs it, and afterwards
            // closes its own window.
            ModalAnswerer::handle([&](QWidget *window) {
                ModalAnswerer::handle([&](QWidget *dialog) {
                    dialog->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("Kajak"));
                    box = ModalAnswerer::press(QMessageBox::Ok);
                    dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
                    dialog->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
                });
                window->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
                window->close();
            });
            QVERIFY(program->triggerAction("MenuItem10"));
        }
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY2(box->text.startsWith(kBusy), qPrintable(box->text));
        QVERIFY(ModalAnswerer::allDone());
        // Released before the comparisons, which read the database, and before the repeated save,
        // which has to write to it.
        holder.stop();

        // The same bytes as before the command: the refused write left no trace in the database
        // file, and no photo file was added, removed or changed.
        QVERIFY(reliability::snapshot(program->home->dbPath()) == dbBefore);
        QVERIFY(reliability::snapshot(program->home->fotoDir()) == files);
        QCOMPARE(program->count(QStringLiteral("SELECT count(*) FROM inw_data")), 2);
        QCOMPARE(program->records(1).size(), 3);
        if (command == QLatin1String("save")) {
            // Once the other process is done, the same texts are saved.
            QTest::mouseClick(program->button("Button2"), Qt::LeftButton);
            QCOMPARE(program->stored(1, "nazwa"), QStringLiteral("Rower po zmianie"));
        }
    }
};

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
