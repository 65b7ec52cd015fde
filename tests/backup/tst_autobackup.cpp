/*
 * Makes automatic backup copies in a temporary home and checks which copies remain afterwards,
 * when a copy or a reminder falls due, and that settings and the last copy time survive a write
 * and a read. The main test fills a target with older copies, records their bytes and the data
 * folder, makes one more copy under a given condition of the target, and compares. A copy counts
 * as good when the restore code unpacks it, so a right file name alone proves nothing. The dates
 * handed to the backup calls derive from one fixed moment, kNow.
 */
#include "backup/archive.h"
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "tests/backup/backupfixture.h"
#include "tests/backup/encryptedfixture.h"
#include "tests/support/failure.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/testhome.h"

#include <QTest>

using backuptest::readFile;
using testsupport::TempHome;

namespace {

// One passphrase serves for writing and for unpacking, so an encrypted copy that goodCopies leaves
// out is a bad copy and not one opened with the wrong key.
const QByteArray kPassphrase = QByteArrayLiteral("trzy zielone rowery w piwnicy");
const QDateTime kNow(QDate(2026, 12, 17), QTime(18, 0, 0));

// The copies in folder that restore would take, by name.
QStringList goodCopies(const QString &folder, const QString &dataDir)
{
    // The list keeps the order of autoCopies. A copy that throws is left out and does not end the
    // loop, so the caller sees a bad copy as a missing name.
    QStringList good;
    for (const QString &path : backup::autoCopies(folder)) {
        try {
            // The kind is asked of each file, because one target can hold plain and encrypted
            // copies side by side.
            const backup::CheckedCopy c = backup::copyKind(path) == backup::CopyKind::Encrypted
                ? backup::unpackEncrypted(path, dataDir, kPassphrase)
                : backup::unpackAndCheck(path, dataDir);
            // Unpacking succeeded and left a folder that is now the caller's to swap in or
            // discard. Nothing is restored here, so it goes at once.
            backup::discard(c.stagingDir);
            good << QFileInfo(path).fileName();
        } catch (const nalu::Error &) {
        }
    }
    return good;
}

// Condition of the target before the copy: Unplugged leaves the path missing, File puts an
// ordinary file there, Full is a real folder with a file size limit acting as the full disk.
enum class Target { Unplugged,
                    File,
                    Full,
                    Folder };

// How a copy ended: made, or what was thrown.
enum class Ended { Made,
                   TargetMissing, // backup::TargetMissing, only noted
                   NotFolder,     // nalu::Error "<folder> nie jest folderem."
                   Failed };      // any other nalu::Error

} // namespace

class TestAutoBackup : public QObject {
    Q_OBJECT

private slots:
    void autoCopyKeepsGoodCopies_data();
    void autoCopyKeepsGoodCopies();
    void dueAndReminder_data();
    void dueAndReminder();
    void settingsReadBack();
};

void TestAutoBackup::autoCopyKeepsGoodCopies_data()
{
    // Target and Ended values travel as int. The test casts the first back and compares the second
    // as a number.
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("older"); // copies already there, a day apart
    QTest::addColumn<int>("keep");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("removed"); // by age: 0 the oldest
    using O = Ended;
    QTest::newRow("unplugged target") << int(Target::Unplugged) << 0 << 3 << false << int(O::TargetMissing)
                                      << QStringList();
    QTest::newRow("target is a file") << int(Target::File) << 0 << 3 << false << int(O::NotFolder)
                                      << QStringList();
    // Nothing is listed as removed: a copy that fails must not cost an older one, although a
    // fourth good copy with keep 3 would have pushed one out.
    QTest::newRow("full target, 3 older copies")
        << int(Target::Full) << 3 << 3 << false << int(O::Failed) << QStringList();
    QTest::newRow("full target, encrypted") << int(Target::Full) << 3 << 3 << true << int(O::Failed) << QStringList();
    QTest::newRow("3 older copies, keep 3: the oldest goes")
        << int(Target::Folder) << 3 << 3 << false << int(O::Made) << QStringList{QStringLiteral("0")};
    QTest::newRow("3 older copies, keep 3, encrypted")
        << int(Target::Folder) << 3 << 3 << true << int(O::Made) << QStringList{QStringLiteral("0")};
    // Three older copies and the new one make four. Keeping two removes indices 0 and 1 and leaves
    // the newest old copy beside the new one.
    QTest::newRow("3 older copies, keep 2: the two oldest go")
        << int(Target::Folder) << 3 << 2 << false << int(O::Made)
        << QStringList{QStringLiteral("0"), QStringLiteral("1")};
    QTest::newRow("3 older copies, keep 5: none goes")
        << int(Target::Folder) << 3 << 5 << false << int(O::Made) << QStringList();
    QTest::newRow("empty folder") << int(Target::Folder) << 0 << 3 << true << int(O::Made) << QStringList();
}

