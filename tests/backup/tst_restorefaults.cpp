// The restore against what an attacker or bad luck brings: databases that are
// not the program's, archives that lie about their sizes, a data folder that
// is a mount point or only read, names that are not UTF-8, and both the
// restore and the backup killed at every call that changes a file.
#include "app/startup.h"
#include "backup/archive.h"
#include "backup/encryption.h"
#include "core/eventlog.h"
#include "core/folderswap.h"
#include "core/paths.h"
#include "storage/database.h"
#include "storage/ownership.h"
#include "storage/schema.h"
#include "tests/backup/backupfixture.h"
#include "tests/support/failure.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

using backuptest::bytesOf;
using backuptest::readFile;
using backuptest::writeFile;
using testsupport::TempHome;

namespace {

bool exec(const QString &dbPath, const QStringList &statements)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(dbPath).constData(), &db) == SQLITE_OK;
    for (const QString &statement : statements) {
        char *message = nullptr;
        if (ok && sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            qWarning("%s: %s", qPrintable(statement), message);
            ok = false;
        }
        // SQLite allocates the message and the caller must free it; freeing null does nothing, so
        // the line needs no condition.
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return ok;
}

// A data folder as the program leaves it: its database with the ownership
// tables, three items, photos in two items' folders and a document.
bool makeData(const TempHome &home)
{
    if (!testsupport::makeDatabase(home))
        return false;
    // The ownership tables have to be created before the inserts that fill them, so their
    // statements come first in the list.
    QStringList statements = db::ownership::creationStatements();
    statements << QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident) VALUES ('Rower', 'AB-1'), ('Laptop', 'CD-2'), "
                                 "('Telefon', 'EF-3')")
               << QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (1, 'a.jpg', 1), "
                                 "(2, 'b.png', 1)")
               << QStringLiteral("INSERT INTO inw_wlasnosc (data_id, cena_grosze, status) VALUES (1, 129999, 1)")
               << QStringLiteral("INSERT INTO inw_dokumenty (data_id, filename) VALUES (1, 'paragon.pdf')");
    // The same arguments to bytesOf give the same bytes, and other tests rely on it: they build
    // the contents of a.jpg or b.png again to search for them on disk. Changing a size or a first
    // argument here means changing it there.
    return exec(home.dbPath(), statements) && writeFile(home.fotoDir() + QStringLiteral("/1/a.jpg"), bytesOf(1, 300000))
        && writeFile(home.fotoDir() + QStringLiteral("/2/b.png"), bytesOf(2, 5000))
        && writeFile(home.dataDir() + QStringLiteral("/dok/1/paragon.pdf"), bytesOf(3, 20000));
}

// What the user sees of a data folder: its rows and its photos and documents.
struct Data {
    QByteArray rows;
    QMap<QString, QByteArray> files;
    // Both parts are compared by content. The files are in a map sorted by path, so the order in
    // which a folder is listed does not matter.
    bool operator==(const Data &other) const { return rows == other.rows && files == other.files; }
};

Data dataIn(const QString &dataDir)
{
    Data data;
    // Uses a dump of the contents and not the bytes of the file, so two databases with the same
    // rows are equal even if SQLite laid them out differently.
    data.rows = backuptest::dumpDatabase(QDir(dataDir).filePath(backup::databaseName()));
    for (const QString &folder : backup::dataFolders()) {
        // Keys become paths relative to the data folder, such as foto/1/a.jpg. That lets a data
        // folder be compared with a staging folder or with data set aside, whose absolute paths
        // differ.
        const auto files = backuptest::filesUnder(QDir(dataDir).filePath(folder));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            data.files.insert(folder + QLatin1Char('/') + it.key(), it.value());
    }
    return data;
}

QStringList entriesOf(const QString &folder)
{
    // Hidden and System bring in dot names and broken links, which a plain listing would leave
    // out. Sorting by name lets the callers compare the result directly with an expected list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The names of ours a cut run may leave: beside the data folder, inside it,
// and in a backup's target folder.
QStringList leftovers(const TempHome &home, const QString &targetFolder = QString())
{
    QStringList found;
    // The folder with the data from before a restore begins with nalu-przed-przywroceniem- and is
    // not counted, since it is meant to stay.
    for (const QString &name : entriesOf(home.path())) {
        if (name.startsWith(QLatin1String("nalu-przywracanie-")))
            found << name;
    }
    for (const QString &name : entriesOf(home.dataDir())) {
        if (name.startsWith(QLatin1String(".nalu-")))
            found << QStringLiteral("nalu/") + name;
    }
    if (!targetFolder.isEmpty()) {
        // In the target folder everything but nalu-kopia.zip counts, whatever its name. A test
        // that puts another archive there has to remove it before it asks for leftovers.
        for (const QString &name : entriesOf(targetFolder)) {
            if (name != QLatin1String("nalu-kopia.zip"))
                found << targetFolder + QLatin1Char('/') + name;
        }
    }
    return found;
}

QString targetIn(const TempHome &home)
{
    // The folder lies beside the data folder and its name does not begin with nalu-, so the sweeps
    // that clear the home between kill points leave the archive alone.
    QDir().mkpath(home.path() + QStringLiteral("/Dokumenty"));
    return home.path() + QStringLiteral("/Dokumenty/nalu-kopia.zip");
}

// The entries of an archive by name.
QMap<QString, QByteArray> readArchive(const QString &path)
{
    QMap<QString, QByteArray> entries;
    int error = 0;
    // An archive that cannot be opened gives an empty map, so the callers' searches for an entry
    // then fail.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!za)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        zip_file_t *f = zip_fopen_index(za, zip_uint64_t(i), 0);
        // st.size is the unpacked size and zip_fread delivers unpacked bytes, so deflated and
        // stored entries are read the same way.
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        entries.insert(QString::fromUtf8(st.name), data);
    }
    // Closes the archive without writing; nothing was changed, so there is nothing to save.
    zip_discard(za);
    return entries;
}

