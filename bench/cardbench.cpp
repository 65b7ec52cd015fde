/*
 * Times the making of PDF item cards against a lower bound taken in the same process. Both entry
 * points move HOME to a temporary folder, build a database there and take floor and card in turn
 * within each run. measure sets the card against decoding and encoding the photos,
 * measureLongNames against bare text layout. A std::exception does not leave them: its text is put
 * into the result, and then the connections are dropped and HOME is put back.
 */
#include "bench/cardbench.h"
#include "bench/benchitem.h"
#include "core/paths.h"
#include "card/carditem.h"
#include "card/cardpdf.h"
#include "card/pdfpage.h"
#include "storage/database.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextLayout>
#include <stdexcept>
#include <turbojpeg.h>
#include <vector>

namespace cardbench {

namespace {

// libjpeg-turbo: each file decoded with the smallest DCT scale still covering
// its printed box once upright, then encoded as JPEG at the quality the PDF
// writer uses. Milliseconds, file reading included.
double floorRun(const QStringList &paths)
{
    tjhandle decoder = tjInitDecompress();
    tjhandle encoder = tjInitCompress();
    if (!decoder || !encoder)
        throw std::runtime_error("turbojpeg did not start");
    int factorCount = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&factorCount);
    std::vector<unsigned char> pixels;
    unsigned long sink = 0;
    QElapsedTimer clock;
    // Starting turbojpeg and fetching the scale factors stay outside the clock, so only the work
    // done per file is counted.
    clock.start();
    for (int i = 0; i < paths.size(); ++i) {
        QFile file(paths[i]);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + paths[i].toStdString());
        const QByteArray bytes = file.readAll();
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (tjDecompressHeader3(decoder, data, (unsigned long)bytes.size(), &width, &height, &subsampling, &colourspace) != 0)
            throw std::runtime_error(tjGetErrorStr2(decoder));
        const QSize box = card::photoBox(i);
        // The header gives the stored size and the orientation tag is not read here, so the need
        // covers the picture both ways up. For 4000x3000 in a 400x800 box, upright gives 400x300;
        // turned gives 400x533, which is 533x400 in stored direction. The need is the larger of
        // each side, 533x400.
        const QSize need = QSize(width, height).scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(height, width).scaled(box, Qt::KeepAspectRatio).transposed());
        int best = -1;
        // Of the factors that cover the need on both sides, the one with the smallest width wins.
        // For a need of 533x400 from 4000x3000, 1/8 gives 500x375 and is too small, while 1/4
        // gives 1000x750 and will do.
        for (int f = 0; f < factorCount; ++f) {
            const int w = TJSCALED(width, factors[f]);
            const int h = TJSCALED(height, factors[f]);
            if (w >= need.width() && h >= need.height() && (best < 0 || w < TJSCALED(width, factors[best])))
                best = f;
        }
        // When no factor covers the need, the picture is decoded at its full size.
        const tjscalingfactor factor = best < 0 ? tjscalingfactor{1, 1} : factors[best];
        const int w = TJSCALED(width, factor);
        const int h = TJSCALED(height, factor);
        // Four bytes per pixel, to match TJPF_BGRX and the row length of w * 4 passed below. The
        // vector lives across files, so equal sizes reuse its memory.
        pixels.resize(size_t(w) * size_t(h) * 4);
        if (tjDecompress2(decoder, data, (unsigned long)bytes.size(), pixels.data(), w, w * 4, h, TJPF_BGRX, 0) != 0)
            throw std::runtime_error(tjGetErrorStr2(decoder));
        // A null pointer with size 0 makes tjCompress2 allocate the output itself, which is why it
        // has to be released with tjFree.
        unsigned char *jpeg = nullptr;
        unsigned long jpegSize = 0;
        if (tjCompress2(encoder, pixels.data(), w, w * 4, h, TJPF_BGRX, &jpeg, &jpegSize, TJSAMP_420, 94, 0) != 0)
            throw std::runtime_error(tjGetErrorStr2(encoder));
        sink += jpegSize;
        tjFree(jpeg);
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    tjDestroy(decoder);
    tjDestroy(encoder);
    // Testing the summed sizes after the clock has stopped gives the encoder's output a use.
    if (sink == 1)
        throw std::runtime_error("impossible");
    return ms;
}

