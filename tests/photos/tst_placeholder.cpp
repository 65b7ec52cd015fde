/*
 * Tests a placeholder picture at three levels: the integer layout from placeholderGeometry, the
 * PNG that GenerateNoPhotoImage writes, and the log line or exception that goes with it. Layout
 * tests compare plain numbers, while the others build a temporary Home, generate the file there
 * and read it back from disk. Pixel tests then sample fixed coordinates taken from the same layout
 * numbers, so a change to the proportions has to be made in the geometry table and in those
 * samples together. The log tests depend on the Home being new for each run, because they count
 * lines.
 */
#include "photos/placeholder.h"

#include "core/error.h"
#include "tests/support/testhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

namespace {

using Box = QList<int>;

// Flattens a box into a list in the order left, top, right, bottom, so QTEST can compare it with a
// table column. The column type must be exactly QList<int> for the lookup to work.
Box edges(const PlaceholderBox &b) { return {b.left, b.top, b.right, b.bottom}; }

// Multiplying by 257 repeats the byte in both halves of the 16-bit sample: 0x80 becomes 0x8080 and
// 0xFF becomes 0xFFFF.
constexpr quint16 kGrey16 = 0x80 * 257;  // 32896
constexpr quint16 kWhite16 = 0xFF * 257; // 65535

// The -1 defaults cannot be mistaken for stored values, since those fields are filled from single
// bytes in the range 0 to 255.
struct PngHeader {
    bool valid = false;
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = -1;
    int colourType = -1;
    int interlace = -1;
};

// Reads the IHDR chunk as stored, without a decoder that might widen or
// narrow the samples on the way.
PngHeader readPngHeader(const QString &path)
{
    PngHeader h;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return h;
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 of length, 4 of type, 13 of
    // data and 4 of checksum. The checksum is read but not compared.
    const QByteArray head = f.read(33);
    // A short, foreign or misordered file returns with valid still false, so the fixed offsets
    // below stay inside the buffer.
    if (head.size() < 33 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return h;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    // PNG stores integers big-endian. The chunk data starts at 8 + 4 + 4 = 16, which puts width at
    // 16, height at 20, depth at 24, colour type at 25 and interlace at 28.
    h.width = qFromBigEndian<quint32>(p + 16);
    h.height = qFromBigEndian<quint32>(p + 20);
    h.bitDepth = p[24];
    h.colourType = p[25];
    h.interlace = p[28];
    h.valid = true;
    return h;
}

// Reads at 16-bit precision, as an 8-bit read would hide rounding in the low byte. One channel is
// enough here because pngIsSixteenBitRgb checks that red, green and blue agree.
quint16 red16(const QImage &img, int x, int y)
{
    return img.pixelColor(x, y).rgba64().red();
}

// Both tests are exact, so a blended edge pixel is neither white nor grey.
bool isWhite(const QImage &img, int x, int y) { return red16(img, x, y) == kWhite16; }
bool isGrey(const QImage &img, int x, int y) { return red16(img, x, y) == kGrey16; }

// A file that cannot be opened gives the same empty result as an empty file; callers that care
// must check for existence separately.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList logLines(const testsupport::TempHome &home)
{
    const QString text = QString::fromUtf8(readAll(home.logPath()));
    // A log ending in CR LF leaves an empty last piece: "a\r\nb\r\n" splits into "a", "b" and "".
    // Dropping it makes the size equal the number of lines, and an empty log gives 0. An
    // unterminated last line is kept, and a bare LF does not split.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Checks the shape of the time stamp, not its value, so the tests do not depend on the clock.
QString stampPattern() { return QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\| "); }

// Bounding box of the non-white pixels in rows top..bottom - 1.
QRect inkBox(const QImage &img, int top, int bottom)
{
    // A null rectangle is the neutral start for the union. If no ink is found it is returned as it
    // is, with width and height 0, and the callers' size checks fail. Blended edge pixels count as
    // ink.
    QRect box;
    for (int y = top; y < bottom && y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!isWhite(img, x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, calling the test once per row. Renaming one of a pair without the other breaks the link.
class TestPlaceholder : public QObject {
    Q_OBJECT

private:
    // A home with its nalu/foto folders, as start-up leaves it.
    struct Home {
        testsupport::TempHome home;
        QString picture;
        Home()
        {
            // mkpath also creates missing parents. The failure tests start from this complete tree
            // and remove or block one part of it.
            QDir().mkpath(home.fotoDir());
            picture = home.fotoDir() + QStringLiteral("/nofo.png");
        }
    };

    // A null image means either that generation returned false or that the file could not be
    // decoded, so callers check isNull before sampling. An exception from the generator passes
    // straight through.
    QImage generate(Home &home, int width, int height)
    {
        if (!GenerateNoPhotoImage(home.picture, width, height))
            return QImage();
        return QImage(home.picture);
    }

private slots:
    void geometry_data();
    void geometry();
    void pngIsSixteenBitRgb_data();
    void pngIsSixteenBitRgb();
    void startUpPicture();
    void mirroredAroundCentre_data();
    void mirroredAroundCentre();
    void tallPictureTakesCaptionFromHeight();
    void successIsLogged();
    void failureIsLoggedAsError_data();
    void failureIsLoggedAsError();
    void unwritableLogReachesCaller_data();
    void unwritableLogReachesCaller();
    void secondCallReplacesFile();
};

void TestPlaceholder::geometry_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("s");
    QTest::addColumn<int>("t");
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("half");
    QTest::addColumn<Box>("frame");
    QTest::addColumn<Box>("area");
    QTest::addColumn<QPolygon>("mountains");
    QTest::addColumn<Box>("sun");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("captionTop");

    // These rows fit a side of 0.36 of the shorter dimension, 682 × 0.36 = 245.52 giving 246,
    // while centreY and the caption follow the height: 0.38 × 682 gives 259 and 0.62 × 682 gives
    // 423.
    QTest::newRow("start-up 1024x682") << 1024 << 682 << 246 << 20 << 512 << 259 << 123
                                       << Box{389, 136, 635, 382} << Box{409, 156, 615, 362}
                                       << QPolygon({{409, 362}, {475, 242}, {524, 362}, {581, 291}, {615, 362}})
                                       << Box{553, 181, 603, 230} << 48 << 64 << 423;
    // The centre is rounded down, 1023 / 2 = 511, and the horizontal positions move left by one
    // with it; sizes and vertical positions stay as in the row above.
    QTest::newRow("odd width 1023") << 1023 << 682 << 246 << 20 << 511 << 259 << 123
                                    << Box{388, 136, 634, 382} << Box{408, 156, 614, 362}
                                    << QPolygon({{408, 362}, {474, 242}, {523, 362}, {580, 291}, {614, 362}})
                                    << Box{552, 181, 602, 230} << 48 << 64 << 423;
    QTest::newRow("tall 400x900") << 400 << 900 << 144 << 12 << 200 << 342 << 72
                                  << Box{128, 270, 272, 414} << Box{140, 282, 260, 402}
                                  << QPolygon({{140, 402}, {178, 332}, {207, 402}, {240, 361}, {260, 402}})
                                  << Box{224, 296, 253, 325} << 63 << 84 << 558;
    // Row names with a .5 mark ties, which go to the even neighbour. Here a quarter of the side is
    // 60.5, taken as 60, so the sun's left edge is 438 - 60 = 378; rounding up would give 377.
    QTest::newRow("S 242: 60.5 to 60") << 672 << 1000 << 242 << 19 << 336 << 380 << 121
                                       << Box{215, 259, 457, 501} << Box{234, 278, 438, 482}
                                       << QPolygon({{234, 482}, {300, 363}, {348, 482}, {404, 411}, {438, 482}})
                                       << Box{378, 302, 426, 351} << 70 << 93 << 620;
    QTest::newRow("CY 28.5 to 28, caption top 46.5 to 46") << 75 << 75 << 27 << 2 << 37 << 28 << 13
                                                           << Box{24, 15, 50, 41} << Box{26, 17, 48, 39}
                                                           << QPolygon({{26, 39}, {33, 26}, {38, 39}, {45, 32}, {48, 39}})
                                                           << Box{41, 20, 47, 25} << 5 << 7 << 46;
    // The opposite direction of the tie in the previous row: 9.5 goes up to 10 and 15.5 to 16.
    // Together the two rows rule out both always-up and always-down rounding.
    QTest::newRow("CY 9.5 to 10, caption top 15.5 to 16") << 100 << 25 << 9 << 1 << 50 << 10 << 4
                                                          << Box{46, 6, 54, 14} << Box{47, 7, 53, 13}
                                                          << QPolygon({{47, 13}, {49, 10}, {50, 13}, {53, 12}, {53, 13}})
                                                          << Box{51, 8, 53, 10} << 2 << 3 << 16;
    QTest::newRow("points 3.5 to 4") << 50 << 50 << 18 << 1 << 25 << 19 << 9
                                     << Box{16, 10, 34, 28} << Box{17, 11, 33, 27}
                                     << QPolygon({{17, 27}, {22, 17}, {26, 27}, {30, 21}, {33, 27}})
                                     << Box{29, 13, 32, 16} << 4 << 5 << 31;
    // The pixel size comes from the already rounded point size: 10 × 4 / 3 = 13.3, giving 13.
    // Starting from 10.5 would give 14.
    QTest::newRow("points 10.5 to 10") << 150 << 150 << 54 << 4 << 75 << 57 << 27
                                       << Box{48, 30, 102, 84} << Box{52, 34, 98, 80}
                                       << QPolygon({{52, 80}, {67, 53}, {78, 80}, {90, 64}, {98, 80}})
                                       << Box{84, 39, 95, 50} << 10 << 13 << 93;
    QTest::newRow("S 10: 1.5, 3.5, 0.5, 5.5") << 28 << 28 << 10 << 1 << 14 << 11 << 5
                                              << Box{9, 6, 19, 16} << Box{10, 7, 18, 15}
                                              << QPolygon({{10, 15}, {12, 11}, {14, 15}, {17, 13}, {18, 15}})
                                              << Box{16, 8, 18, 10} << 2 << 3 << 17;
    // With S 30 the first peak is at x 41 - 4 = 37 and y 19 + 10 = 29, the valley at x 41 + 2 =
    // 43, and the second peak at y 19 + 16 = 35. In the S 10 row the same four offsets round to 2,
    // 4, 0 and 6.
    QTest::newRow("S 30: 4.5, 10.5, 1.5, 16.5") << 83 << 83 << 30 << 2 << 41 << 32 << 15
                                                << Box{26, 17, 56, 47} << Box{28, 19, 54, 45}
                                                << QPolygon({{28, 45}, {37, 29}, {43, 45}, {49, 35}, {54, 45}})
                                                << Box{46, 22, 52, 28} << 6 << 8 << 51;
}

void TestPlaceholder::geometry()
{
    QFETCH(int, w);
    QFETCH(int, h);
    const PlaceholderGeometry g = placeholderGeometry(w, h);
    QTEST(g.side, "s");
    QTEST(g.inset, "t");
    QTEST(g.centreX, "cx");
    QTEST(g.centreY, "cy");
    QTEST(g.half, "half");
    QTEST(edges(g.frame), "frame");
    QTEST(edges(g.area), "area");
    QTEST(g.mountains, "mountains");
    QTEST(edges(g.sun), "sun");
    QTEST(g.captionPoints, "points");
    QTEST(g.captionPixels, "pixels");
    QTEST(g.captionTop, "captionTop");
}

void TestPlaceholder::pngIsSixteenBitRgb_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("start-up") << 1024 << 682;
    QTest::newRow("odd width") << 1023 << 682;
    QTest::newRow("tall") << 400 << 900;
    // At this size the layout shrinks to almost nothing, yet a valid file of the requested size
    // must still come out.
    QTest::newRow("tiny") << 3 << 2;
}

void TestPlaceholder::pngIsSixteenBitRgb()
{
    QFETCH(int, w);
    QFETCH(int, h);
    Home home;
    QVERIFY(GenerateNoPhotoImage(home.picture, w, h));

    // The header is checked before decoding because the pixels alone could look the same from a
    // palette or greyscale file. Colour type 2 is RGB without alpha.
    const PngHeader header = readPngHeader(home.picture);
    QVERIFY(header.valid);
    QCOMPARE(header.width, quint32(w));
    QCOMPARE(header.height, quint32(h));
    QCOMPARE(header.bitDepth, 16);
    QCOMPARE(header.colourType, 2);
    QCOMPARE(header.interlace, 0);

    // Every sample is an 8-bit grey level widened by × 257, anti-aliased edges too.
    const QImage img(home.picture);
    QCOMPARE(img.size(), QSize(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgba64 c = img.pixelColor(x, y).rgba64();
            // Blending done at 16 bits would be caught here: midway between grey and white is
            // about 49215, which leaves remainder 128. Blending at 8 bits and widening afterwards
            // leaves 0.
            if (c.red() % 257 != 0 || c.red() != c.green() || c.red() != c.blue())
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, %4, %5")
                                     .arg(x)
                                     .arg(y)
                                     .arg(c.red())
                                     .arg(c.green())
                                     .arg(c.blue())));
        }
}

void TestPlaceholder::startUpPicture()
{
    Home home;
    const QImage img = generate(home, 1024, 682);
    QVERIFY(!img.isNull());

    QVERIFY(isWhite(img, 0, 0));
    QVERIFY(isWhite(img, 1023, 681));
    QVERIFY(isWhite(img, 200, 259)); // left of the frame
    // The 8-pixel outline of the frame, on each side.
    QVERIFY(isGrey(img, 389, 259));
    // The samples lie on the nominal frame edges of the geometry row, 389, 635, 136 and 382, each
    // taken level with the centre of the side.
    QVERIFY(isGrey(img, 635, 259));
    QVERIFY(isGrey(img, 512, 136));
    QVERIFY(isGrey(img, 512, 382));
    QVERIFY(isWhite(img, 400, 259)); // between outline and picture area
    // Sky of the picture area above the peaks and left of the sun.
    QVERIFY(isWhite(img, 430, 200));
    // Above the first peak's tip at y 242 and left of the sun, which starts at x 553.
    QVERIFY(isWhite(img, 512, 170));
    // Inside the peaks and at the sun's centre.
    QVERIFY(isGrey(img, 475, 300));
    // Below the second peak's tip at y 291. In the same row the gap between the slopes runs from
    // about x 511 to 549, which is why x 524 must be white.
    QVERIFY(isGrey(img, 581, 330));
    QVERIFY(isGrey(img, 578, 205));
    // The valley between the peaks reaches the bottom of the area.
    QVERIFY(isWhite(img, 524, 330));
    // Nothing between the frame and the caption.
    for (int y = 390; y < 423; ++y)
        QVERIFY2(isWhite(img, 512, y) && isWhite(img, 450, y) && isWhite(img, 570, y),
                 qPrintable(QString::number(y)));

    // The caption: solid grey strokes in its band, centred on the image.
    bool solid = false;
    // One pixel of full grey is enough: it shows a stroke with a solid core, where very thin text
    // would leave only blended pixels. The band is the 64 caption rows from 423.
    for (int y = 423; y < 488 && !solid; ++y)
        for (int x = 300; x < 724 && !solid; ++x)
            solid = isGrey(img, x, y);
    QVERIFY(solid);
    // The search continues to row 540, beyond the nominal caption height, so a descender is not
    // cut off before its height is measured.
    const QRect ink = inkBox(img, 423, 540);
    // QRect::right() is the last column inside, so left + right + 1 is twice the centre. Comparing
    // with 1024 = 2 × 512 avoids halves, and a limit of 8 allows the ink to be 4 pixels off
    // centre.
    QVERIFY2(qAbs((ink.left() + ink.right() + 1) - 1024) <= 8,
             qPrintable(QStringLiteral("caption ink %1..%2").arg(ink.left()).arg(ink.right())));
    // 64 pixels high from the top of "k" to the bottom of "j", a few hundred wide.
    QVERIFY2(ink.height() > 55 && ink.height() < 80, qPrintable(QString::number(ink.height())));
    QVERIFY(ink.width() > 250 && ink.width() < 500);
}

void TestPlaceholder::mirroredAroundCentre_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("cx");
    QTest::newRow("even width") << 1024 << 512;
    QTest::newRow("odd width") << 1023 << 511;
}

void TestPlaceholder::mirroredAroundCentre()
{
    QFETCH(int, w);
    QFETCH(int, cx);
    Home home;
    const QImage img = generate(home, w, 682);
    QVERIFY(!img.isNull());

    // Row 170 crosses only the frame's sides, above the peaks and the sun;
    // pixel x covers [x, x + 1], whose mirror image about cx is pixel 2cx - 1 - x.
    const int y = 170;
    // Proves that the row really crosses both sides of the frame; a blank picture would pass the
    // mirror loop below.
    QVERIFY(isGrey(img, cx - 123, y));
    QVERIFY(isGrey(img, cx + 123 - 1, y));
    for (int x = 0; x < w; ++x) {
        // For width 1024 column 0 pairs with 1023. For width 1023 it pairs with 1021, and column
        // 1022 maps to -1, so that last column has no partner and is skipped.
        const int mirror = 2 * cx - 1 - x;
        if (mirror < 0 || mirror >= w)
            continue;
        QVERIFY2(red16(img, x, y) == red16(img, mirror, y),
                 qPrintable(QStringLiteral("x %1 vs %2").arg(x).arg(mirror)));
    }
}

void TestPlaceholder::tallPictureTakesCaptionFromHeight()
{
    Home home;
    const QImage img = generate(home, 400, 900);
    QVERIFY(!img.isNull());

    // The frame is sized from the width: its top edge at 342 - 72.
    QVERIFY(isGrey(img, 200, 270));
    // Row 250 is 20 pixels above the frame's top edge. A frame sized from the height would be 324
    // high and reach up to row 180, leaving this sample inside it.
    QVERIFY(isWhite(img, 200, 250));
    QVERIFY(isGrey(img, 128, 342));
    QVERIFY(isWhite(img, 100, 342));
    // A caption of 63 points (84 pixels) is wider than 400 pixels: it starts
    // left of the image and runs past its right edge. Sized from the width it
    // would be 28 points, well inside the image.
    const QRect ink = inkBox(img, 558, 720);
    QVERIFY2(ink.height() > 72 && ink.height() < 105, qPrintable(QString::number(ink.height())));
    // Ink outside the image cannot be seen, so overflow is recognised by ink close to both
    // borders.
    QVERIFY2(ink.left() < 20 && ink.right() > 379,
             qPrintable(QStringLiteral("caption ink %1..%2").arg(ink.left()).arg(ink.right())));
    // Rows between the frame's bottom edge at 414 and the caption's top at 558 must be clear at
    // both borders.
    for (int y = 420; y < 558; ++y)
        QVERIFY(isWhite(img, 0, y) && isWhite(img, 399, y));
}

void TestPlaceholder::successIsLogged()
{
    Home home;
    // Setting up the Home must not create the log, otherwise the whole-file match below would
    // include other lines.
    QVERIFY(!QFile::exists(home.home.logPath()));
    QVERIFY(GenerateNoPhotoImage(home.picture, 1024, 682));
    const QByteArray log = readAll(home.home.logPath());
    // The path is escaped because its dot and the brackets have meaning in a pattern. Without the
    // multiline option, ^ and $ anchor the entire log, so an extra line fails. The space after the
    // closing bracket is part of the expected text.
    const QRegularExpression line(QStringLiteral("^") + stampPattern()
                                  + QRegularExpression::escape(QStringLiteral("Wygenerowano [") + home.picture
                                                               + QStringLiteral("] "))
                                  + QStringLiteral("\r\n$"));
    QVERIFY2(line.match(QString::fromUtf8(log)).hasMatch(), log.constData());
}

void TestPlaceholder::failureIsLoggedAsError_data()
{
    QTest::addColumn<bool>("keepPictureFolder");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("picture folder missing") << false << 1024 << 682;
    QTest::newRow("no pixels") << true << 0 << 682;
}

void TestPlaceholder::failureIsLoggedAsError()
{
    QFETCH(bool, keepPictureFolder);
    QFETCH(int, w);
    QFETCH(int, h);
    Home home;
    if (!keepPictureFolder)
        QVERIFY(QDir(home.home.fotoDir()).removeRecursively());
    // A picture that cannot be made is reported by returning false, not by throwing, as long as
    // the log can be written.
    QVERIFY(!GenerateNoPhotoImage(home.picture, w, h));
    QVERIFY(!QFile::exists(home.picture));

    const QStringList lines = logLines(home.home);
    // QCOMPARE leaves the test on a mismatch, which makes the later lines.first() valid.
    QCOMPARE(lines.size(), 1);
    const QRegularExpression line(QStringLiteral("^") + stampPattern()
                                  + QRegularExpression::escape(QStringLiteral("GenerateNoPhotoImage ERROR [")
                                                               + home.picture + QStringLiteral("]: "))
                                  + QStringLiteral("(.+)$"));
    const auto m = line.match(lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    // The reason's wording is left open; it just has to contain something other than spaces.
    QVERIFY(!m.captured(1).trimmed().isEmpty());
}

void TestPlaceholder::unwritableLogReachesCaller_data()
{
    QTest::addColumn<bool>("keepPictureFolder");
    // Both the picture and the log fail: the error line cannot be written either.
    QTest::newRow("no data folder") << false;
    // The picture is written, then its success line fails, then the error line.
    QTest::newRow("log is a folder") << true;
}

void TestPlaceholder::unwritableLogReachesCaller()
{
    QFETCH(bool, keepPictureFolder);
    Home home;
    // A folder at the log's path stops it from being opened as a file while the picture's own
    // folder stays usable.
    if (keepPictureFolder)
        QVERIFY(QDir().mkpath(home.home.logPath()));
    else
        QVERIFY(QDir(home.home.dataDir()).removeRecursively());

    QVERIFY_THROWS_EXCEPTION(nalu::Error, GenerateNoPhotoImage(home.picture, 1024, 682));
    // The exception does not undo the picture: when it was written before logging failed, it stays
    // on disk.
    QCOMPARE(QFile::exists(home.picture), keepPictureFolder);
}

void TestPlaceholder::secondCallReplacesFile()
{
    Home home;
    // Something larger than the picture already sits at the path.
    {
        // The inner scope closes the file, flushing its data, before the generator opens the same
        // path.
        QFile junk(home.picture);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        QVERIFY(junk.write(QByteArray(4 * 1024 * 1024, 'x')) > 0);
    }
    QVERIFY(GenerateNoPhotoImage(home.picture, 1024, 682));
    const QByteArray first = readAll(home.picture);
    QVERIFY(first.startsWith("\x89PNG"));
    // If the old content were overwritten without being truncated, the file would still be 4 MiB
    // long and begin with a valid signature.
    QVERIFY(first.size() < 4 * 1024 * 1024);

    QVERIFY(GenerateNoPhotoImage(home.picture, 1024, 682));
    // Output must be byte-identical for equal sizes, so nothing that varies between calls, such as
    // a time, may go into the PNG.
    QCOMPARE(readAll(home.picture), first);

    const QStringList lines = logLines(home.home);
    // Two lines show that the second call appends to the log, although it replaces the picture.
    QCOMPARE(lines.size(), 2);
    for (const QString &l : lines)
        QVERIFY2(l.endsWith(QStringLiteral("Wygenerowano [") + home.picture + QStringLiteral("] ")),
                 qPrintable(l));
}

// The macro creates the application object before the tests run, which Qt needs for drawing text.
// The .moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPlaceholder)
#include "tst_placeholder.moc"
