/*
 * Takes generated data folders through backup, check and restore, and compares bytes, database
 * rows and folder listings before and after. makeData builds the folder; readArchive, writeArchive
 * and fixManifest take an archive apart and put a changed one together, and checkRefusal sends
 * each through the plain or the encrypted path. Other tests cancel a backup, change a photo or the
 * database while it runs, and hand archives to Python, unzip and libzip. The CSV export is read
 * back with Python's csv module. A restore has two stages here: unpackAndCheck fills a staging
 * folder, and swapIn then puts that in place.
 */
#include "backup/archive.h"
#include "backup/csvexport.h"
#include "backup/encryption.h"
#include "backup/zipwriter.h"
#include "storage/database.h"
#include "storage/ownership.h"
#include "tests/backup/backupfixture.h"
#include "tests/support/failure.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QTest>
#include <QCryptographicHash>

#include <atomic>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

using backuptest::bytesOf;
using backuptest::readFile;
using backuptest::writeFile;
using testsupport::TempHome;

namespace {

using testsupport::FileSizeLimit;

// Runs one statement or several separated by semicolons and stops at the first that fails. The
// message is not returned, but sqlite3_errmsg still gives it until the next call on the
// connection.
bool exec(sqlite3 *db, const QString &sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A data folder with kinds, items with long and awkward texts, and photos, two
// items holding a photo of the same name with different bytes.
// Ownership rows and documents in dok/<id> beside the photos.
bool addOwnershipData(const TempHome &home)
{
    // Call this after makeData, whose items 1 and 3 the rows below refer to. The ownership tables
    // are created here from the program's own statements.
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &db) != SQLITE_OK)
        return false;
    // Once a step fails, ok stays false and the later ones are skipped, yet the connection is
    // still closed at the end.
    bool ok = true;
    for (const QString &statement : db::ownership::creationStatements())
        ok = ok && exec(db, statement);
    // Item 1 has a value in every column and item 3 leaves the dates and the price NULL, so that
    // the round trip covers both.
    ok = ok && exec(db, QStringLiteral("INSERT INTO inw_wlasnosc (data_id, data_zakupu, cena_grosze, sklep, status, "
                                       "data_zdarzenia, numer_sprawy) VALUES (1, '2024-05-17', 129999, 'Sklep', 1, "
                                       "'2026-11-03', 'RSD-123/26'), (3, NULL, NULL, '', 0, NULL, '')"));
    const QString dok = home.dataDir() + QStringLiteral("/dok");
    // Items 1 and 3 both own a paragon.pdf, of 30000 and 100 bytes, so documents mixed up between
    // item folders would show.
    const struct {
        int item;
        const char *name;
        int size;
    } documents[] = {{1, "paragon.pdf", 30000}, {1, "karta gwarancyjna.png", 5000}, {3, "paragon.pdf", 100}};
    // Documents take seeds 50 to 52, apart from the photos' 1 to 5 and 99, so no document shares
    // its seed with a photo.
    int seed = 50;
    for (const auto &d : documents) {
        ok = ok && writeFile(QStringLiteral("%1/%2/%3").arg(dok).arg(d.item).arg(QString::fromUtf8(d.name)), bytesOf(seed++, d.size));
        ok = ok && exec(db, QStringLiteral("INSERT INTO inw_dokumenty (data_id, filename) VALUES (%1, '%2')").arg(d.item).arg(QString::fromUtf8(d.name)));
    }
    sqlite3_close(db);
    return ok;
}

// Adds one kind, six items, five photo records with their files, and one file without a record to
// a fresh database. The first failing step skips the rest and makes the result false.
bool makeData(const TempHome &home)
{
    if (!testsupport::makeDatabase(home))
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &db) != SQLITE_OK)
        return false;
    // The description holds a semicolon and double quotes, the two characters that matter most to
    // a CSV field.
    bool ok = exec(db, QStringLiteral("INSERT INTO inw_rodzaj (nazwa, opis) VALUES ('Żaglówka', 'łódź; \"duża\"')"));
    // The letter takes two bytes in UTF-8, so this is over 200000 bytes. It ends with a line break
    // inside the text and a Unicode line separator, and goes to item 2 alone.
    const QString longText = QString(100000, QChar(0x0142)) + QStringLiteral("\r\nkoniec\u2028");
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO inw_data (nazwa, opis, marka, rodzaj_id, wartosc) VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr) == SQLITE_OK;
    for (int i = 1; ok && i <= 6; ++i) {
        const QByteArray name = QStringLiteral("Przedmiot %1 zażółć").arg(i).toUtf8();
        const QByteArray opis = (i == 2 ? longText : QStringLiteral("opis %1").arg(i)).toUtf8();
        // SQLite must take its own copy, because name and opis are gone at the end of this turn of
        // the loop. The brand below is a literal that outlives the statement, so it needs none.
        sqlite3_bind_text(st, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, opis.constData(), opis.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, i == 3 ? "" : "marka", -1, SQLITE_STATIC);
        // The six items get kinds 1, 2, 3, 30, 5 and 6.
        sqlite3_bind_int64(st, 4, i % 4 == 0 ? 30 : i);
        sqlite3_bind_double(st, 5, 0.1 * i);
        ok = sqlite3_step(st) == SQLITE_DONE;
        // Makes the statement ready for the next item. The old bindings stay, which does no harm
        // because each turn sets all five again.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // Photo records and their files; "a.jpg" in items 1 and 2 holds different bytes.
    const struct {
        int item;
        const char *name;
        int size;
    } photos[] = {{1, "a.jpg", 70000}, {2, "a.jpg", 200000}, {2, "zdjęcie 2.png", 1000}, {4, ".ukryte", 10}, {5, "pusty", 0}};
    // The seed moves on with each photo, so foto/2/a.jpg has seed 2, and the row with the flipped
    // byte rebuilds its bytes from that number. The list also brings a name with a space and a
    // Polish letter, a hidden file and an empty one.
    int seed = 1;
    for (const auto &p : photos) {
        ok = ok && writeFile(QDir(home.fotoDir()).filePath(QStringLiteral("%1/%2").arg(p.item).arg(QString::fromUtf8(p.name))), bytesOf(seed++, p.size));
        ok = ok && exec(db, QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (%1, '%2', %3)").arg(p.item).arg(QString::fromUtf8(p.name)).arg(seed));
    }
    // Lies directly in the photo folder and has no record. It must be backed up like the rest, yet
    // the backup reports five photos and not six.
    ok = ok && writeFile(QDir(home.fotoDir()).filePath(QStringLiteral("nofo.png")), bytesOf(99, 5000));
    // The message belongs to the open connection, so it is printed before the close.
    if (!ok)
        qWarning("makeData: %s", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

// The folder lies beside the data folder, so an archive is not part of what it backs up. Repeated
// calls give the same path.
QString archiveIn(const TempHome &home)
{
    QDir().mkpath(home.path() + QStringLiteral("/Dokumenty"));
    return home.path() + QStringLiteral("/Dokumenty/nalu-kopia.zip");
}

// The entries of an archive by name, with the manifest parsed.
struct Contents {
    QMap<QString, QByteArray> entries;
    QMap<QString, zip_uint32_t> attributes;
};

// Returns empty contents when the archive cannot be opened, which the damaging functions below
// take as their failure. Entries come out sorted by name, not in archive order.
Contents readArchive(const QString &path)
{
    Contents c;
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!za)
        return c;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), 0);
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        c.entries.insert(QString::fromUtf8(st.name), data);
    }
    zip_discard(za);
    return c;
}

