/*
 * Tests how a new database file is created and logged, and the small helpers around it: kind
 * lookups, the kind combo box and trimLow(). Each test starts in an empty temporary home and
 * either calls createDatabase() or sets up a path itself and calls CreateDatabase() to watch one
 * outcome. The schema and the seeded kinds are compared with literal texts and ids, because they
 * are the format of files already on disk. The log is compared as bytes, so line ends and a byte
 * order mark are seen.
 */
#include "core/error.h"
#include "core/eventlog.h"
#include "core/paths.h"
#include "core/text.h"
#include "storage/database.h"
#include "kinds/kindbox.h"
#include "storage/kinds.h"
#include "storage/schema.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <memory>

using testsupport::TempHome;

class TestStorage : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home;

    void createDatabase() { QVERIFY(testsupport::openDatabase(*home)); }

    // Opened without text mode, so CR LF arrives as it is in the file. A missing log gives empty
    // bytes, just like an empty one.
    QByteArray logBytes() const
    {
        QFile f(home->logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // First column of the first row. A query that fails or finds nothing gives a text with the
    // database error in it, to be seen in the test output.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(db::readConnection());
        if (!q.exec(sql) || !q.next())
            return QVariant(QStringLiteral("<error: %1>").arg(db::errorText(q)));
        return q.value(0);
    }

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup()
    {
        // Connections are dropped before the home, which holds the file they have open.
        db::removeConnections();
        home.reset();
    }

    // Pairs each table with the constant it is created from; the test then looks for that text in
    // the file itself.
    void schemaIsStoredVerbatim_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("statement");
        QTest::newRow("inw_data") << "inw_data" << QString::fromUtf8(db::schema::kCreateInwData);
        QTest::newRow("inw_images") << "inw_images" << QString::fromUtf8(db::schema::kCreateInwImages);
        QTest::newRow("inw_rodzaj") << "inw_rodzaj" << QString::fromUtf8(db::schema::kCreateInwRodzaj);
    }

    void schemaIsStoredVerbatim()
    {
        QFETCH(QString, table);
        QFETCH(QString, statement);
        createDatabase();
        QSqlQuery q(db::readConnection());
        q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"));
        q.addBindValue(table);
        QVERIFY(q.exec() && q.next());
        // SQLite keeps the text without the closing semicolon.
        QString expected = statement;
        // Cuts the semicolon only; spaces and letter case stay, so the rest has to match exactly.
        expected.chop(1);
        QCOMPARE(q.value(0).toString(), expected);
    }

    void schemaTextsAreTheFileFormat()
    {
        // One character off would change every new database file.
        QCOMPARE(QString::fromUtf8(db::schema::kCreateInwImages),
                 QStringLiteral("CREATE TABLE inw_images ( id INTEGER PRIMARY KEY AUTOINCREMENT, secure_id TEXT, "
                                "data_id INTEGER, filename TEXT, image_order INTEGER, image_public INTEGER, "
                                "data_czas TEXT, perceptual_hash TEXT);"));
        QCOMPARE(QString::fromUtf8(db::schema::kCreateInwRodzaj),
                 QStringLiteral("CREATE TABLE inw_rodzaj ( id INTEGER PRIMARY KEY AUTOINCREMENT, nazwa TEXT, foto TEXT, opis TEXT);"));
        // The long inw_data text is checked at its start, at one column in the middle and at its
        // end, rather than as a whole.
        const QString data = QString::fromUtf8(db::schema::kCreateInwData);
        QVERIFY(data.startsWith(QStringLiteral("CREATE TABLE inw_data ( id INTEGER PRIMARY KEY, osoba_id INTEGER NOT NULL DEFAULT 0, ")));
        QVERIFY(data.contains(QStringLiteral(" wartosc REAL NOT NULL DEFAULT 0.00, ")));
        QVERIFY(data.endsWith(QStringLiteral(" is_active INTEGER, is_deleted INTEGER NOT NULL DEFAULT 0, is_archived INTEGER NOT NULL DEFAULT 0);")));
        // 29 matches the three tables plus the 26 kinds that a new file contains.
        QCOMPARE(db::schema::creationStatements().size(), 29);
    }

    void newDatabaseHasOnlyTheThreeTables()
    {
        createDatabase();
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")));
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        // sqlite_sequence is not created by the schema texts: SQLite adds it for tables with
        // AUTOINCREMENT.
        QCOMPARE(names, (QStringList{"inw_data", "inw_images", "inw_rodzaj", "sqlite_sequence"}));
        // No indexes, triggers or views either. An index that SQLite makes by itself for a UNIQUE
        // column would be counted here too.
        QCOMPARE(scalar("SELECT count(*) FROM sqlite_master WHERE type <> 'table'").toInt(), 0);
        QCOMPARE(scalar("SELECT count(*) FROM inw_data").toInt(), 0);
        QCOMPARE(scalar("SELECT count(*) FROM inw_images").toInt(), 0);
        QCOMPARE(scalar("SELECT count(*) FROM inw_rodzaj").toInt(), 26);
        QCOMPARE(scalar("SELECT count(*) FROM inw_data").toInt(), 0);
    }

    // A sample of the seeded kinds. The early ones have an empty text where the later ones have
    // NULL, and that difference is part of what is checked.
    void seedKinds_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("nazwa");
        QTest::addColumn<QVariant>("foto");
        QTest::addColumn<QVariant>("opis");
        const QVariant empty = QStringLiteral("");
        const QVariant null;
        QTest::newRow("1") << 1 << "Rower" << empty << QVariant(QStringLiteral("Rowery napędzane siłą mieśni"));
        QTest::newRow("2") << 2 << "Rower elektryczny" << empty << QVariant(QStringLiteral("Rower ze wspomaganiem elektrycznym"));
        QTest::newRow("3") << 3 << "Motorower" << empty << empty;
        QTest::newRow("4") << 4 << "Telefon" << empty << QVariant(QStringLiteral("Telefon komórkowy"));
        QTest::newRow("7") << 7 << "Komputer" << empty << QVariant(QStringLiteral("Komputer stacjonarny / serwer"));
        QTest::newRow("12") << 12 << "Samochód osobowy" << empty << empty;
        QTest::newRow("13") << 13 << "RTV" << null << null;
        QTest::newRow("15") << 15 << "Elektronarzędzia" << null << null;
        QTest::newRow("18") << 18 << "Narzędzia specjalistyczne" << null << null;
        QTest::newRow("20") << 20 << "Maszyny budowlane" << null << null;
        QTest::newRow("27") << 27 << "Ciądnik siodłowy" << null << null;
        QTest::newRow("31") << 31 << "Sprzęt sportowy" << null << null;
    }

    void seedKinds()
    {
        QFETCH(int, id);
        QFETCH(QString, nazwa);
        QFETCH(QVariant, foto);
        QFETCH(QVariant, opis);
        createDatabase();
        QSqlQuery q(db::readConnection());
        q.prepare(QStringLiteral("SELECT nazwa, foto, opis FROM inw_rodzaj WHERE id = ?"));
        q.addBindValue(id);
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toString(), nazwa);
        // NULL is compared before the text, since toString() gives an empty string for both NULL
        // and "" and would hide a mix-up.
        QCOMPARE(q.value(1).isNull(), foto.isNull());
        QCOMPARE(q.value(2).isNull(), opis.isNull());
        if (!foto.isNull())
            QCOMPARE(q.value(1).toString(), foto.toString());
        if (!opis.isNull())
            QCOMPARE(q.value(2).toString(), opis.toString());
    }

    // The ids skip 17, 19 and 21 to 23. Items refer to a kind by its id, so closing the gaps would
    // attach them to other kinds.
    void seedIdsHaveTheirGaps()
    {
        createDatabase();
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM inw_rodzaj ORDER BY id")));
        QList<int> ids;
        while (q.next())
            ids << q.value(0).toInt();
        QCOMPARE(ids, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 24, 25, 26, 27, 28, 29, 30, 31}));
    }

    void firstIdsAfterCreation()
    {
        createDatabase();
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES ('x')")));
        // AUTOINCREMENT continues after the highest id ever used, 31, and does not fill the gaps.
        QCOMPARE(q.lastInsertId().toInt(), 32);
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_data (nazwa) VALUES ('x')")));
        // The item and image tables start at 1, so creation has not used up an id in them.
        QCOMPARE(q.lastInsertId().toInt(), 1);
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (1, 'a.jpg', 1)")));
        QCOMPARE(q.lastInsertId().toInt(), 1);
    }

    void creationIsLoggedAfterCommit()
    {
        createDatabase();
        const QByteArray log = logBytes();
        const QString line = QString::fromUtf8(log);
        // Anchored at both ends, so the log holds this one line and nothing else. The path is
        // escaped because a dot or backslash in it would otherwise be read as part of the pattern.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\| Baza danych \\[")
                                    + QRegularExpression::escape(home->dbPath())
                                    + QStringLiteral("\\] utworzona\\.\r\n$"))
                     .match(line)
                     .hasMatch(),
                 log.constData());
    }

    void existingFileIsLeftAlone()
    {
        QVERIFY(QDir().mkpath(home->dataDir()));
        QFile f(home->dbPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Leaves a file of zero bytes. SQLite would accept that as an empty database, so it has to
        // be the presence of the file that stops the creation.
        f.close();
        db::configure(home->dbPath());
        QSqlDatabase connection = db::readConnection();
        // An existing file gives false without an exception. The checks below show that nothing
        // was written to it, nothing was logged and the connection stayed closed.
        QVERIFY(!CreateDatabase(connection, home->dbPath()));
        QCOMPARE(QFileInfo(home->dbPath()).size(), 0);
        QVERIFY(!QFile::exists(home->logPath()));
        QVERIFY(!connection.isOpen());
    }

    void failureIsLoggedAndLeavesNoSchema()
    {
        // The data folder is made so that the log can be written; just the database path points
        // into a folder that is missing.
        QVERIFY(QDir().mkpath(home->dataDir()));
        // The file cannot be created: its folder does not exist.
        const QString path = home->dataDir() + QStringLiteral("/missing/nalu_zaro.db");
        db::configure(path);
        QSqlDatabase connection = db::readConnection();
        // SQLite does not create folders, so opening fails. That is reported as false plus a log
        // line, not as an exception.
        QVERIFY(!CreateDatabase(connection, path));
        QVERIFY(!connection.isOpen());
        const QString log = QString::fromUtf8(logBytes());
        QVERIFY2(log.contains(QStringLiteral(" | Błąd tworzenia bazy [") + path + QStringLiteral("]: ")), qPrintable(log));
        QVERIFY(log.endsWith(QStringLiteral("\r\n")));
        QVERIFY(!log.contains(QStringLiteral("utworzona")));
    }

    // The counterpart of the test above: here the data folder itself is missing, so the failure
    // cannot be logged either. The error from the log then leaves CreateDatabase() as an exception
    // instead of being swallowed.
    void logThatCannotBeWrittenPropagates()
    {
        // No data folder: neither the database nor its log can be written.
        const QString path = home->dataDir() + QStringLiteral("/nalu_zaro.db");
        db::configure(path);
        QSqlDatabase connection = db::readConnection();
        QVERIFY_THROWS_EXCEPTION(nalu::Error, CreateDatabase(connection, path));
    }

    void writeLogFormat_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << QStringLiteral("Baza danych [x] utworzona.");
        // The blank at the end belongs to the message and must not be trimmed away.
        QTest::newRow("trailing blank") << QStringLiteral("Wygenerowano [x] ");
        // An empty message still gives a full line with its stamp.
        QTest::newRow("empty") << QString();
        QTest::newRow("polish") << QStringLiteral("Błąd tworzenia bazy [ąęśćżźółń]: x");
    }

    void writeLogFormat()
    {
        QFETCH(QString, message);
        QVERIFY(QDir().mkpath(home->dataDir()));
        // A first line is written so that the second call has to append; overwriting would leave
        // one line too few.
        WriteLog(QStringLiteral("first"), home->logPath());
        WriteLog(message, home->logPath());
        const QByteArray bytes = logBytes();
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QByteArray> lines = bytes.split('\n');
        // Two lines that both end in a line feed split into three parts, the last one empty.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].isEmpty());
        const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\| "));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(lines[i].endsWith('\r'));
            QVERIFY(stamp.match(QString::fromUtf8(lines[i])).hasMatch());
        }
        // The stamp takes 19 bytes and " | " three more, so the message starts at byte 22.
        // chopped(1) takes off the CR that split() left at the end.
        QCOMPARE(QString::fromUtf8(lines[1].mid(22).chopped(1)), message);
        // The stamp is the local time of writing.
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(lines[1].left(19)),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Allows a few seconds between writing and checking. A stamp in UTC would be off by hours
        // wherever local time differs from it.
        QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 5);
    }

    // WriteLog() does not create missing folders; it throws.
    void writeLogFailureThrows()
    {
        QVERIFY_THROWS_EXCEPTION(nalu::Error, WriteLog(QStringLiteral("x"), home->path() + QStringLiteral("/no/such/nalu.log")));
    }

    // Ids 32 to 34 belong to the rows that kindLookups() inserts, in the order of its list, right
    // after the last seeded id 31. A name that is not found gives 0.
    void kindLookups_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("id");
        QTest::newRow("seed") << "Tablet" << 5;
        QTest::newRow("case matters") << "tablet" << 0;
        QTest::newRow("spaces matter") << " Tablet" << 0;
        QTest::newRow("unknown") << "Rakieta" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("apostrophe") << "Rower O'Neill" << 32;
        QTest::newRow("sql text") << "x' OR '1'='1" << 33;
        // The name is seeded already, so the inserted row is the second one, and its id is
        // returned.
        QTest::newRow("duplicate: last row wins") << "Inne" << 34;
    }

    void kindLookups()
    {
        QFETCH(QString, name);
        QFETCH(int, id);
        createDatabase();
        QSqlQuery q(db::readConnection());
        // Inserted through bound values, so the apostrophes reach the table as data and it is the
        // lookup alone that has to cope with them.
        for (const char *n : {"Rower O'Neill", "x' OR '1'='1", "Inne"}) {
            q.prepare(QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES (?)"));
            q.addBindValue(QString::fromUtf8(n));
            QVERIFY(q.exec());
        }
        QCOMPARE(GetRodzajId(name), id);
        // Looks the id up in the other direction as well. 0 means "not found" and has no name to
        // compare.
        if (id != 0)
            QCOMPARE(GetRodzajIdTxt(id), name);
    }

    // An id without a row gives an empty name and no error, whether it is 0, negative or one of
    // the gaps in the seeds.
    void kindNameById_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("seed") << 27 << "Ciądnik siodłowy";
        QTest::newRow("zero") << 0 << "";
        QTest::newRow("gap in seeds") << 17 << "";
        QTest::newRow("negative") << -1 << "";
    }

    void kindNameById()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        createDatabase();
        QCOMPARE(GetRodzajIdTxt(id), name);
    }

    void kindBoxOrderAndIds()
    {
        createDatabase();
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES ('Tablet')"))); // 32
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES ('')")));       // 33
        QComboBox box;
        // An entry left over from before; the fill has to clear the box, or the count would be 29.
        box.addItem(QStringLiteral("stale"));
        WypelnijCombo(&box);
        // 26 seeded kinds and the two added above. A kind with an empty name is listed like the
        // others.
        QCOMPARE(box.count(), 28);
        QCOMPARE(box.currentIndex(), -1);
        // Database byte order: the empty name first, capitals before small letters,
        // accented letters after all plain ones.
        QCOMPARE(box.itemText(0), QString());
        QCOMPARE(box.itemText(1), QStringLiteral("AGD"));
        QCOMPARE(box.itemText(box.count() - 1), QStringLiteral("Telefon"));
        // findText() returns the first match, and equal names stand side by side after sorting.
        // Which of the two comes first is left open, so their ids are compared as a set.
        const int first = box.findText(QStringLiteral("Tablet"));
        QVERIFY(first >= 0);
        QCOMPARE(box.itemText(first + 1), QStringLiteral("Tablet"));
        // The two entries of one name carry their own ids.
        QSet<int> ids{box.itemData(first).toInt(), box.itemData(first + 1).toInt()};
        QCOMPARE(ids, (QSet<int>{5, 32}));
        // Selecting goes by id: by name, 5 and 32 would both end at the first "Tablet".
        kinds::selectId(&box, 32);
        QCOMPARE(kinds::selectedId(&box), 32);
        kinds::selectId(&box, 5);
        QCOMPARE(kinds::selectedId(&box), 5);
        // An id that is not in the box clears the selection instead of keeping the old one, and no
        // selection reads back as 0.
        kinds::selectId(&box, 999);
        QCOMPARE(box.currentIndex(), -1);
        QCOMPARE(kinds::selectedId(&box), 0);
    }

    // Characters up to the plain space, control characters included, go from both ends; those
    // inside stay. QString::trimmed() would differ both ways: it keeps \x01 and removes a no-break
    // space.
    void trimLow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("spaces") << "  a b  "
                                << "a b";
        QTest::newRow("controls") << "\t\r\n a\x01"
                                  << "a";
        QTest::newRow("only blanks") << " \r\n\t "
                                     << "";
        // The bytes C2 A0 are the no-break space in UTF-8. The hex escape ends before the x, as x
        // is not a hex digit.
        QTest::newRow("nbsp stays") << QString::fromUtf8("\xC2\xA0x") << QString::fromUtf8("\xC2\xA0x");
        QTest::newRow("dash") << "-"
                              << "-";
    }

    void trimLow()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(nalu::trimLow(text), trimmed);
    }
};

// With Qt Widgets in use this macro creates a QApplication, which the QComboBox test needs.
QTEST_MAIN(TestStorage)
#include "tst_storage.moc"
