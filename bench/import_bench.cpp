// nalu_bench_import: importing a spreadsheet of 10,000 rows without photos
// against the floor of inserting the same rows (item and ownership record)
// through the SQLite C API in one transaction, in the same run; and 100,000
// rows run off the main thread as the window runs them, with the longest
// pause of the main thread's event loop and the growth of the resident
// memory while it runs.
//
// Each round measures floor, import, floor on fresh copies of the same empty
// database, and sets the import against the mean of the two floors beside it;
// the report gives the median of those ratios with their spread.
#include "core/paths.h"
#include "import/importrun.h"
#include "storage/database.h"
#include "storage/ownership.h"

#include <QCoreApplication>
#include <QDate>
#include "import/sheetreader.h"
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

namespace {

// The report texts in main() spell out "10,000 rows" and "100,000 rows", so a change to either
// constant needs those strings changed too.
constexpr int kRows = 10000;
constexpr int kLargeRows = 100000;

// The empty strings and zeros written out here are part of the comparison: main() checks that this
// insert leaves the same rows as the import. If the import starts to store another default, this
// statement has to follow.
const char *const kFloorItem = "INSERT INTO inw_data (osoba_id, rodzaj_id, nazwa, opis, numer_ident, marka, model, rozmiar, kolor, imei_1, "
                               "imei_2, mac_1, mac_2, mac_3) VALUES (0, ?1, ?2, ?3, ?4, ?5, ?6, '', ?7, '', '', '', '', '')";
// ?1 is the rowid of the item just inserted, ?2 an ISO date, ?3 the price as a whole number of
// grosze, and ?4 the shop.
const char *const kFloorOwnership = "INSERT INTO inw_wlasnosc (data_id, data_zakupu, cena_grosze, sklep, gwarancja_do, status, data_zdarzenia, "
                                    "numer_sprawy, uwagi) VALUES (?1, ?2, ?3, ?4, NULL, 0, NULL, '', '')";

// Flushed after each line, so that progress shows at once even when the output goes to a pipe or a
// file.
void say(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the mean of
// the middle two: 1, 2, 4, 9 gives 3. No samples give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2]
                              : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One row in the form the floor binds it: UTF-8 bytes, an ISO date and the price in grosze. The
// conversions are done before the clock starts, so the floor pays for SQLite's work alone.
struct Row {
    QByteArray nazwa, opis, serial, marka, model, kolor, data, sklep;
    qint64 grosze;
};

// The row depends on i and nothing else, which is what lets the CSV and the floor's rows agree.
// For i = 1234: serial SN-1001234, brand 1234 % 5 = 4 "Żubr", model M70, colour 1234 % 4 = 2
// "zielony", "Sklep 12" and 1000 + 1234 * 7 = 9638 grosze.
Row rowAt(int i)
{
    static const char *const brands[] = {"Bosch", "Makita", "Samsung", "Kross", "Żubr"};
    static const char *const colours[] = {"czarny", "biały", "zielony", "niebieski"};
    Row r;
    r.nazwa = "Wiertarka udarowa nr " + QByteArray::number(i);
    r.opis = "Opis przedmiotu " + QByteArray::number(i) + ", kupiony w sklepie; z gwarancją";
    r.serial = "SN-" + QByteArray::number(1000000 + i);
    r.marka = brands[i % 5];
    r.model = "M" + QByteArray::number(i % 97);
    r.kolor = colours[i % 4];
    r.data = QDate(2020, 1, 1).addDays(i % 1500).toString(Qt::ISODate).toUtf8();
    r.sklep = "Sklep " + QByteArray::number(i % 13);
    r.grosze = 1000 + i * 7;
    return r;
}

// The CSV the import reads: Polish headers, ';', dates as DD.MM.RRRR and
// prices with a decimal comma, as a spreadsheet in Polish settings writes.
void writeCsv(const QString &path, int rows)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("Nazwa;Opis;Nr seryjny;Marka;Model;Kolor;Data zakupu;Cena;Sklep\r\n");
    for (int i = 0; i < rows; ++i) {
        const Row r = rowAt(i);
        const QDate d = QDate::fromString(QString::fromUtf8(r.data), Qt::ISODate);
        // The description is quoted because it contains a ';', which would otherwise split it into
        // two cells. The price is put together from whole numbers: 9638 becomes "96,38", and 1007
        // becomes "10,07", where the padding keeps it from reading "10,7".
        f.write(r.nazwa + ';' + '"' + r.opis + '"' + ';' + r.serial + ';' + r.marka + ';' + r.model + ';' + r.kolor
                + ';' + d.toString(QStringLiteral("dd.MM.yyyy")).toUtf8() + ';'
                + QByteArray::number(r.grosze / 100) + ',' + QByteArray::number(r.grosze % 100).rightJustified(2, '0')
                + ';' + r.sklep + "\r\n");
    }
}

// QFile::copy() refuses to overwrite, so the target goes first. The journal goes with it, because
// SQLite could take one left by an earlier database as belonging to the new copy and roll it back
// into that.
bool fresh(const QString &templ, const QString &target)
{
    QFile::remove(target);
    QFile::remove(target + QStringLiteral("-journal"));
    return QFile::copy(templ, target);
}

// The processor time of the calling thread (user and system), in ms: on a
// loaded machine it says more than the clock about the work itself.
double threadCpuMs()
{
    rusage usage{};
    // RUSAGE_THREAD is Linux's own and counts the calling thread alone, so work handed to another
    // thread does not appear in the figure.
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Opening, committing and closing the database all fall inside the measured time. cpuMs receives
// the processor time of the same stretch, the return value is the time by the clock.
double floorMs(const QString &dbPath, const std::vector<Row> &rows, double *cpuMs)
{
    const double cpu0 = threadCpuMs();
    QElapsedTimer t;
    t.start();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // One transaction around all the rows. Without it each insert would commit by itself and the
    // floor would mostly measure waiting for the disk.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *item = nullptr;
    sqlite3_stmt *own = nullptr;
    sqlite3_prepare_v2(db, kFloorItem, -1, &item, nullptr);
    sqlite3_prepare_v2(db, kFloorOwnership, -1, &own, nullptr);
    for (const Row &r : rows) {
        // A statement that has been stepped must be reset before new values can be bound to it. On
        // the first pass the reset does nothing.
        sqlite3_reset(item);
        sqlite3_bind_int64(item, 1, 0);
        // The order has to match ?2 to ?7 of kFloorItem, since i counts up from 2 along this
        // array.
        const QByteArray *texts[] = {&r.nazwa, &r.opis, &r.serial, &r.marka, &r.model, &r.kolor};
        int i = 2;
        for (const QByteArray *b : texts)
            sqlite3_bind_text(item, i++, b->constData(), int(b->size()), SQLITE_STATIC);
        if (sqlite3_step(item) != SQLITE_DONE)
            say(QStringLiteral("floor insert failed: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
        sqlite3_reset(own);
        // Has to be read before the ownership insert below is stepped, as that insert sets a last
        // rowid of its own.
        sqlite3_bind_int64(own, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_text(own, 2, r.data.constData(), int(r.data.size()), SQLITE_STATIC);
        sqlite3_bind_int64(own, 3, r.grosze);
        sqlite3_bind_text(own, 4, r.sklep.constData(), int(r.sklep.size()), SQLITE_STATIC);
        sqlite3_step(own);
    }
    // Both statements must be finalized before sqlite3_close(), which refuses to close a
    // connection that still has open ones.
    sqlite3_finalize(item);
    sqlite3_finalize(own);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    *cpuMs = threadCpuMs() - cpu0;
    return double(t.nsecsElapsed()) / 1e6;
}

// Every row of every table of the file, each value with its type, so that
// the floor's database and the import's can be compared.
QByteArray contents(const QString &dbPath)
{
    // Tables are taken by name and rows by rowid, so two databases with the same rows give the
    // same bytes. A value is written as type, colon, text and a separator: the number 5 gives
    // "1:5", the text "5" gives "3:5" and NULL gives "5:", so a value stored with the wrong type
    // shows up as a difference.
    QByteArray out;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<QByteArray> tables;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QByteArray &table : tables) {
        out += "table " + table + '\n';
        sqlite3_prepare_v2(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // Asked before the value is read as text, because that conversion can change what
                // SQLite reports as the type.
                const int type = sqlite3_column_type(st, c);
                out += QByteArray::number(type) + ':';
                if (type != SQLITE_NULL)
                    out += QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                      sqlite3_column_bytes(st, c));
                out += '\x1f';
            }
            out += '\n';
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Picks the number out of a line such as "VmRSS:   51200 kB", which gives 51200. Where /proc has
// no such line the result is 0.
qint64 rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

import::Settings settingsFor(const QString &csv){
    import::Settings s;
// The steps build on each other: the detected source is needed to read the headers, and the
// headers are needed for the mapping.
s.path = csv;
s.source = import::detect(csv);
s.mapping = import::mapHeaders(import::readHead(csv, s.source, 0).headers);
return s;
} // namespace

// The run off the main thread, as the window runs it: the main thread turns
// its event loop with a 10 ms timer; the longest gap between its ticks and
// the largest resident memory seen are kept.
struct Threaded {
    // ms runs from before the watcher is set up until the event loop ends. rssGrowthKb is the
    // highest reading less the one taken at the start, so it leaves out what the process held
    // already.
    double ms = 0;
    double longestPauseMs = 0;
    qint64 rssGrowthKb = 0;
    int items = 0;
};

Threaded runThreaded(const import::Settings &s)
{
    Threaded out;
    const qint64 before = rssKb();
    std::atomic<qint64> peak{before};
    QElapsedTimer t;
    t.start();
    QFutureWatcher<import::Report> watcher;
    QEventLoop loop;
    // Connected before setFuture(), so that a very short run cannot finish unnoticed and leave
    // loop.exec() waiting.
    QObject::connect(&watcher, &QFutureWatcher<import::Report>::finished, &loop, &QEventLoop::quit);
    QTimer tick;
    QElapsedTimer gap;
    gap.start();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The gap is measured from tick to tick, so an idle loop shows about 10 ms here and not 0.
        // What lies above that is time the main thread was kept from its events.
        out.longestPauseMs = std::max(out.longestPauseMs, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
        peak = std::max(peak.load(), rssKb());
    });
    tick.start(10);
    import::Control control;
    // A second place to read the memory, besides the tick: it catches growth at the moments the
    // import reports progress. peak is atomic because the two can be on different threads.
    control.progress = [&peak](double) { peak = std::max(peak.load(), rssKb()); };
    // The lambda holds references to s and control. That holds good because loop.exec() does not
    // return before the run has finished.
    watcher.setFuture(QtConcurrent::run([&s, &control] { return import::run(s, control); }));
    loop.exec();
    out.ms = double(t.nsecsElapsed()) / 1e6;
    out.items = watcher.result().items;
    out.rssGrowthKb = peak - before;
    return out;
}

} // namespace

// Sets up a home folder, an empty template database and the CSV, then measures the rounds, and
// last the two runs off the main thread. A row mismatch or a short import is reported as a line of
// text; the exit code stays 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The first argument is the number of rounds. Text that is not a number reads as 0 and is
    // raised to 1, so the medians and the min and max below have at least one sample.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir work;
    // Set before the first nalu:: path is asked for, so that the paths are worked out with the
    // temporary home in place.
    qputenv("HOME", QFile::encodeName(work.path()));
    QDir().mkpath(nalu::fotoDir());
    const QString templ = work.filePath(QStringLiteral("empty.db"));
    {
        // The connection and its query live in this block because removeDatabase() below needs
        // them gone; otherwise Qt warns that the connection is still in use.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        if (!CreateDatabase(c, templ)) {
            say(QStringLiteral("cannot create the database"));
            return 1;
        }
        c.setDatabaseName(templ);
        c.open();
        QSqlQuery q(c);
        // As the program's start leaves the file: every table of its own there.
        for (const QString &statement : db::ownership::creationStatements() + db::ownership::laterCreationStatements())
            q.exec(statement);
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));