// Writes an archive of these entries; a name in links is stored as a link.
bool writeArchive(const QString &path, const Contents &c, const QStringList &links = {})
{
    // Starts from nothing, so no entry of an earlier archive at this path can survive.
    QFile::remove(path);
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    // libzip reads the buffers only when the archive is closed. This list holds every byte array
    // until then, and the final 0 given to zip_source_buffer tells libzip not to free the memory
    // itself.
    QList<QByteArray> keep;
    for (auto it = c.entries.cbegin(); it != c.entries.cend(); ++it) {
        keep << it.value();
        zip_source_t *src = zip_source_buffer(za, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        const zip_int64_t index = zip_file_add(za, it.key().toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            return false;
        // The upper half of the attributes carries the Unix mode. With S_IFLNK there the entry
        // counts as a symbolic link, and its bytes are the target.
        if (links.contains(it.key()))
            zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    return zip_close(za) == 0;
}

// Puts the right size and sum of every entry into the manifest.
void fixManifest(Contents &c)
{
    // Lists the entries as they now are and keeps the manifest's other fields. A changed archive
    // then passes the comparison of sums and reaches the check that a row is meant to test.
    QJsonObject manifest = QJsonDocument::fromJson(c.entries.value(backup::manifestName())).object();
    QJsonArray files;
    for (auto it = c.entries.cbegin(); it != c.entries.cend(); ++it) {
        // The manifest cannot hold its own sum, so it does not list itself.
        if (it.key() == backup::manifestName())
            continue;
        files.append(QJsonObject{{QStringLiteral("path"), it.key()},
                                 {QStringLiteral("size"), double(it.value().size())},
                                 {QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex())}});
    }
    manifest[QStringLiteral("files")] = files;
    c.entries[backup::manifestName()] = QJsonDocument(manifest).toJson();
}

// Everything beside the data folder, so that a leftover folder shows.
QStringList besideData(const TempHome &home)
{
    // Hidden names are included and the order is fixed, so two listings can be compared directly.
    return QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

using Damage = std::function<bool(const QString &archive)>;

// Writes to a photo, open for writing, while the backup reads it.
using Change = std::function<bool(int fd)>;

// Writes an archive at the path given and returns the bytes each entry must
// hold, by name.
using ArchiveMaker = std::function<QMap<QString, QByteArray>(const QString &archive)>;

// copyPiece asks for an observer of each piece. The zip readers check the stored CRC-32
// afterwards, so this one does nothing.
class NoSum : public backup::PieceObserver {
public:
    void start(const char *, size_t) override {}
    void finish() override {}
};

// Entries of several sizes through the writer itself: one copied from a file
// (or a pipe, which the kernel's copy refuses) in pieces smaller than the file,
// one written from memory, an empty one.
// asStream: written front to back, as into the encryption's pipe, with data
// descriptors.
QMap<QString, QByteArray> writeWithZipWriter(const QString &archive, backup::ZipWriter::Zip64 mode, bool fromPipe,
                                             quint64 syncStep = backup::ZipWriter::kSyncStep, bool asStream = false)
{
    // Filled before anything is written and returned only on success. An empty map tells the
    // caller that the archive could not be made.
    QMap<QString, QByteArray> expected;
    // 196625 bytes: more than three buffers of 65536 and no multiple of one, so a short piece is
    // left for the end.
    expected.insert(QStringLiteral("foto/1/duże zdjęcie.jpg"), bytesOf(7, 3 * 65536 + 17));
    expected.insert(QStringLiteral("foto/2/pusty"), QByteArray());
    expected.insert(QStringLiteral("manifest.json"), QByteArray("{\"format\": 1}\n"));
    backup::ZipWriter zip(mode, syncStep);
    // A stream gets a descriptor that is already open, a normal archive gets a path. O_EXCL makes
    // the stream case fail if the file is already there.
    if (asStream ? !zip.createStream(::open(QFile::encodeName(archive).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644))
                 : !zip.create(archive))
        return {};
    const QByteArray big = expected.value(QStringLiteral("foto/1/duże zdjęcie.jpg"));
    int fd = -1;
    int pipeEnds[2] = {-1, -1};
    const QString source = archive + QStringLiteral(".zrodlo");
    // The same thread fills the pipe and empties it later, so the pipe must hold all 196625 bytes
    // at once or the write would block for ever. Closing the writing end lets the reader meet the
    // end of the data after the last byte.
    if (fromPipe) {
        // The pipe holds the whole file: 64 KiB by default, so make room.
        if (pipe(pipeEnds) != 0 || fcntl(pipeEnds[1], F_SETPIPE_SZ, 1 << 20) < big.size()
            || write(pipeEnds[1], big.constData(), size_t(big.size())) != big.size())
            return {};
        ::close(pipeEnds[1]);
        fd = pipeEnds[0];
    } else {
        if (!writeFile(source, big))
            return {};
        fd = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    }
    // The size is announced before the first byte, and the pieces copied below have to add up to
    // it.
    bool ok = fd >= 0 && zip.beginEntry(QStringLiteral("foto/1/duże zdjęcie.jpg"), quint64(big.size()), time(nullptr));
    std::vector<char> buffer(65536);
    NoSum none;
    // Starting at 1 lets the loop begin. copyPiece then gives a positive count for a piece, 0 at
    // the end, which stops the loop with ok still true, or a negative number for a failure.
    for (qint64 n = 1; ok && n > 0;) {
        n = zip.copyPiece(fd, buffer, none);
        ok = n >= 0;
    }
    if (fd >= 0)
        ::close(fd);
    // With a pipe this file was not created, and the failed removal is of no account.
    QFile::remove(source);
    ok = ok && zip.endEntry();
    // An entry with nothing written between its beginning and its end, announced with size 0.
    ok = ok && zip.beginEntry(QStringLiteral("foto/2/pusty"), 0, 0) && zip.endEntry();
    const QByteArray text = expected.value(QStringLiteral("manifest.json"));
    ok = ok && zip.beginEntry(QStringLiteral("manifest.json"), quint64(text.size()), time(nullptr))
        && zip.write(text.constData(), size_t(text.size())) && zip.endEntry()
        && (asStream ? zip.finishStream() : zip.finish());
    if (!ok)
        qWarning("ZipWriter: %s", qPrintable(zip.errorText()));
    return ok ? expected : QMap<QString, QByteArray>();
}

} // namespace

// Qt Test needs these function types as metatypes to store them in columns. The macro specialises
// a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(ArchiveMaker)
Q_DECLARE_METATYPE(Change)

class TestBackup : public QObject {
    Q_OBJECT
private slots:
    void roundTripRestoresExactly();
    void nonRegularFilesAreNeverOpened();
    void refusedArchiveLeavesDataUntouched_data();
    void refusedArchiveLeavesDataUntouched();
    void refusedEncryptedArchiveLeavesDataUntouched_data();
    void refusedEncryptedArchiveLeavesDataUntouched();
    void cancelledBackupLeavesNoArchive();
    void photoChangedWhileReadFailsBackup_data();
    void photoChangedWhileReadFailsBackup();
    void archiveIsReadByOtherZipReaders_data();
    void archiveIsReadByOtherZipReaders();
    void snapshotIsOneMomentWhileAnotherConnectionWrites();
    void csvReadsBackWithEveryField();
    void csvCellGuardsFormulas_data();
    void csvCellGuardsFormulas();

private:
    // Not a slot, so Qt Test does not run it on its own. It fetches the damage and reason columns
    // of the current row and works only when called from a test that has them.
    void checkRefusal(bool encrypted);
};

// Records the data, backs it up, changes it in many ways, restores it and expects the recorded
// state. The changed state must survive too, in the folder that the swap puts aside.
void TestBackup::roundTripRestoresExactly()
{
    TempHome home;
    QVERIFY(makeData(home));
    QVERIFY(addOwnershipData(home));
    const QByteArray rowsBefore = backuptest::dumpDatabase(home.dbPath());
    const auto filesBefore = backuptest::filesUnder(home.fotoDir());
    const QString dokDir = home.dataDir() + QStringLiteral("/dok");
    const auto documentsBefore = backuptest::filesUnder(dokDir);
    // Without this a setup that wrote no documents would let the comparisons below pass on empty
    // maps.
    QCOMPARE(documentsBefore.size(), 3);
    const QString archive = archiveIn(home);

    backup::BackupResult made;
    NALU_VERIFY_DONE(made = backup::createBackup(home.dataDir(), archive));
    QCOMPARE(made.items, 6);
    QCOMPARE(made.photos, 5);
    // The work goes under this name while it is unfinished, and success has to leave only the
    // archive itself.
    QVERIFY(!QFileInfo::exists(archive + QStringLiteral(".part")));

    // Photos stored as they are, and the manifest naming each with its sum.
    const Contents inside = readArchive(archive);
    const QJsonObject manifest = QJsonDocument::fromJson(inside.entries.value(backup::manifestName())).object();
    QCOMPARE(manifest.value(QStringLiteral("format")).toInt(), backup::kFormatVersion);
    QCOMPARE(manifest.value(QStringLiteral("items")).toInt(), 6);
    QCOMPARE(manifest.value(QStringLiteral("photos")).toInt(), 5);
    // Photo folder files and documents are counted together, and the 1 is the database. The
    // manifest is in the archive but not in its own list.
    QCOMPARE(manifest.value(QStringLiteral("files")).toArray().size(), filesBefore.size() + documentsBefore.size() + 1);
    for (const QJsonValue &v : manifest.value(QStringLiteral("files")).toArray()) {
        const QString path = v.toObject().value(QStringLiteral("path")).toString();
        QVERIFY2(inside.entries.contains(path), qPrintable(path));
        QCOMPARE(v.toObject().value(QStringLiteral("sha256")).toString().toLatin1(),
                 QCryptographicHash::hash(inside.entries.value(path), QCryptographicHash::Sha256).toHex());
        // Cutting 4 characters takes off dok/ and cutting 5 takes off foto/, which gives the keys
        // of the two maps. For the database only the sum is checked here; its rows are compared
        // after the restore.
        if (path.startsWith(QLatin1String("dok/")))
            QCOMPARE(inside.entries.value(path), documentsBefore.value(path.mid(4)));
        else if (path != backup::databaseName())
            QCOMPARE(inside.entries.value(path), filesBefore.value(path.mid(5)));
    }

    // Change and delete things.
    sqlite3 *db = nullptr;
    // The changes cover rows and files that are altered, deleted and added, because a restore that
    // only wrote files back would leave the added ones in place.
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &db), SQLITE_OK);
    QVERIFY(exec(db, QStringLiteral("UPDATE inw_data SET nazwa = 'zmienione', opis = NULL WHERE id = 1")));
    QVERIFY(exec(db, QStringLiteral("DELETE FROM inw_data WHERE id = 2")));
    QVERIFY(exec(db, QStringLiteral("DELETE FROM inw_images WHERE data_id = 2")));
    QVERIFY(exec(db, QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES ('nowy')")));
    QVERIFY(exec(db, QStringLiteral("INSERT INTO inw_data (nazwa) VALUES ('nowy przedmiot')")));
    QVERIFY(exec(db, QStringLiteral("DELETE FROM inw_wlasnosc WHERE data_id = 1")));
    QVERIFY(exec(db, QStringLiteral("DELETE FROM inw_dokumenty WHERE data_id = 1")));
    sqlite3_close(db);
    QVERIFY(QDir(dokDir + QStringLiteral("/1")).removeRecursively());
    QVERIFY(writeFile(dokDir + QStringLiteral("/3/paragon.pdf"), "changed"));
    QVERIFY(QDir(home.fotoDir() + QStringLiteral("/2")).removeRecursively());
    QVERIFY(writeFile(home.fotoDir() + QStringLiteral("/1/a.jpg"), "changed"));
    QVERIFY(writeFile(home.fotoDir() + QStringLiteral("/7/b.jpg"), "new"));
    const QByteArray rowsChanged = backuptest::dumpDatabase(home.dbPath());
    const auto filesChanged = backuptest::filesUnder(home.dataDir());
    // Shows that the changes took hold. Otherwise the equality after the restore would prove
    // nothing.
    QVERIFY(rowsChanged != rowsBefore);

    backup::CheckedCopy copy;
    // Unpacks into a staging folder and checks it there. The data in use is not touched until
    // swapIn gets that folder.
    NALU_VERIFY_DONE(copy = backup::unpackAndCheck(archive, home.dataDir()));
    QCOMPARE(copy.items, 6);
    QCOMPARE(copy.photos, 5);
    QVERIFY(copy.created.isValid());
    // Checking touched nothing yet.
    QCOMPARE(backuptest::dumpDatabase(home.dbPath()), rowsChanged);
    // Only the day appears in the name of the folder put aside, and the second restore below uses
    // the same moment to force a clash of names.
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6));
    QString swapPrevious;
    NALU_VERIFY_DONE(swapPrevious = backup::swapIn(copy.stagingDir, home.dataDir(), now));
    QCOMPARE(swapPrevious, home.dataDir() + QStringLiteral("-przed-przywroceniem-2026-03-04"));

    QCOMPARE(backuptest::dumpDatabase(home.dbPath()), rowsBefore);
    QCOMPARE(backuptest::filesUnder(home.fotoDir()), filesBefore);
    QCOMPARE(backuptest::filesUnder(dokDir), documentsBefore);
    // The data in use before stays whole beside it.
    QCOMPARE(backuptest::dumpDatabase(QDir(swapPrevious).filePath(backup::databaseName())), rowsChanged);
    // The folder put aside is compared as a whole, the photo added for item 7 and the overwritten
    // files included.
    QCOMPARE(backuptest::filesUnder(swapPrevious), filesChanged);
    // Exactly these three names: a staging folder left over from the restore would appear as a
    // fourth.
    QCOMPARE(besideData(home), (QStringList{QStringLiteral("Dokumenty"), QStringLiteral("nalu"), QStringLiteral("nalu-przed-przywroceniem-2026-03-04")}));

    // A second restore the same day keeps both earlier folders.
    backup::CheckedCopy again;
    NALU_VERIFY_DONE(again = backup::unpackAndCheck(archive, home.dataDir()));
    QString secondPrevious;
    NALU_VERIFY_DONE(secondPrevious = backup::swapIn(again.stagingDir, home.dataDir(), now));
    // The name with the day is taken by now, so the swap must find another one and must not write
    // over the first.
    QVERIFY(secondPrevious != swapPrevious);
    QVERIFY(QFileInfo(swapPrevious).isDir());
}

