// The import without its window: files of every kind read into stored rows,
// the mapping from headers, duplicates, photos, and the faults that must
// leave the database and ~/nalu as they were.

#include "backup/csvexport.h"
#include "import/fields.h"
#include "import/importrun.h"
#include "import/sheetreader.h"
#include "tests/import/importfixture.h"
#include "tests/support/failure.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/pictures/pictures.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using importtest::storedRows;
using testsupport::TempHome;

namespace {

// The file a case of the table writes, by name.
bool writeFixture(const QString &kind, const QString &path)
{
    // The literal is broken before "d" because a hex escape takes in every hex digit after it:
    // \xF3 followed directly by d would be read as one number. The two rows spell the kind
    // "Kamery" and "kamery", and both are expected to be stored as "Kamery".
    if (kind == QLatin1String("cp1250")) {
        // "Kamera Łódź", "Żubr", "Zegarek ąęśćń" in Windows-1250 bytes, as a
        // spreadsheet in Polish settings saves them.
        return importtest::writeFile(path, QByteArray("Nazwa;Marka;Nr seryjny;Cena;Data zakupu;Rodzaj\r\n"
                                                      "Kamera \xA3\xF3"
                                                      "d\x9F;\xAF"
                                                      "ubr;0012345;1 299,99 z\xB3;"
                                                      "05.01.2024;Kamery\r\n"
                                                      "Zegarek \xB9\xEA\x9C\xE6\xF1;;;;;kamery\r\n"));
    }
    if (kind == QLatin1String("utf8bom")) {
        return importtest::writeFile(
            path, QByteArray("\xEF\xBB\xBF"
                             "Name,Brand,Serial number,IMEI,MAC address,Price,Purchase date,"
                             "Warranty until,Shop,Notes,Type\r\n"
                             "Phone,Acme,SN-1,490154203237518,aa-bb-cc-dd-ee-ff,1299.99,2024-01-05,05.01.2026,"
                             "Sklep X,\"Note, with comma\",Telefon\r\n"
                             "Phone 2,Acme,SN-2,490154203237519,,,,,,,\r\n"
                             "Router,Acme,SN-3,,zz:zz,,,,,,\r\n"));
    }
    // Covers a separator, a line break and doubled quotes inside quoted cells. The row ";;" is
    // empty and must be neither stored nor reported. The last cell opens a quote that is not
    // closed, so the rest of the file, separator included, is its text: "Bez zamknięcia;x".
    if (kind == QLatin1String("quotes")) {
        return importtest::writeFile(path, QByteArray("Nazwa;Opis;Marka\n"
                                                      "\"Rower; górski\";\"Linia 1\nLinia \"\"2\"\"; z średnikiem\";Kross\n"
                                                      "Namiot;;\"Quechua\"\n"
                                                      ";;\n"
                                                      "\"Bez zamknięcia;x"));
    }
    if (kind == QLatin1String("dates")) {
        return importtest::writeFile(path, QByteArray("Nazwa;Data zakupu;Cena\n"
                                                      "A;2024-01-05;1 299,99\n"
                                                      "B;05.01.2024;1299.99\n"
                                                      "C;05/01/2024;1 299,99 zł\n"
                                                      "D;05-01-2024;0,5\n"
                                                      "E;5.1.2024;1299\n"
                                                      "F;2024/01/05;1\n"
                                                      "G;31.02.2024;1\n"
                                                      "H;01.05.24;1\n"
                                                      "I;2024-01-05;12,345\n"
                                                      "J;2024-01-05;abc\n"
                                                      "K;2024-01-05;-5\n"));
    }
    // The comma inside the colour must not be taken for the separator, and the serial 007 must
    // keep its zeros.
    if (kind == QLatin1String("tsv"))
        return importtest::writeFile(path, QByteArray("Nazwa\tNr seryjny\tKolor\nKlucz\t007\tczerwony, ciemny\n"));
    if (kind == QLatin1String("xlsx"))
        return importtest::writeXlsx(path);
    if (kind == QLatin1String("ods"))
        return importtest::writeOds(path);
    return false;
}

import::Settings settingsFor(const QString &path){
    import::Settings s;
s.path = path;
// The source has to be detected before the headers are read, since readHead needs it to decode and
// split the first row. A file that detect refuses makes this helper throw, so the fault tests that
// expect a refusal fill in the settings themselves.
s.source = import::detect(path);
s.mapping = import::mapHeaders(import::readHead(path, s.source, 0).headers);
return s;
} // namespace

// Reduces notes to their line numbers, in the order of the report, so a test can compare which
// rows were named without fixing the wording.
QList<int> lines(const QVector<import::Note> &notes)
{
    QList<int> out;
    for (const import::Note &n : notes)
        out << n.line;
    return out;
}

// A tree under root to import photos from, with what must never be read.
struct PhotoTree {
    // Passed to the import as photoRoot; names in the photo columns are relative to it.
    QString root;
    // A sibling of root, reachable from it by "../poza" or through the links below. No file in it
    // may reach the photo folder.
    QString outside;
};

// The folder "wiersz3" is given whole to one row. Its y.png is written before x.png, and the test
// expects x.png in slot 1, so the order has to come from the names and not from the time of
// writing.
PhotoTree makePhotoTree(const QString &base)
{
    PhotoTree t{base + QStringLiteral("/zdjecia"), base + QStringLiteral("/poza")};
    pictures::writePicture(t.root + QStringLiteral("/a.png"), 8, 8, Qt::red, "PNG");
    pictures::writePicture(t.root + QStringLiteral("/sub/c.png"), 8, 8, Qt::green, "PNG");
    pictures::writePicture(t.root + QStringLiteral("/wiersz3/y.png"), 8, 8, Qt::blue, "PNG");
    pictures::writePicture(t.root + QStringLiteral("/wiersz3/x.png"), 8, 8, Qt::yellow, "PNG");
    // The extension says JPEG but the bytes are plain text, so the import has to judge the
    // content.
    importtest::writeFile(t.root + QStringLiteral("/bad.jpg"), QByteArray("not a picture at all"));
    pictures::writePicture(t.outside + QStringLiteral("/secret.png"), 8, 8, Qt::black, "PNG");
    // One link goes to a file and one to a folder. The second covers the case where the last part
    // of a path is a regular file and a folder on the way to it is the link.
    QFile::link(t.outside + QStringLiteral("/secret.png"), t.root + QStringLiteral("/link.png"));
    QFile::link(t.outside, t.root + QStringLiteral("/linkdir"));
    // Opening a pipe for reading waits until someone writes to it. An import that opened it before
    // checking its type would hang here.
    mkfifo(QFile::encodeName(t.root + QStringLiteral("/fifo.png")).constData(), 0600);
    return t;
}

// Every stored value of the item (and of its ownership record, when it has
// one) as SQLite quotes it: an empty text and NULL are told apart.
const char *const kQuotedRow = "SELECT quote(nazwa) || '|' || quote(opis) || '|' || quote(marka) || '|' || quote(model) || '|' || "
                               "quote(rozmiar) || '|' || quote(kolor) || '|' || quote(numer_ident) || '|' || quote(imei_1) || '|' || "
                               "quote(imei_2) || '|' || quote(mac_1) || '|' || quote(mac_2) || '|' || quote(mac_3) || '|' || osoba_id || '|' "
                               "|| rodzaj_id, (SELECT quote(data_zakupu) || '|' || quote(cena_grosze) || '|' || quote(sklep) || '|' || "
                               "quote(gwarancja_do) || '|' || quote(status) || '|' || quote(data_zdarzenia) || '|' || quote(numer_sprawy) || "
                               "'|' || quote(uwagi) FROM inw_wlasnosc WHERE data_id = d.id) FROM inw_data d WHERE id = %1";

// Gives the item's columns, then " / ", then those of its ownership record or "no record". quote()
// turns NULL into the word NULL, which matters because joining a real NULL with || would make the
// whole text NULL. An id without an item gives an empty string, and a failed query gives its error
// text, so either one fails a comparison.
QString quotedRow(const QString &dbPath, qint64 id)
{
    QString out;
    const QString name = QStringLiteral("importtest-quoted");
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(dbPath);
        QSqlQuery q(c);
        // The query runs only after a successful open, and the same branch reports the error of
        // either step.
        if (!c.open()
            || !q.exec(QString::fromLatin1(kQuotedRow).arg(id)))
            out = QStringLiteral("query failed: ") + q.lastError().text();
        else if (q.next())
            out = q.value(0).toString() + QStringLiteral(" / ")
                + (q.isNull(1) ? QStringLiteral("no record") : q.value(1).toString());
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// A file that cannot be opened gives the text "missing", which does not equal the bytes of a real
// picture, so a copy that was not made fails the comparison.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row. Tests that import build a temporary home and
// database of their own, so they do not depend on the order in which they run.
class TestImport : public QObject {
    Q_OBJECT
private slots:
    void headers_data();
    void headers();
    void files_data();
    void files();
    void ownExportReadsBack();
    void duplicates_data();
    void duplicates();
    void keysOfARowLeftOut_data();
    void keysOfARowLeftOut();
    void secondImportDoublesNothing();
    void photos();
    void faultsLeaveEverything_data();
    void faultsLeaveEverything();
    void cellsAsStored_data();
    void cellsAsStored();
    void recordLeftByItsItemGivesWay();
    void utf8CheckedWholeFile_data();
    void utf8CheckedWholeFile();
    void rowsReadIntoOneList_data();
    void rowsReadIntoOneList();
    // Qt Test calls this after each test function and after each row of a table, also when a check
    // failed and returned early. The clean-up of connections therefore does not depend on a test
    // reaching its end.
    void cleanup() { db::removeConnections(); }
};

void TestImport::headers_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("field");
    // The pairs cover letter case, runs of spaces, a colon or a bracketed unit after the name,
    // missing Polish accents and English names. A MAC header without a number means the first MAC.
    // An unknown header and an empty one both give "pomiń", while the photo count is recognised
    // although it is not stored.
    const QList<std::pair<const char *, const char *>> cases{
        {"Nr seryjny", "Numer seryjny"},
        {"numer seryjny", "Numer seryjny"},
        {"Serial number", "Numer seryjny"},
        {"S/N", "Numer seryjny"},
        {"  NUMER   SERYJNY ", "Numer seryjny"},
        {"Nazwa", "Nazwa"},
        {"NAME", "Nazwa"},
        {"Colour", "Kolor"},
        {"Data zakupu", "Data zakupu"},
        {"DATA ZAKUPU", "Data zakupu"},
        {"Gwarancja do:", "Gwarancja do"},
        {"Cena (zł)", "Cena"},
        {"Zdjęcia", "Zdjęcia (nazwy plików)"},
        {"ZDJECIA", "Zdjęcia (nazwy plików)"},
        {"MAC2", "MAC 2"},
        {"Adres MAC", "MAC 1"},
        {"Liczba zdjęć", "Liczba zdjęć (nie zapisywana)"},
        {"Rodzaj", "Rodzaj"},
        {"Coś innego", "pomiń"},
        {"", "pomiń"},
    };
    // The literals hold UTF-8, hence fromUtf8. The empty header gets a name for its row, so that a
    // failure can be told from the others.
    for (const auto &[header, field] : cases)
        QTest::newRow(header[0] ? header : "(empty)") << QString::fromUtf8(header) << QString::fromUtf8(field);
}

void TestImport::headers()
{
    QFETCH(QString, header);
    QFETCH(QString, field);
    // The labels are compared rather than the enum values, so a failure prints readable text.
    QCOMPARE(import::fieldLabel(import::fieldForHeader(header)), field);
}

void TestImport::files_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("encoding"); // for CSV, as detected
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QList<int>>("skippedLines");

