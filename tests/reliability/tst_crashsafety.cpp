// The program killed in the middle of its writes: a helper process saves, adds
// and deletes items and runs the photo commands through the program's own
// storage code, and is killed with SIGKILL at seeded random moments. After
// every kill the database must open, pass its integrity check and hold, for
// the command that was cut, either its old or its new state, and for every
// command before it the new one; every photo record must name its file. Part
// files of copies cut short are cleared by the next photo command on their
// folder and by the start-up; a new item never takes over a folder left
// behind, which is moved aside instead. Ownership records are whole and of
// one write; every document record names its file in dok/<id>.
//
// NALU_SEED=<n> or NALU_SEED=random picks the kill moments; NALU_CRASH_ROUNDS=<n>
// the number of kills.

#include "generationvalue.h"
#include "sessiontools.h"

#include "itemfolder/itemfolder.h"
#include "ownership/documentstore.h"
#include "photos/photofolder.h"
#include "storage/database.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <map>
#include <optional>
#include <set>

using testsupport::TempHome;

namespace {

// Checks crash recovery with an expected state kept beside the database. Each round of the one
// test runs the helper on the same database, kills it after a random delay, and replays the new
// journal lines onto the model. The database is then read into a second Stored, and compare
// accepts it only if it equals the model with or without the command that was cut. The model takes
// over whichever state was found, so the rounds build on each other and one undetected error would
// show up later. After the last round the start-up clearing runs in this process and the records
// are read once more.
constexpr quint64 kFixedSeed = 7301;
constexpr int kDefaultRounds = 30;

using reliability::generationValue;
// Indexed by the same number that is passed to generationValue, so the SELECT in readStored must
// list its columns in this order.
const auto &kColumns = reliability::kGenerationColumns;

// One command as the helper announced it in the journal before running it. picture is the source
// path for photo commands and doc-add, but for doc-remove it is the stored name of the document.
// For add, the id of the new item is not known here; it comes from the finishing line or from the
// database.
struct Command {
    quint64 number = 0;
    QString name;
    qint64 item = 0;
    int slot = 0;
    quint64 generation = 0;
    QString picture;
};

using SlotKey = std::pair<qint64, int>;

// Used both for what must be stored (the model) and for what was read back. The two are compared
// with the maps' own equality, so an item without documents must have no entry in documents at
// all, not an empty inner map. Files are held as digests, so a record naming an existing file with
// the wrong or half-copied content still counts as a difference.
struct Stored {
    std::map<qint64, quint64> items;                           // id -> generation
    std::map<SlotKey, QByteArray> photos;                      // (item, slot) -> digest of the file its record names
    std::map<qint64, quint64> owners;                          // item -> generation of its ownership record
    std::map<qint64, std::map<QString, QByteArray>> documents; // item -> name -> digest of its file
};

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home;
    // Keyed by full source path and filled for the PDFs as well as the pictures. apply looks up
    // here what a finished copy must contain, so every source file a command can name needs an
    // entry.
    std::map<QString, QByteArray> pictureDigests;
    // Numbers the planted files so that no two share a name, and is reported at the end of the
    // test.
    int plantedParts = 0;

