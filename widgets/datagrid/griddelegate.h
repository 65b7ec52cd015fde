#pragma once

// Part of DataGrid; not for use elsewhere.

#include <QStyledItemDelegate>

namespace nalu_widgets_detail {

// Draws the current cell's focus frame in red instead of the style's own.
class GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace nalu_widgets_detail
