// Which files are taken as documents, without a window.
#include "ownership/documentstore.h"
#include "core/error.h"
#include "itemfolder/itemfolder.h"
#include "tests/photos/heiffixture.h"
#include "tests/support/testhome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <functional>

using testsupport::TempHome;

namespace {

using Maker = std::function<QByteArray()>;

// Encodes a small one-coloured picture in memory; the buffer writes straight into bytes, so they
// hold a whole file once save() is done.
QByteArray pictureBytes(const char *format)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Holds the two marks the rows below play with, the %PDF- header and the closing %%EOF. Its first
// 30 bytes end inside the catalog object, so the row cut short keeps the header and loses the end.
const QByteArray kPdf = "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";

} // namespace

Q_DECLARE_METATYPE(Maker)

class TestDocumentStore : public QObject {
    Q_OBJECT

private slots:
    // The bytes decide, not the name: a PNG without an extension is taken and plain text ending in
    // %%EOF but named .pdf is not. BMP is refused although it is a whole picture. The files are
    // made by functions, run in the test and not while the table is built.
    void documentKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Maker>("make");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("pdf") << "paragon.pdf" << Maker([] { return kPdf; }) << true;
        QTest::newRow("pdf, trailing bytes") << "faktura.PDF" << Maker([] { return kPdf + QByteArray(500, '\n'); }) << true;
        QTest::newRow("pdf cut short") << "ucięty.pdf" << Maker([] { return kPdf.left(30); }) << false;
        QTest::newRow("png") << "karta.png" << Maker([] { return pictureBytes("PNG"); }) << true;
        QTest::newRow("jpeg") << "skan.jpg" << Maker([] { return pictureBytes("JPEG"); }) << true;
        QTest::newRow("jpeg cut short") << "skan2.jpg" << Maker([] { return pictureBytes("JPEG").chopped(40); }) << false;
        QTest::newRow("png under another name") << "bez rozszerzenia" << Maker([] { return pictureBytes("PNG"); }) << true;
        QTest::newRow("heic") << "telefon.heic" << Maker([] {
            return heiffixture::encode(heiffixture::quarters(64, 48));
        }) << true;
        QTest::newRow("bmp") << "skan.bmp" << Maker([] { return pictureBytes("BMP"); }) << false;
        QTest::newRow("text named pdf") << "notatka.pdf" << Maker([] { return QByteArray("to nie jest PDF\n%%EOF\n"); }) << false;
        QTest::newRow("empty") << "pusty.pdf" << Maker([] { return QByteArray(); }) << false;
    }

    void documentKinds()
    {
        QFETCH(QString, name);
        QFETCH(Maker, make);
        QFETCH(bool, accepted);
        TempHome home;
        const QByteArray bytes = make();
        // The packages the test command installs include libheif's HEVC
        // encoder, as the HEIC photo tests rely on; an empty HEIC is a fault.
        QVERIFY2(!name.endsWith(QLatin1String(".heic")) || !bytes.isEmpty(), "libheif made no HEIC file");
        const QString path = home.path() + QLatin1Char('/') + name;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        // requireDocument() returns nothing and refuses by throwing, so the file counts as taken
        // unless the catch below runs.
        bool taken = true;
        QString message;
        try {
            ownership::requireDocument(path);
        } catch (const nalu::Error &e) {
            taken = false;
            message = e.message();
        }
        QCOMPARE(taken, accepted);
        if (!accepted)
            QCOMPARE(message, ownership::notDocumentText(name));
    }

    void folderIsNoDocument()
    {
        TempHome home;
        const QString path = home.path() + QStringLiteral("/teczka.pdf");
        QVERIFY(QDir().mkpath(path));
        QVERIFY_THROWS_EXCEPTION(nalu::Error, ownership::requireDocument(path));
    }

    // A record's name is bare when it is one plain path component: a leading dot, spaces and
    // brackets are fine, while separators of either kind, the two dot names and an empty name are
    // not.
    void recordNamesAreBare_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bare");
        QTest::newRow("plain") << "paragon (2).pdf" << true;
        QTest::newRow("hidden") << ".ukryty.pdf" << true;
        QTest::newRow("up") << "../../x.pdf" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("backslash") << "a\\b.pdf" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dots") << ".." << false;
        QTest::newRow("empty") << "" << false;
    }

    // documentPath() answers a name that is not bare with an empty path. For a bare one it gives
    // the item's folder under dok plus the name, whether or not such a file exists: none is made
    // here.
    void recordNamesAreBare()
    {
        QFETCH(QString, name);
        QFETCH(bool, bare);
        TempHome home;
        const QString path = ownership::documentPath(7, name);
        QCOMPARE(!path.isEmpty(), bare);
        if (bare)
            QCOMPARE(path, home.dataDir() + QStringLiteral("/dok/7/") + name);
    }

    // A sweep of left-over part files (the one after the first paint can run
    // while a document is being copied, since the window's event loop turns
    // then) removes a left-over but never the part file of a copy under way,
    // nor one that is written and waits for its name.
    void sweepLeavesACopyUnderWay()
    {
        TempHome home;
        const QString folder = home.dataDir() + QStringLiteral("/dok/7");
        QVERIFY(QDir().mkpath(folder));
        const QString source = home.path() + QStringLiteral("/paragon.pdf");
        QFile in(source);
        QVERIFY(in.open(QIODevice::WriteOnly) && in.write(kPdf) == kPdf.size());
        in.close();
        const QString leftOver = folder + QStringLiteral("/.nalu-AbC123");
        QFile stale(leftOver);
        QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("x") == 1);
        stale.close();
        // Checked first, so that a left-over that stays is down to the sweep and not to a name it
        // does not recognise.
        QVERIFY(itemfolder::isPartFileName(QStringLiteral(".nalu-AbC123")));

        bool sweptDuringCopy = false;
        nalu::WorkControl control;
        // The sweep runs from inside the copy, at its first progress call and no later one. It is
        // given an empty set of names, so the caller tells it nothing that would spare the copy.
        control.progress = [&](qint64, qint64) {
            if (sweptDuringCopy)
                return;
            sweptDuringCopy = true;
            itemfolder::removePartFiles(folder, [] { return QSet<QString>(); });
        };
        const itemfolder::PartCopy copy = itemfolder::copyToPartFile(source, folder, control);
        QVERIFY2(copy.error == 0, qPrintable(QString::number(copy.error)));
        QVERIFY(sweptDuringCopy);
        QVERIFY(QFile::exists(copy.path));
        QVERIFY(!QFile::exists(leftOver));

        // Swept again with the copy finished and not yet renamed: the part file must still be
        // spared, or renameOver() would have nothing to move.
        itemfolder::removePartFiles(folder, [] { return QSet<QString>(); });
        QVERIFY2(QFile::exists(copy.path), "the written part file waiting for its name was swept");
        QCOMPARE(itemfolder::renameOver(copy.path, folder + QStringLiteral("/paragon.pdf")), 0);
        // Hidden files are listed too, since a part file's name starts with a dot.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("paragon.pdf")});
    }
};

QTEST_MAIN(TestDocumentStore)
#include "tst_documentstore.moc"
