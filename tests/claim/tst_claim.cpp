// The claim folder read back as the police, the insurer and a spreadsheet
// see it: pdftotext for the lists, Python's csv module for the table, the
// bytes of the documents and the manifest's SHA-256 sums; and the faults of
// the target folder and of a document gone since it was attached.

#include "claim/claimfolder.h"
#include "core/error.h"
#include "core/paths.h"
#include "storage/database.h"
#include "storage/marking.h"
#include "storage/ownership.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/runasnobody.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <memory>
#include <optional>

using testsupport::TempHome;
using testsupport::TestItem;

// The event test carries this optional through a QTest data column, and QFETCH reads it back by
// its registered type.
Q_DECLARE_METATYPE(std::optional<db::ownership::Status>)

namespace {

// A fixed time makes the folder name predictable: the date here becomes the 2026-12-17 that
// folder() and the tests spell out, so they must change together.
const QDateTime kCreated(QDate(2026, 12, 17), QTime(10, 30));

// Returns what the program wrote to standard output, or nothing if it did not start or end within
// 120 seconds. In that case exitCode is left untouched, so a caller should preset it to a failing
// value; a crash is reported as -1.
QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// The final "-" sends the text to standard output, and the encoding is forced so that Polish
// letters compare correctly. If pdftotext fails the result is empty, so a contains() check on it
// fails too.
QString pdfText(const QString &pdf)
{
    return QString::fromUtf8(
        runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
}

// An unreadable file and an empty one both give an empty array, so callers compare with known
// contents or a checksum.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, because QFile does not. True only if the whole array was
// accepted.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Hidden entries and subfolders are included so that temporary leftovers show up as well. Sorting
// by name lets two listings be compared directly.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The identifiers each item is given; every one must be found in the police list.
const QStringList kBikeIds{QStringLiteral("WTU0123X4567Il1O0")};
// The order matters: makeItems() uses index 0 as the serial number, 1 and 2 as the IMEIs and 3 as
// the MAC address.
const QStringList kLaptopIds{QStringLiteral("PF3ABC12"), QStringLiteral("356938035643809"),
                             QStringLiteral("356938035643817"), QStringLiteral("3C:22:FB:0A:1B:2C")};
// Letters outside ASCII check that the PDF text can be read back, not just that it looks right on
// the page.
const QStringList kCameraIds{QStringLiteral("CAM-0042-ŁÓDŹ")};

} // namespace

class TestClaim : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init() can make a new one for each test and cleanup() can choose
    // when it goes.
    std::unique_ptr<TempHome> home;
    QString target;
    // The exact bytes attached to item 2, kept to compare with the copies in the claim folder.
    QByteArray receipt, warranty;