// Words of Polish letters, 1 to 12 letters each, one space between, or one
// unbroken run of them: the same text for every run of one size.
QString longName(int chars, bool unbroken)
{
    const QString letters = QStringLiteral("abcdefghijklmnoprstuwyząćęłńóśźż");
    QString name;
    name.reserve(chars);
    quint32 seed = 4242;
    while (name.size() < chars) {
        // A linear congruential generator on quint32, where overflow wraps by definition. The
        // fixed seed makes the text repeatable, and the upper bits are taken because the low bits
        // of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        const int length = 1 + int((seed >> 16) % 12);
        for (int i = 0; i < length && name.size() < chars; ++i) {
            seed = seed * 1103515245u + 12345u;
            name += letters.at(int((seed >> 16) % letters.size()));
        }
        // The space counts towards the length, so the name comes out at exactly chars characters,
        // and empty for 0.
        if (name.size() < chars && !unbroken)
            name += QLatin1Char(' ');
    }
    return name;
}

// The name laid out once in the face and width the card gives it, its lines
// drawn into a PDF in memory, a new page whenever one is full. Milliseconds.
// A name without a space breaks anywhere: there is no word to look for.
double layoutFloor(const QString &text, bool unbroken)
{
    QElapsedTimer clock;
    clock.start();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The writer is set up before the painter starts on it, and the layout takes the writer as its
    // paint device, so line widths and heights are in the PDF's own units.
    card::setUpWriter(writer, QStringLiteral("floor"));
    QPainter painter(&writer);
    QTextLayout layout(text, card::sansFont(12, true), &writer);
    QTextOption option;
    option.setWrapMode(unbroken ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The 34 mm left free beside the name appear twice: they shorten the line here and move its
    // left edge below. Both have to change together.
    const double width = card::mm(card::kPageWidthMm - 2 * card::kMarginMm - 34);
    const double top = card::mm(card::kTopMm);
    const double bottom = card::mm(card::kPageHeightMm - card::kBottomMm);
    const double left = card::mm(card::kMarginMm + 34);
    layout.beginLayout();
    for (;;) {
        // createLine gives an invalid line once the text is used up. Each line needs its width
        // before the next is asked for, because the width decides where the next one starts.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
    }
    layout.endLayout();
    double y = top;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // A line that ends exactly at the bottom still fits; only one that would pass it opens a
        // new page.
        if (y + line.height() > bottom) {
            writer.newPage();
            y = top;
        }
        line.draw(&painter, QPointF(left, y));
        y += line.height();
    }
    // Ending the painter completes the PDF, so it belongs inside the measured time and before the
    // buffer's size is tested.
    painter.end();
    const double ms = clock.nsecsElapsed() / 1e6;
    if (buffer.size() == 0)
        throw std::runtime_error("no PDF written by the floor");
    return ms;
}

} // namespace

