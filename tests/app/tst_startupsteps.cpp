/*
 * Runs the start-up steps one at a time, without a window, from a table of cases. Each row names a
 * step, what is on disk before it, whether the folder counts as read-only, and the expected
 * outcome, message and files. steps() builds the starting state, runs the step through
 * outcomeOf(), which turns exceptions into values, and compares. The database connections a step
 * opens outlive it, so cleanup() removes them before the home is deleted.
 */
#include "app/startup.h"
#include "core/paths.h"
#include "storage/database.h"
#include "tests/support/testhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <memory>

using testsupport::TempHome;

namespace {

// How a step went, as the main window tells it apart: done, a Stop that ends
// the program, or another error after which the window opens.
struct Outcome {
    enum class Kind {
        Done,
        Stop,
        Failed,
    };
    // The default makes an empty Outcome mean success, which outcomeOf() relies on when it returns
    // {}.
    Kind kind = Kind::Done;
    QString message;
};

// Runs the step and reports how it ended. Stop is caught first, so it is told apart even where it
// could also be caught as a nalu::Error. Exceptions of other types pass through and fail the test.
Outcome outcomeOf(const std::function<void()> &step)
{
    try {
        step();
        return {};
    } catch (const startup::Stop &stop) {
        return {Outcome::Kind::Stop, stop.message()};
    } catch (const nalu::Error &error) {
        return {Outcome::Kind::Failed, error.message()};
    }
}

} // namespace

// Lets the enum be stored in a QVariant, which the test table needs for its "kind" column.
Q_DECLARE_METATYPE(Outcome::Kind)

// The start-up steps on their own, without a window: what each leaves on disk
// and what it says, which the main window turns into boxes.
class TestStartupSteps : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home;

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // A short write counts as a failure too, since fewer bytes than given are reported.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // An SQLite file of another program: it opens, but holds none of our tables.
    static bool writeForeignDatabase(const QString &path)
    {
        bool written = false;
        {
            // The inner block destroys the connection object before removeDatabase() is called; Qt
            // warns about a connection still in use if a copy is alive then. The query is a
            // temporary and is gone even sooner.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
            other.setDatabaseName(path);
            written = other.open()
                && QSqlQuery(other).exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        return written;
    }

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup()
    {
        // Before the home goes, so that no connection still holds a database file in a folder
        // being deleted.
        db::removeConnections();
        home.reset();
    }

    void steps_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<Outcome::Kind>("kind");
        // {data}, {foto} and {db} stand for the case's paths.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QStringList>("notMade");

        const QStringList none;
        QTest::newRow("data folder missing")
            << "data"
            << "" << false << Outcome::Kind::Done << "" << QStringList{"{data}"} << none;
        QTest::newRow("a file in the data folder's place")
            << "data"
            << "data file" << false << Outcome::Kind::Stop
            << "W miejscu folderu danych {data} jest plik. Przenieś go i uruchom program ponownie." << none << none;
        QTest::newRow("photo folder missing")
            << "photos"
            << "data folder" << false << Outcome::Kind::Done << ""
            << QStringList{"{foto}", "{foto}/nofo.png"} << none;
        QTest::newRow("placeholder missing from an existing photo folder")
            << "photos"
            << "photo folder" << false << Outcome::Kind::Done << "" << QStringList{"{foto}/nofo.png"}
            << none;
        // Missing photos are no reason to stop: the step ends as Done and just makes nothing.
        // Compare the database in the same situation below, where the program cannot go on.
        QTest::newRow("photo folder missing in a folder only read")
            << "photos"
            << "data folder" << true << Outcome::Kind::Done << "" << none << QStringList{"{foto}"};
        QTest::newRow("a file in the photo folder's place")
            << "photos"
            << "photo file" << false << Outcome::Kind::Stop
            << "W miejscu folderu zdjęć {foto} jest plik. Przenieś go i uruchom program ponownie." << none
            << QStringList{"{foto}/nofo.png"};
        QTest::newRow("database missing")
            << "database"
            << "data folder" << false << Outcome::Kind::Done << "" << QStringList{"{db}"} << none;
        QTest::newRow("database missing in a folder only read")
            << "database"
            << "data folder" << true << Outcome::Kind::Stop
            << "Folder danych {data} jest tylko do odczytu, a nie ma w nim bazy danych." << none
            << QStringList{"{db}"};
        // The only row that ends as Failed: the file opens as a database but has none of the
        // expected tables, so the window still opens, with an error.
        QTest::newRow("another program's database")
            << "database"
            << "foreign database" << false << Outcome::Kind::Failed
            << "Plik bazy danych {db} jest uszkodzony lub nie jest bazą programu Nalu." << none << none;
    }

    // Each step either does its work, or says why the program stops or why
    // the window opens without it; a step that stops leaves nothing new.
    void steps()
    {
        QFETCH(QString, step);
        QFETCH(QString, before);
        QFETCH(bool, readOnly);
        QFETCH(Outcome::Kind, kind);
        QFETCH(QString, message);
        QFETCH(QStringList, made);
        QFETCH(QStringList, notMade);
        // Takes the text by value because replace() changes the string in place. The paths are
        // filled in here and not in the table, as each case has a home of its own.
        const auto expand = [this](QString text) {
            return text.replace(QStringLiteral("{data}"), home->dataDir())
                .replace(QStringLiteral("{foto}"), home->fotoDir())
                .replace(QStringLiteral("{db}"), home->dbPath());
        };
        // Confirms that the program's own idea of the data folder is the temporary one before a
        // step writes anything.
        QCOMPARE(nalu::dataDir(), home->dataDir());

        if (before == QLatin1String("data file")) {
            QVERIFY(writeFile(home->dataDir(), "moje dane"));
        } else if (!before.isEmpty()) {
            // The remaining states all need the data folder itself. "data folder" matches no
            // branch below and so adds nothing more, while an empty state skips this and leaves
            // the folder missing.
            QVERIFY(QDir().mkpath(home->dataDir()));
            if (before == QLatin1String("photo folder"))
                QVERIFY(QDir().mkpath(home->fotoDir()));
            else if (before == QLatin1String("photo file"))
                QVERIFY(writeFile(home->fotoDir(), "moje dane"));
            else if (before == QLatin1String("foreign database"))
                QVERIFY(writeForeignDatabase(home->dbPath()));
        }

        // readOnly is only passed on as an argument; the folder on disk stays writable. A file
        // that appears in a read-only case was therefore made by the step, not held back by the
        // system. The data step takes no such flag.
        const Outcome outcome = outcomeOf([&] {
            if (step == QLatin1String("data"))
                startup::makeDataFolder(home->dataDir());
            else if (step == QLatin1String("photos"))
                startup::preparePhotoFolder(readOnly);
            else
                startup::openDatabase(home->dataDir(), readOnly);
        });

        QCOMPARE(outcome.kind, kind);
        // For this kind only the beginning is compared, so further detail may follow the sentence.
        // The other kinds must match in full, and for Done that means an empty message.
        if (kind == Outcome::Kind::Failed)
            QVERIFY2(outcome.message.startsWith(expand(message)), qPrintable(outcome.message));
        else
            QCOMPARE(outcome.message, expand(message));
        for (const QString &path : made)
            QVERIFY2(QFileInfo::exists(expand(path)), qPrintable(expand(path)));
        // Catches a step that reports the right outcome but has already left something behind.
        for (const QString &path : notMade)
            QVERIFY2(!QFileInfo::exists(expand(path)), qPrintable(expand(path)));
    }
};

QTEST_MAIN(TestStartupSteps)
#include "tst_startupsteps.moc"
