/*
 * Exercises decoding pictures at the size they are shown and the thumbnail cache kept on disk.
 * Tests put pictures in the fixture's foto folder and call load, which must take a cache entry
 * that matches the file, or else decode the file and write the entry. The outcome is then checked
 * through cached and cachePath or by reading the entry's PNG directly. Colour often serves as the
 * evidence: when the entry is planted in another colour than the file, the colour that comes back
 * tells which of the two was used.
 */
#include "photos/thumbnails.h"
#include "core/error.h"
#include "tests/photos/photofixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>

using namespace photofixture;

// Decoding at the shown size, upright, and the desktop's thumbnail cache.
class TestThumbnails : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PhotoHome> home;
    // Both sides are below 128, so the tests expect the normal folder and pictures fitted to an
    // edge of 128, not to this box: 400 by 300 loads as 128 by 96.
    const QSize strip{118, 114};

    QString file(const QString &name) const { return home->path() + QStringLiteral("/foto/") + name; }

    // Why decoding the file for the strip failed; empty when it decoded.
    QString decodeFailure(const QString &path) const
    {
        try {
            // The image is dropped, as callers want only the message. An exception that is not a
            // nalu::Error passes through to the test.
            thumbnails::decode(path, strip);
        } catch (const nalu::Error &error) {
            return error.message();
        }
        return QString();
    }

    static void setMTime(const QString &path, const QDateTime &when)
    {
        QFile f(path);
        // Setting the time needs an open file, and ReadWrite keeps its contents where WriteOnly
        // alone would truncate them.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    // A photo taken with the camera turned: stored as landscape, left half
    // red and right half blue, tagged "turn 90° clockwise" (EXIF 6). Upright
    // it is a portrait with red on top.
    QString turnedPhoto(const QString &name, int width, int height)
    {
        const QString path = file(name);
        const QByteArray jpeg = jpegWithOrientation(twoTone(width, height, Qt::red, Qt::blue), 6);
        // An empty path tells the caller that the JPEG could not be made or written, so callers
        // check it before going on.
        if (jpeg.isEmpty() || !writeBytes(path, jpeg))
            return QString();
        return path;
    }

private slots:
    // QtTest runs this before each test function and each data row, so every row starts with a new
    // home; cleanup runs even when the row failed.
    void init() { home = std::make_unique<PhotoHome>(); }
    void cleanup() { home.reset(); }

    void decodeSizes_data()
    {
        // Both stored and decoded are sizes before the turn, while the box applies to the upright
        // picture. A quarter turn therefore swaps the sides before fitting and swaps them back
        // afterwards.
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("transformation");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("decoded");
        const int none = QImageIOHandler::TransformationNone;
        const int right = QImageIOHandler::TransformationRotate90;
        const int left = QImageIOHandler::TransformationRotate270;
        const int flip = QImageIOHandler::TransformationRotate180;
        QTest::newRow("12 MP landscape into the strip") << QSize(4000, 3000) << none << QSize(128, 128) << QSize(128, 96);
        QTest::newRow("turned right: fit upright, asked for stored")
            << QSize(4000, 3000) << right << QSize(128, 128) << QSize(128, 96);
        // Upright this is 3000 by 4000. Height 433 limits it, the width becomes 433 * 3000 / 4000
        // = 324.75, cut to 324, and swapping back gives 433 by 324.
        QTest::newRow("turned right into a wide box")
            << QSize(4000, 3000) << right << QSize(720, 433) << QSize(433, 324);
        QTest::newRow("turned left into a wide box")
            << QSize(4000, 3000) << left << QSize(720, 433) << QSize(433, 324);
        // A half turn swaps no sides: height 433 gives a width of 433 * 4000 / 3000 = 577.33, cut
        // to 577.
        QTest::newRow("upside down keeps its shape")
            << QSize(4000, 3000) << flip << QSize(720, 433) << QSize(577, 433);
        QTest::newRow("small picture is not enlarged") << QSize(60, 40) << none << QSize(128, 128) << QSize(60, 40);
        // Upright the picture is 100 by 200 and fills the box exactly. Fitting the stored shape
        // instead would shrink it to 100 by 50.
        QTest::newRow("fits once turned") << QSize(200, 100) << right << QSize(100, 200) << QSize(200, 100);
        // Scaling 10000 down to 128 leaves a height of about 0.013, which would be cut to zero and
        // give an empty size; one pixel is the floor.
        QTest::newRow("one pixel at least") << QSize(10000, 1) << none << QSize(128, 128) << QSize(128, 1);
    }
    void decodeSizes()
    {
        QFETCH(QSize, stored);
        QFETCH(int, transformation);
        QFETCH(QSize, box);
        QFETCH(QSize, decoded);
        QCOMPARE(thumbnails::decodeSize(stored, QImageIOHandler::Transformations(transformation), box), decoded);
    }

    void decodeTurnsUpright_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("size");
        QTest::newRow("scaled down") << QSize(50, 100) << QSize(50, 100);
        // The 800 by 400 file is 400 by 800 upright, so height 433 gives a width of 216.5, cut to
        // 216.
        QTest::newRow("scaled into a wide box") << QSize(720, 433) << QSize(216, 433);
        QTest::newRow("whole") << QSize(1000, 1000) << QSize(400, 800);
    }
    void decodeTurnsUpright()
    {
        QFETCH(QSize, box);
        QFETCH(QSize, size);
        const QString path = turnedPhoto(QStringLiteral("obrocone.jpg"), 800, 400);
        QVERIFY(!path.isEmpty());
        const QImage image = thumbnails::decode(path, box);
        QCOMPARE(image.size(), size);
        // The samples lie at a quarter and three quarters of the height, well away from the seam
        // where JPEG and scaling blend the two colours. Swapped colours would mean a turn in the
        // wrong direction.
        QVERIFY(near(image.pixelColor(image.width() / 2, image.height() / 4), Qt::red));
        QVERIFY(near(image.pixelColor(image.width() / 2, image.height() * 3 / 4), Qt::blue));
    }

    void decodeReportsUndecodable()
    {
        const QString path = file(QStringLiteral("zepsute.jpg"));
        QVERIFY(writeBytes(path, "\xFF\xD8 to nie jest JPEG"));
        const QString error = decodeFailure(path);
        // Only the start of the message is compared here; the reasons after the path are checked
        // in full by decodeFailureIsExplainedInPolish.
        QVERIFY2(error.startsWith(QStringLiteral("Nie można wczytać obrazu ") + path), qPrintable(error));
    }

    // The reader's English reason never reaches the user: each failure has
    // its Polish explanation.
    void decodeFailureIsExplainedInPolish_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QString notAPicture = QStringLiteral("plik nie jest obrazem w żadnym z obsługiwanych formatów.");
        QTest::newRow("text under a picture name") << "tekst.png" << QByteArray("to nie jest obraz") << notAPicture;
        QTest::newRow("empty file") << "pusty.jpg" << QByteArray() << notAPicture;
        QTest::newRow("missing file") << "brak.png" << QByteArray("<none>")
                                      << QStringLiteral("plik nie istnieje lub nie można go otworzyć.");
        // The length 33 is given because the data contains zero bytes; without it QByteArray would
        // stop at the first of them.
        QTest::newRow("damaged PNG") << "uszkodzony.png"
                                     << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0junk", 33)
                                     << QStringLiteral("plik obrazu jest uszkodzony lub niekompletny.");
    }

    void decodeFailureIsExplainedInPolish()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = file(name);
        if (bytes != "<none>")
            QVERIFY(writeBytes(path, bytes));
        // The two-argument arg fills both places in one pass, so a percent sign in the path cannot
        // be mistaken for a placeholder.
        QCOMPARE(decodeFailure(path), QStringLiteral("Nie można wczytać obrazu %1: %2").arg(path, reason));
    }

    void cacheFollowsTheStandard()
    {
        // The name holds a letter outside ASCII, a space and a #, all of which must be
        // percent-encoded in the URI; a bare # would begin a fragment.
        const QString path = picture(file(QStringLiteral("ą b#c.png")), Qt::red, 400, 300);
        QVERIFY(!path.isEmpty());
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
        QVERIFY(uri.startsWith("file:///"));
        QVERIFY2(!uri.contains(' ') && !uri.contains('#'), uri.constData());
        // The expected name is worked out here independently: the MD5 of the encoded URI in hex.
        // Hashing the plain path or a differently escaped URI would give another name.
        const QString entry = home->cacheHome() + QStringLiteral("/thumbnails/normal/")
            + QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex())
            + QStringLiteral(".png");
        QCOMPARE(thumbnails::cachePath(path, strip), entry);

        const QImage thumb = thumbnails::load(path, strip);
        QCOMPARE(thumb.size(), QSize(128, 96));
        QVERIFY(QFileInfo::exists(entry));
        const QImage written(entry, "png");
        QCOMPARE(written.text(QStringLiteral("Thumb::URI")), QString::fromLatin1(uri));
        QCOMPARE(written.text(QStringLiteral("Thumb::MTime")),
                 QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
        QCOMPARE(written.text(QStringLiteral("Thumb::Size")), QString::number(QFileInfo(path).size()));
        QCOMPARE(written.size(), QSize(128, 96));
        // Plain tEXt chunks, as the standard's readers expect them.
        const QByteArray bytes = readBytes(entry);
        // The counts 15 and 17 take in the zero byte that ends the keyword, so the URI must follow
        // it directly as uncompressed text.
        QVERIFY(bytes.contains(QByteArray("tEXtThumb::URI\0", 15) + uri));
        QVERIFY(bytes.contains(QByteArray("tEXtThumb::MTime\0", 17)));
        // Only the owner may look into the cache.
        QCOMPARE(QFileInfo(entry).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // No temporary file is left beside the entry.
        QCOMPARE(QDir(QFileInfo(entry).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void largeBoxUsesLargeFolder()
    {
        const QString path = picture(file(QStringLiteral("a.png")), Qt::red, 1000, 500);
        // A side of 200 is over 128, so the edge becomes 256. The loaded picture follows that edge
        // and not the box: 1000 by 500 gives 256 by 128.
        QCOMPARE(thumbnails::cacheEdge(QSize(200, 150)), 256);
        QCOMPARE(thumbnails::load(path, QSize(200, 150)).size(), QSize(256, 128));
        QVERIFY(thumbnails::cachePath(path, QSize(200, 150)).startsWith(home->cacheHome() + QStringLiteral("/thumbnails/large/")));
        QVERIFY(QFileInfo::exists(thumbnails::cachePath(path, QSize(200, 150))));
    }

    void cacheHonoursXdgCacheHome()
    {
        const QString path = picture(file(QStringLiteral("a.png")), Qt::red);
        const QString other = home->path() + QStringLiteral("/inny cache");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(other));
        thumbnails::load(path, strip);
        QVERIFY(thumbnails::cachePath(path, strip).startsWith(other + QStringLiteral("/thumbnails/normal/")));
        QVERIFY(QFileInfo::exists(thumbnails::cachePath(path, strip)));
        // The fixture's own cache home must not even be created once the variable points
        // elsewhere.
        QVERIFY(!QFileInfo::exists(home->cacheHome()));
    }

    void freshEntryIsUsedStaleOneIsNot()
    {
        const QString path = picture(file(QStringLiteral("a.png")), Qt::red);
        const QDateTime taken = QDateTime::currentDateTime().addSecs(-3600);
        setMTime(path, taken);
        QVERIFY(near(centre(thumbnails::load(path, strip)), Qt::red));

        // An entry whose keys match is taken as it is, without decoding the file.
        thumbnails::remember(path, twoTone(64, 48, Qt::green), strip);
        // The file is still red, so green can only have come from the planted entry.
        QVERIFY(near(centre(thumbnails::cached(path, strip)), Qt::green));
        QVERIFY(near(centre(thumbnails::load(path, strip)), Qt::green));

        // The file changed: a new time, so the entry is stale and rewritten.
        setMTime(path, taken.addSecs(60));
        // A stale entry is reported as a null image; cached does not fall back to decoding, which
        // is left to load.
        QVERIFY(thumbnails::cached(path, strip).isNull());
        QVERIFY(near(centre(thumbnails::load(path, strip)), Qt::red));
        const QImage rewritten(thumbnails::cachePath(path, strip), "png");
        QCOMPARE(rewritten.text(QStringLiteral("Thumb::MTime")), QString::number(taken.addSecs(60).toSecsSinceEpoch()));
        QVERIFY(near(centre(thumbnails::cached(path, strip)), Qt::red));
    }

    void sizeChangeWithinTheSameSecondIsStale()
    {
        const QString path = picture(file(QStringLiteral("a.png")), Qt::red);
        const QDateTime when = QDateTime::currentDateTime().addSecs(-100);
        setMTime(path, when);
        thumbnails::remember(path, twoTone(64, 48, Qt::green), strip);
        QVERIFY(!picture(path, Qt::blue, 300, 200).isEmpty());
        // Rewriting the picture changed its time, so the old one is put back. The time then
        // matches the entry, and only the different file size can reveal that green is out of
        // date.
        setMTime(path, when);
        QVERIFY(thumbnails::cached(path, strip).isNull());
        QVERIFY(near(centre(thumbnails::load(path, strip)), Qt::blue));
    }

    void brokenOrForeignEntryIsNeverShown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("garbage bytes") << 0;
        QTest::newRow("another file's entry") << 1;
        QTest::newRow("entry cut short") << 2;
    }
    void brokenOrForeignEntryIsNeverShown()
    {
        QFETCH(int, kind);
        const QString path = picture(file(QStringLiteral("a.png")), Qt::red);
        const QString otherPath = picture(file(QStringLiteral("b.png")), Qt::green);
        const QString entry = thumbnails::cachePath(path, strip);
        // With garbage bytes no load has run yet to create the cache folder, so it is made here.
        QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
        if (kind == 0) {
            QVERIFY(writeBytes(entry, "nie PNG"));
        } else {
            thumbnails::load(otherPath, strip);
            // For kind 1 this is a sound PNG, but its Thumb::URI names b.png. Placed under the
            // entry name of a.png it would show green if that key were not compared.
            QByteArray bytes = readBytes(thumbnails::cachePath(otherPath, strip));
            if (kind == 2) {
                thumbnails::load(path, strip);
                bytes = readBytes(entry);
                // Half the bytes go from the end, so the file still begins like a proper PNG: an
                // entry of 1001 bytes keeps 501.
                bytes.chop(bytes.size() / 2);
            }
            QVERIFY(writeBytes(entry, bytes));
        }
        QVERIFY(near(centre(thumbnails::load(path, strip)), Qt::red));
        const QImage rewritten(entry, "png");
        QCOMPARE(rewritten.text(QStringLiteral("Thumb::URI")), QString::fromLatin1(thumbnails::fileUri(path)));
        QVERIFY(near(centre(rewritten), Qt::red));
    }

    void cacheThatCannotBeWrittenIsIgnored()
    {
        const QString path = picture(file(QStringLiteral("a.png")), Qt::red);
        // A file where the cache folder belongs.
        QVERIFY(writeBytes(home->cacheHome() + QStringLiteral("/thumbnails"), "zajete"));
        // The thumbnails folder cannot be created while a file has its name, so no entry can be
        // stored; load must still return the decoded picture.
        const QImage image = thumbnails::load(path, strip);
        QVERIFY(!image.isNull());
        QVERIFY(near(centre(image), Qt::red));
    }

    void cachedThumbnailIsUpright()
    {
        const QString path = turnedPhoto(QStringLiteral("obrocone.jpg"), 800, 400);
        QVERIFY(!path.isEmpty());
        // Upright the photo is 400 by 800, which fits an edge of 128 as 64 by 128. The entry must
        // hold the turned pixels, with the seam at row 64, between the samples at rows 20 and 108.
        QCOMPARE(thumbnails::load(path, strip).size(), QSize(64, 128));
        const QImage cached = thumbnails::cached(path, strip);
        QCOMPARE(cached.size(), QSize(64, 128));
        QVERIFY(near(cached.pixelColor(32, 20), Qt::red));
        QVERIFY(near(cached.pixelColor(32, 108), Qt::blue));
    }

    void loadAllKeepsOrder()
    {
        QStringList paths;
        const Qt::GlobalColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
        for (int i = 0; i < 6; ++i)
            paths << picture(file(QStringLiteral("p%1.png").arg(i)), colors[i], 300, 200);
        const QString broken = file(QStringLiteral("zepsute.png"));
        QVERIFY(writeBytes(broken, "nie obraz"));
        // The undecodable file goes between blue and yellow, so a result that is dropped or moved
        // shifts the colours after it.
        paths.insert(3, broken);

        const QVector<thumbnails::Loaded> loaded = thumbnails::loadAll(paths, strip);

        QCOMPARE(loaded.size(), paths.size());
        // The index c counts only the good pictures and stands still at the broken one: paths[4]
        // is compared with colors[3], yellow.
        for (int i = 0, c = 0; i < paths.size(); ++i) {
            if (paths[i] == broken) {
                // A failed file keeps its place in the result, with a null image and a message
                // naming its path, and does not stop the files after it.
                QVERIFY(loaded[i].image.isNull());
                QVERIFY(loaded[i].failure.contains(broken));
                continue;
            }
            QVERIFY2(near(centre(loaded[i].image), colors[c++]), qPrintable(paths[i]));
            QVERIFY(loaded[i].failure.isEmpty());
        }
    }
};

QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