    // Three items: a bike without a price (with a marking), a laptop with two
    // documents, a camera with a 100,000-character description.
    void makeItems()
    {
        // The items are addressed below as 1, 2 and 3, in the order listed here. Quotes, a
        // semicolon, a leading "=" and the very long text are there to strain the file names, the
        // CSV and the PDF layout.
        testsupport::TestData data;
        data.items = {
            {QStringLiteral("Rower górski"), kBikeIds[0], 0, 1, {{QStringLiteral("marka"), QStringLiteral("Kross")}, {QStringLiteral("model"), QStringLiteral("Level 5")}, {QStringLiteral("kolor"), QStringLiteral("czarny")}}},
            {QStringLiteral("Laptop; \"służbowy\""), kLaptopIds[0], 0, 2, {{QStringLiteral("imei_1"), kLaptopIds[1]}, {QStringLiteral("imei_2"), kLaptopIds[2]}, {QStringLiteral("mac_1"), kLaptopIds[3]}, {QStringLiteral("marka"), QStringLiteral("=Lenovo")}}},
            {QStringLiteral("Aparat"), kCameraIds[0], 0, 3, {{QStringLiteral("opis"), QString(100000, QLatin1Char('x'))}}},
        };
        // A failed QVERIFY returns from this helper only. As it runs within init(), Qt Test then
        // does not run the test function itself.
        QVERIFY(testsupport::openDatabase(*home, data));
        db::ownership::ensureTables();

        db::ownership::Record laptop;
        laptop.purchaseDate = QDate(2023, 5, 4);
        // Prices are whole grosze, so 459999 is 4 599,99 zł; integers keep the sums exact.
        laptop.priceGrosze = 459999;
        db::ownership::write(2, laptop);
        db::ownership::Record camera;
        camera.purchaseDate = QDate(2021, 1, 2);
        // 1 234,01 zł, deliberately different from the 1 000,01 zł that claimItems() asks for.
        camera.priceGrosze = 123401;
        db::ownership::write(3, camera);

        db::marking::Record bikeMarks;
        bikeMarks.code = QStringLiteral("KRK-DNA-0042");
        bikeMarks.method = int(db::marking::Method::SyntheticDna);
        bikeMarks.marks = QStringLiteral("rysa na górnej rurze");
        db::marking::write(1, bikeMarks);

        // The tail begins with a zero byte, so its length of 7 must be given; without it the
        // literal would be read as an empty string. A copy made as text would damage these bytes.
        receipt = QByteArray("%PDF-1.4\n") + QByteArray(3000, '\x01') + QByteArray("\x00\xff tail", 7);
        warranty = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, '\x7f');
        // The file on disk and its entry in the database are made separately.
        // missingDocumentIsNamed() depends on that: it removes the file and leaves the entry.
        QVERIFY(writeBytes(nalu::itemDocumentDir(2) + QStringLiteral("/paragon.pdf"), receipt));
        QVERIFY(writeBytes(nalu::itemDocumentDir(2) + QStringLiteral("/karta gwarancyjna.png"), warranty));
        db::ownership::addDocument(2, QStringLiteral("paragon.pdf"));
        db::ownership::addDocument(2, QStringLiteral("karta gwarancyjna.png"));
    }

    // The camera's claimed value differs from its recorded price, so the total tells which one was
    // used: 459999 + 100001 = 560000, whereas the recorded prices would give 583400.
    QList<claim::ClaimItem> claimItems() const
    {
        // The bike has no price, so nothing is claimed for it unless typed.
        return {{1, std::nullopt}, {2, 459999}, {3, 100001}};
    }

    QString folder() const { return QDir(target).filePath(QStringLiteral("zgloszenie-2026-12-17")); }

