/*
 * Checks encrypted backups end to end on small made-up data folders: a copy is made, read back,
 * spoiled in several ways, and searched for along with whatever it may have left on disk. Each
 * slot that makes a copy builds its own TempHome, so no slot depends on another's data. What they
 * share is the temporary folder, which the test object redirects through TMPDIR and in which the
 * engine's working folders are looked for. A restore has two steps: unpackEncrypted yields a
 * checked copy in a staging folder, then swapIn puts it in place of the data, or discard drops it.
 * The last slots need no copy and judge passphrases and file heads alone.
 */
#include "backup/archive.h"
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "tests/backup/backupfixture.h"
#include "tests/backup/encryptedfixture.h"
#include "tests/support/failure.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testhome.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>
#include <zip.h>

using backuptest::readFile;
using backuptest::writeFile;
using testsupport::TempHome;

namespace {

// The tests lean on its shape: capital letters, so that a lower-case variant is a different
// passphrase; plain ASCII in the first 12 bytes, so that a cut there splits no letter; and Polish
// letters further on.
const QByteArray kPassphrase = QByteArrayLiteral("Zielony rower nad Wisłą 7731");

// Everything directly under home, the data folder included. Hidden entries count, since a
// forgotten working folder may start with a dot, and sorting by name lets two lists be compared
// directly.
QStringList besideData(const TempHome &home)
{
    return QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Also creates the Dokumenty folder, so call it before taking a besideData baseline, or the folder
// itself shows up as a difference. Calling it again is harmless: mkpath accepts a folder that
// exists.
QString copyPath(const TempHome &home, const QString &name = QStringLiteral("kopia.zip.gpg"))
{
    QDir().mkpath(home.path() + QStringLiteral("/Dokumenty"));
    return home.path() + QStringLiteral("/Dokumenty/") + name;
}

// The manifest of a plain archive held in memory.
QJsonObject manifestOf(const QByteArray &zipBytes)
{
    // The archive is read straight from the caller's bytes: the 0 passed for the ownership flag
    // means libzip neither copies nor frees them, so zipBytes has to outlive za.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *src = zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    zip_t *za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    QJsonObject out;
    if (!za) {
        // Only a successful zip_open_from_source takes over the source; after a failed one it
        // still belongs to the caller and is freed here.
        if (src)
            zip_source_free(src);
        return out;
    }
    zip_stat_t st;
    if (zip_stat(za, "manifest.json", 0, &st) == 0) {
        // Uninitialized is fine because the text is parsed only if zip_fread delivered exactly
        // st.size bytes; a short read leaves the returned object empty.
        QByteArray text(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t *f = zip_fopen(za, "manifest.json", 0);
        if (f && zip_fread(f, text.data(), st.size) == zip_int64_t(st.size))
            out = QJsonDocument::fromJson(text).object();
        if (f)
            zip_fclose(f);
    }
    // Closes without writing anything back, which suits an archive opened read-only; it frees the
    // source as well.
    zip_discard(za);
    return out;
}

// The first packet of an OpenPGP file as gpg lists it without a passphrase.
QString firstPacket(const QString &path)
{
    // An empty GnuPG home keeps the user's own keys and settings out of the result.
    QTemporaryDir gnupg;
    QProcess gpg;
    gpg.setProcessChannelMode(QProcess::MergedChannels);
    // With pinentry set to cancel, gpg cannot stop and ask for a passphrase. It can still list
    // what precedes the encrypted content, so a failing exit code is expected and not looked at.
    gpg.start(QStringLiteral("gpg"), {QStringLiteral("--homedir"), gnupg.path(), QStringLiteral("--batch"), QStringLiteral("--pinentry-mode"), QStringLiteral("cancel"), QStringLiteral("--list-packets"), path});
    gpg.waitForFinished(60000);
    // gpg may have started an agent for this home. It is stopped before the folder is removed at
    // the end of the function, so that no agent outlives it.
    QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), gnupg.path(), QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
    return QString::fromUtf8(gpg.readAll());
}

// Changes one byte in place and keeps the file's size. False means the position could not be read
// or written.
bool flipByteAt(const QString &path, qint64 at)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at))
        return false;
    char c = 0;
    // getChar moves the position one byte on, so a second seek is needed to overwrite the byte
    // just read.
    if (!f.getChar(&c) || !f.seek(at))
        return false;
    // Flipping a single bit guarantees a different byte whatever was there: 0x41 becomes 0x01, and
    // 0x01 becomes 0x41.
    return f.putChar(char(c ^ 0x40));
}