void TestBackup::nonRegularFilesAreNeverOpened()
{
    TempHome home;
    QVERIFY(makeData(home));
    // A pipe, a link to a file and a link to a folder stand for what a photo folder might hold
    // besides ordinary files. The links must be neither followed nor stored.
    const QString fifo = home.fotoDir() + QStringLiteral("/1/kolejka");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), home.fotoDir() + QStringLiteral("/1/link.jpg")));
    QVERIFY(QFile::link(QStringLiteral("/etc"), home.fotoDir() + QStringLiteral("/9")));

    // A FIFO opened for reading would wait for a writer for ever.
    backup::BackupResult made;
    NALU_VERIFY_DONE(made = backup::createBackup(home.dataDir(), archiveIn(home)));
    QStringList skipped = made.skipped;
    // The order in which the folder is walked is not part of what is tested, so the names are
    // sorted first.
    skipped.sort();
    QCOMPARE(skipped, (QStringList{QStringLiteral("foto/1/kolejka"), QStringLiteral("foto/1/link.jpg"), QStringLiteral("foto/9")}));
    const Contents inside = readArchive(archiveIn(home));
    for (const QString &name : inside.entries.keys())
        QVERIFY2(!name.contains(QLatin1String("kolejka")) && !name.contains(QLatin1String("link"))
                     && !name.startsWith(QLatin1String("foto/9")),
                 qPrintable(name));
    // The manifest records the skipped names as well, so the archive itself tells what it lacks.
    const QJsonObject manifest = QJsonDocument::fromJson(inside.entries.value(backup::manifestName())).object();
    QCOMPARE(manifest.value(QStringLiteral("skipped")).toArray().size(), 3);
}