    // Fills the database with items 1 to 5, all of generation 0, and the model with the same, then
    // creates the source files the commands copy from. Returns false as soon as a needed write has
    // failed; the model is only meaningful when it returns true.
    bool prepareData(Stored &model)
    {
        // The names under which makeDatabase receives the values; position c here must be the
        // column index given to generationValue, or the first readStored would report the row as
        // damaged.
        static const char *const columns[] = {"nazwa", "opis", "marka", "model", "rozmiar", "kolor",
                                              "numer_ident", "imei_1", "imei_2", "mac_1", "mac_2", "mac_3"};
        testsupport::TestData data;
        for (int id = 1; id <= 5; ++id) {
            testsupport::TestItem item;
            item.id = id;
            // Each column gets its own length, 100 for the first up to 111 for the twelfth. The
            // length is written into the value itself, which is how readStored can rebuild it
            // later.
            for (int c = 0; c < 12; ++c)
                item.columns.insert(QLatin1String(columns[c]), generationValue(0, c, 100 + c));
            data.items << item;
            model.items[id] = 0;
        }
        bool ok = testsupport::makeDatabase(*home, data);

        // What copies killed half-way in an earlier run would have left.
        for (int id = 1; ok && id <= 5; ++id)
            ok = plantPartFile(id);

        // Pictures with names in common, and some large enough that copying
        // them takes a while.
        QRandomGenerator rng(99);
        const struct {
            const char *path;
            int w, h;
            const char *format;
        } pictures[] = {
            {"a/foto.png", 900, 700, "PNG"},
            {"b/foto.png", 40, 30, "PNG"},
            {"c/foto.png", 600, 600, "PNG"},
            {"a/zdjęcie 1.bmp", 500, 400, "BMP"},
            {"b/.ukryte.png", 20, 20, "PNG"},
            {"c/O'Brien.png", 64, 64, "PNG"},
        };
        for (const auto &p : pictures) {
            QImage image(p.w, p.h, QImage::Format_RGB32);
            for (int y = 0; y < p.h; ++y) {
                auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
                for (int x = 0; x < p.w; ++x)
                    line[x] = rng.generate();
            }
            // The folder part keeps the three sources apart although two are called foto.png;
            // copied into one item's folder, they would compete for the same name.
            const QString path = home->path() + QStringLiteral("/obrazy/") + QString::fromUtf8(p.path);
            QDir().mkpath(QFileInfo(path).absolutePath());
            ok = ok && image.save(path, p.format);
            pictureDigests[path] = reliability::fileDigest(path);
        }
        // Documents: PDFs, one large enough that copying it takes a while.
        for (int i = 0; i < 3; ++i) {
            const QString path = home->path() + QStringLiteral("/dokumenty/paragon %1.pdf").arg(i % 2);
            // The first two rounds of the loop write paragon 0.pdf and paragon 1.pdf with about
            // 1000 and 2000 bytes of filler. For i == 2 the path would be paragon 0.pdf again (2 %
            // 2 = 0), so the 3 MiB file gets its own name here.
            const QString unique = i == 2 ? home->path() + QStringLiteral("/dokumenty/faktura.pdf") : path;
            QByteArray bytes = "%PDF-1.4\n% ";
            bytes += QByteArray(i == 2 ? 3 << 20 : 1000 * (i + 1), char('a' + i));
            bytes += "\n%%EOF\n";
            QDir().mkpath(QFileInfo(unique).absolutePath());
            QFile f(unique);
            ok = ok && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
            f.close();
            pictureDigests[unique] = reliability::fileDigest(unique);
        }
        return ok;
    }

    // Leaves a 4096-byte file that looks like an interrupted copy in the item's photo folder,
    // creating the folder if needed. The counter is padded to three digits, so the first file is
    // .nalu-Cut001.
    bool plantPartFile(qint64 item)
    {
        const QString folder = home->fotoDir() + QLatin1Char('/') + QString::number(item);
        QFile part(folder + QStringLiteral("/.nalu-Cut%1").arg(++plantedParts, 3, 10, QLatin1Char('0')));
        return QDir().mkpath(folder) && part.open(QIODevice::WriteOnly) && part.write(QByteArray(4096, 'x')) == 4096;
    }

