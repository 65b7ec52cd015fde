// Draws the program's pictures: the organisation's logo, the About banner and
// the application icon. Run by hand when the artwork changes:
//   nalu_makeart <folder>
// and commit the PNG files it writes; the normal build only embeds them.
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <cstdio>

namespace {

const QColor kNavy(0x12, 0x2B, 0x4A);
const QColor kTeal(0x0F, 0x6E, 0x7A);
const QColor kTealLight(0x1E, 0x96, 0x9E);
const QColor kAccent(0xF2, 0xA5, 0x41);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// Sized in pixels, so the artwork does not depend on the screen's resolution. With hinting off,
// glyph widths follow the size evenly, which the measuring in fittedSize() relies on.
QFont boldFont(qreal pixels)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(qRound(pixels));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont plainFont(qreal pixels)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qRound(pixels));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Largest pixel size at which text fits into width.
qreal fittedSize(const QString &text, bool bold, qreal width, qreal upTo)
{
    // Steps down one pixel at a time from upTo and stops at the first size that fits. A result of
    // 4 or less has not been measured, so the text may still be too wide there. The caller must
    // draw with the same weight it measured.
    qreal size = upTo;
    while (size > 4) {
        const QFont f = bold ? boldFont(size) : plainFont(size);
        if (QFontMetricsF(f).horizontalAdvance(text) <= width)
            break;
        size -= 1;
    }
    return size;
}

// A shield in a box 1 wide and 1.2 high, peaked in the middle of its top.
QPainterPath shieldPath()
{
    // Runs clockwise from the peak. The left half mirrors the right with x replaced by 1 - x (0.78
    // becomes 0.22), so a changed control point needs its twin changed too.
    QPainterPath p;
    p.moveTo(0.5, 0.0);
    p.cubicTo(0.66, 0.09, 0.84, 0.12, 1.0, 0.12);
    p.lineTo(1.0, 0.56);
    p.cubicTo(1.0, 0.88, 0.78, 1.07, 0.5, 1.2);
    p.cubicTo(0.22, 1.07, 0.0, 0.88, 0.0, 0.56);
    p.lineTo(0.0, 0.12);
    p.cubicTo(0.16, 0.12, 0.34, 0.09, 0.5, 0.0);
    p.closeSubpath();
    return p;
}

// A price tag pointing left, k wide and 0.56 k high, with its hole. Built at
// its final size: boolean operations flatten curves in path units.
QPainterPath tagPath(qreal k)
{
    // Corner radius, width and height; k = 72 gives 5.76, 72 and 40.32.
    const qreal r = 0.08 * k, w = k, h = 0.56 * k;
    QPainterPath p;
    p.moveTo(0.0, h / 2);
    p.lineTo(0.30 * k, 0.0);
    p.lineTo(w - r, 0.0);
    // Angles count counter-clockwise from three o'clock, so a sweep of -90 runs clockwise: from
    // the top to the right side here, from the right side to the bottom below. Each arc starts
    // where the line before it ended, which avoids a stray joining line.
    p.arcTo(QRectF(w - 2 * r, 0.0, 2 * r, 2 * r), 90, -90);
    p.lineTo(w, h - r);
    p.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 0, -90);
    p.lineTo(0.30 * k, h);
    p.closeSubpath();
    QPainterPath hole;
    // The hole's centre, 0.27 k by 0.28 k, is repeated in drawEmblem() for the ring and in
    // drawHangingTag() for the string; the three must move together.
    hole.addEllipse(QPointF(0.27 * k, h / 2), 0.075 * k, 0.075 * k);
    return p.subtracted(hole);
}