    QTest::newRow("Windows-1250 with ;")
        << "cp1250"
        << "Windows-1250"
        << ";"
        << QStringList{QStringLiteral("nazwa=Kamera Łódź|marka=Żubr|rodzaj=Kamery|serial=0012345|zakup=2024-01-05|"
                                      "cena=129999"),
                       QStringLiteral("nazwa=Zegarek ąęśćń|rodzaj=Kamery")}
        << QList<int>{};
    // One complete row is stored, with both date forms turned into year-month-day and 1299.99 into
    // 129999. The MAC address keeps the form it has in the file.
    QTest::newRow("UTF-8 with BOM and ,")
        << "utf8bom"
        << "UTF-8"
        << ","
        << QStringList{QStringLiteral("nazwa=Phone|marka=Acme|rodzaj=Telefon|serial=SN-1|imei1=490154203237518|"
                                      "mac1=aa-bb-cc-dd-ee-ff|zakup=2024-01-05|cena=129999|sklep=Sklep X|"
                                      "gwarancja=2026-01-05|uwagi=Note, with comma")}
        << QList<int>{3, 4};
    QTest::newRow("quotes, breaks and separators in cells")
        << "quotes"
        << "UTF-8"
        << ";"
        << QStringList{QStringLiteral("nazwa=Rower; górski|opis=Linia 1\nLinia \"2\"; z średnikiem|marka=Kross"),
                       QStringLiteral("nazwa=Namiot|marka=Quechua"), QStringLiteral("nazwa=Bez zamknięcia;x")}
        << QList<int>{};
    // Prices are expected in hundredths: "0,5" becomes 50 and "1299" becomes 129900. The three
    // ways of writing 1299.99 in rows A to C all give 129999.
    QTest::newRow("dates and prices")
        << "dates"
        << "UTF-8"
        << ";"
        << QStringList{QStringLiteral("nazwa=A|zakup=2024-01-05|cena=129999"),
                       QStringLiteral("nazwa=B|zakup=2024-01-05|cena=129999"),
                       QStringLiteral("nazwa=C|zakup=2024-01-05|cena=129999"),
                       QStringLiteral("nazwa=D|zakup=2024-01-05|cena=50"),
                       QStringLiteral("nazwa=E|zakup=2024-01-05|cena=129900")}
        << QList<int>{7, 8, 9, 10, 11, 12};
    QTest::newRow("TSV, leading zeros")
        << "tsv"
        << "UTF-8"
        << "\t" << QStringList{QStringLiteral("nazwa=Klucz|kolor=czerwony, ciemny|serial=007")}
        << QList<int>{};
    // The second item is in row 4 of the sheet, has its date as text and its price as "1 299,99
    // zł", and still gives the same values as the true date and number of the first. The skipped
    // row is number 5 although it is the fourth row element.
    QTest::newRow("XLSX")
        << "xlsx"
        << ""
        << ""
        << QStringList{QStringLiteral("nazwa=Aparat|opis=Z torbą|serial=0012345|zakup=2024-01-05|cena=129999|"
                                      "gwarancja=2025-12-31"),
                       QStringLiteral("nazwa=Dron|serial=000789|zakup=2024-01-05|cena=129999")}
        << QList<int>{5};
    QTest::newRow("ODS")
        << "ods"
        << ""
        << ""
        << QStringList{QStringLiteral("nazwa=Laptop|opis=Dwa  spacje\ndruga linia|serial=000123|zakup=2023-03-15|"
                                      "cena=249950")}
        << QList<int>{6};
}

