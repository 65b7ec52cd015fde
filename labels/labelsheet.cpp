/*
 * Turns items and a preset into labels positioned in millimetres, and paints them on a printer or
 * into a PDF. layout() fixes each label's page, rectangle and code text, and leaves the code's
 * rectangle empty when its modules would be too small; unreadable() and paint() both go by that
 * empty rectangle. paint() encodes the text again and divides the square by the same module count
 * as layout(), so the two calculations must stay in step. Placements have to come in page order,
 * since painting only moves forward.
 */
#include "labels/labelsheet.h"
#include "card/pdfpage.h"
#include "card/qrcode.h"
#include "core/error.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

namespace labels {

namespace {

constexpr double kA4WidthMm = 210.0;
constexpr double kA4HeightMm = 297.0;
constexpr double kGapMm = 1.5; // between the code and the text

// Device units per millimetre of the device being painted.
double unit(QPaintDevice *device)
{
    // An inch is 25.4 mm, so 300 dpi gives about 11.8 units per millimetre. The horizontal
    // resolution serves both axes, which relies on the device having the same one vertically.
    return device->logicalDpiX() / 25.4;
}

QString oneLine(const QString &text)
{
    QString line = text;
    // simplified() trims and collapses whitespace but keeps other control characters, so those
    // become spaces first. A line break left in a name would run into the newline that separates
    // it from the identifiers in qrText().
    for (QChar &c : line) {
        if (c.unicode() < 32 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line.simplified();
}

// The side of the square the code may take on a label, in millimetres.
double qrRoom(const Preset &preset)
{
    // A 38 × 21.2 mm label leaves 36 × 19.2 mm inside the padding, so the code gets min(19.2,
    // 21.6) = 19.2 mm. The 60% limit matters only for squarer labels: 40 × 40 mm would give 22.8
    // mm instead of 38.
    const double w = preset.labelWidthMm - 2 * kPaddingMm;
    const double h = preset.labelHeightMm - 2 * kPaddingMm;
    // Beside the text on a wide label, above it on a tall one: the code keeps
    // the shorter side and leaves the rest to the text.
    return w >= h ? qMin(h, w * 0.6) : qMin(w, h * 0.6);
}

// Splits text into lines no wider than width, at spaces where it can.
QStringList wrapped(const QString &text, const QFontMetricsF &metrics, double width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // A word wider than the line is still taken when the line is empty, so it stands alone and
        // too wide; drawTextLines elides it. Empty text yields no lines at all.
        if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width)
            line = candidate;
        else {
            lines << line;
            line = word;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Draws the name (bold), the number and the owner's line, wrapped, in the
// largest face from 9 points down to 4 that lets them all fit; what still
// does not fit is cut at the end of the box, each line elided.
void drawTextLines(QPainter &painter, const QRectF &box, const QString &name, const QString &number,
                   const QString &userLine)
{
    if (box.width() <= 0 || box.height() <= 0)
        return;
    struct Line {
        QString text;
        bool bold;
    };
    QList<Line> lines;
    QFont plain, bold;
    // The step of 0.5 is exact in binary, so 4.0 itself is tried. If no size fits, the fonts and
    // lines of that last pass remain and are the ones drawn below.
    for (double points = 9.0; points >= 4.0; points -= 0.5) {
        plain = card::sansFont(points);
        bold = card::sansFont(points, true);
        // Measuring against the painter's device gives sizes in its units, the same units as the
        // box.
        const QFontMetricsF plainMetrics(plain, painter.device());
        const QFontMetricsF boldMetrics(bold, painter.device());
        // Wrapping depends on the font size, so the lines are built anew for each size.
        lines.clear();
        for (const QString &part : wrapped(name, boldMetrics, box.width()))
            lines.append({part, true});
        lines.append({number, false});
        for (const QString &part : wrapped(userLine, plainMetrics, box.width()))
            lines.append({part, false});
        double height = 0;
        for (const Line &line : lines)
            height += line.bold ? boldMetrics.height() : plainMetrics.height();
        if (height <= box.height())
            break;
    }
    double y = box.top();
    for (const Line &line : lines) {
        const QFontMetricsF metrics(line.bold ? bold : plain, painter.device());
        // Half a device unit of tolerance keeps rounding from dropping a last line that just fits.
        // The first line that does not fit ends the drawing, so the owner's text is lost before
        // the name.
        if (y + metrics.height() > box.bottom() + 0.5)
            break;
        painter.setFont(line.bold ? bold : plain);
        // drawText takes the baseline, not the top of the line, hence the added ascent.
        painter.drawText(QPointF(box.left(), y + metrics.ascent()),
                         metrics.elidedText(line.text, Qt::ElideRight, box.width()));
        y += metrics.height();
    }
}

} // namespace

QList<Preset> presets()
{
    const auto sheet = [](const char *name, double w, double h, int columns, int rows, double pitchX, double pitchY) {
        Preset p;
        p.name = QString::fromUtf8(name);
        p.pageWidthMm = kA4WidthMm;
        p.pageHeightMm = kA4HeightMm;
        p.labelWidthMm = w;
        p.labelHeightMm = h;
        p.columns = columns;
        p.rows = rows;
        p.pitchXMm = pitchX;
        p.pitchYMm = pitchY;
        // Centred on the sheet, as the makers cut them.
        p.leftMm = (kA4WidthMm - (columns - 1) * pitchX - w) / 2;
        // For the 65-label sheet the left margin is (210 - 4 × 40.5 - 38) / 2 = 5 mm and the top
        // one (297 - 12 × 21.2 - 21.2) / 2 = 10.7 mm.
        p.topMm = (kA4HeightMm - (rows - 1) * pitchY - h) / 2;
        return p;
    };
    // The page is the label itself, so the margins stay 0 and the default single column and row
    // make perPage() 1, which moves every label to a new page.
    const auto roll = [](const char *name, double w, double h) {
        Preset p;
        p.name = QString::fromUtf8(name);
        p.pageWidthMm = p.labelWidthMm = w;
        p.pageHeightMm = p.labelHeightMm = h;
        p.pitchXMm = w;
        p.pitchYMm = h;
        p.roll = true;
        return p;
    };
    // The window finds a preset by its index here and opens on the second, so reordering the list
    // changes its default.
    return {
        sheet("A4, 189 etykiet 25,4 × 10 mm", 25.4, 10.0, 7, 27, 27.94, 10.0),
        sheet("A4, 65 etykiet 38 × 21,2 mm", 38.0, 21.2, 5, 13, 40.5, 21.2),
        sheet("A4, 48 etykiet 45,7 × 21,2 mm", 45.7, 21.2, 4, 12, 48.3, 21.2),
        sheet("A4, 24 etykiety 70 × 37 mm", 70.0, 37.0, 3, 8, 70.0, 37.0),
        sheet("A4, 14 etykiet 99,1 × 38,1 mm", 99.1, 38.1, 2, 7, 101.6, 38.1),
        roll("Rolka 62 mm (etykiety 62 × 29 mm)", 62.0, 29.0),
        roll("Rolka 29 mm (etykiety 29 × 62 mm)", 29.0, 62.0),
    };
}

QString qrText(const card::Item &item)
{
    // The id is filled in first, so a name that happens to contain "%1" is not itself treated as a
    // placeholder.
    QString text = QStringLiteral("Nalu nr %1: %2").arg(item.id).arg(oneLine(item.nazwa));
    const QString identifiers = card::identifiersText(item);
    if (!identifiers.isEmpty())
        text += QLatin1Char('\n') + identifiers;
    return text;
}

QList<Placement> layout(const Preset &preset, const QList<card::Item> &items, int skip)
{
    QList<Placement> placements;
    // The skip is kept within the first sheet, so the first label always lands on page 0.
    int position = preset.roll ? 0 : qBound(0, skip, preset.perPage() - 1);
    const double room = qrRoom(preset);
    for (const card::Item &item : items) {
        Placement p;
        // Labels run across, then down. On the 65-label sheet with 63 skipped, the first item goes
        // to row 12, column 3 of page 0, and the third, at position 65, to the top left of page 1.
        p.page = position / preset.perPage();
        const int onPage = position % preset.perPage();
        const int column = onPage % preset.columns;
        const int row = onPage / preset.columns;
        p.labelMm = QRectF(preset.leftMm + column * preset.pitchXMm, preset.topMm + row * preset.pitchYMm,
                           preset.labelWidthMm, preset.labelHeightMm);
        p.qrText = qrText(item);
        p.name = oneLine(item.nazwa);
        p.id = item.id;
        const card::QrCode code = card::encodeQr(p.qrText.toUtf8());
        // The quiet zone counts on both sides. In a 19.2 mm square a 49-module code gets 19.2 / 57
        // = 0.337 mm per module and is kept, while 53 modules give 0.315 mm and are dropped. In
        // the 8 mm square of the smallest label even 21 modules give only 0.28 mm.
        if (!code.isNull() && room / (code.width + 2 * kQuietModules) >= kMinModuleMm) {
            const QPointF at = p.labelMm.topLeft() + QPointF(kPaddingMm, kPaddingMm);
            p.qrMm = QRectF(at, QSizeF(room, room));
        }
        placements << p;
        ++position;
    }
    return placements;
}

QStringList unreadable(const QList<Placement> &placements)
{
    QStringList names;
    for (const Placement &p : placements) {
        if (p.qrMm.isEmpty())
            names << QStringLiteral("nr %1 %2").arg(p.id).arg(p.name);
    }
    return names;
}

void paint(QPainter &painter, QPagedPaintDevice *device, const Preset &preset, const QList<Placement> &placements,
           const QString &userLine)
{
    const double u = unit(device);
    const auto mm = [u](const QRectF &r) { return QRectF(r.x() * u, r.y() * u, r.width() * u, r.height() * u); };
    int page = 0;
    for (const Placement &p : placements) {
        // The device already has its first page once the painter has begun, so a new one is
        // started only when a label's page number moves past the current one.
        while (page < p.page) {
            device->newPage();
            ++page;
        }
        const QRectF label = p.labelMm;
        QRectF textBox;
        if (!p.qrMm.isEmpty()) {
            const card::QrCode code = card::encodeQr(p.qrText.toUtf8());
            const double module = p.qrMm.width() / (code.width + 2 * kQuietModules);
            // An outline would thicken the dark modules and narrow the light ones between them.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            for (int y = 0; y < code.width; ++y) {
                for (int x = 0; x < code.width; ++x) {
                    // Each dark square is drawn 2% larger so that neighbours overlap and rounding
                    // leaves no thin white seams. The offset by kQuietModules leaves the white
                    // border inside qrMm.
                    if (code.dark(x, y))
                        painter.drawRect(mm(QRectF(p.qrMm.x() + (kQuietModules + x) * module,
                                                   p.qrMm.y() + (kQuietModules + y) * module, module * 1.02,
                                                   module * 1.02)));
                }
            }
            painter.setBrush(Qt::NoBrush);
            // Makes the same choice as qrRoom(), whose padding comes off both sides equally. A 38
            // × 21.2 mm label leaves a text box 38 - 1 - 20.2 - 1.5 = 15.3 mm wide beside the
            // code; a 29 × 62 mm one leaves 31.5 mm of height below it.
            if (label.width() >= label.height())
                textBox = QRectF(p.qrMm.right() + kGapMm, label.top() + kPaddingMm,
                                 label.right() - kPaddingMm - p.qrMm.right() - kGapMm, label.height() - 2 * kPaddingMm);
            else
                textBox = QRectF(label.left() + kPaddingMm, p.qrMm.bottom() + kGapMm, label.width() - 2 * kPaddingMm,
                                 label.bottom() - kPaddingMm - p.qrMm.bottom() - kGapMm);
        } else {
            textBox = label.adjusted(kPaddingMm, kPaddingMm, -kPaddingMm, -kPaddingMm);
        }
        // Text is drawn with the pen, which painting a code has switched off.
        painter.setPen(Qt::black);
        drawTextLines(painter, mm(textBox), p.name, QStringLiteral("nr %1").arg(p.id), oneLine(userLine));
    }
    Q_UNUSED(preset);
}

QString saveFailedText(const QString &path, const QString &reason)
{
    return QStringLiteral("Nie udało się zapisać etykiet %1: %2").arg(path, reason);
}

void savePdf(const QString &target, const Preset &preset, const QList<Placement> &placements,
             const QString &userLine)
{
    card::savePdf(
        target,
        [&](QIODevice *device) {
            QPdfWriter writer(device);
            writer.setResolution(card::kDeviceDpi);
            // Set before the painter begins, so that the first page has this size too. Portrait
            // keeps width and height as given, even for a 62 × 29 mm label that is wider than it
            // is tall; Landscape would swap them.
            writer.setPageLayout(QPageLayout(
                QPageSize(QSizeF(preset.pageWidthMm, preset.pageHeightMm), QPageSize::Millimeter, QString(),
                          QPageSize::ExactMatch),
                QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
            writer.setCreator(QStringLiteral("Nalu %1").arg(QStringLiteral(NALU_VERSION)));
            writer.setTitle(QStringLiteral("Etykiety"));
            QPainter painter;
            if (!painter.begin(&writer))
                throw nalu::Error(QStringLiteral("Nie można utworzyć dokumentu PDF."));
            paint(painter, &writer, preset, placements, userLine);
            painter.end();
        },
        saveFailedText);
}

} // namespace labels