// The emblem: a teal shield holding a white tag with an accent ring at its
// hole. box is the shield's bounding box (aspect 1 : 1.2); inside, the
// drawing works in units of a hundredth of the shield's width.
void drawEmblem(QPainter &p, const QRectF &box)
{
    // The transforms, pen and brush set below are undone by the restore() at the end, so callers
    // may go on in their own coordinates.
    p.save();
    p.translate(box.topLeft());
    // Both axes use the width, which keeps the shield undistorted; the box's height is not
    // consulted. A box 200 wide gives a scale of 2.
    p.scale(box.width() / 100.0, box.width() / 100.0);
    const QPainterPath shield = QTransform::fromScale(100, 100).map(shieldPath());

    QLinearGradient fill(0.0, 0.0, 100.0, 120.0);
    fill.setColorAt(0.0, kTealLight);
    fill.setColorAt(0.55, kTeal);
    fill.setColorAt(1.0, kNavy);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(shield);

    // A thin inner rim keeps the shield from looking like a flat blob.
    QTransform shrink;
    // Qt applies the last call first: a point is moved so that the centre (50, 60) is the origin,
    // shrunk, then moved back. The shoulder at (0, 12) lands on (7, 18.72). Mapping the path
    // rather than scaling the painter leaves the rim's pen at its full 2.5.
    shrink.translate(50, 60);
    shrink.scale(0.86, 0.86);
    shrink.translate(-50, -60);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 90), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shrink.map(shield));

    const qreal k = 72;
    // Turns the tag about its own middle: the origin goes to where that middle belongs, and after
    // the turn half the tag's width and height are taken off. The negative angle is
    // counter-clockwise on screen, so the pointed end dips to the lower left.
    p.translate(50, 61);
    p.rotate(-35);
    p.translate(-0.5 * k, -0.28 * k);
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPath(tagPath(k));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kAccent, 0.05 * k));
    // The pen straddles the radius, so the ring covers 0.075 k to 0.125 k and its inner edge meets
    // the hole exactly: 5.4 to 9 for k = 72.
    p.drawEllipse(QPointF(0.27 * k, 0.28 * k), 0.1 * k, 0.1 * k);
    // Two short lines of "writing" on the tag.
    p.setPen(QPen(kTeal, 0.06 * k, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.48 * k, 0.21 * k), QPointF(0.86 * k, 0.21 * k));
    p.drawLine(QPointF(0.48 * k, 0.36 * k), QPointF(0.74 * k, 0.36 * k));
    p.restore();
}

QImage transparentCanvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is drawn with
    // transparency around it.
    img.fill(Qt::transparent);
    return img;
}

QImage makeLogo()
{
    const int w = 1980, h = 611;
    QImage img = transparentCanvas(w, h);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    const qreal emblemH = 560;
    const qreal emblemW = emblemH / 1.2;
    drawEmblem(p, QRectF(30, (h - emblemH) / 2, emblemW, emblemH));

    // The emblem is about 466.7 wide, so the text starts near 566.7 and has about 1363.3 to fill,
    // leaving 50 free at the right.
    const qreal textLeft = 30 + emblemW + 70;
    const qreal textWidth = w - textLeft - 50;
    const QString name = QStringLiteral("Vozi Zovere");
    const QString tagline = QString::fromUtf8("Nalu — rejestr Twojego mienia");
    const QFont nameFont = boldFont(fittedSize(name, true, textWidth, 300));
    // The tagline is capped at 0.42 of the size the name ended up with, so it stays subordinate
    // even where the width would allow more: a name at 200 limits it to 84.
    const QFont tagFont = boldFont(fittedSize(tagline, true, textWidth, nameFont.pixelSize() * 0.42));
    const QFontMetricsF nm(nameFont), tm(tagFont);

    const qreal gap = 40;
    // The block is measured by the height of capitals rather than by full line height, whose room
    // for accents and descenders would put the visible text off centre.
    const qreal block = nm.capHeight() + gap + 12 + gap + tm.capHeight();
    const qreal top = (h - block) / 2;
    const qreal nameBase = top + nm.capHeight();
    p.setFont(nameFont);
    p.setPen(kNavy);
    p.drawText(QPointF(textLeft - 6, nameBase), name);

    // An accent rule between the name and the tagline.
    const qreal ruleY = nameBase + gap;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(textLeft, ruleY, 220, 14), 7, 7);

    p.setFont(tagFont);
    p.setPen(kTeal);
    p.drawText(QPointF(textLeft - 2, ruleY + 12 + gap + tm.capHeight()), tagline);
    p.end();
    return img;
}