// Writes the entries, the manifest listing each with its right size and sum;
// compressed entries are deflated, the others stored.
bool writeArchive(const QString &path, QMap<QString, QByteArray> entries, const QStringList &compressed = {},
                  const QMap<QString, qint64> &listedSize = {})
{
    // Only the list of files is replaced; the other fields of the manifest are kept as the program
    // wrote them. The map is taken by value because the manifest in it is changed below.
    QJsonObject manifest = QJsonDocument::fromJson(entries.value(backup::manifestName())).object();
    QJsonArray files;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key() == backup::manifestName())
            continue;
        // Size and sum come from the entry itself, so a changed entry still matches its manifest
        // and the restore cannot refuse it for a wrong sum. listedSize overrides the size of a
        // chosen entry, while the sum remains that of the real bytes.
        files.append(QJsonObject{{QStringLiteral("path"), it.key()},
                                 {QStringLiteral("size"), double(listedSize.value(it.key(), it.value().size()))},
                                 {QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex())}});
    }
    manifest[QStringLiteral("files")] = files;
    // Has to be done before the entries are added, so that the new manifest is the one packed.
    entries[backup::manifestName()] = QJsonDocument(manifest).toJson();
    QFile::remove(path);
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
        // zip_close. The arrays in entries must therefore stay alive and unchanged until then.
        zip_source_t *src = zip_source_buffer(za, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        const zip_int64_t index = zip_file_add(za, it.key().toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            return false;
        // Stored entries appear in the file byte for byte, which the overlap test uses to find
        // them with a plain search.
        zip_set_file_compression(za, zip_uint64_t(index), compressed.contains(it.key()) ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // Here the archive is actually written; until this call there are only planned changes.
    return zip_close(za) == 0;
}

// Writes the lowest byte first, as ZIP headers do: 4096 is 0x1000 and becomes 00 10 00 00. The
// four bytes are overwritten in place, so nothing in the archive moves.
void put32(QByteArray &data, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = char(value >> (8 * i));
}

// Makes the local header and the central directory of the entry name declare
// size bytes (and as many stored ones, when compressedToo); returns how many
// headers were changed.
int declareSize(QByteArray &bytes, const QByteArray &name, quint32 size, bool compressedToo)
{
    int changed = 0;
    // The name also stands in the manifest and could occur in data, so a hit counts only when a
    // header's signature lies at the right distance before it. A longer name that begins with this
    // one would match too, so name must not be the start of another entry's name.
    for (qsizetype p = bytes.indexOf(name); p >= 0; p = bytes.indexOf(name, p + 1)) {
        // The fixed part of a local header is 30 bytes long and the name follows it. In it the
        // stored size is at offset 18 and the unpacked size at 22.
        if (p >= 30 && bytes.mid(p - 30, 4) == QByteArray("PK\x03\x04", 4)) {
            put32(bytes, p - 30 + 22, size);
            if (compressedToo)
                put32(bytes, p - 30 + 18, size);
            ++changed;
        } else if (p >= 46 && bytes.mid(p - 46, 4) == QByteArray("PK\x01\x02", 4)) {
            put32(bytes, p - 46 + 24, size);
            if (compressedToo)
                put32(bytes, p - 46 + 20, size);
            ++changed;
        }
    }
    return changed;
}

// The largest amount the restore said it had unpacked.
struct Unpacked {
    // A value of 0 after a refusal shows that no progress above zero was reported, so the archive
    // was turned down before its entries were unpacked.
    qint64 most = 0;
    backup::Control control()
    {
        backup::Control c;
        // The callback keeps a pointer to this object, so the object must stay in place for as
        // long as the control is in use.
        c.progress = [this](qint64 done, qint64) { most = std::max(most, done); };
        return c;
    }
};

// Runs one backup or restore in a process of its own, because the run is to be killed part way and
// the test must survive it. The last argument is the number of the kill point. A killed run is
// told from a finished one by status; the returned code means something only for a normal exit.
int runHelper(const QStringList &args, QProcess::ExitStatus &status, QString &out, const QByteArray &input = {})
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(QStringLiteral(NALU_KILLPOINT_HELPER), args);
    // The passphrase goes through standard input, so it does not appear among the arguments of the
    // process.
    if (!input.isEmpty()) {
        helper.waitForStarted();
        helper.write(input);
    }
    // Gives the helper an end of input once the pending bytes are written; a helper that reads to
    // the end would otherwise wait.
    helper.closeWriteChannel();
    helper.waitForFinished(60000);
    status = helper.exitStatus();
    out = QString::fromUtf8(helper.readAllStandardOutput() + helper.readAllStandardError()).trimmed();
    return helper.exitCode();
}

bool copyTree(const QString &from, const QString &to)
{
    // cp -a keeps times, rights and links. If the target folder exists already, cp puts the source
    // inside it, so the callers remove the target first, or end the source with /. to copy only
    // its contents.
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

using Change = std::function<QStringList()>;

// Not pure ASCII. The same UTF-8 bytes are used in the direct calls and, with a newline after
// them, on the helper's input.
const QByteArray kPassphrase = QByteArrayLiteral("przecięty w pół 2026");

// A temporary folder of the test's own for as long as it lives, where the
// encryption engine's working folders are made (and can be counted).
class OwnTemporaryFolder {
public:
    // The order matters: m_old is read and m_dir is made before the body changes TMPDIR, so the
    // folder itself lies in the usual temporary place. Processes started later inherit the new
    // value.
    OwnTemporaryFolder() : m_old(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(m_dir.path())); }
    ~OwnTemporaryFolder()
    {
        // An empty old value is treated as not set. The variable is put back before m_dir,
        // destroyed after this body, removes the folder.
        if (m_old.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_old);
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QByteArray m_old;
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/nalu-tst-XXXXXX")};
};

// The engine's working folders left in tmp and the processes still running
// from them (an agent told to stop may take a moment to go).
QStringList engineLeftovers(const QString &tmp)
{
    // Folders are listed once, without waiting: they must be gone already. Only processes are
    // given time to end.
    QStringList found;
    for (const QString &name : entriesOf(tmp))
        if (name.startsWith(QLatin1String("nalu-gpg-")))
            found << name;
    QStringList running;
    // At most 100 rounds of 50 ms, so about 5 seconds. The list is emptied in each round, so what
    // is returned is what still ran in the last one.
    for (int tries = 0; tries < 100; ++tries) {
        running.clear();
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            // A process belongs to the engine if its command line names the temporary folder.
            // Entries of /proc that are not processes, or that vanish meanwhile, do not open and
            // are skipped.
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QFile::encodeName(tmp)))
                running << QStringLiteral("process %1").arg(pid);
        }
        if (running.isEmpty())
            break;
        QThread::msleep(50);
    }
    return found + running;
}

// Waits (up to 10 s) for what a killed helper had started to end: a forked
// child that is yet to become the engine, and the engine itself, which the
// broken pipes stop; the agent they started stays, as after a real kill.
void waitForCutRun(const QString &tmp)
{
    // Looks until neither the helper nor the engine is found. When the time is up it simply
    // returns, and what still runs is left for the checks that follow.
    for (int tries = 0; tries < 200; ++tries) {
        bool running = false;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
            const QByteArray cmdline = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // Arguments in cmdline are separated by zero bytes, so the part before the first is
            // the program: /usr/bin/gpg becomes gpg.
            const QByteArray program = QFileInfo(QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')))).fileName().toLocal8Bit();
            // A forked child has the helper's command line until it starts the engine, hence the
            // check by program name. The agent must be left out: it stays alive on purpose here,
            // and counting it would use up the whole wait after a cut.
            if ((program == "killpointhelper" || cmdline.contains(QFile::encodeName(tmp))) && program != "gpg-agent")
                running = true;
        }
        if (!running)
            return;
        QThread::msleep(50);
    }
}

// The files under roots that hold needle, but for those under the data
// folder and the restore's staging folders beside it.
QStringList plainCopiesOf(const QByteArray &needle, const QStringList &roots, const QString &dataDir)
{
    QStringList found;
    // Matches the data folder's path with a suffix, so the staging folders are recognised beside
    // whichever data folder was passed.
    const QString staging = dataDir + QStringLiteral("-przywracanie-");
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The slash keeps this to files inside the data folder. Without it, siblings such as
            // nalu-przed-przywroceniem- would be skipped as well.
            if (path.startsWith(dataDir + QLatin1Char('/')) || path.startsWith(staging))
                continue;
            if (readFile(path).contains(needle))
                found << path;
        }
    }
    return found;
}

// The error a start-up step ended with (a Stop without a text named as
// such); empty when the step went through.
QString failureOf(const std::function<void()> &step)
{
    // An empty string means success here, unlike testsupport::failureOf, which returns an
    // optional; the tests use both, and the other one is always written with its namespace.
    // Exceptions of other types are not caught and pass to the caller.
    try {
        step();
    } catch (const startup::Stop &stop) {
        return stop.message().isEmpty() ? QStringLiteral("(stop)") : stop.message();
    } catch (const nalu::Error &error) {
        return error.message();
    }
    return QString();
}

} // namespace

// Lets a test table have a column of this type, which QFETCH then reads back.
Q_DECLARE_METATYPE(Change)