bool cutTo(const QString &path, qint64 size)
{
    return QFile::resize(path, size);
}

// Reads the command lines and environments of every process of ours while
// work() runs on a thread: returns how many engine processes were seen, and
// whether any of them held the passphrase.
struct Watched {
    // Distinct process ids, not sightings: one process seen in twenty rounds counts once.
    int engines = 0;
    bool leaked = false;
};

// work() runs on the second thread while the calling thread polls /proc. It must not throw,
// because an exception leaving a std::thread ends the whole program; the callers wrap their work
// in failureOf for that reason. Results that work() stores in captured variables may be read once
// this function has returned, since join comes first.
Watched watchProcesses(const std::function<void()> &work)
{
    Watched seen;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    QSet<QString> counted;
    // This is sampling: a process that starts and ends between two rounds goes unseen, so the
    // pause below is kept short.
    while (!done) {
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
        for (const QString &pid : pids) {
            const QByteArray cmdline = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
            const QByteArray environ = readFile(QStringLiteral("/proc/%1/environ").arg(pid));
            if ((cmdline.contains("gpg") || cmdline.contains("gpg-agent")) && !counted.contains(pid)) {
                counted.insert(pid);
                ++seen.engines;
            }
            // Checked for each process listed, not just the engine's, and in every round, because
            // a command line or environment can change after the process was first counted.
            if (cmdline.contains(kPassphrase) || environ.contains(kPassphrase))
                seen.leaked = true;
        }
        QThread::msleep(5);
    }
    worker.join();
    return seen;
}

// Bare folder names, not paths. QDir::tempPath follows TMPDIR, so the result covers just this
// test's own temporary folder once the constructor has set it.
QStringList gpgWorkFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("nalu-gpg-*")}, QDir::Dirs | QDir::Hidden);
}

// Files outside the data folder and the restore's own unpacked copy (both
// hold the plain data anyway) that contain needle: under home, and in the
// engine's working folders in the temporary folder.
QStringList plainCopiesOf(const QByteArray &needle, const QString &home, const QString &dataDir)
{
    QStringList found;
    // For a data folder named nalu this gives "nalu-przywracanie-", the start of the staging
    // folder's name.
    const QString staging = QFileInfo(dataDir).fileName() + QStringLiteral("-przywracanie-");
    QStringList roots{home};
    for (const QString &work : gpgWorkFolders())
        roots << QDir(QDir::tempPath()).filePath(work);
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The added slash matters: without it a sibling such as "nalu-kopia" would pass for
            // the data folder and escape the search.
            if (path.startsWith(dataDir + QLatin1Char('/')) || path.contains(QLatin1Char('/') + staging))
                continue;
            if (readFile(path).contains(needle))
                found << path;
        }
    }
    return found;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and calls a slot named like a test
// with _data added first, to fill the table whose rows the test is then run on.
class TestEncryptedBackup : public QObject {
    Q_OBJECT

public:
    // The engine's working folders are counted in the temporary folder: give
    // this process one of its own, so that other tests running at the same
    // time (they make such folders too) never change the count.
    TestEncryptedBackup()
    {
        // Set before the first slot runs, so child processes inherit it too. If the folder could
        // not be made, TMPDIR stays as it was.
        if (m_tmp.isValid())
            qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }

private:
    // Initialised before the constructor's body, so tempPath here still means the system's folder.
    // As a member it lives as long as the test object and is deleted with it.
    QTemporaryDir m_tmp{QDir::tempPath() + QStringLiteral("/nalu-tst-XXXXXX")};

private slots:
    void encryptedRoundTripRestoresEverything();
    void gpgOpensTheCopyWithTheSameManifest();
    void refusedCopyLeavesDataUntouched_data();
    void refusedCopyLeavesDataUntouched();
    void passphraseIsInNoFileAfterBackupAndRestore();
    void plainBytesStayInTheDataWhileCopying();
    void passphraseJudged_data();
    void passphraseJudged();
    void copyKindIsReadFromContent_data();
    void copyKindIsReadFromContent();
};

