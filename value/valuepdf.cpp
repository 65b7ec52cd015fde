/*
 * Lays a report out as a table on PDF pages in two passes. The first measures text with the PDF
 * writer's metrics and, instead of painting, stores drawing operations page by page while a
 * running position moves down the page. The second replays them, and as the page count is known by
 * then, each footer can be given it. Both passes look at the cancel flag as they go, and the
 * second reports its progress after each page. The same drawing code serves an open device and a
 * save to a path.
 */
#include "value/valuepdf.h"
#include "card/pdfpage.h"
#include "core/error.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <functional>
#include <vector>

namespace value {

namespace {

using card::mm;

// A kind's name longer than this many lines is cut, with an ellipsis: the
// table stays a table.
constexpr int kMaxKindLines = 4;
constexpr double kCellPaddingMm = 1.6;
// This width and the next are lower limits; compose() widens a column whose caption or amounts
// need more.
constexpr double kCountWidthMm = 24.0;
constexpr double kMinAmountWidthMm = 34.0;

using Op = std::function<void(QPainter &)>;

// In the units mm() returns. compose() must fill them in before a header or row is added; the four
// then add up to m_width.
struct Columns {
    double kind = 0, items = 0, withoutPrice = 0, amount = 0; // widths
};

// The lines of a kind's name, wrapped to width at word boundaries (anywhere
// in a word too long for it), at most kMaxKindLines, the last elided.
QStringList wrapped(const QString &text, const QFont &font, double width, QPaintDevice *device)
{
    QString plain = text;
    for (QChar &c : plain) {
        // Line breaks, tabs and other control characters become spaces one for one, so only the
        // width decides where a name wraps.
        if (c.unicode() < 32 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    QTextLayout layout(plain, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no text until it is given a width, so this must come before textStart() and
        // textLength() are used for the result.
        line.setLineWidth(width);
        // With a limit of 4, three lines are taken as wrapped and the fourth gets all the text
        // that is left, cut with an ellipsis only if it is too wide.
        if (lines.size() == kMaxKindLines - 1) {
            const QFontMetricsF metrics(font, device);
            lines << metrics.elidedText(plain.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << plain.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // The result always has at least one line, so a row without a name still has the height for
    // its numbers.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// Keeps the report and the control by reference and the writer by pointer, so all three must
// outlive it. compose() has to run before paint(), which only replays what has been stored.
class Composer {
public:
    Composer(QPdfWriter *writer, const Report &report, const QDateTime &madeAt, const nalu::WorkControl &control)
        : m_writer(writer), m_report(report), m_madeAt(madeAt), m_control(control)
    {
        m_left = mm(card::kMarginMm);
        m_width = mm(card::kPageWidthMm - 2 * card::kMarginMm);
        m_bottom = mm(card::kPageHeightMm - card::kBottomMm);
    }

    void compose();
    void paint(QPainter &painter) const;

private:
    // Goes to the last page, so newPage() must have run at least once.
    void add(Op op) { m_pages.back().push_back(std::move(op)); }
    void newPage();
    void titleBlock();
    void tableHeader();
    void row(const QString &kind, const QString &items, const QString &withoutPrice, const QString &amount, bool total);
    void paragraph(const QString &text, const QFont &font);

    QPdfWriter *m_writer;
    const Report &m_report;
    QDateTime m_madeAt;
    const nalu::WorkControl &m_control;
    Columns m_columns;
    std::vector<std::vector<Op>> m_pages;
    // m_y is where the next block starts; each block moves it down by its own height when it is
    // added, not when it is painted.
    double m_left = 0, m_width = 0, m_bottom = 0, m_y = 0;
};

void Composer::newPage()
{
    m_pages.emplace_back();
    m_y = mm(card::kTopMm);
    // The first page gets its heading from titleBlock().
    if (m_pages.size() == 1)
        return;
    // Later pages say what they continue.
    const QFont font = card::sansFont(8);
    const QFontMetricsF metrics(font, m_writer);
    const QString text = QStringLiteral("%1 (ciąg dalszy)").arg(titleText());
    // Copied into locals because the operation runs much later: using the members inside it would
    // capture this, and m_y would have its final value by then.
    const double top = m_y, left = m_left, width = m_width;
    add([=](QPainter &painter) {
        painter.setPen(Qt::black);
        painter.setFont(font);
        painter.drawText(QRectF(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop, text);
        painter.setPen(QPen(Qt::black, mm(0.2)));
        painter.drawLine(QPointF(left, top + metrics.height() + mm(1)), QPointF(left + width, top + metrics.height() + mm(1)));
    });
    m_y = top + metrics.height() + mm(5);
}

void Composer::titleBlock()
{
    const QFont big = card::sansFont(19, true);
    const QFont small = card::sansFont(9.5);
    const QFontMetricsF bigMetrics(big, m_writer);
    const QFontMetricsF smallMetrics(small, m_writer);
    const QString made = QStringLiteral("Sporządzono: %1").arg(m_madeAt.toString(QStringLiteral("dd.MM.yyyy, HH:mm")));
    const double top = m_y, left = m_left, width = m_width;
    // The title's line is 1.15 times the font's height; the scope and the date share the line
    // below it, one at each end.
    const double infoTop = top + bigMetrics.height() * 1.15;
    add([=](QPainter &painter) {
        painter.setPen(Qt::black);
        painter.setFont(big);
        painter.drawText(QRectF(left, top, width, bigMetrics.height() * 1.15), Qt::AlignLeft | Qt::AlignVCenter,
                         titleText());
        painter.setFont(small);
        const QRectF info(left, infoTop, width, smallMetrics.height());
        painter.drawText(info, Qt::AlignLeft | Qt::AlignTop, scopeText());
        painter.drawText(info, Qt::AlignRight | Qt::AlignTop, made);
        const double rule = infoTop + smallMetrics.height() + mm(1.5);
        painter.setPen(QPen(Qt::black, mm(0.7)));
        painter.drawLine(QPointF(left, rule), QPointF(left + width, rule));
    });
    // The rule lies 1.5 mm below the text, which leaves 6.5 mm before the next block.
    m_y = infoTop + smallMetrics.height() + mm(8);
}

// Adds the grey caption row at the current position without checking for room; it is called where
// a table starts, after the title or at the top of a new page.
void Composer::tableHeader()
{
    const QStringList titles = columnTitles();
    const QFont font = card::sansFont(9.5, true);
    const double pad = mm(kCellPaddingMm);
    const double height = QFontMetricsF(font, m_writer).height() + 2 * pad;
    const double top = m_y, left = m_left, width = m_width;
    const Columns c = m_columns;
    add([=](QPainter &painter) {
        painter.fillRect(QRectF(left, top, width, height), QColor(0xE6, 0xE6, 0xE6));
        painter.setPen(Qt::black);
        painter.setFont(font);
        double x = left;
        // The captions must come in this same order, at least four of them.
        const double widths[] = {c.kind, c.items, c.withoutPrice, c.amount};
        for (int i = 0; i < 4; ++i) {
            const QRectF cell(x + pad, top, widths[i] - 2 * pad, height);
            painter.drawText(cell, (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, titles[i]);
            x += widths[i];
        }
        painter.setPen(QPen(Qt::black, mm(0.35)));
        painter.drawLine(QPointF(left, top + height), QPointF(left + width, top + height));
    });
    m_y += height;
}

void Composer::row(const QString &kind, const QString &items, const QString &withoutPrice, const QString &amount,
                   bool total)
{
    const QFont font = card::sansFont(total ? 10.5 : 10, total);
    const QFontMetricsF metrics(font, m_writer);
    const double pad = mm(kCellPaddingMm);
    // Wrapped to the column less the padding on both sides, with the font that paints it, so the
    // height worked out here fits the drawn lines.
    const QStringList kindLines = wrapped(kind, font, m_columns.kind - 2 * pad, m_writer);
    const double height = kindLines.size() * metrics.lineSpacing() + 2 * pad;
    // Checked for the whole row before anything is stored, so a row is not split between pages;
    // one that ends exactly at m_bottom still stays. The total is treated the same way and may
    // stand alone under a repeated header.
    if (m_y + height > m_bottom) {
        newPage();
        tableHeader();
    }
    const double top = m_y, left = m_left, width = m_width;
    const Columns c = m_columns;
    add([=](QPainter &painter) {
        painter.setPen(Qt::black);
        painter.setFont(font);
        // Text drawn at a point has its baseline there, so the ascent is added to the top of each
        // line.
        for (int i = 0; i < kindLines.size(); ++i)
            painter.drawText(QPointF(left + pad, top + pad + i * metrics.lineSpacing() + metrics.ascent()), kindLines[i]);
        // Numbers stand on the first line, flush right, so that the digits
        // of one column line up.
        const double baseline = top + pad + metrics.ascent();
        const QString texts[] = {items, withoutPrice, amount};
        const double widths[] = {c.items, c.withoutPrice, c.amount};
        double x = left + c.kind;
        for (int i = 0; i < 3; ++i) {
            // x is now the column's right edge. With an edge at 500, a padding of 10 and a text 60
            // wide, the text starts at 430.
            x += widths[i];
            painter.drawText(QPointF(x - pad - metrics.horizontalAdvance(texts[i]), baseline), texts[i]);
        }
        // The total stands under a heavy rule; a kind's row over a hairline.
        if (total) {
            painter.setPen(QPen(Qt::black, mm(0.5)));
            painter.drawLine(QPointF(left, top), QPointF(left + width, top));
        } else {
            painter.setPen(QPen(QColor(0x90, 0x90, 0x90), mm(0.1)));
            painter.drawLine(QPointF(left, top + height), QPointF(left + width, top + height));
        }
    });
    m_y += height;
}

void Composer::paragraph(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font, m_writer);
    // The nearly endless height lets the text wrap at m_width alone, and the result tells how tall
    // it becomes.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, m_width, 1e9), Qt::TextWordWrap, text);
    // A paragraph that does not fit in the rest of the page moves to the next one whole.
    if (m_y + bounds.height() > m_bottom)
        newPage();
    const QRectF area(m_left, m_y, m_width, bounds.height());
    add([=](QPainter &painter) {
        painter.setPen(Qt::black);
        painter.setFont(font);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    });
    m_y += bounds.height() + mm(2.5);
}

// Fills m_pages from the report. The column widths are settled before the first header, since
// every header and row copies them; without items there is no table, and the first paragraph
// follows the title in bold.
void Composer::compose()
{
    m_pages.clear();
    newPage();
    titleBlock();
    if (m_report.items > 0) {
        // The amounts take the room their widest needs; the kind the rest.
        const QFontMetricsF bold(card::sansFont(10.5, true), m_writer);
        double amountWidth = mm(kMinAmountWidthMm);
        // Measured in the total's bold 10.5 point font, though these rows are painted in plain 10
        // point, so one width serves both. The extra is 2 * 1.6 + 2 = 5.2 mm: the padding on both
        // sides and 2 mm to spare.
        for (const Row &r : m_report.rows)
            amountWidth = qMax(amountWidth, bold.horizontalAdvance(r.amount) + mm(2 * kCellPaddingMm + 2));
        amountWidth = qMax(amountWidth, bold.horizontalAdvance(m_report.total) + mm(2 * kCellPaddingMm + 2));
        // A count column is as wide as its caption needs.
        const QFontMetricsF caption(card::sansFont(9.5, true), m_writer);
        const QStringList titles = columnTitles();
        const double padding = mm(2 * kCellPaddingMm + 2);
        m_columns.items = qMax(mm(kCountWidthMm), caption.horizontalAdvance(titles[1]) + padding);
        m_columns.withoutPrice = qMax(mm(kCountWidthMm), caption.horizontalAdvance(titles[2]) + padding);
        amountWidth = qMax(amountWidth, caption.horizontalAdvance(titles[3]) + padding);
        // At most half the table, so that long amounts cannot take the whole width from the kind's
        // name.
        m_columns.amount = qMin(amountWidth, m_width / 2);
        m_columns.kind = m_width - m_columns.items - m_columns.withoutPrice - m_columns.amount;
        tableHeader();
        for (const Row &r : m_report.rows) {
            m_control.stopIfCancelled();
            row(r.kind, QString::number(r.items), QString::number(r.withoutPrice), r.amount, false);
        }
        row(totalLabel(), QString::number(m_report.items), QString::number(m_report.withoutPrice), m_report.total,
            true);
        m_y += mm(6);
    }
    paragraph(withoutPriceText(m_report), card::sansFont(10.5, m_report.items == 0));
    paragraph(exclusionText(), card::sansFont(9));
}

void Composer::paint(QPainter &painter) const
{
    for (size_t page = 0; page < m_pages.size(); ++page) {
        // The writer already has its first page open when painting begins; asking for one there
        // would leave a blank page in front.
        if (page > 0)
            m_writer->newPage();
        for (const Op &op : m_pages[page]) {
            m_control.stopIfCancelled();
            op(painter);
        }
        card::paintFooter(painter, m_writer, int(page) + 1, int(m_pages.size()));
        // Counts finished pages: with three pages it reports 1, 2 and 3 of 3.
        m_control.report(qint64(page) + 1, qint64(m_pages.size()));
    }
}

} // namespace

void writeReportPdf(const Report &report, QIODevice *device, const QDateTime &madeAt,
                    const nalu::WorkControl &control)
{
    QPdfWriter writer(device);
    // Done before begin(), which opens the first page with the settings the writer has by then,
    // and before compose(), whose measurements depend on the writer.
    card::setUpWriter(writer, titleText());
    QPainter painter;
    if (!painter.begin(&writer))
        throw nalu::Error(QStringLiteral("Nie można utworzyć dokumentu PDF."));
    Composer composer(&writer, report, madeAt, control);
    composer.compose();
    composer.paint(painter);
    // Ends the document while the writer still exists. If composing or painting throws, the
    // painter's destructor does this, and it runs before the writer's because the painter was
    // declared later.
    painter.end();
}

QString saveFailedText(const QString &path, const QString &reason)
{
    // Both values go in with one call, so a path that itself contains %2 is not mistaken for the
    // place of the reason.
    return QStringLiteral("Nie udało się zapisać zestawienia %1: %2").arg(path, reason);
}

void saveReportPdf(const Report &report, const QString &target, const QDateTime &madeAt,
                   const nalu::WorkControl &control)
{
    // card::savePdf() supplies the device to draw on; the callback uses the arguments of this call
    // by reference.
    card::savePdf(
        target, [&](QIODevice *device) { writeReportPdf(report, device, madeAt, control); }, saveFailedText);
}

QString proposedFileName(const QDate &day)
{
    // The ISO form puts the year first, so the files sort by day. An invalid date gives an empty
    // text and leaves the name without a day.
    return QStringLiteral("wartość-mienia-%1.pdf").arg(day.toString(Qt::ISODate));
}

} // namespace value