// Takes each file through the whole path: detection, mapping, a dry analysis, the import and the
// report. The analysis and the import must agree, since the first tells the user what the second
// is going to do.
void TestImport::files()
{
    QFETCH(QString, fixture);
    QFETCH(QString, encoding);
    QFETCH(QString, separator);
    QFETCH(QStringList, stored);
    QFETCH(QList<int>, skippedLines);

    TempHome home;
    QVERIFY(testsupport::makeDatabase(home));
    // The extension goes with the fixture, and every kind that is not xlsx, ods or tsv gets "csv".
    const QString path = home.path() + QStringLiteral("/plik.") + (fixture == QLatin1String("xlsx") ? "xlsx" : fixture == QLatin1String("ods") ? "ods"
                                                                       : fixture == QLatin1String("tsv")                                       ? "tsv"
                                                                                                                                               : "csv");
    QVERIFY(writeFixture(fixture, path));
    const import::Settings s = settingsFor(path);
    if (!encoding.isEmpty()) {
        QCOMPARE(s.source.format, import::Format::Csv);
        QCOMPARE(import::encodingLabel(s.source.encoding), encoding);
        QCOMPARE(QString(s.source.separator), separator);
    }
    // Every column of these files has a header the mapping knows.
    QVERIFY(!s.mapping.isEmpty());
    QVERIFY2(!s.mapping.contains(import::Field::Skip), qPrintable(import::readHead(path, s.source, 0).headers.join('|')));

    // Taken before the analysis for two uses: to show that analyse stores nothing, and to know how
    // many rows to pass over when the imported ones are read.
    const QStringList before = storedRows(home.dbPath());
    const import::Report planned = import::analyse(s);
    QCOMPARE(storedRows(home.dbPath()), before);
    const import::Report done = import::run(s);
    // The planned and the real run must count the same items and skip the same lines. A check made
    // in only one of them would show up here.
    QCOMPARE(done.items, planned.items);
    QCOMPARE(lines(done.skippedRows), lines(planned.skippedRows));

    QCOMPARE(storedRows(home.dbPath()).mid(before.size()), stored);
    QCOMPARE(lines(done.skippedRows), skippedLines);
    // The count is kept apart from the list of notes, so it is checked by itself.
    QCOMPARE(done.skipped, int(skippedLines.size()));
    // The report names every skipped row by its line.
    const QString report = import::reportText(done, path);
    for (const int line : skippedLines)
        QVERIFY2(report.contains(QStringLiteral("wiersz %1: ").arg(line)), qPrintable(report));
}

// Exports two items, imports the file into a second home and expects the same rows. A header or a
// value form changed in the export alone, or in the import alone, breaks this test.
void TestImport::ownExportReadsBack()
{
    // The exported file lies outside both homes, because the first home goes away at the end of
    // the inner block.
    QTemporaryDir outside;
    const QString csv = outside.filePath(QStringLiteral("eksport.csv"));
    QStringList original;
    {
        TempHome home;
        testsupport::TestData data;
        data.kinds << QStringLiteral("Drony");
        testsupport::TestItem phone{QStringLiteral("Telefon Ewy"), QStringLiteral("00123"), 4};
        // The description starts with "=" and the brand with "-", which spreadsheet programs may
        // read as formulas, and the description also has a separator, quotes and a line break.
        // Whatever the export does with such text, the import has to give back the stored form.
        // The two MAC addresses are in different notations, and both must survive.
        phone.columns = {{QStringLiteral("opis"), QStringLiteral("=SUMA(A1); \"cytat\"\nnowa linia")},
                         {QStringLiteral("marka"), QStringLiteral("-Acme")},
                         {QStringLiteral("imei_1"), QStringLiteral("490154203237518")},
                         {QStringLiteral("mac_1"), QStringLiteral("AA:BB:CC:DD:EE:FF")},
                         {QStringLiteral("mac_3"), QStringLiteral("aabb.ccdd.eef0")},
                         {QStringLiteral("kolor"), QStringLiteral("czarny")}};
        testsupport::TestItem drone{QStringLiteral("Dron"), QStringLiteral("D-1"), 0};
        drone.columns = {{QStringLiteral("model"), QStringLiteral("X1")}, {QStringLiteral("rozmiar"), QStringLiteral("M")}};
        data.items << phone << drone;
        QVERIFY(testsupport::makeDatabase(home, data));
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("kind"));
        c.setDatabaseName(home.dbPath());
        QVERIFY(c.open());
        // The kind is set with SQL after the items exist. max(id) picks the newest kind of that
        // name if there are several, so the subselect gives one value.
        QVERIFY(QSqlQuery(c).exec(QStringLiteral("UPDATE inw_data SET rodzaj_id = (SELECT max(id) FROM inw_rodzaj "
                                                 "WHERE nazwa = 'Drony') WHERE nazwa = 'Dron'")));
        c.close();
        // The handle is replaced by an empty one so that nothing holds the connection when it is
        // removed.
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("kind"));
        original = storedRows(home.dbPath());
        QCOMPARE(original.size(), 2);
        NALU_VERIFY_DONE(backup::writeCsv(home.dbPath(), {1, 2}, csv));
    }
    TempHome home;
    // The second database is made without the two items and without the added kind, so the kind
    // has to arrive by its name in the file.
    QVERIFY(testsupport::makeDatabase(home));
    const import::Settings s = settingsFor(csv);
    const QStringList headers = import::readHead(csv, s.source, 0).headers;
    // Each column the export writes must be known to the mapping; the message names the header
    // that is not.
    for (int c = 0; c < headers.size(); ++c)
        QVERIFY2(s.mapping.at(c) != import::Field::Skip, qPrintable(headers.at(c)));
    const import::Report done = import::run(s);
    QCOMPARE(done.skipped, 0);
    // The rows are compared without their ids, which storedRows leaves out. An extra row in the
    // second database would fail this as well.
    QCOMPARE(storedRows(home.dbPath()), original);
}