void TestAutoBackup::autoCopyKeepsGoodCopies()
{
    QFETCH(int, target);
    QFETCH(int, older);
    QFETCH(int, keep);
    QFETCH(bool, encrypted);
    QFETCH(int, outcome);
    QFETCH(QStringList, removed);
    TempHome home;
    QVERIFY(backuptest::makeSmallData(home));
    backup::AutoSettings settings;
    settings.enabled = true;
    settings.folder = home.path() + QStringLiteral("/pendrive");
    settings.keep = keep;
    settings.encrypted = encrypted;
    // An unplugged target gets nothing at its path, while Full and Folder both start as an empty
    // folder.
    if (Target(target) == Target::File)
        QVERIFY(backuptest::writeFile(settings.folder, "nie folder"));
    else if (Target(target) != Target::Unplugged)
        QVERIFY(QDir().mkpath(settings.folder));
    QStringList before;
    for (int i = 0; i < older; ++i) {
        // The limit is raised to 99 while the older copies are made. With the row's own keep of 2,
        // making the third would already remove the first.
        backup::AutoSettings unlimited = settings;
        unlimited.keep = 99;
        // Odd copies are encrypted, so three older ones are plain, encrypted, plain, and pruning
        // meets both kinds whatever the row itself asks for.
        unlimited.encrypted = i % 2 == 1;
        backup::AutoResult r;
        // With three older copies i - older runs through -3, -2 and -1, which dates them oldest
        // first and a day apart.
        NALU_VERIFY_DONE(r = backup::makeAutoCopy(home.dataDir(), unlimited, kPassphrase, kNow.addDays(i - older)));
        before << QFileInfo(r.made).fileName();
    }
    // Checks the setup too: each older copy must unpack, and autoCopies must list them oldest
    // first, since the indices in removed rely on that order.
    QCOMPARE(goodCopies(settings.folder, home.dataDir()), before);
    QMap<QString, QByteArray> bytesBefore;
    for (const QString &name : before)
        bytesBefore.insert(name, readFile(QDir(settings.folder).filePath(name)));
    const backuptest::Snapshot data = backuptest::snapshotOf(home.dataDir());

    backup::AutoResult result;
    Ended ended = Ended::Made;
    QString failure;
    {
        // A target that takes the first 100 kB of a file and no more.
        std::unique_ptr<testsupport::FileSizeLimit> full;
        if (Target(target) == Target::Full) {
            // The row fails as intended only while a copy of the small data is larger than these
            // 102400 bytes. The object lives to the end of this block, so the unpacking further
            // down runs without it.
            full = std::make_unique<testsupport::FileSizeLimit>(100 * 1024);
            QVERIFY(full->ok());
        }
        try {
            result = backup::makeAutoCopy(home.dataDir(), settings, kPassphrase, kNow);
        } catch (const backup::TargetMissing &missing) {
            // This handler stands first so that a missing target keeps its own outcome even where
            // the general handler would match as well.
            ended = Ended::TargetMissing;
            failure = missing.message();
        } catch (const nalu::Error &error) {
            failure = error.message();
            // The whole message is compared, so another error that merely mentions the folder
            // counts as Failed.
            ended = failure == settings.folder + QStringLiteral(" nie jest folderem.") ? Ended::NotFolder : Ended::Failed;
        }
    }
    QVERIFY2(int(ended) == outcome, qPrintable(failure));
    if (ended == Ended::TargetMissing)
        QCOMPARE(failure, QStringLiteral("Folder kopii automatycznych %1 jest niedostępny.").arg(settings.folder));
    // Holds for every outcome: making a copy reads the data folder and leaves it as it was.
    QVERIFY(backuptest::snapshotOf(home.dataDir()) == data);

    QStringList expected = before;
    QStringList expectedRemoved;
    for (const QString &age : removed)
        expectedRemoved << QDir(settings.folder).filePath(before.at(age.toInt()));
    // Full paths, oldest first. When makeAutoCopy threw, result is still as constructed and its
    // list is empty, which is what the failing rows expect.
    QCOMPARE(result.removed, expectedRemoved);
    for (const QString &age : removed)
        expected.removeOne(before.at(age.toInt()));
    if (ended == Ended::Made) {
        QCOMPARE(QFileInfo(result.made).fileName(), backup::autoCopyName(kNow, encrypted));
        QCOMPARE(backup::copyKind(result.made), encrypted ? backup::CopyKind::Encrypted : backup::CopyKind::Plain);
        expected << QFileInfo(result.made).fileName();
    } else {
        QVERIFY(!failure.isEmpty());
        QVERIFY(result.made.isEmpty());
    }
    const QStringList good = goodCopies(settings.folder, home.dataDir());
    // The order counts as well: the new copy bears the latest date and has to come last.
    QCOMPARE(good, expected);
    // Never fewer good copies than before, and the old ones kept unchanged.
    QVERIFY(good.size() >= std::min<qsizetype>(before.size(), keep));
    // The new copy has no earlier bytes to compare with, hence the lookup before the comparison.
    for (const QString &name : good)
        if (bytesBefore.contains(name))
            QCOMPARE(readFile(QDir(settings.folder).filePath(name)), bytesBefore.value(name));
    // No part-written file or work folder left in the target.
    if (QFileInfo(settings.folder).isDir())
        QCOMPARE(QDir(settings.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), good);
}