// Follows one copy through its whole life: snapshot, backup, a look at the sealed bytes, damage to
// the live data, restore, and a comparison with the first snapshot.
void TestEncryptedBackup::encryptedRoundTripRestoresEverything()
{
    TempHome home;
    QVERIFY(backuptest::makeSmallData(home));
    const backuptest::Snapshot before = backuptest::snapshotOf(home.dataDir());
    const QString copy = copyPath(home);
    const QStringList workBefore = gpgWorkFolders();

    backup::BackupResult made;
    NALU_VERIFY_DONE(made = backup::createEncryptedBackup(home.dataDir(), copy, kPassphrase));
    QCOMPARE(made.items, 3);
    QCOMPARE(backup::copyKind(copy), backup::CopyKind::Encrypted);
    // Nothing left beside the copy or the data, and no engine folder left.
    QCOMPARE(QDir(QFileInfo(copy).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("kopia.zip.gpg")});
    // Dokumenty comes from copyPath and nalu is the data folder; any third entry would be
    // something the backup left behind.
    QCOMPARE(besideData(home), (QStringList{QStringLiteral("Dokumenty"), QStringLiteral("nalu")}));
    QCOMPARE(gpgWorkFolders(), workBefore);

    // Nothing of the archive is readable: not the manifest, the names, the
    // items' texts or a photo's bytes.
    const QByteArray sealed = readFile(copy);
    // File names stand uncompressed in a zip, so a plain archive would show them. The last needle
    // is 64 bytes from the middle of a photo, so that content is covered as well as names.
    for (const QByteArray &plain : {QByteArray("manifest.json"), QByteArray("nalu_zaro.db"), QByteArray("Rower-Tajny"),
                                    QByteArray("SN-ZAZOLC"), QByteArray("PK\x03\x04"), QByteArray("paragon"),
                                    backuptest::bytesOf(2, 100000).mid(5000, 64)})
        QVERIFY2(!sealed.contains(plain), plain.left(20).constData());
    // AES-256 (cipher 9), iterated and salted S2K (mode 3) over SHA-512 (hash 10).
    const QString packet = firstPacket(copy);
    // Integrity protected (modification detection code).
    for (const char *shown : {"symkey enc packet: version 4, cipher 9, aead 0,s2k 3, hash 10", "count 65011712",
                              "mdc_method: 2"})
        QVERIFY2(packet.contains(QLatin1String(shown)), qPrintable(packet));

    // Change the data, then restore.
    QVERIFY(writeFile(home.fotoDir() + QStringLiteral("/1/zdjęcie 1.jpg"), "zmienione"));
    // One file is altered above and a whole folder removed here, so the restore has to replace
    // content and also bring back what is missing.
    QVERIFY(QDir(home.dataDir() + QStringLiteral("/dok")).removeRecursively());
    // Shows that the snapshot notices such changes; otherwise the final comparison could pass
    // without any restore.
    QVERIFY(!(backuptest::snapshotOf(home.dataDir()) == before));
    backup::CheckedCopy checked;
    NALU_VERIFY_DONE(checked = backup::unpackEncrypted(copy, home.dataDir(), kPassphrase));
    QCOMPARE(checked.items, 3);
    // The decrypted archive is gone once checked.
    QCOMPARE(besideData(home).filter(QStringLiteral(".nalu-odszyfrowanie")), QStringList());
    // Until this call the restored files exist only in stagingDir. The comparison below is about
    // the live folder, so it has to come after.
    NALU_VERIFY_DONE(backup::swapIn(checked.stagingDir, home.dataDir(), QDateTime::currentDateTime()));
    QVERIFY(backuptest::snapshotOf(home.dataDir()) == before);
}