    // The part files under the photo folder, and any entry there that is
    // neither an item's folder, the placeholder nor a folder moved aside.
    QStringList partFilesAndStrangers(QStringList *strangers)
    {
        // The minus sign is allowed because item ids are signed. A name only counts as an item's
        // folder if the entry is also a directory; a plain file called 5 would be reported as a
        // stranger.
        static const QRegularExpression itemFolder(QStringLiteral("^-?\\d+$"));
        // Matches for example 12.poprzedni-2024-05-01, and with a counter at the end
        // 12.poprzedni-2024-05-01-2.
        static const QRegularExpression asideFolder(QStringLiteral("^-?\\d+\\.poprzedni-\\d{4}-\\d\\d-\\d\\d(-\\d+)?$"));
        QStringList parts;
        // Hidden entries must be listed, since part files start with a dot. One lying directly in
        // the photo folder, outside any item's folder, ends up among the strangers.
        const QFileInfoList entries = QDir(home->fotoDir()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QString name = entry.fileName();
            if (itemFolder.match(name).hasMatch() && entry.isDir()) {
                const QStringList inside = QDir(entry.filePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
                for (const QString &file : inside) {
                    if (itemfolder::isPartFileName(file))
                        parts << name + QLatin1Char('/') + file;
                }
            } else if (name != QLatin1String("nofo.png") && !(asideFolder.match(name).hasMatch() && entry.isDir())) {
                *strangers << name;
            }
        }
        return parts;
    }

    // Reads a line of the form "B number name item slot generation picture". Returns nothing for
    // any other line, including a begin line with fewer than seven fields, so the caller can try
    // it as a finishing line.
    static std::optional<Command> parseBegin(const QString &line)
    {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 7 || parts[0] != QLatin1String("B"))
            return std::nullopt;
        Command c;
        c.number = parts[1].toULongLong();
        c.name = parts[2];
        c.item = parts[3].toLongLong();
        c.slot = parts[4].toInt();
        c.generation = parts[5].toULongLong();
        // The picture is the rest of the line, joined again with the spaces the split removed:
        // paths such as "paragon 1.pdf" contain them.
        c.picture = parts.mid(6).join(QLatin1Char(' '));
        return c;
    }

    // Applies a command the helper finished to what the database must hold.
    void apply(Stored &model, const Command &c, qint64 resultItem, const QString &storedName = QString())
    {
        if (c.name == QLatin1String("own-save")) {
            model.owners[c.item] = c.generation;
        } else if (c.name == QLatin1String("doc-add")) {
            model.documents[c.item][storedName] = pictureDigests[c.picture];
        } else if (c.name == QLatin1String("doc-remove")) {
            // Here picture holds the stored name. Once the last document is gone the item's entry
            // goes too, because readStored makes entries only for items that have a document and
            // an empty map would compare as different.
            model.documents[c.item].erase(c.picture);
            if (model.documents[c.item].empty())
                model.documents.erase(c.item);
        } else if (c.name == QLatin1String("add")) {
            model.items[resultItem] = c.generation;
        } else if (c.name == QLatin1String("save")) {
            // Sets the generation whether or not the item was known. A save writes all twelve
            // columns with one generation, which is why a single number per item is enough.
            model.items[c.item] = c.generation;
        } else if (c.name == QLatin1String("delete")) {
            // Deleting an item must take its ownership record, documents and photos along. If the
            // program left one of them behind, readStored would already report it as having
            // outlived the item.
            model.items.erase(c.item);
            model.owners.erase(c.item);
            model.documents.erase(c.item);
            // erase returns the next iterator, so the loop only advances by itself when it keeps
            // an entry; advancing an erased one would be undefined.
            for (auto it = model.photos.begin(); it != model.photos.end();) {
                if (it->first.first == c.item)
                    it = model.photos.erase(it);
                else
                    ++it;
            }
        } else if (c.name == QLatin1String("photo-add") || c.name == QLatin1String("photo-replace")) {
            // Adding and replacing have the same result in the model, because photos are keyed by
            // item and slot and the new digest overwrites the old one.
            model.photos[{c.item, c.slot}] = pictureDigests[c.picture];
        } else if (c.name == QLatin1String("photo-delete")) {
            model.photos.erase({c.item, c.slot});
        }
    }

