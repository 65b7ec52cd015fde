/*
 * Exercises the ownership, document and marking storage, and the price parser and formatter,
 * against a real SQLite file in a temporary home. init() gives each data row a fresh home,
 * openWith() fills a database there, and cleanup() drops the connections before the home goes.
 * Items get ids from 1 in the order of the list passed to openWith(), so the tests use plain
 * numbers. A fresh file lacks the ownership tables; they come with ensureTables() or with the
 * first write. Most checks read back through the same API, and raw SQL covers the stored form that
 * the API would hide.
 */
#include "core/error.h"
#include "core/money.h"
#include "storage/database.h"
#include "storage/itemwrites.h"
#include "storage/marking.h"
#include "storage/ownership.h"
#include "storage/schema.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <memory>

using db::ownership::Record;
using db::ownership::Status;
using testsupport::TempHome;
using testsupport::TestItem;

// QTest::addColumn and QFETCH carry column values through the meta-type system, so both types have
// to be declared before the data functions use them.
Q_DECLARE_METATYPE(db::ownership::Status)
Q_DECLARE_METATYPE(db::ownership::Record)

namespace {

// Sorted by name, so a test can compare the whole list with a literal. SQLite's own
// sqlite_sequence is listed too, since some tables use AUTOINCREMENT. A failed query gives an
// empty list, which matches none of the expected ones.
QStringList tableNames()
{
    QStringList names;
    QSqlQuery q(db::readConnection());
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
        while (q.next())
            names << q.value(0).toString();
    }
    return names;
}

// Returns the CREATE TABLE text as SQLite keeps it, for comparing definitions letter by letter. An
// absent table gives "<missing>", which shows up readably in a failed comparison.
QString tableSql(const QString &table)
{
    QSqlQuery q(db::readConnection());
    q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(table);
    if (!q.exec() || !q.next())
        return QStringLiteral("<missing>");
    return q.value(0).toString();
}

// A record with each field set to a value that is easy to damage on the way to the file. It also
// serves as the content of a neighbouring or earlier row that a test expects to find unchanged.
Record fullRecord()
{
    Record r;
    r.purchaseDate = QDate(2024, 2, 29);
    // 1 299,99 zł, counted in grosze.
    r.priceGrosze = 129999;
    // Holds a quote, a closing bracket and a second statement: pasted into SQL text it would break
    // the statement, while as a bound value it comes back as written. The curly quotes add letters
    // outside ASCII.
    r.seller = QStringLiteral("Sklep „Rowerowy” sp. z o.o.; '); DROP TABLE inw_data; --");
    r.warrantyUntil = QDate(2026, 2, 28);
    r.status = Status::Stolen;
    r.eventDate = QDate(2026, 11, 3);
    r.caseNumber = QStringLiteral("RSD-123/26");
    // CR LF and U+2028 both count as line ends somewhere, so any newline conversion between write
    // and read would change this text and fail the comparison.
    r.notes = QStringLiteral("Zgłoszone na komisariacie.\r\nDrugi wiersz\u2028ze znakiem U+2028");
    return r;
}

} // namespace

class TestOwnership : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home;

    // Builds the database in the current home. The fields of a TestItem used here are the name,
    // the identification number (numer_ident) and the kind id (rodzaj_id), in that order.
    void openWith(const QList<TestItem> &items)
    {
        testsupport::TestData data;
        data.items = items;
        QVERIFY(testsupport::openDatabase(*home, data));
    }