// Compares two independent ways of opening the copy, gpg itself and decryptFile, byte for byte,
// then checks the manifest inside against the files on disk.
void TestEncryptedBackup::gpgOpensTheCopyWithTheSameManifest()
{
    TempHome home;
    QVERIFY(backuptest::makeSmallData(home));
    const QString copy = copyPath(home);
    NALU_VERIFY_DONE(backup::createEncryptedBackup(home.dataDir(), copy, kPassphrase));

    int exitCode = -1;
    const QByteArray byGpg = backuptest::gpgDecrypt(copy, kPassphrase, &exitCode);
    QCOMPARE(exitCode, 0);
    const QString ours = home.path() + QStringLiteral("/ours.zip");
    NALU_VERIFY_DONE(backup::decryptFile(copy, ours, kPassphrase));
    QCOMPARE(byGpg, readFile(ours));

    const QJsonObject manifest = manifestOf(byGpg);
    QCOMPARE(manifest.value(QStringLiteral("items")).toInt(), 3);
    // Every photo and document of the data folder is listed with its sum.
    QMap<QString, QString> listed;
    // A path missing from the manifest makes value() return an empty string below, which equals no
    // SHA-256 sum, so a missing entry fails just like a wrong one.
    for (const QJsonValue &v : manifest.value(QStringLiteral("files")).toArray())
        listed.insert(v.toObject().value(QStringLiteral("path")).toString(),
                      v.toObject().value(QStringLiteral("sha256")).toString());
    const auto foto = backuptest::filesUnder(home.fotoDir());
    const auto dok = backuptest::filesUnder(home.dataDir() + QStringLiteral("/dok"));
    // Without this count, two empty folders would let both loops below pass without checking
    // anything.
    QCOMPARE(foto.size() + dok.size(), 4);
    for (auto it = foto.cbegin(); it != foto.cend(); ++it)
        QCOMPARE(listed.value(QStringLiteral("foto/") + it.key()),
                 QString::fromLatin1(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex()));
    for (auto it = dok.cbegin(); it != dok.cend(); ++it)
        QCOMPARE(listed.value(QStringLiteral("dok/") + it.key()),
                 QString::fromLatin1(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex()));

    // And gpg refuses it with another passphrase.
    backuptest::gpgDecrypt(copy, "Inne hasło zupełnie", &exitCode);
    // The first decryption left 0 in exitCode, so this holds only if the second call stored a
    // failure of its own.
    QVERIFY(exitCode != 0);
}

using Spoil = std::function<bool(const QString &copy, const QString &plainCopy)>;
// Which unpacking function a row goes through. It travels through the test table as an int and is
// cast back in the test.
enum class Path { Encrypted,
                  Plain };

