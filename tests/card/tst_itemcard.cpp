// The item card: the PDF read back with the tools a user's viewer relies on
// (pdftotext for the text layer, pdfimages for the pictures, zbarimg for the
// QR code), the command on the main window, and failures while saving.

#include "app/form1.h"
#include "core/error.h"
#include "core/paths.h"
#include "card/cardcommand.h"
#include "card/carditem.h"
#include "card/cardpdf.h"
#include "items/itemlistmodel.h"
#include "photos/imageshow.h"
#include "photos/photostrip.h"
#include "storage/database.h"
#include "storage/ownership.h"
#include "tests/photos/photofixture.h"
#include "tests/support/mainwindow.h"
#include "tests/support/progresswatch.h"
#include "tests/support/runasnobody.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"
#include "widgets/datagrid/datagrid.h"
#include "widgets/imageview.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using testsupport::ModalAnswerer;
using testsupport::TempHome;

namespace {

// Saves item cards as PDF files and checks what outside tools read back from them, along with the
// window command that starts the save. A typical test opens the database in a temporary home,
// inserts an item with insertItem, plants photo files and records, and passes card::readItem's
// result to card::saveCards. The run wrapper then starts the PDF and QR tools, and small parsers
// turn their output into text, image lists and JPEG bytes to compare. Command tests queue answers
// for the modal windows before they start the command, because the command returns only when those
// windows have closed. Photo records must be written before readItem is called, as the card holds
// what was read at that moment.
struct ItemData {
    // The tests fill this struct by position, so the order of the members is part of every
    // initialiser: six descriptive texts, then serial, two IMEIs, three MACs and the kind. A
    // member added in the middle would shift values silently, since nearly all of them are
    // strings.
    QString nazwa, marka, model, rozmiar, kolor, opis;
    QString serial, imei1, imei2, mac1, mac2, mac3;
    int kind = 0;
};

// Returns the new row's id, or -1 when the insert fails, which is why callers check for id > 0.
// The database must already be open, because the query runs on the connection that
// db::readConnection gives.
qint64 insertItem(const ItemData &d)
{
    QSqlQuery q(db::readConnection());
    q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, rodzaj_id, marka, model, rozmiar, kolor, opis, numer_ident, "
                             "imei_1, imei_2, mac_1, mac_2, mac_3) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // The placeholders are positional, so these thirteen values must stand in the order of the
    // column list above. The kind comes second here although it is the last member of ItemData.
    for (const QVariant &v : {QVariant(d.nazwa), QVariant(d.kind), QVariant(d.marka), QVariant(d.model),
                              QVariant(d.rozmiar), QVariant(d.kolor), QVariant(d.opis), QVariant(d.serial),
                              QVariant(d.imei1), QVariant(d.imei2), QVariant(d.mac1), QVariant(d.mac2),
                              QVariant(d.mac3)})
        q.addBindValue(v);
    return q.exec() ? q.lastInsertId().toLongLong() : -1;
}

// The defaults describe a run that gave no result: exit code -1 and no output.
struct Run {
    int exitCode = -1;
    QByteArray out;
};

// Blocks until the tool ends, for at most two minutes. A tool that cannot be started also makes
// waitForFinished return false, so a missing program gives the default Run and its callers see
// empty output.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000))
        return result;
    // The exit code means something only after a normal exit, so a crash is turned into -1. Output
    // written before the crash is still returned.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    return result;
}

// The last argument "-" sends the text to standard output, and UTF-8 is asked for by name so that
// Polish letters survive whatever the locale is. The exit code is not passed on: a failed run
// gives an empty string, and tests that look for absent text therefore also look for text that
// must be there.
QString pdfText(const QString &pdf)
{
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")})
                                 .out);
}

struct ImageEntry {
    int page = 0, width = 0, height = 0, xppi = 0, yppi = 0;
    QString encoding;
};

// Reads the table of pdfimages -list, one row for each picture drawn. Rows are split at runs of
// spaces, so the fields are found by number: 0 page, 2 type, 3 and 4 size, 8 encoding, 12 and 13
// resolution.
QList<ImageEntry> pdfImages(const QString &pdf)
{
    QList<ImageEntry> images;
    const QStringList lines = QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out)
                                  .split(QLatin1Char('\n'));
    // The first two lines are the column titles and a rule under them, so reading starts at the
    // third.
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Short rows, such as the empty one after the last newline, are skipped before any field
        // is used. Rows of another type, such as a soft mask, do not count as pictures.
        if (f.size() < 14 || f[2] != QLatin1String("image"))
            continue;
        images.append({f[0].toInt(), f[3].toInt(), f[4].toInt(), f[12].toInt(), f[13].toInt(), f[8]});
    }
    return images;
}

// The JPEG streams of the PDF, as pdfimages -j writes them out.
QList<QByteArray> pdfJpegs(const QString &pdf, const QString &folder)
{
    QDir().mkpath(folder);
    run(QStringLiteral("pdfimages"), {QStringLiteral("-j"), pdf, folder + QStringLiteral("/img")});
    QList<QByteArray> jpegs;
    // With -j pdfimages writes JPEG streams as they are and other pictures in other formats, so
    // the .jpg pattern keeps out whatever was not stored as JPEG. Files left in folder by an
    // earlier call would be counted too, so each PDF needs a folder of its own.
    QStringList names = QDir(folder).entryList({QStringLiteral("img-*.jpg")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        jpegs << photofixture::readBytes(folder + QLatin1Char('/') + name);
    return jpegs;
}

// The QR codes on the first page, as a reader decodes them.
QStringList qrTexts(const QString &pdf, const QString &folder)
{
    QDir().mkpath(folder);
    const QString prefix = folder + QStringLiteral("/page");
    // Draws page 1 alone, at 200 dpi, as a PNG. The tool adds the page number to the prefix,
    // padded to suit the length of the document, so the file is looked for by pattern below.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), pdf, prefix});
    const QStringList pages = QDir(folder).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    // A failed drawing must not look like a card without a QR code. The marker text makes the
    // comparison fail, while an empty list is the right answer for an item without identifiers.
    if (pages.isEmpty())
        return {QStringLiteral("<no page rendered>")};
    const Run zbar = run(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), folder + QLatin1Char('/') + pages.first()});
    QString text = QString::fromUtf8(zbar.out);
    // zbarimg ends its output with a newline of its own. Only that one is removed, because the
    // code's text itself has a line for each identifier; the whole text is returned as a single
    // list entry.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : QStringList{text};
}

// Every file under folder with its bytes' hash, modification time and mode.
QMap<QString, QString> snapshot(const QString &folder)
{
    QMap<QString, QString> files;
    // Hidden and System bring in dot files and special files such as pipes, so a leftover
    // temporary file cannot go unseen.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // A folder is described by its modification time alone, which changes when an entry in it
        // is created, removed or renamed. Regular files add a SHA-1 of their bytes; other entries
        // are not opened, since reading a pipe without a writer would wait.
        QString state = QString::number(info.lastModified().toMSecsSinceEpoch());
        if (info.isFile())
            state += QString::fromLatin1(
                QCryptographicHash::hash(photofixture::readBytes(path), QCryptographicHash::Sha1).toHex());
        files.insert(path, state);
    }
    return files;
}

// A picture that shows which way is up: red above, blue below, a band of
// green on the left, in an upright size of width x height.
QImage uprightPicture(int width, int height)
{
    // The fills overlap, so their order counts: blue everywhere, red over the upper half, then
    // green over the left eighth at full height. At 640 x 480 red covers rows 0 to 239 and green
    // covers columns 0 to 79.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, Qt::red);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 8; ++x)
            image.setPixelColor(x, y, Qt::green);
    return image;
}