    // Reads the database as it is after a kill; a fault is returned as text.
    QString readStored(Stored &actual)
    {
        QString fault;
        {
            // A named connection of its own, opened after the helper is dead. If the kill left a
            // journal that needs rolling back, SQLite does so on the first read here, so
            // everything below sees the recovered state.
            QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash-check"));
            check.setDatabaseName(home->dbPath());
            if (!check.open())
                fault = QStringLiteral("the database does not open: ") + check.lastError().text();
            QSqlQuery q(check);
            q.setForwardOnly(true);
            // SQLite answers with the single row "ok" when it finds nothing wrong; any other text
            // is the first problem found and goes into the message. From here on each step runs
            // only while fault is empty, so the first fault is the one returned.
            if (fault.isEmpty() && (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next() || q.value(0).toString() != QStringLiteral("ok")))
                fault = QStringLiteral("integrity check: ") + q.value(0).toString() + q.lastError().text();
            if (fault.isEmpty() && !q.exec(QStringLiteral("SELECT id, nazwa, opis, marka, model, rozmiar, kolor, "
                                                          "numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3 FROM inw_data")))
                fault = QStringLiteral("items unreadable: ") + q.lastError().text();
            // The head of every generated value: generation, column name and length, as in
            // g7|opis|101|. It is the information needed to build the full expected text again.
            static const QRegularExpression header(QStringLiteral("^g(\\d+)\\|([a-z_0-9]+)\\|(\\d+)\\|"));
            while (fault.isEmpty() && q.next()) {
                const qint64 id = q.value(0).toLongLong();
                std::optional<quint64> rowGeneration;
                for (int c = 0; c < 12 && fault.isEmpty(); ++c) {
                    const QString value = q.value(c + 1).toString();
                    const QRegularExpressionMatch m = header.match(value);
                    if (!m.hasMatch()) {
                        fault = QStringLiteral("item %1: %2 is not a whole value: %3").arg(id).arg(QLatin1String(kColumns[c]), value.left(40));
                        break;
                    }
                    const quint64 generation = m.captured(1).toULongLong();
                    // Rebuilds the value from its own head and compares all of it. A text cut
                    // after the head still matches the pattern but not the rebuilt value, and the
                    // column name catches a value that landed in the wrong column.
                    if (value != generationValue(generation, c, m.captured(3).toInt()) || m.captured(2) != QLatin1String(kColumns[c]))
                        fault = QStringLiteral("item %1: %2 is cut or damaged (%3 characters)").arg(id).arg(QLatin1String(kColumns[c])).arg(value.size());
                    else if (rowGeneration && *rowGeneration != generation)
                        fault = QStringLiteral("item %1 mixes the writes %2 and %3").arg(id).arg(*rowGeneration).arg(generation);
                    rowGeneration = generation;
                }
                actual.items[id] = rowGeneration.value_or(0);
            }
            if (fault.isEmpty() && !q.exec(QStringLiteral("SELECT id, data_id, image_order, filename FROM inw_images")))
                fault = QStringLiteral("photo records unreadable: ") + q.lastError().text();
            while (fault.isEmpty() && q.next()) {
                const qint64 item = q.value(1).toLongLong();
                const int slot = q.value(2).toInt();
                const QString name = q.value(3).toString();
                const QString path = home->fotoDir() + QLatin1Char('/') + QString::number(item) + QLatin1Char('/') + name;
                // Relies on the items having been read first; the same holds for the ownership and
                // document checks below.
                if (!actual.items.count(item))
                    fault = QStringLiteral("photo record %1 belongs to item %2, which is gone").arg(q.value(0).toLongLong()).arg(item);
                else if (name.isEmpty() || name.contains(QLatin1Char('/')) || !QFileInfo(path).isFile())
                    fault = QStringLiteral("photo record %1 (item %2, slot %3) names %4, which is not in the item's folder")
                                .arg(q.value(0).toLongLong())
                                .arg(item)
                                .arg(slot)
                                .arg(name);
                else if (actual.photos.count({item, slot}))
                    fault = QStringLiteral("item %1 has two records for slot %2").arg(item).arg(slot);
                else
                    actual.photos[{item, slot}] = reliability::fileDigest(path);
            }
            if (fault.isEmpty() && !q.exec(QStringLiteral("SELECT data_id, sklep, cena_grosze, uwagi FROM inw_wlasnosc")))
                fault = QStringLiteral("ownership rows unreadable: ") + q.lastError().text();
            while (fault.isEmpty() && q.next()) {
                const qint64 item = q.value(0).toLongLong();
                // The shop text is one character followed by the generation, so g42 gives 42. Text
                // that is not a number gives 0, which the other two columns must then contradict
                // or confirm.
                const quint64 generation = q.value(1).toString().mid(1).toULongLong();
                const QString notes = q.value(3).toString();
                const QRegularExpressionMatch m = header.match(notes);
                if (!actual.items.count(item))
                    fault = QStringLiteral("the ownership row of item %1 outlived it").arg(item);
                else if (q.value(2).toULongLong() != generation % 1000000000000 || !m.hasMatch()
                         || notes != generationValue(generation, 1, m.captured(3).toInt()))
                    fault = QStringLiteral("the ownership row of item %1 is cut or mixes writes").arg(item);
                else
                    actual.owners[item] = generation;
            }
            if (fault.isEmpty() && !q.exec(QStringLiteral("SELECT data_id, filename FROM inw_dokumenty")))
                fault = QStringLiteral("document records unreadable: ") + q.lastError().text();
            while (fault.isEmpty() && q.next()) {
                const qint64 item = q.value(0).toLongLong();
                const QString name = q.value(1).toString();
                const QString path = ownership::documentPath(item, name);
                if (!actual.items.count(item))
                    fault = QStringLiteral("the document record %1 of item %2 outlived it").arg(name).arg(item);
                else if (path.isEmpty() || !QFileInfo(path).isFile())
                    fault = QStringLiteral("the document record %1 of item %2 names no file in its folder").arg(name).arg(item);
                else if (actual.documents[item].count(name))
                    fault = QStringLiteral("item %1 has two document records named %2").arg(item).arg(name);
                else
                    actual.documents[item][name] = reliability::fileDigest(path);
            }
            check.close();
        }
        // Qt requires that no query or database object still uses a connection when it is removed,
        // hence the inner block that destroys check and q first.
        QSqlDatabase::removeDatabase(QStringLiteral("crash-check"));
        return fault;
    }

