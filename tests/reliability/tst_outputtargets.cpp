// Files written on request (card, value summary, CSV export, plain and
// encrypted backup) aimed at the data folder or the restore's folders,
// directly or through links: each writer refuses with the Polish reason, and
// nothing of the data changes.

#include "backup/archive.h"
#include "backup/csvexport.h"
#include "backup/encryption.h"
#include "card/carditem.h"
#include "card/cardpdf.h"
#include "core/error.h"
#include "core/outputtarget.h"
#include "storage/database.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"
#include "value/valuepdf.h"
#include "value/valuereport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>
#include <QTest>

#include <functional>
#include <unistd.h>

using testsupport::TempHome;

namespace {

// Checks that five writers refuse an output path that ends up in the data folder or the restore's
// folders, and that they still write elsewhere. targetRows lists the paths, each with a function
// that prepares it, and the data function crosses them with the writers. A test opens a database
// in a new home, prepares the path, takes a snapshot of the whole tree and calls write. It then
// expects either a written file or the refusal text and an equal second snapshot. The first
// snapshot has to follow the preparation, or the links made there would count as changes.
enum class Writer {
    Card,
    Value,
    Csv,
    Backup,
    EncryptedBackup
};

// Runs one writer onto target; returns its error text (empty: written).
QString write(Writer writer, const TempHome &home, const QString &target)
{
    // Only nalu::Error is turned into text; an exception of another type leaves the function and
    // is not taken for a refusal.
    try {
        switch (writer) {
        case Writer::Card:
            card::saveCards({card::readItem(1)}, target, QDateTime::currentDateTime());
            return QString();
        case Writer::Value:
            value::saveReportPdf(value::readReport(), target, QDateTime::currentDateTime());
            return QString();
        case Writer::Csv:
            backup::writeCsv(home.dbPath(), {1}, target);
            return QString();
        case Writer::Backup:
            backup::createBackup(home.dataDir(), target);
            return QString();
        case Writer::EncryptedBackup:
            backup::createEncryptedBackup(home.dataDir(), target, QByteArrayLiteral("dluga-fraza-testowa-42"));
            return QString();
        }
    } catch (const nalu::Error &error) {
        return error.message();
    }
    // Reached when no case matched. The text is neither empty nor the refusal, so both kinds of
    // row fail on it.
    return QStringLiteral("unknown writer");
}

// Every entry under the folder (links not followed) with its kind and bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> state;
    // Hidden brings in dot files and System brings in dangling links, so a stray entry of either
    // kind shows up. Links are not descended into, which keeps the link "dom" to the home itself
    // from leading round in a circle.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Asked before isDir, which follows links: a link to a folder would otherwise be recorded
        // as "dir", and a change of its target would go unnoticed.
        if (info.isSymLink()) {
            state.insert(path, "link:" + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            state.insert(path, "dir");
        } else {
            QFile file(path);
            state.insert(path, file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray("unreadable"));
        }
    }
    return state;
}

bool link(const QString &to, const QString &at)
{
    // The first text is stored in the link as given. A relative one such as "mid" is therefore
    // resolved from the folder that holds the link, not from the working directory.
    return ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()) == 0;
}

using SetUp = std::function<bool(const QString &)>;

struct Row {
    const char *name;
    SetUp setUp;
    QString target; // below the home
    // True expects the refusal and an unchanged tree, false expects a regular file.
    bool refused;
};

