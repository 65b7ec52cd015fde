#include "photos/placeholder.h"

#include "core/error.h"
#include "core/eventlog.h"
#include "core/paths.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <exception>

namespace {

// numerator / denominator (denominator > 0), rounded to the nearest integer
// with halves going to the even neighbour. Integer arithmetic keeps a product
// such as 75 × 0.38 = 28.5 an exact half, which a binary fraction would nudge
// to one side.
int roundedRatio(qint64 numerator, qint64 denominator)
{
    qint64 q = numerator / denominator;
    qint64 r = numerator % denominator;
    if (r < 0) {
        q -= 1;
        r += denominator;
    }
    if (2 * r > denominator || (2 * r == denominator && (q % 2) != 0))
        q += 1;
    return static_cast<int>(q);
}

int roundedPercent(qint64 n, qint64 percent)
{
    return roundedRatio(n * percent, 100);
}

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kGrey(0x80, 0x80, 0x80);
constexpr int kPenWidth = 8;
// The caption's size is given in points; the picture must come out the same
// whatever the screen, so the points are turned into pixels at a fixed 96 dpi.
constexpr int kDotsPerInch = 96;

QRectF outlineOf(const PlaceholderBox &b)
{
    return QRectF(b.left, b.top, b.right - b.left, b.bottom - b.top);
}

QImage drawNoPhotoImage(qint32 width, qint32 height)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw nalu::Error(QStringLiteral("Nie można utworzyć obrazu %1 × %2").arg(width).arg(height));

    const PlaceholderGeometry g = placeholderGeometry(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, width, height), kWhite);

    QPen pen(kGrey, kPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(outlineOf(g.frame));

    // Sharp peaks would send mitres far above the outline's corners.
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(kGrey);
    painter.drawPolygon(g.mountains);
    painter.drawEllipse(outlineOf(g.sun));

    const QString caption = QStringLiteral("Brak zdjęcia");
    QFont font(QStringLiteral("Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qMax(1, g.captionPixels));
    painter.setFont(font);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(kGrey);
    const QFontMetrics metrics(font, &image);
    const int x = (width - metrics.horizontalAdvance(caption)) / 2;
    // The given y is the top of the text cell; Qt places text by its baseline.
    painter.drawText(QPoint(x, g.captionTop + metrics.ascent()), caption);
    painter.end();
    return image;
}

} // namespace

PlaceholderGeometry placeholderGeometry(qint32 width, qint32 height)
{
    PlaceholderGeometry g;
    g.side = roundedPercent(qMin(width, height), 36);
    g.inset = roundedPercent(g.side, 8);
    g.centreX = width / 2;
    g.centreY = roundedPercent(height, 38);
    g.half = g.side / 2;
    g.frame = {g.centreX - g.half, g.centreY - g.half, g.centreX + g.half, g.centreY + g.half};
    g.area = {g.frame.left + g.inset, g.frame.top + g.inset,
              g.frame.right - g.inset, g.frame.bottom - g.inset};
    const int s = g.side;
    g.mountains = QPolygon({
        QPoint(g.area.left, g.area.bottom),
        QPoint(g.centreX - roundedPercent(s, 15), g.area.top + roundedPercent(s, 35)),
        QPoint(g.centreX + roundedPercent(s, 5), g.area.bottom),
        QPoint(g.centreX + roundedPercent(s, 28), g.area.top + roundedPercent(s, 55)),
        QPoint(g.area.right, g.area.bottom),
    });
    g.sun = {g.area.right - roundedPercent(s, 25), g.area.top + roundedPercent(s, 10),
             g.area.right - roundedPercent(s, 5), g.area.top + roundedPercent(s, 30)};
    g.captionPoints = roundedPercent(height, 7);
    g.captionPixels = roundedRatio(qint64(g.captionPoints) * kDotsPerInch, 72);
    g.captionTop = roundedPercent(height, 62);
    return g;
}

bool GenerateNoPhotoImage(const QString &path, qint32 width, qint32 height)
{
    bool result = false;
    try {
        const QImage image = drawNoPhotoImage(width, height).convertToFormat(QImage::Format_RGBX64);
        QImageWriter writer(path, "png");
        if (!writer.write(image))
            throw nalu::Error(writer.errorString());
        WriteLog(QStringLiteral("Wygenerowano [") + path + QStringLiteral("] "), nalu::logPath());
        result = true;
    } catch (const std::exception &e) {
        const auto *error = dynamic_cast<const nalu::Error *>(&e);
        const QString why = error ? error->message() : QString::fromLocal8Bit(e.what());
        // Not guarded: a log that cannot take this line is the caller's problem.
        WriteLog(QStringLiteral("GenerateNoPhotoImage ERROR [") + path + QStringLiteral("]: ") + why,
                 nalu::logPath());
    }
    return result;
}
