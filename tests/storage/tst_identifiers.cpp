/*
 * Checks how identifiers typed in different ways are brought to one form, validated, and matched
 * against stored items. The first tests feed tables of values to functions that need no database:
 * the comparison key, the IMEI check and the canonical MAC. clashes() then puts the key rules to
 * work on a database with seven items, some of which differ only in case or separators. Each of
 * its rows opens that database in a temporary home of its own, and cleanup() removes the
 * connections before the next row opens another.
 */
#include "core/identifiers.h"
#include "storage/database.h"
#include "storage/identifiersearch.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QTest>
#include <memory>
#include <string>

using testsupport::TempHome;
using testsupport::TestItem;

namespace {

// The id is given explicitly because the expected clashes refer to items by id.
TestItem item(qint64 id, const QString &nazwa, const QString &serial, const QVariantMap &identifiers = {})
{
    return TestItem{nazwa, serial, 1, id, identifiers};
}

// Keys are column names; columns left out are simply absent from the map. A column given twice
// keeps the later value.
QVariantMap ids(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QVariantMap map;
    for (const auto &[column, value] : values)
        map.insert(QString::fromLatin1(column), QString::fromUtf8(value));
    return map;
}

} // namespace

class TestIdentifiers : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { db::removeConnections(); }

    // The rows fix three rules: whitespace, dashes, colons, dots and slashes are dropped, letters
    // become lower case, and other characters stay. A value made only of separators therefore ends
    // as an empty key.
    void normalForm_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("key");
        QTest::newRow("MAC with colons") << "AA:BB:CC:DD:EE:FF"
                                         << "aabbccddeeff";
        QTest::newRow("MAC with dashes") << "aa-bb-cc-dd-ee-ff"
                                         << "aabbccddeeff";
        QTest::newRow("MAC with dots") << "AABB.CCDD.EEFF"
                                       << "aabbccddeeff";
        QTest::newRow("IMEI in groups") << "35 209900 176148 1"
                                        << "352099001761481";
        QTest::newRow("slash and dash") << "SN/12-34"
                                        << "sn1234";
        QTest::newRow("tab and no-break space") << "12\t34\u00a056"
                                                << "123456";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("separators only") << " - : . / "
                                         << "";
        QTest::newRow("polish letters keep their marks") << "Łódź-7"
                                                         << "łódź7";
        // Letters are lowered, not fully case-folded: ß stays ß and does not become ss.
        QTest::newRow("other letters folded") << "ÉCLAIR ß"
                                              << "éclairß";
        QTest::newRow("wildcard characters kept") << "50%_x"
                                                  << "50%_x";
        QTest::newRow("characters beyond 16 bits") << "🚲-A"
                                                   << "🚲a";
        // U+10400 takes two UTF-16 units, and its lower case U+10428 is found only when the pair
        // is treated as one character. Lowering unit by unit would leave it unchanged.
        QTest::newRow("folded beyond 16 bits") << "\U00010400:x"
                                               << "\U00010428x";
        QTest::newRow("other punctuation kept") << "A,B;C#"
                                                << "a,b;c#";
    }

    // The program compares typed text (QString) with stored text read by the
    // database's functions (UTF-8): both must give the same form.
    void normalForm()
    {
        QFETCH(QString, value);
        QFETCH(QString, key);
        QCOMPARE(nalu::identifierKey(value), key);
        const QByteArray utf8 = value.toUtf8();
        // The text already in the string shows that the function appends and does not overwrite.
        std::string out = "prefix:";
        nalu::appendIdentifierKey(utf8.constData(), size_t(utf8.size()), out);
        QCOMPARE(QString::fromStdString(out), QStringLiteral("prefix:") + key);
    }

    void brokenUtf8ReadsAsReplacement()
    {
        // The literal is split because a hex escape takes in as many hex digits as follow, so B
        // would become part of \xff. The four bytes are A, an invalid byte, B, and the first byte
        // of a two-byte character cut off by the end; each broken byte gives one U+FFFD. sizeof
        // counts the closing zero, hence the - 1.
        const char bytes[] = "A\xff"
                             "B\xc3";
        std::string out;
        nalu::appendIdentifierKey(bytes, sizeof bytes - 1, out);
        QCOMPARE(QString::fromStdString(out), QStringLiteral("a\ufffdb\ufffd"));
    }

    void imei_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        // The Luhn sum worked through: in 49015420323751 the digits at even places are doubled,
        // with the digits of two-digit results added, giving 30; the others give 22. Together that
        // is 52, so 8 completes it to 60. Ending in 9 or 7 gives 61 or 59, and swapping the first
        // two digits gives 64, none of them a multiple of ten.
        QTest::newRow("15 digits, check digit right") << "490154203237518" << true;
        QTest::newRow("another valid one") << "352099001761481" << true;
        QTest::newRow("in groups with spaces") << "35 209900 176148 1" << true;
        QTest::newRow("in groups with dashes") << "49-015420-323751-8" << true;
        QTest::newRow("check digit one more") << "490154203237519" << false;
        QTest::newRow("check digit one less") << "490154203237517" << false;
        QTest::newRow("two digits swapped") << "940154203237518" << false;
        QTest::newRow("14 digits") << "49015420323751" << false;
        // An IMEISV carries a software version where the check digit would be, so the Luhn sum
        // does not apply to it.
        QTest::newRow("16 digits (IMEISV)") << "3520990017614823" << true;
        QTest::newRow("17 digits") << "35209900176148231" << false;
        QTest::newRow("a letter in place of a digit") << "49015420323751A" << false;
        QTest::newRow("letter O for zero") << "49O154203237518" << false;
        // Stricter than the comparison key, which drops dots as well: here only spaces and dashes
        // are accepted between digits.
        QTest::newRow("dots are not taken out") << "49.015420.323751.8" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces only") << "   " << false;
    }

    void imei()
    {
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QCOMPARE(nalu::isValidImei(value), valid);
    }

    // An empty canonical form means the value is refused. Accepted are six pairs joined by one
    // kind of separator, colon or dash, three groups of four joined by dots, and twelve bare
    // digits, with spaces allowed around them but not inside.
    void mac_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("colons") << "AA:BB:CC:DD:EE:0F"
                                << "AA:BB:CC:DD:EE:0F";
        QTest::newRow("dashes, lower case") << "aa-bb-cc-dd-ee-0f"
                                            << "AA:BB:CC:DD:EE:0F";
        QTest::newRow("three groups with dots") << "aabb.ccdd.ee0f"
                                                << "AA:BB:CC:DD:EE:0F";
        QTest::newRow("bare digits") << "AABBCCDDEE0F"
                                     << "AA:BB:CC:DD:EE:0F";
        QTest::newRow("spaces around") << "  00:11:22:33:44:55 "
                                       << "00:11:22:33:44:55";
        QTest::newRow("mixed separators") << "AA:BB-CC:DD:EE:FF"
                                          << "";
        QTest::newRow("five groups") << "AA:BB:CC:DD:EE"
                                     << "";
        QTest::newRow("seven groups") << "AA:BB:CC:DD:EE:FF:00"
                                      << "";
        QTest::newRow("not hexadecimal") << "GG:BB:CC:DD:EE:FF"
                                         << "";
        QTest::newRow("11 digits") << "AABBCCDDEEF"
                                   << "";
        QTest::newRow("13 digits") << "AABBCCDDEEFF0"
                                   << "";
        QTest::newRow("dots between pairs") << "AA.BB.CC.DD.EE.FF"
                                            << "";
        QTest::newRow("groups of three") << "AAB:BCC:DDE:EFF"
                                         << "";
        // Twelve digits and two dots, but in groups of 5, 4 and 3: the count alone is not enough,
        // the dots must stand after every fourth digit.
        QTest::newRow("dot groups misplaced") << "AABBC.CDDE.EFF"
                                              << "";
        QTest::newRow("inner spaces") << "AA BB CC DD EE FF"
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void mac()
    {
        QFETCH(QString, value);
        QFETCH(QString, canonical);
        QCOMPARE(nalu::canonicalMac(value), canonical);
    }

    void clashes_data()
    {
        // The six values stand in field order: 0 is the serial, 1 and 2 the IMEIs, 3 to 5 the
        // MACs. The same numbers open each expected entry, so 4:3 says that the second MAC clashes
        // with item 3.
        QTest::addColumn<qint64>("self"); // 0: a new item
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("expected"); // field:other id, in order
        using S = QStringList;
        QTest::newRow("same serial") << qint64(0) << S{"WTU123456789K", "", "", "", "", ""} << S{"0:1", "0:6"};
        QTest::newRow("serial in other case and separators")
            << qint64(0) << S{"wtu 123-456.789/k", "", "", "", "", ""} << S{"0:1", "0:6"};
        QTest::newRow("the item itself is no clash")
            << qint64(1) << S{"WTU123456789K", "", "", "", "", ""} << S{"0:6"};
        QTest::newRow("IMEI 2 equals another's IMEI 1")
            << qint64(0) << S{"Z", "", "35-209900-176148-1", "", "", ""} << S{"2:2"};
        QTest::newRow("IMEI 1 equals another's IMEI 2")
            << qint64(0) << S{"Z", "490154203237518", "", "", "", ""} << S{"1:2"};
        QTest::newRow("MAC in another form") << qint64(0) << S{"Z", "", "", "", "aabb.ccdd.eeff", ""} << S{"4:3"};
        QTest::newRow("MAC 1 equals another's MAC 3")
            << qint64(0) << S{"Z", "", "", "001122334455", "", ""} << S{"3:3"};
        QTest::newRow("its own MAC is no clash, its serial is") << qint64(3) << S{"R-1", "", "", "", "", "AA:BB:CC:DD:EE:FF"}
                                                                << S{"0:7"};
        // R1 has the key r1, shared by R-1 of item 3 and r.1 of item 7, and the MAC belongs to
        // item 3. Results are ordered by field first and by id within a field.
        QTest::newRow("serial and MAC of two items")
            << qint64(0) << S{"R1", "", "", "", "", "AA-BB-CC-DD-EE-FF"} << S{"0:3", "0:7", "5:3"};
        QTest::newRow("all empty") << qint64(0) << S{"", "", "", "", "", ""} << S{};
        // Item 5 stores only separators as well; if empty keys were compared, it would clash here.
        QTest::newRow("separators only are empty") << qint64(0) << S{"-", " -- ", ":", "", "", ""} << S{};
        QTest::newRow("same name and kind, other identifiers")
            << qint64(0) << S{"NEW-1", "356938035643809", "", "", "", ""} << S{};
        QTest::newRow("a serial equal to an IMEI is another field")
            << qint64(0) << S{"352099001761481", "", "", "", "", ""} << S{};
        // Item 3 holds these same digits as its third MAC. Fields are compared within their own
        // group, so equal keys in different groups do not clash.
        QTest::newRow("an IMEI against a MAC column") << qint64(0) << S{"Z", "001122334455", "", "", "", ""} << S{};
    }

    void clashes()
    {
        QFETCH(qint64, self);
        QFETCH(QStringList, values);
        QFETCH(QStringList, expected);
        TempHome home;
        // The expected ids in the table rest on these items: 1 and 6 differ only in the case of
        // the serial, 3 and 7 only in its separator, and 1, 4 and 6 share a name. Changing one of
        // them can alter several rows.
        QVERIFY(testsupport::openDatabase(
            home, {{item(1, QStringLiteral("Rower górski"), QStringLiteral("WTU123456789K")), item(2, QStringLiteral("Telefon"), QStringLiteral("X1"), ids({{"imei_1", "352099001761481"}, {"imei_2", "490154203237518"}})), item(3, QStringLiteral("Router"), QStringLiteral("R-1"), ids({{"mac_1", "AA:BB:CC:DD:EE:FF"}, {"mac_3", "00-11-22-33-44-55"}})), item(4, QStringLiteral("Rower górski"), QStringLiteral("ABC-9")), item(5, QStringLiteral("Bez numeru"), QStringLiteral("-"), ids({{"imei_1", "--"}, {"mac_1", ":"}})), item(6, QStringLiteral("Rower górski"), QStringLiteral("wtu123456789k")), item(7, QStringLiteral("Drugi router"), QStringLiteral("r.1"))}, {}, {}}));
        db::identifiers::Values given;
        for (int f = 0; f < db::identifiers::FieldCount; ++f)
            given[size_t(f)] = values[f];
        QStringList found;
        // A self of 0 becomes no id at all, as for an item not saved yet; any other id keeps that
        // item out of its own results.
        for (const db::identifiers::Clash &c : db::identifiers::findClashes(self ? std::optional<qint64>(self) : std::nullopt, given)) {
            found << QStringLiteral("%1:%2").arg(int(c.field)).arg(c.otherId);
            // The clash must return the value as it was typed, not its key: wtu 123-456.789/k
            // comes back with its separators.
            QCOMPARE(c.value, values[int(c.field)]);
            QVERIFY(!c.otherName.isEmpty());
        }
        QCOMPARE(found, expected);
    }
};

// No windows are opened, so a core application is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestIdentifiers)
#include "tst_identifiers.moc"