QImage makeIcon()
{
    const int size = 256;
    QImage img = transparentCanvas(size, size);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing);
    // The shield comes out 200 × 240, leaving margins of 28 at the sides and 8 above and below.
    const qreal h = 240, w = h / 1.2;
    drawEmblem(p, QRectF((size - w) / 2, (size - h) / 2, w, h));
    p.end();
    return img;
}

// at is the centre of the rear wheel and s the number of pixels in one unit; y grows downwards, so
// the frame has negative heights. The pen scales too: with s = 190 it is 13.3 pixels wide, the
// wheels have a radius of 85.5 and their centres lie 247 apart.
void drawBicycle(QPainter &p, QPointF at, qreal s, const QColor &c)
{
    p.save();
    p.translate(at);
    p.scale(s, s);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF rear(0.0, 0.0), front(1.3, 0.0), crank(0.55, 0.0), seat(0.42, -0.62), head(1.12, -0.58);
    p.drawEllipse(rear, 0.45, 0.45);
    p.drawEllipse(front, 0.45, 0.45);
    // Three strokes in one path: the rear triangle, the line from seat over head to crank, and the
    // fork. Each moveTo() starts a new stroke without a joining line.
    QPainterPath frame;
    frame.moveTo(rear);
    frame.lineTo(crank);
    frame.lineTo(seat);
    frame.lineTo(rear);
    frame.moveTo(seat);
    frame.lineTo(head);
    frame.lineTo(crank);
    frame.moveTo(head);
    frame.lineTo(front);
    p.drawPath(frame);
    p.drawLine(seat, seat + QPointF(-0.04, -0.14));
    p.drawLine(QPointF(0.30, -0.78), QPointF(0.52, -0.78));
    p.drawLine(head, head + QPointF(-0.06, -0.2));
    p.drawLine(head + QPointF(-0.06, -0.2), head + QPointF(0.16, -0.24));
    p.restore();
}

// Everything follows the width. At 130 wide, m is 10.4: the screen ends 22.88 above the bottom
// edge, and the button covers 5.72 to 17.16, inside that strip. Pen and brush are left changed, so
// the next drawing must set its own.
void drawPhone(QPainter &p, const QRectF &r, const QColor &body, const QColor &screen)
{
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(r, r.width() * 0.14, r.width() * 0.14);
    const qreal m = r.width() * 0.08;
    p.setBrush(screen);
    p.drawRoundedRect(r.adjusted(m, m * 2.2, -m, -m * 2.2), m * 0.6, m * 0.6);
    p.setBrush(body.lighter(130));
    p.drawEllipse(QPointF(r.center().x(), r.bottom() - m * 1.1), m * 0.55, m * 0.55);
}

void drawLaptop(QPainter &p, const QRectF &screenBox, const QColor &body, const QColor &screen)
{
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(screenBox, 14, 14);
    const qreal m = screenBox.width() * 0.05;
    p.setBrush(screen);
    p.drawRect(screenBox.adjusted(m, m, -m, -m * 0.6));
    QPainterPath base;
    // The base has fixed pixel measures that do not follow the lid: it starts 6 below it, juts out
    // 40 on both sides at the top and 10 at the bottom, and is 34 high. Pen and brush stay changed
    // here as well.
    const qreal b = screenBox.bottom() + 6;
    base.moveTo(screenBox.left() - 40, b);
    base.lineTo(screenBox.right() + 40, b);
    base.lineTo(screenBox.right() + 10, b + 34);
    base.lineTo(screenBox.left() - 10, b + 34);
    base.closeSubpath();
    p.setBrush(body);
    p.drawPath(base);
}

// A small tag hanging by a string from anchor, as if labelling the object.
void drawHangingTag(QPainter &p, QPointF anchor, qreal scale, qreal angle)
{
    p.save();
    p.translate(anchor);
    // A positive angle swings the tag to the left on screen, a negative one to the right. The
    // string keeps its 40 pixels whatever the tag's scale.
    p.rotate(angle);
    p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 0), QPointF(0, 40));
    // The origin moves to the string's end, the quarter turn points the tag's tip upwards, and the
    // last shift puts the hole on the origin, so the tag hangs by its hole.
    p.translate(0, 40);
    p.rotate(90);
    p.translate(-0.27 * scale, -0.28 * scale);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(tagPath(scale));
    p.restore();
}

