/*
 * Checks the item list, its search and the item store against real SQLite files, with expected ids
 * either written into data rows or asked of the database's own LIKE. A typical test fills a
 * database in a temporary home, sets a search text on an ItemListModel, reopens it and compares
 * the listed ids in order. Many then write through the reading connection, the update connection,
 * a foreign connection or a second process, and reopen again. Those tests show whether the model
 * notices the change, and a counter of whole reads shows what noticing it cost. The program also
 * plays the second process, when main finds the writer switch.
 */
#include "core/error.h"
#include "items/itemlistmodel.h"
#include "items/itemstore.h"
#include "core/paths.h"
#include "storage/database.h"
#include "storage/itemwrites.h"
#include "storage/marking.h"
#include "storage/ownership.h"
#include "storage/searchindex.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <memory>

using testsupport::TempHome;

namespace {

// The marking table, as the ownership window's marking part creates it.
const char *const kMarkingTable = "CREATE TABLE IF NOT EXISTS inw_znakowanie ( data_id INTEGER PRIMARY KEY, kod TEXT NOT NULL DEFAULT '', "
                                  "metoda INTEGER NOT NULL DEFAULT 0, miejsce TEXT NOT NULL DEFAULT '', data_znakowania TEXT, "
                                  "rejestr TEXT NOT NULL DEFAULT '', znaki_szczegolne TEXT NOT NULL DEFAULT '')";

// Started with this switch, the test program is another program writing to the
// database: it runs each statement given after the file's path, and ends.
const char *const kWriterSwitch = "--write-statements";

// Takes the program's whole argument list: 0 is the program, 1 the switch, 2 the database path,
// and the statements start at 3. The result becomes the exit code of the process: 0 when
// everything ran, 2 when the database did not open, 3 when a statement failed. No transaction is
// begun, so statements that ran before a failing one stay committed.
int writeStatements(const QStringList &args)
{
    {
        // The inner block ends the lives of the connection handle and the query before
        // removeDatabase below; Qt warns that a connection is still in use if a handle outlives
        // its removal.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(args.value(2));
        if (!db.open())
            return 2;
        QSqlQuery q(db);
        // With no statements after the path the loop does not run, and the result is 0 as long as
        // the database opened.
        for (qsizetype i = 3; i < args.size(); ++i) {
            if (!q.exec(args[i]))
                return 3;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    return 0;
}

} // namespace

// Qt Test calls each private slot as a test, once for every row of the matching _data slot.
// Because init and cleanup run around each row, no database outlives it, and ids can be written
// down as constants: the first item added to a new database is 1, the next 2, and so on.
class TestItemList : public QObject {
    Q_OBJECT

private:
    // The temporary home of the row now running, made in init and released in cleanup. Paths to
    // the database and the data directory come from it, so it must exist before a test asks for
    // either.
    std::unique_ptr<TempHome> home;

    // Returns void because QVERIFY leaves a function with a plain return. It must run before the
    // helpers that use db::readConnection.
    void createDatabase() { QVERIFY(testsupport::openDatabase(*home)); }

    // Writes with plain SQL on the reading connection, not through the store, so the item gets
    // nothing the store would add: columns not named here keep the table's defaults and is_active
    // stays NULL. Returns the new id, or -1 when the insert failed; callers that rely on fixed ids
    // ignore the result and count on insertion order.
    qint64 addItem(const QString &nazwa, const QString &serial)
    {
        QSqlQuery q(db::readConnection());
        // The values are bound, not spliced into the statement, so names such as O'Brien and
        // serials such as X'Y arrive unchanged.
        q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident) VALUES (?, ?)"));
        q.addBindValue(nazwa);
        q.addBindValue(serial);
        if (!q.exec())
            return -1;
        // The table's id is its INTEGER PRIMARY KEY, which SQLite makes the rowid, so the last
        // insert id is the item's id.
        return q.lastInsertId().toLongLong();
    }

    // The ids a statement found, in its order (its first column); the
    // statement is finished, so that it holds no read open.
    static QList<qint64> idsFound(QSqlQuery &q)
    {
        QList<qint64> ids;
        while (q.next())
            ids << q.value(0).toLongLong();
        q.finish();
        return ids;
    }

    // Collects the ids in row order. Comparing the result with a list therefore checks the order
    // of the rows and the absence of repeats, as well as which items were found.
    static QList<qint64> idsOf(const ItemListModel &model)
    {
        QList<qint64> ids;
        for (int r = 0; r < model.rowCount(); ++r)
            ids << model.idAt(r);
        return ids;
    }

private slots:
    // Runs before every data row, not just once for each test function, so rows cannot see each
    // other's items.
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup()
    {
        // The connections have the database file of this home open, so they go first and the home
        // after them. Qt Test also calls cleanup when the test has failed, which keeps the next
        // row's connections from pointing at an old path.
        db::removeConnections();
        home.reset();
    }

    // The ids follow the order in which search() adds its items: 1 and 2 are the two bicycles, 3
    // the laptop, 4 the telephone, 5 the cotton, 6 the tortoise and 7 the iron. Unless a row says
    // otherwise, a text may be found in the name or in the serial number.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("ids");
        using L = QList<qint64>;
        // An empty text sets no filter, so the items come back in id order.
        QTest::newRow("no filter") << "" << L{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("ascii case folded") << "ROWER" << L{1, 2};
        QTest::newRow("inner part") << "górski" << L{1};
        QTest::newRow("serial number only") << "SN-0" << L{1};
        QTest::newRow("apostrophe in name") << "O'Brien" << L{3};
        // Item 3 has the apostrophe in its name, O'Brien, and item 2 in its serial number, X'Y;
        // one search must look in both.
        QTest::newRow("apostrophe in name or serial") << "'" << L{2, 3};
        QTest::newRow("percent matches all") << "%" << L{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("underscore is one character") << "_" << L{1, 2, 3, 4, 5, 6, 7};
        // The typed underscore stands for one character of any kind, and in ABC_123 that character
        // happens to be an underscore too.
        QTest::newRow("underscore inside") << "C_1" << L{3};
        QTest::newRow("percent literal text") << "100%" << L{5};
        // The percent sign spans any run of characters: from the r of Rower to the ski of górski
        // in item 1, and likewise to the end of miejski in item 2.
        QTest::newRow("percent inside") << "r%ski" << L{1, 2};
        QTest::newRow("polish letters other case") << "żółw" << L{6};
        QTest::newRow("polish letters same case") << "Żółw" << L{6};
        QTest::newRow("polish serial other case") << "łódź" << L{4};
        // The stored serial is ŁÓDŹ-7. Letters are compared without case and diacritics, so ł, ó
        // and ź meet l, o and z.
        QTest::newRow("polish letters typed plain") << "lodz" << L{4};
        QTest::newRow("plain letters upper case") << "ZELAZKO" << L{7};
        QTest::newRow("plain letters lower case") << "zelazko" << L{7};
        // Folding works on the typed text as well as on the stored one: ą typed here becomes a,
        // which is what bawełna holds in that place.
        QTest::newRow("diacritics typed, none stored") << "bąwełna" << L{5};
        QTest::newRow("plain letters in a serial") << "cwiartka" << L{7};
        QTest::newRow("other letters case folded") << "éCLAIR" << L{7};
        // Żółw folds to zolw, so the one underscore takes the place of the ó.
        QTest::newRow("underscore is one polish letter") << "z_lw" << L{6};
        // The ó takes two bytes in UTF-8. A matcher that counted bytes would find Żółw here, while
        // one that counts characters needs two letters between z and l and finds nothing.
        QTest::newRow("underscore is not two bytes") << "z__lw" << L{};
        // Item 2 also begins with rower and a space, but an m follows, so the space and the g
        // after it have to match as typed.
        QTest::newRow("inner space must match") << "Rower g" << L{1};
        QTest::newRow("no match") << "brak takiego" << L{};
        // The text is searched for as it stands. Were it to become part of a statement, the OR 1=1
        // would list every item instead of none.
        QTest::newRow("statement text") << "x' OR 1=1 --" << L{};
    }

    // Adds seven items in a fixed order, since the data rows name them by id, and makes one
    // search. The text is set first and reopen then lists with it; the other tests keep to the
    // same pair of calls.
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, ids);
        createDatabase();
        addItem(QStringLiteral("Rower górski"), QStringLiteral("SN-001"));
        addItem(QStringLiteral("rower miejski"), QStringLiteral("X'Y"));
        addItem(QStringLiteral("Laptop O'Brien"), QStringLiteral("ABC_123"));
        addItem(QStringLiteral("Telefon"), QStringLiteral("ŁÓDŹ-7"));
        addItem(QStringLiteral("100% bawełna"), QStringLiteral("-"));
        addItem(QStringLiteral("Żółw"), QStringLiteral("zzz"));
        addItem(QStringLiteral("Żelazko Éclair"), QStringLiteral("ĆWIARTKA-2"));
        ItemListModel model;
        model.setSearchText(text);
        model.reopen();
        QVERIFY(model.isOpen());
        QCOMPARE(idsOf(model), ids);
    }

