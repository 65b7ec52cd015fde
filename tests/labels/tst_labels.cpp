// Label sheets as they come out of the PDF: the page size (pdfinfo), where
// every label's print lies on a rendered page (pdftoppm at 10 pixels a
// millimetre) against the sheets' published geometry, and what each label's
// code says (zbarimg on the label cut out of the page).

#include "labels/labelsheet.h"
#include "tests/support/testhome.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A resolution of 254 dots an inch over 25.4 mm an inch gives 10 pixels a millimetre. The -r
// argument in sheets() and the pixel counts written out there, such as 5 for half a millimetre,
// hold at this value alone, so they change together.
constexpr double kPixelsPerMm = 10.0; // pdftoppm -r 254

// Lengths are in millimetres. left and top place the first label's corner on the page, and the
// pitch runs from one label's start to the next one's, gap included: on the 65 sheet 40.5 less 38
// leaves 2.5 mm between columns. The values are filled in by position, so the order of the fields
// matters.
struct Geometry {
    double pageW, pageH, labelW, labelH;
    int columns, rows;
    double left, top, pitchX, pitchY;
};

// Returns what the program wrote to standard output. A program that does not start or does not end
// within two minutes gives an empty result and leaves exitCode as the caller set it, while a crash
// sets it to -1; a caller that needs to tell failure from silence starts it at -1.
QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// Three items with none, one or two identifiers and numbers of one to three digits; the Polish
// letter in the first name has to survive the code's UTF-8. The skip values in sheets_data() are
// chosen for a list of three, and codeText() picks the second and third by index.
QList<card::Item> items()
{
    card::Item bike;
    bike.id = 1;
    bike.nazwa = QStringLiteral("Rower górski");
    bike.identifiers = {{QStringLiteral("Numer seryjny"), QStringLiteral("WTU0123X4567"), QString()}};
    card::Item laptop;
    laptop.id = 22;
    laptop.nazwa = QStringLiteral("Laptop");
    laptop.identifiers = {{QStringLiteral("Numer seryjny"), QStringLiteral("PF3ABC12"), QString()},
                          {QStringLiteral("IMEI 1"), QStringLiteral("356938035643809"), QString()}};
    card::Item camera;
    camera.id = 333;
    camera.nazwa = QStringLiteral("Aparat");
    return {bike, laptop, camera};
}

bool dark(const QImage &page, int x, int y)
{
    return qGray(page.pixel(x, y)) < 128;
}

} // namespace

// Lets QTest carry Geometry in a data column, for addColumn and QFETCH. The macro specialises a
// template of Qt's, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Geometry)

