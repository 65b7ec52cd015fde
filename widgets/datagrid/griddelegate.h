#pragma once

// Part of DataGrid; not for use elsewhere.

#include <QCache>
#include <QColor>
#include <QFont>
#include <QHashFunctions>
#include <QImage>
#include <QPalette>
#include <QStyledItemDelegate>
#include <algorithm>
#include <functional>
#include <iterator>

namespace nalu_widgets_detail {

// Draws the current cell's focus frame in red instead of the style's own.
//
// A cell of plain text is drawn once by the style into an image and the image
// is copied on later paints: shaping and eliding a text costs far more than
// copying its pixels, and the same names come back on every keystroke of a
// search. An image is found by everything that decides its pixels (the text,
// the cell's size, its state, colours and font), so a changed text, width,
// colour or font is drawn anew; what the style would draw otherwise (an icon,
// a check box, a background of the model's) is never kept.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(QWidget *view);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The text colour of a row, or an invalid colour for the usual one.
    std::function<QColor(const QModelIndex &)> rowColour;

    // Drops the kept images (the style, the palette or the font changed).
    void forgetCells() const;
    // Off: every cell is drawn by the style, as the kept images must show it.
    void setKeepsCells(bool keep);
    int keptCells() const { return m_cells.count(); }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    struct CellKey {
        QString text;
        QSize size;
        int state = 0;
        int features = 0;
        int alignment = 0;
        int elide = 0;
        int direction = 0;
        QRgb colours[5] = {};
        friend bool operator==(const CellKey &a, const CellKey &b)
        {
            return a.size == b.size && a.state == b.state && a.features == b.features && a.alignment == b.alignment
                && a.elide == b.elide && a.direction == b.direction
                && std::equal(std::begin(a.colours), std::end(a.colours), std::begin(b.colours)) && a.text == b.text;
        }
        friend size_t qHash(const CellKey &key, size_t seed)
        {
            return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.state, key.features,
                              key.colours[0], key.colours[1], key.colours[2], key.colours[3], key.colours[4]);
        }
    };

    bool paintKept(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QWidget *m_view;
    bool m_keep = true;
    mutable QFont m_font;
    mutable const QStyle *m_style = nullptr;
    mutable QCache<CellKey, QImage> m_cells;
};

} // namespace nalu_widgets_detail
