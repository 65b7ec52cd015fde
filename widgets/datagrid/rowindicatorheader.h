#pragma once

// Part of DataGrid; not for use elsewhere.

#include <QHeaderView>

namespace nalu_widgets_detail {

// Narrow row-indicator column: no numbers, just a marker at the current row.
class RowIndicatorHeader : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int Width = 14;

    explicit RowIndicatorHeader(QWidget *parent);
    void setCurrentRow(int row);
    int currentRow() const { return m_currentRow; }

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    int m_currentRow = -1;
};

} // namespace nalu_widgets_detail
