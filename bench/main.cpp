// nalu_bench: measures the main window against floors taken in the same run
// and prints the table; a full run also keeps it in bench/README.md.
#include "bench/datagen.h"
#include "bench/cardbench.h"
#include "bench/heicbench.h"
#include "bench/floors.h"
#include "bench/report.h"
#include "bench/samples.h"
#include "bench/scenarios.h"
#include "storage/searchindex.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <cstdio>
#include <exception>
#include <memory>
#include <sqlite3.h>

namespace {

// How much is measured. runBench() fills it by position, so a member added or moved here has to be
// added or moved in both lists there too.
struct Plan {
    QList<int> sizes;
    int searchRuns, firstVisits, laterVisits, startupRuns, memoryRuns;
    int memorySize;
};

// Progress goes to stderr, so stdout carries the finished table and can be sent to a file without
// the messages.
void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// The English locale is named outright, so 10000 reads "10,000" whatever the system's language,
// and tables from different machines look alike.
QString count(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

// Megabytes of 10^6 bytes, the unit of the memory goal.
double mbOfKib(qint64 kib)
{
    // 146,484 KiB comes to 149,999,616 bytes, just under 150 MB.
    return double(kib) * 1024.0 / 1e6;
}

// Works in three stages: settle the plan from the options, prepare the data the chosen parts need,
// then run those parts one by one, each adding its rows to the table. The table is printed and
// saved at the end, so an exception on the way leaves no results.
int runBench(const QCommandLineParser &args)
{
    const bool quick = args.isSet(QStringLiteral("quick"));
    Plan plan = quick ? Plan{{10000, 100000}, 3, 3, 5, 3, 2, 100000}
                      : Plan{{10000, 100000, 1000000}, 7, 7, 11, 11, 3, 1000000};
    // --runs replaces the plan's counts, but not those of card, longname and heic, which go by
    // --quick alone. Later visits get 2n - 1, so --runs 4 gives 7: an odd number, with one sample
    // in the middle.
    if (args.isSet(QStringLiteral("runs"))) {
        const int runs = qMax(1, args.value(QStringLiteral("runs")).toInt());
        plan.searchRuns = plan.firstVisits = plan.startupRuns = plan.memoryRuns = runs;
        plan.laterVisits = runs * 2 - 1;
    }
    if (args.isSet(QStringLiteral("sizes"))) {
        plan.sizes.clear();
        for (const QString &size : args.value(QStringLiteral("sizes")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            plan.sizes << size.toInt();
    }
    QStringList only = args.value(QStringLiteral("only")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // With no --only each part is wanted. The names compared here are the ones listed in the help
    // text of --only in main().
    auto wanted = [&](const char *part) { return only.isEmpty() || only.contains(QLatin1String(part)); };

    QElapsedTimer total;
    total.start();
    const QString root = args.isSet(QStringLiteral("data")) ? args.value(QStringLiteral("data"))
                                                            : benchdata::defaultRoot();
    say(QStringLiteral("Bench data in %1").arg(root));
    const QStringList photos = benchdata::ensurePhotos(root, say);
    QMap<int, benchdata::Dataset> sets;
    // Cursor moves and start-up are measured at this one size, whatever --sizes says, so their
    // figures stay comparable between runs.
    const int mid = 100000;
    // Collects the sizes without duplicates before anything is generated. With --sizes 10000 in a
    // full run the list becomes 10000, 100000 and 1000000: the search's own, then the one for
    // cursor and start-up, then the one for memory. A part that reads sets[size] must have its
    // size added here, since the map would answer with an empty Dataset otherwise.
    QList<int> needed;
    if (wanted("search"))
        needed = plan.sizes;
    if ((wanted("cursor") || wanted("startup")) && !needed.contains(mid))
        needed << mid;
    if (wanted("memory") && !needed.contains(plan.memorySize))
        needed << plan.memorySize;
    for (int size : std::as_const(needed))
        sets[size] = benchdata::ensureDataset(root, size, photos, say);

    QVector<report::Row> rows;

    if (wanted("search")) {
        for (int size : std::as_const(plan.sizes)) {
            const benchdata::Dataset &set = sets[size];
            say(QStringLiteral("Search, %1 items").arg(count(size)));
            const QString selective = QString::fromLatin1(benchdata::kSelectiveText);
            // "wiertarka udarowa " lists every drill, "…w" only those of three
            // makers: the keystroke moves the cursor to another item.
            const QList<scenarios::SearchCase> cases = {
                {selective},
                {QString::fromLatin1(benchdata::kRareText)},
                {QStringLiteral("%")},
                {selective + QStringLiteral(" udarowa w"), true},
                {selective, false, true},
            };
            // Loaded once per list size and outside the timing; run() below measures the pass over
            // the buffer alone.
            const floors::FoldedTexts folded(set.dbPath);
            const QVector<scenarios::SearchFigures> measured = scenarios::measureSearch(set, cases, plan.searchRuns);
            // The same index is used for both lists, so measureSearch() has to return its figures
            // in the order of the cases.
            for (int at = 0; at < measured.size(); ++at) {
                const scenarios::SearchFigures &f = measured.at(at);
                const scenarios::SearchCase &c = cases.at(at);
                // Names the two special cases in the row's text. An empty string means a plain
                // search, and is also what decides below whether a second row is added.
                const QString how = c.changesCurrent ? QStringLiteral(", another item current")
                    : c.afterWrite                   ? QStringLiteral(" right after an edit saved")
                                                     : QString();
                const QString what = QStringLiteral("key to paint, search \"%1\"%2, %3 items → %4 %5")
                                         .arg(f.text, how, count(size), count(f.rows),
                                              f.rows == 1 ? QStringLiteral("row") : QStringLiteral("rows"));
                report::Row row;
                row.figure = what;
                row.unit = QStringLiteral("ms");
                row.samples = f.app;
                row.floor = f.floor.median();
                row.floorName = QStringLiteral("C API LIKE scan");
                row.goal = QStringLiteral("≤ 0.5×");
                // At a floor of 40 ms the search may take 20 ms and still meet the goal.
                row.met = row.ratio() <= 0.5;
                row.problem = f.problem;
                rows << row;
                if (!how.isEmpty()) {
                    // The details panel and the photos follow right after the
                    // list's paint; this is the key until they are shown too.
                    report::Row settled = row;
                    // Starts as a copy, so floor, unit and problem carry over. The goal speaks of
                    // the time until the paint, so here it is cleared and met is set to -1, which
                    // is neither yes nor no.
                    settled.figure = what + QStringLiteral(", until the details panel shows the item");
                    settled.samples = f.settled;
                    settled.goal.clear();
                    settled.met = -1;
                    rows << settled;
                }
                // The physical limit of a search that looks at every item; it
                // is the goal for a search that lists thousands.
                if (f.text.contains(QLatin1Char('%')) || f.text.contains(QLatin1Char('_')))
                    continue;
                // Texts with % or _ have been skipped by now, because memmem compares plain bytes
                // and would look for the signs themselves.
                Samples memmemRuns;
                for (int run = 0; run < plan.searchRuns; ++run)
                    memmemRuns.add(folded.run(f.text));
                report::Row limit;
                limit.figure = what + QStringLiteral(", against memory");
                limit.unit = QStringLiteral("ms");
                // The same samples as in the row above, set against a different floor.
                limit.samples = f.app;
                limit.floor = memmemRuns.median();
                limit.floorName = QStringLiteral("one memmem pass over %1 MB of folded texts")
                                      .arg(double(folded.bytes()) / 1e6, 0, 'f', 1);
                // Searches that list fewer than 1000 rows still show their ratio to the memory
                // pass, but are not judged by it.
                if (f.rows >= 1000) {
                    limit.goal = QStringLiteral("≤ 5×");
                    limit.met = limit.ratio() <= 5.0;
                }
                rows << limit;
            }
        }
    }

    if (wanted("cursor")) {
        say(QStringLiteral("Cursor move, %1 items").arg(count(mid)));
        const scenarios::CursorFigures f = scenarios::measureCursor(sets[mid], plan.firstVisits, plan.laterVisits);
        report::Row first;
        first.figure = QStringLiteral("cursor move to 12 photos, first visit");
        first.unit = QStringLiteral("ms");
        first.samples = f.first;
        first.floor = f.floor.median();
        first.floorName = QStringLiteral("turbojpeg %1, 1 thread").arg(f.factor);
        first.goal = QStringLiteral("≤ 1.2×");
        first.met = first.ratio() <= 1.2;
        first.problem = f.problem;
        // Copied from the first visit, so the row keeps the floor, unit and problem text. Its goal
        // is a fixed time, which is why met looks at the median and not at the ratio.
        report::Row later = first;
        later.figure = QStringLiteral("cursor move to 12 photos, later visits");
        later.samples = f.later;
        later.goal = QStringLiteral("≤ 20 ms");
        later.met = later.samples.median() <= 20;
        rows << first << later;
    }

    if (wanted("startup")) {
        say(QStringLiteral("Start-up, %1 items").arg(count(mid)));
        const benchdata::Dataset &set = sets[mid];
        floors::ListScan scan(set.dbPath);
        Samples app, bare, scanAll, floor;
        QList<QString> stepNames;
        QMap<QString, Samples> steps;
        QString problem;
        // These two results are thrown away, so that the measured starts find the files in the
        // system's cache already.
        scenarios::runChild(QStringLiteral("bare"), set.home); // the first start pays for the disk
        scenarios::runChild(QStringLiteral("startup"), set.home);
        // Bare window, full start and scan take turns within a round, so a busy moment on the
        // machine does not fall on one side alone.
        for (int run = 0; run < plan.startupRuns; ++run) {
            const scenarios::ChildResult b = scenarios::runChild(QStringLiteral("bare"), set.home);
            const scenarios::ChildResult s = scenarios::runChild(QStringLiteral("startup"), set.home);
            const double scanMs = scan.run(QStringLiteral("%"));
            bare.add(b.ms);
            scanAll.add(scanMs);
            // The floor is summed per round and its median taken from the sums. The two medians in
            // the row's text therefore need not add up to it: rounds of 100+30, 110+20 and 120+25
            // give a floor of 130, while the parts' medians are 110 and 25.
            floor.add(b.ms + scanMs);
            app.add(s.ms);
            for (const auto &step : s.steps) {
                // The map sorts by name, so this list keeps the steps in the order in which they
                // first appeared, and the table follows the course of the start.
                if (!stepNames.contains(step.first))
                    stepNames << step.first;
                steps[step.first].add(step.second);
            }
            // The first problem met is the one kept, and within a round the full start's comes
            // before the bare window's.
            if (problem.isEmpty())
                problem = !s.problem.isEmpty() ? s.problem : b.problem;
        }
        report::Row row;
        row.figure = QStringLiteral("start-up, %1 items, until the first paint").arg(count(mid));
        row.unit = QStringLiteral("ms");
        row.samples = app;
        row.floor = floor.median();
        row.floorName = QStringLiteral("bare window %1 ms + C API \"%\" %2 ms")
                            .arg(bare.median(), 0, 'f', 1)
                            .arg(scanAll.median(), 0, 'f', 1);
        row.goal = QStringLiteral("≤ 1.5×");
        row.met = row.ratio() <= 1.5;
        row.problem = problem;
        rows << row;
        // One row per step, so that a slower start names the step that grew.
        for (const QString &name : std::as_const(stepNames)) {
            // Without a floor or a goal: the step is there to be compared with the same step in
            // another run.
            report::Row step;
            step.figure = QStringLiteral("start-up step: %1").arg(name);
            step.unit = QStringLiteral("ms");
            step.samples = steps.value(name);
            rows << step;
        }
    }

    if (wanted("longtext")) {
        const int length = 300000;
        say(QStringLiteral("Long unbroken texts, %1 characters").arg(count(length)));
        // Uses the number of search runs, so --runs applies here as well.
        const scenarios::LongTextFigures f = scenarios::measureLongText(root, length, plan.searchRuns);
        report::Row row;
        row.figure = QStringLiteral("cursor move to a name and a description of %1 characters without a break")
                         .arg(count(length));
        row.unit = QStringLiteral("ms");
        row.samples = f.visit;
        row.floor = f.floor.median();
        row.floorName = QStringLiteral("two bare text boxes, wrapped anywhere");
        row.goal = QStringLiteral("≤ 2×");
        row.met = row.ratio() <= 2.0;
        row.problem = f.problem;
        rows << row;
    }

    if (wanted("memory")) {
        const benchdata::Dataset &set = sets[plan.memorySize];
        say(QStringLiteral("Memory, %1 items").arg(count(plan.memorySize)));
        Samples peak, bare;
        QString problem;
        int listed = 0;
        for (int run = 0; run < plan.memoryRuns; ++run) {
            // The peak of a process cannot be taken back down, so each sample comes from a child
            // of its own. In this process the datasets and the earlier parts would count too.
            const scenarios::ChildResult m = scenarios::runChild(QStringLiteral("memory"), set.home);
            const scenarios::ChildResult b = scenarios::runChild(QStringLiteral("bare"), set.home);
            peak.add(mbOfKib(m.hwmKb));
            bare.add(mbOfKib(b.hwmKb));
            // The row's text shows the number of items the last child reported, not the number
            // planned, so a list that came up short can be seen in the table.
            listed = m.rows;
            if (problem.isEmpty())
                problem = !m.problem.isEmpty() ? m.problem : b.problem;
        }
        report::Row row;
        row.figure = QStringLiteral("peak memory (VmHWM), %1 items listed").arg(count(listed));
        row.unit = QStringLiteral("MB");
        row.samples = peak;
        // For a million items with names of 30 bytes this is (8 + 30 + 8) * 1,000,000 bytes, or 46
        // MB. It is shown for comparison; the goal below is a fixed 150 MB.
        row.floor = double(floors::listedBytes(set.dbPath)) / 1e6;
        row.floorName = QStringLiteral("bytes of the listed columns");
        row.goal = QStringLiteral("≤ 150 MB");
        row.met = peak.median() <= 150;
        row.problem = problem;
        // What the search index holds beyond its texts (names as stored and
        // the folded texts), read here as the program reads it.
        report::Row index;
        {
            // The row is filled in if the database opens; otherwise index.figure stays empty, and
            // that is the sign further down to leave the row out. The index is released at the end
            // of the inner block, before the connection is closed.
            sqlite3 *handle = nullptr;
            if (sqlite3_open_v2(QFile::encodeName(set.dbPath).constData(), &handle, SQLITE_OPEN_READONLY, nullptr)
                == SQLITE_OK) {
                const std::unique_ptr<db::SearchIndex> read = db::SearchIndex::read(handle);
                index.figure = QStringLiteral("search index, %1 items: bytes beyond its %2 MB of text")
                                   .arg(count(qint64(read->size())))
                                   .arg(double(read->textBytes()) / 1e6, 0, 'f', 1);
                index.unit = QStringLiteral("MB");
                // A single sample, since this counts bytes and does not time anything. 20 MB of
                // overhead on 50 MB of text gives 0.4× and meets the goal.
                index.samples.add(double(read->overheadBytes()) / 1e6);
                index.floor = double(read->textBytes()) / 1e6;
                index.floorName = QStringLiteral("text held");
                index.goal = QStringLiteral("≤ 0.5×");
                index.met = index.ratio() <= 0.5;
            }
            sqlite3_close(handle);
        }
        report::Row ref;
        ref.figure = QStringLiteral("peak memory (VmHWM), bare window (for reference)");
        ref.unit = QStringLiteral("MB");
        ref.samples = bare;
        rows << row << ref;
        if (!index.figure.isEmpty())
            rows << index;
    }

    if (wanted("card")) {
        say(QStringLiteral("Item card, twelve photos"));
        const cardbench::Figures f = cardbench::measure(root, photos, quick ? 3 : 5);
        report::Row row;
        row.figure = QStringLiteral("item card PDF, twelve 12-megapixel photos");
        row.unit = QStringLiteral("ms");
        row.samples = f.card;
        row.floor = f.floor.median();
        row.floorName = QStringLiteral("turbojpeg decode to printed size + JPEG encode, 1 thread");
        row.goal = QStringLiteral("≤ 1.5×");
        row.met = row.ratio() <= 1.5;
        row.problem = f.problem;
        report::Row size;
        size.figure = QStringLiteral("item card PDF size, twelve 12-megapixel photos");
        size.unit = QStringLiteral("MB");
        size.samples.add(f.pdfMegabytes);
        size.goal = QStringLiteral("< 5 MB");
        // The test for more than 0 keeps a size that was not obtained from passing as a very small
        // file.
        size.met = f.pdfMegabytes > 0 && f.pdfMegabytes < 5;
        rows << row << size;
    }

    if (wanted("longname")) {
        // Both kinds are measured because text can be wrapped between words in one case and has to
        // be broken inside a word in the other.
        for (const bool unbroken : {false, true}) {
            const QString kind = unbroken ? QStringLiteral("unbroken name") : QStringLiteral("name of words");
            say(QStringLiteral("Item card, long %1").arg(kind));
            const QList<cardbench::LongName> names = cardbench::measureLongNames(root, {30000, 300000}, unbroken, quick ? 3 : 5);
            for (const cardbench::LongName &f : names) {
                report::Row row;
                row.figure = QStringLiteral("item card PDF, %1 of %2 characters").arg(kind, count(f.chars));
                row.unit = QStringLiteral("ms");
                row.samples = f.card;
                // Without floor samples the floor is 0. The goal below asks for a ratio above 0,
                // so a row whose ratio comes out as 0 is not counted as met.
                row.floor = f.floor.isEmpty() ? 0 : f.floor.median();
                row.floorName = unbroken ? QStringLiteral("QTextLayout of the same name once, breaking anywhere, lines drawn into a PDF")
                                         : QStringLiteral("QTextLayout of the same name once, lines drawn into a PDF");
                row.goal = QStringLiteral("≤ 2×");
                row.met = row.ratio() > 0 && row.ratio() <= 2;
                row.problem = f.problem;
                rows << row;
            }
            // Time per character of the longest name against that of the
            // shortest: 1× when the card grows in step with its name.
            if (names.size() >= 2 && names.front().problem.isEmpty() && names.back().problem.isEmpty()) {
                // front() and back() stand for the shortest and the longest name, so the lengths
                // passed to measureLongNames() must stay in rising order.
                const cardbench::LongName &small = names.front();
                const cardbench::LongName &large = names.back();
                report::Row growth;
                growth.figure = QStringLiteral("item card PDF, µs per character, %1 of %2 characters")
                                    .arg(kind, count(large.chars));
                growth.unit = QStringLiteral("µs");
                // Milliseconds for the whole card become microseconds per character. 30 ms for
                // 30,000 characters is 1 µs; 450 ms for 300,000 is 1.5 µs, a ratio of 1.5 that
                // just meets the goal. A card whose time grew with the square of the length would
                // show about 10×.
                for (double ms : large.card.values)
                    growth.samples.add(ms * 1000 / large.chars);
                growth.floor = small.card.median() * 1000 / small.chars;
                growth.floorName = QStringLiteral("the same for %1 characters").arg(count(small.chars));
                growth.goal = QStringLiteral("≤ 1.5×");
                growth.met = growth.ratio() <= 1.5;
                rows << growth;
            }
        }
    }

    if (wanted("heic")) {
        // Two separate measurements, each with its own files and its own floor, because an
        // embedded preview may spare the program work that the floor does in full.
        for (const bool previews : {false, true}) {
            say(previews ? QStringLiteral("HEIC photos with previews") : QStringLiteral("HEIC photos"));
            const heicbench::Figures f = heicbench::measure(root, previews, quick ? 3 : 5);
            const QString kind = previews ? QStringLiteral("twelve 12-megapixel HEIC photos with 320 px previews")
                                          : QStringLiteral("twelve 12-megapixel HEIC photos");
            report::Row first;
            first.figure = QStringLiteral("first visit, %1").arg(kind);
            first.unit = QStringLiteral("ms");
            first.samples = f.first;
            first.floor = f.floor.median();
            first.floorName = QStringLiteral("libheif decode of the twelve files to RGB, 1 thread");
            first.goal = QStringLiteral("≤ 1.2×");
            first.met = first.ratio() <= 1.2;
            first.problem = f.problem;
            // Built afresh and not copied from the first visit, so it has no floor, and a problem
            // is reported in the first row alone.
            report::Row later;
            later.figure = QStringLiteral("later visits, %1 (cached)").arg(kind);
            later.unit = QStringLiteral("ms");
            later.samples = f.later;
            later.goal = QStringLiteral("≤ 20 ms");
            // After a failed measurement there may be no samples; the check keeps that from
            // counting as a goal met.
            later.met = !f.later.isEmpty() && f.later.median() <= 20;
            rows << first << later;
        }
    }

    const QString label = args.value(QStringLiteral("label"));
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The three texts fill %1 to %3 in a single call, so a "%2" inside the label is left as it
    // stands and does not swallow the time. The seconds cover the making of test data too, as the
    // clock was started before it.
    QString section = QStringLiteral("## Latest run%1\n\n%2, %3 run (%4 s), on %5.\n\n")
                          .arg(label.isEmpty() ? QString() : QStringLiteral(": ") + label, when,
                               quick ? QStringLiteral("quick") : QStringLiteral("full"))
                          .arg(total.elapsed() / 1000)
                          .arg(report::machine());
    section += report::table(rows);
    std::printf("\n%s\n", section.toUtf8().constData());

    QDir().mkpath(root + QStringLiteral("/results"));
    // The time in the name keeps the results of earlier runs. In the label each stretch of other
    // characters becomes one hyphen, so "new index, v2" ends the name with "-new-index-v2" and
    // cannot add a folder to the path.
    const QString resultPath = root + QStringLiteral("/results/%1%2.md").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), label.isEmpty() ? QString() : QLatin1Char('-') + QString(label).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-")));
    report::writeLatest(resultPath, section);

    // --no-readme wins over everything else. A file named with --readme is written even after a
    // quick or partial run. With neither, the project's README is touched only by a full run with
    // no --only, --runs or --sizes, so a shortened run does not replace the complete table.
    const bool writeReadme = !args.isSet(QStringLiteral("no-readme"))
        && (args.isSet(QStringLiteral("readme")) || (!quick && only.isEmpty() && !args.isSet(QStringLiteral("runs")) && !args.isSet(QStringLiteral("sizes"))));
    if (writeReadme) {
        const QString readme = args.isSet(QStringLiteral("readme"))
            ? args.value(QStringLiteral("readme"))
            : QStringLiteral(NALU_BENCH_SOURCE_DIR "/README.md");
        if (report::writeLatest(readme, section))
            say(QStringLiteral("Table written to %1").arg(readme));
        else
            say(QStringLiteral("Could not write %1").arg(readme));
    }
    say(QStringLiteral("Also kept in %1").arg(resultPath));
    return 0;
}

} // namespace

// The environment is settled first, then the QApplication is made, then the options are read. The
// same program serves as its own child: with --child it does that one run and returns its exit
// code, without going into runBench().
int main(int argc, char *argv[])
{
    // Headless unless asked otherwise: the figures must not depend on a desktop.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A child run gets its home before Qt reads anything below it.
    for (int i = 1; i + 1 < argc; ++i) {
        // Looked for by hand because the parser needs the application object, which comes too late
        // for this. It matches "--home" followed by the folder as a separate argument; the loop
        // stops one short of the end, so argv[i + 1] is there.
        if (qstrcmp(argv[i], "--home") == 0)
            scenarios::pointHomeAt(QString::fromLocal8Bit(argv[i + 1]));
    }

    QApplication app(argc, argv);
    scenarios::setUpApplication();

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Benchmarks of the item list, the photo strip and the start-up."));
    args.addHelpOption();
    // child and home are declared like the others because process() ends the program on an option
    // it does not know. The value of home has been used already, in the loop above.
    args.addOptions({
        {QStringLiteral("quick"), QStringLiteral("10,000 and 100,000 items only, fewer runs.")},
        {QStringLiteral("runs"), QStringLiteral("Runs of each figure."), QStringLiteral("n")},
        {QStringLiteral("sizes"), QStringLiteral("List sizes for the search, e.g. 10000,1000000."), QStringLiteral("list")},
        {QStringLiteral("only"), QStringLiteral("Some of: search,cursor,startup,longtext,memory,card,longname,heic."), QStringLiteral("list")},
        {QStringLiteral("data"), QStringLiteral("Folder for the generated data (default: $NALU_BENCH_DATA or <temp>/nalu-bench)."), QStringLiteral("dir")},
        {QStringLiteral("label"), QStringLiteral("Name of the run in the table's heading."), QStringLiteral("text")},
        {QStringLiteral("readme"), QStringLiteral("Write the table into this README (a full run writes bench/README.md)."), QStringLiteral("file")},
        {QStringLiteral("no-readme"), QStringLiteral("Leave the README alone.")},
        {QStringLiteral("child"), QStringLiteral("Internal: one start-up or memory run."), QStringLiteral("mode")},
        {QStringLiteral("home"), QStringLiteral("Internal: HOME of a child run."), QStringLiteral("dir")},
    });
    // Prints the help or an error and exits here if the arguments call for it, before any data is
    // generated.
    args.process(app);

    // The benchmarks and their data preparation report trouble by throwing; here it becomes one
    // line on stderr and exit code 1.
    try {
        if (args.isSet(QStringLiteral("child")))
            return scenarios::childMain(args.value(QStringLiteral("child")));
        return runBench(args);
    } catch (const std::exception &e) {
        say(QStringLiteral("nalu_bench: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
}