// Each row names a way to spoil the files, the passphrase to try, the unpacking function, whether
// the failure must be of the WrongPassphrase type, and a text the message must contain. An empty
// text accepts any message that is not empty.
void TestEncryptedBackup::refusedCopyLeavesDataUntouched_data()
{
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<QByteArray>("passphrase");
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("wrongPassphrase");
    QTest::addColumn<QString>("said");
    // For rows where the files stay intact and just the passphrase is wrong; true means the
    // preparation succeeded.
    const auto none = [](const QString &, const QString &) { return true; };
    const QString damaged = QStringLiteral("uszkodzony");
    QTest::newRow("wrong passphrase") << Spoil(none) << QByteArray("Niebieski rower 1234") << int(Path::Encrypted)
                                      << true << QStringLiteral("Hasło jest błędne");
    QTest::newRow("passphrase differing by case")
        << Spoil(none) << kPassphrase.toLower() << int(Path::Encrypted) << true << QStringLiteral("Hasło jest błędne");
    // The passphrase is right in this row and the next three, so the failure must be reported as
    // damage and not as a wrong passphrase, which would make the user retype it in vain.
    QTest::newRow("byte flipped in the middle")
        << Spoil([](const QString &copy, const QString &) { return flipByteAt(copy, QFileInfo(copy).size() / 2); })
        << kPassphrase << int(Path::Encrypted) << false << damaged;
    // The tenth byte from the end falls within the 20-byte checksum that closes
    // integrity-protected OpenPGP data, so here the checksum is hit and not the content.
    QTest::newRow("byte flipped near the end")
        << Spoil([](const QString &copy, const QString &) { return flipByteAt(copy, QFileInfo(copy).size() - 10); })
        << kPassphrase << int(Path::Encrypted) << false << damaged;
    QTest::newRow("truncated to half")
        << Spoil([](const QString &copy, const QString &) { return cutTo(copy, QFileInfo(copy).size() / 2); })
        << kPassphrase << int(Path::Encrypted) << false << damaged;
    // The smallest possible cut: nearly everything can still be decrypted, yet the copy has to be
    // refused.
    QTest::newRow("last byte missing")
        << Spoil([](const QString &copy, const QString &) { return cutTo(copy, QFileInfo(copy).size() - 1); })
        << kPassphrase << int(Path::Encrypted) << false << damaged;
    // A plain archive under the encrypted copy's name, taken as encrypted.
    QTest::newRow("plain archive renamed as encrypted")
        << Spoil([](const QString &copy, const QString &plain) {
               // QFile::rename does not overwrite, so the target has to be removed first. If
               // either step fails, the row stops at QVERIFY(spoil(...)).
               return QFile::remove(copy) && QFile::rename(plain, copy);
           })
        << kPassphrase << int(Path::Encrypted) << false << QStringLiteral("nie jest zaszyfrowaną kopią");
    // An encrypted copy under a plain archive's name, taken as plain.
    QTest::newRow("encrypted copy renamed as plain")
        << Spoil([](const QString &copy, const QString &plain) {
               return QFile::remove(plain) && QFile::rename(copy, plain);
           })
        << kPassphrase << int(Path::Plain) << false << QString();
}

// Makes both kinds of copy, spoils them, and only then records the state of the data and its
// surroundings, so that the spoiling itself is not taken for a change made by the restore.
void TestEncryptedBackup::refusedCopyLeavesDataUntouched()
{
    QFETCH(Spoil, spoil);
    QFETCH(QByteArray, passphrase);
    QFETCH(int, path);
    QFETCH(bool, wrongPassphrase);
    QFETCH(QString, said);
    TempHome home;
    QVERIFY(backuptest::makeSmallData(home));
    const QString copy = copyPath(home);
    const QString plain = copyPath(home, QStringLiteral("kopia.zip"));
    NALU_VERIFY_DONE(backup::createEncryptedBackup(home.dataDir(), copy, kPassphrase));
    NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), plain));
    QVERIFY(spoil(copy, plain));
    const backuptest::Snapshot before = backuptest::snapshotOf(home.dataDir());
    const auto everyFile = backuptest::filesUnder(home.dataDir());
    const QStringList beside = besideData(home);

    // A wrong passphrase is told apart by its type: the restore asks again.
    bool wrong = false;
    std::optional<QString> failure;
    try {
        // Handlers are tried in order, so the one for WrongPassphrase stands before the general
        // one; it alone sets wrong.
        if (Path(path) == Path::Encrypted)
            backup::unpackEncrypted(copy, home.dataDir(), passphrase);
        else
            backup::unpackAndCheck(plain, home.dataDir());
    } catch (const backup::WrongPassphrase &error) {
        wrong = true;
        failure = error.message();
    } catch (const nalu::Error &error) {
        failure = error.message();
    }
    // An empty optional means that nothing was thrown, that is, the copy was accepted.
    QVERIFY2(failure, "a refused copy was accepted");
    QCOMPARE(wrong, wrongPassphrase);
    QVERIFY(!failure->isEmpty());
    if (!said.isEmpty())
        QVERIFY2(failure->contains(said), qPrintable(*failure));
    QVERIFY(backuptest::snapshotOf(home.dataDir()) == before);
    QCOMPARE(backuptest::filesUnder(home.dataDir()), everyFile);
    // A refused restore must also clear away its staging folder and any decrypted file, hidden
    // ones included.
    QCOMPARE(besideData(home), beside);
}