class TestRestoreFaults : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and every data row. The next row has a new home, so it must
    // not find a connection that still points to the database of the last one.
    void cleanup() { db::removeConnections(); }
    void foreignDatabasesAreRefused_data();
    void foreignDatabasesAreRefused();
    void cutSwapIsFinishedOrUndoneAtStart_data();
    void cutSwapIsFinishedOrUndoneAtStart();
    void restoreKilledAtEveryChange();
    void backupKilledAtEveryChange();
    void backupOverAnArchiveKilledAtEveryChange();
    void encryptedBackupKilledAtEveryChange_data();
    void encryptedBackupKilledAtEveryChange();
    void encryptedRestoreKilledAtEveryChange();
    void archiveCannotUnpackMoreThanItDeclares();
    void unreplaceableDataFolderIsFoundFirst_data();
    void unreplaceableDataFolderIsFoundFirst();
    void namesThatAreNotUtf8AreListed();
    void encryptionWorkFoldersAreClearedAtStart();
};

void TestRestoreFaults::foreignDatabasesAreRefused_data()
{
    // Each row is a list of SQL statements that turns a copy of the program's database into the
    // one to be judged.
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("accepted");
    // Whether the schema differs (which start-up finds too), or only rows.
    QTest::addColumn<bool>("foreignSchema");

    const auto statements = [](QStringList list) { return Change([list] { return list; }); };
    // Rows below derive their tables from the real definition by replacing a piece of text. If
    // that piece no longer occurs in the definition, the replacement does nothing and the row
    // tests the unchanged table, so both must be edited together.
    const QString data = QString::fromUtf8(db::schema::kCreateInwData);
    QTest::newRow("the program's own database") << statements({}) << true << false;
    QTest::newRow("an earlier version's, without the ownership tables")
        << statements({QStringLiteral("DROP TABLE inw_dokumenty"), QStringLiteral("DROP TABLE inw_wlasnosc")}) << true
        << false;
    // The columns are all as the program makes them; the trigger would act later, when the user
    // adds an item, and delete the others.
    QTest::newRow("trigger deleting rows on insert")
        << statements({QStringLiteral("CREATE TRIGGER t AFTER INSERT ON inw_data BEGIN "
                                      "DELETE FROM inw_data WHERE id <> new.id; END")})
        << false << true;
    QTest::newRow("trigger rewriting other items' serials on update")
        << statements({QStringLiteral("CREATE TRIGGER t AFTER UPDATE ON inw_data BEGIN "
                                      "UPDATE inw_data SET numer_ident = 'X' WHERE id <> new.id; END")})
        << false << true;
    // A query on inw_data still gives the same rows, so a check that only reads from the name
    // would miss the difference.
    QTest::newRow("inw_data as a view")
        << statements({QStringLiteral("ALTER TABLE inw_data RENAME TO stare"),
                       QStringLiteral("CREATE VIEW inw_data AS SELECT * FROM stare")})
        << false << true;
    QTest::newRow("id TEXT PRIMARY KEY")
        << statements({QStringLiteral("DROP TABLE inw_data"),
                       QString(data).replace(QStringLiteral("id INTEGER PRIMARY KEY"), QStringLiteral("id TEXT PRIMARY KEY")),
                       QStringLiteral("INSERT INTO inw_data (id, nazwa) VALUES ('x', 'Rower')")})
        << false << true;
    QTest::newRow("ownership table with other columns")
        << statements({QStringLiteral("DROP TABLE inw_wlasnosc"),
                       QStringLiteral("CREATE TABLE inw_wlasnosc (data_id INTEGER PRIMARY KEY, status INTEGER, haslo TEXT)")})
        << false << true;
    QTest::newRow("status 9 against its CHECK")
        << statements({QStringLiteral("PRAGMA ignore_check_constraints = 1"),
                       QStringLiteral("UPDATE inw_wlasnosc SET status = 9 WHERE data_id = 1")})
        << false << false;
    QTest::newRow("negative price against its CHECK")
        << statements({QStringLiteral("PRAGMA ignore_check_constraints = 1"),
                       QStringLiteral("UPDATE inw_wlasnosc SET cena_grosze = -100 WHERE data_id = 1")})
        << false << false;
    // Found beside the six above.
    QTest::newRow("NULL under NOT NULL, the definition edited back")
        << statements({QStringLiteral("DROP TABLE inw_data"),
                       QString(data).replace(QStringLiteral("nazwa TEXT NOT NULL DEFAULT ''"), QStringLiteral("nazwa TEXT")),
                       QStringLiteral("INSERT INTO inw_data (nazwa) VALUES (NULL)"),
                       QStringLiteral("PRAGMA writable_schema = ON"),
                       QStringLiteral("UPDATE sqlite_master SET sql = '%1' WHERE name = 'inw_data'")
                           .arg(QString(data).replace(QStringLiteral("'"), QStringLiteral("''")).chopped(1)),
                       QStringLiteral("PRAGMA writable_schema = OFF")})
        << false << false;
    QTest::newRow("an index the program never makes")
        << statements({QStringLiteral("CREATE INDEX inw_data_serial ON inw_data (numer_ident)")}) << false << true;
    QTest::newRow("another program's table beside")
        << statements({QStringLiteral("CREATE TABLE hasla (konto TEXT, haslo TEXT)")}) << false << true;
    // ANALYZE creates a statistics table named sqlite_stat1, so the database has one table more
    // than the program makes.
    QTest::newRow("statistics of ANALYZE") << statements({QStringLiteral("ANALYZE")}) << false << true;
    QTest::newRow("kinds without AUTOINCREMENT")
        << statements({QStringLiteral("DROP TABLE inw_rodzaj"),
                       QStringLiteral("CREATE TABLE inw_rodzaj ( id INTEGER PRIMARY KEY, nazwa TEXT, foto TEXT, opis TEXT)")})
        << false << true;
    // The closing character is cut off so that WITHOUT ROWID can follow the bracket that ends the
    // column list.
    QTest::newRow("inw_data WITHOUT ROWID")
        << statements({QStringLiteral("DROP TABLE inw_data"),
                       data.chopped(1) + QStringLiteral(" WITHOUT ROWID")})
        << false << true;
}