private slots:
    void init()
    {
        // The home comes first, since the target path is built from it and makeItems() opens the
        // database in it.
        home = std::make_unique<TempHome>();
        target = QDir(home->path()).filePath(QStringLiteral("Dokumenty"));
        QDir().mkpath(target);
        makeItems();
    }
    void cleanup()
    {
        // Connections are dropped before the home they were opened in is destroyed, and the next
        // test starts with new ones.
        db::removeConnections();
        home.reset();
    }

    void folderReadsBack()
    {
        const claim::Outcome outcome = claim::writeClaim(claimItems(), target, true, kCreated);
        QCOMPARE(outcome.folder, folder());
        QVERIFY(outcome.missing.isEmpty());
        // The whole listing is compared, so a temporary file left beside the folder and the zip
        // would fail here.
        QCOMPARE(entries(target), (QStringList{"zgloszenie-2026-12-17", "zgloszenie-2026-12-17.zip"}));
        // The expected names show the rules: the item's number goes in front of a document, spaces
        // become hyphens, and quotes and the semicolon are dropped, so "Laptop; "służbowy"" gives
        // "Laptop-służbowy". With the count of 9 below, no extra file can slip in.
        const QStringList files = entries(folder());
        for (const char *name : {"wykaz-dla-policji.pdf", "wykaz-strat.pdf", "wykaz-strat.csv", "manifest.json",
                                 "karta-1-Rower-górski.pdf", "karta-2-Laptop-służbowy.pdf", "karta-3-Aparat.pdf",
                                 "2-paragon.pdf", "2-karta-gwarancyjna.png"})
            QVERIFY2(files.contains(QString::fromUtf8(name)), qPrintable(files.join(", ")));
        QCOMPARE(files.size(), 9);

        // Every identifier, exactly, in the police list; the marking code too.
        const QString police = pdfText(QDir(folder()).filePath("wykaz-dla-policji.pdf"));
        // contains() needs each identifier in one piece, so one broken across two lines or missing
        // a letter is reported by name.
        for (const QString &id : kBikeIds + kLaptopIds + kCameraIds + QStringList{"KRK-DNA-0042"})
            QVERIFY2(police.contains(id), qPrintable(id));
        QVERIFY(police.contains(QStringLiteral("rysa na górnej rurze")));
        // The marking method is stored as a number, and the list must give it in words.
        QVERIFY(police.contains(QStringLiteral("syntetyczne DNA")));

        // The documents byte for byte.
        QCOMPARE(bytesOf(QDir(folder()).filePath("2-paragon.pdf")), receipt);
        QCOMPARE(bytesOf(QDir(folder()).filePath("2-karta-gwarancyjna.png")), warranty);

        // The manifest names every other file with its SHA-256.
        const QJsonObject manifest = QJsonDocument::fromJson(bytesOf(QDir(folder()).filePath("manifest.json"))).object();
        QStringList listed;
        for (const QJsonValue &value : manifest.value("pliki").toArray()) {
            const QJsonObject file = value.toObject();
            const QString name = file.value("nazwa").toString();
            listed << name;
            const QByteArray sum = QCryptographicHash::hash(bytesOf(QDir(folder()).filePath(name)), QCryptographicHash::Sha256).toHex();
            QCOMPARE(file.value("sha256").toString().toLatin1(), sum);
        }
        // The manifest cannot hold its own checksum, so its name is taken out. Comparing lists
        // also checks order: the manifest must name the files in the sorted order of entries().
        QStringList expected = files;
        expected.removeAll("manifest.json");
        QCOMPARE(listed, expected);

        // The CSV as a real CSV reader sees it: the sum row equals the sum of
        // the rows, in grosze; a cell starting like a formula stays text.
        const QString script = QStringLiteral(
            "import csv,sys\n"
            "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),delimiter=';'))\n"
            "g=lambda s:int(s.replace(',','')) if s else 0\n"
            "body=rows[1:-1]\n"
            "print(len(body),sum(g(r[7]) for r in body),g(rows[-1][7]),rows[2][2],rows[2][3],rows[1][6],rows[2][6],"
            "rows[1][5]=='',sep='|')\n");
        // Preset to failure, because runProgram() does not set it when the program does not
        // finish.
        int exitCode = -1;
        const QString csv = QString::fromUtf8(runProgram(
                                                  "python3", {"-c", script, QDir(folder()).filePath("wykaz-strat.csv")}, &exitCode))
                                .trimmed();
        QCOMPARE(exitCode, 0);
        // In turn: three rows, the rows' total, the sum row, the laptop's name, its make with an
        // apostrophe in front so that a spreadsheet does not calculate it, the document cells of
        // bike and laptop, and the bike's empty sixth cell.
        QCOMPARE(csv.split('|'), (QStringList{"3", "560000", "560000", "Laptop; \"służbowy\"", "'=Lenovo", "nie", "tak: 2-paragon.pdf, 2-karta-gwarancyjna.png", "True"}));
        const QString losses = pdfText(QDir(folder()).filePath("wykaz-strat.pdf"));
        // The same 560000 grosze as in the CSV, written for a reader.
        QVERIFY(losses.contains(QStringLiteral("5 600,00 zł")));
        QVERIFY(losses.contains(QStringLiteral("2023")));

        // The zip holds the same files, byte for byte.
        const QString zipScript = QStringLiteral(
            "import zipfile,hashlib,sys\n"
            "z=zipfile.ZipFile(sys.argv[1])\n"
            "for n in sorted(z.namelist()): print(n, hashlib.sha256(z.read(n)).hexdigest())\n");
        const QStringList zipLines = QString::fromUtf8(runProgram("python3", {"-c", zipScript, outcome.zip}))
                                         .split('\n', Qt::SkipEmptyParts);
        QCOMPARE(zipLines.size(), files.size());
        for (const QString &line : zipLines) {
            // The line is cut at its last space, so a name containing spaces would stay whole.
            // Names in the zip begin with the claim folder, which makes them paths relative to
            // target.
            const QString name = line.section(' ', 0, -2);
            QVERIFY2(name.startsWith("zgloszenie-2026-12-17/"), qPrintable(name));
            const QByteArray sum = QCryptographicHash::hash(bytesOf(QDir(target).filePath(name)),
                                                            QCryptographicHash::Sha256)
                                       .toHex();
            QCOMPARE(line.section(' ', -1).toLatin1(), sum);
        }

        // Writing changes no record: statuses are set only when asked.
        for (qint64 id : {1, 2, 3})
            QCOMPARE(db::ownership::read(id).status, db::ownership::Status::InHands);
        QVERIFY(db::ownership::statusesNotInHands().isEmpty());

        // A second claim the same day takes the next free name.
        QCOMPARE(claim::writeClaim(claimItems(), target, false, kCreated).folder, folder() + "-2");
    }

    // A null optional, a null date or an empty string means the field was not given. Only the
    // "everything" row has a place, so only that row goes on to write a claim.
    void eventSetsOnlyWhatIsGiven_data()
    {
        QTest::addColumn<std::optional<db::ownership::Status>>("status");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("caseNumber");
        QTest::newRow("nothing") << std::optional<db::ownership::Status>() << QDate() << QString() << QString();
        QTest::newRow("status only") << std::optional(db::ownership::Status::Destroyed) << QDate() << QString()
                                     << QString();
        QTest::newRow("everything") << std::optional(db::ownership::Status::Stolen) << QDate(2026, 12, 16)
                                    << QStringLiteral("Kraków, ul. Długa 1") << QStringLiteral("RSD-123/26");
        QTest::newRow("date and case") << std::optional<db::ownership::Status>() << QDate(2026, 12, 1) << QString()
                                       << QStringLiteral("D-1");
    }
    void eventSetsOnlyWhatIsGiven()
    {
        QFETCH(std::optional<db::ownership::Status>, status);
        QFETCH(QDate, date);
        QFETCH(QString, place);
        QFETCH(QString, caseNumber);
        // Item 2 gets an old case number and item 1 has none, which shows both what is kept and
        // what is filled in.
        db::ownership::Record before = db::ownership::read(2);
        before.caseNumber = QStringLiteral("stary");
        db::ownership::write(2, before);
        claim::applyEvent({1, 2}, {status, date, place, caseNumber});
        for (qint64 id : {1, 2}) {
            const db::ownership::Record r = db::ownership::read(id);
            QCOMPARE(r.status, status.value_or(db::ownership::Status::InHands));
            QCOMPARE(r.eventDate, date);
            // With "status only", item 2 keeps "stary" and item 1 stays empty; with "date and
            // case", both get "D-1".
            QCOMPARE(r.caseNumber, caseNumber.isEmpty() && id == 2 ? QStringLiteral("stary") : caseNumber);
            QCOMPARE(db::ownership::eventPlace(id), place);
        }
        // Setting the event must not lose the rest of the record.
        QCOMPARE(db::ownership::read(2).priceGrosze, std::optional<qint64>(459999));
        // The item not chosen is left alone.
        QCOMPARE(db::ownership::read(3).status, db::ownership::Status::InHands);
        QVERIFY(db::ownership::eventPlace(3).isEmpty());
        if (!place.isEmpty()) {
            claim::writeClaim(claimItems(), target, false, kCreated);
            const QString police = pdfText(QDir(folder()).filePath("wykaz-dla-policji.pdf"));
            QVERIFY(police.contains(place));
            QVERIFY(police.contains(caseNumber));
            QVERIFY(police.contains(QStringLiteral("skradziony")));
        }
    }

    // The word in each row picks the branch that sets up the fault below.
    void faultsLeaveNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("target is a file") << "file";
        QTest::newRow("read-only") << "read-only";
        QTest::newRow("fills up") << "full";
        QTest::newRow("inside the data folder") << "data";
    }
    void faultsLeaveNothing()
    {
        QFETCH(QString, fault);
        QString parent = target;
        if (fault == "file") {
            parent = QDir(target).filePath("plik");
            QVERIFY(writeBytes(parent, "x"));
        } else if (fault == "data") {
            parent = nalu::dataDir();
        }
        // Taken before the fault is switched on. When parent is a plain file, the folder around it
        // is listed instead.
        const QStringList before = entries(QFileInfo(parent).isDir() ? parent : target);
        // Optionals let both restrictions start just before the write and end right after it, or
        // when the function returns early.
        std::optional<testsupport::RunAsNobody> asNobody;
        std::optional<testsupport::FileSizeLimit> limit;
        if (fault == "read-only") {
            // Permission bits do not stop root, so the write is also made as another user, who
            // keeps the right to read and enter the folder.
            QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
            QVERIFY(asNobody.emplace(home->path()).ok());
        } else if (fault == "full") {
            QVERIFY(limit.emplace(4000).ok());
        }
        // Stays empty if nothing is thrown, and then the check of its beginning fails.
        QString message;
        try {
            claim::writeClaim(claimItems(), parent, true, kCreated);
        } catch (const nalu::Error &e) {
            message = e.message();
        }
        // Both restrictions are lifted before the checks, so that they do not affect the test's
        // own reading and reporting.
        limit.reset();
        asNobody.reset();
        QVERIFY2(message.startsWith(QStringLiteral("Nie udało się zapisać zgłoszenia w ")), qPrintable(message));
        // The same listing as before means that no half-written folder, zip or temporary file
        // remains.
        QCOMPARE(entries(QFileInfo(parent).isDir() ? parent : target), before);
        QVERIFY(!QFileInfo::exists(folder()));
        // Gives the owner back the write access that the read-only row took away.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A document gone since it was attached is named; the rest is written.
    void missingDocumentIsNamed()
    {
        // Only the file goes; the database still lists the document, so the claim has to notice
        // the gap.
        QVERIFY(QFile::remove(nalu::itemDocumentDir(2) + QStringLiteral("/paragon.pdf")));
        const claim::Outcome outcome = claim::writeClaim(claimItems(), target, false, kCreated);
        QCOMPARE(outcome.missing.size(), 1);
        // An entry is the name the copy would have had, then a colon and more text, which is not
        // checked here.
        QVERIFY2(outcome.missing.first().startsWith("2-paragon.pdf: "), qPrintable(outcome.missing.first()));
        QVERIFY(!QFileInfo::exists(QDir(folder()).filePath("2-paragon.pdf")));
        QCOMPARE(bytesOf(QDir(folder()).filePath("2-karta-gwarancyjna.png")), warranty);
        for (const char *name : {"wykaz-dla-policji.pdf", "wykaz-strat.pdf", "karta-3-Aparat.pdf"})
            QVERIFY(QFileInfo(QDir(folder()).filePath(name)).size() > 0);
        const QString csv = QString::fromUtf8(bytesOf(QDir(folder()).filePath("wykaz-strat.csv")));
        // The loss table keeps the document's name and marks it as absent, instead of leaving it
        // out.
        QVERIFY(csv.contains(QStringLiteral("2-paragon.pdf (brak pliku)")));
        const QJsonObject manifest = QJsonDocument::fromJson(bytesOf(QDir(folder()).filePath("manifest.json"))).object();
        QCOMPARE(manifest.value("brakujace_dokumenty").toArray().size(), 1);
    }
};

QTEST_MAIN(TestClaim)
#include "tst_claim.moc"