// Each row damages a good archive in one way and names a piece of text that the error must
// contain. The plain and the encrypted test share the rows.
void TestBackup::refusedArchiveLeavesDataUntouched_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("reason");

    // Rewrites the archive's entries, optionally fixing the manifest's sums.
    auto edit = [](std::function<void(Contents &)> change, bool fixSums, QStringList links = {}) {
        // The lambda runs long after this function has returned, so it takes change, fixSums and
        // links by value. An archive that cannot be read gives false, which fails the test's setup
        // and does not pass as a refusal.
        return Damage([=](const QString &path) {
            Contents c = readArchive(path);
            if (c.entries.isEmpty())
                return false;
            change(c);
            // Comes after the change, so that a row with fixed sums is refused for the name or the
            // content of an entry and not for a sum that no longer fits.
            if (fixSums)
                fixManifest(c);
            return writeArchive(path, c, links);
        });
    };
    // The empty reason is contained in every message, so this row accepts whichever check notices
    // the damage first.
    QTest::newRow("flipped byte in a photo") << Damage([](const QString &path) {
        QByteArray data = readFile(path);
        // Rebuilds 64 bytes from the middle of foto/2/a.jpg, made with seed 2. They can be found
        // in the raw file because photos are stored uncompressed; otherwise the search gives -1
        // and the setup fails.
        const QByteArray photo = bytesOf(2, 200000).mid(100000, 64);
        const qsizetype at = data.indexOf(photo);
        if (at < 0)
            return false;
        data[at + 10] = char(data[at + 10] ^ 0x01);
        return writeFile(path, data);
    }) << QStringLiteral("");
    // A zip file keeps its directory at the end, so half the file has lost it although the first
    // entries are still there.
    QTest::newRow("truncated file") << Damage([](const QString &path) {
        return writeFile(path, readFile(path).left(readFile(path).size() / 2));
    }) << QStringLiteral("archiwum");
    const QString notOurs = QStringLiteral("To nie jest kopia zapasowa programu Nalu");
    // Begins with the signature of a zip entry and has nothing valid after it, so looking at the
    // first bytes is not enough.
    QTest::newRow("not a zip at all") << Damage([](const QString &path) {
        return writeFile(path, "PK\x03\x04 to nie jest archiwum");
    }) << notOurs;
    // The sums stay as they are, because fixManifest would put a manifest back in.
    QTest::newRow("missing manifest") << edit([](Contents &c) { c.entries.remove(backup::manifestName()); }, false)
                                      << notOurs;
    QTest::newRow("zip of other files") << edit([](Contents &c) {
        c.entries = {{QStringLiteral("zdjecia/wakacje.jpg"), "x"}, {QStringLiteral("notatki.txt"), "y"}};
    },
                                                false)
                                        << notOurs;
    QTest::newRow("manifest of another program") << edit([](Contents &c) {
        QJsonObject m = QJsonDocument::fromJson(c.entries.value(backup::manifestName())).object();
        m[QStringLiteral("program")] = QStringLiteral("Inny");
        c.entries[backup::manifestName()] = QJsonDocument(m).toJson();
    },
                                                         false)
                                                 << notOurs;
    // Here a manifest exists but breaks off in the middle. The error must say that it is damaged,
    // not that the archive belongs to another program.
    QTest::newRow("manifest that is no JSON") << edit([](Contents &c) {
        c.entries[backup::manifestName()] = "{\"format\": ";
    },
                                                      false)
                                              << QStringLiteral("Spis kopii manifest.json jest uszkodzony");
    // The archive is written anew, so the CRC-32 of the changed photo is right. Only the SHA-256
    // sum in the manifest gives the change away, unlike the flipped byte above.
    QTest::newRow("wrong sum") << edit([](Contents &c) {
        c.entries[QStringLiteral("foto/1/a.jpg")][0] = char(c.entries[QStringLiteral("foto/1/a.jpg")][0] ^ 0x40);
    },
                                       false)
                               << QStringLiteral("Suma kontrolna pliku foto/1/a.jpg");
    // The manifest lists the photo and the archive lacks it. The next row is the reverse, an entry
    // that the manifest does not know.
    QTest::newRow("file missing from the archive") << edit([](Contents &c) {
        c.entries.remove(QStringLiteral("foto/2/a.jpg"));
    },
                                                           false)
                                                   << QStringLiteral("foto/2/a.jpg");
    QTest::newRow("file not in the manifest") << edit([](Contents &c) {
        c.entries.insert(QStringLiteral("foto/1/extra.jpg"), "x");
    },
                                                      false)
                                              << QStringLiteral("foto/1/extra.jpg");
    // Begins with foto/ like a real photo but leads out: the first pair of dots returns to the
    // data folder, the second to its parent. The manifest lists it with a right sum, so the name
    // alone must cause the refusal.
    QTest::newRow("parent folder in a name") << edit([](Contents &c) {
        c.entries.insert(QStringLiteral("foto/../../x"), "x");
    },
                                                     true)
                                             << QStringLiteral("foto/../../x");
    QTest::newRow("bare parent folder") << edit([](Contents &c) { c.entries.insert(QStringLiteral("../x"), "x"); },
                                                true)
                                        << QStringLiteral("../x");
    QTest::newRow("absolute path") << edit([](Contents &c) { c.entries.insert(QStringLiteral("/tmp/x"), "x"); },
                                           true)
                                   << QStringLiteral("/tmp/x");
    // The path stays inside the data folder, but it is neither the database nor a file under foto
    // or dok.
    QTest::newRow("outside the data folders") << edit([](Contents &c) {
        c.entries.insert(QStringLiteral("nalu.lock"), "x");
    },
                                                      true)
                                              << QStringLiteral("nalu.lock");
    // The entry has a harmless name and a right sum, and its type is what must be refused.
    QTest::newRow("symbolic link") << edit([](Contents &c) {
        c.entries.insert(QStringLiteral("foto/1/link.jpg"), "/etc/passwd");
    },
                                           true, {QStringLiteral("foto/1/link.jpg")})
                                   << QStringLiteral("dowiązanie");
    // The size and the sum are right, so the bytes pass as intact and only looking at them as a
    // database shows the problem.
    QTest::newRow("database that is not a database") << edit([](Contents &c) {
        c.entries[backup::databaseName()] = QByteArray(8192, 'x');
    },
                                                             true)
                                                     << QStringLiteral("Baza danych w kopii");
    QTest::newRow("database without its tables") << edit([](Contents &c) {
        // The process number keeps two test runs at the same time from using one file.
        const QString path = QDir::temp().filePath(QStringLiteral("nalu-empty-%1.db").arg(getpid()));
        QFile::remove(path);
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        exec(db, QStringLiteral("CREATE TABLE inw_data (id INTEGER PRIMARY KEY)"));
        // Closed before the file is read back, so that the whole database is in it.
        sqlite3_close(db);
        c.entries[backup::databaseName()] = readFile(path);
        QFile::remove(path);
    },
                                                         true)
                                                 << QStringLiteral("inw_");
    QTest::newRow("no database") << edit([](Contents &c) { c.entries.remove(backup::databaseName()); }, true)
                                 << QStringLiteral("bazy danych");
    // The other files still match their sums, and the manifest is not in its own list, so nothing
    // needs fixing.
    QTest::newRow("unknown format") << edit([](Contents &c) {
        QJsonObject m = QJsonDocument::fromJson(c.entries.value(backup::manifestName())).object();
        m[QStringLiteral("format")] = 99;
        c.entries[backup::manifestName()] = QJsonDocument(m).toJson();
    },
                                            false)
                                    << QStringLiteral("format");
    // The disk filling is set up by the test itself: a file size limit.
    QTest::newRow("disk fills during restore") << Damage() << QStringLiteral("rozpakować");
}