// How each target is set up in the home h (the data folder is h/nalu).
const QList<Row> &targetRows()
{
    const SetUp nothing = [](const QString &) { return true; };
    const SetUp staging = [](const QString &h) {
        return QDir().mkpath(h + "/nalu-przywracanie-Ab12Cd/foto")
            && QFile::copy(h + "/nalu/nalu_zaro.db", h + "/nalu-przywracanie-Ab12Cd/nalu_zaro.db");
    };
    // Built once and kept to the end of the process, so the returned reference and the row indices
    // in the test data stay valid.
    static const QList<Row> rows = {
        {"the database itself", nothing, "nalu/nalu_zaro.db", true},
        {"a new file in the photo folder", nothing, "nalu/foto/karta.pdf", true},
        {"the data folder as a file name", nothing, "nalu", true},
        {"a link to the database", [](const QString &h) { return link(h + "/nalu/nalu_zaro.db", h + "/out"); },
         "out", true},
        {"a relative link to the database", [](const QString &h) { return link("nalu/nalu_zaro.db", h + "/out"); },
         "out", true},
        {"a chain of links", [](const QString &h) {
             // Two hops, out to mid to the database: following a single link would stop at h/mid,
             // which lies outside the data folder.
             return link(h + "/nalu/nalu_zaro.db", h + "/mid") && link("mid", h + "/out");
         },
         "out", true},
        {"a dangling link into the data", [](const QString &h) { return link(h + "/nalu/nowy.pdf", h + "/out"); }, "out", true},
        {"a folder link to the data", [](const QString &h) { return link(h + "/nalu", h + "/Dokumenty"); }, "Dokumenty/nalu_zaro.db", true},
        {"a new file through a folder link", [](const QString &h) { return link(h + "/nalu/foto", h + "/Dokumenty"); }, "Dokumenty/kopia.zip", true},
        {"home reached through a link", [](const QString &h) { return link(h, h + "/dom"); }, "dom/nalu/nalu_zaro.db", true},
        {"the restore's staging copy", staging, "nalu-przywracanie-Ab12Cd/nalu_zaro.db", true},
        {"the data kept before a restore", [](const QString &h) {
             return QDir().mkpath(h + "/nalu-przed-przywroceniem-2026-12-01-1200");
         },
         "nalu-przed-przywroceniem-2026-12-01-1200/x.pdf", true},
        {"a file in home", nothing, "wynik.out", false},
        {"a name that only begins like the data folder", nothing, "nalu-wynik.out", false},
        {"a link out of home to a plain file", [](const QString &h) {
             // A link is no reason to refuse by itself. This one ends at inne/plik.out, which does
             // not exist yet and has to be created through the link.
             return QDir().mkpath(h + "/inne") && link(h + "/inne/plik.out", h + "/out");
         },
         "out", false},
    };
    return rows;
}

} // namespace

class TestOutputTargets : public QObject {
    Q_OBJECT

private slots:
    // Each test has a home of its own and so another database file; no connection may be carried
    // over to the next one.
    void cleanup() { db::removeConnections(); }

    void writersRefuseTheData_data()
    {
        // Both columns are plain ints, an index into targetRows() and a Writer value, so neither
        // Row nor Writer has to be known to the meta type system.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("writer");
        const QList<Writer> writers = {Writer::Card, Writer::Value, Writer::Csv, Writer::Backup,
                                       Writer::EncryptedBackup};
        // Parallel to writers: names[w] is the label of writers[w].
        const QStringList names = {"card", "value", "csv", "backup", "encrypted backup"};
        const QList<Row> &rows = targetRows();
        for (int r = 0; r < rows.size(); ++r) {
            for (int w = 0; w < writers.size(); ++w)
                QTest::addRow("%s: %s", qPrintable(names[w]), rows[r].name) << r << int(writers[w]);
        }
    }

    void writersRefuseTheData()
    {
        QFETCH(int, row);
        QFETCH(int, writer);
        const Row &setting = targetRows().at(row);
        const QString target = setting.target;
        const bool refused = setting.refused;
        TempHome home;
        QVERIFY(testsupport::openDatabase(home, {{{QStringLiteral("Rower"), QStringLiteral("WTU-1")}}, {}, {}}));
        QVERIFY(setting.setUp(home.path()));
        const QMap<QString, QByteArray> before = snapshot(home.path());

        const QString path = home.path() + QLatin1Char('/') + target;
        const QString error = write(Writer(writer), home, path);
        if (!refused) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(QFileInfo(nalu::resolvedOutputPath(path)).isFile());
            return;
        }
        // The refusal has to quote the path as the caller gave it, not the place the links lead
        // to.
        QVERIFY2(error.startsWith(QStringLiteral("Nie można zapisać pliku %1 w folderze danych programu").arg(path)),
                 qPrintable(error));
        QCOMPARE(snapshot(home.path()), before);
    }
};

QTEST_MAIN(TestOutputTargets)
#include "tst_outputtargets.moc"