void TestRestoreFaults::foreignDatabasesAreRefused()
{
    QFETCH(Change, change);
    QFETCH(bool, accepted);
    QFETCH(bool, foreignSchema);
    TempHome home;
    QVERIFY(makeData(home));
    const QString archive = targetIn(home);
    NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), archive));

    const QString foreign = home.path() + QStringLiteral("/obca.db");
    // The changes are made on a copy, so the data folder keeps the good database that the refused
    // restore must leave alone.
    QVERIFY(QFile::copy(home.dbPath(), foreign));
    QVERIFY(exec(foreign, change()));
    QMap<QString, QByteArray> entries = readArchive(archive);
    entries[backup::databaseName()] = readFile(foreign);
    // Writing the manifest anew gives the foreign database a correct size and sum. A refusal can
    // then come only from what is in the database.
    QVERIFY(writeArchive(archive, entries));

    const Data before = dataIn(home.dataDir());
    const QByteArray dbBytes = readFile(home.dbPath());
    const QStringList beside = entriesOf(home.path());
    backup::CheckedCopy copy;
    const std::optional<QString> refusal
        = testsupport::failureOf([&] { copy = backup::unpackAndCheck(archive, home.dataDir()); });
    if (accepted) {
        QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        // An accepted copy stays in its staging folder until someone takes or discards it; without
        // this, the comparison of the home's entries below would fail. After a refusal there must
        // be nothing to discard.
        backup::discard(copy.stagingDir);
    } else {
        QVERIFY2(refusal, "a foreign database was accepted");
        QVERIFY2(refusal->contains(QStringLiteral("nie jest bazą programu Nalu")), qPrintable(*refusal));
    }
    // The database is compared byte for byte, which is stricter than the comparison of rows on the
    // next line.
    QCOMPARE(readFile(home.dbPath()), dbBytes);
    QVERIFY(dataIn(home.dataDir()) == before);
    QCOMPARE(entriesOf(home.path()), beside);

    // Start-up applies the same rule to the schema: such a file is only read.
    QVERIFY(QFile::remove(home.dbPath()));
    // The second half puts the foreign file where the program's own database was and opens it as a
    // start would.
    QVERIFY(QFile::copy(foreign, home.dbPath()));
    const QByteArray foreignBytes = readFile(home.dbPath());
    bool stopped = false;
    const QString failure = failureOf([&] {
        // The inner catch only notes that it was a Stop and throws it on, so failureOf still
        // supplies the text. A foreign schema must be reported as an error, not as a stop.
        try {
            startup::openDatabase(home.dataDir(), false);
        } catch (const startup::Stop &) {
            stopped = true;
            throw;
        }
    });
    QVERIFY2(!stopped, qPrintable(failure));
    if (foreignSchema) {
        QVERIFY2(failure.contains(QStringLiteral("nie jest bazą programu Nalu")), qPrintable(failure));
        QVERIFY(db::isReadOnly());
        // The connection is closed before the file is read, so the comparison also covers anything
        // written on closing.
        db::removeConnections();
        QCOMPARE(readFile(home.dbPath()), foreignBytes);
    } else {
        // Differences in rows alone are not reported at start-up; they are refused only when a
        // copy is restored.
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

void TestRestoreFaults::cutSwapIsFinishedOrUndoneAtStart_data()
{
    // The rows show the rule: a marked copy beside the data is put in place, and an unmarked one
    // leads back to the old data. A data folder that has appeared meanwhile is moved aside if
    // nothing was entered in it, and otherwise it is kept. An empty message means that the start
    // should report nothing.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("afterCut"); // what a start of an earlier version made meanwhile
    QTest::addColumn<QString>("expected"); // "old" or "new" data in the data folder afterwards, or "as made"
    QTest::addColumn<QString>("message");

    // As an earlier version left it between its two renames: the data folder
    // gone, the old data renamed, the checked copy (without a mark) beside.
    QTest::newRow("cut between two renames") << "renamed, copy unmarked"
                                             << ""
                                             << "old"
                                             << "Przywrócono dane sprzed niego";
    // The same cut after an earlier version's start made an empty data folder
    // meanwhile: that folder is moved aside, never deleted.
    QTest::newRow("cut between two renames, then a first start")
        << "renamed, copy unmarked"
        << "empty"
        << "old"
        << "Przywrócono dane sprzed niego";
    QTest::newRow("cut between renames, copy marked, then a first start")
        << "renamed, copy marked"
        << "empty"
        << "new"
        << "dokończono je";
    // Typed data is the user's: the folder stays as it is.
    QTest::newRow("cut between two renames, then an item typed")
        << "renamed, copy unmarked"
        << "an item"
        << "as made"
        << "";
    QTest::newRow("cut between two renames, then a kind added")
        << "renamed, copy unmarked"
        << "a kind"
        << "as made"
        << "";
    QTest::newRow("cut between two renames, then a document added")
        << "renamed, copy unmarked"
        << "a document"
        << "as made"
        << "";
    // A restore that ended leaves no copy beside: an empty inventory brought
    // back from a copy is not taken for a cut.
    QTest::newRow("an empty inventory restored") << "renamed, copy removed"
                                                 << "empty"
                                                 << "as made"
                                                 << "";
    // Cut after the exchange, before the old data got its lasting name.
    QTest::newRow("cut after the exchange") << "exchanged"
                                            << ""
                                            << "new"
                                            << "dokończono je";
    // A file system without the exchange: two renames, the copy marked.
    QTest::newRow("cut between renames, copy marked") << "renamed, copy marked"
                                                      << ""
                                                      << "new"
                                                      << "dokończono je";
    QTest::newRow("nothing cut") << "whole"
                                 << ""
                                 << "old"
                                 << "";
}

void TestRestoreFaults::cutSwapIsFinishedOrUndoneAtStart()
{
    QFETCH(QString, state);
    QFETCH(QString, afterCut);
    QFETCH(QString, expected);
    QFETCH(QString, message);
    TempHome home;
    QVERIFY(makeData(home));
    const QString archive = targetIn(home);
    NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), archive));
    const Data copyData = dataIn(home.dataDir());
    // Changed after the backup, so the old data and the copy differ both in rows and in files and
    // the end of the test can tell which one it found.
    QVERIFY(exec(home.dbPath(), {QStringLiteral("UPDATE inw_data SET nazwa = 'obecne'")}));
    QVERIFY(writeFile(home.fotoDir() + QStringLiteral("/3/c.jpg"), "obecne"));
    const Data oldData = dataIn(home.dataDir());
    backup::CheckedCopy copy;
    NALU_VERIFY_DONE(copy = backup::unpackAndCheck(archive, home.dataDir()));
    const QString previous = nalu::previousDataPrefix(home.dataDir()) + QStringLiteral("2026-01-02");
    const QString mark = QStringLiteral("/.nalu-przywracanie");
    // Read before any folder is renamed: the mark has to hold the name the copy had beside the
    // data, also when the copy already stands in the data folder's place.
    const QByteArray copyName = QFileInfo(copy.stagingDir).fileName().toUtf8();

    if (state.startsWith(QLatin1String("renamed"))) {
        QVERIFY(QDir().rename(home.dataDir(), previous));
        // "unmarked" ends with "marked" too, so the first condition alone would also mark the copy
        // that must have no mark.
        if (state.endsWith(QLatin1String("marked")) && !state.endsWith(QLatin1String("unmarked")))
            QVERIFY(writeFile(copy.stagingDir + mark, copyName));
        if (state.endsWith(QLatin1String("removed")))
            backup::discard(copy.stagingDir);
    } else if (state == QLatin1String("exchanged")) {
        QVERIFY(writeFile(copy.stagingDir + mark, copyName));
        // Three ordinary renames give the result of a direct exchange. The marked copy ends up as
        // the data folder and the old data lies under the staging folder's name, where the start
        // has to look for it.
        const QString aside = home.path() + QStringLiteral("/aside");
        QVERIFY(QDir().rename(home.dataDir(), aside));
        QVERIFY(QDir().rename(copy.stagingDir, home.dataDir()));
        QVERIFY(QDir().rename(aside, copy.stagingDir));
    } else {
        // In the state "whole" the checked copy is thrown away, so the start finds nothing to
        // finish.
        backup::discard(copy.stagingDir);
    }

    Data madeData;
    if (!afterCut.isEmpty()) {
        // What the start of an earlier version made: the folders, the
        // placeholder, a new database, a line in the log.
        QCOMPARE(failureOf([&] { startup::makeDataFolder(home.dataDir()); }), QString());
        // The placeholder lies in the photo folder but is the program's own file. In the row
        // "empty" it must not make the folder count as one with the user's data.
        QVERIFY(writeFile(home.fotoDir() + QLatin1Char('/') + QLatin1String(nalu::placeholderName()), bytesOf(5, 2000)));
        const QString failure = failureOf([&] { startup::openDatabase(home.dataDir(), false); });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Closes the program's connection before the rows below are added through a separate one.
        db::removeConnections();
        WriteLog(QStringLiteral("Uruchomiono program."), home.logPath());
        QVERIFY(QDir().mkpath(home.dataDir() + QStringLiteral("/dok")));
        if (afterCut == QLatin1String("an item"))
            QVERIFY(exec(home.dbPath(), {QStringLiteral("INSERT INTO inw_data (nazwa) VALUES ('Nowy')")}));
        if (afterCut == QLatin1String("a kind"))
            QVERIFY(exec(home.dbPath(), {QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES ('Kajaki')")}));
        if (afterCut == QLatin1String("a document"))
            QVERIFY(writeFile(home.dataDir() + QStringLiteral("/dok/1/faktura.pdf"), bytesOf(4, 3000)));
        // Remembered so that the end of the test can show that this folder was either left as it
        // was or moved aside whole.
        madeData = dataIn(home.dataDir());
    }

    QString recovered;
    // Comes before makeDataFolder, as in a start after a cut: making the folder first would put an
    // empty one where the data is missing.
    const QString failure = failureOf([&] { recovered = startup::finishInterruptedRestore(home.dataDir()); });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (message.isEmpty())
        QVERIFY2(recovered.isEmpty(), qPrintable(recovered));
    else
        QVERIFY2(recovered.contains(message), qPrintable(recovered));
    QCOMPARE(failureOf([&] { startup::makeDataFolder(home.dataDir()); }), QString());
    // Comes after the recovery, which may still need the copy or the old data lying beside.
    startup::clearLeftovers(home.dataDir());

    QStringList aside;
    for (const QString &name : entriesOf(home.path()))
        if (name.startsWith(QLatin1String("nalu-pusty-")))
            aside << name;
    // Where the made folder is to stay, nothing may have been moved aside. The remaining checks
    // concern recovered data, so the test ends here.
    if (expected == QLatin1String("as made")) {
        QVERIFY(dataIn(home.dataDir()) == madeData);
        QCOMPARE(aside, QStringList());
        return;
    }
    if (afterCut.isEmpty()) {
        QCOMPARE(aside, QStringList());
    } else {
        // Moved aside whole, and the message says where.
        QCOMPARE(aside.size(), 1);
        QVERIFY(dataIn(home.path() + QLatin1Char('/') + aside.front()) == madeData);
        QVERIFY2(recovered.contains(home.path() + QLatin1Char('/') + aside.front()), qPrintable(recovered));
    }
    // "old" means the data as changed after the backup, and "new" means the contents of the
    // archive.
    QVERIFY(dataIn(home.dataDir()) == (expected == QLatin1String("new") ? copyData : oldData));
    if (expected == QLatin1String("new")) {
        // The data from before is kept beside, whole.
        QStringList kept;
        for (const QString &name : entriesOf(home.path()))
            if (name.startsWith(QLatin1String("nalu-przed-przywroceniem-")))
                kept << name;
        QCOMPARE(kept.size(), 1);
        QVERIFY(dataIn(home.path() + QLatin1Char('/') + kept.front()) == oldData);
    }
    QCOMPARE(leftovers(home), QStringList());
}

// Cuts the restore at its first changing call, then at the second, and so on, each time from the
// same starting state. The loop ends at the first run that finishes by itself, because then n is
// greater than the number of such calls. After each cut a start must bring back one of two whole
// states.
void TestRestoreFaults::restoreKilledAtEveryChange()
{
    TempHome home;
    QVERIFY(makeData(home));
    const QString archive = targetIn(home);
    NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), archive));
    const Data copyData = dataIn(home.dataDir());
    // The old data gets changed rows, loses one photo and gains another. A mixture of old data and
    // copy therefore equals neither of them.
    QVERIFY(exec(home.dbPath(), {QStringLiteral("UPDATE inw_data SET nazwa = 'obecne'"), QStringLiteral("DELETE FROM inw_images WHERE data_id = 2")}));
    QVERIFY(QFile::remove(home.fotoDir() + QStringLiteral("/2/b.png")));
    QVERIFY(writeFile(home.fotoDir() + QStringLiteral("/3/c.jpg"), bytesOf(9, 4000)));
    const Data oldData = dataIn(home.dataDir());
    // The name does not begin with nalu-, so the clearing at the top of the loop leaves this
    // reference copy alone.
    const QString pristine = home.path() + QStringLiteral("/wzorzec");
    QVERIFY(copyTree(home.dataDir(), pristine));

    int oldAfter = 0, newAfter = 0;
    for (int n = 1;; ++n) {
        // Each round starts afresh: the data folder, what the last cut left and any old data kept
        // beside are removed. cp needs the data folder gone, or it would copy into it.
        QVERIFY(QDir(home.dataDir()).removeRecursively());
        for (const QString &name : entriesOf(home.path()))
            if (name.startsWith(QLatin1String("nalu-")))
                QVERIFY(QDir(home.path() + QLatin1Char('/') + name).removeRecursively());
        QVERIFY(copyTree(pristine, home.dataDir()));

        QProcess::ExitStatus status;
        QString out;
        const int code = runHelper({QStringLiteral("restore"), archive, home.dataDir(), QString::number(n)}, status, out);
        const QString where = QStringLiteral("kill point %1: ").arg(n);
        // A killed helper ends by a signal and is not a normal exit. A normal exit must also have
        // code 0, or an ordinary error would pass for the end of the sweep.
        if (status == QProcess::NormalExit) {
            QVERIFY2(code == 0, qPrintable(where + out));
            // Guards against a helper that does not cut at all: it would end normally at n = 1 and
            // the test would have tried nothing.
            QVERIFY2(n > 10, qPrintable(QStringLiteral("only %1 kill points").arg(n - 1)));
            QVERIFY(dataIn(home.dataDir()) == copyData);
            qInfo("%d kill points; after them the start found the old data %d times, the copy %d times", n - 1,
                  oldAfter, newAfter);
            break;
        }
        // The next start.
        const QString failure = failureOf([&] { startup::finishInterruptedRestore(home.dataDir()); });
        QVERIFY2(failure.isEmpty(), qPrintable(where + failure));
        // Finding no database would mean that the cut left the user without data, whichever state
        // was meant.
        QVERIFY2(QFileInfo(home.dbPath()).isFile(), qPrintable(where + QStringLiteral("no data after the start")));
        startup::clearLeftovers(home.dataDir());
        const Data found = dataIn(home.dataDir());
        QVERIFY2(found == oldData || found == copyData, qPrintable(where + QStringLiteral("neither the old data nor the copy")));
        if (found == copyData && !(found == oldData)) {
            ++newAfter;
            QStringList kept;
            for (const QString &name : entriesOf(home.path()))
                if (name.startsWith(QLatin1String("nalu-przed-przywroceniem-")))
                    kept << name;
            QVERIFY2(kept.size() == 1, qPrintable(where + kept.join(QLatin1Char(','))));
            // When the copy has won, the data it replaced must lie beside it, complete and exactly
            // once.
            QVERIFY2(dataIn(home.path() + QLatin1Char('/') + kept.front()) == oldData,
                     qPrintable(where + QStringLiteral("the old data is not kept whole")));
        } else {
            ++oldAfter;
        }
        QVERIFY2(leftovers(home).isEmpty(), qPrintable(where + leftovers(home).join(QLatin1Char(','))));
    }
    // Both outcomes must have occurred. Otherwise the cuts all fell on one side of the exchange
    // and the critical moment was not covered.
    QVERIFY(oldAfter > 0);
    QVERIFY(newAfter > 0);
}

