#include "widgets/datagrid/griddelegate.h"

#include <QPainter>

namespace nalu_widgets_detail {

void GridDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (rowColour) {
        const QColor colour = rowColour(index);
        if (colour.isValid()) {
            option->palette.setColor(QPalette::Text, colour);
            // On the selection's background a pale tint of it stays readable.
            option->palette.setColor(QPalette::HighlightedText,
                                     QColor::fromHsv(colour.hsvHue(), 60, 255));
        }
    }
    // A cell shows a few dozen characters; eliding a text of hundreds of
    // thousands lays all of them out on every paint. The part cut off could
    // never be shown in the cell anyway.
    constexpr qsizetype kLongestShown = 4096;
    if (option->text.size() > kLongestShown)
        option->text.truncate(option->text.at(kLongestShown - 1).isHighSurrogate() ? kLongestShown - 1 : kLongestShown);
}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    const bool focused = opt.state & QStyle::State_HasFocus;
    opt.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, opt, index);
    if (focused) {
        painter->save();
        painter->setPen(QPen(Qt::red, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

} // namespace nalu_widgets_detail
