/*
 * Encodes HEIC pictures of four coloured quarters, adds them to an item through the photo strip
 * and judges by the colours whether the strip, its cached thumbnail, the viewer and the card
 * decoder show them turned correctly. Damaged HEIC files, WebP, TIFF and the file dialog's filters
 * are checked with the same setup. Qt Test runs init() and cleanup() around each data row, so a
 * row starts with a new home, database, item and strip. The strip asks for its item and chosen
 * file through callbacks that read members of the test object, which is why a test sets those
 * members before it triggers the menu action.
 */
#include "core/error.h"
#include "card/cardpdf.h"
#include "photos/imageshow.h"
#include "photos/photostrip.h"
#include "photos/thumbnails.h"
#include "tests/photos/heiffixture.h"
#include "tests/photos/photofixture.h"
#include "tests/support/testsupport.h"
#include "widgets/imageview.h"

#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

using namespace photofixture;
using testsupport::ModalAnswerer;

namespace {

// Positions are those seen on the finished picture, after any turn, not those in the stored one.
struct Quarters {
    QColor topLeft, topRight, bottomLeft, bottomRight;
};

// The colours in the middle of each quarter of an image.
Quarters quartersOf(const QImage &image)
{
    // Sampling at one and three quarters keeps away from the borders, where scaling and lossy
    // compression mix colours. A 640 × 320 picture is read at (160, 80), (480, 80), (160, 240) and
    // (480, 240).
    const int w = image.width();
    const int h = image.height();
    return {image.pixelColor(w / 4, h / 4), image.pixelColor(3 * w / 4, h / 4), image.pixelColor(w / 4, 3 * h / 4),
            image.pixelColor(3 * w / 4, 3 * h / 4)};
}

QString describe(const Quarters &q)
{
    return QStringLiteral("%1 %2 / %3 %4")
        .arg(q.topLeft.name(), q.topRight.name(), q.bottomLeft.name(), q.bottomRight.name());
}

// The default tolerance of 40 per channel absorbs compression noise, while two different pure
// colours used here differ by 255 in at least one channel, so swapped quarters cannot pass.
bool nearAll(const Quarters &a, const Quarters &b)
{
    return near(a.topLeft, b.topLeft) && near(a.topRight, b.topRight) && near(a.bottomLeft, b.bottomLeft)
        && near(a.bottomRight, b.bottomRight);
}

// Upright means wider than tall exactly when the container does not turn the
// picture by a quarter.
void checkUpright(const QImage &image, bool portrait, const Quarters &expected, const char *where)
{
    // A failed check returns from this helper only: the row is marked as failed, but the calling
    // test goes on to its next check. The null test comes first because the later ones read
    // pixels.
    QVERIFY2(!image.isNull(), where);
    QVERIFY2(portrait ? image.height() > image.width() : image.width() > image.height(),
             qPrintable(QStringLiteral("%1: %2 × %3").arg(QLatin1String(where)).arg(image.width()).arg(image.height())));
    // The shape alone cannot reveal a mirroring or a half turn, which keep width and height; the
    // colours can.
    const Quarters seen = quartersOf(image);
    QVERIFY2(nearAll(seen, expected),
             qPrintable(QStringLiteral("%1: %2, expected %3").arg(QLatin1String(where), describe(seen), describe(expected))));
}

} // namespace

// Lets the struct be a test data column for addColumn and QFETCH. The macro has to stand at global
// scope, after the type is complete.
Q_DECLARE_METATYPE(Quarters)

// Photos as phones and browsers save them: HEIC with the container's own
// rotation and mirroring, and WebP, through the strip, the viewer and the card.
class TestHeif : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PhotoHome> home;
    std::unique_ptr<PhotoStrip> strip;
    // Read by the strip's callback at call time, so a change made here after init() would be seen
    // at the next call.
    std::optional<CurrentItem> current;
    qint64 item = 0;
    QString chosen;

    QString stored(const QString &name) const { return home->itemDir(item) + QLatin1Char('/') + name; }
    QString source(const QString &name) const { return home->pictures() + QLatin1Char('/') + name; }
    void addThroughStrip(int slot, const QString &path)
    {
        // The chooser callback returns this path during the click, so it has to be set first, as
        // does the slot that receives the photo.
        chosen = path;
        strip->setPopupSlot(slot);
        strip->MenuItem6Click();
    }
    QImage viewerImage(int slot)
    {
        // The picture is returned by value, so it outlives the local viewer. Init can throw, in
        // which case the exception passes through to the test.
        TImageShowForm viewer;
        viewer.Init(item, slot);
        return viewer.Image1->image();
    }

