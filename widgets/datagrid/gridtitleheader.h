#pragma once

// Part of DataGrid; not for use elsewhere.

#include <QHeaderView>
#include <QVector>

namespace nalu_widgets_detail {

class QuickFilterCombo;

// Column titles, with room for the quick-filter row underneath when it is on.
// The combo boxes live on the header's viewport, so they scroll with it.
class GridTitleHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridTitleHeader(QWidget *parent);

    void setFilterRowHeight(int height);
    int filterRowHeight() const { return m_filterHeight; }
    void setCombos(const QVector<QuickFilterCombo *> &combos);
    const QVector<QuickFilterCombo *> &combos() const { return m_combos; }
    void positionCombos();
    int titleWidth(int logicalIndex) const;

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    bool viewportEvent(QEvent *event) override;

private:
    QVector<QuickFilterCombo *> m_combos;
    int m_filterHeight = 0;
};

} // namespace nalu_widgets_detail
