// The CSV export as a spreadsheet program reads it: LibreOffice, headless,
// converts the file to a flat spreadsheet, under ';', ',' and a tab as the
// separator, with quotes honoured and with quotes ignored, evaluating
// formulas. No cell may come out as a formula, identifiers stay text, and
// plain values carry no guard.

#include "backup/csvexport.h"
#include "storage/ownership.h"
#include "tests/support/failure.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QXmlStreamReader>

#include <sqlite3.h>

using testsupport::TempHome;

namespace {

struct Cell {
    QString type;    // office:value-type: string, float, date, ...
    QString text;    // as shown
    QString formula; // table:formula, empty for a value
    QString value;   // office:value or office:date-value: a number or date whatever the locale shows
};

using Sheet = QList<QList<Cell>>;

// Character data of a paragraph as OpenDocument reads it: every run of white
// space is one space (the writer's indentation included); spaces kept on
// purpose come as text:s.
void appendCollapsed(QString &paragraph, bool &spaceTail, QStringView text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r')) {
            if (!paragraph.isEmpty() && !spaceTail) {
                paragraph += QLatin1Char(' ');
                spaceTail = true;
            }
        } else {
            paragraph += c;
            spaceTail = false;
        }
    }
}

// The first table of a flat OpenDocument spreadsheet, row by row.
Sheet readSheet(const QString &path)
{
    Sheet sheet;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return sheet;
    QXmlStreamReader xml(&file);
    Cell cell;
    int repeat = 1;
    bool inCell = false;
    bool inParagraph = false;
    QString paragraph;
    bool spaceTail = false;
    int tables = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.qualifiedName();
        if (xml.isStartElement()) {
            const QXmlStreamAttributes a = xml.attributes();
            if (name == u"table:table" && ++tables > 1)
                break;
            if (name == u"table:table-row") {
                sheet.append(QList<Cell>());
            } else if (name == u"table:table-cell" || name == u"table:covered-table-cell") {
                inCell = true;
                cell = {a.value(QStringLiteral("office:value-type")).toString(), QString(),
                        a.value(QStringLiteral("table:formula")).toString(),
                        a.hasAttribute(QStringLiteral("office:value")) ? a.value(QStringLiteral("office:value")).toString()
                                                                       : a.value(QStringLiteral("office:date-value")).toString()};
                repeat = qMax(1, a.value(QStringLiteral("table:number-columns-repeated")).toInt());
            } else if (inCell && name == u"text:p") {
                inParagraph = true;
                paragraph.clear();
                spaceTail = false;
            } else if (inParagraph && name == u"text:s") {
                paragraph += QString(qMax(1, a.value(QStringLiteral("text:c")).toInt()), QLatin1Char(' '));
                spaceTail = false;
            } else if (inParagraph && name == u"text:tab") {
                paragraph += QLatin1Char('\t');
                spaceTail = false;
            } else if (inParagraph && name == u"text:line-break") {
                paragraph += QLatin1Char('\n');
                spaceTail = false;
            }
        } else if (xml.isCharacters() && inParagraph) {
            appendCollapsed(paragraph, spaceTail, xml.text());
        } else if (xml.isEndElement() && name == u"text:p" && inParagraph) {
            inParagraph = false;
            if (spaceTail)
                paragraph.chop(1);
            cell.text += (cell.text.isEmpty() ? QString() : QStringLiteral("\n")) + paragraph;
        } else if (xml.isEndElement() && (name == u"table:table-cell" || name == u"table:covered-table-cell")) {
            inCell = false;
            // Trailing empty cells repeated to the sheet's end say nothing.
            for (int i = 0; i < qMin(repeat, 64); ++i)
                sheet.last().append(cell);
        }
    }
    return sheet;
}

// Converts csv with the given separator and quote character (a character
// not in the file: quotes ignored) into a flat spreadsheet; its path, or an
// empty string with *error set.
QString convert(const QString &csv, char separator, char quote, const QString &profile, QString *error)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        *error = QStringLiteral("soffice not found (Debian package libreoffice-calc-nogui)");
        return QString();
    }
    const QString out = QFileInfo(csv).absolutePath() + QStringLiteral("/ods-%1-%2").arg(int(separator)).arg(int(quote));
    // Separator, quote, UTF-8, from line 1, standard columns, Polish, quoted
    // fields not forced to text, special numbers detected, ..., evaluate
    // formulas: the settings most eager to turn a cell into something else.
    const QString filter = QStringLiteral("CSV:%1,%2,76,1,,1045,false,true,false,false,false,-1,true")
                               .arg(int(separator))
                               .arg(int(quote));
    QProcess office;
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--infilter=") + filter, QStringLiteral("--convert-to"), QStringLiteral("fods"), QStringLiteral("--outdir"), out, csv});
    if (!office.waitForFinished(300000) || office.exitCode() != 0) {
        *error = QStringLiteral("soffice failed: ") + QString::fromLocal8Bit(office.readAll());
        return QString();
    }
    const QString result = out + QLatin1Char('/') + QFileInfo(csv).completeBaseName() + QStringLiteral(".fods");
    if (!QFileInfo::exists(result))
        *error = QStringLiteral("no spreadsheet written: ") + QString::fromLocal8Bit(office.readAll());
    return result;
}

bool exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        qWarning("%s", message);
    sqlite3_free(message);
    return ok;
}