private slots:
    // Qt Test calls this before each data row, not just once per function, so no row sees what an
    // earlier one wrote.
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup()
    {
        // The connections go first, while the home that holds the database file still exists; the
        // file must not be open when its home is destroyed.
        db::removeConnections();
        home.reset();
    }

    // The rows cover the two ends, nothing set and everything set, and between them the values
    // where "absent" and "smallest" or "largest" could be confused.
    void recordIsStoredAndReadBack_data()
    {
        QTest::addColumn<Record>("record");
        QTest::newRow("nothing given") << Record{};
        QTest::newRow("every field") << fullRecord();
        Record zero;
        // A price of zero is a value of its own, different from no price: the field is an
        // optional, and 0 has to come back as 0 and not as empty.
        zero.priceGrosze = 0;
        zero.status = Status::Parted;
        zero.eventDate = QDate(2025, 1, 1);
        QTest::newRow("free, given away") << zero;
        Record largest;
        // The upper bound itself is still accepted; one grosz more is refused, see
        // priceOutOfRangeIsRefused().
        largest.priceGrosze = db::ownership::kMaxPriceGrosze;
        largest.status = Status::Lost;
        QTest::newRow("largest price, lost, no date") << largest;
        Record onlyDates;
        // Far-apart years with price, status and event date left at their defaults, so dates have
        // to survive without the fields that usually go with them.
        onlyDates.warrantyUntil = QDate(9999, 12, 31);
        onlyDates.purchaseDate = QDate(1900, 1, 1);
        QTest::newRow("only dates") << onlyDates;
    }

    void recordIsStoredAndReadBack()
    {
        QFETCH(Record, record);
        // Item 1 is the bystander: it gets a full record first and must still have it after both
        // writes to item 2.
        openWith({{QStringLiteral("a")}, {QStringLiteral("b")}});
        db::ownership::write(1, fullRecord());
        // Written twice: the second write replaces the first.
        db::ownership::write(2, fullRecord());
        // With the "nothing given" row this overwrites a full record with an empty one, so a field
        // left over from the first write would be seen.
        db::ownership::write(2, record);
        QVERIFY(db::ownership::read(2) == record);
        QVERIFY(db::ownership::read(1) == fullRecord());
        QSqlQuery q(db::readConnection());
        // count(*) beside a plain column is allowed in SQLite, which takes the column from one of
        // the counted rows. As the count has to be 1, there is just one row it can come from.
        QVERIFY(q.exec(QStringLiteral("SELECT count(*), typeof(cena_grosze) FROM inw_wlasnosc WHERE data_id = 2")));
        QVERIFY(q.next());
        // One row after two writes means the second replaced the first. The type check below asks
        // whether a price is present, not whether it is nonzero, so a price of 0 must be stored as
        // "integer" too.
        QCOMPARE(q.value(0).toInt(), 1);
        // Grosze are an integer in the file, never a real.
        QCOMPARE(q.value(1).toString(), record.priceGrosze ? QStringLiteral("integer") : QStringLiteral("null"));
    }

    // Pins the file format rather than the API: dates are ISO text, Stolen is code 1 and the price
    // is a whole number of grosze. A change made to write() and read() together would pass the
    // round trip but fail here.
    void storedFormOfDates()
    {
        openWith({{QStringLiteral("a")}});
        db::ownership::write(1, fullRecord());
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("SELECT data_zakupu, gwarancja_do, data_zdarzenia, status, cena_grosze "
                                      "FROM inw_wlasnosc")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("2024-02-29"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("2026-02-28"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("2026-11-03"));
        QCOMPARE(q.value(3).toInt(), 1);
        QCOMPARE(q.value(4).toLongLong(), Q_INT64_C(129999));
        // A SELECT that has not been run to its end keeps its read lock on the file. finish() ends
        // it before the write that follows.
        q.finish();
        // An empty ownership record keeps its row, with NULL for the dates and the price; the
        // next() below needs that row. Marking differs: there an empty record leaves no row.
        db::ownership::write(1, Record{});
        QVERIFY(q.exec(QStringLiteral("SELECT data_zakupu IS NULL, gwarancja_do IS NULL, data_zdarzenia IS NULL, "
                                      "cena_grosze IS NULL FROM inw_wlasnosc")));
        QVERIFY(q.next());
        // The message is the column index, so a failure tells which of the four values was not
        // NULL.
        for (int column = 0; column < 4; ++column)
            QVERIFY2(q.value(column).toBool(), qPrintable(QString::number(column)));
    }

    // Item 1 exists without an ownership row, item 77 does not exist at all. Both read as the
    // default record, so callers need no separate check before read().
    void itemWithoutRowIsInHands()
    {
        openWith({{QStringLiteral("a")}});
        QVERIFY(db::ownership::read(1) == Record{});
        QVERIFY(db::ownership::read(77) == Record{});
        QVERIFY(db::ownership::documents(1).isEmpty());
    }

    void priceOutOfRangeIsRefused_data()
    {
        QTest::addColumn<qint64>("grosze");
        QTest::newRow("negative") << qint64(-1);
        // The first value above the accepted range; together with -1 it marks the range as 0 to
        // kMaxPriceGrosze inclusive.
        QTest::newRow("beyond the largest") << db::ownership::kMaxPriceGrosze + 1;
    }

    // A valid record is stored first and the refused one differs from it in the price alone. The
    // exception therefore comes from the price, and the final read shows that the failed write
    // left the old row whole.
    void priceOutOfRangeIsRefused()
    {
        QFETCH(qint64, grosze);
        openWith({{QStringLiteral("a")}});
        db::ownership::write(1, fullRecord());
        Record bad = fullRecord();
        bad.priceGrosze = grosze;
        QVERIFY_THROWS_EXCEPTION(nalu::Error, db::ownership::write(1, bad));
        QVERIFY(db::ownership::read(1) == fullRecord());
    }

    // The line is the status in capitals, then a space and the ISO date, then ", sprawa " and the
    // case number. Each of the last two parts drops out together with its separator when it has no
    // value.
    void statusLine_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("caseNumber");
        QTest::addColumn<QString>("line");
        QTest::newRow("stolen") << Status::Stolen << QDate(2026, 11, 3) << "RSD-123/26"
                                << "SKRADZIONY 2026-11-03, sprawa RSD-123/26";
        QTest::newRow("lost, no case") << Status::Lost << QDate(2026, 1, 2) << ""
                                       << "ZGUBIONY 2026-01-02";
        // A case number of blanks counts as none: no ", sprawa" follows the date.
        QTest::newRow("parted") << Status::Parted << QDate(2025, 5, 6) << "  "
                                << "SPRZEDANY / ODDANY 2025-05-06";
        QTest::newRow("no date") << Status::Stolen << QDate() << "X"
                                 << "SKRADZIONY, sprawa X";
        // An item in hands gives an empty line even when a date and a case number are left over
        // from before.
        QTest::newRow("in hands") << Status::InHands << QDate(2026, 11, 3) << "RSD-1"
                                  << "";
    }

    void statusLine()
    {
        QFETCH(Status, status);
        QFETCH(QDate, date);
        QFETCH(QString, caseNumber);
        QFETCH(QString, line);
        QCOMPARE(db::ownership::statusLine(status, date, caseNumber), line);
    }

    // Codes are what the status column stores, so their order belongs to the file format. The
    // literal list fixes both the order and kStatusCount at five; a status inserted in the middle
    // would shift the codes of rows already written.
    void statusLabels()
    {
        QStringList labels;
        for (int code = 0; code < db::ownership::kStatusCount; ++code)
            labels << db::ownership::statusLabel(*db::ownership::statusFromCode(code));
        QCOMPARE(labels, (QStringList{"w posiadaniu", "skradziony", "zgubiony", "sprzedany / oddany", "zniszczony"}));
        // 5 is the first code past the end. Unknown codes give an empty optional, which is why the
        // loop above may dereference without asking.
        QVERIFY(!db::ownership::statusFromCode(5));
        QVERIFY(!db::ownership::statusFromCode(-1));
    }

    // The map holds just the items that are not in hands. Item 1 has no row and item 3 has a row
    // that says InHands; both have to be missing from it.
    void statusesForTheGrid()
    {
        openWith({{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}, {QStringLiteral("d")}});
        Record r;
        r.status = Status::Lost;
        db::ownership::write(2, r);
        r.status = Status::InHands;
        db::ownership::write(3, r);
        r.status = Status::Parted;
        db::ownership::write(4, r);
        const QHash<qint64, Status> statuses = db::ownership::statusesNotInHands();
        // The size is what proves that items 1 and 3 are absent: value() on a missing key would
        // quietly return a default Status.
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(statuses.value(2), Status::Lost);
        QCOMPARE(statuses.value(4), Status::Parted);
    }

    // Documents come back in the order they were added, with ids that rise, and only for the item
    // asked for.
    void documentRecords()
    {
        openWith({{QStringLiteral("a")}, {QStringLiteral("b")}});
        const qint64 first = db::ownership::addDocument(1, QStringLiteral("paragon.pdf"));
        const qint64 second = db::ownership::addDocument(1, QStringLiteral("gwarancja (2).jpg"));
        // A document of the other item, added so that a missing filter on the item id would make
        // the counts below wrong.
        db::ownership::addDocument(2, QStringLiteral("faktura.png"));
        QVERIFY(first > 0 && second > first);
        QVector<db::ownership::Document> docs = db::ownership::documents(1);
        QCOMPARE(docs.size(), 2);
        QCOMPARE(docs[0].fileName, QStringLiteral("paragon.pdf"));
        QCOMPARE(docs[1].fileName, QStringLiteral("gwarancja (2).jpg"));
        QCOMPARE(docs[0].itemId, qint64(1));
        QCOMPARE(docs[0].addedOn, QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(db::ownership::removeDocument(first));
        // The second removal of the same id finds no row and returns false; the result tells
        // whether something was deleted, and a missing id does not throw.
        QVERIFY(!db::ownership::removeDocument(first));
        docs = db::ownership::documents(1);
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs[0].id, second);
        QCOMPARE(db::ownership::documents(2).size(), 1);
    }

    // Both items get the same record and a document each, so a DELETE without its item condition
    // would empty item 2 as well.
    void removingAnItemTakesOnlyItsRows()
    {
        openWith({{QStringLiteral("a")}, {QStringLiteral("b")}});
        db::ownership::write(1, fullRecord());
        db::ownership::write(2, fullRecord());
        db::ownership::addDocument(1, QStringLiteral("a.pdf"));
        db::ownership::addDocument(2, QStringLiteral("b.pdf"));
        db::ownership::removeItem(1);
        QVERIFY(db::ownership::read(1) == Record{});
        QVERIFY(db::ownership::documents(1).isEmpty());
        QVERIFY(db::ownership::read(2) == fullRecord());
        QCOMPARE(db::ownership::documents(2).size(), 1);
    }

    // Checks which items count and how they are grouped. Stolen item 4 is left out of both the
    // counts and the totals. The five others form three groups ordered by kind name: no name (item
    // 5), Rower (1 and 2) and Telefon (3 and 6).
    void valueSummary()
    {
        // Rower is kind 1, Telefon kind 4; kind 99 does not exist.
        openWith({{QStringLiteral("rower"), {}, 1},
                  {QStringLiteral("rower 2"), {}, 1},
                  {QStringLiteral("telefon bez ceny"), {}, 4},
                  {QStringLiteral("telefon skradziony"), {}, 4},
                  {QStringLiteral("bez rodzaju"), {}, 99},
                  {QStringLiteral("telefon"), {}, 4}});
        auto priced = [](qint64 grosze, Status status = Status::InHands) {
            Record r;
            r.priceGrosze = grosze;
            r.status = status;
            return r;
        };
        db::ownership::write(1, priced(129999));
        db::ownership::write(2, priced(1));
        // If this were counted, Telefon would have 3 items and a total of 599900 instead of 2 and
        // 99900.
        db::ownership::write(4, priced(500000, Status::Stolen));
        // The largest price in one group makes the grand total too big for 32 bits, so a sum kept
        // in an int would fail here.
        db::ownership::write(5, priced(db::ownership::kMaxPriceGrosze));
        db::ownership::write(6, priced(99900));
        // Item 3 has no row: in hand, without a price.
        const db::ownership::ValueSummary s = db::ownership::valueSummary();
        QCOMPARE(s.kinds.size(), 3);
        // Kind 99 has no row in inw_rodzaj, yet its item is not lost from the summary: it appears
        // under an empty name, which sorts first.
        QCOMPARE(s.kinds[0].kindName, QString());
        QCOMPARE(s.kinds[0].totalGrosze, db::ownership::kMaxPriceGrosze);
        QCOMPARE(s.kinds[1].kindName, QStringLiteral("Rower"));
        // 129999 + 1 = 130000 grosze, a carry through all the lower digits.
        QCOMPARE(s.kinds[1].totalGrosze, qint64(130000));
        QCOMPARE(s.kinds[1].items, 2);
        QCOMPARE(s.kinds[1].withoutPrice, 0);
        QCOMPARE(s.kinds[2].kindName, QStringLiteral("Telefon"));
        QCOMPARE(s.kinds[2].totalGrosze, qint64(99900));
        QCOMPARE(s.kinds[2].items, 2);
        // Item 3 has no price: it is counted in items and withoutPrice and adds nothing to the
        // total.
        QCOMPARE(s.kinds[2].withoutPrice, 1);
        // 1 + 2 + 2 items over the three kinds; the stolen phone is the sixth.
        QCOMPARE(s.items, 5);
        QCOMPARE(s.withoutPrice, 1);
        QCOMPARE(s.totalGrosze, db::ownership::kMaxPriceGrosze + 130000 + 99900);
    }

    // A file of an earlier version: only the three tables, with rows.
    void olderFileGainsTheTablesAndKeepsItsRows()
    {
        openWith({{QStringLiteral("rower"), QStringLiteral("SN1"), 1}});
        {
            // The inner block ends this query before ensureTables() runs, so no statement of this
            // connection is still open while the schema changes.
            QSqlQuery q(db::readConnection());
            QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (1, 'a.jpg', 1)")));
        }
        // Opening a file does not add the tables by itself. The reading functions below therefore
        // have to work while the tables are absent.
        QVERIFY(!db::ownership::tablesPresent());
        // Read-only use of such a file sees every item in hand.
        QVERIFY(db::ownership::read(1) == Record{});
        QVERIFY(db::ownership::statusesNotInHands().isEmpty());
        QCOMPARE(db::ownership::valueSummary().withoutPrice, 1);
        // Taken before the change, to show that the three existing tables are neither altered nor
        // rebuilt.
        const QStringList sqlBefore{tableSql("inw_data"), tableSql("inw_images"), tableSql("inw_rodzaj")};

        db::ownership::ensureTables();
        QVERIFY(db::ownership::tablesPresent());
        // Four tables are added: inw_dokumenty, inw_wlasnosc, inw_zdarzenia and inw_znakowanie.
        // The others were in the file from the start.
        QCOMPARE(tableNames(), (QStringList{"inw_data", "inw_dokumenty", "inw_images", "inw_rodzaj", "inw_wlasnosc", "inw_zdarzenia", "inw_znakowanie", "sqlite_sequence"}));
        // The update connection is left for the user's first write.
        QVERIFY(!db::updateConnectionIsOpen());
        const QStringList sqlAfter{tableSql("inw_data"), tableSql("inw_images"), tableSql("inw_rodzaj")};
        QCOMPARE(sqlAfter, sqlBefore);
        // SQLite stores the statement without its closing semicolon, so that one character is cut
        // before comparing.
        QString created = QString::fromUtf8(db::schema::kCreateInwData);
        created.chop(1);
        QCOMPARE(sqlAfter[0], created);
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("SELECT nazwa, numer_ident, rodzaj_id FROM inw_data")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("rower"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("SN1"));
        QVERIFY(q.exec(QStringLiteral("SELECT filename FROM inw_images WHERE data_id = 1")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("a.jpg"));
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM inw_rodzaj")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 26);
        // Ends the last SELECT, so it holds no lock during the second ensureTables() or while the
        // file is read byte by byte.
        q.finish();

        // A second start changes nothing.
        const QByteArray bytes = [this] {
            // The lambda opens and closes its own QFile, so the snapshot is complete and the file
            // released before ensureTables() runs again. A file that cannot be opened gives empty
            // bytes, which would not match the later contents.
            QFile f(home->dbPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Comparing bytes catches more than comparing tables and rows would: dropping and
        // recreating a table with the same content also changes the file.
        db::ownership::ensureTables();
        QFile f(home->dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    // What an earlier version does when it opens a file: its table checks.
    void earlierVersionStillOpensTheFile()
    {
        openWith({{QStringLiteral("rower")}});
        db::ownership::write(1, fullRecord());
        db::ownership::addDocument(1, QStringLiteral("paragon.pdf"));
        // A true reopening: the old connections are dropped first, so that configure(), openRead()
        // and checkSchema() start from the file alone.
        db::removeConnections();
        db::configure(home->dbPath());
        db::openRead();
        // The tables that were added must not disturb this check: it may neither throw nor leave
        // the database marked read-only.
        db::checkSchema();
        QVERIFY(!db::isReadOnly());
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("SELECT id, nazwa, is_active FROM inw_data")));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("rower"));
    }

    // A file written before "zniszczony" keeps every row and gains the
    // status; the table then reads exactly as a new file creates it.
    void earlierStatusCheckIsRebuiltKeepingRows()
    {
        // Three items, of which 2 never gets an ownership row; the count of 2 after the rebuild
        // shows that no row was invented for it.
        openWith({{QStringLiteral("rower")}, {QStringLiteral("laptop")}, {QStringLiteral("aparat")}});
        {
            QSqlQuery q(db::readConnection());
            QVERIFY(q.exec(QStringLiteral("DROP TABLE IF EXISTS inw_wlasnosc")));
            QVERIFY(q.exec(db::ownership::ownershipTableBeforeDestroyedStatus()));
            // Item 1 has most fields filled, item 3 has NULLs and empty texts, so the copy is
            // tried with both kinds of value.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_wlasnosc (data_id, data_zakupu, cena_grosze, sklep, status, "
                                          "numer_sprawy, uwagi) VALUES (1, '2024-02-29', 129999, 'Sklep', 1, "
                                          "'RSD-1/26', 'u'), (3, NULL, NULL, '', 3, '', '')")));
            // Proves the starting point: the old table's CHECK refuses code 4, the one for
            // "zniszczony". Without this the test could pass on a table that needed no rebuild.
            QVERIFY(!q.exec(QStringLiteral("UPDATE inw_wlasnosc SET status = 4 WHERE data_id = 1")));
        }
        // Both records are read from the old table with the current read(), which has to
        // understand it before the rebuild as well as after.
        const Record before1 = db::ownership::read(1);
        const Record before3 = db::ownership::read(3);
        QVERIFY(!db::ownership::tablesPresent());

        db::ownership::ensureTables();
        QVERIFY(db::ownership::tablesPresent());
        QCOMPARE(db::ownership::read(1), before1);
        QCOMPARE(db::ownership::read(3), before3);
        // Guards the two comparisons above: had read() returned empty records both times, they
        // would be equal too.
        QCOMPARE(before1.priceGrosze, std::optional<qint64>(129999));
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM inw_wlasnosc")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        q.finish();
        // A helper table left behind by the rebuild would appear in this list.
        QCOMPARE(tableNames(), (QStringList{"inw_data", "inw_dokumenty", "inw_images", "inw_rodzaj", "inw_wlasnosc", "inw_zdarzenia", "inw_znakowanie", "sqlite_sequence"}));
        // The first creation statement is the one for inw_wlasnosc. SQLite drops "IF NOT EXISTS"
        // and the semicolon when it stores a definition, so both are removed here. It also puts a
        // renamed table's name in quotes, so a copy merely renamed into place would differ.
        QString created = db::ownership::creationStatements().first();
        created.chop(1);
        created.remove(QStringLiteral("IF NOT EXISTS "));
        QCOMPARE(tableSql("inw_wlasnosc"), created);

        Record destroyed = before3;
        destroyed.status = Status::Destroyed;
        // The update refused before the rebuild now goes through the normal write path, and the
        // map for the grid reports the new status too.
        db::ownership::write(3, destroyed);
        QCOMPARE(db::ownership::read(3).status, Status::Destroyed);
        QCOMPARE(db::ownership::statusesNotInHands().value(3), Status::Destroyed);
    }

    // What an older version does with a status it does not know.
    void unknownStatusReadsAsInHands()
    {
        openWith({{QStringLiteral("rower")}});
        db::ownership::ensureTables();
        QSqlQuery q(db::readConnection());
        // The CHECK of the table would refuse code 9. This setting belongs to the connection, so
        // the INSERT has to use the same one.
        QVERIFY(q.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_wlasnosc (data_id, status) VALUES (1, 9)")));
        q.finish();
        // An unknown code falls back to InHands in read(), and the map leaves the item out, so the
        // two agree about it.
        QCOMPARE(db::ownership::read(1).status, Status::InHands);
        QVERIFY(db::ownership::statusesNotInHands().isEmpty());
    }

    // Marking and the place of the event live in tables of their own, inw_znakowanie and
    // inw_zdarzenia, both keyed by the item. Removing an item's rows has to reach them as well.
    void markingAndPlaceRoundTripAndGoWithTheItem()
    {
        openWith({{QStringLiteral("rower")}, {QStringLiteral("laptop")}});
        db::ownership::ensureTables();
        db::marking::Record m;
        m.code = QStringLiteral("KRK-0042-ŁÓ");
        m.method = int(db::marking::Method::SyntheticDna);
        // Text that would end the statement if it were pasted into SQL; it must come back
        // unchanged, like the seller in fullRecord().
        m.place = QStringLiteral("pod siodełkiem; '); DROP TABLE inw_data; --");
        m.date = QDate(2025, 6, 1);
        m.registry = QStringLiteral("Komenda Miejska");
        m.marks = QStringLiteral("rysa na ramie\nnaklejka");
        QVERIFY(db::marking::read(1).isEmpty());
        db::marking::write(1, m);
        // Item 2 gets the same record so that the empty write further down has a row to delete.
        db::marking::write(2, m);
        QCOMPARE(db::marking::read(1), m);
        db::ownership::writeEventPlace(1, QStringLiteral("Kraków, ul. Długa 1"));
        QCOMPARE(db::ownership::eventPlace(1), QStringLiteral("Kraków, ul. Długa 1"));

        // An empty record leaves no row.
        db::marking::write(2, db::marking::Record{});
        QVERIFY(db::marking::read(2).isEmpty());

        // The general removal of an item is used here, not db::ownership::removeItem(), since it
        // has to clear the rows of these tables too.
        db::items::removeRows(1);
        QVERIFY(db::marking::read(1).isEmpty());
        QVERIFY(db::ownership::eventPlace(1).isEmpty());
        QSqlQuery q(db::readConnection());
        // Counts rows directly, as read() gives an empty record both for no row and for an empty
        // one. The sum is 0 because item 1 was removed and item 2 was cleared by its empty write.
        QVERIFY(q.exec(QStringLiteral("SELECT (SELECT count(*) FROM inw_znakowanie) + (SELECT count(*) FROM inw_zdarzenia)")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    void readOnlyFileIsNotGivenTables()
    {
        openWith({{QStringLiteral("rower")}});
        db::setReadOnly(QStringLiteral("tylko do odczytu"));
        // Opened again after the read-only mark is set, so the connection in use is one made in
        // that state.
        db::openRead();
        QVERIFY_THROWS_EXCEPTION(nalu::Error, db::ownership::ensureTables());
        QVERIFY_THROWS_EXCEPTION(nalu::Error, db::ownership::write(1, fullRecord()));
        // Neither refused call may leave part of the tables behind.
        QVERIFY(!db::ownership::tablesPresent());
    }

    // Accepted: digits, plain or in groups of three, then at most one comma or point with up to
    // two digits, then one optional currency mark. Everything else is refused rather than
    // repaired, so a typing slip does not become a different price.
    void parsePrice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("grosze");
        QTest::newRow("whole") << "1299" << true << qint64(129900);
        QTest::newRow("comma") << "1 299,99" << true << qint64(129999);
        QTest::newRow("point") << "1299.99" << true << qint64(129999);
        QTest::newRow("one digit") << "0,5" << true << qint64(50);
        QTest::newRow("separator last") << "12," << true << qint64(1200);
        // U+00A0 and U+202F both work as group separators: 1 299 000,01 zł is 129900001 grosze.
        // The space before the mark is a plain one here.
        QTest::newRow("no-break spaces, zł") << "1\u00a0299\u202f000,01 zł" << true << qint64(129900001);
        // Leading zeros are not counted towards the limit of 15 digits.
        QTest::newRow("leading zeros") << "000000000000000000012" << true << qint64(1200);
        // In floating point 0.29 * 100 falls just below 29 and would be cut to 28, so the digits
        // have to be taken as integers.
        QTest::newRow("exact, no rounding") << "0,29" << true << qint64(29);
        // 15 digits before the comma and two after still fit a qint64. This limit of the parser is
        // far above kMaxPriceGrosze, which write() applies on its own.
        QTest::newRow("15 digits") << "999999999999999,99" << true << Q_INT64_C(99999999999999999);
        QTest::newRow("16 digits") << "1000000000000000" << false << qint64(0);
        QTest::newRow("three decimals") << "1,999" << false << qint64(0);
        QTest::newRow("negative") << "-5" << false << qint64(0);
        QTest::newRow("letters") << "dużo" << false << qint64(0);
        QTest::newRow("exponent") << "1e3" << false << qint64(0);
        // A point is a decimal separator here, not a thousands separator, so a comma after it
        // makes two.
        QTest::newRow("two separators") << "1.299,99" << false << qint64(0);
        QTest::newRow("only separator") << "," << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("outer spaces") << " 1 299,99 zł " << true << qint64(129999);
        QTest::newRow("millions grouped") << "12 345 678" << true << qint64(1234567800);
        // Spaces are not simply deleted: they must split the whole part into groups of three, with
        // a shorter group allowed at the front.
        QTest::newRow("spaces anywhere") << "1 2 3,4 5" << false << qint64(0);
        QTest::newRow("space inside the grosze") << "123,4 5" << false << qint64(0);
        QTest::newRow("group of two") << "1 29,99" << false << qint64(0);
        QTest::newRow("group of four") << "1 2999" << false << qint64(0);
        QTest::newRow("ZŁ in capitals after a tab") << "12,50\tZŁ" << true << qint64(1250);
        QTest::newRow("zl without the mark, no space") << "7zl" << true << qint64(700);
        // A no-break space is taken between digit groups but not in front of the mark, where a
        // space or a tab is accepted.
        QTest::newRow("no-break space before zł") << "12\u00a0zł" << false << qint64(0);
        QTest::newRow("zł twice") << "12 zł zł" << false << qint64(0);
        QTest::newRow("zł alone") << "zł" << false << qint64(0);
        QTest::newRow("zł before the amount") << "zł 12" << false << qint64(0);
        QTest::newRow("grouped, 16 digits") << "1 000 000 000 000 000" << false << qint64(0);
        QTest::newRow("grouped, leading zeros") << "000 001,5" << true << qint64(150);
    }

    void parsePrice()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, grosze);
        // A value that none of the rows expects. It must still be there after a refusal, which
        // shows that parseGrosze() leaves the target alone when it returns false.
        qint64 parsed = -7;
        QCOMPARE(nalu::parseGrosze(text, &parsed), ok);
        if (ok)
            QCOMPARE(parsed, grosze);
        else
            QCOMPARE(parsed, qint64(-7));
    }

    // Two decimals are always written, padded with zeros: 5 grosze become "0,05". Whole złote are
    // grouped in threes, and a minus goes in front of the entire number.
    void formatPrice_data()
    {
        QTest::addColumn<qint64>("grosze");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0,00";
        QTest::newRow("grosze") << qint64(5) << "0,05";
        QTest::newRow("thousands") << qint64(129999) << "1 299,99";
        QTest::newRow("millions") << qint64(100000000) << "1 000 000,00";
        QTest::newRow("largest price") << db::ownership::kMaxPriceGrosze << "100 000 000 000,00";
        QTest::newRow("negative") << qint64(-129999) << "-1 299,99";
    }

    void formatPrice()
    {
        QFETCH(qint64, grosze);
        QFETCH(QString, text);
        QCOMPARE(nalu::formatGrosze(grosze), text);
        qint64 back = 0;
        // What is shown in a price field must be readable again with the same value. Negative
        // amounts are left out, since parseGrosze() refuses a minus sign.
        if (grosze >= 0) {
            QVERIFY(nalu::parseGrosze(text, &back));
            QCOMPARE(back, grosze);
        }
    }
};

QTEST_MAIN(TestOwnership)
#include "tst_ownership.moc"
