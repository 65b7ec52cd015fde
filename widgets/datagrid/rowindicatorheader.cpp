/*
 * Draws a vertical header of fixed width with a small triangle at one row. The row is set from
 * outside through setCurrentRow, and paintSection compares each section with it; the initial -1
 * matches none.
 */
#include "widgets/datagrid/rowindicatorheader.h"

#include <QPainter>
#include <QPainterPath>

namespace nalu_widgets_detail {

RowIndicatorHeader::RowIndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    setMinimumWidth(Width);
    setMaximumWidth(Width);
}

void RowIndicatorHeader::setCurrentRow(int row)
{
    if (row == m_currentRow)
        return;
    m_currentRow = row;
    // Repaints the whole header, since the old marker must vanish as the new one appears.
    viewport()->update();
}

QSize RowIndicatorHeader::sizeHint() const
{
    // The base class asks every one of up to 200 sections for its size; the
    // width here never depends on the rows.
    return QSize(Width, defaultSectionSize());
}

void RowIndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The pen, brush and antialiasing set below must not carry over to the next section.
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (logicalIndex == m_currentRow) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::black);
        // For a row at top 0 and 22 high, cy is 10.5, so the triangle spans 6 to 15 vertically and
        // 4.5 to 9.5 across.
        const qreal cy = rect.center().y() + 0.5;
        const qreal x = rect.left() + 4.5;
        QPainterPath triangle;
        triangle.moveTo(x, cy - 4.5);
        triangle.lineTo(x + 5, cy);
        triangle.lineTo(x, cy + 4.5);
        triangle.closeSubpath();
        painter->drawPath(triangle);
    }
    painter->restore();
}

} // namespace nalu_widgets_detail