private slots:
    void init()
    {
        home = std::make_unique<PhotoHome>();
        // addItem and the strip's first fill need an open database, so this comes before both.
        QVERIFY(testsupport::openDatabase(*home));
        QVERIFY(!picture(home->fotoDir() + QStringLiteral("/nofo.png"), Qt::gray, 90, 60).isEmpty());
        item = addItem(QStringLiteral("Aparat"));
        QVERIFY(item > 0);
        current = CurrentItem{item, QStringLiteral("Aparat")};
        strip = std::make_unique<PhotoStrip>();
        strip->setCurrentItemSource([this] { return current; });
        strip->setFileChooser([this] { return chosen; });
        strip->resize(547, 488);
        strip->show();
        strip->WypelnijZdjecia();
    }
    void cleanup()
    {
        // The strip goes while the home and database it worked with still exist.
        strip.reset();
        // The result is kept and the answerer reset before the check, because a failing check
        // leaves the function and would carry a pending answer into the next test.
        const bool answered = ModalAnswerer::allDone();
        ModalAnswerer::reset();
        QVERIFY2(answered, "a modal window the test expected did not appear");
        QCOMPARE(testsupport::visibleTopLevels(), QStringList());
        // Connections are closed before the home they were opened for is removed.
        db::removeConnections();
        home.reset();
    }

    void shownUpright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("previewEdge");
        QTest::addColumn<int>("exif");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<Quarters>("expected");
        const QColor r = Qt::red, g = Qt::green, b = Qt::blue, y = Qt::yellow;
        // Stored quarters: red green / blue yellow, wider than tall.
        QTest::newRow("as stored") << 1 << 0 << 0 << false << Quarters{r, g, b, y};
        QTest::newRow("mirrored left-right") << 2 << 0 << 0 << false << Quarters{g, r, y, b};
        QTest::newRow("half turn") << 3 << 0 << 0 << false << Quarters{y, b, g, r};
        QTest::newRow("mirrored top-bottom") << 4 << 0 << 0 << false << Quarters{b, y, r, g};
        // Orientations 5 to 8 swap width and height, hence portrait. Transposing mirrors across
        // the diagonal from top left to bottom right: red and yellow stay, green and blue change
        // places.
        QTest::newRow("transposed") << 5 << 0 << 0 << true << Quarters{r, b, g, y};
        // Turned clockwise, the left column read from the bottom up becomes the top row: blue,
        // red. The right column becomes the bottom row: yellow, green.
        QTest::newRow("quarter turn clockwise") << 6 << 0 << 0 << true << Quarters{b, r, y, g};
        QTest::newRow("transversed") << 7 << 0 << 0 << true << Quarters{y, g, b, r};
        QTest::newRow("quarter turn anticlockwise") << 8 << 0 << 0 << true << Quarters{g, y, r, b};
        // Phones also write the turn into EXIF; it must not be applied twice.
        QTest::newRow("clockwise, EXIF says so too") << 6 << 0 << 6 << true << Quarters{b, r, y, g};
        // Two half turns would give red green / blue yellow again at the same size, so here only
        // the colours expose a double turn. Two clockwise turns would already show as landscape.
        QTest::newRow("half turn, EXIF says so too") << 3 << 0 << 3 << false << Quarters{y, b, g, r};
        // With an embedded preview the thumbnail comes from it, turned alike.
        QTest::newRow("with preview, as stored") << 1 << 160 << 0 << false << Quarters{r, g, b, y};
        // The preview's longer side is 160, a quarter of the 640 pixel photo, so it is 160 × 80
        // before the turn.
        QTest::newRow("with preview, clockwise") << 6 << 160 << 6 << true << Quarters{b, r, y, g};
        QTest::newRow("with preview, mirrored") << 2 << 160 << 0 << false << Quarters{g, r, y, b};
        QTest::newRow("with preview, transposed") << 5 << 160 << 0 << true << Quarters{r, b, g, y};
    }
    void shownUpright()
    {
        QFETCH(int, orientation);
        QFETCH(int, previewEdge);
        QFETCH(int, exif);
        QFETCH(bool, portrait);
        QFETCH(Quarters, expected);
        heiffixture::Options options;
        options.orientation = orientation;
        options.previewEdge = previewEdge;
        options.exif = exif;
        // Twice as wide as tall, so a quarter turn gives 320 × 640 and the shape check can tell
        // the two apart.
        const QByteArray heic = heiffixture::encode(heiffixture::quarters(640, 320), options);
        QVERIFY(!heic.isEmpty());
        const QString path = source(QStringLiteral("IMG_0001.HEIC"));
        QVERIFY(writeBytes(path, heic));

        addThroughStrip(5, path);
        // Stored as chosen, byte for byte.
        QCOMPARE(records(item), QList<Record>{Record(5, QStringLiteral("IMG_0001.HEIC"))});
        // readBytes gives empty bytes for a missing file, which cannot equal the non-empty
        // original, so this also proves that the copy exists.
        QCOMPARE(readBytes(stored(QStringLiteral("IMG_0001.HEIC"))), heic);
        checkUpright(strip->thumbnail(5)->image(), portrait, expected, "strip");

        // The next visit shows the cached thumbnail, which must be upright too.
        const QString entry = thumbnails::cachePath(stored(QStringLiteral("IMG_0001.HEIC")), strip->thumbnail(5)->size());
        // Without this check the second fill could decode the photo afresh and pass without
        // touching the cache. The entry depends on the thumbnail's size as well as the path, so
        // the strip's real size is passed.
        QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
        strip->WypelnijZdjecia();
        checkUpright(strip->thumbnail(5)->image(), portrait, expected, "strip from cache");

        checkUpright(viewerImage(5), portrait, expected, "viewer");

        // The card decodes the stored file by its own route, so a correct strip and viewer do not
        // vouch for it.
        const QImage card = card::decodePhoto(stored(QStringLiteral("IMG_0001.HEIC")), card::photoBox(0));
        checkUpright(card, portrait, expected, "card");
    }

    void scaledReadingUsesPreviewOnlyWhenLargeEnough()
    {
        // A preview of its own colour shows which picture was decoded.
        heiffixture::Options options;
        // The 320 × 160 cyan picture is scaled to a 160 × 80 preview. Cyan and red differ by 255
        // in all three channels, so the source is unmistakable.
        options.previewEdge = 160;
        QImage cyan(320, 160, QImage::Format_RGB888);
        cyan.fill(Qt::cyan);
        const QByteArray heic = heiffixture::encode(heiffixture::quarters(640, 320), options, cyan);
        QVERIFY(!heic.isEmpty());
        const QString path = source(QStringLiteral("podglad.heic"));
        QVERIFY(writeBytes(path, heic));

        struct Case {
            QSize scaled;
            bool fromPreview;
        };
        // The preview serves requests up to its own 160 × 80, the exact match included. At 320 ×
        // 160 it would have to be enlarged, so the main picture is decoded, as it is when no size
        // is asked for.
        const Case cases[] = {{QSize(), false}, {QSize(128, 64), true}, {QSize(160, 80), true}, {QSize(320, 160), false}};
        for (const Case &c : cases) {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            // The reported size is the main picture's even in the cases later served from the
            // preview.
            QCOMPARE(reader.size(), QSize(640, 320));
            if (c.scaled.isValid())
                reader.setScaledSize(c.scaled);
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            // The result has exactly the requested size, so 128 × 64 still needs scaling down from
            // the 160 × 80 preview.
            QCOMPARE(image.size(), c.scaled.isValid() ? c.scaled : QSize(640, 320));
            QVERIFY2(near(quartersOf(image).topLeft, c.fromPreview ? QColor(Qt::cyan) : QColor(Qt::red)),
                     qPrintable(quartersOf(image).topLeft.name()));
        }
    }

    void undecodableHeic_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = heiffixture::encode(heiffixture::quarters(64, 32));
        QTest::newRow("cut off halfway") << good.left(good.size() / 2);
        // The header of a HEIF file and nothing after it.
        QTest::newRow("header only") << good.left(32);
    }
    void undecodableHeic()
    {
        QFETCH(QByteArray, bytes);
        // encode() returns empty bytes on failure, and an empty file would be refused for the
        // wrong reason. Twelve bytes hold the length, type and main brand of the first box, which
        // mark the file as HEIF.
        QVERIFY(bytes.size() > 12);
        // Choosing it is refused like any file that is not a picture.
        const QString path = source(QStringLiteral("zepsute.heic"));
        QVERIFY(writeBytes(path, bytes));
        // Armed before the click, because the message box is modal and would otherwise hold up the
        // test. What it showed is read from seen afterwards.
        auto seen = ModalAnswerer::press(QMessageBox::Ok);
        addThroughStrip(3, path);
        QCOMPARE(seen->text, QStringLiteral("Wybrany plik nie jest obrazem: zepsute.heic"));
        QVERIFY(records(item).isEmpty());

        // One already stored takes the same turn in the strip as a broken PNG.
        QVERIFY(writeBytes(stored(QStringLiteral("zepsute.heic")), bytes));
        // File and record are written directly, since the strip has just refused this file. The
        // broken PNG in slot 2 serves as the reference for slot 1.
        QVERIFY(addRecord(item, QStringLiteral("zepsute.heic"), 1));
        QVERIFY(writeBytes(stored(QStringLiteral("zepsute.png")), "nie obraz"));
        QVERIFY(addRecord(item, QStringLiteral("zepsute.png"), 2));
        QSignalSpy notices(strip.get(), &PhotoStrip::photoNotice);
        strip->WypelnijZdjecia();
        // Two broken photos in one fill give a single notice.
        QCOMPARE(notices.count(), 1);
        const QString message = notices.at(0).at(0).toString();
        QVERIFY2(message.contains(QStringLiteral("zepsute.heic")), qPrintable(message));
        QCOMPARE(strip->slotFileName(1), QStringLiteral("zepsute.heic"));
        // A broken photo still occupies its slot: it keeps its file name and is flagged broken,
        // not empty.
        QVERIFY(!strip->isSlotEmpty(1));
        QVERIFY(strip->isSlotBroken(1));
        QVERIFY2(strip->thumbnail(1)->toolTip().startsWith(QStringLiteral("zepsute.heic\n")),
                 qPrintable(strip->thumbnail(1)->toolTip()));
        // Both slots show the same picture, so a broken HEIC looks no different from a broken PNG.
        QCOMPARE(strip->thumbnail(1)->image(), strip->thumbnail(2)->image());

        // The viewer names the file in its message.
        TImageShowForm viewer;
        try {
            // Init has to throw; the next line is reached only if it returns normally.
            viewer.Init(item, 1);
            QFAIL("the viewer showed a broken HEIC file");
        } catch (const nalu::Error &e) {
            QVERIFY2(e.message().contains(QStringLiteral("zepsute.heic")), qPrintable(e.message()));
        }
    }

    void webpAndTiff_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        // The name holds a space and a non-ASCII letter, so it also tests that names pass
        // unchanged through the record and the path.
        QTest::newRow("WebP") << QStringLiteral("z przeglądarki.webp") << QByteArray("webp");
        QTest::newRow("TIFF") << QStringLiteral("skan.tif") << QByteArray("tiff");
    }
    void webpAndTiff()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        const QString path = source(name);
        // QImageWriter does not create missing folders, unlike writeBytes in the other tests.
        QDir().mkpath(home->pictures());
        QImageWriter writer(path, format);
        writer.setQuality(95);
        QVERIFY2(writer.write(heiffixture::quarters(320, 160)), qPrintable(writer.errorString()));
        const Quarters expected{Qt::red, Qt::green, Qt::blue, Qt::yellow};

        addThroughStrip(2, path);
        QCOMPARE(records(item), QList<Record>{Record(2, name)});
        checkUpright(strip->thumbnail(2)->image(), false, expected, "strip");
        checkUpright(viewerImage(2), false, expected, "viewer");
    }

    void dialogOffersEveryDecodableFormat()
    {
        QFileDialog *dialog = strip->openPictureDialog();
        const QStringList filters = dialog->nameFilters();
        QVERIFY(!filters.isEmpty());
        const QString first = filters.first();
        QVERIFY2(first.startsWith(QStringLiteral("Zdjęcia (*.jpg *.jpeg *.png *.heic *.heif *.webp ")), qPrintable(first));
        QVERIFY(first.endsWith(QLatin1Char(')')));
        // Takes the text after the bracket, drops the closing one and splits at spaces: "Zdjęcia
        // (*.jpg *.png)" would give "*.jpg" and "*.png".
        const QStringList patterns = first.mid(first.indexOf(QLatin1Char('(')) + 1).chopped(1).split(QLatin1Char(' '));
        for (const char *expected : {"*.tif", "*.tiff", "*.bmp", "*.gif"})
            QVERIFY2(patterns.contains(QLatin1String(expected)), expected);
        // Each pattern names a format the reader takes, and none is named twice.
        QCOMPARE(QSet<QString>(patterns.begin(), patterns.end()).size(), patterns.size());
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        for (const QString &pattern : patterns)
            QVERIFY2(formats.contains(pattern.mid(2).toLatin1()), qPrintable(pattern));
        // The reverse direction: with the loop above, the filter and the reader's formats must
        // match exactly, so a format added by an image plugin has to appear in the dialog too.
        for (const QByteArray &format : formats)
            QVERIFY2(patterns.contains(QStringLiteral("*.") + QString::fromLatin1(format)), format.constData());
        // value() gives an empty string when there is no second filter, so the comparison fails
        // instead of reading past the end.
        QCOMPARE(filters.value(1), QStringLiteral("Wszystkie pliki (*)"));
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included below.
QTEST_MAIN(TestHeif)
#include "tst_heif.moc"