QImage makeBanner()
{
    const int w = 1536, h = 1024;
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0.0, QColor(0x1C, 0x8C, 0x96));
    sky.setColorAt(0.55, kTeal.darker(110));
    sky.setColorAt(1.0, kNavy);
    // This has to come first, since it covers the image's undefined pixels with opaque colour for
    // the translucent shapes to blend into.
    p.fillRect(img.rect(), sky);

    // Soft discs for depth.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawEllipse(QPointF(1260, 180), 420, 420);
    p.setBrush(QColor(255, 255, 255, 12));
    p.drawEllipse(QPointF(180, 930), 360, 360);
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawEllipse(QPointF(1000, 650), 330, 330);

    // The ground line the objects stand on.
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawRoundedRect(QRectF(620, 820, 860, 16), 8, 8);

    const QColor objects(0xF4, 0xF7, 0xF8);
    const QColor screens(0x1B, 0x5E, 0x74);
    drawLaptop(p, QRectF(700, 520, 360, 240), objects, screens);
    drawPhone(p, QRectF(1110, 560, 130, 250), objects, screens);
    drawBicycle(p, QPointF(1000, 330), 190, objects);
    // The anchor is a point on the saddle in the bicycle's own units, (0.47, -0.78), worked out
    // with the position and scale given above: about (1089, 182). Moving or resizing the bicycle
    // means changing it here too. The next two anchors are the top middles of laptop and phone,
    // 700 + 360 / 2 = 880 and 1110 + 130 / 2 = 1175.
    drawHangingTag(p, QPointF(1000 + 0.47 * 190, 330 - 0.78 * 190), 90, -10);
    drawHangingTag(p, QPointF(880, 520), 80, 15);
    drawHangingTag(p, QPointF(1175, 560), 70, -15);

    // The emblem, the name and the slogan on the left.
    drawEmblem(p, QRectF(110, 120, 150, 180));
    p.setPen(kWhite);
    p.setFont(boldFont(230));
    p.drawText(QPointF(96, 520), QStringLiteral("Nalu"));
    p.setFont(boldFont(40));
    p.setPen(QColor(0xE6, 0xF2, 0xF3));
    p.drawText(QPointF(110, 600), QStringLiteral("Rejestr Twojego mienia"));
    p.setBrush(kAccent);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(110, 640, 160, 12), 6, 6);

    p.setPen(kWhite);
    const QString slogan = QString::fromUtf8("Zapisz, co masz. Odzyskaj, co zginęło.");
    // Margins of 110 on both sides leave 1316 for the slogan, which never gets larger than 66.
    p.setFont(boldFont(fittedSize(slogan, true, w - 220, 66)));
    p.drawText(QPointF(110, 940), slogan);
    p.end();
    return img;
}

// Reports a failure and returns false instead of ending the program, so main() can still write the
// other pictures.
bool save(const QImage &img, const QString &path)
{
    if (img.save(path, "png", 0 /* smallest file */))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts and their metrics need a QGuiApplication, so it must exist before the first picture is
    // made.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: nalu_makeart <output folder>\n");
        return 2;
    }
    const QDir out(args.at(1));
    bool ok = save(makeLogo(), out.filePath(QStringLiteral("logo.png")));
    // save() stands left of && so that an earlier failure does not skip it. The banner is opaque
    // and drops its unused fourth byte; logo and icon keep their transparency.
    ok = save(makeBanner().convertToFormat(QImage::Format_RGB888), out.filePath(QStringLiteral("banner.png"))) && ok;
    ok = save(makeIcon(), out.filePath(QStringLiteral("nalu.png"))) && ok;
    // Exit codes: 0 when all three pictures were written, 1 when at least one failed, 2 above for
    // wrong arguments. The folder is not created here, so a missing one ends in 1.
    return ok ? 0 : 1;
}
