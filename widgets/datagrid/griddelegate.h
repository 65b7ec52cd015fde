#pragma once

// Part of DataGrid; not for use elsewhere.

#include <QColor>
#include <QStyledItemDelegate>
#include <functional>

namespace nalu_widgets_detail {

// Draws the current cell's focus frame in red instead of the style's own.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The text colour of a row, or an invalid colour for the usual one.
    std::function<QColor(const QModelIndex &)> rowColour;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace nalu_widgets_detail