// A JPEG of uprightPicture stored turned so that its EXIF orientation 6 (or 1)
// is needed to show it upright, carrying a comment and camera place texts.
QByteArray storedJpeg(int width, int height, bool turned)
{
    QImage upright = uprightPicture(width, height);
    // Turning the picture 90 degrees counter-clockwise is undone by orientation 6, which tells a
    // reader to turn it clockwise. A 640 x 480 picture is thus stored as 480 x 640, and a card
    // that ignored the tag would show it lying on its side.
    QImage stored = turned ? upright.transformed(QTransform().rotate(-90)) : upright;
    stored.setText(QStringLiteral("Comment"), QStringLiteral("GPS-SECRET-52.2297N"));
    QByteArray jpeg = photofixture::jpegWithOrientation(stored, turned ? 6 : 1);
    // A second APP1 with GPS-looking text, after the one with the orientation
    // (readers take the first).
    const QByteArray gps = QByteArray("Exif\0\0GPSLatitude=52.2297;GPSLongitude=21.0122;SECRET-PLACE", 58);
    QByteArray app1("\xFF\xE1", 2);
    // A JPEG segment's length is two bytes, high byte first, and counts itself but not the marker.
    // The payload of 58 bytes gives 60, written as 00 3C.
    app1 += char((gps.size() + 2) >> 8);
    app1 += char((gps.size() + 2) & 0xFF);
    app1 += gps;
    // Bytes 0 and 1 are the start marker, 2 and 3 the first segment's marker, 4 and 5 its length.
    // The length counts from byte 4, so the segment ends at 4 + firstLength: with a length of 34
    // the new segment goes in at offset 38. This relies on the orientation being in the first
    // segment.
    const int firstLength = (quint8(jpeg[4]) << 8) | quint8(jpeg[5]);
    jpeg.insert(4 + firstLength, app1);
    return jpeg;
}

// Samples one point in each colour field, placed by proportion so that it works at any scale and
// far enough from the edges to avoid JPEG smearing. At 640 x 480 the points are (480, 96) red,
// (480, 384) blue and (32, 240) green. In a picture left lying on its left side the first point
// falls on blue, and in a mirrored one the green point fails.
bool upright(const QImage &image)
{
    if (image.isNull())
        return false;
    const int w = image.width(), h = image.height();
    return photofixture::near(image.pixelColor(w * 3 / 4, h / 5), Qt::red)
        && photofixture::near(image.pixelColor(w * 3 / 4, h * 4 / 5), Qt::blue)
        && photofixture::near(image.pixelColor(w / 20, h / 2), Qt::green);
}

// Labels of the blanks to be filled in by hand. cardContents expects them on the card whatever the
// item holds.
const QStringList kBlanks = {QStringLiteral("Numer zgłoszenia / sprawy"), QStringLiteral("Data zgłoszenia"),
                             QStringLiteral("Jednostka policji / ubezpieczyciel"),
                             QStringLiteral("Podpis właściciela")};

// Photo files of an item: "ok" (a picture, turned or not), "bad" (no picture),
// "fifo" (a pipe in the photo's place), "missing" (a record without a file).
using LabelledValues = QList<QPair<QString, QString>>;

// A name long enough that writing its card takes seconds, so that the
// progress dialog shows.
constexpr int kLongNameChars = 1000000;

// The kind decides what addPhotos puts at the photo's path, while slot goes into the database
// record. Besides the kinds listed above, "turned" is a picture stored on its side with an
// orientation tag.
struct PlantedPhoto {
    QString kind;
    int slot;
};

} // namespace

// Stands in for the desktop's viewer.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(QList<QUrl> *urls) : m_urls(urls) {}
public slots:
    // QDesktopServices finds this method by its name through the meta-object system, so it has to
    // stay a slot called "open".
    void open(const QUrl &url) { m_urls->append(url); }

private:
    // Borrowed from the test, which must keep the list alive until the handler is unregistered.
    QList<QUrl> *m_urls;
};

// Test columns carry their values through Qt's meta-type system, and these macros make the types
// known to it. They must stand outside any namespace and before the first use in a column.
Q_DECLARE_METATYPE(ItemData)
Q_DECLARE_METATYPE(db::ownership::Record)
Q_DECLARE_METATYPE(QList<PlantedPhoto>)

class TestItemCard : public testsupport::MainWindowFixture {
    Q_OBJECT

private:
    // init creates the folder. An empty name gives the folder itself with a trailing slash, which
    // is how saveRunsOffTheWindowThread lists it.
    QString out(const QString &name) const { return home->path() + QStringLiteral("/out/") + name; }

    // Writes files and records in list order and returns how many were planted. Files are numbered
    // by their place in the list, not by slot: the photo planted first is "zdjęcie 1.jpg" even in
    // slot 3. cardContents builds the same names again, so the pattern must match there.
    qint64 addPhotos(qint64 id, const QList<PlantedPhoto> &planted)
    {
        const QString dir = nalu::itemPhotoDir(id);
        QDir().mkpath(dir);
        int n = 0;
        for (const PlantedPhoto &photo : planted) {
            const QString name = QStringLiteral("zdjęcie %1.jpg").arg(++n);
            const QString path = dir + QLatin1Char('/') + name;
            if (photo.kind == QLatin1String("ok") || photo.kind == QLatin1String("turned"))
                photofixture::writeBytes(path, storedJpeg(640, 480, photo.kind == QLatin1String("turned")));
            else if (photo.kind == QLatin1String("bad"))
                photofixture::writeBytes(path, QByteArray("to nie jest obraz"));
            else if (photo.kind == QLatin1String("fifo"))
                ::mkfifo(QFile::encodeName(path).constData(), 0600);
            // The record is added for every kind, also where no branch above wrote a file; that is
            // what makes a "missing" photo.
            photofixture::addRecord(id, name, photo.slot);
        }
        return n;
    }

private slots:
    // The fixture's own init has to run first, because home is used straight after it. The folder
    // for saved files lies directly in the temporary home.
    void init()
    {
        MainWindowFixture::init();
        QDir().mkpath(home->path() + QStringLiteral("/out"));
    }

