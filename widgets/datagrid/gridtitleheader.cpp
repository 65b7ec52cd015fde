/*
 * Reserves a strip below the column titles and keeps a row of combo boxes aligned with the columns
 * in it. sizeHint adds the strip's height, paintSection keeps the titles out of it, and
 * positionCombos places the boxes. Section changes and viewport resizes lead back to
 * positionCombos, which reads the current geometry afresh each time.
 */
#include "widgets/datagrid/gridtitleheader.h"
#include "widgets/datagrid/quickfiltercombo.h"

#include <QEvent>
#include <QPainter>

namespace nalu_widgets_detail {

GridTitleHeader::GridTitleHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    connect(this, &QHeaderView::sectionResized, this, &GridTitleHeader::positionCombos);
    connect(this, &QHeaderView::sectionMoved, this, &GridTitleHeader::positionCombos);
    connect(this, &QHeaderView::sectionCountChanged, this, &GridTitleHeader::positionCombos);
    connect(this, &QHeaderView::geometriesChanged, this, &GridTitleHeader::positionCombos);
}

void GridTitleHeader::setFilterRowHeight(int height)
{
    m_filterHeight = height;
    updateGeometry();
    viewport()->update();
    positionCombos();
}

void GridTitleHeader::setCombos(const QVector<QuickFilterCombo *> &combos)
{
    // A box's index is its column's logical index, so it follows the column when that is moved.
    // These are plain pointers used at every repositioning: replace the list before deleting a
    // box.
    m_combos = combos;
    positionCombos();
}

void GridTitleHeader::positionCombos()
{
    // The strip sits at the bottom: a viewport 44 high with a strip of 20 puts the boxes at 24.
    const int top = viewport()->height() - m_filterHeight;
    for (int logical = 0; logical < m_combos.size(); ++logical) {
        QuickFilterCombo *combo = m_combos.at(logical);
        // Hiding a column reports its new size of 0 before it counts as hidden.
        if (m_filterHeight <= 0 || logical >= count() || isSectionHidden(logical)
            || sectionSize(logical) <= 0) {
            combo->hide();
            continue;
        }
        combo->setGeometry(sectionViewportPosition(logical), top, sectionSize(logical),
                           m_filterHeight);
        combo->show();
    }
}

int GridTitleHeader::titleWidth(int logicalIndex) const
{
    // This is the width the title needs, whatever the column's present width.
    return sectionSizeFromContents(logicalIndex).width();
}

QSize GridTitleHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.rheight() += m_filterHeight;
    return size;
}

void GridTitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    QRect title(rect);
    title.setHeight(rect.height() - m_filterHeight);
    QHeaderView::paintSection(painter, title, logicalIndex);
}

bool GridTitleHeader::viewportEvent(QEvent *event)
{
    // The base class goes first, so the boxes are placed after its own handling of the resize.
    const bool result = QHeaderView::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        positionCombos();
    return result;
}

} // namespace nalu_widgets_detail