// Watches the processes during backup and restore first, then searches the disk after the swap, so
// that the restored data and whatever the swap leaves are searched too.
void TestEncryptedBackup::passphraseIsInNoFileAfterBackupAndRestore()
{
    TempHome home;
    QVERIFY(backuptest::makeSmallData(home));
    const QString copy = copyPath(home);
    // Neither on the command line nor in the environment of a process.
    std::optional<QString> failure;
    const Watched writing = watchProcesses([&] {
        failure = testsupport::failureOf([&] { backup::createEncryptedBackup(home.dataDir(), copy, kPassphrase); });
    });
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    backup::CheckedCopy checked;
    const Watched reading = watchProcesses([&] {
        failure = testsupport::failureOf([&] { checked = backup::unpackEncrypted(copy, home.dataDir(), kPassphrase); });
    });
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    // If no engine process was seen, the two checks below would say nothing about how the
    // passphrase is handed over.
    QVERIFY(writing.engines > 0 && reading.engines > 0);
    QVERIFY(!writing.leaked);
    QVERIFY(!reading.leaked);
    NALU_VERIFY_DONE(backup::swapIn(checked.stagingDir, home.dataDir(), QDateTime::currentDateTime()));

    // In UTF-8, UTF-16 and in part: no file under HOME
    // and no folder of the engine left in the temporary folder.
    const QString text = QString::fromUtf8(kPassphrase);
    // Three forms of the 28 characters: 30 bytes of UTF-8, as ł and ą take two each; the first 12
    // bytes, "Zielony rowe", to catch a fragment; and 56 bytes of UTF-16 in the machine's byte
    // order, as a QString holds it in memory.
    const QList<QByteArray> forms{kPassphrase, kPassphrase.left(12),
                                  QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)};
    int files = 0;
    for (const QString &root : {home.path(), home.cacheDir()}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QByteArray bytes = readFile(file);
            ++files;
            for (const QByteArray &form : forms)
                QVERIFY2(!bytes.contains(form), qPrintable(file));
        }
    }
    // Guards against a search that walked empty folders and so found nothing.
    QVERIFY(files > 5);
    QCOMPARE(gpgWorkFolders(), QStringList());
}

// The plain archive is never written while an encrypted copy is made or
// restored: a photo's bytes are looked for, at every step the work reports,
// in every file under HOME and the engine's working folders but the data
// folder and the restore's unpacked copy.
void TestEncryptedBackup::plainBytesStayInTheDataWhileCopying()
{
    TempHome home;
    QVERIFY(backuptest::makeSmallData(home));
    // 64 bytes from deep inside a photo's content: long enough not to turn up by chance, and away
    // from its start.
    const QByteArray needle = backuptest::bytesOf(3, 150000).mid(100000, 64);
    const QString copy = copyPath(home);
    QStringList seen;
    int looks = 0;
    backup::Control control;
    // Both callbacks add to seen and looks without a lock, so they rely on not being called at the
    // same time.
    control.progress = [&](qint64, qint64) {
        ++looks;
        seen << plainCopiesOf(needle, home.path(), home.dataDir());
    };
    control.phaseDone = [&](const char *) {
        ++looks;
        seen << plainCopiesOf(needle, home.path(), home.dataDir());
    };
    NALU_VERIFY_DONE(backup::createEncryptedBackup(home.dataDir(), copy, kPassphrase, control));
    backup::CheckedCopy checked;
    NALU_VERIFY_DONE(checked = backup::unpackEncrypted(copy, home.dataDir(), kPassphrase, control));
    backup::discard(checked.stagingDir);
    // An empty seen means something only if the callbacks really ran during the work.
    QVERIFY(looks > 4);
    QCOMPARE(seen, QStringList());
    // The same search finds a plain copy where there is one.
    NALU_VERIFY_DONE(backup::createBackup(home.dataDir(), copyPath(home, QStringLiteral("kopia.zip"))));
    // This also validates the needle: it has to appear in the zip unbroken. Were photos compressed
    // so that it did not, this check would fail and reveal that the empty result above proved
    // nothing.
    QCOMPARE(plainCopiesOf(needle, home.path(), home.dataDir()), QStringList{copyPath(home, QStringLiteral("kopia.zip"))});
}