    void safeFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("polish") << "Rower górski Żółw"
                                << "Rower-górski-Żółw";
        QTest::newRow("separators") << "a/b\\c:d*e?f\"g<h>i|j"
                                    << "a-b-c-d-e-f-g-h-i-j";
        // Dots and spaces at both ends disappear, so the name cannot become a hidden file, and the
        // mixed run in the middle becomes a single dash.
        QTest::newRow("dots and spaces") << "  ..  ukryty .. plik  "
                                         << "ukryty-plik";
        QTest::newRow("control") << QString::fromUtf8("x\ny\tz\x01") << "x-y-z";
        QTest::newRow("nothing usable") << "/../"
                                        << "przedmiot";
        QTest::newRow("empty") << ""
                               << "przedmiot";
        // The name part is cut at 60 characters, so 200 letters give 60.
        QTest::newRow("long") << QString(200, QLatin1Char('a')) << QString(60, QLatin1Char('a'));
        // The emoji is two UTF-16 units with a space on each side. The whole run becomes one dash,
        // with no half of the pair left behind.
        QTest::newRow("emoji") << QString::fromUtf8("rower \xF0\x9F\x9A\xB2 nowy") << "rower-nowy";
    }

    // The proposed name never leaves the folder it is proposed in and stays
    // readable.
    void safeFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(card::safeFileName(name), safe);
        card::Item item;
        // This is 2^53 + 1, the first whole number a double cannot hold. An id that went through a
        // double on its way into the name would come out ending in 992.
        item.id = 9007199254740993LL;
        item.nazwa = name;
        QCOMPARE(card::proposedFileName({item}), QStringLiteral("karta-9007199254740993-") + safe + ".pdf");
    }

    void cardContents_data()
    {
        QTest::addColumn<ItemData>("item");
        QTest::addColumn<QList<PlantedPhoto>>("photos");
        QTest::addColumn<int>("decodable");

        // The serial is made of characters that look alike (0 O, 1 l I, 8 B, 5 S, 2 Z), and the
        // MAC addresses mix letter case and separators. Any tidying or misreading of a stored
        // value therefore shows in the text layer or in the QR code.
        ItemData full{"Rower górski Kross Level 5.0", "Kross", "Level 5.0", "L / 21\"", "czarno-zielony",
                      "Rysa na ramie przy suporcie.\nNaklejka „Ż” pod siodłem.",
                      "WTU0O1lI8B5S2Z", "356938035643809", "356938035643817", "00:1A:2b:3C:4d:5E",
                      "00-0O-1l-II-AA-BB", "f0:9f:c2:11:22:33", 1};
        QTest::newRow("every identifier, twelve photos")
            << full
            << QList<PlantedPhoto>{{"turned", 1}, {"ok", 2}, {"turned", 3}, {"ok", 4}, {"ok", 5}, {"ok", 6}, {"ok", 7}, {"ok", 8}, {"ok", 9}, {"ok", 10}, {"ok", 11}, {"turned", 12}}
            << 12;
        // Of the five records only slots 3 and 7 hold pictures that decode, hence 2. The "bad"
        // file exists but is no image, the pipe is not a regular file, and the last kind has a
        // record only.
        ItemData some{"Telefon", "", "", "", "", "", "SN 12-34", "", "490154203237518", "", "", "", 4};
        QTest::newRow("some identifiers, broken and odd photos")
            << some
            << QList<PlantedPhoto>{{"ok", 3}, {"bad", 1}, {"fifo", 2}, {"missing", 5}, {"turned", 7}}
            << 2;
        ItemData none{"Szafa", "IKEA", "", "", "biała", "", "", "", "", "", "", "", 10};
        QTest::newRow("no identifiers, no photos") << none << QList<PlantedPhoto>{} << 0;
    }

    // What a reader takes from the card: every stored identifier as exact text,
    // the QR code holding them, each decodable photo once, upright, as JPEG at
    // 150 dpi or more with nothing of its file's metadata, a broken one named.
    void cardContents()
    {
        QFETCH(ItemData, item);
        QFETCH(QList<PlantedPhoto>, photos);
        QFETCH(int, decodable);
        QVERIFY(testsupport::openDatabase(*home));
        QVERIFY(QDir().mkpath(nalu::fotoDir()));
        const qint64 id = insertItem(item);
        QVERIFY(id > 0);
        addPhotos(id, photos);

        const QString pdf = out(QStringLiteral("karta.pdf"));
        // The time of printing is passed in, so the text is the same on every run: 4 May 2026,
        // 13:07 must print as "04.05.2026, 13:07".
        card::saveCards({card::readItem(id)}, pdf, QDateTime(QDate(2026, 5, 4), QTime(13, 7)));
        QVERIFY(QFileInfo(pdf).size() > 0);

        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("Karta identyfikacyjna przedmiotu")), qPrintable(text.left(500)));
        QVERIFY(text.contains(QStringLiteral("Wydrukowano: 04.05.2026, 13:07")));
        QVERIFY(text.contains(QStringLiteral("Nr w ewidencji: %1").arg(id)));
        QVERIFY(text.contains(QStringLiteral("Nalu ") + QStringLiteral(NALU_VERSION)));
        QVERIFY(text.contains(QStringLiteral("strona 1 z ")));
        QVERIFY(text.contains(item.nazwa));
        const QStringList lines = text.split(QLatin1Char('\n'));
        const QList<QPair<QString, QString>> identifiers = {
            {"Numer seryjny", item.serial}, {"IMEI 1", item.imei1}, {"IMEI 2", item.imei2}, {"MAC 1", item.mac1}, {"MAC 2", item.mac2}, {"MAC 3", item.mac3}};
        QStringList qrLines;
        // Collects the expected QR text while checking the page, in the order the card uses. The
        // phone row keeps two entries and gives "Numer seryjny: SN 12-34", a newline, then "IMEI
        // 2: 490154203237518".
        for (const auto &[label, value] : identifiers) {
            // A label stands only above a stored value.
            QCOMPARE(lines.contains(label), !value.isEmpty());
            if (value.isEmpty())
                continue;
            // lines.contains compares whole lines, so the value must stand on a line of its own,
            // neither wrapped nor with anything added to it.
            QVERIFY2(lines.contains(value), qPrintable(label + ": " + value));
            qrLines << label + QStringLiteral(": ") + value;
        }
        for (const QString &blank : kBlanks)
            QVERIFY2(text.contains(blank), qPrintable(blank));

        QCOMPARE(qrTexts(pdf, out(QStringLiteral("qr"))),
                 qrLines.isEmpty() ? QStringList() : QStringList{qrLines.join(QLatin1Char('\n'))});

        const QList<ImageEntry> images = pdfImages(pdf);
        // The item with every identifier has a QR code as well as twelve photos and must still
        // give exactly 12. The code may therefore not be embedded as a picture, or this count
        // would be one too high.
        QCOMPARE(images.size(), decodable);
        for (const ImageEntry &image : images) {
            QCOMPARE(image.encoding, QStringLiteral("jpeg"));
            QVERIFY2(image.xppi >= 150 && image.yppi >= 150, qPrintable(QString::number(image.xppi)));
        }
        const QList<QByteArray> jpegs = pdfJpegs(pdf, out(QStringLiteral("img")));
        QCOMPARE(jpegs.size(), decodable);
        for (const QByteArray &jpeg : jpegs) {
            const QImage image = QImage::fromData(jpeg, "JPEG");
            QVERIFY2(upright(image), qPrintable(QStringLiteral("%1x%2 %3 %4 %5").arg(image.width()).arg(image.height()).arg(image.pixelColor(image.width() * 3 / 4, image.height() / 5).name(), image.pixelColor(image.width() * 3 / 4, image.height() * 4 / 5).name(), image.pixelColor(image.width() / 20, image.height() / 2).name())));
            // The orientation tag lives in the Exif block. With that block gone the pixels
            // themselves must already be turned, which the check for upright colours has just
            // shown.
            QVERIFY(!jpeg.contains("Exif"));
            QVERIFY(!jpeg.contains("SECRET"));
        }
        // The JPEG streams were checked one by one above; this looks through the bytes of the
        // whole file, so the planted texts are not found outside the pictures either.
        QVERIFY(!photofixture::readBytes(pdf).contains("SECRET"));

        // A photo that does not decode is named where it would be.
        for (int i = 0; i < photos.size(); ++i) {
            const QString name = QStringLiteral("zdjęcie %1.jpg").arg(i + 1);
            const bool named = text.contains(QStringLiteral("Nie można odczytać zdjęcia ") + name);
            // Only a file that exists and does not decode is named. A pipe or an absent file is
            // left out when the item is read, so its slot counts as empty and the card says
            // nothing about it.
            QCOMPARE(named, photos[i].kind == QLatin1String("bad"));
        }
    }

    // What the card takes from the database before any PDF is drawn: the
    // kind's name (none for a kind id without a row), only the filled details,
    // and per slot the last record naming an existing file inside 1..12.
    void identifierMarksOnTheCard_data()
    {
        QTest::addColumn<QString>("imei");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("imeiMarks");
        QTest::addColumn<int>("macMarks");
        QTest::newRow("both pass their checks") << "490154203237518"
                                                << "00:1a:2B:3C:4D:5E" << 0 << 0;
        // An IMEI's last digit is a Luhn check digit. Doubling every second digit of
        // 490154203237518 and adding up all the digits gives 60, a multiple of 10; with 9 at the
        // end the sum is 61 and the number is marked.
        QTest::newRow("IMEI check digit off") << "490154203237519"
                                              << "00:1A:2B:3C:4D:5E" << 1 << 0;
        QTest::newRow("MAC not hexadecimal") << "490154203237518"
                                             << "AA:BB:CC:DD:EE:GG" << 0 << 1;
        QTest::newRow("both fail") << "4901542032"
                                   << "AA:BB:CC" << 1 << 1;
        // A lone dash, with or without spaces around it, stands for "no number". It is printed as
        // stored but gets no mark.
        QTest::newRow("none marks") << "-"
                                    << " - " << 0 << 0;
    }

    // The card marks an IMEI or MAC address that fails its check, as the
    // window does, and keeps the value as stored.
    void identifierMarksOnTheCard()
    {
        QFETCH(QString, imei);
        QFETCH(QString, mac);
        QFETCH(int, imeiMarks);
        QFETCH(int, macMarks);
        QVERIFY(testsupport::openDatabase(*home));
        ItemData data{"Telefon", "", "", "", "", "", "SN-1", imei, "", mac, "", "", 4};
        const qint64 id = insertItem(data);
        QVERIFY(id > 0);
        const QString pdf = out(QStringLiteral("karta.pdf"));
        card::saveCards({card::readItem(id)}, pdf, QDateTime(QDate(2026, 5, 4), QTime(13, 7)));
        const QString text = pdfText(pdf);
        // Compared without outer spaces, since extracted text need not keep blanks at the ends of
        // a line. A value that fails its check must still be printed here.
        QVERIFY2(text.contains(imei.trimmed()) && text.contains(mac.trimmed()), qPrintable(text));
        QCOMPARE(text.count(QStringLiteral("Sprawdź numer: IMEI")), imeiMarks);
        QCOMPARE(text.count(QStringLiteral("Sprawdź adres: adres MAC")), macMarks);
    }

    void readItemAsStored_data()
    {
        QTest::addColumn<ItemData>("item");
        QTest::addColumn<LabelledValues>("records"); // slot as text, file name; "missing" ones get no file
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QStringList>("photos");

        // The colour holds only blanks and so gives no detail line. Slot 2 has two files and the
        // later record, b.jpg, wins; slots 0 and 13 lie outside 1..12, and slot 5 names no file,
        // which leaves slots 2 and 12.
        QTest::newRow("kind from its table, last record of a slot wins")
            << ItemData{"Rower", "Kross", "", "L", "  ", "opis", "", "", "", "", "", "", 1}
            << LabelledValues{{"2", "a.jpg"}, {"2", "b.jpg"}, {"13", "c.jpg"}, {"0", "d.jpg"}, {"5", "missing.jpg"}, {"12", "e.jpg"}}
            << QStringList{"Rodzaj: Rower", "Marka: Kross", "Rozmiar: L"}
            << QStringList{"2 b.jpg", "12 e.jpg"};
        // The last record of slot 1 names no file, so the choice falls back to the record before
        // it, a.jpg. Being last counts only among records whose file is there.
        QTest::newRow("kind id without a row, no kind")
            << ItemData{"Szafa", "", "PAX", "", "biała", "", "", "", "", "", "", "", 999}
            << LabelledValues{{"1", "missing.jpg"}, {"1", "a.jpg"}, {"1", "missing2.jpg"}}
            << QStringList{"Model: PAX", "Kolor: biała"}
            << QStringList{"1 a.jpg"};
        QTest::newRow("no kind, nothing filled")
            << ItemData{"Rzecz", "", "", "", "", "", "", "", "", "", "", "", 0}
            << LabelledValues{}
            << QStringList{}
            << QStringList{};
    }

    void readItemAsStored()
    {
        QFETCH(ItemData, item);
        QFETCH(LabelledValues, records);
        QFETCH(QStringList, details);
        QFETCH(QStringList, photos);
        QVERIFY(testsupport::openDatabase(*home));
        const qint64 id = insertItem(item);
        QVERIFY(id > 0);
        QVERIFY(QDir().mkpath(nalu::itemPhotoDir(id)));
        // The records are inserted in list order, and that order decides which one a slot shows.
        // The record is added whether or not a file was written for it.
        for (const auto &[slot, name] : records) {
            if (!name.startsWith(QLatin1String("missing")))
                photofixture::writeBytes(nalu::itemPhotoDir(id) + QLatin1Char('/') + name, storedJpeg(64, 48, false));
            QVERIFY(photofixture::addRecord(id, name, slot.toInt()));
        }

        const card::Item read = card::readItem(id);
        QCOMPARE(read.id, id);
        QCOMPARE(read.nazwa, item.nazwa);
        QCOMPARE(read.opis, item.opis);
        // Label and value are joined into one string each, so a single comparison covers the
        // texts, their order and the absence of empty details.
        QStringList readDetails;
        for (const card::Field &field : read.details)
            readDetails << field.label + QStringLiteral(": ") + field.value;
        QCOMPARE(readDetails, details);
        QStringList readPhotos;
        for (const card::Photo &photo : read.photos) {
            readPhotos << QStringLiteral("%1 %2").arg(photo.slot).arg(photo.name);
            QCOMPARE(photo.path, nalu::itemPhotoDir(id) + QLatin1Char('/') + photo.name);
        }
        QCOMPARE(readPhotos, photos);
    }

    void slotShowsOnePhotoEverywhere_data()
    {
        // Records in the database's order: slot as text, file name. Each name
        // says what lies under it: "czerwony"/"niebieski" a red or blue
        // picture, "brak" nothing, "potok" a named pipe; "../niebieski.png"
        // leads to a blue picture outside the item's folder.
        QTest::addColumn<LabelledValues>("records");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("shown"); // the record the slot shows; empty for none
        QTest::newRow("two records, the first file missing")
            << LabelledValues{{"4", "brak.png"}, {"4", "niebieski.png"}} << 4 << "niebieski.png";
        QTest::newRow("two records, both files present")
            << LabelledValues{{"4", "czerwony.png"}, {"4", "niebieski.png"}} << 4 << "niebieski.png";
        // A pipe exists on disk but is no regular file, so the slot falls back to the earlier red
        // picture. Opening the pipe to look inside would wait for a writer.
        QTest::newRow("the last record names a pipe")
            << LabelledValues{{"4", "czerwony.png"}, {"4", "potok.png"}} << 4 << "czerwony.png";
        // The blue picture really is written one level above the item's folder, so the record is
        // passed over for where it leads and not because the file is absent.
        QTest::newRow("the last record leads out of the folder")
            << LabelledValues{{"4", "czerwony.png"}, {"4", "../niebieski.png"}} << 4 << "czerwony.png";
        // Slots outside the range must be ignored, not moved to the nearest end. This row looks at
        // slot 1 and the next at slot 12, where such records would turn up.
        QTest::newRow("slots 0 and 13, looking at 1")
            << LabelledValues{{"0", "czerwony.png"}, {"13", "niebieski.png"}} << 1 << "";
        QTest::newRow("slots 0 and 13, looking at 12")
            << LabelledValues{{"0", "czerwony.png"}, {"13", "niebieski.png"}} << 12 << "";
    }

    // The strip, the viewer and the card follow one rule for what a slot
    // shows: the last record, in the database's order, whose file is there.
    void slotShowsOnePhotoEverywhere()
    {
        QFETCH(LabelledValues, records);
        QFETCH(int, slot);
        QFETCH(QString, shown);
        QVERIFY(testsupport::openDatabase(*home));
        const qint64 id = insertItem(ItemData{"Rower", "", "", "", "", "", "", "", "", "", "", "", 0});
        QVERIFY(id > 0);
        const QString folder = nalu::itemPhotoDir(id);
        QVERIFY(QDir().mkpath(folder));
        // Grey is the colour of an empty slot: the placeholder is written in grey before the strip
        // or the viewer can ask for it, and colourOf gives grey for an empty name.
        QVERIFY(!photofixture::picture(nalu::placeholderPath(), Qt::gray, 90, 60).isEmpty());
        auto colourOf = [](const QString &name) {
            return name.contains(QLatin1String("czerwony")) ? QColor(Qt::red)
                : name.contains(QLatin1String("niebieski")) ? QColor(Qt::blue)
                                                            : QColor(Qt::gray);
        };
        for (const auto &[order, name] : records) {
            const QString path = folder + QLatin1Char('/') + name;
            if (name.startsWith(QLatin1String("potok")))
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else if (!name.startsWith(QLatin1String("brak")))
                QVERIFY(!photofixture::picture(path, name.contains(QLatin1String("czerwony")) ? Qt::red : Qt::blue)
                             .isEmpty());
            QVERIFY(photofixture::addRecord(id, name, order.toInt()));
        }
        const QColor expected = colourOf(shown);

        PhotoStrip strip;
        // The strip asks this function which item to show, so it must be set before
        // WypelnijZdjecia fills the slots.
        strip.setCurrentItemSource([id] { return std::optional<CurrentItem>(CurrentItem{id, QStringLiteral("Rower")}); });
        strip.WypelnijZdjecia();
        QCOMPARE(strip.slotFileName(slot), shown.isEmpty() ? QStringLiteral("nofo.png") : shown);
        QVERIFY(!strip.isSlotBroken(slot));

        // A slot showing a photo never makes the viewer say its file is missing.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        // The answer is queued before the viewer exists, since a message box opened inside Init
        // would otherwise wait for a click. The test expects it to stay unused.
        TImageShowForm viewer;
        viewer.Init(id, slot, QStringLiteral("Rower"));
        QVERIFY2(!box->seen, qPrintable(box->text));
        const QImage opened = viewer.Image1->image();
        QVERIFY2(photofixture::near(photofixture::centre(opened), expected),
                 qPrintable(photofixture::centre(opened).name()));

        const card::Item read = card::readItem(id);
        QStringList readPhotos;
        for (const card::Photo &photo : read.photos)
            readPhotos << QStringLiteral("%1 %2").arg(photo.slot).arg(photo.name);
        QCOMPARE(readPhotos, shown.isEmpty() ? QStringList() : QStringList{QStringLiteral("%1 %2").arg(slot).arg(shown)});
        const QString pdf = out(QStringLiteral("karta.pdf"));
        card::saveCards({read}, pdf, QDateTime(QDate(2026, 5, 4), QTime(13, 7)));
        const QString text = pdfText(pdf);
        const QList<QByteArray> jpegs = pdfJpegs(pdf, out(QStringLiteral("img")));
        if (shown.isEmpty()) {
            QVERIFY2(text.contains(QStringLiteral("Przedmiot nie ma zapisanych zdjęć.")), qPrintable(text));
            QCOMPARE(jpegs.size(), 0);
        } else {
            // The photo is the only one on the card and sits in slot 4; the card must keep that
            // slot number and still call it the main photo.
            QVERIFY2(text.contains(QStringLiteral("Zdjęcie %1 (główne)").arg(slot)), qPrintable(text));
            QCOMPARE(jpegs.size(), 1);
            const QImage printed = QImage::fromData(jpegs.first(), "JPEG");
            QVERIFY2(photofixture::near(photofixture::centre(printed), expected),
                     qPrintable(photofixture::centre(printed).name()));
        }
    }

    // Control characters in the one-line fields print as empty boxes; they
    // become spaces as in the description, also in the QR code's text.
    void controlCharactersBecomeSpaces()
    {
        QVERIFY(testsupport::openDatabase(*home));
        // The serial's literal is split before the final "1" because a hexadecimal escape takes
        // every hex digit that follows it, so \x7f1 would be read as one escape.
        const qint64 id = insertItem(ItemData{QStringLiteral("Rower\x07górski\u2028L"), QStringLiteral("Kr\x1boss"), "",
                                              "", "", "opis", QStringLiteral("SN\x01\x7f"
                                                                             "1"),
                                              "", "",
                                              QStringLiteral("AA:BB\u0085"), "", "", 0});
        QVERIFY(id > 0);
        const card::Item read = card::readItem(id);
        QCOMPARE(read.nazwa, QStringLiteral("Rower górski L"));
        QCOMPARE(read.details.value(0).value, QStringLiteral("Kr oss"));
        // Each control character becomes exactly one space, with no merging or trimming: the two
        // inside the serial leave two spaces, and the one at the end of the MAC address leaves a
        // trailing space.
        QCOMPARE(card::identifiersText(read), QStringLiteral("Numer seryjny: SN  1\nMAC 1: AA:BB "));
    }

    void readItemThatIsGone()
    {
        QVERIFY(testsupport::openDatabase(*home));
        try {
            card::readItem(4321);
            QFAIL("no error for an item that does not exist");
        } catch (const nalu::Error &error) {
            QCOMPARE(error.message(), QStringLiteral("Przedmiot nr 4321 nie istnieje."));
        }
    }

    void ownershipOnTheCard_data()
    {
        QTest::addColumn<std::optional<db::ownership::Record>>("record");
        QTest::addColumn<QStringList>("documents");
        // label, then value, as the card prints them; the labels not listed
        // must not be on the card.
        QTest::addColumn<LabelledValues>("rows");
        QTest::addColumn<QString>("banner");

        // Fills every field, so every row and the full banner appear. The price is kept in grosze:
        // 129999 is 1299 złoty and 99 grosze, printed as "1 299,99 zł". The note is set only to
        // prove that it stays off the card.
        db::ownership::Record stolen;
        stolen.purchaseDate = QDate(2024, 3, 15);
        stolen.priceGrosze = 129999;
        stolen.seller = QStringLiteral("Sklep Rowerowy „Szprycha” Łódź");
        stolen.warrantyUntil = QDate(2026, 3, 15);
        stolen.status = db::ownership::Status::Stolen;
        stolen.eventDate = QDate(2026, 11, 3);
        stolen.caseNumber = QStringLiteral("RSD-123/26");
        stolen.notes = QStringLiteral("Notatka tylko dla właściciela");
        QTest::newRow("stolen, everything given, documents")
            << std::optional<db::ownership::Record>(stolen)
            << QStringList{"paragon 2024-03-15.pdf", "karta gwarancyjna żółta.jpg"}
            << LabelledValues{{"Data zakupu", "2024-03-15"}, {"Cena", "1 299,99 zł"}, {"Sklep", "Sklep Rowerowy „Szprycha” Łódź"}, {"Gwarancja do", "2026-03-15"}, {"Status", "skradziony"}, {"Data zdarzenia", "2026-11-03"}, {"Numer sprawy", "RSD-123/26"}}
            << "SKRADZIONY 2026-11-03, sprawa RSD-123/26";

        // Zero is a price that was given, unlike a price left unset, so the row must print "0,00
        // zł". The status keeps its default and therefore gives neither a row nor a banner.
        db::ownership::Record inHands;
        inHands.priceGrosze = 0;
        inHands.seller = QStringLiteral("prezent");
        QTest::newRow("in hands, a gift with price zero")
            << std::optional<db::ownership::Record>(inHands) << QStringList{}
            << LabelledValues{{"Cena", "0,00 zł"}, {"Sklep", "prezent"}} << "";

        // With no date and no case number the banner shrinks to the status alone, without
        // separators left hanging.
        db::ownership::Record sold;
        sold.status = db::ownership::Status::Parted;
        QTest::newRow("sold, nothing else given")
            << std::optional<db::ownership::Record>(sold) << QStringList{"umowa sprzedaży.pdf"}
            << LabelledValues{{"Status", "sprzedany / oddany"}} << "SPRZEDANY / ODDANY";

        QTest::newRow("no record") << std::optional<db::ownership::Record>() << QStringList{} << LabelledValues{} << "";
    }

    // What the owner recorded about having the item is on its card: given
    // fields only, the status in a frame above everything else when the item
    // is gone, and the names of its documents; the private notes are not.
    void ownershipOnTheCard()
    {
        QFETCH(std::optional<db::ownership::Record>, record);
        QFETCH(QStringList, documents);
        QFETCH(LabelledValues, rows);
        QFETCH(QString, banner);
        QVERIFY(testsupport::openDatabase(*home));
        db::ownership::ensureTables();
        const qint64 id = insertItem({"Rower", "Kross", "", "", "", "Opis roweru", "R-1", "", "", "", "", "", 1});
        // Without a record nothing is written, so the card is made for an item that has no
        // ownership row at all.
        if (record)
            db::ownership::write(id, *record);
        for (const QString &name : documents)
            db::ownership::addDocument(id, name);
        // Another item's document is not this item's.
        db::ownership::addDocument(insertItem({"Inny", "", "", "", "", "", "X-1", "", "", "", "", "", 1}), "obcy.pdf");

        const QString pdf = out(QStringLiteral("karta.pdf"));
        card::saveCards({card::readItem(id)}, pdf, QDateTime(QDate(2026, 5, 4), QTime(13, 7)));
        const QString text = pdfText(pdf);
        const QStringList lines = text.split(QLatin1Char('\n'));

        // The labels this test knows from the purchase and status section. Those the row does not
        // list are checked for absence below, so a new label on the card has to be added here to
        // be covered.
        const QStringList labels = {"Data zakupu", "Cena", "Sklep", "Gwarancja do",
                                    "Status", "Data zdarzenia", "Numer sprawy"};
        QStringList present;
        for (const auto &[label, value] : rows) {
            present << label;
            const int at = lines.indexOf(label);
            QVERIFY2(at >= 0, qPrintable(label + QStringLiteral("\n") + text));
            QVERIFY2(lines.contains(value), qPrintable(label + QStringLiteral(": ") + value + QStringLiteral("\n") + text));
        }
        for (const QString &label : labels) {
            if (!present.contains(label))
                QVERIFY2(!lines.contains(label), qPrintable(label));
        }
        QCOMPARE(lines.contains(QStringLiteral("Zakup i status")), !rows.isEmpty());
        QVERIFY(!text.contains(QStringLiteral("Notatka tylko dla właściciela")));

        if (banner.isEmpty()) {
            // The search is case-sensitive and the banner is in capitals, so it is told apart from
            // the Status row, which prints the same words in small letters.
            QVERIFY(!text.contains(QStringLiteral("SKRADZIONY")) && !text.contains(QStringLiteral("SPRZEDANY")));
        } else {
            const int at = lines.indexOf(banner);
            QVERIFY2(at >= 0, qPrintable(text.left(600)));
            // The banner must come before the heading of the item's details in reading order. An
            // absent heading would give -1 and fail as well.
            QVERIFY(at < lines.indexOf(QStringLiteral("Dane przedmiotu")));
        }

        // The heading carries the number of documents, and with none it must be missing
        // altogether. With an empty list the text looked for is "Dokumenty (0)".
        QCOMPARE(lines.contains(QStringLiteral("Dokumenty (%1)").arg(documents.size())), !documents.isEmpty());
        for (const QString &name : documents)
            QVERIFY2(lines.contains(QStringLiteral("• ") + name), qPrintable(name + QStringLiteral("\n") + text));
        QVERIFY(!text.contains(QStringLiteral("obcy.pdf")));
    }

    // A description of 100,000 characters runs over many pages and every
    // character of it is on them, in order.
    void longDescriptionIsWhole()
    {
        QVERIFY(testsupport::openDatabase(*home));
        QString description;
        quint32 seed = 12345;
        const QString letters = QStringLiteral("abcdefghijklmnoprstuwyząćęłńóśźżABCŻ0123456789");
        while (description.size() < 100000) {
            // A linear congruential generator with a fixed start gives the same text on every run.
            // The unsigned arithmetic wraps by definition, and the upper bits are used because the
            // low bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            // Words are 1 to 12 characters long, each followed by a space or, about once in forty,
            // a line break. The loop may overshoot the limit by a few characters, which the
            // truncation after it cuts off.
            const int length = 1 + int((seed >> 16) % 12);
            for (int i = 0; i < length; ++i) {
                seed = seed * 1103515245u + 12345u;
                description += letters.at(int((seed >> 16) % letters.size()));
            }
            seed = seed * 1103515245u + 12345u;
            description += ((seed >> 16) % 40 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
        }
        // One unbroken run longer than a line, too.
        description.replace(50000, 400, QString(400, QLatin1Char('x')));
        description.truncate(100000);
        const qint64 id = insertItem({"Długi opis", "", "", "", "", description, "SN-1", "", "", "", "", "", 0});
        const QString pdf = out(QStringLiteral("dlugi.pdf"));
        card::saveCards({card::readItem(id)}, pdf, QDateTime::currentDateTime());

        const QString text = pdfText(pdf);
        // pdftotext ends each page with a form feed, so splitting there counts the pages.
        const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QVERIFY2(pages.size() > 10, qPrintable(QString::number(pages.size())));
        // Page numbers, the program's name and the continuation title are printed between parts of
        // the description. These lines are dropped first, or they would appear in the middle of
        // the text being compared.
        static const QRegularExpression pageLine(QStringLiteral("^(strona \\d+ z \\d+|Nalu \\S+|Karta identyfikacyjna przedmiotu nr .*\\(ciąg dalszy\\))$"));
        QString body;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (!pageLine.match(line.trimmed()).hasMatch())
                body += line + QLatin1Char('\n');
        }
        const int start = body.indexOf(QStringLiteral("\nOpis\n"));
        const int end = body.indexOf(QStringLiteral("\nDo wypełnienia przy zgłoszeniu\n"));
        QVERIFY(start > 0 && end > start);
        // The text between two section headings. The 6 is the length of "\nOpis\n", four letters
        // and two line breaks, so the copy starts at the first character of the description.
        QString printed = body.mid(start + 6, end - start - 6);
        QString expected = description;
        static const QRegularExpression space(QStringLiteral("\\s+"));
        // Line wrapping replaces spaces with line breaks and cuts the unbroken run into pieces.
        // Without any white space on either side, what remains must agree character by character.
        printed.remove(space);
        expected.remove(space);
        // The sizes are compared first, so that lost or doubled text shows up as two numbers
        // before the long strings are compared.
        QCOMPARE(printed.size(), expected.size());
        QCOMPARE(printed, expected);
    }

    // The menu and the pop-up menu hold the command where a user looks for it.
    void commandIsInTheMenus()
    {
        QVERIFY(testsupport::openDatabase(*home));
        db::removeConnections();
        form = std::make_unique<TForm1>();
        QVERIFY(form->FormCreate());
        auto *action = form->findChild<QAction *>(QStringLiteral("actionItemCard"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Karta przedmiotu (PDF)…"));
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        auto *menu = form->findChild<QMenu *>(QStringLiteral("menuPrzedmiot"));
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("P&rzedmiot"));
        QCOMPARE(menu->actions().value(0), action);
        QStringList titles;
        for (QAction *top : form->menuBar()->actions())
            titles << top->text().remove(QLatin1Char('&'));
        const int at = titles.indexOf(QStringLiteral("Przedmiot"));
        // If the menu were missing, the index would be -1 and value(-2) would give an empty
        // string, so the comparison fails instead of reading outside the list.
        QCOMPARE(titles.value(at - 1), QStringLiteral("Opcje"));
        QVERIFY(at < titles.indexOf(QStringLiteral("Pomoc")));

        auto *popup = form->findChild<QMenu *>(QStringLiteral("PopupMenu2"));
        const QList<QAction *> entries = popup->actions();
        const int del = entries.indexOf(form->findChild<QAction *>(QStringLiteral("MenuItemUsun")));
        QVERIFY(del >= 0);
        // The pop-up must hold the very same action object as the menu, directly after the delete
        // entry and before a separator. value returns null past the end, so a short menu fails the
        // check.
        QCOMPARE(entries.value(del + 1), action);
        QVERIFY(entries.value(del + 2) && entries.value(del + 2)->isSeparator());
    }

    void refusesWithoutItem()
    {
        QVERIFY(testsupport::openDatabase(*home));
        db::removeConnections();
        form = std::make_unique<TForm1>();
        QVERIFY(form->FormCreate());
        // A modal box runs its own event loop inside the command, so its answer has to be queued
        // before the action is triggered.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(triggerAction("actionItemCard"));
        QVERIFY(box->seen);
        QCOMPARE(box->text, QStringLiteral("Brak zaznaczonego rekordu."));
        QVERIFY(ModalAnswerer::allDone());
    }

    // With every row selected the one file holds one card per item, in list
    // order; the save dialog proposes the Documents folder and a safe name;
    // the data folder is left as it was.
    void oneCardPerSelectedItem()
    {
        QVERIFY(testsupport::openDatabase(*home));
        const QList<qint64> ids = {insertItem({"Rower", "", "", "", "", "", "R-1", "", "", "", "", "", 1}),
                                   insertItem({"Telefon/Ż", "", "", "", "", "", "T-2", "", "", "", "", "", 4}),
                                   insertItem({"Laptop", "", "", "", "", "", "L-3", "", "", "", "", "", 6})};
        // Only the second item gets a photo, so the finished file must hold exactly one picture.
        addPhotos(ids[1], {{"ok", 1}});
        db::removeConnections();
        QVERIFY(QDir().mkpath(home->path() + QStringLiteral("/Documents")));
        QVERIFY(startWindow());
        // Taken once the window is up, so that whatever starting it writes to the data folder is
        // not blamed on the command.
        const auto before = snapshot(home->dataDir());

        // One item first: the proposal names it.
        form->grid()->setCurrentSourceRow(1);
        QString proposedName, proposedFolder;
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (dialog) {
                proposedFolder = dialog->directory().absolutePath();
                proposedName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            }
            // Closing the dialog cancels the save, so this first round only reads what was
            // proposed and writes nothing.
            w->close();
        });
        QVERIFY(triggerAction("actionItemCard"));
        QVERIFY(ModalAnswerer::allDone());
        // The slash in "Telefon/Ż" has become a dash while the Polish letter stays.
        QCOMPARE(proposedName, QStringLiteral("karta-%1-Telefon-Ż.pdf").arg(ids[1]));
        QCOMPARE(proposedFolder, QDir(home->path() + QStringLiteral("/Documents")).absolutePath());

        form->grid()->selectAllRows();
        const QString target = out(QStringLiteral("trzy.pdf"));
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            dialog->setDirectory(QFileInfo(target).absolutePath());
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            edit->setText(QFileInfo(target).fileName());
            QTest::keyClick(edit, Qt::Key_Return);
            // Had the dialog not taken the name, it would stay open and the command would never
            // return; rejecting it lets the test go on and fail on the checks below.
            if (dialog->isVisible())
                dialog->reject();
        });
        auto question = ModalAnswerer::press(QMessageBox::No);
        QVERIFY(triggerAction("actionItemCard"));
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(question->seen);
        QCOMPARE(question->text, QStringLiteral("Otworzyć kartę?"));
        QCOMPARE(question->buttons, QMessageBox::Yes | QMessageBox::No);

        const QString text = pdfText(target);
        // Each card numbers its own pages, so "strona 1 z " appears once for every item and not
        // once for the file.
        QCOMPARE(text.count(QStringLiteral("strona 1 z ")), 3);
        int last = -1;
        for (qint64 id : ids) {
            // The line break after the number keeps id 1 from matching id 10. Each position must
            // lie after the last one, which proves the list order.
            const int at = text.indexOf(QStringLiteral("Nr w ewidencji: %1\n").arg(id));
            QVERIFY2(at > last, qPrintable(QString::number(id)));
            last = at;
        }
        QCOMPARE(pdfImages(target).size(), 1);
        QCOMPARE(snapshot(home->dataDir()), before);
        // Hidden files are listed too, so a temporary file left beside the card would show.
        QCOMPARE(QDir(home->path() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("trzy.pdf")});
    }

    void opensTheCardWhenAsked_data()
    {
        QTest::addColumn<bool>("handled");
        QTest::newRow("the desktop opens it") << true;
        QTest::newRow("no program for PDF") << false;
    }

    // Answering "Tak" hands the written file to the desktop's viewer; when
    // the desktop cannot open it, a message gives the file's path.
    void opensTheCardWhenAsked()
    {
        QFETCH(bool, handled);
        QVERIFY(testsupport::openDatabase(*home));
        const qint64 id = insertItem({"Rower", "", "", "", "", "", "R-1", "", "", "", "", "", 1});
        db::removeConnections();
        QWidget parent;
        // No main window is started here, so the test opens the read connection that the command
        // needs by itself.
        db::configure(home->dbPath());
        db::openRead();
        QList<QUrl> opened;
        auto *handler = new UrlCatcher(&opened);
        // A handler that cannot be called makes opening fail without starting anything.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), handler, handled ? "open" : "missing");
        // Qt logs a warning when it cannot find the handler's method. Announcing it here keeps it
        // out of the output and also makes the test fail if the warning never comes.
        if (!handled)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
        const QString target = out(QStringLiteral("karta.pdf"));
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
            // QFileDialog declares accept as protected, so it is called through the QDialog base,
            // where it is public. The call is virtual and still runs the file dialog's own
            // version.
            static_cast<QDialog *>(dialog)->accept();
        });
        auto question = ModalAnswerer::press(QMessageBox::Yes);
        // Null when the desktop takes the file, because no message is expected then; it is used
        // only in the branch for the other case.
        auto notOpened = handled ? nullptr : ModalAnswerer::press(QMessageBox::Ok);
        card::runItemCardCommand(&parent, {id});
        // The registration must go before the object does, or QDesktopServices would keep a
        // pointer to a deleted handler.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        delete handler;
        QVERIFY(question->seen);
        QVERIFY(ModalAnswerer::allDone());
        if (handled) {
            QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(target)});
        } else {
            QVERIFY(opened.isEmpty());
            QVERIFY2(notOpened->text.contains(target), qPrintable(notOpened->text));
        }
        QVERIFY(QFileInfo(target).size() > 0);
    }

    void saveRunsOffTheWindowThread_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("Anuluj in the progress dialog") << true;
        QTest::newRow("left to finish") << false;
    }

    // The card of an item with a very long name takes a while: it is written
    // while the window's event loop turns, its panes and menus locked, with a
    // progress dialog. Anuluj leaves no file, not even a part file, and
    // nothing is said to be saved; the window works on. Left alone, the save
    // writes the card the command writes on the window's thread.
    void saveRunsOffTheWindowThread()
    {
        QFETCH(bool, cancel);
        QVERIFY(testsupport::openDatabase(*home));
        QString name;
        quint32 seed = 777;
        const QString letters = QStringLiteral("abcdefghijklmnoprstuwyząćęłńóśźż");
        // The generated name of a million characters has a space after about one letter in nine,
        // so it can wrap like ordinary text.
        while (name.size() < kLongNameChars) {
            seed = seed * 1103515245u + 12345u;
            name += letters.at(int((seed >> 16) % letters.size()));
            if ((seed >> 8) % 9 == 0)
                name += QLatin1Char(' ');
        }
        const qint64 id = insertItem({name, "Marka", "", "", "", "Opis", "SN-1", "", "", "", "", "", 1});
        db::removeConnections();
        QVERIFY(startWindow());
        form->grid()->setCurrentSourceRow(0);
        const QString target = out(QStringLiteral("karta.pdf"));

        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
            static_cast<QDialog *>(dialog)->accept();
        });
        auto question = ModalAnswerer::press(QMessageBox::No);
        // Starts true and can only turn false, so a single look that finds the panes or the menu
        // bar enabled is remembered. It would also stay true if the check never ran, which is why
        // turns() is tested first.
        bool locked = true;
        testsupport::ProgressWatch watch(form.get(), QStringLiteral("CardProgress"), cancel, [&] {
            locked = locked && !form->centralWidget()->isEnabled() && !form->menuBar()->isEnabled();
        });
        QVERIFY(triggerAction("actionItemCard"));
        watch.stop();

        QVERIFY2(watch.turns() > 0, "the card was written on the window's thread");
        QVERIFY(locked);
        // The lock must be lifted on both paths, after a cancelled save as well as after a
        // finished one.
        QVERIFY(form->centralWidget()->isEnabled() && form->menuBar()->isEnabled());
        QVERIFY(form->isVisible());
        QVERIFY(!form->findChild<QProgressDialog *>(QStringLiteral("CardProgress")));
        const QStringList written = QDir(out(QString())).entryList(QDir::Files | QDir::Hidden | QDir::System);
        if (cancel) {
            QVERIFY2(watch.shown(), "the progress dialog never showed");
            QVERIFY(watch.pressed());
            QCOMPARE(written, QStringList());
            QVERIFY2(!question->seen, qPrintable(question->text));
            // The answer to "open the card?" was queued but, after cancelling, must not be used.
            // It is dropped here so that it cannot answer a window in a later test.
            ModalAnswerer::reset();
            return;
        }
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(question->seen);
        QCOMPARE(written, QStringList{QStringLiteral("karta.pdf")});

        // The same card written here, on the window's thread.
        const QString reference = home->path() + QStringLiteral("/karta-tutaj.pdf");
        card::saveCards({card::readItem(id)}, reference, QDateTime::currentDateTime());
        // The two files are made at different moments, so the printed date and time are cut from
        // both texts before they are compared.
        static const QRegularExpression printedAt(QStringLiteral("Wydrukowano: [0-9., :]+"));
        const QString text = pdfText(target).replace(printedAt, QString());
        QVERIFY(text.contains(QStringLiteral("strona 2 z ")));
        QCOMPARE(text, pdfText(reference).replace(printedAt, QString()));
    }

    void saveFailure_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("target folder is a file") << "folder is a file";
        QTest::newRow("file system full") << "disk full";
        QTest::newRow("folder is read-only") << "read-only";
    }

    // A failed save leaves no file, neither under the target's name nor a
    // temporary one, says the path and why, and changes nothing in ~/nalu.
    void saveFailure()
    {
        QFETCH(QString, fault);
        QVERIFY(testsupport::openDatabase(*home));
        const qint64 id = insertItem({"Rower", "", "", "", "", "Opis", "R-1", "", "", "", "", "", 1});
        addPhotos(id, {{"ok", 1}, {"turned", 2}});
        db::removeConnections();
        QWidget parent;
        db::configure(home->dbPath());
        db::openRead();
        // Taken after the database has been opened, so only changes made by the command itself can
        // differ.
        const auto before = snapshot(home->dataDir());

        QString folder = out(QStringLiteral("cel"));
        QString target = folder + QStringLiteral("/karta.pdf");
        rlimit oldLimit{};
        void (*oldHandler)(int) = nullptr;
        if (fault == QLatin1String("folder is a file")) {
            // An ordinary file takes the folder's place, so no path below it can be created.
            QVERIFY(photofixture::writeBytes(folder, "plik"));
        } else if (fault == QLatin1String("read-only")) {
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else {
            QVERIFY(QDir().mkpath(folder));
        }

        auto dialogAnswer = [&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
            static_cast<QDialog *>(dialog)->accept();
        };
        ModalAnswerer::handle(dialogAnswer);
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        if (fault == QLatin1String("disk full")) {
            QVERIFY(getrlimit(RLIMIT_FSIZE, &oldLimit) == 0);
            // Going over the size limit sends SIGXFSZ, which ends the process by default. With the
            // signal ignored the write fails with an error instead, as it would on a full disk.
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = oldLimit;
            // Files may not grow past 20000 bytes, so the card with its two photos has to be
            // larger than that for the save to fail. Only the soft limit is lowered, so it can be
            // raised again without special rights.
            limit.rlim_cur = 20000;
            QVERIFY2(setrlimit(RLIMIT_FSIZE, &limit) == 0, "could not lower RLIMIT_FSIZE");
        }
        {
            // Permission bits do not stop root, so the read-only case runs the command under
            // RunAsNobody. The inner block ends that object as soon as the command returns, before
            // any of the checks.
            std::optional<testsupport::RunAsNobody> asNobody;
            if (fault == QLatin1String("read-only"))
                QVERIFY(asNobody.emplace(home->path()).ok());
            card::runItemCardCommand(&parent, {id});
        }
        // Limit and signal handler are put back before the first check, because a failing QVERIFY
        // leaves the function at once and the tests after it would run with the low limit.
        if (fault == QLatin1String("disk full")) {
            setrlimit(RLIMIT_FSIZE, &oldLimit);
            std::signal(SIGXFSZ, oldHandler);
        }
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY2(box->text.startsWith(QStringLiteral("Nie udało się zapisać karty ") + target + QStringLiteral(": ")),
                 qPrintable(box->text));
        // The colon and space after the path take two characters, so a surplus of more than four
        // means that a reason of at least three characters follows.
        QVERIFY2(box->text.size() > QStringLiteral("Nie udało się zapisać karty ").size() + target.size() + 4,
                 qPrintable(box->text));
        QVERIFY(!QFileInfo::exists(target));
        // Where the folder is really a file there is nothing to list. In the other cases it must
        // be empty, hidden temporary files included.
        if (QFileInfo(folder).isDir())
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(snapshot(home->dataDir()), before);
        // Gives the owner write access again, which the read-only case took away, so that the
        // folder can be removed with the temporary home.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

// Both Q_OBJECT classes are defined in this source file, so the generated .moc file has to be
// included at its end.
QTEST_MAIN(TestItemCard)
#include "tst_itemcard.moc"