// Item 1: identifiers a spreadsheet would read as numbers, plain values that
// only look like a formula start, and a full ownership record. Item 2:
// formula starts hidden every way the review found.
bool makeItems(const TempHome &home)
{
    if (!testsupport::makeDatabase(home))
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = true;
    for (const QString &statement : db::ownership::creationStatements())
        ok = ok && exec(db, statement.toUtf8().constData());
    ok = ok
        && exec(db, "INSERT INTO inw_data (id, nazwa, opis, marka, model, rozmiar, kolor, numer_ident, imei_1, "
                    "imei_2, mac_1, mac_2, mac_3) VALUES (1, 'Telefon', 'Zadzwoń: +48 600 123 456', '-', "
                    "'+48 600 123 456', '-5', '1,5', '0012345', '490154203237518', '35-209900-176148-1', "
                    "'00:1A:2B:3C:4D:5E', '001A2B3C4D5E', '2024-05-10')")
        && exec(db, "INSERT INTO inw_wlasnosc (data_id, data_zakupu, cena_grosze, sklep, gwarancja_do, status, "
                    "data_zdarzenia, numer_sprawy) VALUES (1, '2024-05-10', 129999, 'Sklep; \"Pod Lipą\"', "
                    "'2026-05-10', 1, '2026-11-03', 'RSD-123/26')")
        && exec(db, "INSERT INTO inw_data (id, nazwa, opis, marka, model, rozmiar, kolor, numer_ident, imei_1, "
                    "imei_2, mac_1, mac_2, mac_3) VALUES (2, char(0) || '=1+1', 'a,=2+2', 'a' || char(9) || '=3+3', "
                    "'a;=4+4', ' =5+5', '+6+6', 'x' || char(10) || '=7+7', '-A1', '@SUM(1)', "
                    "char(27) || '=8+8', 'b, -9*9', 'c' || char(13) || char(10) || '+HYPERLINK(\"x\")')");
    sqlite3_close(db);
    return ok;
}

} // namespace

class TestCsvSpreadsheet : public QObject {
    Q_OBJECT

private slots:
    void opensAsTheUserSeesIt_data()
    {
        QTest::addColumn<char>("separator");
        QTest::addColumn<char>("quote");
        QTest::newRow("semicolon, quotes") << ';' << '"';
        QTest::newRow("comma, quotes") << ',' << '"';
        QTest::newRow("tab, quotes") << '\t' << '"';
        QTest::newRow("semicolon, quotes ignored") << ';' << '|';
        QTest::newRow("comma, quotes ignored") << ',' << '|';
        QTest::newRow("tab, quotes ignored") << '\t' << '|';
    }

    void opensAsTheUserSeesIt()
    {
        QFETCH(char, separator);
        QFETCH(char, quote);
        TempHome home;
        QVERIFY(makeItems(home));
        const QString csv = home.path() + QStringLiteral("/eksport.csv");
        NALU_VERIFY_DONE(backup::writeCsv(home.dbPath(), {1, 2}, csv));
        QString error;
        const Sheet sheet = readSheet(convert(csv, separator, quote, home.path() + QStringLiteral("/lo"), &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(sheet.size() >= 3);

        for (int r = 0; r < sheet.size(); ++r) {
            for (int c = 0; c < sheet[r].size(); ++c)
                QVERIFY2(sheet[r][c].formula.isEmpty(), qPrintable(QStringLiteral("row %1 cell %2: %3 from \"%4\"").arg(r).arg(c).arg(sheet[r][c].formula, sheet[r][c].text)));
        }
        if (separator != ';' || quote != '"')
            return; // the columns are the file's own only under its own settings

        // Item 1, cell by cell, as the user sees it.
        const QList<Cell> &item = sheet[1];
        const QStringList header = backup::csvHeader();
        QCOMPARE(sheet[0].size() >= header.size(), true);
        const auto at = [&](const char *column) -> const Cell & {
            return item.at(header.indexOf(QString::fromUtf8(column)));
        };
        struct Expected {
            const char *column;
            const char *type;
            QString text; // a number or date: its value
        };
        const QString joiner(QChar(0x2060));
        const QList<Expected> expected = {
            {"Id", "float", "1"},
            {"Opis", "string", "Zadzwoń: +48 600 123 456"},
            {"Marka", "string", "-"},
            {"Numer seryjny", "string", joiner + "0012345"},
            {"IMEI 1", "string", joiner + "490154203237518"},
            {"IMEI 2", "string", joiner + "35-209900-176148-1"},
            {"MAC 1", "string", joiner + "00:1A:2B:3C:4D:5E"},
            {"MAC 2", "string", joiner + "001A2B3C4D5E"},
            {"MAC 3", "string", joiner + "2024-05-10"},
            {"Data zakupu", "date", "2024-05-10"},
            {"Cena (zł)", "float", "1299.99"},
            {"Sklep", "string", "Sklep; \"Pod Lipą\""},
            {"Gwarancja do", "date", "2026-05-10"},
            {"Status", "string", "skradziony"},
            {"Data zdarzenia", "date", "2026-11-03"},
            {"Numer sprawy", "string", "RSD-123/26"},
        };
        // Values that only look like a formula start carry no guard; a Polish
        // spreadsheet may still read a phone number or "-5" as a number.
        for (const char *column : {"Model", "Rozmiar"})
            QVERIFY2(!at(column).text.contains(QLatin1Char('\'')), qPrintable(at(column).text));
        for (const Expected &e : expected) {
            const Cell &cell = at(e.column);
            const QString got = cell.type == QLatin1String("string") ? cell.text : cell.value;
            QVERIFY2(cell.type == QLatin1String(e.type) && got == e.text,
                     qPrintable(QStringLiteral("%1: %2 \"%3\"").arg(QString::fromUtf8(e.column), cell.type, cell.text)));
        }
    }
};

QTEST_MAIN(TestCsvSpreadsheet)
#include "tst_csvspreadsheet.moc"
