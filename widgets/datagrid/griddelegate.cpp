#include "widgets/datagrid/griddelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHashFunctions>
#include <QPaintEngine>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <memory>

namespace nalu_widgets_detail {

namespace {

// About eight pages of a two-column list; a name cell of 290 × 22 pixels is
// 25 KB.
constexpr qsizetype kKeptKilobytes = 8 * 1024;

} // namespace

GridDelegate::GridDelegate(QWidget *view) : QStyledItemDelegate(view), m_view(view)
{
    m_cells.setMaxCost(kKeptKilobytes);
}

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

void GridDelegate::forgetCells() const
{
    m_cells.clear();
}

void GridDelegate::setKeepsCells(bool keep)
{
    m_keep = keep;
    forgetCells();
}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    const bool focused = opt.state & QStyle::State_HasFocus;
    opt.state &= ~QStyle::State_HasFocus;
    if (!paintKept(painter, opt, index))
        QStyledItemDelegate::paint(painter, opt, index);
    if (focused) {
        painter->save();
        painter->setPen(QPen(Qt::red, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

bool GridDelegate::paintKept(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view fills a cell's row (the selection, alternate rows) and then
    // asks for the cell, on its viewport's background: an image holds all
    // three, so only a plain background of one colour can be put under it.
    const auto *view = qobject_cast<const QAbstractItemView *>(m_view);
    if (!m_keep || !view || option.widget != view || option.rect.isEmpty())
        return false;
    const QWidget *viewport = view->viewport();
    const QBrush background = viewport->palette().brush(viewport->backgroundRole());
    if (!viewport->autoFillBackground() || background.style() != Qt::SolidPattern || !background.isOpaque())
        return false;
    const QTransform &transform = painter->worldTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != qRound(transform.dx())
        || transform.dy() != qRound(transform.dy()) || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    QPaintDevice *device = painter->paintEngine() ? painter->paintEngine()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || painter->device()->devicePixelRatio() != 1.0)
        return false;
    const QImage::Format format = static_cast<QImage *>(device)->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;

    QStyleOptionViewItem shown(option);
    initStyleOption(&shown, index);
    if ((shown.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration))
        || shown.backgroundBrush.style() != Qt::NoBrush || shown.font != view->font())
        return false;
    // A new font or style draws every text anew.
    if (m_font != view->font() || m_style != view->style()) {
        m_cells.clear();
        m_font = view->font();
        m_style = view->style();
    }

    QPalette::ColorGroup group = (shown.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(shown.state & QStyle::State_Active))
        group = QPalette::Inactive;
    CellKey key;
    key.text = shown.text;
    key.size = shown.rect.size();
    key.state = int(shown.state);
    key.features = int(shown.features);
    key.alignment = int(shown.displayAlignment);
    key.elide = int(shown.textElideMode);
    key.direction = int(shown.direction) | (int(format) << 4);
    key.colours[0] = background.color().rgba();
    key.colours[1] = shown.palette.color(group, QPalette::Text).rgba();
    key.colours[2] = shown.palette.color(group, QPalette::HighlightedText).rgba();
    key.colours[3] = shown.palette.color(group, QPalette::Highlight).rgba();
    key.colours[4] = shown.palette.color(group, QPalette::AlternateBase).rgba();

    const QImage *kept = m_cells.object(key);
    if (!kept) {
        auto image = std::make_unique<QImage>(shown.rect.size(), format);
        image->fill(background.color());
        {
            QPainter cell(image.get());
            cell.setRenderHints(painter->renderHints());
            cell.setFont(painter->font());
            cell.setPen(painter->pen());
            QStyleOptionViewItem atOrigin(option);
            atOrigin.rect.moveTo(0, 0);
            view->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &atOrigin, &cell, view);
            QStyledItemDelegate::paint(&cell, atOrigin, index);
        }
        const qsizetype cost = std::max<qsizetype>(1, image->sizeInBytes() / 1024);
        kept = image.get();
        if (!m_cells.insert(key, image.release(), cost))
            return false;
    }
    painter->drawImage(shown.rect.topLeft(), *kept);
    return true;
}

} // namespace nalu_widgets_detail