    // Compares what is stored with what must be, allowing the cut command
    // either of its states; on success the model follows what is stored.
    QString compare(Stored &model, const Stored &actual, const std::optional<Command> &cut)
    {
        Stored before = model;
        Stored after = model;
        if (cut) {
            // The database picks the new id and the kill may have kept the helper from reporting
            // it, so it is taken from the rows: with items 1 to 5 in the model and 1 to 6 stored,
            // added becomes 6. A second unexpected item would stay unexplained and fail the
            // comparison.
            qint64 added = 0;
            if (cut->name == QLatin1String("add")) {
                for (const auto &row : actual.items) {
                    if (!model.items.count(row.first))
                        added = row.first;
                }
            }
            QString storedName;
            if (cut->name == QLatin1String("doc-add") && actual.documents.count(cut->item)) {
                // Its name is chosen by the command: the one the model lacks.
                for (const auto &d : actual.documents.at(cut->item)) {
                    if (!model.documents.count(cut->item) || !model.documents.at(cut->item).count(d.first))
                        storedName = d.first;
                }
            }
            apply(after, *cut, added, storedName);
            // Nothing new was found, so the command left no trace. Without this, apply would have
            // entered an item 0 or a document with an empty name, and the failure message would
            // list them as missing.
            if ((cut->name == QLatin1String("add") && added == 0)
                || (cut->name == QLatin1String("doc-add") && storedName.isEmpty()))
                after = before;
        }
        // Lists the entries of s that other lacks or holds with another value. It looks in one
        // direction only, so the message calls it twice with the arguments swapped.
        auto describe = [](const Stored &s, const Stored &other) {
            QStringList diff;
            for (const auto &i : s.items) {
                if (!other.items.count(i.first) || other.items.at(i.first) != i.second)
                    diff << QStringLiteral("item %1 write %2").arg(i.first).arg(i.second);
            }
            for (const auto &p : s.photos) {
                if (!other.photos.count(p.first) || other.photos.at(p.first) != p.second)
                    diff << QStringLiteral("photo %1/%2").arg(p.first.first).arg(p.first.second);
            }
            for (const auto &o : s.owners) {
                if (!other.owners.count(o.first) || other.owners.at(o.first) != o.second)
                    diff << QStringLiteral("ownership of item %1 write %2").arg(o.first).arg(o.second);
            }
            for (const auto &item : s.documents) {
                for (const auto &d : item.second) {
                    if (!other.documents.count(item.first) || !other.documents.at(item.first).count(d.first)
                        || other.documents.at(item.first).at(d.first) != d.second)
                        diff << QStringLiteral("document %1/%2").arg(item.first).arg(d.first);
                }
            }
            return diff.join(QStringLiteral(", "));
        };
        auto same = [](const Stored &a, const Stored &b) {
            return a.items == b.items && a.photos == b.photos && a.owners == b.owners && a.documents == b.documents;
        };
        // The command took effect although its finishing line was never seen, so the model must
        // include it from now on; the next round does not read its journal line again. If the old
        // state matches instead, the model stays as it is.
        if (same(actual, after)) {
            model = after;
            return QString();
        }
        if (same(actual, before))
            return QString();
        return QStringLiteral("the database holds neither the old nor the new state of %1 (stored but not expected: %2; "
                              "expected after it but not stored: %3)")
            .arg(cut ? QStringLiteral("command %1 %2 on item %3 slot %4").arg(cut->number).arg(cut->name).arg(cut->item).arg(cut->slot)
                     : QStringLiteral("the finished commands"),
                 describe(actual, after), describe(after, actual));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(QStringLiteral(NALU_RELIABILITY_HELPER)).isExecutable(), NALU_RELIABILITY_HELPER);
    }

    // A fresh home for each test function, which holds the database, photos, documents and
    // journal; it goes away again in cleanup.
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void killedInTheMiddleOfWrites()
    {
        const quint64 seed = reliability::seedFromEnvironment(kFixedSeed);
        const int rounds = reliability::intFromEnvironment("NALU_CRASH_ROUNDS", kDefaultRounds);
        qInfo("NALU_SEED=%llu NALU_CRASH_ROUNDS=%d", static_cast<unsigned long long>(seed), rounds);
        QRandomGenerator rng(seed);
        Stored model;
        QVERIFY(prepareData(model));
        const QString journalPath = home->path() + QStringLiteral("/journal.txt");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the helper at the temporary home, so its storage code works on the data prepared
        // here and not on that of the user running the test.
        env.insert(QStringLiteral("HOME"), home->path());

        // Journal lines already applied in earlier rounds. The journal is one file for the whole
        // test, and applying a line twice could undo a later command, for example by putting back
        // an older save.
        int linesRead = 0;
        int cutMidCommand = 0;
        int hotJournals = 0;
        int partsSeen = 0;
        std::map<QString, int> cutCommands;
        for (int round = 0; round < rounds; ++round) {
            QProcess helper;
            helper.setProcessEnvironment(env);
            helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Each round gives the helper a seed of its own: seed 7301 in round 2 becomes 7301002.
            // That makes its choice of commands differ between rounds while depending only on the
            // printed seed.
            helper.start(QStringLiteral(NALU_RELIABILITY_HELPER),
                         {QStringLiteral("work"), QString::number(seed * 1000 + quint64(round)), journalPath});
            QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
            // The helper's first output marks it as ready, so the delay is counted from there and
            // is not used up by the start of the process.
            QVERIFY2(helper.waitForReadyRead(10000), "the helper did not get ready");
            // Between 5 and 304 ms, as bounded(300) gives 0 to 299.
            const int delay = 5 + int(rng.bounded(300));
            QTest::qSleep(delay);
            const bool stillRunning = helper.state() == QProcess::Running;
            helper.kill();
            QVERIFY(helper.waitForFinished(10000));

            QFile journal(journalPath);
            QVERIFY(journal.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(journal.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const QString where = QStringLiteral("seed %1, round %2 (killed after %3 ms): ").arg(seed).arg(round).arg(delay);
            QVERIFY2(stillRunning, qPrintable(where + QStringLiteral("the helper ended by itself: ") + lines.value(lines.size() - 1)));

            // Every command the helper finished is applied; the last one begun
            // and not finished is the one the kill cut.
            std::optional<Command> cut;
            for (int i = linesRead; i < lines.size(); ++i) {
                const QString &line = lines[i];
                QVERIFY2(!line.startsWith(QLatin1String("FAULT")), qPrintable(where + line));
                if (const std::optional<Command> begun = parseBegin(line)) {
                    cut = begun;
                } else if (line.startsWith(QLatin1String("E ")) && cut) {
                    // A finishing line has the resulting item id as its third field and the stored
                    // name as everything after it, spaces included. The remaining details come
                    // from the matching begin line held in cut.
                    apply(model, *cut, line.section(QLatin1Char(' '), 2, 2).toLongLong(), line.section(QLatin1Char(' '), 3));
                    cut.reset();
                }
            }
            linesRead = int(lines.size());
            if (cut) {
                ++cutMidCommand;
                cutCommands[cut->name]++;
            }
            // Has to be looked at before readStored, whose first read may roll the journal back
            // and remove it.
            if (QFileInfo::exists(home->dbPath() + QStringLiteral("-journal")))
                ++hotJournals;

            Stored actual;
            const QString unreadable = readStored(actual);
            QVERIFY2(unreadable.isEmpty(), qPrintable(where + unreadable));
            const QString fault = compare(model, actual, cut);
            QVERIFY2(fault.isEmpty(), qPrintable(where + fault));

            QStringList strangers;
            // Part files are allowed at this point, since a kill can leave them and some are
            // planted; they are only counted. One that survives three rounds is counted three
            // times.
            partsSeen += int(partFilesAndStrangers(&strangers).size());
            QVERIFY2(strangers.isEmpty(), qPrintable(where + QStringLiteral("foreign entries in the photo folder: ") + strangers.join(QStringLiteral(", "))));
            // Plants another part file for the next round, in the folder of an item that still
            // exists. It comes after the counting above, so it is seen only if it outlasts the
            // next helper. With no items left there is nothing to pick from.
            if (!model.items.empty()) {
                auto it = model.items.begin();
                std::advance(it, int(rng.bounded(quint32(model.items.size()))));
                QVERIFY(plantPartFile(it->first));
            }
        }
        // What the start-up does for every folder: no part file stays, and
        // every photo a record names is still there.
        db::configure(home->dbPath());
        db::openRead();
        photos::removeAllPartFiles();
        ownership::removeAllDocumentPartFiles();
        db::removeConnections();
        // The documents are searched through all subfolders and with hidden files included,
        // because a leftover part file would not show in an ordinary listing.
        QDirIterator docs(home->dataDir() + QStringLiteral("/dok"), QDir::Files | QDir::Hidden | QDir::System,
                          QDirIterator::Subdirectories);
        QStringList documentParts;
        while (docs.hasNext()) {
            const QString path = docs.next();
            if (itemfolder::isPartFileName(QFileInfo(path).fileName()))
                documentParts << path;
        }
        QVERIFY2(documentParts.isEmpty(), qPrintable(QStringLiteral("document part files after the start-up's clearing: ") + documentParts.join(QStringLiteral(", "))));
        QStringList strangers;
        const QStringList partsLeft = partFilesAndStrangers(&strangers);
        QVERIFY2(partsLeft.isEmpty(), qPrintable(QStringLiteral("part files after the start-up's clearing: ") + partsLeft.join(QStringLiteral(", "))));
        Stored finalState;
        // Run again for its checks on the records: if the clearing had removed a file that a photo
        // or document record names, the reading would return a fault.
        const QString unreadableAtEnd = readStored(finalState);
        QVERIFY2(unreadableAtEnd.isEmpty(), qPrintable(unreadableAtEnd));
        QStringList cuts;
        for (const auto &c : cutCommands)
            cuts << QStringLiteral("%1 %2").arg(c.second).arg(c.first);
        qInfo("%d kills, %d in the middle of a command (%s), %d left a journal to roll back; %zu items, %zu photos, "
              "%zu ownership rows at the end; "
              "%d part files planted, %d found after the kills (summed over the rounds)",
              rounds, cutMidCommand, qPrintable(cuts.join(QStringLiteral(", "))), hotJournals,
              model.items.size(), model.photos.size(), model.owners.size(), plantedParts, partsSeen);
        // Kills between two commands prove nothing; the helper works without a
        // pause, so nearly every kill lands inside one.
        QVERIFY(cutMidCommand > 0);
    }
};

// The class is declared in this source file, so the generated moc code has to be included after it
// for its slots to be found.
QTEST_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