void TestRestoreFaults::backupKilledAtEveryChange()
{
    TempHome home;
    QVERIFY(makeData(home));
    const QString archive = targetIn(home);
    const QString target = QFileInfo(archive).absolutePath();
    const Data data = dataIn(home.dataDir());
    for (int n = 1;; ++n) {
        // Removed in each round, so a file found after the cut was made by the run just killed.
        QFile::remove(archive);
        QProcess::ExitStatus status;
        QString out;
        const int code = runHelper({QStringLiteral("backup"), home.dataDir(), archive, QString::number(n)}, status, out);
        const QString where = QStringLiteral("kill point %1: ").arg(n);
        if (status == QProcess::NormalExit) {
            QVERIFY2(code == 0, qPrintable(where + out));
            QVERIFY2(n > 10, qPrintable(QStringLiteral("only %1 kill points").arg(n - 1)));
            qInfo("%d kill points", n - 1);
            break;
        }
        // Whatever the cut left is either nothing or the whole archive.
        if (QFileInfo::exists(archive)) {
            // Unpacking with the full check is the proof that a file with the archive's name is
            // complete; its mere presence says nothing.
            backup::CheckedCopy copy;
            NALU_VERIFY_DONE_AT(where, copy = backup::unpackAndCheck(archive, home.dataDir()));
            backup::discard(copy.stagingDir);
        }
        // Every other cut is followed by a start, the others by the next backup.
        if (n % 2) {
            startup::clearLeftovers(home.dataDir());
        } else {
            // Taken away so that this backup writes to a free name. The case over an existing
            // archive has a test of its own.
            QFile::remove(archive);
            NALU_VERIFY_DONE_AT(where, backup::createBackup(home.dataDir(), archive));
        }
        // The target folder is checked after both ways of going on, although the start is given
        // only the data folder: an unfinished archive has to vanish from the target even without
        // another backup.
        QVERIFY2(leftovers(home, target).isEmpty(), qPrintable(where + leftovers(home, target).join(QLatin1Char(','))));
        QVERIFY(dataIn(home.dataDir()) == data);
    }
}

