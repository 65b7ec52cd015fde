// Start-up on data the program cannot use: a database file that is not its
// database, a data folder that cannot be made, a second copy of the program,
// a database another process holds. Each is said in Polish; the user's files
// are left exactly as they were.

#include "programfixture.h"

#include "storage/schema.h"

#include <QLockFile>
#include <QProcess>
#include <QSqlError>
#include <sys/time.h>
#include <utime.h>

using reliability::Program;
using testsupport::ModalAnswerer;
using testsupport::TempHome;

namespace {

const QString kAlreadyRunning = QStringLiteral("Program Nalu jest już uruchomiony.");

// Damage messages are compared against this text by their beginning, because what follows it
// differs from one message to another. The path is joined with +, so a percent sign in it cannot
// be taken for a placeholder.
QString damagedText(const QString &path)
{
    return QStringLiteral("Plik bazy danych ") + path + QStringLiteral(" jest uszkodzony lub nie jest bazą programu Nalu.");
}

// A database made with plain SQL, with whatever tables the case needs.
bool makeDatabase(const QString &path, const QStringList &statements)
{
    // Turns false at the first failure and stays so: the && in the loop then skips the remaining
    // statements, and the caller sees one result for the whole build.
    bool ok = true;
    {
        // The inner block exists for the lifetime of db and q. Both must be destroyed before
        // removeDatabase() runs, or Qt warns that the connection is still in use and its queries
        // stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &sql : statements)
            ok = ok && q.exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    return ok;
}

// Moves both the access and the modification time back by the given seconds; 0 means now. The lock
// tests need it because QLockFile can judge a lock abandoned by its modification time.
bool setAge(const QString &path, int seconds)
{
    const time_t then = time(nullptr) - seconds;
    const utimbuf times{then, then};
    return utime(QFile::encodeName(path).constData(), &times) == 0;
}

// For child processes, which do not share the objects set up in this one. HOME leads them to the
// test's data, the offscreen platform lets them run without a display, and the cache path keeps
// their cache inside the same home.
QProcessEnvironment environmentWithHome(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    return env;
}

} // namespace

// Each data row gets a new Program from init() and loses it in cleanup(), so no row sees another's
// files. Within a test, the answer to a message box is registered before the call that raises it:
// the box is modal and would otherwise block that call.
class TestStartupFaults : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Program> program;

private slots:
    // With the variable unset, the cache location falls back to .cache under HOME, so a value from
    // the developer's own session has no effect here.
    void initTestCase() { qunsetenv("XDG_CACHE_HOME"); }
    void init() { program = std::make_unique<Program>(); }
    void cleanup() { reliability::closeProgram(program); }

