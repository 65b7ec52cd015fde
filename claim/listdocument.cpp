/*
 * Lays out a printed list first and paints it afterwards. The block methods measure their text or
 * picture, ask keep() for room, record painting closures for the current page and move m_y down;
 * finish() replays the closures page by page. The delay is needed because the footer shows the
 * number of pages, known only once the last block is placed. Blocks appear in the order of the
 * calls, and finish() comes last.
 */
#include "claim/listdocument.h"
#include "card/pdfpage.h"
#include "core/error.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

namespace claim {

namespace {

constexpr double kLabelWidthMm = 42.0;

} // namespace

using card::mm;

// Works on a copy and swaps characters one for one, so the length stays the same: "A\r\nB" becomes
// "A", two spaces and "B".
QString plainLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (c.unicode() < 32 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

ListDocument::ListDocument(QPdfWriter *writer) : m_writer(writer)
{
    m_left = mm(card::kMarginMm);
    m_width = mm(card::kPageWidthMm - 2 * card::kMarginMm);
    m_bottom = mm(card::kPageHeightMm - card::kBottomMm);
    newPage();
}

ListDocument::~ListDocument() = default;

void ListDocument::newPage()
{
    m_pages.emplace_back();
    m_y = mm(card::kTopMm);
    m_pageTop = m_y;
}

// Starts a new page when a block of this height would cross the bottom margin. The second
// condition keeps a block taller than a page on the fresh page, so no blank page is left before
// it.
void ListDocument::keep(double height)
{
    if (m_y + height > m_bottom && m_y > m_pageTop + 1)
        newPage();
}

// Measures against m_writer, so line heights match the PDF's resolution. Lines all sit at (0, 0),
// because the painting code gives each one its own point.
std::shared_ptr<QTextLayout> ListDocument::layoutText(const QString &text, const QFont &font, double width) const
{
    auto layout = std::make_shared<QTextLayout>(text, font, m_writer);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

void ListDocument::flow(const std::shared_ptr<QTextLayout> &layout, double x)
{
    for (int i = 0; i < layout->lineCount(); ++i) {
        const double height = layout->lineAt(i).height();
        keep(height);
        // Taken after keep(), which may have moved m_y to the top of a new page; the line is
        // recorded on that page. The closure shares ownership of the layout, which has to live
        // until finish().
        const QPointF at(x, m_y);
        m_pages.back().push_back([layout, i, at](QPainter &painter) {
            painter.setPen(Qt::black);
            layout->lineAt(i).draw(&painter, at);
        });
        m_y += height;
    }
}

void ListDocument::title(const QString &text, const QString &subtitle)
{
    flow(layoutText(text, card::sansFont(17, true), m_width), m_left);
    m_y += mm(1);
    flow(layoutText(subtitle, card::sansFont(9.5), m_width), m_left);
    const double rule = m_y + mm(1.5), left = m_left, width = m_width;
    m_pages.back().push_back([=](QPainter &painter) {
        painter.setPen(QPen(Qt::black, mm(0.7)));
        painter.drawLine(QPointF(left, rule), QPointF(left + width, rule));
    });
    m_y = rule + mm(5);
}

void ListDocument::heading(const QString &text, double keepBelow)
{
    const QFont font = card::sansFont(11, true);
    const auto layout = layoutText(plainLine(text), font, m_width - mm(4));
    double height = mm(2);
    for (int i = 0; i < layout->lineCount(); ++i)
        height += layout->lineAt(i).height();
    // keepBelow counts towards the room asked for but not towards m_y, so the bar moves to the
    // next page with the block that follows instead of standing alone at the bottom.
    keep(height + keepBelow);
    const double top = m_y, left = m_left, width = m_width;
    m_pages.back().push_back([=](QPainter &painter) {
        painter.fillRect(QRectF(left, top, width, height), QColor(0xE6, 0xE6, 0xE6));
        painter.setPen(Qt::black);
        double y = top + mm(1);
        for (int i = 0; i < layout->lineCount(); ++i) {
            layout->lineAt(i).draw(&painter, QPointF(left + mm(2), y));
            y += layout->lineAt(i).height();
        }
    });
    m_y += height + mm(2.5);
}

void ListDocument::row(const QString &label, const QString &value, const QFont &valueFont)
{
    const double labelWidth = mm(kLabelWidthMm);
    const auto valueLayout = layoutText(value, valueFont, m_width - labelWidth - mm(2));
    const auto labelLayout = layoutText(label, card::sansFont(9, true), labelWidth - mm(3));
    const double first = valueLayout->lineCount() > 0 ? valueLayout->lineAt(0).height() : 0;
    // The taller of the two first lines decides, so the label and the start of its value land on
    // the same page.
    keep(qMax(first, labelLayout->lineCount() > 0 ? labelLayout->lineAt(0).height() : 0));
    const double top = m_y, left = m_left;
    m_pages.back().push_back([=](QPainter &painter) {
        painter.setPen(Qt::black);
        double y = top;
        for (int i = 0; i < labelLayout->lineCount(); ++i) {
            labelLayout->lineAt(i).draw(&painter, QPointF(left + mm(2), y));
            y += labelLayout->lineAt(i).height();
        }
    });
    double labelHeight = 0;
    for (int i = 0; i < labelLayout->lineCount(); ++i)
        labelHeight += labelLayout->lineAt(i).height();
    flow(valueLayout, m_left + labelWidth);
    m_y = qMax(m_y, top + labelHeight) + mm(1.2);
}

void ListDocument::paragraph(const QString &text, const QFont &font)
{
    flow(layoutText(text, font, m_width - mm(4)), m_left + mm(2));
    m_y += mm(1);
}

void ListDocument::picture(const QImage &image, double widthMm, double heightMm)
{
    if (image.isNull())
        return;
    // Fits the box without distortion: an image of 1600 by 1200 pixels in a box of 80 by 80 mm
    // prints at 80 by 60 mm.
    const QSizeF printed = QSizeF(image.size()).scaled(QSizeF(mm(widthMm), mm(heightMm)), Qt::KeepAspectRatio);
    keep(printed.height());
    const QRectF target(m_left + mm(2), m_y, printed.width(), printed.height());
    m_pages.back().push_back([=](QPainter &painter) {
        painter.drawImage(target, image);
        painter.setPen(QPen(Qt::black, mm(0.15)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(target);
    });
    m_y += printed.height() + mm(2);
}

void ListDocument::space(double millimetres)
{
    m_y = qMin(m_y + mm(millimetres), m_bottom);
}

void ListDocument::finish()
{
    QPainter painter;
    if (!painter.begin(m_writer))
        throw nalu::Error(QStringLiteral("Nie można utworzyć dokumentu PDF."));
    for (size_t page = 0; page < m_pages.size(); ++page) {
        // The writer is already on its first page after begin(), so three pages need two calls.
        if (page > 0)
            m_writer->newPage();
        for (const Op &op : m_pages[page])
            op(painter);
        card::paintFooter(painter, m_writer, int(page) + 1, int(m_pages.size()));
    }
    painter.end();
}

} // namespace claim