    // A search of nothing but wildcards finds what the database's own LIKE
    // finds, also among items whose texts are all empty and items without a
    // marking (its code then reads as NULL, which LIKE never finds).
    void wildcardsOnlyAgreeWithLike_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("percent") << "%";
        QTest::newRow("percent twice") << "%%";
        QTest::newRow("underscore") << "_";
        QTest::newRow("two underscores") << "__";
        QTest::newRow("percent, underscore") << "%_%";
    }

    // Takes the expected ids from LIKE and not from the data rows. Items 1 and 6 have only empty
    // texts, but item 1 has the marking code K7. So '_' finds 1 to 5 and leaves out 6, while two
    // underscores find only 1, 3 and 5, the items with a text of two characters or more.
    void wildcardsOnlyAgreeWithLike()
    {
        QFETCH(QString, text);
        createDatabase();
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QLatin1String(kMarkingTable)));
        // One item for each column that can hold the only text: the name in 2, the serial number
        // in 3, the IMEI in 4. This shows that a search of wildcards looks at each of these
        // columns.
        for (const char *values : {"('', '', '')", "('x', '', '')", "('', 'yz', '')", "('', '', 'A')",
                                   "('Rower', 'R-1', '')", "('', '', '')"})
            QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident, imei_1) VALUES ")
                           + QLatin1String(values)));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_znakowanie (data_id, kod) VALUES (1, 'K7')")));
        // A search finds its text anywhere inside a value, so the pattern for LIKE gets a percent
        // sign on both sides: '_' becomes '%_%', which any text of at least one character matches.
        const QString like = QLatin1Char('%') + text + QLatin1Char('%');
        QVERIFY(q.prepare(QStringLiteral("SELECT id FROM inw_data WHERE nazwa LIKE ? OR numer_ident LIKE ? "
                                         "OR imei_1 LIKE ? OR id IN (SELECT data_id FROM inw_znakowanie "
                                         "WHERE kod LIKE ?) ORDER BY id")));
        for (int i = 0; i < 4; ++i)
            q.addBindValue(like);
        QVERIFY(q.exec());
        const QList<qint64> expected = idsFound(q);
        // Two empty lists would compare equal, so the test first makes sure that LIKE found
        // something.
        QVERIFY(!expected.isEmpty());
        ItemListModel model;
        model.setSearchText(text);
        model.reopen();
        QVERIFY(model.isOpen());
        QCOMPARE(idsOf(model), expected);
    }

    // An empty text is found by a search of nothing but '%' as LIKE finds it,
    // also where it is the item's only text, and a NULL never (a file that
    // another program made may hold NULLs where this one writes '').
    void emptyTextsAgreeWithLike_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("percent") << "%";
        QTest::newRow("underscore") << "_";
        QTest::newRow("percent, underscore") << "%_";
    }

    // Traced for '%': items 1, 2, 4, 5 and 6 each hold at least one text that is not NULL and are
    // found, item 7 is found by its empty marking code alone, and item 3, which holds only NULLs,
    // is not. A search with an underscore needs a character and finds only item 6, by the x in
    // mac_3.
    void emptyTextsAgreeWithLike()
    {
        QFETCH(QString, text);
        createDatabase();
        QSqlQuery q(db::readConnection());
        // The table is made again without NOT NULL, so that the rows below can hold NULL in the
        // columns where the test needs it.
        QVERIFY(q.exec(QStringLiteral("DROP TABLE inw_data")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE inw_data (id INTEGER PRIMARY KEY, nazwa TEXT, numer_ident TEXT, "
                                      "imei_1 TEXT, imei_2 TEXT, mac_1 TEXT, mac_2 TEXT, mac_3 TEXT, is_active INTEGER)")));
        QVERIFY(q.exec(QLatin1String(kMarkingTable)));
        for (const char *values : {"(NULL, NULL, '', NULL)", "(NULL, '', '', '')", "(NULL, NULL, NULL, NULL)",
                                   "('', NULL, NULL, NULL)", "(NULL, NULL, NULL, '')", "(NULL, '', NULL, 'x')",
                                   "(NULL, NULL, NULL, NULL)"})
            QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident, imei_1, mac_3) VALUES ")
                           + QLatin1String(values)));
        // Item 7 has only NULLs in its own row. This empty code is the one text that '%' can
        // match, which tells an empty code apart from no code at all.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_znakowanie (data_id, kod) VALUES (7, '')")));
        const QString like = QLatin1Char('%') + text + QLatin1Char('%');
        QVERIFY(q.prepare(QStringLiteral("SELECT id FROM inw_data WHERE nazwa LIKE ? OR numer_ident LIKE ? "
                                         "OR imei_1 LIKE ? OR mac_3 LIKE ? OR id IN (SELECT data_id FROM "
                                         "inw_znakowanie WHERE kod LIKE ?) ORDER BY id")));
        for (int i = 0; i < 5; ++i)
            q.addBindValue(like);
        QVERIFY(q.exec());
        // Not checked for being empty as in the test above; the row list guarantees item 6 for
        // each of the three patterns.
        const QList<qint64> expected = idsFound(q);
        ItemListModel model;
        model.setSearchText(text);
        model.reopen();
        QVERIFY(model.isOpen());
        QCOMPARE(idsOf(model), expected);
    }

    // The search also finds items by IMEI and MAC, read in normal form; name
    // and serial number are matched as before (the rows of search above).
    void identifierSearch_data()
    {
        // The ids follow the items of identifierSearch: 1 the router, 2 the telephone, 3 the
        // tablet, 4 the lamp and 5 an item whose identifiers are empty. The normal form drops
        // separators and case, so AA:BB:CC and aa-bb-cc both read as the same six characters.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("ids");
        using L = QList<qint64>;
        QTest::newRow("MAC typed bare, stored with colons") << "aabbccddeeff" << L{1};
        QTest::newRow("MAC typed with dashes") << "AA-BB-CC" << L{1};
        // The group dots fall elsewhere than the stored colons. Both sides lose them: AABBCCDD is
        // found inside AABBCCDDEEFF.
        QTest::newRow("MAC typed in dotted groups") << "aabb.ccdd" << L{1};
        QTest::newRow("MAC stored with dashes, typed with colons") << "01:02:03" << L{2};
        QTest::newRow("MAC 3") << "dead" << L{3};
        QTest::newRow("IMEI typed in groups") << "35 209900 176148 1" << L{2};
        QTest::newRow("IMEI stored in groups, typed bare") << "490154203237518" << L{3};
        QTest::newRow("part of IMEI 2") << "1761481" << L{2};
        // Wildcards work on the normal form too: 352099001761481 begins with 3520 and ends with
        // 1481, and the percent sign covers the digits between.
        QTest::newRow("wildcard inside an identifier") << "3520%1481" << L{2};
        // The stored text is 49-015420-323751-8, where a dash parts 49 from 0, so only the normal
        // form 490154203237518 can match, with the underscore standing for the 1.
        QTest::newRow("one-character wildcard") << "490_54" << L{3};
        // A dash is found where it is typed, in any identifier; its normal form
        // is empty and finds nothing.
        QTest::newRow("separators only found as typed") << "-" << L{2, 3, 4};
        // No value holds two colons in a row, and without its separators the text is empty. An
        // empty normal form must find nothing, since otherwise it would be found in every
        // identifier.
        QTest::newRow("colons only") << "::" << L{};
        QTest::newRow("a dot in a name still found by the name") << "v.2" << L{4};
        // Both items hold 01 in two identifiers: item 2 in its IMEI and at the start of mac_2,
        // item 3 in its IMEI and at the end of mac_3. Each must still be listed once.
        QTest::newRow("in the identifiers of two items, twice in one") << "01" << L{2, 3};
        // The router's MAC ends in EE:FF. The same pairs in the other order must not be found.
        QTest::newRow("no identifier holds it") << "ffee" << L{};
        QTest::newRow("serial in normal form") << "SN 1" << L{1};
        QTest::newRow("percent finds every item") << "%" << L{1, 2, 3, 4, 5};
    }

    // Builds the items through the test database helper, which takes identifiers by column name,
    // and makes one search. The ids in the data rows are the positions in this list, counted from
    // 1.
    void identifierSearch()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, ids);
        auto item = [](const char *nazwa, const char *serial, QVariantMap identifiers) {
            return testsupport::TestItem{QString::fromUtf8(nazwa), QString::fromUtf8(serial), 0, 0, identifiers};
        };
        // Empty but not a null QString; Qt SQL binds a null QString as NULL, which is a different
        // case.
        const QString empty = QStringLiteral("");
        QVERIFY(testsupport::openDatabase(
            *home, {{item("Router", "SN1", {{"mac_1", "AA:BB:CC:DD:EE:FF"}}), item("Telefon", "T9", {{"imei_2", "352099001761481"}, {"mac_2", "01-02-03-04-05-06"}}), item("Tablet", "T8", {{"imei_1", "49-015420-323751-8"}, {"mac_3", "DEAD.BEEF.0001"}}), item("Lampa v.2", "-", {}), item("Pusty", "X", {{"imei_1", empty}, {"mac_1", empty}})}, {}, {}}));
        ItemListModel model;
        model.setSearchText(text);
        model.reopen();
        QVERIFY(model.isOpen());
        QCOMPARE(idsOf(model), ids);
    }

    // Another program (or an older version) writes identifiers behind the
    // program's back: the next search finds them, as nothing of them is kept.
    void identifierWrittenByAnotherConnectionIsFound()
    {
        // Starts with a search that finds nothing, so that a later hit can only come from the
        // write in between. The same model is kept throughout, since the question is whether it
        // holds on to what it read earlier.
        createDatabase();
        const qint64 id = addItem(QStringLiteral("Laptop"), QStringLiteral("L1"));
        ItemListModel model;
        model.setSearchText(QStringLiteral("c0ffee"));
        model.reopen();
        QCOMPARE(idsOf(model), QList<qint64>{});
        {
            // The connection lives in a block of its own, so that the handle and its query are
            // gone when removeDatabase is called.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(home->dbPath());
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("UPDATE inw_data SET mac_2 = 'C0:FF:EE:00:00:01' WHERE id = %1").arg(id)));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // The search text is unchanged. The reopen alone has to bring in the new MAC, whose normal
        // form C0FFEE000001 contains c0ffee.
        model.reopen();
        QCOMPARE(idsOf(model), QList<qint64>{id});
        // Written through the list's own connection, which sees no commit by
        // another: changed, then gone.
        QSqlQuery own(db::readConnection());
        QVERIFY(own.exec(QStringLiteral("UPDATE inw_data SET mac_2 = 'AB:CD:EF:00:00:01' WHERE id = %1").arg(id)));
        model.reopen();
        // The row still exists but its MAC no longer contains the searched text, so a list that
        // kept the old value would show it here.
        QCOMPARE(idsOf(model), QList<qint64>{});
        model.setSearchText(QStringLiteral("abcdef"));
        model.reopen();
        QCOMPARE(idsOf(model), QList<qint64>{id});
        QVERIFY(own.exec(QStringLiteral("DELETE FROM inw_data WHERE id = %1").arg(id)));
        model.reopen();
        QCOMPARE(idsOf(model), QList<qint64>{});
    }

    // Serial numbers, IMEIs, MACs and marking codes follow one rule: found as
    // typed (LIKE, as a name is) or in normal form, the form in which the
    // duplicate check calls two of them the same.
    void identifierRule_data()
    {
        // The ids follow identifierRule: 1 has the serial AB-12-CD and a MAC, 2 the serial XY99
        // ŻUK1 and an IMEI, 3 the marking code PL-WAW-0042, and 4 nothing that these rows look
        // for. A value counts as found if either its stored form or its normal form matches.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("ids");
        using L = QList<qint64>;
        QTest::newRow("serial typed bare, stored with dashes") << "AB12CD" << L{1};
        QTest::newRow("serial typed with spaces") << "ab 12 cd" << L{1};
        // The dash is in the typed text and not in the stored one. As typed it finds nothing; in
        // normal form it is XY99, the start of XY99ŻUK1.
        QTest::newRow("serial typed with dashes, stored bare") << "xy-99" << L{2};
        QTest::newRow("serial with Polish letters in normal form") << "żuk1" << L{2};
        QTest::newRow("serial with Polish letters typed plain") << "zuk" << L{2};
        // The stored IMEI ends in 148-1, where the underscore matches the dash. In normal form the
        // 8 is followed at once by the last 1, with no character between, so only the stored form
        // can match.
        QTest::newRow("IMEI wildcard over a dash, as LIKE finds it") << "8_1" << L{2};
        QTest::newRow("MAC wildcard over a colon") << "ee_ff" << L{1};
        QTest::newRow("marking code typed bare") << "plwaw0042" << L{3};
        QTest::newRow("marking code typed as stored") << "WAW-0042" << L{3};
        QTest::newRow("marking code wildcard") << "waw%42" << L{3};
        QTest::newRow("marking code of a removed row is not kept") << "stary" << L{};
        // The normal form of this text is empty and, as typed, it stands in no value, so the list
        // must come out empty and not whole.
        QTest::newRow("separators alone") << "://" << L{};
        // Dropping separators is for identifiers only. If names were read that way too, the space
        // in Lampa nocna would vanish and item 3 would be found.
        QTest::newRow("name is not read in normal form") << "lampanocna" << L{};
    }

    void identifierRule()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, ids);
        auto item = [](const char *nazwa, const char *serial, QVariantMap identifiers) {
            return testsupport::TestItem{QString::fromUtf8(nazwa), QString::fromUtf8(serial), 0, 0, identifiers};
        };
        QVERIFY(testsupport::openDatabase(
            *home, {{item("Router", "AB-12-CD", {{"mac_1", "AA:BB:CC:DD:EE:FF"}}), item("Telefon", "XY99 ŻUK1", {{"imei_2", "35-209900-176148-1"}}), item("Lampa nocna", "L1", {}), item("Rower", "R1", {})}, {}, {}}));
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QLatin1String(kMarkingTable)));
        // The second row belongs to item 99, which does not exist. Its code must not bring up an
        // item when someone searches for it.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_znakowanie (data_id, kod) VALUES (3, 'PL-WAW-0042'), "
                                      "(99, 'STARY-1')")));
        ItemListModel model;
        model.setSearchText(text);
        model.reopen();
        QCOMPARE(idsOf(model), ids);
    }

    // Keystrokes with a write by another connection between them: each one
    // lists what the database holds at that moment, the one that adds a
    // character (which may narrow what was listed) and the one that takes it
    // away again (which may not).
    void editsBetweenKeystrokes_data()
    {
        // Before the change, the search for rowe lists 1, 3 and 4. Each row names a writer and one
        // statement, then the ids for rower and the ids for rowe after it. Where the two lists
        // differ, the item holds the shorter text but not the longer one.
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<qint64>>("added");   // "rower" after the change
        QTest::addColumn<QList<qint64>>("deleted"); // "rowe" after that
        using L = QList<qint64>;
        // Each change is tried from both connections, because SQLite reports a foreign commit to
        // the reading connection differently from that connection's own writes; the list has to
        // notice either.
        const char *writers[] = {"other connection", "own connection"};
        for (const char *writer : writers) {
            // Adds a row named after the writer and the change and has already put the writer in
            // the first column, so the lines below go on with the statement and the two id lists.
            auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s, %s", writer, name) << QString::fromLatin1(writer);
            };
            // Item 4 is found by its marking code throughout, but in the last row.
            row("renamed into the search") << "UPDATE inw_data SET nazwa = 'Rowerek' WHERE id = 2" << L{1, 2, 3, 4}
                                           << L{1, 2, 3, 4};
            row("renamed out of it") << "UPDATE inw_data SET nazwa = 'Hulajnoga' WHERE id = 1" << L{3, 4} << L{3, 4};
            // Rowe lacks the final r, so item 2 is missing for rower and has to appear once that
            // letter is taken back.
            row("renamed to the shorter text only") << "UPDATE inw_data SET nazwa = 'Rowe' WHERE id = 2" << L{1, 3, 4}
                                                    << L{1, 2, 3, 4};
            row("added") << "INSERT INTO inw_data (id, nazwa) VALUES (7, 'Rower nowy')" << L{1, 3, 4, 7}
                         << L{1, 3, 4, 7};
            row("deleted") << "DELETE FROM inw_data WHERE id = 3" << L{1, 4} << L{1, 4};
            // The new serial contains neither text as stored. Its normal form ROWER does, so the
            // change must reach the normal forms as well.
            row("serial changed") << "UPDATE inw_data SET numer_ident = 'RO-WER' WHERE id = 2" << L{1, 2, 3, 4}
                                  << L{1, 2, 3, 4};
            row("MAC changed") << "UPDATE inw_data SET mac_2 = 'R:O:W:E:R' WHERE id = 2" << L{1, 2, 3, 4}
                               << L{1, 2, 3, 4};
            // Item 2 had no marking row until now, so this shows that a new row in the marking
            // table is noticed, not just changes in inw_data.
            row("marking code added") << "INSERT INTO inw_znakowanie (data_id, kod) VALUES (2, 'ROWE/R')"
                                      << L{1, 2, 3, 4} << L{1, 2, 3, 4};
            // The code was the only reason for finding item 4, so with it the item leaves both
            // lists.
            row("marking code changed") << "UPDATE inw_znakowanie SET kod = 'X' WHERE data_id = 4" << L{1, 3}
                                        << L{1, 3};
        }
    }

    // Makes three searches with one model: rowe, the change, then rower and rowe again. The longer
    // text could be answered from the earlier result and the shorter one cannot, so both ways are
    // checked right after a write.
    void editsBetweenKeystrokes()
    {
        QFETCH(QString, writer);
        QFETCH(QString, change);
        QFETCH(QList<qint64>, added);
        QFETCH(QList<qint64>, deleted);
        createDatabase();
        addItem(QStringLiteral("Rower górski"), QStringLiteral("SN-1"));
        addItem(QStringLiteral("Laptop"), QStringLiteral("AB-12-CD"));
        addItem(QStringLiteral("rower dziecięcy"), QStringLiteral("X"));
        addItem(QStringLiteral("Kask"), QStringLiteral("K"));
        QSqlQuery setUp(db::readConnection());
        QVERIFY(setUp.exec(QLatin1String(kMarkingTable)));
        QVERIFY(setUp.exec(QStringLiteral("INSERT INTO inw_znakowanie (data_id, kod) VALUES (4, 'ROWER-7')")));
        setUp.finish();

        ItemListModel model;
        model.setSearchText(QStringLiteral("rowe"));
        model.reopen();
        // Item 4 is here only by its marking code ROWER-7, which shows that the codes were read
        // before the change.
        QCOMPARE(idsOf(model), (QList<qint64>{1, 3, 4}));
        if (writer == QLatin1String("own connection")) {
            QSqlQuery q(db::readConnection());
            QVERIFY2(q.exec(change), qPrintable(q.lastError().text()));
        } else {
            const QString name = QStringLiteral("other");
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(home->dbPath());
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY2(q.exec(change), qPrintable(q.lastError().text()));
            }
            QSqlDatabase::removeDatabase(name);
        }
        // Items the change brought in were not among those listed for rowe. Looking only through
        // the earlier result would miss them.
        model.setSearchText(QStringLiteral("rower"));
        model.reopen();
        QCOMPARE(idsOf(model), added);
        model.setSearchText(QStringLiteral("rowe"));
        model.reopen();
        QCOMPARE(idsOf(model), deleted);
    }

    // The program's own writes, through its writing connection, are followed
    // by reading again only the items they wrote; a commit by another
    // connection, alone or after our own, still has every item read again.
    // Either way each keystroke after it finds what the database's LIKE finds.
    void ownWritesRereadOnlyTheirItems_data()
    {
        // The last column says whether the keystrokes after the changes may cost a reading of
        // every item. That is expected exactly where another connection has written, even if our
        // own write came first.
        QTest::addColumn<QString>("ownChange");   // "" for none
        QTest::addColumn<QString>("otherChange"); // another connection's, after ours; "" for none
        QTest::addColumn<bool>("readWhole");
        QTest::newRow("own add") << "add"
                                 << "" << false;
        QTest::newRow("own edit into the search") << "edit in"
                                                  << "" << false;
        QTest::newRow("own edit out of it") << "edit out"
                                            << "" << false;
        QTest::newRow("own delete") << "delete"
                                    << "" << false;
        QTest::newRow("own marking code") << "marking"
                                          << "" << false;
        QTest::newRow("own add, edit and delete") << "all"
                                                  << "" << false;
        QTest::newRow("own write rolled back") << "rolled back"
                                               << "" << false;
        // A photo record is committed through the writing connection but changes nothing that the
        // list shows or searches, so it must not cause a whole read either.
        QTest::newRow("photo record only") << "photo"
                                           << "" << false;
        QTest::newRow("another connection's rename")
            << ""
            << "UPDATE inw_data SET nazwa = 'Rowerek' WHERE id = 2" << true;
        QTest::newRow("own add, then another connection's delete")
            << "add"
            << "DELETE FROM inw_data WHERE id = 3" << true;
        QTest::newRow("own delete, then another connection's add")
            << "delete"
            << "INSERT INTO inw_data (id, nazwa, numer_ident) VALUES (9, 'Rower 9', 'SN-9')" << true;
    }

    // Applies an own change, a foreign one or both, then types five texts and compares each result
    // with LIKE. The counter of whole reads is compared at the end, so a list that is right but
    // read everything again still fails where only own writes took place.
    void ownWritesRereadOnlyTheirItems()
    {
        QFETCH(QString, ownChange);
        QFETCH(QString, otherChange);
        QFETCH(bool, readWhole);
        createDatabase();
        addItem(QStringLiteral("Rower górski"), QStringLiteral("SN-1"));
        addItem(QStringLiteral("Laptop"), QStringLiteral("AB-12-CD"));
        addItem(QStringLiteral("rower dziecięcy"), QStringLiteral("X"));
        addItem(QStringLiteral("Kask"), QStringLiteral("K-7"));
        {
            QSqlQuery setUp(db::readConnection());
            QVERIFY(setUp.exec(QLatin1String(kMarkingTable)));
            QVERIFY(setUp.exec(QStringLiteral("INSERT INTO inw_znakowanie (data_id, kod) VALUES (4, 'ROWER-7')")));
        }

        ItemListModel model;
        model.setSearchText(QStringLiteral("rowe"));
        model.reopen();
        QCOMPARE(idsOf(model), (QList<qint64>{1, 3, 4}));
        // Taken after the first search, so that the reading which built the index is not counted.
        const qint64 readsBefore = db::SearchIndex::wholeReads();

        ItemFields fields;
        fields.numerIdent = QStringLiteral("SN-5");
        // Updating writes the item's fields together, so the item is read first and only its name
        // replaced; the other fields go back as they were.
        auto edit = [](qint64 id, const QString &name) {
            std::optional<ItemFields> item = db::items::read(id);
            QVERIFY(item);
            item->nazwa = name;
            db::items::update(id, *item);
        };
        if (ownChange == QLatin1String("add") || ownChange == QLatin1String("all")) {
            fields.nazwa = QStringLiteral("Rower szosowy");
            // Four items exist, so the new one must get id 5. Its serial SN-5 also makes it a hit
            // for the text sn- further down.
            QCOMPARE(db::items::insertRow(fields), 5);
        }
        if (ownChange == QLatin1String("edit in") || ownChange == QLatin1String("all"))
            edit(2, QStringLiteral("Rowerek"));
        if (ownChange == QLatin1String("edit out"))
            edit(1, QStringLiteral("Hulajnoga"));
        // In the row named all, the adding, the renaming of 2 and this removal of 3 follow each
        // other without a search between them, so the next search has to take in several writes at
        // once.
        if (ownChange == QLatin1String("delete") || ownChange == QLatin1String("all"))
            db::items::removeRows(3);
        if (ownChange == QLatin1String("marking")) {
            db::marking::Record record;
            record.code = QStringLiteral("KASK-ROWEROWY");
            db::marking::write(2, record);
        }
        if (ownChange == QLatin1String("rolled back")) {
            fields.nazwa = QStringLiteral("Rower wycofany");
            // The function given to insertRow throws, and the same error must reach the caller.
            // The searches below then show whether the list agrees with what the database kept of
            // this write.
            QVERIFY_THROWS_EXCEPTION(nalu::Error, db::items::insertRow(fields, [](qint64) {
                                         throw nalu::Error(QStringLiteral("wycofane"));
                                     }));
        }
        if (ownChange == QLatin1String("photo")) {
            QSqlQuery photo(db::updateConnection());
            QVERIFY(photo.exec(QStringLiteral(
                "INSERT INTO inw_images (data_id, filename, image_order) VALUES (1, 'a.jpg', 1)")));
        }
        // Runs after our own change by intent: a foreign commit must not be hidden by the fact
        // that our own writes were followed item by item.
        if (!otherChange.isEmpty()) {
            const QString name = QStringLiteral("other");
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(home->dbPath());
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY2(q.exec(otherChange), qPrintable(q.lastError().text()));
            }
            QSqlDatabase::removeDatabase(name);
        }

        // Letters typed and taken back, then the whole list: each agrees with LIKE.
        const QStringList keystrokes = {QStringLiteral("rower"), QStringLiteral("rowe"), QStringLiteral("sn-"),
                                        QStringLiteral("k"), QString()};
        // The texts grow, shrink and change altogether, and the last is a null text that lists
        // everything. Only names, serials and codes are given to LIKE, which is enough because no
        // item in this test has an IMEI or a MAC.
        for (const QString &text : keystrokes) {
            const QString like = QLatin1Char('%') + text + QLatin1Char('%');
            QSqlQuery q(db::readConnection());
            QVERIFY(q.prepare(QStringLiteral("SELECT id FROM inw_data WHERE nazwa LIKE ? OR numer_ident LIKE ? "
                                             "OR id IN (SELECT data_id FROM inw_znakowanie WHERE kod LIKE ?) "
                                             "ORDER BY id")));
            for (int i = 0; i < 3; ++i)
                q.addBindValue(like);
            QVERIFY(q.exec());
            const QList<qint64> expected = idsFound(q);
            model.setSearchText(text);
            model.reopen();
            QVERIFY(model.isOpen());
            QCOMPARE(idsOf(model), expected);
        }
        // Five searches ran since the counter was noted, yet at most one whole read is allowed:
        // the first search after the foreign commit does it and the other four use its result.
        QCOMPARE(db::SearchIndex::wholeReads() - readsBefore, readWhole ? 1 : 0);
        // The names shown are the stored ones.
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.nameAt(row), db::items::read(model.idAt(row))->nazwa);
    }

    // An own write that leaves every text the list shows and the search reads
    // as it was (a description, the same fields saved again) keeps the index
    // as it is; one that changes any of them, if only a letter's case or
    // is_active, gives an index with the new values, whether or not a search
    // was in force.
    void ownWriteKeepsTheIndexOnlyWhenTheTextsStay_data()
    {
        // The last column tells whether the index must be the very same object after the write.
        // Most changes are tried with no search and with one, since the index is asked for
        // differently in the two cases.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        for (const QString &search : {QString(), QStringLiteral("rowe")}) {
            const QByteArray in = search.isEmpty() ? QByteArrayLiteral(", whole list") : QByteArrayLiteral(", searched");
            QTest::newRow("description" + in) << search << "description" << true;
            QTest::newRow("same fields saved again" + in) << search << "same" << true;
            // For the search Górski and górski are the same text, but the list shows the name as
            // stored, so an index compared only by its folded text would go on showing the old
            // name.
            QTest::newRow("capital letter only" + in) << search << "capital" << false;
            QTest::newRow("diacritic only" + in) << search << "diacritic" << false;
            QTest::newRow("is_active" + in) << search << "active" << false;
            QTest::newRow("name emptied" + in) << search << "empty name" << false;
        }
        // Neither the serial number nor the marking code is a column of the list, so a change to
        // them shows only through a search.
        QTest::newRow("serial number, searched") << "rowe"
                                                 << "serial" << false;
        QTest::newRow("marking code, searched") << "rowe"
                                                << "marking" << false;
    }

    // Takes the index before and after one write to item 1 and compares the two pointers, then
    // lists again to show that a kept or renewed index gives what is stored.
    void ownWriteKeepsTheIndexOnlyWhenTheTextsStay()
    {
        QFETCH(QString, search);
        QFETCH(QString, change);
        QFETCH(bool, kept);
        createDatabase();
        addItem(QStringLiteral("Rower górski"), QStringLiteral("SN-1"));
        addItem(QStringLiteral("Laptop"), QStringLiteral("AB-12-CD"));
        addItem(QStringLiteral("rower dziecięcy"), QStringLiteral("X"));
        {
            QSqlQuery setUp(db::readConnection());
            QVERIFY(setUp.exec(QLatin1String(kMarkingTable)));
            QVERIFY(setUp.exec(QStringLiteral("INSERT INTO inw_znakowanie (data_id, kod) VALUES (2, 'LAP-7')")));
        }
        ItemListModel model;
        model.setSearchText(search);
        model.reopen();
        // The writing connection is open before the index is first taken, as
        // it is in the program after its first write.
        QVERIFY(db::updateConnection().isOpen());
        sqlite3 *handle = db::openItemScan();
        // The pointer is held until the comparison below. The old index therefore stays in memory,
        // and a new one cannot come to lie at the same address and pass for the old. The flag
        // tells whether a search is in force.
        const std::shared_ptr<const db::SearchIndex> before = db::currentSearchIndex(handle, !search.isEmpty(),
                                                                                     db::itemWriter());
        const qint64 readsBefore = db::SearchIndex::wholeReads();

        std::optional<ItemFields> item = db::items::read(1);
        QVERIFY(item);
        // The changes named same, active and marking match none of these branches. For them the
        // item is written back exactly as it was read, and active and marking then make their own
        // write further down.
        if (change == QLatin1String("description"))
            item->opis = QStringLiteral("Nowy opis");
        else if (change == QLatin1String("capital"))
            item->nazwa = QStringLiteral("Rower Górski");
        else if (change == QLatin1String("diacritic"))
            item->nazwa = QStringLiteral("Rower gorski");
        else if (change == QLatin1String("empty name"))
            item->nazwa.clear();
        else if (change == QLatin1String("serial"))
            item->numerIdent = QStringLiteral("LAP-8");
        db::items::update(1, *item);
        // The program's own item writes never set is_active, so the flag is changed by SQL, but on
        // the updating connection, so that it still counts as an own write.
        if (change == QLatin1String("active")) {
            QSqlQuery q(db::updateConnection());
            QVERIFY(q.exec(QStringLiteral("UPDATE inw_data SET is_active = 0 WHERE id = 1")));
        }
        if (change == QLatin1String("marking")) {
            db::marking::Record record;
            record.code = QStringLiteral("LAP-8");
            db::marking::write(1, record);
        }

        const std::shared_ptr<const db::SearchIndex> after = db::currentSearchIndex(handle, !search.isEmpty(),
                                                                                    db::itemWriter());
        QCOMPARE(after == before, kept);
        // Holds also where the index is a new one: it must come from reading the written item
        // again, not from reading all of them.
        QCOMPARE(db::SearchIndex::wholeReads(), readsBefore);
        // What is listed is what is stored, searched or not.
        for (const QString &text : {search, QStringLiteral("lap-8"), QString()}) {
            QSqlQuery q(db::readConnection());
            QVERIFY(q.prepare(QStringLiteral("SELECT id, is_active FROM inw_data WHERE nazwa LIKE ? OR numer_ident LIKE ? "
                                             "OR id IN (SELECT data_id FROM inw_znakowanie WHERE kod LIKE ?) ORDER BY id")));
            // The one pattern is bound to three places: name, serial number and marking code.
            for (int i = 0; i < 3; ++i)
                q.addBindValue(QLatin1Char('%') + text + QLatin1Char('%'));
            QVERIFY(q.exec());
            QList<qint64> expected;
            QList<QVariant> active;
            while (q.next()) {
                expected << q.value(0).toLongLong();
                active << q.value(1);
            }
            q.finish();
            model.setSearchText(text);
            model.reopen();
            QCOMPARE(idsOf(model), expected);
            for (int row = 0; row < model.rowCount(); ++row) {
                QCOMPARE(model.nameAt(row), db::items::read(model.idAt(row))->nazwa);
                const QVariant shown = model.data(model.index(row, ItemListModel::IsActiveColumn));
                // NULL and 0 both read as 0 through toLongLong, so whether the value is null is
                // compared first.
                QCOMPARE(shown.isNull(), active[row].isNull());
                QCOMPARE(shown.toLongLong(), active[row].toLongLong());
            }
        }
    }

    // Another program writes between two keystrokes: the next one finds the
    // new row, and no longer the one it took away.
    void writeByAnotherProcessBetweenKeystrokes()
    {
        // Uses a real second process, so the change comes from outside this program's connections
        // and memory altogether.
        createDatabase();
        addItem(QStringLiteral("Rower górski"), QStringLiteral("SN-1"));
        addItem(QStringLiteral("Laptop"), QStringLiteral("L-1"));
        ItemListModel model;
        model.setSearchText(QStringLiteral("ro"));
        model.reopen();
        QCOMPARE(idsOf(model), QList<qint64>{1});

        QProcess writer;
        // Messages of the writer appear among the test's own output, which is where to look when
        // its exit code is not 0.
        writer.setProcessChannelMode(QProcess::ForwardedChannels);
        // Starts this same executable with the writer switch, which main handles before any test
        // runs. The arguments go as a list without a shell, so the quotes in the statements need
        // no escaping.
        writer.start(QCoreApplication::applicationFilePath(),
                     {QLatin1String(kWriterSwitch), home->dbPath(),
                      QStringLiteral("INSERT INTO inw_data (id, nazwa, imei_1) VALUES (5, 'Rowerek', '35-2099')"),
                      QStringLiteral("DELETE FROM inw_data WHERE id = 1")});
        // The writer must have ended before the next search, or its commits might come too late to
        // be seen. The limit is 30 seconds.
        QVERIFY(writer.waitForFinished(30000));
        // An exit code means something only after a normal end, so a crash is ruled out first. A
        // code of 2 would mean the database did not open, 3 that a statement failed.
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);

        // The text ro had listed only item 1, which is gone by now. A search that narrowed that
        // result would find nothing and miss item 5.
        model.setSearchText(QStringLiteral("row"));
        model.reopen();
        QCOMPARE(idsOf(model), QList<qint64>{5});
        // The stored IMEI is 35-2099, so 3520 is found only in normal form, 352099. The other
        // process stored the text with its dash, so the normal form has to be worked out on this
        // side.
        model.setSearchText(QStringLiteral("3520"));
        model.reopen();
        QCOMPARE(idsOf(model), QList<qint64>{5});
    }

    // Two items, the first without is_active and the second with 1, fix the shape of the model:
    // three columns under the names of the database columns, rows counted from 0 while ids begin
    // at 1, and -1 as the row of an id that is not listed.
    void columnsAndNulls()
    {
        createDatabase();
        addItem(QStringLiteral("Rower"), QStringLiteral("1"));
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_data (nazwa, is_active) VALUES ('Aktywny', 1)")));
        ItemListModel model;
        model.reopen();
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("id"));
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("nazwa"));
        QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("is_active"));
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("Rower"));
        // Items written by this program never set is_active: the cell is empty.
        QVERIFY(model.data(model.index(0, 2)).isNull());
        QCOMPARE(model.data(model.index(1, 2)).toInt(), 1);
        QCOMPARE(model.rowOfId(2), 1);
        QCOMPARE(model.rowOfId(99), -1);
    }

    // Names and flags of every size come back as stored, also across the
    // storage's block boundaries and when the list is opened again.
    void rowsRoundTrip()
    {
        // Stores five names and five flags, opens the list twice and compares every row. The
        // second pass goes over a model that already holds rows, so leftovers from the first would
        // show.
        createDatabase();
        // The third name is 70000 letters of two bytes each, 140000 bytes in UTF-8, and the fourth
        // is 3 MiB. The short name at the end shows that the place after a very long one is still
        // found.
        const QStringList names{QString(), QStringLiteral("Rower"), QString(70000, QChar(u'ż')),
                                QString(3 * 1024 * 1024, QLatin1Char('x')), QStringLiteral("Ostatni")};
        // Covers NULL beside 0, a negative number, and 5000000000, which does not fit in 32 bits.
        const QList<QVariant> flags{QVariant(), QVariant(qint64(0)), QVariant(qint64(1)),
                                    QVariant(qint64(-5)), QVariant(qint64(5000000000LL))};
        QSqlQuery q(db::readConnection());
        for (int i = 0; i < names.size(); ++i) {
            q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, is_active) VALUES (?, ?)"));
            // A null QString would be bound as NULL. The name is meant to be empty text, so an
            // empty literal takes its place.
            q.addBindValue(names[i].isNull() ? QStringLiteral("") : names[i]);
            q.addBindValue(flags[i]);
            QVERIFY(q.exec());
        }
        q.finish();
        ItemListModel model;
        for (int pass = 0; pass < 2; ++pass) {
            model.reopen();
            QCOMPARE(model.rowCount(), names.size());
            for (int r = 0; r < names.size(); ++r) {
                QCOMPARE(model.idAt(r), qint64(r + 1));
                QCOMPARE(model.nameAt(r), names[r].isNull() ? QString() : names[r]);
                QCOMPARE(model.rowOfId(r + 1), r);
                const QVariant flag = model.data(model.index(r, ItemListModel::IsActiveColumn));
                QCOMPARE(flag.isNull(), flags[r].isNull());
                if (!flags[r].isNull())
                    QCOMPARE(flag.toLongLong(), flags[r].toLongLong());
            }
        }
        // Closing leaves a model that can still be asked: it has no rows and knows no id.
        model.close();
        QVERIFY(!model.isOpen());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.rowOfId(1), -1);
    }

    // The list holds a name once, folded for the search, and shows it as
    // stored: capitals, Polish and other letters in both cases, bytes that
    // are not UTF-8, and names long enough that their changes need more than
    // a byte to say where they are; whether or not the list was searched.
    void namesShownAsStored_data()
    {
        // The names are given as bytes, since some are not valid UTF-8 and would not survive being
        // written as a QString.
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("capitals") << QByteArray("Wiertarka udarowa Tatrex GT 500");
        QTest::newRow("all lower case") << QByteArray("rower");
        QTest::newRow("polish capitals and small letters")
            << QStringLiteral("ŻÓŁTA Łódź, źdźbło ĄĆĘŃŚŹ ąćęńśź").toUtf8();
        // Includes letters where changing case is not a simple swap: İ takes two bytes and a plain
        // i one, and ǅ is neither a capital nor a small letter.
        QTest::newRow("other scripts") << QStringLiteral("Éclair ΣΊΣΥΦΟΣ Москва straße ǅ İstanbul").toUtf8();
        QTest::newRow("four-byte characters") << QStringLiteral("𝔄 Zegar 😀 𐐀𐐨").toUtf8();
        QTest::newRow("no letters") << QByteArray("100% -_./ 42");
        // The Y stands after 3000 letters, farther than one byte can count, while the Q follows
        // after only 200 more. Both distances have to be kept correctly in one name.
        QTest::newRow("capital after a long run") << (QByteArray(3000, 'x') + "Y" + QByteArray(200, 'z') + "Q");
        QTest::newRow("every byte a capital") << QByteArray(400, 'M');
        QTest::newRow("lone lead bytes") << QByteArray("A\xC3 b\xC5\xE2\x82 Z\xF0");
        QTest::newRow("stray continuation and high bytes") << QByteArray("\x80\xBFx\xF8\xFF\xFE end");
        QTest::newRow("over-long and four-byte forms past U+10FFFF")
            << QByteArray("\xC0\x80\xC1\x81 \xF8\x80\x80\x80 \xF7\xBF\xBF\xBF \xED\xA0\x80");
        QTest::newRow("sequence cut at the end") << QByteArray("Koniec \xE2\x82");
        QTest::newRow("empty") << QByteArray("");
    }

    // Puts the tested name between 150 neighbours and one last item, then reads it back under
    // three searches. The lists without a filter also check a few neighbours, so a wrong length
    // anywhere before them would shift those names and be seen.
    void namesShownAsStored()
    {
        QFETCH(QByteArray, stored);
        createDatabase();
        QSqlQuery q(db::readConnection());
        // Neighbours of every length around it, so that its place is found
        // past lengths that do not fit a byte.
        for (int i = 0; i < 150; ++i) {
            q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident) VALUES (?, 'N-1')"));
            // Lengths run from 0 to 447 characters in steps of three. Odd rows use a letter of two
            // bytes and even rows one of a single byte, so byte lengths and character counts
            // differ.
            q.addBindValue(QString(i * 3, QChar(i % 2 ? u'Ą' : u'b')));
            QVERIFY(q.exec());
        }
        // The bytes go in as a hexadecimal literal cast to TEXT, which SQLite stores as they are.
        // Binding them as a QString would have replaced the invalid ones on the way.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident) VALUES (CAST(X'%1' AS TEXT), 'SZUKANY-7')")
                           .arg(QString::fromLatin1(stored.toHex()))));
        const qint64 id = q.lastInsertId().toLongLong();
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_data (nazwa) VALUES ('Ostatni')")));
        // Makes sure the database really holds the bytes given. If it did not, the comparison with
        // the list would prove nothing.
        QVERIFY(q.exec(QStringLiteral("SELECT CAST(nazwa AS BLOB) = X'%1' FROM inw_data WHERE id = %2")
                           .arg(QString::fromLatin1(stored.toHex()))
                           .arg(id)));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toBool());
        q.finish();
        // Bytes that are not UTF-8 become replacement characters here. The list has to show
        // exactly what this conversion of the stored bytes gives, not some other repair.
        const QString expected = QString::fromUtf8(stored);
        ItemListModel model;
        // The last text is found only in the serial number of the tested item, so its name must
        // also come out right when it is the only row.
        for (const QString &search : {QString(), QStringLiteral("%"), QStringLiteral("szukany")}) {
            model.setSearchText(search);
            model.reopen();
            const int row = model.rowOfId(id);
            QVERIFY2(row >= 0, qPrintable(search));
            QCOMPARE(model.nameAt(row), expected);
            QCOMPARE(model.data(model.index(row, ItemListModel::NazwaColumn)).toString(), expected);
            if (search.isEmpty() || search == QLatin1String("%")) {
                // The 150 neighbours, the tested item and the last one make 152 rows.
                QCOMPARE(model.rowCount(), 152);
                QCOMPARE(model.nameAt(0), QString());
                // Row 149 holds 149 × 3 = 447 characters, and as 149 is odd they are Ą.
                QCOMPARE(model.nameAt(149), QString(447, QChar(u'Ą')));
                QCOMPARE(model.nameAt(151), QStringLiteral("Ostatni"));
            }
        }
    }

    // Many items of every length, some longer than a block of the index: each
    // name comes back as stored, and a search finds what LIKE finds, in
    // every part of the index.
    void manyItemsOfEveryLength()
    {
        createDatabase();
        QSqlQuery q(db::readConnection());
        // One transaction around all the inserts spares a commit for each of the 3000 items.
        QVERIFY(q.exec(QStringLiteral("BEGIN")));
        QStringList names;
        for (int i = 0; i < 3000; ++i) {
            // Every seventh name has its Polish word in capitals. The number between Q and Z marks
            // the item, so that a text such as q1z finds item number 1 and not 10 or 11.
            QString name = QStringLiteral("Przedmiot %1 Q%2Z ").arg(i % 7 ? QStringLiteral("żółty") : QStringLiteral("ŻÓŁTY")).arg(i);
            // The step 37 shares no factor with 520, so the tail takes every length from 0 to 519:
            // 0, 37, 74 and so on, starting over past 519. Every third tail is made of a letter of
            // two bytes.
            name += QString((i * 37) % 520, QChar(i % 3 ? u'a' : u'Ś'));
            // These two names have 2.5 million more letters with a closing word behind them. The
            // text wkoniec is found only at their far end, in the items with ids 1001 and 2501.
            if (i == 1000 || i == 2500)
                name += QString(2500000, QLatin1Char('w')) + QStringLiteral("Koniec");
            names << name;
            q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident) VALUES (?, ?)"));
            q.addBindValue(name);
            q.addBindValue(QStringLiteral("SN-%1").arg(i));
            QVERIFY(q.exec());
        }
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        ItemListModel model;
        for (const QString &search : {QString(), QStringLiteral("%")}) {
            model.setSearchText(search);
            model.reopen();
            QCOMPARE(model.rowCount(), names.size());
            for (int r = 0; r < names.size(); ++r) {
                // Compared by hand so that a failure names the row and the search.
                if (model.nameAt(r) != names[r])
                    QFAIL(qPrintable(QStringLiteral("row %1, search \"%2\"").arg(r).arg(search)));
            }
        }
        // These texts are plain ASCII, for which SQLite's LIKE ignores case itself, so its answer
        // can serve as the expected one. They reach the beginning, the end and scattered parts of
        // the list: sn-29, for one, finds 29, 290 to 299 and 2900 to 2999, 111 items. The long run
        // of a is found only in names whose tail is at least that long.
        for (const QString &search : {QStringLiteral("q1z"), QStringLiteral("q2999z"), QStringLiteral("9z"),
                                      QStringLiteral("q1%z"), QStringLiteral("wkoniec"), QStringLiteral("sn-29"),
                                      QStringLiteral("0Z a"), QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")}) {
            QVERIFY(q.prepare(QStringLiteral("SELECT id FROM inw_data WHERE nazwa LIKE ? OR numer_ident LIKE ? ORDER BY id")));
            const QString like = QLatin1Char('%') + search + QLatin1Char('%');
            q.addBindValue(like);
            q.addBindValue(like);
            QVERIFY(q.exec());
            const QList<qint64> expected = idsFound(q);
            model.setSearchText(search);
            model.reopen();
            QCOMPARE(idsOf(model), expected);
            // The rows of a search skip items, so the expected name is looked up by id. Ids begin
            // at 1 and the list of names at 0.
            for (int r = 0; r < model.rowCount(); ++r)
                QCOMPARE(model.nameAt(r), names[int(model.idAt(r)) - 1]);
        }
    }

    // SQLite takes an empty file for a database without tables, so the connection opens and the
    // failure comes only when the list is read. It must come out as an exception and leave the
    // model closed, with no rows.
    void failedOpenLeavesTheListClosed()
    {
        QVERIFY(QDir().mkpath(home->dataDir()));
        QFile empty(home->dbPath());
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // The path has to be set before the reading connection is opened, as openRead takes no
        // path of its own.
        db::configure(home->dbPath());
        db::openRead();
        ItemListModel model;
        QVERIFY_THROWS_EXCEPTION(nalu::Error, model.reopen());
        QVERIFY(!model.isOpen());
        QCOMPARE(model.rowCount(), 0);
    }

    // The list stays open between commands: it must not keep the reading
    // connection in a read transaction, or writes through the update
    // connection fail with "database is locked" and the list goes stale.
    void writesSucceedWhileTheListIsOpen()
    {
        // Opens a list of 3000 items, then updates one, adds one and removes one with a photo
        // while the list is still open. Each of these would fail if the list held a read
        // transaction.
        createDatabase();
        QSqlDatabase read = db::readConnection();
        QVERIFY(read.transaction());
        QSqlQuery q(read);
        // Prepared once and run 3000 times; the bindings start again at the first place after each
        // exec.
        q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident) VALUES (?, ?)"));
        for (int i = 0; i < 3000; ++i) {
            q.addBindValue(QStringLiteral("Przedmiot %1").arg(i));
            q.addBindValue(QStringLiteral("SN%1").arg(i));
            QVERIFY(q.exec());
        }
        QVERIFY(read.commit());
        ItemListModel model;
        model.reopen();
        QCOMPARE(model.rowCount(), 3000);

        ItemFields f;
        f.nazwa = QStringLiteral("Zmieniony");
        f.numerIdent = QStringLiteral("-");
        db::items::update(2000, f);
        const qint64 added = items::insert(f);
        QCOMPARE(added, 3001);
        // Item 5 gets a photo so that removing the item can be seen to remove its photo record as
        // well; the count at the end must be 0.
        QSqlQuery photo(db::updateConnection());
        QVERIFY(photo.exec(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (5, 'a.jpg', 3)")));
        db::items::removeRows(5);

        model.reopen();
        // One added and one removed leave 3000 rows. The count alone would not show a stale list,
        // so the changed name, the missing id 5 and the new last id are checked too.
        QCOMPARE(model.rowCount(), 3000);
        QCOMPARE(model.nameAt(model.rowOfId(2000)), QStringLiteral("Zmieniony"));
        QCOMPARE(model.rowOfId(5), -1);
        QCOMPARE(model.idAt(model.rowCount() - 1), 3001);
        QSqlQuery check(db::readConnection());
        QVERIFY(check.exec(QStringLiteral("SELECT count(*) FROM inw_images")) && check.next());
        QCOMPARE(check.value(0).toInt(), 0);
    }

    // The list read ahead at start-up stands in for the first reading only
    // while it is still what the database holds: anything written since, by
    // this program or another, and any other statement in force, is read anew.
    void readAhead_data()
    {
        // An empty change means that nothing is written between reading ahead and opening the
        // list. The row with create starts without any database, so there is nothing to read
        // ahead.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("search");
        QTest::newRow("nothing written") << ""
                                         << "";
        QTest::newRow("item added") << "add"
                                    << "";
        QTest::newRow("item renamed") << "rename"
                                      << "";
        QTest::newRow("item deleted") << "delete"
                                      << "";
        QTest::newRow("written by another program") << "other"
                                                    << "";
        QTest::newRow("a search in force") << ""
                                           << "rower";
        QTest::newRow("no database yet") << "create"
                                         << "";
    }

    // Keeps the order of a program start: read ahead, then open the connections, then list. The
    // change falls after the reading ahead, and the result must be the same as that of a model
    // that never read ahead.
    void readAhead()
    {
        QFETCH(QString, change);
        QFETCH(QString, search);
        if (change != QLatin1String("create")) {
            createDatabase();
            addItem(QStringLiteral("Rower górski"), QStringLiteral("SN-1"));
            addItem(QStringLiteral("Laptop"), QStringLiteral("SN-2"));
            addItem(QStringLiteral("rower dziecięcy"), QStringLiteral("SN-3"));
            // The connections used to fill the database are closed, so that the reading ahead
            // starts before the program has any of its own.
            db::removeConnections();
        }
        ItemListModel model;
        model.prefetchAll(home->dbPath());
        // Reading three rows ahead takes far less than this, so the change
        // below comes after it, which is the case that matters.
        QTest::qWait(100);

        ItemFields f;
        f.nazwa = QStringLiteral("Nowy");
        if (change == QLatin1String("create")) {
            createDatabase();
            addItem(QStringLiteral("Rower"), QStringLiteral("SN-9"));
        }
        db::configure(home->dbPath());
        db::openRead();
        if (change == QLatin1String("add"))
            items::insert(f);
        else if (change == QLatin1String("rename"))
            db::items::update(2, f);
        else if (change == QLatin1String("delete"))
            db::items::removeRows(1);
        if (change == QLatin1String("other")) {
            const QString name = QStringLiteral("other-program");
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(home->dbPath());
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY(q.exec(QStringLiteral("UPDATE inw_data SET nazwa = 'Inny' WHERE id = 3")));
            }
            QSqlDatabase::removeDatabase(name);
        }

        model.setSearchText(search);
        model.reopen();
        // This second model has no list read ahead, so whatever it shows comes from the database
        // now and serves as the expected result.
        ItemListModel fresh;
        fresh.setSearchText(search);
        fresh.reopen();
        // Both models could agree on an empty list, so it is first made sure that there are rows.
        QVERIFY(fresh.rowCount() > 0);
        QCOMPARE(idsOf(model), idsOf(fresh));
        for (int r = 0; r < fresh.rowCount(); ++r)
            QCOMPARE(model.nameAt(r), fresh.nameAt(r));

        // Later readings never go back to what was read ahead.
        const qint64 later = items::insert(f);
        model.setSearchText(QString());
        model.reopen();
        QCOMPARE(model.idAt(model.rowCount() - 1), later);
    }

    // The search texts read on a thread after the whole list was opened stand
    // in for the first search's reading only while nothing was committed since
    // and the reading connection is the one they were read for.
    void searchTextsReadAhead_data()
    {
        // A count of 1 means that the reading done ahead served the search as well. A count of 2
        // means that it was refused and the search had to read for itself.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("wholeReads"); // the one read ahead, and the search's own
        QTest::newRow("nothing written") << "" << 1;
        QTest::newRow("own rename") << "own" << 2;
        QTest::newRow("another program's rename") << "other" << 2;
        // Nothing is written in this row. Only the connection is a new one, and that alone must be
        // enough to refuse the texts.
        QTest::newRow("reading connection reopened") << "reopened" << 2;
        QTest::newRow("list closed") << "closed" << 2;
    }

    // Opens the whole list, reads the search texts ahead, makes one change and then searches. The
    // count shows whether the texts were used, and LIKE shows whether the result is right in
    // either case.
    void searchTextsReadAhead()
    {
        QFETCH(QString, change);
        QFETCH(int, wholeReads);
        createDatabase();
        addItem(QStringLiteral("Rower górski"), QStringLiteral("SN-1"));
        addItem(QStringLiteral("Laptop"), QStringLiteral("AB-12-CD"));
        addItem(QStringLiteral("rower dziecięcy"), QStringLiteral("X"));
        ItemListModel model;
        model.reopen();
        // Noted after the list was opened but before the texts are read ahead, so that this
        // reading is counted and the listing is not.
        const qint64 readsBefore = db::SearchIndex::wholeReads();
        model.prefetchSearchTexts(home->dbPath());
        // Reading three rows ahead takes far less than this, so the change
        // below comes after it, which is the case that matters.
        QTest::qWait(100);
        if (change == QLatin1String("own")) {
            std::optional<ItemFields> item = db::items::read(2);
            QVERIFY(item);
            // The new name makes item 2 a hit for rowe. Using the texts read ahead would leave it
            // out.
            item->nazwa = QStringLiteral("Rowerek");
            db::items::update(2, *item);
        } else if (change == QLatin1String("other")) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(),
                         {QLatin1String(kWriterSwitch), home->dbPath(),
                          QStringLiteral("UPDATE inw_data SET nazwa = 'Rowerek' WHERE id = 2")});
            QVERIFY(writer.waitForFinished(30000));
            QCOMPARE(writer.exitCode(), 0);
        } else if (change == QLatin1String("reopened")) {
            db::removeConnections();
            db::configure(home->dbPath());
            db::openRead();
        } else if (change == QLatin1String("closed")) {
            model.close();
        }
        model.setSearchText(QStringLiteral("rowe"));
        model.reopen();
        QCOMPARE(db::SearchIndex::wholeReads() - readsBefore, wholeReads);
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM inw_data WHERE nazwa LIKE '%rowe%' OR numer_ident LIKE '%rowe%' ORDER BY id")));
        const QList<qint64> expected = idsFound(q);
        QCOMPARE(idsOf(model), expected);
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.nameAt(row), db::items::read(model.idAt(row))->nazwa);
    }

    // Writes a full item through the store and reads it back unchanged, then overwrites it with
    // nearly empty fields to see how those are stored.
    void storeRoundTripsTextsWhole()
    {
        createDatabase();
        ItemFields f;
        // The ż comes after 100000 letters, so a text cut short anywhere, or cut within its last
        // character, would not compare equal.
        const QString longText = QString(100000, QLatin1Char('x')) + QStringLiteral("ż");
        // Spaces and the line break at the ends must survive, as must the space before the dash in
        // the serial number; the store may not trim.
        f.nazwa = QStringLiteral("  Rower \n");
        f.opis = longText;
        f.marka = QStringLiteral("O'Neill");
        f.model = QStringLiteral("M");
        f.rozmiar = QStringLiteral("XL ");
        f.kolor = QStringLiteral("czerwony");
        f.numerIdent = QStringLiteral(" -");
        f.imei1 = QStringLiteral("1");
        f.imei2 = QStringLiteral("2");
        f.mac1 = QStringLiteral("aa");
        f.mac2 = longText;
        f.mac3 = QStringLiteral("cc");
        f.rodzajId = 4;
        const qint64 id = items::insert(f);
        std::optional<ItemFields> back = db::items::read(id);
        QVERIFY(back);
        QCOMPARE(back->nazwa, f.nazwa);
        QCOMPARE(back->opis, longText);
        QCOMPARE(back->mac2, longText);
        QCOMPARE(back->marka, f.marka);
        QCOMPARE(back->rozmiar, f.rozmiar);
        QCOMPARE(back->numerIdent, f.numerIdent);
        QCOMPARE(back->rodzajId, 4);
        QSqlQuery q(db::readConnection());
        // These columns are not set in ItemFields here: a new item gets 0 for the first and the
        // last, and NULL for is_active.
        QVERIFY(q.exec(QStringLiteral("SELECT osoba_id, is_active, wartosc FROM inw_data")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY(q.value(1).isNull());
        QCOMPARE(q.value(2).toDouble(), 0.0);
        // Ends the open read before the update below writes to the same table through the store.
        q.finish();
        // An empty field is stored as empty text, never NULL.
        ItemFields empty;
        empty.nazwa = QStringLiteral("x");
        db::items::update(id, empty);
        // The fields other than the name were left as null strings. They must arrive as empty
        // text, so IS NULL gives 0.
        QVERIFY(q.exec(QStringLiteral("SELECT opis IS NULL, marka FROM inw_data")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(q.value(1).toString(), QString());
        // Reading an id that does not exist gives an empty optional and no exception.
        QVERIFY(!db::items::read(999));
    }

    // An item deleted by an older version or another tool (its photos and
    // its row only) leaves its ownership record, document rows and document
    // folder under an id the next new item takes again.
    void newItemStartsClean_data()
    {
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("documentRows");
        QTest::addColumn<bool>("documentFolder");
        QTest::newRow("ownership record") << true << false << false;
        QTest::newRow("document rows") << false << true << false;
        QTest::newRow("document folder") << false << false << true;
        QTest::newRow("all three") << true << true << true;
    }

    // Gives an item the leftovers chosen by the data row, deletes it by plain SQL, and inserts a
    // new item that gets the same id. The new item must start with no ownership data and no
    // documents, while a document file on disk is moved aside and not lost.
    void newItemStartsClean()
    {
        QFETCH(bool, record);
        QFETCH(bool, documentRows);
        QFETCH(bool, documentFolder);
        createDatabase();
        // This item stays, so the deleted one has id 2, the highest. SQLite then gives 2 out
        // again, one more than the largest id left.
        QVERIFY(addItem(QStringLiteral("Stary"), QStringLiteral("S-1")) == 1);
        const qint64 old = addItem(QStringLiteral("Laptop skradziony"), QStringLiteral("L-9"));
        if (record) {
            db::ownership::Record stolen;
            stolen.status = db::ownership::Status::Stolen;
            stolen.eventDate = QDate(2024, 3, 1);
            stolen.caseNumber = QStringLiteral("RSD-999/24");
            db::ownership::write(old, stolen);
        }
        if (documentRows)
            db::ownership::addDocument(old, QStringLiteral("paragon.pdf"));
        const QString folder = nalu::itemDocumentDir(old);
        const QByteArray receipt("%PDF-1.7 receipt of the stolen laptop");
        if (documentFolder) {
            QVERIFY(QDir().mkpath(folder));
            QFile file(folder + QStringLiteral("/paragon.pdf"));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(receipt) == receipt.size());
        }
        {
            // Deletes with SQL of its own and not with the store's removeRows, so that only the
            // photos and the row go and the ownership record, document rows and folder stay
            // behind.
            QSqlQuery q(db::readConnection());
            QVERIFY(q.exec(QStringLiteral("DELETE FROM inw_images WHERE data_id = %1").arg(old)));
            QVERIFY(q.exec(QStringLiteral("DELETE FROM inw_data WHERE id = %1").arg(old)));
        }

        ItemFields fields;
        fields.nazwa = QStringLiteral("Nowy laptop");
        // The rest of the test has a meaning only if the id is really taken again, so this is
        // checked and not assumed.
        QCOMPARE(items::insert(fields), old); // the id is taken again

        const db::ownership::Record now = db::ownership::read(old);
        // These are the values of an item without a record: in hands, no case number and no valid
        // date. Anything else here would come from the stolen laptop.
        QCOMPARE(int(now.status), int(db::ownership::Status::InHands));
        QCOMPARE(now.caseNumber, QString());
        QVERIFY(!now.eventDate.isValid());
        QVERIFY(db::ownership::documents(old).isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
        if (documentFolder) {
            // The documents are the user's files: kept, beside their old place.
            QFile kept(folder + QStringLiteral(".poprzedni-") + QDate::currentDate().toString(Qt::ISODate)
                       + QStringLiteral("/paragon.pdf"));
            // The folder is renamed with the current date in ISO form, so the old receipt is read
            // from there and compared byte for byte.
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), receipt);
        }
    }
};

// Serves two purposes: with the writer switch it runs the given statements and ends with their
// exit code, and otherwise it runs the tests.
int main(int argc, char *argv[])
{
    // Decided before Qt Test sees the arguments, as it would take the switch for an option of its
    // own and refuse it.
    if (argc > 1 && qstrcmp(argv[1], kWriterSwitch) == 0) {
        // The application object is needed here too: Qt loads its SQL drivers as plugins and looks
        // for them through it.
        QCoreApplication app(argc, argv);
        return writeStatements(app.arguments());
    }
    QCoreApplication app(argc, argv);
    TestItemList test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_itemlist.moc"