    const QString csv = work.filePath(QStringLiteral("lista.csv"));
    writeCsv(csv, kRows);
    // Built once and ahead of the rounds, so that making the texts is not part of the floor's
    // time. The floor binds them without copying, so the vector must stay unchanged while
    // floorMs() runs.
    std::vector<Row> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back(rowAt(i));
    const import::Settings s = settingsFor(csv);
    const QString db = nalu::databasePath();

    std::vector<double> ratios, imports, floors, checks, reads, cpuRatios, cpuImports, cpuFloors;
    for (int round = 0; round < rounds; ++round) {
        fresh(templ, db);
        double c1 = 0;
        double c2 = 0;
        const double f1 = floorMs(db, rows, &c1);
        // Read now, since the next fresh() replaces the floor's database with an empty one.
        const QByteArray floorRows = contents(db);
        fresh(templ, db);
        // The clocks stop right after import::run(), before contents() reads the database, so the
        // comparison costs the import nothing.
        const double cpu0 = threadCpuMs();
        QElapsedTimer t;
        t.start();
        const import::Report r = import::run(s);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const double cpuMs = threadCpuMs() - cpu0;
        // The floor does the same work: it must leave the same rows.
        if (contents(db) != floorRows)
            say(QStringLiteral("round %1: the floor's database and the import's hold different rows").arg(round));
        else if (round == 0)
            say(QStringLiteral("the floor's database and the import's hold the same rows"));
        fresh(templ, db);
        const double f2 = floorMs(db, rows, &c2);
        // Its parts: reading the file alone, and reading with every check.
        t.restart();
        {
            // Reads to the end and drops the cells: the share of the import's time that goes into
            // reading the file.
            std::unique_ptr<import::RowSource> source = import::openSource(s.path, s.source);
            QStringList cells;
            while (source->next(&cells)) {
            }
        }
        reads.push_back(double(t.nsecsElapsed()) / 1e6);
        fresh(templ, db);
        t.restart();
        import::analyse(s);
        checks.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r.items != kRows)
            say(QStringLiteral("the import stored %1 rows of %2").arg(r.items).arg(kRows));
        imports.push_back(ms);
        floors.push_back(f1);
        floors.push_back(f2);
        // With floors of 40 and 60 ms and an import of 75 ms the ratio is 75 / 50 = 1.5. Using the
        // floors on both sides of the import evens out a machine that slows down or speeds up
        // during the round.
        ratios.push_back(ms / ((f1 + f2) / 2));
        cpuImports.push_back(cpuMs);
        cpuFloors.push_back(c1);
        cpuFloors.push_back(c2);
        cpuRatios.push_back(cpuMs / ((c1 + c2) / 2));
    }
    say(QStringLiteral("10,000 rows, %1 rounds: import median %2 ms, floor median %3 ms; ratio median %4 "
                       "(min %5, max %6)")
            .arg(rounds)
            .arg(median(imports), 0, 'f', 1)
            .arg(median(floors), 0, 'f', 1)
            .arg(median(ratios), 0, 'f', 2)
            .arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 2)
            .arg(*std::max_element(ratios.begin(), ratios.end()), 0, 'f', 2));
    say(QStringLiteral("  processor time of the thread: import median %1 ms, floor median %2 ms; ratio median %3 "
                       "(min %4, max %5)")
            .arg(median(cpuImports), 0, 'f', 1)
            .arg(median(cpuFloors), 0, 'f', 1)
            .arg(median(cpuRatios), 0, 'f', 2)
            .arg(*std::min_element(cpuRatios.begin(), cpuRatios.end()), 0, 'f', 2)
            .arg(*std::max_element(cpuRatios.begin(), cpuRatios.end()), 0, 'f', 2));
    say(QStringLiteral("  of which: reading the file %1 ms, reading with every check (nothing stored) %2 ms")
            .arg(median(reads), 0, 'f', 1)
            .arg(median(checks), 0, 'f', 1));

    // The small run goes first, so memory the process keeps from the large one cannot hide its
    // growth.
    fresh(templ, db);
    const Threaded small = runThreaded(s);
    const QString large = work.filePath(QStringLiteral("duza.csv"));
    writeCsv(large, kLargeRows);
    fresh(templ, db);
    const Threaded big = runThreaded(settingsFor(large));
    say(QStringLiteral("off the main thread: 10,000 rows %1 ms, longest event-loop pause %2 ms, memory +%3 KiB; "
                       "100,000 rows (%4 stored) %5 ms, longest pause %6 ms, memory +%7 KiB")
            .arg(small.ms, 0, 'f', 0)
            .arg(small.longestPauseMs, 0, 'f', 1)
            .arg(small.rssGrowthKb)
            .arg(big.items)
            .arg(big.ms, 0, 'f', 0)
            .arg(big.longestPauseMs, 0, 'f', 1)
            .arg(big.rssGrowthKb));
    return 0;
}