class TestLabels : public QObject {
    Q_OBJECT

private slots:
    // preset is an index into labels::presets(), so the rows pin that list's order. Some skips
    // reach the sheet's end: 7 x 27 is 189, so 186 leaves room for just the three labels, while 63
    // of 65 leaves two and sends the third to a second page.
    void sheets_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<int>("skip");
        QTest::addColumn<Geometry>("geometry");
        QTest::addColumn<bool>("withCode");
        // The makers' figures: label size, layout, first label's corner, pitch.
        const Geometry g189{210, 297, 25.4, 10, 7, 27, 8.48, 13.5, 27.94, 10};
        const Geometry g65{210, 297, 38, 21.2, 5, 13, 5.0, 10.7, 40.5, 21.2};
        const Geometry g48{210, 297, 45.7, 21.2, 4, 12, 9.7, 21.3, 48.3, 21.2};
        const Geometry g24{210, 297, 70, 37, 3, 8, 0, 0.5, 70, 37};
        const Geometry g14{210, 297, 99.1, 38.1, 2, 7, 4.65, 15.15, 101.6, 38.1};
        const Geometry roll62{62, 29, 62, 29, 1, 1, 0, 0, 62, 29};
        const Geometry roll29{29, 62, 29, 62, 1, 1, 0, 0, 29, 62};
        // 25.4 x 10 mm holds no readable code: the labels carry the text only.
        QTest::newRow("189") << 0 << 0 << g189 << false;
        QTest::newRow("189 skip 186") << 0 << 186 << g189 << false;
        QTest::newRow("65") << 1 << 0 << g65 << true;
        QTest::newRow("65 skip 7") << 1 << 7 << g65 << true;
        QTest::newRow("65 skip 63") << 1 << 63 << g65 << true;
        QTest::newRow("48") << 2 << 0 << g48 << true;
        QTest::newRow("48 skip 46") << 2 << 46 << g48 << true;
        QTest::newRow("24") << 3 << 0 << g24 << true;
        QTest::newRow("24 skip 4") << 3 << 4 << g24 << true;
        QTest::newRow("14") << 4 << 0 << g14 << true;
        QTest::newRow("14 skip 13") << 4 << 13 << g14 << true;
        QTest::newRow("roll 62") << 5 << 0 << roll62 << true;
        QTest::newRow("roll 62, skip ignored") << 5 << 5 << roll62 << true;
        QTest::newRow("roll 29") << 6 << 0 << roll29 << true;
    }
    void sheets()
    {
        QFETCH(int, preset);
        QFETCH(int, skip);
        QFETCH(Geometry, geometry);
        QFETCH(bool, withCode);
        const labels::Preset p = labels::presets().at(preset);
        const QList<card::Item> list = items();
        const QList<labels::Placement> placements = labels::layout(p, list, skip);
        QCOMPARE(labels::unreadable(placements).size(), withCode ? 0 : list.size());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("etykiety.pdf"));
        labels::savePdf(pdf, p, placements, QStringLiteral("Właściciel: tel. 600 000 000"));

        // The page size, in points.
        const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}));
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        // Millimetres become points at 72 to 25.4 mm: 210 mm is 595.28 points. Half a point, under
        // 0.2 mm, allows for a rounded page size.
        QVERIFY(qAbs(size.captured(1).toDouble() - geometry.pageW * 72 / 25.4) < 0.5);
        QVERIFY(qAbs(size.captured(2).toDouble() - geometry.pageH * 72 / 25.4) < 0.5);

        // Where each label goes: position (skip + i) on the sheet, or a page each on a roll.
        const bool roll = geometry.columns * geometry.rows == 1;
        struct Expected {
            int page;
            QRectF rect;
        };
        QList<Expected> expected;
        for (int i = 0; i < list.size(); ++i) {
            // With 63 skipped on the 65 sheet the second label has position 64: page 0, column 4,
            // row 12, so its corner is at 5 + 4 x 40.5 = 167 mm and 10.7 + 12 x 21.2 = 265.1 mm.
            const int position = roll ? i : skip + i;
            const int perPage = geometry.columns * geometry.rows;
            const int onPage = position % perPage;
            expected.append({position / perPage,
                             QRectF(geometry.left + (onPage % geometry.columns) * geometry.pitchX,
                                    geometry.top + (onPage / geometry.columns) * geometry.pitchY, geometry.labelW,
                                    geometry.labelH)});
        }
        const int pages = expected.last().page + 1;
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))));

        QVERIFY(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-gray"), QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("p"))})
                    .isEmpty());
        // pdftoppm numbers its files by page, and with at most three pages here the order of names
        // is the order of pages. The count checked next also catches a run that failed, which
        // gives the same empty output as a good one.
        const QStringList images = QDir(dir.path()).entryList({QStringLiteral("p-*.png")}, QDir::Files, QDir::Name);
        QCOMPARE(images.size(), pages);
        for (int page = 0; page < pages; ++page) {
            const QImage image = QImage(dir.filePath(images[page])).convertToFormat(QImage::Format_RGB32);
            QVERIFY(!image.isNull());
            // Every dark pixel lies inside a label of this page, at least 0.5 mm in from its edge.
            QList<QRect> inside;
            for (const Expected &e : expected) {
                if (e.page == page)
                    inside << QRectF(e.rect.x() * kPixelsPerMm, e.rect.y() * kPixelsPerMm, e.rect.width() * kPixelsPerMm,
                                     e.rect.height() * kPixelsPerMm)
                                  .adjusted(5, 5, -5, -5)
                                  .toAlignedRect();
            }
            int stray = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (!dark(image, x, y))
                        continue;
                    bool ok = false;
                    for (const QRect &r : inside)
                        ok = ok || r.contains(x, y);
                    stray += ok ? 0 : 1;
                }
            }
            QCOMPARE(stray, 0);
            for (int i = 0; i < list.size(); ++i) {
                if (expected[i].page != page)
                    continue;
                // Cut at the label's full size, so that pixel 0,0 of the crop is the label's
                // corner, as the measurement of the code below takes it.
                const QRect cell = QRectF(expected[i].rect.topLeft() * kPixelsPerMm, expected[i].rect.size() * kPixelsPerMm)
                                       .toAlignedRect();
                const QImage crop = image.copy(cell);
                // Something is printed on the label.
                bool any = false;
                for (int y = 0; y < crop.height() && !any; ++y)
                    for (int x = 0; x < crop.width() && !any; ++x)
                        any = dark(crop, x, y);
                QVERIFY2(any, qPrintable(QStringLiteral("label %1 is blank").arg(i)));
                const QString cropPath = dir.filePath(QStringLiteral("label-%1.png").arg(i));
                QVERIFY(crop.save(cropPath));
                int exitCode = -1;
                // The bytes as stored (-Sbinary): zbar would otherwise guess a character set.
                QString decoded = QString::fromUtf8(
                    run(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), cropPath}, &exitCode));
                // Nothing may be decoded here, and the exit code is left alone because zbarimg
                // reports an image without a code as a failure.
                if (!withCode) {
                    QVERIFY(decoded.isEmpty());
                    continue;
                }
                QCOMPARE(exitCode, 0);
                QCOMPARE(decoded, labels::qrText(list[i]));
                // The code with its quiet zone starts 1 mm in from the label's
                // corner (to 0.5 mm): the finder pattern's corner, less four
                // modules, a module being a seventh of the finder's width. Only
                // the square at the label's start is looked at; the text lies beyond.
                const int side = qMin(crop.width(), crop.height());
                int top = -1, left = side;
                for (int y = 0; y < side; ++y) {
                    for (int x = 0; x < side; ++x) {
                        if (dark(crop, x, y)) {
                            if (top < 0)
                                top = y;
                            left = qMin(left, x);
                        }
                    }
                }
                QVERIFY(top >= 0);
                // Counts dark pixels along the finder's solid top bar, seven modules wide, two
                // rows below its first dark row to clear a blurred edge. The name hides the
                // function run() until the end of this block.
                int run = 0;
                while (left + run < crop.width() && dark(crop, left + run, top + 2))
                    ++run;
                // A run of 35 pixels makes a module 5, so a finder that starts at pixel 30 puts
                // the quiet zone's start at 30 - 20 = 10, exactly 1 mm in.
                const double module = run / 7.0;
                const QPointF origin(left - 4 * module, top - 4 * module);
                QVERIFY2(qAbs(origin.x() - kPixelsPerMm) <= 5 && qAbs(origin.y() - kPixelsPerMm) <= 5,
                         qPrintable(QStringLiteral("label %1: code at %2,%3 px, module %4 px")
                                        .arg(i)
                                        .arg(origin.x())
                                        .arg(origin.y())
                                        .arg(module)));
            }
        }
        const QString text = QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
        QVERIFY2(text.contains(QStringLiteral("nr 333")), qPrintable(text));
    }

    // The first item's code decoded from the card's text rules: number, name, identifiers.
    void codeText()
    {
        // The text is a heading line with number and name, then one line per identifier; the lines
        // are joined without a line break at the end, and an item without identifiers gives the
        // heading alone.
        QCOMPARE(labels::qrText(items().at(1)),
                 QStringLiteral("Nalu nr 22: Laptop\nNumer seryjny: PF3ABC12\nIMEI 1: 356938035643809"));
        QCOMPARE(labels::qrText(items().at(2)), QStringLiteral("Nalu nr 333: Aparat"));
    }
};

QTEST_MAIN(TestLabels)
#include "tst_labels.moc"