// Inserts one item per size first, then measures them in the same order, so ids[i] belongs to
// sizes[i]. On failure the sizes already completed stay in the list and one more entry, carrying
// only the problem, is added at the end.
QList<LongName> measureLongNames(const QString &root, const QList<int> &sizes, bool unbroken, int runs)
{
    QList<LongName> all;
    QTemporaryDir home(QDir(root).absoluteFilePath(QStringLiteral("card-XXXXXX")));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    QString problem;
    QList<qint64> ids;
    try {
        benchitem::openNewDatabase();
        QSqlQuery q(db::readConnection());
        for (int chars : sizes) {
            q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, rodzaj_id, numer_ident) VALUES (?, 1, 'SN-1')"));
            q.addBindValue(longName(chars, unbroken));
            if (!q.exec())
                throw std::runtime_error("cannot insert the item");
            ids << q.lastInsertId().toLongLong();
        }
        q.finish();
        const QString pdf = home.filePath(QStringLiteral("karta.pdf"));
        for (int i = 0; i < sizes.size(); ++i) {
            LongName figures;
            figures.chars = sizes[i];
            // Read once per size and outside the clock, so these card times cover saveCards alone;
            // measure also counts readItem.
            const card::Item item = card::readItem(ids[i]);
            // Floor and card alternate, so that a colleague's build slows both.
            for (int run = 0; run < runs; ++run) {
                figures.floor.add(layoutFloor(item.nazwa, unbroken));
                QElapsedTimer clock;
                clock.start();
                card::saveCards({item}, pdf, QDateTime::currentDateTime());
                figures.card.add(clock.nsecsElapsed() / 1e6);
            }
            all << figures;
        }
    } catch (const std::exception &e) {
        problem = QString::fromLocal8Bit(e.what());
    }
    if (!problem.isEmpty()) {
        LongName failed;
        failed.problem = problem;
        all << failed;
    }
    // The temporary folder is deleted with home on return, so the connections to the database
    // inside it are dropped first.
    db::removeConnections();
    qputenv("HOME", oldHome);
    return all;
}

Figures measure(const QString &root, const QStringList &photos, int runs)
{
    Figures figures;
    QTemporaryDir home(QDir(root).absoluteFilePath(QStringLiteral("card-XXXXXX")));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    try {
        benchitem::openNewDatabase();
        QSqlQuery q(db::readConnection());
        // Every field filled in, so that the card kept for a look is a full one.
        q.exec(QStringLiteral(
            "INSERT INTO inw_data (nazwa, rodzaj_id, marka, model, rozmiar, kolor, opis, numer_ident, imei_1, imei_2, "
            "mac_1, mac_2, mac_3) VALUES ('Rower elektryczny trekkingowy Kross Trans Hybrid 5.0', 2, 'Kross', "
            "'Trans Hybrid 5.0 (2023)', 'rama M / 19\", koła 28\"', 'grafitowo-limonkowy, mat', "
            "'Rysa ok. 3 cm na górnej rurze ramy po lewej stronie. Naklejka z kodem pocztowym pod siodłem. "
            "Bagażnik tylny Thule, błotniki SKS, licznik Bosch Purion.\nBateria Bosch PowerPack 500 nr 0275007529 "
            "(wyjmowana, zamykana kluczykiem nr 1O1). Dzwonek w kształcie biedronki.', "
            "'WTU0O1lI8B5S2Z-2023', '356938035643809', '356938035643817', '00:1A:2B:3C:4D:5E', "
            "'0O:1l:I1:AB:CD:EF', 'f0:9f:c2:11:22:33')"));
        const qint64 id = q.lastInsertId().toLongLong();
        q.finish();
        benchitem::placePhotos(id, photos);
        const QString pdf = home.filePath(QStringLiteral("karta.pdf"));
        for (int run = 0; run < runs; ++run) {
            // floorRun chooses each box by position in the list, the same order in which
            // placePhotos numbers the slots.
            figures.floor.add(floorRun(photos));
            QElapsedTimer clock;
            clock.start();
            card::saveCards({card::readItem(id)}, pdf, QDateTime::currentDateTime());
            figures.card.add(clock.nsecsElapsed() / 1e6);
            // Each run overwrites this, so the last PDF's size remains, in decimal megabytes:
            // 2,500,000 bytes give 2.5.
            figures.pdfMegabytes = QFileInfo(pdf).size() / 1e6;
        }
        // Kept for a look at what was measured.
        const QString kept = QDir(root).absoluteFilePath(QStringLiteral("results/karta-bench.pdf"));
        QDir().mkpath(QFileInfo(kept).absolutePath());
        // QFile::copy does not overwrite, so the card kept by an earlier run has to go first or it
        // would stay in place of the new one.
        QFile::remove(kept);
        QFile::copy(pdf, kept);
    } catch (const std::exception &e) {
        figures.problem = QString::fromLocal8Bit(e.what());
    }
    db::removeConnections();
    qputenv("HOME", oldHome);
    return figures;
}

} // namespace cardbench