// The rows pin the limit from both sides: nine characters are too short, while ten can be good.
// Where a passphrase is long enough, its make-up decides.
void TestEncryptedBackup::passphraseJudged_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<int>("verdict");
    using V = backup::PassphraseVerdict;
    QTest::newRow("empty") << QString() << int(V::TooShort);
    QTest::newRow("nine characters") << QStringLiteral("abc def g") << int(V::TooShort);
    // Nine letters but 18 bytes in UTF-8, so a length taken in bytes would wrongly let it through.
    QTest::newRow("nine Polish letters") << QStringLiteral("żółćźąęśń") << int(V::TooShort);
    QTest::newRow("all digits") << QStringLiteral("1234567890") << int(V::AllDigits);
    QTest::newRow("one word") << QStringLiteral("samochodowy") << int(V::SingleWord);
    // Sixteen characters, but the digits and the sign at the end do not turn one word into
    // several.
    QTest::newRow("one word with a year and a sign") << QStringLiteral("Rowerowanie2024!") << int(V::SingleWord);
    QTest::newRow("one Polish word") << QStringLiteral("Źdźbłowości") << int(V::SingleWord);
    QTest::newRow("several words") << QStringLiteral("zielony rower nad rzeką") << int(V::Good);
    // Has no space either, yet is good: digits and signs break up its letters, so it is not a
    // single word.
    QTest::newRow("ten characters, mixed") << QStringLiteral("k7#pQ2!zx9") << int(V::Good);
}

void TestEncryptedBackup::passphraseJudged()
{
    QFETCH(QString, passphrase);
    QFETCH(int, verdict);
    QCOMPARE(int(backup::judgePassphrase(passphrase)), verdict);
}

// Each row is just the start of a file, not a complete archive or message; the kind has to be told
// from these bytes.
void TestEncryptedBackup::copyKindIsReadFromContent_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("kind");
    using K = backup::CopyKind;
    QTest::newRow("zip") << QByteArray("PK\x03\x04rest", 8) << int(K::Plain);
    // An archive without entries consists of the end record alone: a 4-byte signature and 18 more
    // bytes, 22 in all. It does not begin like a zip with files in it.
    QTest::newRow("empty zip") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') << int(K::Plain);
    // Both this row and the next start a packet with tag 3. In the old format the tag is in the
    // four bits after the top two, 0x8c being 10 0011 00; in the new format it is the low six
    // bits, 0xc3 being 11 000011.
    QTest::newRow("old-format passphrase packet") << QByteArray("\x8c\x0d\x04\x09", 4) << int(K::Encrypted);
    QTest::newRow("new-format passphrase packet") << QByteArray("\xc3\x2e\x05\x09", 4) << int(K::Encrypted);
    QTest::newRow("armoured") << QByteArray("-----BEGIN PGP MESSAGE-----\n") << int(K::Encrypted);
    QTest::newRow("text") << QByteArray("nazwa;opis\n") << int(K::Unknown);
    QTest::newRow("empty file") << QByteArray() << int(K::Unknown);
}

// Unknown content gets the plain archive's name, so a zip ending alone must not make it count as a
// backup.
void TestEncryptedBackup::copyKindIsReadFromContent()
{
    QFETCH(QByteArray, head);
    QFETCH(int, kind);
    QTemporaryDir dir;
    // The name says the opposite of the content wherever it can.
    const QString path = dir.filePath(kind == int(backup::CopyKind::Plain) ? QStringLiteral("kopia.zip.gpg")
                                                                           : QStringLiteral("kopia.zip"));
    QVERIFY(writeFile(path, head));
    QCOMPARE(int(backup::copyKind(path)), kind);
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestEncryptedBackup)
#include "tst_encryptedbackup.moc"