    // kind selects how the file is built, engineSays is how the start-up message must end, and
    // kindsReadable tells whether inw_rodzaj exists. Without that table the add dialog raises a
    // message of its own, which the test then has to answer.
    void damagedDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("engineSays");
        QTest::addColumn<bool>("kindsReadable");
        QTest::newRow("text file") << "text"
                                   << "file is not a database" << false;
        QTest::newRow("random bytes") << "noise"
                                      << "file is not a database" << false;
        // SQLite takes an empty file for a valid database without tables, so the error comes from
        // the first missing table and not from the file format.
        QTest::newRow("zero bytes") << "empty"
                                    << "no such table: inw_rodzaj" << false;
        QTest::newRow("another program's database") << "foreign"
                                                    << "no such table: inw_rodzaj" << false;
        QTest::newRow("a table missing") << "no images"
                                         << "no such table: inw_images" << true;
        QTest::newRow("a column missing") << "no mac_3"
                                          << "no such column: mac_3" << true;
    }

    // Reported at start-up as damaged, with the engine's words; the file is
    // only read, even when the user goes on to add an item.
    void damagedDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(QString, engineSays);
        QFETCH(bool, kindsReadable);
        const QString path = program->home->dbPath();
        QVERIFY(QDir().mkpath(program->home->fotoDir()));
        if (kind == QLatin1String("text")) {
            // 25 bytes repeated 200 times give 5000 bytes, well past SQLite's 100-byte header, so
            // the engine has a full header to reject.
            QVERIFY(!reliability::writeBytes(path, QByteArray("To nie jest baza danych.\n").repeated(200)).isEmpty());
        } else if (kind == QLatin1String("noise")) {
            // The first 54 bytes are dropped so that the file does not begin the way the picture
            // does.
            QVERIFY(!reliability::writeBytes(path, reliability::noisePicture(60, 40, "BMP").mid(54)).isEmpty());
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(!reliability::writeBytes(path, QByteArray()).isEmpty());
        } else if (kind == QLatin1String("foreign")) {
            QVERIFY(makeDatabase(path, {QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"), QStringLiteral("INSERT INTO notes (body) VALUES ('moje notatki')")}));
        } else {
            // The remaining kinds start from the program's own schema and leave out one piece, so
            // the missing table or column is the only difference from a good database.
            QStringList schema{QString::fromUtf8(db::schema::kCreateInwRodzaj)};
            QString data = QString::fromUtf8(db::schema::kCreateInwData);
            // The replaced text must match the schema character for character. If the column's
            // definition changes there, this removes nothing and the row no longer tests a missing
            // column.
            if (kind == QLatin1String("no mac_3"))
                data.replace(QStringLiteral(", mac_3 TEXT NOT NULL DEFAULT ''"), QString());
            schema << data;
            if (kind != QLatin1String("no images"))
                schema << QString::fromUtf8(db::schema::kCreateInwImages);
            QVERIFY(makeDatabase(path, schema));
        }
        const auto before = reliability::snapshot(program->home->dataDir() + QStringLiteral("/nalu_zaro.db"));

        auto box = ModalAnswerer::press(QMessageBox::Ok);
        // A damaged database does not end the program: start() still succeeds, and the list is
        // simply empty. That is why the test can go on to add an item.
        QVERIFY(program->start());
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY2(box->text.startsWith(damagedText(path) + QStringLiteral(" Program nie zmienił tego pliku.")), qPrintable(box->text));
        QVERIFY2(box->text.endsWith(engineSays), qPrintable(box->text));
        QCOMPARE(program->form->listModel()->rowCount(), 0);

        // Adding an item: the insert fails (and the dialog's kind list, when
        // the kinds cannot be read), with a message; the file stays as it was.
        std::shared_ptr<testsupport::SeenBox> kindsFailed;
        // Registered ahead of the dialog's handler, following the order in which the two windows
        // are expected. It stays null when the kinds can be read.
        if (!kindsReadable)
            kindsFailed = ModalAnswerer::press(QMessageBox::Ok);
        std::shared_ptr<testsupport::SeenBox> insertFailed;
        bool dialogStayed = false;
        // The handler runs while the click on the main window's Button1 is still waiting for the
        // modal dialog. The locals it captures by reference are therefore filled in by the time
        // that click returns.
        ModalAnswerer::handle([&](QWidget *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("Kajak"));
            dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("K-1"));
            insertFailed = ModalAnswerer::press(QMessageBox::Ok);
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            // Read before close(), which would hide the dialog in any case. It shows that a failed
            // insert leaves the dialog open with the typed texts.
            dialogStayed = dialog->isVisible();
            // Closing with the texts still typed asks first; the test drops them.
            ModalAnswerer::press(QMessageBox::No);
            dialog->close();
        });
        QTest::mouseClick(program->button("Button1"), Qt::LeftButton);
        // kindsReadable is tested first because kindsFailed is null in that case. The next check
        // guards its pointer in the same way, since insertFailed stays null if the handler never
        // ran.
        QVERIFY(kindsReadable || kindsFailed->seen);
        QVERIFY(insertFailed && insertFailed->seen);
        QVERIFY2(insertFailed->text.startsWith(damagedText(path)), qPrintable(insertFailed->text));
        QVERIFY(dialogStayed);
        if (kindsReadable) {
            // The kinds window writes through the reading connection: refused too.
            std::shared_ptr<testsupport::SeenBox> kindFailed;
            // Three levels deep: the kinds window, the dialog opened from it, and the message box.
            // Each handler is registered just before the click that opens its level, and the
            // object names repeat between windows, so findChild() must be called on the right one.
            ModalAnswerer::handle([&](QWidget *window) {
                ModalAnswerer::handle([&](QWidget *dialog) {
                    dialog->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("Kajak"));
                    kindFailed = ModalAnswerer::press(QMessageBox::Ok);
                    dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
                    dialog->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
                });
                window->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
                window->close();
            });
            QVERIFY(program->triggerAction("MenuItem10"));
            QVERIFY(kindFailed && kindFailed->seen);
            QVERIFY2(kindFailed->text.startsWith(damagedText(path)), qPrintable(kindFailed->text));
        }
        program->stop();
        // Compared after stop(), so that writes made while closing count as well.
        QVERIFY(reliability::snapshot(path) == before);
        // SQLite keeps a rollback journal beside the database during a write, so a leftover one
        // would betray a write that was begun.
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
        // The log may be absent, which is fine; if it can be opened, it must not contain this
        // text.
        QFile log(program->home->logPath());
        if (log.open(QIODevice::ReadOnly))
            QVERIFY(!log.readAll().contains("Baza danych ["));
    }

    // A database cut short (a copy that did not finish): the rows that are
    // gone are reported as damage, not shown as an empty list in silence.
    void truncatedDatabase()
    {
        // The padding alone makes 300 × 200 = 60,000 characters, so the file spans many pages.
        // Cutting it in half then removes rows while the header and the schema at the start of the
        // file survive.
        QList<SeedItem> items;
        for (int i = 0; i < 300; ++i)
            items << SeedItem{QStringLiteral("Przedmiot %1 ").arg(i) + QString(200, QChar(u'x')), QStringLiteral("SN-%1").arg(i), 1};
        QVERIFY(program->seed(items));
        const QString path = program->home->dbPath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
        file.close();
        const auto before = reliability::snapshot(path);
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(program->start());
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY2(box->text.startsWith(damagedText(path)), qPrintable(box->text));
        program->stop();
        QVERIFY(reliability::snapshot(path) == before);
    }

    void dataFolderUnusable_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a file in its place") << "file";
        QTest::newRow("a path through a file") << "through";
        QTest::newRow("a file in the photo folder's place") << "foto";
    }

    // Nothing can be stored: the program says so and ends, leaving nothing behind.
    void dataFolderUnusable()
    {
        QFETCH(QString, how);
        // Read before HOME is changed below, so both snapshots cover the whole temporary home and
        // would show a folder created anywhere in it.
        const QString root = program->home->path();
        QString expected;
        if (how == QLatin1String("file")) {
            QVERIFY(!reliability::writeBytes(program->home->dataDir(), "moje dane").isEmpty());
            expected = QStringLiteral("W miejscu folderu danych ") + program->home->dataDir()
                + QStringLiteral(" jest plik. Przenieś go i uruchom program ponownie.");
        } else if (how == QLatin1String("foto")) {
            QVERIFY(!reliability::writeBytes(program->home->fotoDir(), "moje dane").isEmpty());
            expected = QStringLiteral("W miejscu folderu zdjęć ") + program->home->fotoDir()
                + QStringLiteral(" jest plik. Przenieś go i uruchom program ponownie.");
        } else {
            QVERIFY(!reliability::writeBytes(root + QStringLiteral("/plik"), "moje dane").isEmpty());
            // plik is a regular file, so no folder can be created below it. The message must name
            // the full path the program tried, ending in /plik/dom/nalu.
            qputenv("HOME", QFile::encodeName(root + QStringLiteral("/plik/dom")));
            expected = QStringLiteral("Nie można utworzyć folderu danych ") + root + QStringLiteral("/plik/dom/nalu.");
        }
        const auto before = reliability::snapshot(root);
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        // The form is created by hand because the return value of FormCreate() is what matters:
        // false means that the program is not to go on.
        program->form = std::make_unique<TForm1>();
        QVERIFY(!program->form->FormCreate());
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QCOMPARE(box->text, expected);
        QVERIFY(!program->form->isVisible());
        program->stop();
        QVERIFY(reliability::snapshot(root) == before);
    }

    // Users expect one copy at a time: a second copy on the same data says so
    // and ends before it touches anything; the lock of a copy that was killed
    // is taken over.
    void secondCopyOfTheProgram()
    {
        QVERIFY(program->seed({{"Rower", "R-1", 1}}));
        QProcess first;
        first.setProcessEnvironment(environmentWithHome(program->home->path()));
        first.start(QStringLiteral(NALU_EXECUTABLE), QStringList());
        QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
        const QString lock = program->home->dataDir() + QStringLiteral("/nalu.lock");
        // Waits for content and not just for the file, because the lock is created before the
        // owner's details are written into it.
        QVERIFY2(testsupport::waitFor([&] { return QFileInfo(lock).size() > 0; }, 20000), "the first copy took no lock");
        // The first copy is done with its files once they stop changing; on a
        // busy machine that can take longer than any fixed pause.
        auto before = reliability::snapshot(program->home->dataDir());
        // Each round waits 500 ms and compares with the round before; two equal snapshots in a row
        // end it. If the last change comes after 300 ms, the first round differs, the second
        // matches, and the wait ends after about a second. before then holds the settled state
        // used below.
        QVERIFY2(testsupport::waitFor([&] {
                     QTest::qWait(500);
                     auto now = reliability::snapshot(program->home->dataDir());
                     const bool settled = now == before;
                     before = std::move(now);
                     return settled;
                 },
                                      20000),
                 "the first copy kept changing its files");

        // A fresh lock and one 86,400 seconds old must both be respected while their owner lives.
        // With an age limit in force, a program left open overnight would lose its lock to a
        // second copy.
        for (int age : {0, 24 * 3600}) {
            QVERIFY(setAge(lock, age));
            auto box = ModalAnswerer::press(QMessageBox::Ok);
            program->form = std::make_unique<TForm1>();
            QVERIFY(!program->form->FormCreate());
            QVERIFY(box->seen);
            QCOMPARE(box->text, kAlreadyRunning);
            QCOMPARE(box->title, QStringLiteral("Nalu"));
            program->stop();
            // before was taken ahead of setAge(), so this can hold only while snapshot() does not
            // count the lock's modification time.
            QVERIFY2(reliability::snapshot(program->home->dataDir()) == before, qPrintable(QString::number(age)));
        }

        // kill() gives the process no chance to remove its lock. Waiting for its end matters too:
        // until it has been reaped, its process id still exists and the lock would look owned.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFile::exists(lock));
        QVERIFY(program->start());
        QCOMPARE(program->form->listModel()->rowCount(), 1);
        qint64 pid = 0;
        QString host, app;
        // The probe never locks; it only reads the owner from the file. The form runs inside the
        // test process, so a lock that was taken over carries this process's id.
        QLockFile probe(lock);
        QVERIFY(probe.getLockInfo(&pid, &host, &app));
        QCOMPARE(pid, QCoreApplication::applicationPid());
    }

    void lockFileOddities_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("starts");
        QTest::newRow("empty lock of a copy killed while writing it") << "empty" << true;
        QTest::newRow("a folder in the lock's place") << "folder" << false;
    }

    void lockFileOddities()
    {
        QFETCH(QString, how);
        QFETCH(bool, starts);
        QVERIFY(program->seed({{"Rower", "R-1", 1}}));
        const QString lock = program->home->dataDir() + QStringLiteral("/nalu.lock");
        if (how == QLatin1String("empty")) {
            QVERIFY(!reliability::writeBytes(lock, QByteArray()).isEmpty());
            // An empty lock names no process, so only its age can tell an abandoned one from one
            // being written right now. Two minutes make it old.
            QVERIFY(setAge(lock, 120));
        } else {
            // The inner folder keeps the lock's place from being cleared by a plain directory
            // removal, which works only on empty folders. Its survival is checked at the end.
            QVERIFY(QDir().mkpath(lock + QStringLiteral("/w środku")));
        }
        std::shared_ptr<testsupport::SeenBox> box;
        if (!starts)
            box = ModalAnswerer::press(QMessageBox::Ok);
        program->form = std::make_unique<TForm1>();
        QCOMPARE(program->form->FormCreate(), starts);
        if (starts) {
            QCOMPARE(program->form->listModel()->rowCount(), 1);
        } else {
            QVERIFY(box->seen);
            QCOMPARE(box->text, QStringLiteral("Nie można utworzyć pliku blokady ") + lock + QLatin1Char('.'));
            QVERIFY(QFileInfo::exists(lock + QStringLiteral("/w środku")));
        }
    }

    // Another process holds the database for writing: start-up waits for it,
    // then says the database is busy; nothing is changed.
    void databaseHeldAtStartup()
    {
        QVERIFY(program->seed({{"Rower", "R-1", 1}}));
        const auto before = reliability::snapshot(program->home->dbPath());
        QProcess holder;
        holder.setProcessEnvironment(environmentWithHome(program->home->path()));
        holder.start(QStringLiteral(NALU_RELIABILITY_HELPER), {QStringLiteral("lock"), QStringLiteral("exclusive")});
        // The start must wait for the helper's word that it holds the lock; otherwise the program
        // could open the database first and no message would appear.
        QVERIFY(holder.waitForReadyRead(10000));
        QVERIFY(holder.readAll().startsWith("locked"));
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(program->start());
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY2(box->text.startsWith(QStringLiteral("Baza danych jest zajęta przez inny program")), qPrintable(box->text));
        // The system drops a process's file locks when it ends, so the second start below depends
        // on waiting for that end.
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        program->stop();
        QVERIFY(reliability::snapshot(program->home->dbPath()) == before);
        // Once the other process is gone the program starts as usual.
        QVERIFY(program->start());
        QCOMPARE(program->form->listModel()->rowCount(), 1);
    }

    // A restore of an earlier version cut between its two renames left no
    // data folder, the data from before renamed beside it: the start puts it
    // back and says so, instead of starting with an empty list.
    void restoreCutBetweenRenames()
    {
        // Two rows make the result telling: a count of 2 can only come from the renamed folder,
        // while a newly made database would show 0.
        QVERIFY(program->seed({{"Rower", "R-1", 1}, {"Laptop", "L-2", 6}}));
        const QString dataDir = program->home->dataDir();
        const QString previous = dataDir + QStringLiteral("-przed-przywroceniem-2026-01-02");
        QVERIFY(QDir().rename(dataDir, previous));
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(program->start());
        QVERIFY(box->seen);
        QVERIFY2(box->text.contains(QStringLiteral("Przywrócono dane sprzed niego z folderu ") + previous),
                 qPrintable(box->text));
        QCOMPARE(program->form->listModel()->rowCount(), 2);
        // The folder must have been moved back and not copied, or the old name would still exist.
        QVERIFY(!QFileInfo::exists(previous));
    }
};

// Creates a QApplication, which the forms and message boxes need.
QTEST_MAIN(TestStartupFaults)
#include "tst_startupfaults.moc"