// The table gives the names of the items that are added. With the option off, two of the six rows
// go in; with it on, all six do, in the order of the file.
void TestImport::duplicates_data()
{
    QTest::addColumn<bool>("anyway");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("skipped") << false << QStringList{QStringLiteral("nowy IMEI"), QStringLiteral("nowy bez numerów")};
    QTest::newRow("imported anyway") << true
                                     << QStringList{QStringLiteral("seryjny z bazy"), QStringLiteral("nowy IMEI"),
                                                    QStringLiteral("ten sam IMEI"), QStringLiteral("rower"),
                                                    QStringLiteral("nowy bez numerów"), QStringLiteral("MAC z bazy")};
}

void TestImport::duplicates()
{
    QFETCH(bool, anyway);
    QFETCH(QStringList, names);
    TempHome home;
    testsupport::TestData data;
    testsupport::TestItem plain{QStringLiteral("Rower")};
    testsupport::TestItem withMac{QStringLiteral("Router")};
    // The stored address is in the second MAC column while the file has a single MAC column, so
    // the match has to look at the item's MAC addresses together and not column by column.
    withMac.columns = {{QStringLiteral("mac_2"), QStringLiteral("00:11:22:33:44:55")}};
    data.items << testsupport::TestItem{QStringLiteral("Aparat"), QStringLiteral("AB-12:34")} << plain << withMac;
    QVERIFY(testsupport::makeDatabase(home, data));
    const QString path = home.path() + QStringLiteral("/dup.csv");
    // Compared in normal form and by kind of identifier: the serial "ab1234"
    // is the stored "AB-12:34", the second IMEI the first one with spaces, the
    // MAC the stored one in another form; "rower" without numbers the stored
    // "Rower" without numbers.
    QVERIFY(importtest::writeFile(path, QByteArray("Nazwa;Nr seryjny;IMEI;MAC\n"
                                                   "seryjny z bazy;ab1234;;\n"
                                                   "nowy IMEI;;490154203237518;\n"
                                                   "ten sam IMEI;;49 0154 2032 3751 8;\n"
                                                   "rower;;;\n"
                                                   "nowy bez numerów;;;\n"
                                                   "MAC z bazy;;;001122334455\n")));
    import::Settings s = settingsFor(path);
    s.importDuplicates = anyway;
    const import::Report done = import::run(s);
    // The same four lines are listed in both runs: the option decides whether a duplicate is
    // stored, not whether it is reported.
    QCOMPARE(lines(done.duplicates), (QList<int>{2, 4, 5, 7}));
    QVERIFY(done.duplicates.at(0).text.contains(QLatin1String("przedmiot nr 1")));
    QVERIFY(done.duplicates.at(1).text.contains(QLatin1String("wiersz 3")));
    QCOMPARE(done.skipped, anyway ? 0 : 4);
    QStringList added;
    // mid(3) passes over the three items the database started with. The first part of a row is
    // "nazwa=...", and mid(6) cuts off those six characters.
    for (const QString &row : storedRows(home.dbPath()).mid(3))
        added << row.section(QLatin1Char('|'), 0, 0).mid(6);
    QCOMPARE(added, names);
}

// A row with several identifiers that repeats an earlier row by its second
// one: left out, its first identifier stays free for the rows after it;
// imported anyway, a later row with that identifier repeats it.
void TestImport::keysOfARowLeftOut_data()
{
    QTest::addColumn<bool>("anyway");
    QTest::addColumn<QList<int>>("duplicateLines");
    QTest::addColumn<QStringList>("duplicateTexts");
    QTest::addColumn<int>("items");
    QTest::newRow("left out") << false << QList<int>{3} << QStringList{QStringLiteral("powtarza wiersz 2 pliku (IMEI)")}
                              << 2;
    QTest::newRow("imported anyway") << true << QList<int>{3, 4}
                                     << QStringList{QStringLiteral("powtarza wiersz 2 pliku (IMEI)"),
                                                    QStringLiteral("powtarza wiersz 3 pliku (numer seryjny)")}
                                     << 3;
}

void TestImport::keysOfARowLeftOut()
{
    QFETCH(bool, anyway);
    QFETCH(QList<int>, duplicateLines);
    QFETCH(QStringList, duplicateTexts);
    QFETCH(int, items);
    TempHome home;
    QVERIFY(testsupport::makeDatabase(home));
    const QString path = home.path() + QStringLiteral("/klucze.csv");
    QVERIFY(importtest::writeFile(path, QByteArray("Nazwa;Nr seryjny;IMEI\n"
                                                   "Pierwszy;SN-1;490154203237518\n"
                                                   "Drugi;SN-2;490154203237518\n"
                                                   "Trzeci;SN-2;\n")));
    import::Settings s = settingsFor(path);
    s.importDuplicates = anyway;
    const import::Report done = import::run(s);
    QCOMPARE(lines(done.duplicates), duplicateLines);
    QStringList texts;
    for (const import::Note &n : done.duplicates)
        texts << n.text;
    // The whole text is compared, so both the line that is repeated and the kind of identifier
    // that matched are fixed here.
    QCOMPARE(texts, duplicateTexts);
    QCOMPARE(done.items, items);
}

// The same settings are run twice. The two items of the first run have serials, 0012345 and
// 000789, by which the second run must recognise them as stored; row 5 fails on its date each time
// and is no duplicate.
void TestImport::secondImportDoublesNothing()
{
    TempHome home;
    QVERIFY(testsupport::makeDatabase(home));
    const QString path = home.path() + QStringLiteral("/lista.xlsx");
    QVERIFY(importtest::writeXlsx(path));
    const import::Settings s = settingsFor(path);
    QCOMPARE(import::run(s).items, 2);
    const QStringList once = storedRows(home.dbPath());
    const import::Report again = import::run(s);
    QCOMPARE(again.items, 0);
    QCOMPARE(again.duplicates.size(), 2);
    QCOMPARE(storedRows(home.dbPath()), once);
}