void TestBackup::refusedArchiveLeavesDataUntouched()
{
    checkRefusal(false);
}

// The same archives encrypted, as a user who keeps the passphrase could have
// made them: unpacked as a stream, they are refused as surely.
void TestBackup::refusedEncryptedArchiveLeavesDataUntouched_data()
{
    refusedArchiveLeavesDataUntouched_data();
}

void TestBackup::refusedEncryptedArchiveLeavesDataUntouched()
{
    checkRefusal(true);
}

// Makes a good archive, damages it, encrypts it if asked, and expects unpacking to fail with a
// Polish message. The database, the files and the folders beside them must be the same afterwards.
void TestBackup::checkRefusal(bool encrypted)
{
    QFETCH(Damage, damage);
    QFETCH(QString, reason);
    TempHome home;
    QVERIFY(makeData(home));
    const QString archive = archiveIn(home);
    NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), archive));
    // An empty function belongs to the row in which the disk fills up. There the archive stays
    // good.
    if (damage)
        QVERIFY(damage(archive));
    const QByteArray passphrase("Hasło do kopii 2026");
    const QString sealed = archive + QStringLiteral(".gpg");
    // Encryption comes after the damage, so the encrypted file is itself intact and opens with the
    // right passphrase. The refusal has to come from what is inside.
    if (encrypted) {
        NALU_VERIFY_DONE(backup::encryptFile(archive, sealed, passphrase));
    }
    const auto unpack = [&] {
        if (encrypted)
            backup::unpackEncrypted(sealed, home.dataDir(), passphrase);
        else
            backup::unpackAndCheck(archive, home.dataDir());
    };

    // What the user works on now differs from the copy.
    QVERIFY(writeFile(home.fotoDir() + QStringLiteral("/1/a.jpg"), "current"));
    // Recorded after the archive, its encrypted form and the new photo were written, so any
    // difference later comes from unpacking.
    const QByteArray rows = backuptest::dumpDatabase(home.dbPath());
    const auto files = backuptest::filesUnder(home.dataDir());
    const QStringList beside = besideData(home);

    std::optional<QString> failure;
    if (damage) {
        failure = testsupport::failureOf(unpack);
    } else {
        // Set only now, because it would also have stopped the writing of the archive and its
        // encrypted form. The largest photo has 200000 bytes, twice what a file may hold here.
        FileSizeLimit limit(100000); // below the largest photo
        QVERIFY2(limit.ok(), "could not lower RLIMIT_FSIZE");
        failure = testsupport::failureOf(unpack);
    }
    QVERIFY2(failure, "a damaged archive was accepted");
    const QString error = *failure;
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
    // The reason is in Polish, also where libzip, SQLite or the C library gave it.
    static const QRegularExpression english(
        QStringLiteral("\\b(the|is|not|no|of|error|file|archive|database|disk|image|malformed|inconsistent|read|write|"
                       "such|invalid|too|large|space|left|device|permission|denied|premature|end|illegal|value|"
                       "unterminated|page|table|integrity_check|crc)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // The path of the temporary home could itself contain one of the English words, so it is taken
    // out of the text first.
    const QString words = QString(error).remove(home.path());
    QVERIFY2(!english.match(words).hasMatch(), qPrintable(error));
    // No unpacked copy is left beside the data (besideData below).
    QCOMPARE(backuptest::dumpDatabase(home.dbPath()), rows);
    QCOMPARE(backuptest::filesUnder(home.dataDir()), files);
    QCOMPARE(besideData(home), beside);
}

void TestBackup::cancelledBackupLeavesNoArchive()
{
    TempHome home;
    QVERIFY(makeData(home));
    const QString archive = archiveIn(home);
    // Control holds a pointer to this flag, so the flag has to outlive the call to createBackup.
    std::atomic<bool> cancel{false};
    backup::Control control;
    control.cancel = &cancel;
    // Waits until some bytes are done before it asks for the stop, so that the backup has really
    // begun and there is work to clean up.
    control.progress = [&](qint64 done, qint64) {
        if (done > 0)
            cancel = true;
    };
    // The exception type matters: a stop asked for by the user must be told apart from a failure.
    QVERIFY_THROWS_EXCEPTION(nalu::Cancelled, backup::createBackup(home.dataDir(), archive, control));
    // Lists hidden names too, so that an unfinished file under another name would also be found.
    QCOMPARE(QDir(home.path() + QStringLiteral("/Dokumenty")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestBackup::photoChangedWhileReadFailsBackup_data()
{
    QTest::addColumn<Change>("change");
    // The size stays the same, so comparing sizes alone would miss this change.
    QTest::newRow("same size, other bytes") << Change([](int fd) { return pwrite(fd, "XYZ", 3, 0) == 3; });
    // The offset is the end of the file at that moment, so these three bytes lengthen it.
    QTest::newRow("grown") << Change([](int fd) { return pwrite(fd, "XYZ", 3, lseek(fd, 0, SEEK_END)) == 3; });
    // Cuts the photo from 9 MiB to 1 MiB, so the reader may meet the end of the file long before
    // the announced size.
    QTest::newRow("shrunk") << Change([](int fd) { return ftruncate(fd, 1 << 20) == 0; });
}

// The archive must hold each photo as one moment of it: a photo written to
// while the backup reads it fails the backup, and nothing is left under the
// archive's name.
void TestBackup::photoChangedWhileReadFailsBackup()
{
    QFETCH(Change, change);
    TempHome home;
    QVERIFY(makeData(home));
    // Larger than a piece, so that it is still being read after the first
    // one; its folder's name sorts after every item's, so it is read last.
    const int bigSize = 9 << 20;
    const QString big = home.fotoDir() + QStringLiteral("/zzz/duze.jpg");
    QVERIFY(writeFile(big, bytesOf(3, bigSize)));
    // Opened before the backup starts, so the callback has nothing to do but write.
    const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    bool changed = false;
    backup::Control control;
    control.progress = [&](qint64 done, qint64 total) {
        // The big photo is read last, so everything else together is total - bigSize bytes. Beyond
        // that mark the backup is inside this photo, and below total it has not reached the end.
        // Once a change has succeeded, changed keeps it from being repeated.
        if (!changed && done > total - bigSize && done < total)
            changed = change(fd);
    };
    const QString archive = archiveIn(home);
    // A plain failure, not a stop.
    const std::optional<QString> failure
        = testsupport::failureOf([&] { backup::createBackup(home.dataDir(), archive, control); });
    ::close(fd);
    // Shows that the write came during the reading. Without it a failure for another reason could
    // pass for the one wanted.
    QVERIFY(changed);
    QVERIFY(failure);
    QVERIFY2(failure->contains(QLatin1String("duze.jpg")), qPrintable(*failure));
    QCOMPARE(QDir(QFileInfo(archive).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// Each row writes one archive and returns what its entries must hold. The first goes through a
// whole backup, the others through ZipWriter alone in its different modes.
void TestBackup::archiveIsReadByOtherZipReaders_data()
{
    QTest::addColumn<ArchiveMaker>("make");
    // The home is deleted when the lambda returns. The archive lies in the test's own folder and
    // stays.
    QTest::newRow("backup of a data folder") << ArchiveMaker([](const QString &archive) {
        TempHome home;
        QMap<QString, QByteArray> expected;
        if (!makeData(home) || testsupport::failureOf([&] { backup::createBackup(home.dataDir(), archive); }))
            return expected;
        // The stored bytes of the database and the manifest are taken from
        // the archive; the photos must be the files themselves.
        const Contents inside = readArchive(archive);
        // The backup stores a snapshot of the database, whose bytes need not equal those of the
        // file in use. For these two entries the row therefore checks only that the readers agree
        // on them.
        expected.insert(backup::databaseName(), inside.entries.value(backup::databaseName()));
        expected.insert(backup::manifestName(), inside.entries.value(backup::manifestName()));
        const auto files = backuptest::filesUnder(home.fotoDir());
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            expected.insert(QStringLiteral("foto/") + it.key(), it.value());
        return expected;
    });
    QTest::newRow("classic records") << ArchiveMaker([](const QString &archive) {
        return writeWithZipWriter(archive, backup::ZipWriter::Zip64::WhenNeeded, false);
    });
    // ZIP64 records are normally needed from 4 GiB upward. Forcing them lets small files test the
    // form.
    QTest::newRow("every record in ZIP64 form") << ArchiveMaker([](const QString &archive) {
        return writeWithZipWriter(archive, backup::ZipWriter::Zip64::Always, false);
    });
    QTest::newRow("copied from a pipe") << ArchiveMaker([](const QString &archive) {
        return writeWithZipWriter(archive, backup::ZipWriter::Zip64::WhenNeeded, true);
    });
    // The file synced by the background thread after every write, while
    // the next pieces and the CRC patches are written.
    QTest::newRow("synced in the background throughout") << ArchiveMaker([](const QString &archive) {
        // A step of one byte asks for a sync after each write, in place of the writer's normal
        // distance.
        return writeWithZipWriter(archive, backup::ZipWriter::Zip64::WhenNeeded, false, 1);
    });
    // Front to back, never going back: each CRC-32 in a data descriptor.
    QTest::newRow("written as a stream") << ArchiveMaker([](const QString &archive) {
        return writeWithZipWriter(archive, backup::ZipWriter::Zip64::WhenNeeded, true, backup::ZipWriter::kSyncStep, true);
    });
    QTest::newRow("written as a stream, every record in ZIP64 form") << ArchiveMaker([](const QString &archive) {
        return writeWithZipWriter(archive, backup::ZipWriter::Zip64::Always, false, backup::ZipWriter::kSyncStep, true);
    });
}

// The backup is a plain zip file: other programs list it, check its CRC-32s
// and unpack it to the same bytes.
void TestBackup::archiveIsReadByOtherZipReaders()
{
    // The archive path must not exist beforehand, as the stream rows refuse to open an existing
    // file.
    QFETCH(ArchiveMaker, make);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString archive = dir.filePath(QStringLiteral("kopia.zip"));
    const QMap<QString, QByteArray> expected = make(archive);
    QVERIFY2(!expected.isEmpty(), "the archive could not be written");

    // Names and sums go into a JSON object, because that is what the script prints. Two such
    // objects compare without regard to order.
    QJsonObject sums;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        sums.insert(it.key(), QString::fromLatin1(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex()));

    // Python's zipfile: CRC of every entry (testzip), names, sizes, stored.
    const QString script = QStringLiteral(
        "import hashlib, json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "if bad is not None: sys.exit('bad CRC: ' + bad)\n"
        "out = {}\n"
        "for i in z.infolist():\n"
        "    data = z.read(i)\n"
        "    if i.compress_type != zipfile.ZIP_STORED or i.file_size != len(data): sys.exit('not stored: ' + i.filename)\n"
        "    out[i.filename] = hashlib.sha256(data).hexdigest()\n"
        "print(json.dumps(out))\n");
    // The script leaves with a text when a CRC is wrong or an entry is compressed. Python prints
    // that text to standard error and exits with 1, so the check below can show it.
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, archive});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    // Equality works both ways, so a missing entry fails as surely as an extra one.
    QCOMPARE(QJsonDocument::fromJson(python.readAllStandardOutput()).object(), sums);

    // Info-ZIP's unzip, where installed: its own test of every entry.
    if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
        QVERIFY(unzip.waitForFinished(60000));
        QVERIFY2(unzip.exitCode() == 0, unzip.readAllStandardOutput().constData());
    }

    // libzip with its header consistency check, as the restore opens it.
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    QVERIFY2(za, qPrintable(QString::number(error)));
    zip_discard(za);
    QCOMPARE(readArchive(archive).entries, expected);
}

// A thread keeps rewriting the database while five backups are made, and each snapshot is then
// asked which generation it holds. The 3000 added rows of 2000 characters make about 6 MB, so a
// backup that mixed two moments would have many pages to do it in.
void TestBackup::snapshotIsOneMomentWhileAnotherConnectionWrites()
{
    TempHome home;
    QVERIFY(makeData(home));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &db), SQLITE_OK);
    // Enough rows that copying them takes many pages.
    QVERIFY(exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                    "INSERT INTO inw_data (nazwa, opis) SELECT 'gen 0', printf('%.2000c', 'x') FROM n")));
    sqlite3_close(db);

    // Each write sets every row to its generation and adds one photo record,
    // in one transaction: a snapshot of one moment holds one generation, and
    // as many records as that generation says.
    std::atomic<bool> stop{false};
    // Raised only after a commit, so a reader can rely on at least this many generations being in
    // the database.
    std::atomic<int> generation{0};
    std::thread writer([&] {
        sqlite3 *w = nullptr;
        sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &w);
        // Lets the writer wait up to ten seconds for a lock that the backup holds, where it would
        // otherwise fail at once.
        sqlite3_busy_timeout(w, 10000);
        while (!stop) {
            const int next = generation + 1;
            const QString sql = QStringLiteral("BEGIN IMMEDIATE; UPDATE inw_data SET nazwa = 'gen %1'; "
                                               "INSERT INTO inw_images (data_id, filename) VALUES (1, 'g%1'); COMMIT;")
                                    .arg(next);
            // After a failure the transaction is rolled back and the number stays, so the next
            // turn tries the same generation again. The count of records therefore equals the
            // number of the generation.
            if (exec(w, sql))
                generation = next;
            else
                exec(w, QStringLiteral("ROLLBACK"));
        }
        sqlite3_close(w);
    });
    // A failed check returns early: the writer stops and is joined all the same.
    struct Join {
        // Destroying a std::thread that is still joinable ends the whole program. This object is
        // declared after the thread and so goes first, and it also does no harm after the normal
        // join at the end, when joinable is false.
        std::atomic<bool> &stop;
        std::thread &thread;
        ~Join()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } join{stop, writer};
    int checked = 0;
    for (int round = 0; round < 5; ++round) {
        // Read before the backup starts, so it is the oldest generation that the snapshot may
        // show.
        const int before = generation;
        const QString archive = archiveIn(home) + QString::number(round);
        NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), archive));
        // A data folder of its own for each round that does not exist yet. Only its parent is
        // made, and the unpacked copy is kept apart from the database being written.
        const QString other = home.path() + QStringLiteral("/other%1/nalu").arg(round);
        QDir().mkpath(QFileInfo(other).absolutePath());
        backup::CheckedCopy copy;
        NALU_VERIFY_DONE(copy = backup::unpackAndCheck(archive, other)); // integrity_check passed
        sqlite3 *s = nullptr;
        // Reads the staged database directly, without swapping it in.
        QCOMPARE(sqlite3_open(QFile::encodeName(copy.stagingDir + QStringLiteral("/nalu_zaro.db")).constData(), &s), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        // Items 1 to 6 are left out because before the first write they still have the names from
        // makeData, which would count as further generations. None of makeData's photos begins
        // with g, so the inner count sees only the writer's records.
        QCOMPARE(sqlite3_prepare_v2(s, "SELECT COUNT(DISTINCT nazwa), MIN(nazwa), (SELECT COUNT(*) FROM inw_images WHERE filename LIKE 'g%') "
                                       "FROM inw_data WHERE id > 6",
                                    -1, &st, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const int distinct = sqlite3_column_int(st, 0);
        // The text belongs to the statement, so it is copied into a QString before the statement
        // is finalized.
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
        const int records = sqlite3_column_int(st, 2);
        sqlite3_finalize(st);
        sqlite3_close(s);
        QCOMPARE(distinct, 1);
        // With a single distinct name MIN returns just that one. A snapshot of generation 7 must
        // say gen 7 and hold seven records, and one taken before the first write says gen 0 and
        // holds none.
        QCOMPARE(name, QStringLiteral("gen %1").arg(records));
        QVERIFY(records >= before);
        backup::discard(copy.stagingDir);
        ++checked;
    }
    stop = true;
    writer.join();
    QCOMPARE(checked, 5);
    // Six generations or more over five backups show that the writer really ran beside them and
    // was not shut out.
    QVERIFY2(generation > 5, "the writer did not get to write during the backups");
}

void TestBackup::csvReadsBackWithEveryField()
{
    TempHome home;
    QVERIFY(makeData(home));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &db), SQLITE_OK);
    // Fills item 1 with the awkward cases: formulas, a phone number, a negative number, a tab, a
    // carriage return, quotes, a separator and a line break inside a text.
    QVERIFY(exec(db, QStringLiteral("UPDATE inw_data SET nazwa = '=HYPERLINK(\"x\")', opis = 'wiersz 1\r\nwiersz 2; \"cytat\"', "
                                    "marka = '+48 600', model = '-5', rozmiar = '@SUM(A1)', kolor = '\tkolor', "
                                    "numer_ident = '\rSN', imei_1 = '356938035643809', imei_2 = '', "
                                    "mac_1 = 'AA:BB', mac_2 = '', mac_3 = 'ŻÓŁW' WHERE id = 1")));
    QVERIFY(exec(db, QStringLiteral("UPDATE inw_data SET rodzaj_id = (SELECT id FROM inw_rodzaj WHERE nazwa = 'Żaglówka'), opis = NULL WHERE id = 3")));
    sqlite3_close(db);

    const QString target = home.path() + QStringLiteral("/eksport.csv");
    // The rows must come in exactly this order, not sorted by number, and the missing item is left
    // out without an error. That leaves the header and three rows.
    const QList<qint64> order{3, 1, 2, 404}; // 404: gone since it was listed
    NALU_VERIFY_DONE(backup::writeCsv(home.dbPath(), order, target));
    const QByteArray raw = readFile(target);
    // The byte order mark tells spreadsheets that the file is UTF-8. It comes once, and the header
    // follows it directly.
    QVERIFY(raw.startsWith("\xEF\xBB\xBF"));
    QVERIFY(raw.mid(3).startsWith(backup::csvHeader().join(QLatin1Char(';')).toUtf8() + "\r\n"));
    QVERIFY(raw.endsWith("\r\n"));

    // An independent reader does the parsing. Opening with an empty newline keeps line breaks
    // inside fields as they are, and strict makes bad quoting an error where it would otherwise be
    // guessed at.
    const QString script = QStringLiteral(
        "import csv, json, sys\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "assert raw.startswith(b'\\xef\\xbb\\xbf')\n"
        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig'), delimiter=';', strict=True))\n"
        "sys.stdout.write(json.dumps(rows))\n");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, target});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();

    // No ownership rows: the status says the items are in the owner's hands.
    const QStringList noOwnership{QString(), QString(), QString(), QString(), QStringLiteral("w posiadaniu"),
                                  QString(), QString()};
    // These are the values after parsing, so the quotes are gone but the guards remain: an
    // apostrophe before a formula, an invisible joiner before the all-digit number, a space for
    // the tab. The phone number and -5 pass unchanged. The last value before the ownership columns
    // matches the photo records of makeData: 0, 1 and 2 for items 3, 1 and 2.
    QList<QStringList> expected{
        backup::csvHeader(),
        QStringList{QStringLiteral("3"), QStringLiteral("Przedmiot 3 zażółć"), QString(), QString(), QString(),
                    QString(), QString(), QStringLiteral("Żaglówka"), QString(), QString(), QString(), QString(),
                    QString(), QString(), QStringLiteral("0")}
            + noOwnership,
        QStringList{QStringLiteral("1"), QStringLiteral("'=HYPERLINK(\"x\")"),
                    QStringLiteral("wiersz 1\r\nwiersz 2; \"cytat\""), QStringLiteral("+48 600"), QStringLiteral("-5"),
                    QStringLiteral("'@SUM(A1)"), QStringLiteral(" kolor"), QStringLiteral("Rower"),
                    QStringLiteral("\rSN"), QStringLiteral("\u2060356938035643809"), QString(), QStringLiteral("AA:BB"),
                    QString(), QStringLiteral("ŻÓŁW"), QStringLiteral("1")}
            + noOwnership,
        QStringList{QStringLiteral("2"), QStringLiteral("Przedmiot 2 zażółć"),
                    QString(100000, QChar(0x0142)) + QStringLiteral("\r\nkoniec\u2028"), QStringLiteral("marka"),
                    QString(), QString(), QString(), QStringLiteral("Rower elektryczny"), QString(), QString(),
                    QString(), QString(), QString(), QString(), QStringLiteral("2")}
            + noOwnership,
    };
    QCOMPARE(rows.size(), expected.size());
    // Compared cell by cell so that a failure names its row and column. Only 60 characters are
    // shown, since one cell holds over 100000.
    for (int r = 0; r < expected.size(); ++r) {
        QStringList got;
        for (const QJsonValue &v : rows.at(r).toArray())
            got << v.toString();
        QCOMPARE(got.size(), expected.at(r).size());
        for (int c = 0; c < got.size(); ++c)
            QVERIFY2(got.at(c) == expected.at(r).at(c),
                     qPrintable(QStringLiteral("row %1 column %2: %3").arg(r).arg(c).arg(got.at(c).left(60))));
    }
}