// A backup over an archive of the same name is linked under a part name first
// and then renamed over it. Cut at every call, the name holds the old archive
// or the new one, whole; and what the cut left in the folder is gone after
// the next backup into that folder, whatever its name.
void TestRestoreFaults::backupOverAnArchiveKilledAtEveryChange()
{
    TempHome home;
    QVERIFY(makeData(home));
    const QString archive = targetIn(home);
    const QString target = QFileInfo(archive).absolutePath();
    // A different name shows that the next backup clears parts in the folder that belong to
    // another archive as well.
    const QString other = QDir(target).filePath(QStringLiteral("inna-kopia.zip"));
    const Data data = dataIn(home.dataDir());
    NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), archive));
    bool partSeen = false;
    for (int n = 1;; ++n) {
        QProcess::ExitStatus status;
        QString out;
        // The archive is not removed between rounds, so each run has an older one to replace.
        const int code = runHelper({QStringLiteral("backup"), home.dataDir(), archive, QString::number(n)}, status, out);
        const QString where = QStringLiteral("kill point %1: ").arg(n);
        if (status == QProcess::NormalExit) {
            QVERIFY2(code == 0, qPrintable(where + out));
            break;
        }
        backup::CheckedCopy copy;
        NALU_VERIFY_DONE_AT(where, copy = backup::unpackAndCheck(archive, home.dataDir()));
        backup::discard(copy.stagingDir);
        // Read straight after the cut, before anything clears the folder. More than one entry
        // means that a part lay beside the archive.
        const QStringList cutLeft = entriesOf(target);
        partSeen = partSeen || cutLeft.size() > 1;
        NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), other));
        // The list is sorted by name, so inna-kopia.zip comes before nalu-kopia.zip; a third name
        // would be a part left over.
        QCOMPARE(entriesOf(target), (QStringList{QFileInfo(other).fileName(), QFileInfo(archive).fileName()}));
        // leftovers counts any other name in the target folder, so this archive has to go before
        // it is called.
        QVERIFY(QFile::remove(other));
        startup::clearLeftovers(home.dataDir());
        QVERIFY2(leftovers(home, target).isEmpty(), qPrintable(where + leftovers(home, target).join(QLatin1Char(','))));
        QVERIFY(dataIn(home.dataDir()) == data);
    }
    // The sweep did cut between the link and the rename.
    QVERIFY(partSeen);
}

void TestRestoreFaults::encryptedBackupKilledAtEveryChange_data()
{
    QTest::addColumn<bool>("overOlder");
    QTest::newRow("no older copy") << false;
    QTest::newRow("over an older copy") << true;
}

// The encrypted backup cut at every call that changes a file: its file has no
// name until it is whole (and replaces an older copy by a rename), so the
// target holds nothing, or a copy that opens; no plain byte of a photo is
// anywhere but in the data; the engine's working folder and agent that the
// cut run left are gone after the next start or backup, and a part of the
// copy after the next backup into the folder.
void TestRestoreFaults::encryptedBackupKilledAtEveryChange()
{
    QFETCH(bool, overOlder);
    TempHome home;
    // Set up before the first encryption, so the engine's folders of this process and of the
    // helper all end up here.
    OwnTemporaryFolder tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(makeData(home));
    const QString archive = targetIn(home);
    const QString target = QFileInfo(archive).absolutePath();
    const Data data = dataIn(home.dataDir());
    // Bytes 150000 to 154095 of the photo a.jpg. A piece from the middle is found in a whole plain
    // copy and also in a cut one that got past the half.
    const QByteArray photo = bytesOf(1, 300000).mid(150000, 4096);
    int whole = 0;
    for (int n = 1;; ++n) {
        QFile::remove(archive);
        // Made in each round, so the cut run always meets an intact older copy.
        if (overOlder)
            NALU_VERIFY_DONE(backup::createEncryptedBackup(home.dataDir(), archive, kPassphrase));
        QProcess::ExitStatus status;
        QString out;
        const int code = runHelper({QStringLiteral("encrypted-backup"), home.dataDir(), archive, QString::number(n)},
                                   status, out, kPassphrase + '\n');
        const QString where = QStringLiteral("kill point %1: ").arg(n);
        // Processes that outlive the helper could still write or end during the checks, so the
        // test waits before it looks at the files.
        waitForCutRun(tmp.path());
        // Looked for before any clearing, and also after the run that finished: plain bytes must
        // not be there even for the time between a cut and the next start.
        QVERIFY2(plainCopiesOf(photo, {home.path(), tmp.path()}, home.dataDir()).isEmpty(),
                 qPrintable(where + plainCopiesOf(photo, {home.path(), tmp.path()}, home.dataDir()).join(QLatin1Char(','))));
        if (status == QProcess::NormalExit) {
            QVERIFY2(code == 0, qPrintable(where + out));
            QVERIFY2(n > 10, qPrintable(QStringLiteral("only %1 kill points").arg(n - 1)));
            QCOMPARE(backup::copyKind(archive), backup::CopyKind::Encrypted);
            qInfo("%d kill points, a whole copy left by %d of them", n - 1, whole);
            // Over an older copy, the name must hold a whole copy after every cut. If the helper
            // finishes at n = 41, there were 40 cuts and whole must be 40. Without an older copy
            // the number is free.
            QVERIFY(!overOlder || whole == n - 1);
            break;
        }
        // Whatever the cut left is either nothing or the whole copy.
        if (QFileInfo::exists(archive)) {
            ++whole;
            backup::CheckedCopy copy;
            NALU_VERIFY_DONE_AT(where, copy = backup::unpackEncrypted(archive, home.dataDir(), kPassphrase));
            // Compares the unpacked staging folder with the data folder, so the copy not only
            // opens but holds the same rows and files.
            QVERIFY(dataIn(copy.stagingDir) == data);
            backup::discard(copy.stagingDir);
        }
        QStringList left;
        if (n % 2) {
            startup::clearLeftovers(home.dataDir());
            // Here only the home and the data folder are checked, without the target: a part of
            // the copy may stay there until the next backup into that folder. The other branch
            // makes that backup and checks the target too.
            left = leftovers(home);
        } else {
            QFile::remove(archive);
            NALU_VERIFY_DONE_AT(where, backup::createEncryptedBackup(home.dataDir(), archive, kPassphrase));
            left = leftovers(home, target);
        }
        QVERIFY2(left.isEmpty(), qPrintable(where + left.join(QLatin1Char(','))));
        // Checked after either branch, so both a start and a backup have to remove the working
        // folder and stop the agent of a run they did not start themselves.
        QVERIFY2(engineLeftovers(tmp.path()).isEmpty(), qPrintable(where + engineLeftovers(tmp.path()).join(QLatin1Char(','))));
        QVERIFY(dataIn(home.dataDir()) == data);
    }
}