void TestImport::photos()
{
    TempHome home;
    QVERIFY(testsupport::makeDatabase(home));
    const PhotoTree tree = makePhotoTree(home.path());
    // The same picture is named 13 times, one more than the 12 that an item can hold.
    QStringList thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen << QStringLiteral("a.png");
    const QString path = home.path() + QStringLiteral("/zdjecia.csv");
    // The photo cell is quoted because its list uses the column separator. Semicolons, a comma
    // and, in the third row, "|" all part the names. The paths that lead out try each way by
    // itself: "..", an absolute path, a link to a file, a linked folder, and ".." behind a real
    // subfolder.
    QVERIFY(importtest::writeFile(
        path, (QStringLiteral("Nazwa;Zdjęcia;Folder zdjęć\n"
                              "Jeden;\"a.png; sub/c.png, bad.jpg; ../poza/secret.png; %1; link.png; linkdir/secret.png; "
                              "fifo.png; brak.png; sub/../../poza/secret.png\";\n"
                              "Dwa;;wiersz3\n"
                              "Trzy;%2;\n"
                              "Cztery;;linkdir\n")
                   .arg(tree.outside + QStringLiteral("/secret.png"), thirteen.join(QLatin1Char('|'))))
                  .toUtf8()));
    import::Settings s = settingsFor(path);
    s.photoRoot = tree.root;
    const import::Report done = import::run(s);
    QCOMPARE(done.items, 4);
    // Two named files for the first item, two from the folder of the second and twelve of the
    // thirteen for the third. The fourth names a linked folder and gets none, yet its item is
    // still stored.
    QCOMPARE(done.photos, 2 + 2 + 12);

    QStringList expectedThree{QStringLiteral("nazwa=Trzy")};
    // The first copy keeps its name and the later ones get their number, "a (2).png" to "a
    // (12).png", so copies of one file do not overwrite each other.
    for (int slot = 1; slot <= 12; ++slot)
        expectedThree << QStringLiteral("foto%1=%2").arg(slot).arg(slot == 1 ? QStringLiteral("a.png") : QStringLiteral("a (%1).png").arg(slot));
    QCOMPARE(storedRows(home.dbPath()),
             (QStringList{QStringLiteral("nazwa=Jeden|foto1=a.png|foto2=c.png"),
                          QStringLiteral("nazwa=Dwa|foto1=x.png|foto2=y.png"), expectedThree.join(QLatin1Char('|')),
                          QStringLiteral("nazwa=Cztery")}));
    // The copies must equal the sources byte for byte, so a picture that is loaded and saved again
    // would not pass. The folder in the path is the item's id.
    QCOMPARE(bytesOf(home.fotoDir() + QStringLiteral("/1/a.png")), bytesOf(tree.root + QStringLiteral("/a.png")));
    QCOMPARE(bytesOf(home.fotoDir() + QStringLiteral("/1/c.png")), bytesOf(tree.root + QStringLiteral("/sub/c.png")));
    QCOMPARE(bytesOf(home.fotoDir() + QStringLiteral("/2/x.png")), bytesOf(tree.root + QStringLiteral("/wiersz3/x.png")));
    // No folder may be made for an item that ends up without photos.
    QVERIFY(!QFileInfo::exists(home.fotoDir() + QStringLiteral("/4")));

    // Each photo left out is named with its reason; nothing outside was copied.
    QStringList notes;
    for (const import::Note &n : done.photoNotes)
        notes << QStringLiteral("%1 %2").arg(n.line).arg(n.text);
    const QStringList expected{
        QStringLiteral("2 zdjęcie „bad.jpg”: nie jest obrazem"),
        QStringLiteral("2 zdjęcie „../poza/secret.png”: ścieżka wychodzi poza"),
        QStringLiteral("2 zdjęcie „%1”: ścieżka bezwzględna").arg(tree.outside + QStringLiteral("/secret.png")),
        QStringLiteral("2 zdjęcie „link.png”: jest dowiązaniem"),
        QStringLiteral("2 zdjęcie „linkdir/secret.png”: jest dowiązaniem"),
        QStringLiteral("2 zdjęcie „fifo.png”: nie jest zwykłym plikiem"),
        QStringLiteral("2 zdjęcie „brak.png”: nie ma takiego pliku"),
        QStringLiteral("2 zdjęcie „sub/../../poza/secret.png”: ścieżka wychodzi poza"),
        QStringLiteral("4 zdjęcie „a.png”: więcej niż 12 zdjęć"),
        QStringLiteral("5 zdjęcie „linkdir”: jest dowiązaniem"),
    };
    // The sizes are compared first, because the loop reads both lists with the same index.
    // startsWith leaves the rest of a message free.
    QCOMPARE(notes.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(notes.at(i).startsWith(expected.at(i)), qPrintable(notes.at(i) + " / " + expected.at(i)));
    // Looks for the outside picture by its hash, so a copy would be found under any name and in
    // any item's folder. The map is turned into a std::map because iterating over a QMap gives the
    // values without the keys.
    const QByteArray secret = bytesOf(tree.outside + QStringLiteral("/secret.png"));
    for (const auto &[file, hash] : importtest::snapshot(home.fotoDir()).toStdMap())
        QVERIFY2(hash != QCryptographicHash::hash(secret, QCryptographicHash::Sha256), qPrintable(file));

    // One line in the event log for the import, with the file and the counts.
    const QStringList log = QString::fromUtf8(bytesOf(home.logPath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList importLines = log.filter(QStringLiteral("Import z pliku"));
    QCOMPARE(importLines.size(), 1);
    // endsWith leaves open what the log puts before the message. The photos that were left out do
    // not count as skipped rows, so the line says 0 although ten notes were made.
    QVERIFY2(importLines.first().endsWith(
                 QStringLiteral("Import z pliku [zdjecia.csv]: dodano 4 przedmiotów i 16 zdjęć, pominięto 0 wierszy.")),
             qPrintable(importLines.first()));
}

void TestImport::faultsLeaveEverything_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("truncated XLSX") << "truncated";
    QTest::newRow("CSV with invalid bytes, detected") << "badbytes";
    QTest::newRow("CSV with invalid bytes, UTF-8 chosen") << "badutf8";
    QTest::newRow("cancel half way") << "cancel";
    QTest::newRow("disk fills") << "diskfull";
}

// Each fault is set up first, then the data folder is recorded, the import is run and the folder
// is compared with the record. Everything the set-up itself writes must come before the record, or
// it would count as a change.
void TestImport::faultsLeaveEverything()
{
    QFETCH(QString, fault);
    TempHome home;
    testsupport::TestData data;
    // The database starts with one item and its photo, so the test also notices when a failed
    // import damages what was there before.
    data.items << testsupport::TestItem{QStringLiteral("Stary"), QStringLiteral("S-1")};
    data.photos << testsupport::TestPhoto{1, QStringLiteral("stare.png"), 1};
    QVERIFY(testsupport::makeDatabase(home, data));
    QVERIFY(!pictures::writePicture(home.fotoDir() + QStringLiteral("/1/stare.png"), 8, 8, Qt::red, "PNG").isEmpty());
    QVERIFY(importtest::writeFile(home.logPath(), "start\r\n"));
    const QString work = home.path() + QStringLiteral("/wejscie");
    const QString photo = work + QStringLiteral("/zdjecia/foto.png");
    QVERIFY(importtest::writeFile(photo, pictures::noisePicture(64, 64, "PNG")));

    import::Settings s;
    std::atomic<bool> cancel{false};
    import::Control control;
    // Held in an optional because it is needed for one fault only and has to be lifted before the
    // end of the test.
    std::optional<testsupport::FileSizeLimit> limit;
    // Every fault but the cancel is expected to end in an exception; a cancelled import returns a
    // report.
    bool throws = true;
    if (fault == QLatin1String("truncated")) {
        s.path = work + QStringLiteral("/lista.xlsx");
        QVERIFY(importtest::writeXlsx(s.path));
        QFile f(s.path);
        // A ZIP has its directory at the end, so cutting off the last third removes it and the
        // archive cannot be opened.
        QVERIFY(f.resize(f.size() * 2 / 3));
        // The format and the mapping are set by hand, because detect refuses the file. The run
        // itself still has to fail on it and not rely on the earlier refusal.
        s.source.format = import::Format::Xlsx;
        QVERIFY_THROWS_EXCEPTION(nalu::Error, import::detect(s.path));
        s.mapping = {import::Field::Nazwa};
    } else if (fault == QLatin1String("badbytes") || fault == QLatin1String("badutf8")) {
        s.path = work + QStringLiteral("/lista.csv");
        // 0x81 and 0x98 are neither UTF-8 nor any letter of Windows-1250.
        QVERIFY(importtest::writeFile(s.path, QByteArray("Nazwa;Marka\nDobry;A\nZ\x81z\x98y;B\n")));
        // Detection has to get through these bytes without an exception; the error is expected
        // from reading. The second variant then replaces the detected encoding with UTF-8.
        s.source = import::detect(s.path);
        if (fault == QLatin1String("badutf8"))
            s.source.encoding = import::Encoding::Utf8;
        // The window shows the error as soon as it reads the file's start.
        QVERIFY_THROWS_EXCEPTION(nalu::Error, import::readHead(s.path, s.source, 5));
        s.mapping = {import::Field::Nazwa, import::Field::Marka};
    } else {
        // Many rows, each with a photo, and long texts that grow the file.
        s.path = work + QStringLiteral("/duzo.csv");
        QByteArray csv("Nazwa;Opis;Zdjęcia\n");
        const QByteArray filler(2000, 'x');
        // 1500 rows with 2000 letters each make about 3 MB, enough for the import to be well under
        // way when it is stopped. All rows use the same picture.
        for (int i = 0; i < 1500; ++i)
            csv += "Rzecz " + QByteArray::number(i) + ";" + filler + ";foto.png\n";
        QVERIFY(importtest::writeFile(s.path, csv));
        s = settingsFor(s.path);
        s.photoRoot = work + QStringLiteral("/zdjecia");
        if (fault == QLatin1String("cancel")) {
            throws = false;
            control.cancel = &cancel;
            // The flag is set from inside the import, at the first progress report above 0.3, so
            // the stop comes at a point when work has been done that must be undone.
            control.progress = [&cancel](double f) {
                if (f > 0.3)
                    cancel = true;
            };
        } else {
            // The database file may grow by a little, not by the 3 MB of text.
            limit.emplace(rlim_t(QFileInfo(home.dbPath()).size() + 512 * 1024));
            QVERIFY(limit->ok());
        }
    }
    const QMap<QString, QByteArray> before = importtest::snapshot(home.dataDir());
    if (throws) {
        try {
            import::run(s, control);
            // QFAIL returns from the test, so an import that ends without an error does not go on
            // to the comparison. An exception of another type is not caught here and fails the
            // test too.
            QFAIL("the import did not fail");
        } catch (const nalu::Error &e) {
            QVERIFY(!e.message().isEmpty());
        }
    } else {
        const import::Report done = import::run(s, control);
        QVERIFY(done.cancelled);
        // No items are reported after a cancel, although rows had been handled: the count tells
        // what was kept.
        QCOMPARE(done.items, 0);
    }
    // The limit is lifted before the folder is read and compared.
    limit.reset();
    // Names and bytes must match, so a changed database, a copied photo, an empty folder or a
    // leftover journal file would each fail here.
    QCOMPARE(importtest::snapshot(home.dataDir()), before);
}

// Each cell of a row stored in its column, and each empty cell as the
// column's empty value: '' for a text, NULL for a date or a price.
void TestImport::cellsAsStored_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("stored");

    // The eleven empty texts run from the description to the third MAC, followed by the owner and
    // kind columns, which hold 0 when nothing is given.
    const QString noTexts = QStringLiteral("''|''|''|''|''|''|''|''|''|''|''|0|0");
    // The values that change on the way in are the price, "12,50" to 1250, the dates with dots,
    // and the status, "skradziony" to 1. The rest is stored as written.
    QTest::newRow("every cell")
        << QByteArray("Pełny;Długi opis;Makita;X1;L;czarny;SN-9;490154203237518;356938035643809;aa:bb:cc:dd:ee:01;"
                      "aa-bb-cc-dd-ee-02;aa:bb:cc:dd:ee:03;2024-01-05;12,50;Sklep;05.01.2026;skradziony;01.02.2024;"
                      "RSD-1;uwaga")
        << QStringLiteral("'Pełny'|'Długi opis'|'Makita'|'X1'|'L'|'czarny'|'SN-9'|'490154203237518'|"
                          "'356938035643809'|'aa:bb:cc:dd:ee:01'|'aa-bb-cc-dd-ee-02'|'aa:bb:cc:dd:ee:03'|0|0 / "
                          "'2024-01-05'|1250|'Sklep'|'2026-01-05'|1|'2024-02-01'|'RSD-1'|'uwaga'");
    // With all ownership cells empty no ownership record may be made at all, which is different
    // from a record of empty values.
    QTest::newRow("a name alone") << QByteArray("Sam;;;;;;;;;;;;;;;;;;;")
                                  << QStringLiteral("'Sam'|") + noTexts + QStringLiteral(" / no record");
    QTest::newRow("a serial and a second MAC, apart")
        << QByteArray("Luki;;;;;;SN-7;;;;aa:bb:cc:dd:ee:07;;;;;;;;;")
        << QStringLiteral("'Luki'|''|''|''|''|''|'SN-7'|''|''|''|'aa:bb:cc:dd:ee:07'|''|0|0 / no record");
    // Spaces at the ends must survive in these two free texts. The notes alone are enough to make
    // a record, whose other values are then NULL, '' or, for the status, 0.
    QTest::newRow("spaces kept in a description and notes")
        << QByteArray("Opisany;  z odstępem ;;;;;;;;;;;;;;;;;; u ")
        << QStringLiteral("'Opisany'|'  z odstępem '|''|''|''|''|''|''|''|''|''|''|0|0 / "
                          "NULL|NULL|''|NULL|0|NULL|''|' u '");
    QTest::newRow("a shop alone") << QByteArray("Sklepowy;;;;;;;;;;;;;;Sklep Y;;;;;")
                                  << QStringLiteral("'Sklepowy'|") + noTexts
            + QStringLiteral(" / NULL|NULL|'Sklep Y'|NULL|0|NULL|''|''");
    QTest::newRow("a price alone") << QByteArray("Tani;;;;;;;;;;;;;0,99;;;;;;")
                                   << QStringLiteral("'Tani'|") + noTexts
            + QStringLiteral(" / NULL|99|''|NULL|0|NULL|''|''");
    QTest::newRow("a warranty and an event date")
        << QByteArray("Gwarantowany;;;;;;;;;;;;;;;2026-01-05;;2025-03-04;;")
        << QStringLiteral("'Gwarantowany'|") + noTexts + QStringLiteral(" / NULL|NULL|''|'2026-01-05'|0|'2025-03-04'|''|''");
    // "zgubiony" is stored as 2, next to 1 for "skradziony" in the first row.
    QTest::newRow("a status and a case") << QByteArray("Zgubiony;;;;;;;;;;;;;;;;zgubiony;;RSD-2;")
                                         << QStringLiteral("'Zgubiony'|") + noTexts
            + QStringLiteral(" / NULL|NULL|''|NULL|2|NULL|'RSD-2'|''");
}

void TestImport::cellsAsStored()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, stored);
    TempHome home;
    QVERIFY(testsupport::makeDatabase(home));
    const QString path = home.path() + QStringLiteral("/kolumny.csv");
    // The header is the same for all cases, 20 columns in the order of the SELECT in kQuotedRow
    // without the owner and the kind. A value that slips into the neighbouring column therefore
    // shows in the comparison.
    QVERIFY(importtest::writeFile(path, "Nazwa;Opis;Marka;Model;Rozmiar;Kolor;Numer seryjny;IMEI 1;IMEI 2;MAC 1;MAC 2;"
                                        "MAC 3;Data zakupu;Cena;Sklep;Gwarancja do;Status;Data zdarzenia;Numer sprawy;"
                                        "Uwagi\n"
                                      + line + '\n'));
    const import::Settings s = settingsFor(path);
    QVERIFY(!s.mapping.contains(import::Field::Skip));
    const import::Report done = import::run(s);
    QCOMPARE(done.skipped, 0);
    QCOMPARE(done.items, 1);
    // The database starts empty, so the one imported item has id 1.
    QCOMPARE(quotedRow(home.dbPath(), 1), stored);
}