void TestAutoBackup::dueAndReminder_data()
{
    QTest::addColumn<int>("everyDays");
    QTest::addColumn<int>("lastDaysAgo"); // a minute short of it; -1: no copy yet
    QTest::addColumn<qint64>("items");
    QTest::addColumn<bool>("due");
    QTest::addColumn<bool>("reminder");
    QTest::newRow("at exit, no copy, no items") << 0 << -1 << qint64(0) << true << false;
    // Zero days ago gives a last copy one minute after kNow. With everyDays 0 the copy is due all
    // the same, whatever the age of the last one.
    QTest::newRow("at exit, recent copy") << 0 << 0 << qint64(3) << true << false;
    QTest::newRow("no copy, one item") << 7 << -1 << qint64(1) << true << true;
    QTest::newRow("daily, copy 2 days old") << 1 << 2 << qint64(1) << true << false;
    QTest::newRow("weekly, copy 2 days old") << 7 << 2 << qint64(1) << false << false;
    // Eight days less a minute is more than seven, so the weekly copy is due, but still too young
    // for the reminder.
    QTest::newRow("weekly, copy 8 days old") << 7 << 8 << qint64(1) << true << false;
    // Thirty days less a minute falls just short of thirty, so neither is due. The next row is a
    // day older and both are.
    QTest::newRow("monthly, copy 30 days old") << 30 << 30 << qint64(5) << false << false;
    QTest::newRow("monthly, copy 31 days old") << 30 << 31 << qint64(5) << true << true;
    // Without items there is nothing to lose, so the reminder stays silent while the copy itself
    // is still due.
    QTest::newRow("31 days old, no items") << 30 << 31 << qint64(0) << true << false;
}

void TestAutoBackup::dueAndReminder()
{
    QFETCH(int, everyDays);
    QFETCH(int, lastDaysAgo);
    QFETCH(qint64, items);
    QFETCH(bool, due);
    QFETCH(bool, reminder);
    backup::AutoSettings settings;
    settings.enabled = true;
    settings.folder = QStringLiteral("/media/pendrive");
    settings.everyDays = everyDays;
    // An invalid time stands for no copy yet.
    const QDateTime last = lastDaysAgo < 0 ? QDateTime() : kNow.addDays(-lastDaysAgo).addSecs(60);
    QCOMPARE(backup::autoCopyDue(settings, last, kNow), due);
    // The reminder takes no settings, so its answer depends on the last copy, the present and the
    // item count alone.
    QCOMPARE(backup::reminderDue(last, kNow, items), reminder);
    // Switched off, a copy is not due in any row, also not in those where it was due a moment ago.
    settings.enabled = false;
    QVERIFY(!backup::autoCopyDue(settings, last, kNow));
}

void TestAutoBackup::settingsReadBack()
{
    TempHome home;
    QVERIFY(backuptest::makeSmallData(home));
    // Nothing has been written yet, so these are the defaults: three copies kept, switched off, no
    // last copy.
    QCOMPARE(backup::readAutoSettings(home.dataDir()).keep, 3);
    QVERIFY(!backup::readAutoSettings(home.dataDir()).enabled);
    QVERIFY(!backup::lastCopyTime(home.dataDir()).isValid());
    backup::AutoSettings s;
    s.enabled = true;
    // A space and Polish letters in the path, which the stored form has to bring back exactly.
    s.folder = QStringLiteral("/media/Pendrive Zażółć");
    s.everyDays = 7;
    s.keep = 5;
    s.encrypted = true;
    backup::writeAutoSettings(home.dataDir(), s);
    // Stored after the settings and read back together with them, so neither write may wipe out
    // what the other put there.
    backup::noteCopyMade(home.dataDir(), kNow);
    const backup::AutoSettings back = backup::readAutoSettings(home.dataDir());
    QCOMPARE(back.enabled, true);
    QCOMPARE(back.folder, s.folder);
    QCOMPARE(back.everyDays, 7);
    QCOMPARE(back.keep, 5);
    QCOMPARE(back.encrypted, true);
    QCOMPARE(backup::lastCopyTime(home.dataDir()), kNow);
    // The reminder asks whether there is an item at all: true with the three,
    // false once they are gone, and false for a file that is not there.
    QVERIFY(backup::holdsItems(home.dbPath()));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &db), SQLITE_OK);
    // Foreign keys are off for this connection, so rows that refer to the items neither block the
    // deletion nor go with them.
    QCOMPARE(sqlite3_exec(db, "PRAGMA foreign_keys = OFF; DELETE FROM inw_data", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QVERIFY(!backup::holdsItems(home.dbPath()));
    QVERIFY(!backup::holdsItems(home.path() + QStringLiteral("/brak.db")));
}

QTEST_GUILESS_MAIN(TestAutoBackup)
#include "tst_autobackup.moc"