// The restore of an encrypted copy cut at every call that changes a file:
// the next start finds the old data or the copy, whole, and nothing of the
// cut run (nor of the engine); the copy's plain bytes are never anywhere
// but in the data folder and the staging folder beside it.
void TestRestoreFaults::encryptedRestoreKilledAtEveryChange()
{
    TempHome home;
    OwnTemporaryFolder tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(makeData(home));
    const QString archive = targetIn(home);
    NALU_VERIFY_DONE(backup::createEncryptedBackup(home.dataDir(), archive, kPassphrase));
    const Data copyData = dataIn(home.dataDir());
    QVERIFY(exec(home.dbPath(), {QStringLiteral("UPDATE inw_data SET nazwa = 'obecne'"), QStringLiteral("DELETE FROM inw_images WHERE data_id = 2")}));
    QVERIFY(QFile::remove(home.fotoDir() + QStringLiteral("/2/b.png")));
    QVERIFY(writeFile(home.fotoDir() + QStringLiteral("/3/c.jpg"), bytesOf(9, 4000)));
    const Data oldData = dataIn(home.dataDir());
    const QString pristine = home.path() + QStringLiteral("/wzorzec");
    // Made after b.png was removed. The reference copy therefore does not hold the photo searched
    // for below and cannot cause a false find.
    QVERIFY(copyTree(home.dataDir(), pristine));
    // A photo only the copy holds.
    const QByteArray photo = bytesOf(2, 5000);

    int oldAfter = 0, newAfter = 0;
    for (int n = 1;; ++n) {
        QVERIFY(QDir(home.dataDir()).removeRecursively());
        for (const QString &name : entriesOf(home.path()))
            if (name.startsWith(QLatin1String("nalu-")))
                QVERIFY(QDir(home.path() + QLatin1Char('/') + name).removeRecursively());
        QVERIFY(copyTree(pristine, home.dataDir()));

        QProcess::ExitStatus status;
        QString out;
        const int code = runHelper({QStringLiteral("encrypted-restore"), archive, home.dataDir(), QString::number(n)},
                                   status, out, kPassphrase + '\n');
        const QString where = QStringLiteral("kill point %1: ").arg(n);
        waitForCutRun(tmp.path());
        // Has to precede the start below, which would clear away what is being looked for.
        QVERIFY2(plainCopiesOf(photo, {home.path(), tmp.path()}, home.dataDir()).isEmpty(),
                 qPrintable(where + plainCopiesOf(photo, {home.path(), tmp.path()}, home.dataDir()).join(QLatin1Char(','))));
        if (status == QProcess::NormalExit) {
            QVERIFY2(code == 0, qPrintable(where + out));
            QVERIFY2(n > 10, qPrintable(QStringLiteral("only %1 kill points").arg(n - 1)));
            QVERIFY(dataIn(home.dataDir()) == copyData);
            qInfo("%d kill points; after them the start found the old data %d times, the copy %d times", n - 1,
                  oldAfter, newAfter);
            break;
        }
        // The next start.
        const QString failure = failureOf([&] { startup::finishInterruptedRestore(home.dataDir()); });
        QVERIFY2(failure.isEmpty(), qPrintable(where + failure));
        QVERIFY2(QFileInfo(home.dbPath()).isFile(), qPrintable(where + QStringLiteral("no data after the start")));
        startup::clearLeftovers(home.dataDir());
        const Data found = dataIn(home.dataDir());
        QVERIFY2(found == oldData || found == copyData, qPrintable(where + QStringLiteral("neither the old data nor the copy")));
        if (found == copyData && !(found == oldData))
            ++newAfter;
        else
            ++oldAfter;
        // After the start, neither the staging folder nor the engine's folder and processes may
        // remain, although the helper had no chance to tidy up.
        QVERIFY2(leftovers(home).isEmpty(), qPrintable(where + leftovers(home).join(QLatin1Char(','))));
        QVERIFY2(engineLeftovers(tmp.path()).isEmpty(), qPrintable(where + engineLeftovers(tmp.path()).join(QLatin1Char(','))));
    }
    QVERIFY(oldAfter > 0);
    QVERIFY(newAfter > 0);
}

void TestRestoreFaults::archiveCannotUnpackMoreThanItDeclares()
{
    TempHome home;
    QVERIFY(makeData(home));
    const QString archive = targetIn(home);
    NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), archive));
    const Data before = dataIn(home.dataDir());

    // A deflated entry of 8 MiB whose headers and manifest say 4096 bytes.
    {
        QMap<QString, QByteArray> entries = readArchive(archive);
        const QString name = QStringLiteral("foto/1/duzy.jpg");
        // Eight MiB of one letter deflate to very little, so the archive stays small while its
        // true unpacked size is 2048 times the 4096 bytes it declares.
        entries.insert(name, QByteArray(8 << 20, 'x'));
        QVERIFY(writeArchive(archive, entries, {name}, {{name, 4096}}));
        QByteArray bytes = readFile(archive);
        // Only the unpacked size is falsified. The stored size must remain right, or the deflated
        // data could not be read and the refusal would have another cause.
        QCOMPARE(declareSize(bytes, name.toUtf8(), 4096, false), 2);
        QVERIFY(writeFile(archive, bytes));

        Unpacked unpacked;
        const std::optional<QString> failure = testsupport::failureOf(
            [&] { backup::unpackAndCheck(archive, home.dataDir(), unpacked.control()); });
        QVERIFY2(failure, "a lying archive was accepted");
        // The limit is 4 MiB, half of the entry's true size. The other entries are far below that,
        // so passing it would mean that the entry was unpacked well beyond its declared size.
        QVERIFY2(unpacked.most < (4 << 20), qPrintable(QStringLiteral("%1 bytes unpacked; %2").arg(unpacked.most).arg(*failure)));
        QVERIFY(dataIn(home.dataDir()) == before);
        QCOMPARE(leftovers(home), QStringList());
    }

    // Two stored entries whose bytes overlap: the first's size is stretched
    // over the second's header and data.
    {
        // Writes a good archive over the falsified one, so the second case starts clean.
        NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), archive));
        QMap<QString, QByteArray> entries = readArchive(archive);
        const QByteArray first = bytesOf(21, 1000), second = bytesOf(22, 1000);
        entries.insert(QStringLiteral("foto/9/a"), first);
        entries.insert(QStringLiteral("foto/9/b"), second);
        QVERIFY(writeArchive(archive, entries));
        QByteArray bytes = readFile(archive);
        // Both entries are stored, so their contents can be found directly in the file. The map
        // sorts foto/9/a before foto/9/b, hence b after a.
        const qsizetype a = bytes.indexOf(first), b = bytes.indexOf(second);
        QVERIFY(a > 0 && b > a);
        // The manifest agrees with the stretched size (same number of digits:
        // the entries before it keep their places).
        const quint32 stretched = quint32(b + second.size() - a);
        // The true size 1000 has four digits. With four digits here too, the manifest keeps its
        // length and the positions found above hold in the archive written next.
        QVERIFY(stretched < 10000);
        QVERIFY(writeArchive(archive, entries, {}, {{QStringLiteral("foto/9/a"), qint64(stretched)}}));
        bytes = readFile(archive);
        QCOMPARE(bytes.indexOf(second) - bytes.indexOf(first), b - a);
        // A stored entry has equal sizes, so both are stretched; changing one alone would make the
        // header contradict itself.
        QCOMPARE(declareSize(bytes, "foto/9/a", stretched, true), 2);
        QVERIFY(writeFile(archive, bytes));

        Unpacked unpacked;
        const std::optional<QString> failure = testsupport::failureOf(
            [&] { backup::unpackAndCheck(archive, home.dataDir(), unpacked.control()); });
        QVERIFY2(failure, "overlapping entries were accepted");
        QVERIFY2(failure->contains(QStringLiteral("zachodzą")), qPrintable(*failure));
        // The overlap has to be seen from the headers, so nothing at all may have been unpacked.
        QCOMPARE(unpacked.most, qint64(0));
        QVERIFY(dataIn(home.dataDir()) == before);
        QCOMPARE(leftovers(home), QStringList());
    }
}