// An ownership record whose item is gone (a file another program changed)
// and that carries the id the next item gets: the imported item's record
// takes its place, and a row without ownership cells leaves one alone.
void TestImport::recordLeftByItsItemGivesWay()
{
    TempHome home;
    QVERIFY(testsupport::makeDatabase(home));
    const QString path = home.path() + QStringLiteral("/lista.csv");
    QVERIFY(importtest::writeFile(path, "Nazwa;Sklep;Cena\nPierwszy;A;1\nDrugi;B;2\nTrzeci;C;3\n"));
    // Gives items 1 to 3, each with an ownership record of the same number.
    QCOMPARE(import::run(settingsFor(path)).items, 3);
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("orphans"));
        c.setDatabaseName(home.dbPath());
        QVERIFY(c.open());
        QSqlQuery q(c);
        // Deletes items 2 and 3 over a separate connection and leaves their records in place.
        // SQLite does not enforce foreign keys unless a connection asks for it, so nothing removes
        // the records here.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM inw_data WHERE id > 1")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("orphans"));
    QVERIFY(importtest::writeFile(path, "Nazwa;Sklep;Cena\nNowy;Nowy sklep;\nBez sklepu;;\n"));
    const import::Report done = import::run(settingsFor(path));
    QCOMPARE(done.items, 2);
    // Item 1 was not touched, so its record must be as the first import left it: price 1 as 100
    // and shop A.
    QCOMPARE(quotedRow(home.dbPath(), 1).section(QStringLiteral(" / "), 1), QStringLiteral("NULL|100|'A'|NULL|0|NULL|''|''"));
    // The new item gets id 2, where the record of "Drugi" still stands. The price is NULL and not
    // the old 200, so the record has been replaced as a whole and not filled in over the old one.
    QCOMPARE(quotedRow(home.dbPath(), 2), QStringLiteral("'Nowy'|") + QStringLiteral("''|''|''|''|''|''|''|''|''|''|''|0|0") + QStringLiteral(" / NULL|NULL|'Nowy sklep'|NULL|0|NULL|''|''"));
    // "Bez sklepu" gets id 3 and has no ownership cells, so nothing is written and the old record
    // with 300 and C stays.
    QCOMPARE(quotedRow(home.dbPath(), 3).section(QStringLiteral(" / "), 1), QStringLiteral("NULL|300|'C'|NULL|0|NULL|''|''"));
}