// Each row gives a text, whether it is an identifier, and the exact cell with its quotes. The rows
// pin down when an apostrophe, a joiner, a space or quotes are added, and when a text passes
// unchanged.
void TestBackup::csvCellGuardsFormulas_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("identifier");
    QTest::addColumn<QString>("cell");
    // The word joiner is invisible. Placed before an identifier of digits it makes the cell text,
    // so that leading zeros are not lost.
    const QString joiner(QChar(0x2060));
    QTest::newRow("plain") << QStringLiteral("Rower") << false << QStringLiteral("Rower");
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("equals") << QStringLiteral("=1+2") << false << QStringLiteral("'=1+2");
    // A sign followed by a second operator is an expression and gets the apostrophe. The phone
    // number further down also begins with a plus, but has only digits and spaces after it and
    // stays as it is.
    QTest::newRow("plus expression") << QStringLiteral("+1+1") << false << QStringLiteral("'+1+1");
    QTest::newRow("minus reference") << QStringLiteral("-A1") << false << QStringLiteral("'-A1");
    QTest::newRow("at") << QStringLiteral("@A1") << false << QStringLiteral("'@A1");
    // The apostrophe goes directly before the equals sign, after the space, so leading blanks do
    // not hide a formula.
    QTest::newRow("space before equals") << QStringLiteral(" =1") << false << QStringLiteral(" '=1");
    // The length is given because the text begins with a NUL, which would otherwise end it at
    // once. The NUL turns into a space, and the formula behind it is still guarded.
    QTest::newRow("NUL before equals") << QString::fromUtf16(u"\0=1+1", 5) << false << QStringLiteral(" '=1+1");
    QTest::newRow("escape before equals") << QStringLiteral("\x1b=1") << false << QStringLiteral(" '=1");
    // Each control character becomes one space, so the two in the middle give two spaces.
    QTest::newRow("DEL and C1 controls") << QStringLiteral("a\x7f\u0085b") << false << QStringLiteral("a  b");
    QTest::newRow("tab") << QStringLiteral("\tA") << false << QStringLiteral(" A");
    // The tab becomes a space before it can split the cell, so the equals sign stays inside the
    // text and needs no apostrophe.
    QTest::newRow("tab before formula") << QStringLiteral("a\t=3+3") << false << QStringLiteral("a =3+3");
    // Unlike a tab, a carriage return is kept, and the cell is quoted for it.
    QTest::newRow("carriage return") << QStringLiteral("\rA") << false << QStringLiteral("\"\rA\"");
    QTest::newRow("inner equals") << QStringLiteral("a=b") << false << QStringLiteral("a=b");
    QTest::newRow("separator") << QStringLiteral("a;b") << false << QStringLiteral("\"a;b\"");
    QTest::newRow("quote") << QStringLiteral("a\"b") << false << QStringLiteral("\"a\"\"b\"");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << false << QStringLiteral("\"a\nb\"");
    // The apostrophe goes inside the quotes, so it is still the first character once a reader has
    // removed them.
    QTest::newRow("formula with separator") << QStringLiteral("=A1;B1") << false << QStringLiteral("\"'=A1;B1\"");
    // The export separates with semicolons, yet a comma is quoted as well, for readers that split
    // on commas.
    QTest::newRow("comma is quoted") << QStringLiteral("a,b") << false << QStringLiteral("\"a,b\"");
    // A reader that splits at the comma would find =2+2 at the start of a cell, so the guard is
    // repeated after it. The rows below show the same for a semicolon, a line break, and a comma
    // with a space.
    QTest::newRow("formula after a comma") << QStringLiteral("a,=2+2") << false << QStringLiteral("\"a,'=2+2\"");
    QTest::newRow("formula after a semicolon") << QStringLiteral("a;=4+4") << false << QStringLiteral("\"a;'=4+4\"");
    QTest::newRow("formula after a line break") << QStringLiteral("x\n=7+7") << false << QStringLiteral("\"x\n'=7+7\"");
    QTest::newRow("expression after comma and space") << QStringLiteral("b, -9*9") << false
                                                      << QStringLiteral("\"b, '-9*9\"");
    QTest::newRow("dash alone") << QStringLiteral("-") << false << QStringLiteral("-");
    QTest::newRow("negative number") << QStringLiteral("-5") << false << QStringLiteral("-5");
    QTest::newRow("phone number") << QStringLiteral("+48 600 123 456") << false << QStringLiteral("+48 600 123 456");
    // The joiner keeps both zeros. The next row needs it too, because its digits and dashes would
    // be read as a date.
    QTest::newRow("identifier of digits") << QStringLiteral("0012345") << true << joiner + QStringLiteral("0012345");
    QTest::newRow("identifier like a date") << QStringLiteral("2024-05-10") << true << joiner + QStringLiteral("2024-05-10");
    QTest::newRow("identifier of letters") << QStringLiteral("AB-12") << true << QStringLiteral("AB-12");
    // The guard against formulas comes before the one for numbers: an apostrophe and no joiner.
    QTest::newRow("identifier formula") << QStringLiteral("=1+1") << true << QStringLiteral("'=1+1");
    QTest::newRow("empty identifier") << QString() << true << QString();
}

void TestBackup::csvCellGuardsFormulas()
{
    QFETCH(QString, text);
    QFETCH(bool, identifier);
    QFETCH(QString, cell);
    QCOMPARE(backup::csvCell(text, identifier ? backup::CsvKind::Identifier : backup::CsvKind::Text), cell);
}

QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