void TestRestoreFaults::unreplaceableDataFolderIsFoundFirst_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("data folder is a mount point") << "mount point"
                                                  << "punktem montowania";
    QTest::newRow("data folder on a read-only file system") << "read-only"
                                                            << "tylko do odczytu";
    // The copy beside the data would not fit: found from the declared sizes.
    QTest::newRow("copy larger than the free space") << "small"
                                                     << "Za mało miejsca";
}

void TestRestoreFaults::unreplaceableDataFolderIsFoundFirst()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Mounting takes root rights; without them the rows are skipped and do not fail.
    if (geteuid() != 0)
        QSKIP("mounting needs root");
    TempHome home;
    QVERIFY(makeData(home));
    const QString archive = targetIn(home);
    NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), archive));
    const QString mounted = home.path() + QStringLiteral("/zamontowany");
    QVERIFY(QDir().mkpath(mounted));
    // The photos and the document come to 325000 bytes. Once they fit into 512 KiB, twice they
    // would be 650000 and do not, so the data folder can be set up but the copy beside it finds no
    // room.
    const char *size = kind == QLatin1String("small") ? "size=512k" : "size=16m";
    if (mount("tmpfs", QFile::encodeName(mounted).constData(), "tmpfs", 0, size) != 0)
        QSKIP("cannot mount a tmpfs here");
    // Declared after home and so destroyed before it: the file system is gone before the temporary
    // home is removed. It also runs when a check returns early, and MNT_DETACH works even while
    // something still uses the mount.
    struct Unmount {
        QByteArray path;
        ~Unmount() { umount2(path.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mounted)};
    QString dataDir;
    if (kind == QLatin1String("mount point")) {
        dataDir = mounted;
        // The /. copies the contents into the existing folder, so the mount point itself is the
        // data folder and cannot be renamed away.
        QVERIFY(copyTree(home.dataDir() + QStringLiteral("/."), mounted));
    } else {
        dataDir = mounted + QStringLiteral("/nalu");
        QVERIFY(copyTree(home.dataDir(), dataDir));
        // Made read-only only after the data has been copied onto it.
        if (kind == QLatin1String("read-only"))
            QVERIFY(mount(nullptr, QFile::encodeName(mounted).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    }
    const Data before = dataIn(dataDir);
    Unpacked unpacked;
    const std::optional<QString> failure
        = testsupport::failureOf([&] { backup::unpackAndCheck(archive, dataDir, unpacked.control()); });
    QVERIFY2(failure, "the restore went ahead");
    QVERIFY2(failure->contains(reason), qPrintable(*failure));
    QCOMPARE(unpacked.most, qint64(0)); // found before the archive is read
    QVERIFY(dataIn(dataDir) == before);
    // The staging folder would be made beside the data folder, so its parent is searched for one.
    QCOMPARE(entriesOf(QFileInfo(dataDir).absolutePath()).filter(QStringLiteral("przywracanie")), QStringList());
}

void TestRestoreFaults::namesThatAreNotUtf8AreListed()
{
    TempHome home;
    QVERIFY(makeData(home));
    // The literal is split after \xea because the next letter, c, is also a hexadecimal digit and
    // would be taken into the escape.
    const QByteArray bad = QFile::encodeName(home.fotoDir()) + "/1/zdj\xea"
                                                               "cie.jpg"; // Latin-2 'ę'
    {
        // Uses the system call with raw bytes, as this name has no QString that would lead back to
        // the same bytes. O_EXCL makes sure that the file is new.
        const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "abc", 3) == 3);
        ::close(fd);
    }
    const QString archive = targetIn(home);
    backup::BackupResult made;
    NALU_VERIFY_DONE(made = backup::createBackup(home.dataDir(), archive));
    // A name that cannot be stored does not fail the backup: it is reported in the result and, as
    // checked below, in the manifest. Only the beginning of the name is compared, since the odd
    // byte has no agreed way of being shown.
    QCOMPARE(made.badNames.size(), 1);
    QVERIFY2(made.badNames.front().startsWith(QStringLiteral("foto/1/zdj")), qPrintable(made.badNames.front()));
    const QJsonObject manifest
        = QJsonDocument::fromJson(readArchive(archive).value(backup::manifestName())).object();
    QCOMPARE(manifest.value(QStringLiteral("skipped")).toArray().size(), 1);
    // Everything else is there.
    QVERIFY(readArchive(archive).contains(QStringLiteral("foto/1/a.jpg")));
    QCOMPARE(::unlink(bad.constData()), 0); // which the temporary home's removal cannot name
}

// Creates only a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestRestoreFaults)
// An encrypted backup or restore killed half way leaves a whole plain copy
// of the data beside it: the next start removes it, and nothing that only
// looks like it.
void TestRestoreFaults::encryptionWorkFoldersAreClearedAtStart()
{
    TempHome home;
    QVERIFY(makeData(home));
    // The two names stand for the working folders of a backup and of a restore, each with a random
    // ending after the last hyphen.
    const QString plain = home.path() + QStringLiteral("/.nalu-szyfrowanie-AbC123");
    const QString decrypted = home.path() + QStringLiteral("/.nalu-odszyfrowanie-XyZ789");
    QVERIFY(writeFile(plain + QStringLiteral("/kopia.zip"), QByteArrayLiteral("PK plain copy")));
    QVERIFY(writeFile(decrypted + QStringLiteral("/nalu_zaro.db"), QByteArrayLiteral("plain database")));
    // A link under such a name, and a folder whose name only begins alike.
    const QString elsewhere = home.path() + QStringLiteral("/elsewhere");
    QVERIFY(writeFile(elsewhere + QStringLiteral("/keep.txt"), QByteArrayLiteral("keep")));
    const QString link = home.path() + QStringLiteral("/.nalu-szyfrowanie-link");
    // The link has a matching name but points to a folder of the user's. Following it while
    // clearing would delete keep.txt, so the link and its target must both survive.
    QVERIFY(QFile::link(elsewhere, link));
    // Lacks the hyphen after the word, so a comparison with the full prefix leaves it out, while a
    // shorter one would remove it.
    const QString alike = home.path() + QStringLiteral("/.nalu-szyfrowanieX");
    QVERIFY(writeFile(alike + QStringLiteral("/x"), QByteArrayLiteral("x")));
    // Hides the bytesOf that makes test data; within this function the name reads a file. A file
    // that cannot be read gives empty bytes.
    const auto bytesOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray dataBefore = bytesOf(home.dbPath());
    // Without this check, two failed reads would compare as equal at the end and hide the loss of
    // the database.
    QVERIFY(!dataBefore.isEmpty());

    startup::clearLeftovers(home.dataDir());

    QVERIFY(!QFileInfo::exists(plain));
    QVERIFY(!QFileInfo::exists(decrypted));
    // Asks about the link itself; exists() would follow it and report on the folder behind it.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/keep.txt")));
    QVERIFY(QFileInfo::exists(alike + QStringLiteral("/x")));
    QCOMPARE(bytesOf(home.dbPath()), dataBefore);
}

#include "tst_restorefaults.moc"