// UTF-8 is checked in runs of plain ASCII and letter by letter: a letter cut
// by the reader's 64 KiB block is whole, and a byte that is not UTF-8 is
// found wherever it stands in a run.
void TestImport::utf8CheckedWholeFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("badLine"); // 0: the file reads
    QTest::addColumn<QString>("lastCell");

    // A header and a line of filler that end where the next letter starts.
    const auto upTo = [](int offset) {
        const QByteArray header("Nazwa\n");
        return header + QByteArray(offset - int(header.size()) - 1, 'x') + '\n';
    };
    const int block = 1 << 16;
    // The letter takes two bytes and starts at 65535, so one byte falls in each block.
    QTest::newRow("ł across the block") << upTo(block - 1) + "łódź\n"
                                        << 0 << QStringLiteral("łódź");
    // Three bytes starting at 65534: two in the first block and one in the next.
    QTest::newRow("€ across the block") << upTo(block - 2) + "€uro\n"
                                        << 0 << QStringLiteral("€uro");
    // Four bytes starting at 65533, three before the edge and one after it. In a QString this
    // letter takes two units.
    QTest::newRow("a letter beyond 16 bits across the block")
        << upTo(block - 3) + "\xF0\x9F\x93\xB7 aparat\n"
        << 0 << QStringLiteral("📷 aparat");
    QTest::newRow("letters after long runs") << QByteArray("Nazwa\nabcdefgh\nabcdefghijklmnopąę\n") << 0
                                             << QStringLiteral("abcdefghijklmnopąę");
    // Runs of 8, 9 and 15 plain bytes put the bad byte at different distances from the start of
    // the run. A check that takes several bytes at a time has to find it both right after a full
    // step and inside one.
    QTest::newRow("bad byte after 8 plain ones") << QByteArray("Nazwa\nDobry\nabcdefgh\x81\n") << 3 << QString();
    QTest::newRow("bad byte after 9 plain ones") << QByteArray("Nazwa\nDobry\nabcdefghi\x81\n") << 3 << QString();
    QTest::newRow("bad byte after 15 plain ones")
        << QByteArray("Nazwa\nDobry\nabcdefghijklmno\x98xyz\n") << 3 << QString();
    // C0 80 would be a two-byte form of the zero character. UTF-8 allows the shortest form alone,
    // so it must be refused although the bytes look like a pair.
    QTest::newRow("overlong form after a run") << QByteArray("Nazwa\nabcdefghijklmnop\xC0\x80\n") << 2 << QString();
    // ED A0 80 has the shape of a three-byte letter but gives U+D800, half of a surrogate pair,
    // which UTF-8 does not allow.
    QTest::newRow("surrogate after a run") << QByteArray("Nazwa\nabcdefghi\xED\xA0\x80\n") << 2 << QString();
    // C5 announces a second byte and the file ends there. The reader must report it at the end
    // instead of waiting for more or dropping it.
    QTest::newRow("letter cut by the end of the file") << QByteArray("Nazwa\nabcdefghij\xC5") << 2 << QString();
    // The bad byte stands at 65536 + 20 + 3, in the second block, so the line count has to carry
    // on across the edge to give 3.
    QTest::newRow("bad byte in the next block") << upTo(block + 20) + "abc\xFFx\n"
                                                << 3 << QString();
}

void TestImport::utf8CheckedWholeFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, badLine);
    QFETCH(QString, lastCell);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lista.csv"));
    QVERIFY(importtest::writeFile(path, bytes));
    import::SourceOptions options;
    // The encoding is fixed, so a bad byte cannot send the reader over to Windows-1250.
    options.encoding = import::Encoding::Utf8;
    try {
        const import::Head head = import::readHead(path, options, 10);
        // Reached when nothing was thrown, which is right only for the rows with badLine 0. The
        // last cell then shows that the letter at the edge came out whole.
        QCOMPARE(badLine, 0);
        QVERIFY(!head.rows.isEmpty());
        QCOMPARE(head.rows.last().value(0), lastCell);
    } catch (const nalu::Error &e) {
        QVERIFY2(badLine != 0, qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("w wierszu %1 bajty").arg(badLine)), qPrintable(e.message()));
    }
}

// The CSV reader writes each row over the cells of the list it is given: a
// row narrower than the one before, empty cells, a quoted cell with line
// breaks across the reader's 64 KiB block, and the rows a caller still holds
// (as the preview holds them) come out as the file has them.
void TestImport::rowsReadIntoOneList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QList<int>>("lines");

    // The quoted cell starts 62 bytes before the block ends.
    const QString filler((1 << 16) - 62, QLatin1Char('x'));
    // This cell opens 28 bytes before the edge, after the filler and the 30 letters z, so the edge
    // falls among its y letters. It has two line breaks and a pair of quotes, which are doubled
    // when it is written to the file.
    const QString across = QStringLiteral("przed\n") + QString(40, QLatin1Char('y')) + QStringLiteral("\npo \"cytat\"");
    // The second row has two cells where the first had four, so old cells must be cut off and not
    // left behind. ";;" comes out as three empty cells: at this level an empty row is still a row.
    // The last row has no line break after it.
    QTest::newRow("narrower rows and empty cells")
        << QByteArray("a;b;c;d\n1;2\n;;\n\"\";x;\"\"\nostatni;bez końca") << QList<QStringList>{{"a", "b", "c", "d"}, {"1", "2"}, {"", "", ""}, {"", "x", ""}, {"ostatni", "bez końca"}}
        << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("a quoted cell across the block")
        << (filler.toUtf8() + ";\"" + QByteArray(30, 'z') + "\"\n\"" + across.toUtf8().replace("\"", "\"\"") + "\";k\r\nn;\"otwarty")
        << QList<QStringList>{{filler, QString(30, QLatin1Char('z'))}, {across, QStringLiteral("k")}, {QStringLiteral("n"), QStringLiteral("otwarty")}}
        << QList<int>{1, 2, 5};
}

void TestImport::rowsReadIntoOneList()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QList<int>, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lista.csv"));
    QVERIFY(importtest::writeFile(path, bytes));
    import::SourceOptions options;
    options.separator = QLatin1Char(';');
    // Once with every row held until the end, once with each let go before the next.
    for (const bool hold : {true, false}) {
        // A fresh source is opened for each pass, since the one before has been read to its end.
        std::unique_ptr<import::RowSource> source = import::openSource(path, options);
        QStringList cells;
        QList<QStringList> held;
        QList<int> readLines;
        int count = 0;
        while (source->next(&cells)) {
            // The line belongs to the row just read and is the one the row starts on, so it is
            // asked for right after next().
            readLines << source->line();
            if (hold)
                held << cells;
            else if (count < rows.size())
                QCOMPARE(cells, rows.at(count));
            ++count;
        }
        QCOMPARE(count, rows.size());
        QCOMPARE(readLines, lines);
        // The held rows are compared only after the last read, when every overwrite that could
        // have damaged them has happened.
        if (hold)
            QCOMPARE(held, rows);
        // Asking again after the end must still give false and not start over or repeat the last
        // row.
        QVERIFY(!source->next(&cells));
    }
}

// Supplies main() and runs the slots of the class. The class has Q_OBJECT inside a .cpp file, so
// its generated code is included below, after the declaration it needs.
QTEST_MAIN(TestImport)
#include "tst_import.moc"
