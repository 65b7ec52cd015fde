/*
 * Shows a table model as a list of whole rows with finding, column choice and two sets of filters,
 * and reports the current row by its number in the source model. With no condition set the view
 * shows the source itself, otherwise the proxy, so view rows must be translated while the proxy is
 * in. applyFilters() makes that switch from conditions kept per source column. m_quiet holds back
 * row notices during rebuilds, the removal flags put them off until the rows are gone, and
 * m_lastRow keeps an unchanged row from being reported again.
 */
#include "widgets/datagrid/datagrid.h"
#include "widgets/datagrid/columnchooser.h"
#include "widgets/datagrid/filterdialog.h"
#include "widgets/datagrid/finddialog.h"
#include "widgets/datagrid/griddelegate.h"
#include "widgets/datagrid/gridfilterproxy.h"
#include "widgets/datagrid/gridtitleheader.h"
#include "widgets/datagrid/quickfiltercombo.h"
#include "widgets/datagrid/rowindicatorheader.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>

using namespace nalu_widgets_detail;

namespace {

// Fewer lines than the raster engine hands to its thread pool at once.
constexpr int kScrollBarBand = 80;

// The vertical scroll bar, painted in bands. Qt's raster engine splits a fill
// of more than 96 lines across its GUI thread pool and waits for those
// threads; the style fills the whole groove with gradients, so every repaint
// of a 440-pixel bar (after each keystroke that changes the number of rows)
// waited for the pool, milliseconds on a busy machine. Clipped to a band, a
// fill stays on this thread; the pixels are the style's own. While the mouse
// is over the bar or a button is down, the bar paints itself as usual, with
// the part under the mouse or pressed shown as such; so does a bar that a
// style fades in and out.
class BandedScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // In these cases the look of the bar depends on the mouse or on a running fade, which the
        // banded drawing below leaves out.
        if (orientation() != Qt::Vertical || underMouse() || isSliderDown()
            || QGuiApplication::mouseButtons() != Qt::NoButton
            || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
            QScrollBar::paintEvent(event);
            return;
        }
        QPainter painter(this);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        // No part is marked as active, which suits a bar that the mouse is not touching.
        option.activeSubControls = QStyle::SC_None;
        const QRect area = event->rect();
        for (int top = area.top(); top <= area.bottom(); top += kScrollBarBand) {
            // Each pass draws the whole control and the clip lets one band through. A damaged area
            // 200 lines high is done in bands of 80, 80 and 40.
            painter.setClipRect(QRect(area.left(), top, area.width(), qMin(kScrollBarBand, area.bottom() - top + 1)));
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        }
    }
};

} // namespace

DataGrid::DataGrid(QWidget *parent) : QTableView(parent)
{
    // The bar has to be replaced before the connections below, which are made to whatever
    // verticalScrollBar() returns at that moment.
    setVerticalScrollBar(new BandedScrollBar(Qt::Vertical));
    // The view's own connections went with the scroll bar it replaced.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &DataGrid::verticalScrollbarAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DataGrid::verticalScrollbarValueChanged);
    m_delegate = new GridDelegate(this);
    setItemDelegate(m_delegate);
    // The proxy is given cellText(), the same text that findNext() and the quick-filter lists work
    // with, so what is found, offered and filtered agrees.
    m_proxy = new GridFilterProxy([this](const QModelIndex &index) { return cellText(index); },
                                  this);

    m_titleHeader = new GridTitleHeader(this);
    setHorizontalHeader(m_titleHeader);
    m_titleHeader->setDefaultAlignment(Qt::AlignCenter);
    // Clicking a title doesn't sort: the rows keep the order of the model. Titles can still be
    // dragged, so the order on screen may differ from the logical column numbers.
    m_titleHeader->setSectionsClickable(false);
    m_titleHeader->setSectionsMovable(true);
    m_titleHeader->setHighlightSections(false);
    m_titleHeader->setSectionResizeMode(QHeaderView::Interactive);
    m_titleHeader->setSortIndicatorShown(false);

    m_rowHeader = new RowIndicatorHeader(this);
    setVerticalHeader(m_rowHeader);
    m_rowHeader->setMinimumSectionSize(8);
    m_rowHeader->setDefaultSectionSize(RowHeight);
    m_rowHeader->setSectionResizeMode(QHeaderView::Fixed);
    m_rowHeader->setHighlightSections(false);

    setSortingEnabled(false);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Ctrl and Shift select several rows for the commands on many items; the
    // current row stays the one the rest of the window follows.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // The grid takes the window's background colour. The highlight colours of the active state are
    // copied to the inactive one, so the selected row looks the same when the window is not
    // active.
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, pal.color(group, QPalette::Window));
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    // This can send a palette change straight to changeEvent(), which uses m_delegate, so the
    // delegate has to exist by now.
    setPalette(pal);

    // The quick-filter boxes are separate widgets over the header and don't scroll with its
    // sections, so they are placed anew at each horizontal move.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_titleHeader,
            &GridTitleHeader::positionCombos);

    markScrollBarsOpaque();
    setReadOnly(false);
}

DataGrid::~DataGrid()
{
    // Signals that arrive while the base classes tear down must not reach
    // this half-destroyed object.
    for (const auto &c : std::as_const(m_sourceConnections))
        disconnect(c);
    for (const auto &c : std::as_const(m_viewConnections))
        disconnect(c);
}

QAbstractItemModel *DataGrid::sourceModel() const
{
    return m_source.data();
}

// Starts afresh with another model, or with none when model is null: both sets of filters are
// dropped, the view shows the model directly and the first row becomes current. The row is
// reported even if its number is the same as before, because it belongs to a different model.
void DataGrid::setSourceModel(QAbstractItemModel *model)
{
    for (const auto &c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();

    m_source = model;
    const int columns = model ? model->columnCount() : 0;
    m_dialogKinds = QVector<FilterCondition>(columns, FilterCondition::None);
    m_dialogValues = QVector<QString>(columns);
    m_quickKinds = QVector<FilterCondition>(columns, FilterCondition::None);
    m_quickValues = QVector<QString>(columns);

    // The steps below move the cursor through states of no interest to listeners; the one notice
    // at the end replaces theirs.
    m_quiet = true;
    // The view gets the new model before the proxy lets go of the old one, so the proxy is not on
    // show while it is emptied.
    installViewModel(model, false);
    if (m_proxy->sourceModel())
        m_proxy->setSourceModel(nullptr);
    m_proxy->setConditions({});
    rebuildQuickFilterCombos();
    connectSource();
    makeFirstRowCurrent();
    m_quiet = false;
    m_lastRow = currentSourceRow();
    emit currentSourceRowChanged(m_lastRow);
}

// Follows the source model itself, besides the model on show. A row inserted where the filter
// hides it leaves the view unchanged, yet can move the current record from source row 5 to 6, and
// that has to be reported.
void DataGrid::connectSource()
{
    if (!m_source)
        return;
    // Only marks the value lists as out of date; scanning the model waits until a list is opened,
    // so frequent changes stay cheap.
    auto stale = [this] { m_quickValuesStale.fill(true); };
    auto followRows = [this, stale] {
        stale();
        // During a removal the handler in installViewModel() reports the row instead, once it has
        // cleared the flag.
        if (!m_quiet && !m_removingRows)
            notifyCurrentRow();
    };
    auto columnsChanged = [this] {
        const int columns = m_source->columnCount();
        m_dialogKinds.resize(columns);
        m_dialogValues.resize(columns);
        m_quickKinds.resize(columns);
        m_quickValues.resize(columns);
        // Conditions stay with their column numbers. When the number of columns is unchanged, as
        // after a plain reset, the boxes and the filter are left as they are.
        if (m_titleHeader->combos().size() != columns) {
            rebuildQuickFilterCombos();
            applyFilters();
        }
    };
    QAbstractItemModel *s = m_source;
    m_sourceConnections << connect(s, &QAbstractItemModel::rowsInserted, this, followRows)
                        << connect(s, &QAbstractItemModel::rowsRemoved, this, followRows)
                        << connect(s, &QAbstractItemModel::dataChanged, this, stale)
                        << connect(s, &QAbstractItemModel::modelReset, this, stale)
                        << connect(s, &QAbstractItemModel::modelReset, this, columnsChanged)
                        << connect(s, &QAbstractItemModel::columnsInserted, this, columnsChanged)
                        << connect(s, &QAbstractItemModel::columnsRemoved, this, columnsChanged);
}

// Puts the source or the proxy into the view and moves the view's connections over to it.
// keepHeaderState is for switching between the two, where the columns are the same and the user's
// widths, order and hidden columns must survive.
void DataGrid::installViewModel(QAbstractItemModel *model, bool keepHeaderState)
{
    for (const auto &c : std::as_const(m_viewConnections))
        disconnect(c);
    m_viewConnections.clear();

    // Must be saved before setModel(), which makes the header set up its sections again.
    const QByteArray headerState = keepHeaderState ? m_titleHeader->saveState() : QByteArray();
    QItemSelectionModel *oldSelection = selectionModel();
    setModel(model);
    // setModel() makes a new selection model and leaves the old one to the caller. If the model
    // was already in place the selection model stays the same, and deleting it would take away the
    // one in use.
    if (oldSelection != selectionModel())
        delete oldSelection;
    if (keepHeaderState)
        m_titleHeader->restoreState(headerState);
    // restoreState() can bring back these two settings along with the widths, so they are set once
    // more.
    m_titleHeader->setSectionsMovable(true);
    m_titleHeader->setSectionsClickable(false);
    m_rowHeader->setCurrentRow(currentIndex().row());

    if (!model)
        return;
    auto follow = [this] {
        if (!m_quiet)
            notifyCurrentRow();
    };
    // Connected after setModel(), so the view and its selection model have already dealt with a
    // signal when these handlers run, and currentIndex() is up to date.
    m_viewConnections << connect(model, &QAbstractItemModel::modelReset, this,
                                 &DataGrid::onViewModelReset)
                      << connect(model, &QAbstractItemModel::rowsRemoved, this,
                                 [this, follow] {
                                     // Remembered before the flags are cleared, and the flags are
                                     // cleared before follow() runs, so that the next removal
                                     // starts clean.
                                     const bool moved = m_movedWhileRemoving;
                                     m_removingRows = false;
                                     m_movedWhileRemoving = false;
                                     // The current record went away: whoever shows
                                     // it must reload even if the number stayed.
                                     if (moved && !m_quiet)
                                         m_lastRow = -2;
                                     follow();
                                 })
                      << connect(model, &QAbstractItemModel::rowsInserted, this, follow)
                      << connect(model, &QAbstractItemModel::layoutChanged, this, follow);
}

void DataGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The selection model moves the cursor to a neighbour before the rows go,
    // when the neighbour's row number is still the old one; report the row
    // once the removal is over instead.
    m_removingRows = true;
    // With several rows selectable the selection model would move the cursor
    // to the row above; it goes below, as it always has, when a row is left
    // there.
    const QModelIndex current = currentIndex();
    if (selectionMode() != QAbstractItemView::SingleSelection && model() && current.isValid()
        && current.parent() == parent && current.row() >= start && current.row() <= end) {
        // Takes the row below the removed block, or the one above if nothing is below. Of rows 0
        // to 9, removing 3 to 4 goes to 5 and removing 8 to 9 goes to 7; removing all ten gives -1
        // and the cursor isn't moved here.
        const int row = end + 1 < model()->rowCount(parent) ? end + 1 : start - 1;
        if (row >= 0)
            selectionModel()->setCurrentIndex(model()->index(row, current.column(), parent),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

// After a reset the same row number may hold another record, so the notice goes out without
// comparing it with m_lastRow.
void DataGrid::onViewModelReset()
{
    // A reset may come in place of the end of a removal; flags left standing would hold back later
    // notices.
    m_removingRows = false;
    m_movedWhileRemoving = false;
    m_quiet = true;
    makeFirstRowCurrent();
    m_quiet = false;
    m_lastRow = currentSourceRow();
    emit currentSourceRowChanged(m_lastRow);
}

// With no rows, or with no visible column to put the cursor in, it clears the selection and the
// current cell instead. Callers set m_quiet around it when the move should not be reported by
// itself.
void DataGrid::makeFirstRowCurrent()
{
    QAbstractItemModel *m = model();
    if (m && selectionModel() && m->rowCount() > 0 && firstVisibleColumn() >= 0)
        moveToViewRow(0, firstVisibleColumn());
    else if (selectionModel())
        selectionModel()->clear();
    m_rowHeader->setCurrentRow(currentIndex().row());
}

// Makes a row of the model on show current and selects just that row. A negative or hidden column
// means "keep the column": the current one if it is visible, else the first visible. A row outside
// the model changes nothing.
void DataGrid::moveToViewRow(int viewRow, int column)
{
    QAbstractItemModel *m = model();
    if (!m || !selectionModel())
        return;
    if (column < 0 || isColumnHidden(column))
        column = currentIndex().isValid() && !isColumnHidden(currentIndex().column())
            ? currentIndex().column()
            : firstVisibleColumn();
    // With no visible column the choice above gives -1; column 0 then still lets the row become
    // current.
    const QModelIndex index = m->index(viewRow, qMax(column, 0));
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

// Reports the current row only if it differs from the last one reported. Moving sideways within a
// row therefore sends nothing, and several handlers may call this for one change.
void DataGrid::notifyCurrentRow()
{
    const int row = currentSourceRow();
    if (row == m_lastRow)
        return;
    m_lastRow = row;
    emit currentSourceRowChanged(row);
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    m_rowHeader->setCurrentRow(current.row());
    // In the middle of a removal the row numbers are about to shift, so the move is only noted;
    // the rowsRemoved handler reports it afterwards.
    if (m_removingRows)
        m_movedWhileRemoving = true;
    else if (!m_quiet)
        notifyCurrentRow();
}

// Gives the current row as the source model counts it, or -1 when there is none. With a filter
// letting through source rows 2, 5 and 9, the cursor on the second visible row gives 5.
int DataGrid::currentSourceRow() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !m_source)
        return -1;
    if (model() == m_proxy)
        return m_proxy->mapToSource(current).row();
    return current.row();
}

// Lets the caller think in source rows: the delegate asks with an index of the model on show, and
// the wrapper translates it first. An empty function takes the colouring away.
void DataGrid::setRowColour(std::function<QColor(int sourceRow)> colour)
{
    if (!colour) {
        m_delegate->rowColour = nullptr;
    } else {
        m_delegate->rowColour = [this, colour = std::move(colour)](const QModelIndex &index) {
            const int row = model() == m_proxy ? m_proxy->mapToSource(index).row() : index.row();
            // An index that doesn't map to a source row gets an invalid colour, meaning none, and
            // the caller's function isn't asked.
            return row >= 0 ? colour(row) : QColor();
        };
    }
    viewport()->update();
}

// The opposite way to currentSourceRow(). An invalid index means that there is no such row or
// column, or that the proxy leaves the row out; callers have to check for it.
QModelIndex DataGrid::viewIndexForSourceRow(int row, int column) const
{
    if (!m_source || row < 0 || row >= m_source->rowCount() || column < 0)
        return QModelIndex();
    const QModelIndex sourceIndex = m_source->index(row, column);
    return model() == m_proxy ? m_proxy->mapFromSource(sourceIndex) : sourceIndex;
}

// Moves the cursor by source row number and keeps its column where possible. A negative row leaves
// no current row and no selection.
void DataGrid::setCurrentSourceRow(int row)
{
    if (row < 0) {
        if (selectionModel())
            selectionModel()->clear();
        m_rowHeader->setCurrentRow(-1);
        // Clearing may already have reported -1 through currentChanged(); this call then finds
        // nothing new and stays silent.
        notifyCurrentRow();
        return;
    }
    int column = currentIndex().isValid() ? currentIndex().column() : firstVisibleColumn();
    if (column < 0 || isColumnHidden(column))
        column = firstVisibleColumn();
    const QModelIndex index = viewIndexForSourceRow(row, column);
    if (!index.isValid())
        return; // no such row, or the filter hides it
    moveToViewRow(index.row(), index.column());
}

// Covers editing in the cells through the edit triggers; deleteCurrentRow() looks at m_readOnly
// itself.
void DataGrid::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
}

bool DataGrid::isReadOnly() const
{
    return m_readOnly;
}

void DataGrid::setPopupMenu(QMenu *menu)
{
    m_popupMenu = menu;
}

QMenu *DataGrid::popupMenu() const
{
    return m_popupMenu;
}

void DataGrid::keyboardSearch(const QString &)
{
    // Typing never jumps to a row.
}

// The text of a cell for finding, filtering and copying. Missing and null values give an empty
// text; strings are returned as they are, and numbers, dates and the like go through the delegate
// with the grid's locale, so that they read as on screen.
QString DataGrid::cellText(const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::DisplayRole);
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.userType() == QMetaType::QString)
        return value.toString();
    return m_delegate->displayText(value, locale());
}

// Walks the header from left to right, as dragging can put any logical column first. Gives the
// logical number, or -1 if there are no columns or all are hidden.
int DataGrid::firstVisibleColumn() const
{
    const int count = m_titleHeader->count();
    for (int visual = 0; visual < count; ++visual) {
        const int logical = m_titleHeader->logicalIndex(visual);
        if (!m_titleHeader->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

// Gives logical numbers in their order on screen. Of columns 0 to 3, with 2 dragged to the front
// and 1 hidden, the result is 2, 0, 3.
QList<int> DataGrid::visibleColumnsInOrder() const
{
    QList<int> columns;
    const int count = m_titleHeader->count();
    for (int visual = 0; visual < count; ++visual) {
        const int logical = m_titleHeader->logicalIndex(visual);
        if (!m_titleHeader->isSectionHidden(logical))
            columns << logical;
    }
    return columns;
}

QString DataGrid::columnTitle(int column) const
{
    return m_source ? m_source->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                    : QString();
}

// --- keys -----------------------------------------------------------------

namespace {

// Shift is allowed because + and * need it on most keyboards.
bool isControlChord(const QKeyEvent *event)
{
    // The keypad flag is dropped too, so that + and * on the keypad count. Alt is not dropped: on
    // Windows AltGr arrives as Ctrl+Alt, and letters typed with it must not start a command.
    const auto mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return mods == Qt::ControlModifier;
}

// Has to list the same keys as the switch in keyPressEvent(): a key missing here doesn't reach
// that switch and can be taken by a window shortcut.
bool isGridKey(int key)
{
    switch (key) {
    case Qt::Key_F:
    case Qt::Key_W:
    case Qt::Key_T:
    case Qt::Key_S:
    case Qt::Key_Q:
    case Qt::Key_H:
    case Qt::Key_A:
    case Qt::Key_Insert:
    case Qt::Key_Asterisk:
    case Qt::Key_Plus:
    case Qt::Key_C:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

} // namespace

bool DataGrid::event(QEvent *event)
{
    // The scroll area shows or hides its scroll bars in a queued call after
    // their range changed; it lays them out as updateGeometries() does.
    if (event->type() == QEvent::MetaCall) {
        bool handled = false;
        // QTableView still handles the event; the wrapper only keeps the scroll bar containers
        // from repainting during it, and the result is carried out through handled.
        withScrollBarsStill([&] { handled = QTableView::event(event); });
        return handled;
    }
    // Window-wide shortcuts with the same keys must not take these while the
    // grid has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isControlChord(key) && isGridKey(key->key())) {
            // An accepted override makes Qt send the key on as an ordinary key press, which then
            // arrives in keyPressEvent().
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    if (isControlChord(event) && isGridKey(event->key())) {
        // Accepted for each grid key, even one that does nothing such as Ctrl+S, so that the press
        // goes no further.
        event->accept();
        switch (event->key()) {
        case Qt::Key_F: showFindDialog(); break;
        case Qt::Key_W: showColumnChooser(); break;
        case Qt::Key_T: showFilterDialog(); break;
        case Qt::Key_S: break; // the rows keep the model's order
        case Qt::Key_Q: showQuickFilter(); break;
        case Qt::Key_H: hideQuickFilter(); break;
        case Qt::Key_A: selectAllRows(); break;
        case Qt::Key_Insert: deselectAllRows(); break;
        case Qt::Key_Asterisk: invertSelection(); break;
        case Qt::Key_Plus: fitColumnWidths(); break;
        case Qt::Key_C: copyCellValue(); break;
        case Qt::Key_Delete: deleteCurrentRow(); break;
        default: break;
        }
        return;
    }
    // Ctrl+End goes to the last row in the current column; the table's own
    // move also goes to the last column and scrolls the id column away.
    if (event->key() == Qt::Key_End && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier
        && model() && model()->rowCount() > 0) {
        event->accept();
        // The column -1 asks moveToViewRow() to keep the current column.
        moveToViewRow(model()->rowCount() - 1, -1);
        return;
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::mousePressEvent(QMouseEvent *event)
{
    // A click on the empty space below the last row changes nothing: the
    // current row stays current and highlighted.
    if (!indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void DataGrid::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_popupMenu) {
        // Without a menu of its own the grid lets the event pass to its parent.
        event->ignore();
        return;
    }
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(event->pos());
        // A click on one of several selected rows keeps the selection, so that
        // the menu's commands act on all of them.
        const bool inSelection = index.isValid() && selectionModel()
            && selectionModel()->isRowSelected(index.row(), QModelIndex())
            && selectionModel()->selectedRows().size() > 1;
        // The clicked row becomes current before the menu opens, so the commands apply to the row
        // under the mouse and not to the one used before.
        if (index.isValid() && !inSelection)
            moveToViewRow(index.row(), index.column());
    } else if (currentIndex().isValid()) {
        // A menu asked for by key has no useful mouse position, so it opens over the current cell.
        at = viewport()->mapToGlobal(visualRect(currentIndex()).center());
    }
    m_popupMenu->popup(at);
    event->accept();
}

// --- selection --------------------------------------------------------------

void DataGrid::selectAllRows()
{
    QAbstractItemModel *m = model();
    if (!m || !selectionModel() || m->rowCount() == 0 || m->columnCount() == 0)
        return;
    // One range, however many rows: selecting a million rows stays instant.
    const QItemSelection all(m->index(0, 0), m->index(m->rowCount() - 1, m->columnCount() - 1));
    // Changes only the selection. The current row stays where it was, so no row change is
    // reported.
    selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
}

// Unlike clear(), clearSelection() keeps the current cell, so the rest of the window goes on
// showing the same record.
void DataGrid::deselectAllRows()
{
    if (selectionModel())
        selectionModel()->clearSelection();
}

// Selects the gaps between the selected ranges instead of going row by row, so the work depends on
// the number of ranges. With rows 2 to 3 and 6 selected out of 10, the result is 0 to 1, 4 to 5
// and 7 to 9. The current row is not moved.
void DataGrid::invertSelection()
{
    QAbstractItemModel *m = model();
    if (!m || !selectionModel())
        return;
    const int rows = m->rowCount();
    const int columns = m->columnCount();
    if (rows == 0 || columns == 0)
        return;

    QVector<QPair<int, int>> spans;
    const QItemSelection current = selectionModel()->selection();
    for (const QItemSelectionRange &range : current)
        spans.append({range.top(), range.bottom()});
    // The selection holds its ranges in no promised order, and the walk below needs them from top
    // to bottom.
    std::sort(spans.begin(), spans.end());

    QItemSelection inverted;
    int next = 0;
    for (const auto &span : std::as_const(spans)) {
        if (span.first > next)
            inverted.append(QItemSelectionRange(m->index(next, 0),
                                                m->index(span.first - 1, columns - 1)));
        // next is the first row not yet covered. The maximum matters when spans overlap: after 0
        // to 5 a span of 2 to 3 must leave it at 6 and not pull it back to 4.
        next = qMax(next, span.second + 1);
    }
    // The gap after the last span; with nothing selected it is the whole table.
    if (next < rows)
        inverted.append(QItemSelectionRange(m->index(next, 0), m->index(rows - 1, columns - 1)));
    selectionModel()->select(inverted, QItemSelectionModel::ClearAndSelect);
}

// Lists the selected rows as source row numbers, ascending and without repeats, whatever order
// they were selected in. Empty when nothing is selected, even if there is a current row.
QList<int> DataGrid::selectedSourceRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            // Ranges are in rows of the model on show, so with the proxy in place each row is
            // translated on its own: neighbours on screen may lie far apart in the source.
            if (model() == m_proxy)
                rows << m_proxy->mapToSource(m_proxy->index(row, 0)).row();
            else
                rows << row;
        }
    }
    std::sort(rows.begin(), rows.end());
    // Two ranges can touch the same row; unique() drops repeats only when they are adjacent, hence
    // the sort before it.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// --- commands ---------------------------------------------------------------

void DataGrid::copyCellValue()
{
    // Copies the current cell alone, however many rows are selected.
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    QString text = cellText(current);
    // The Unicode line separator becomes an ordinary newline, which other programs understand when
    // the text is pasted.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QGuiApplication::clipboard()->setText(text);
}

void DataGrid::fitColumnWidths()
{
    QAbstractItemModel *m = model();
    if (!m)
        return;
    // Only the rows on screen are measured: a million rows would take ages.
    int first = rowAt(0);
    int last = rowAt(viewport()->height() - 1);
    if (first < 0 && m->rowCount() > 0)
        first = 0;
    if (last < 0)
        last = qMin(m->rowCount(), viewport()->height() / RowHeight + 1) - 1;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The grid line is drawn inside the column's width, so a cell needs that pixel on top of its
    // own size.
    const int gridLine = showGrid() ? 1 : 0;
    for (int column : visibleColumnsInOrder()) {
        // The title sets the least width. In an empty table first stays at -1, no cell is measured
        // and the title alone decides.
        int width = m_titleHeader->titleWidth(column);
        for (int row = first; row >= 0 && row <= last; ++row) {
            const QModelIndex index = m->index(row, column);
            width = qMax(width,
                         itemDelegateForIndex(index)->sizeHint(option, index).width() + gridLine);
        }
        setColumnWidth(column, width);
    }
}

// Asks first, then removes the current record through the source model, so it works the same with
// a filter on. Does nothing in a read-only grid or without a current row; the selection of several
// rows plays no part.
void DataGrid::deleteCurrentRow()
{
    if (m_readOnly || !m_source)
        return;
    const int row = currentSourceRow();
    if (row < 0)
        return;
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(),
                    QStringLiteral("Usunąć rekord?"), QMessageBox::Ok | QMessageBox::Cancel,
                    this);
    // Enter pressed without reading the question leaves the record alone.
    box.setDefaultButton(QMessageBox::Cancel);
    // The question runs its own event loop, during which the model may go away, so m_source is
    // looked at again.
    if (box.exec() != QMessageBox::Ok || !m_source)
        return;
    // The model may refuse the removal; then the cursor stays and rowDeleted is not sent.
    if (!m_source->removeRow(row))
        return;
    // A model that reloads after deleting puts the cursor on the first row;
    // keep it where the deleted record was instead.
    const int rows = m_source->rowCount();
    // Deleting row 1 of 5 aims at row 1 again, now the next record; deleting row 4, the last, aims
    // at 3. If the filter hides the row aimed at, setCurrentSourceRow() leaves the cursor as it
    // is.
    if (rows > 0 && currentSourceRow() != qMin(row, rows - 1))
        setCurrentSourceRow(qMin(row, rows - 1));
    // Sent after the cursor has settled; the number is the one the record had before it was
    // removed.
    emit rowDeleted(row);
}

// --- finding ----------------------------------------------------------------

bool DataGrid::findNext(const QString &text, int column, bool caseSensitive, bool wholeField)
{
    QAbstractItemModel *m = model();
    if (!m || text.isEmpty())
        return false;
    const int rows = m->rowCount();
    if (rows == 0)
        return false;
    QList<int> columns;
    if (column >= 0 && column < m->columnCount())
        columns << column;
    else
        columns = visibleColumnsInOrder();
    if (columns.isEmpty())
        return false;

    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int start = currentIndex().isValid() ? currentIndex().row() + 1 : 0;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    for (int step = 0; step < rows; ++step) {
        // With 5 rows and the cursor on 3 the order is 4, 0, 1, 2, 3: the current row comes last,
        // so a sole match there is still found. From the last row the start is 5, which wraps to
        // 0.
        const int row = (start + step) % rows;
        for (int c : std::as_const(columns)) {
            const QString value = cellText(m->index(row, c));
            const bool hit = wholeField ? value.compare(text, cs) == 0 : value.contains(text, cs);
            if (hit) {
                // Each way out of the search has to undo the override cursor. Here it goes before
                // the move, so that listeners to the row change don't run under a wait cursor.
                QGuiApplication::restoreOverrideCursor();
                moveToViewRow(row, c);
                return true;
            }
        }
    }
    QGuiApplication::restoreOverrideCursor();
    return false;
}

// The dialog is made on first use and then kept. Its column list is renewed at each call, because
// columns may have been moved or hidden since.
void DataGrid::showFindDialog()
{
    if (!m_findDialog)
        m_findDialog = new FindDialog(
            [this](const QString &text, int column, bool caseSensitive, bool wholeField) {
                return findNext(text, column, caseSensitive, wholeField);
            },
            this);
    QList<QPair<int, QString>> columns;
    for (int c : visibleColumnsInOrder())
        columns.append({c, columnTitle(c)});
    m_findDialog->refreshColumns(columns);
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
}

// --- column chooser -----------------------------------------------------------

void DataGrid::showColumnChooser()
{
    if (!m_source || m_titleHeader->count() == 0)
        return;
    QList<ColumnChooser::Column> columns;
    for (int visual = 0; visual < m_titleHeader->count(); ++visual) {
        const int logical = m_titleHeader->logicalIndex(visual);
        // Such a column is not offered, and as only the columns that come back from the dialog are
        // touched below, its visibility stays as it is.
        if (m_outOfReach.contains(logical))
            continue;
        columns.append({logical, columnTitle(logical), !isColumnHidden(logical)});
    }
    ColumnChooser dialog(columns, this);
    if (dialog.exec() != QDialog::Accepted)
        return;

    bool quickFilterDropped = false;
    for (const ColumnChooser::Column &column : dialog.columns()) {
        const int logical = column.logical;
        const bool hide = !column.shown;
        setColumnHidden(logical, hide);
        // A filter nobody can see would hide rows for no visible reason.
        if (hide && logical < m_quickKinds.size()
            && m_quickKinds[logical] != FilterCondition::None) {
            m_quickKinds[logical] = FilterCondition::None;
            m_quickValues[logical].clear();
            // A change made in code doesn't send activated(), so quickFilterChosen() isn't called
            // and the filter is applied once, after the loop.
            if (logical < m_titleHeader->combos().size())
                m_titleHeader->combos().at(logical)->setCurrentIndex(0);
            quickFilterDropped = true;
        }
    }
    // The cursor can't stay in a hidden column; it keeps its row and goes to the first visible
    // cell.
    if (currentIndex().isValid() && isColumnHidden(currentIndex().column()))
        moveToViewRow(currentIndex().row(), firstVisibleColumn());
    m_titleHeader->positionCombos();
    if (quickFilterDropped)
        applyFilters();
}

// --- filters ----------------------------------------------------------------

QVector<ColumnCondition> DataGrid::activeConditions() const
{
    QVector<ColumnCondition> conditions;
    for (int c = 0; c < m_dialogKinds.size(); ++c) {
        if (m_dialogKinds[c] != FilterCondition::None)
            conditions.append({c, m_dialogKinds[c], m_dialogValues[c], false});
    }
    for (int c = 0; c < m_quickKinds.size(); ++c) {
        if (m_quickKinds[c] != FilterCondition::None)
            conditions.append({c, m_quickKinds[c], m_quickValues[c], true});
    }
    return conditions;
}

// Keeps the column out of the column chooser; it doesn't hide or show it. Removing the number
// first prevents duplicates when this is called repeatedly.
void DataGrid::setColumnOutOfReach(int column, bool outOfReach)
{
    m_outOfReach.removeAll(column);
    if (outOfReach)
        m_outOfReach << column;
}

// The proxy is in the view just when there are conditions, so no separate flag is kept.
bool DataGrid::isFilterActive() const
{
    return model() == m_proxy;
}

// Brings the view into line with the stored conditions; whatever changes them has to call this
// afterwards. Puts the proxy in or takes it out as needed, keeps the current record if it still
// shows and otherwise goes to the first row. At most one row notice is sent, followed by
// filterChanged.
void DataGrid::applyFilters()
{
    if (!m_source)
        return;
    // Taken as a source row before anything is switched, as view rows mean something else
    // afterwards.
    const int keep = currentSourceRow();
    const QVector<ColumnCondition> conditions = activeConditions();
    const bool wanted = !conditions.isEmpty();

    m_quiet = true;
    // Set before the proxy gets the source, so that it doesn't first take in the rows under old
    // conditions.
    m_proxy->setConditions(conditions);
    if (wanted && model() != m_proxy) {
        m_proxy->setSourceModel(m_source);
        installViewModel(m_proxy, true);
    } else if (!wanted && model() == m_proxy) {
        // The view leaves the proxy before the proxy is emptied; the other way round it would show
        // the emptying as a reset.
        installViewModel(m_source, true);
        m_proxy->setSourceModel(nullptr);
    }
    const QModelIndex kept = viewIndexForSourceRow(
        keep, currentIndex().isValid() ? currentIndex().column() : firstVisibleColumn());
    if (kept.isValid())
        moveToViewRow(kept.row(), kept.column());
    else
        makeFirstRowCurrent();
    m_quiet = false;
    // Sent only now that the cursor is in its final place, and only if the record differs from the
    // last one reported.
    notifyCurrentRow();
    emit filterChanged();
}

// Sets the condition of the filter dialog for one column; the quick filter of that column stays as
// it is. An unknown column is ignored.
void DataGrid::setColumnFilter(int column, FilterCondition condition, const QString &value)
{
    if (column < 0 || column >= m_dialogKinds.size())
        return;
    const ColumnCondition typed = typedCondition(column, condition, value);
    // What typedCondition() returns is stored, not the arguments, so columnFilter() and
    // columnFilterValue() report that form.
    m_dialogKinds[column] = typed.kind;
    m_dialogValues[column] = typed.value;
    applyFilters();
}

DataGrid::FilterCondition DataGrid::columnFilter(int column) const
{
    return column >= 0 && column < m_dialogKinds.size() ? m_dialogKinds[column]
                                                        : FilterCondition::None;
}

QString DataGrid::columnFilterValue(int column) const
{
    return column >= 0 && column < m_dialogValues.size() ? m_dialogValues[column] : QString();
}

// Drops both sets of conditions but leaves the quick-filter row on screen, with its boxes back on
// the first entry. Setting the boxes in code doesn't trigger them, so the filter is applied once.
void DataGrid::clearFilter()
{
    m_dialogKinds.fill(FilterCondition::None);
    m_dialogValues.fill(QString());
    m_quickKinds.fill(FilterCondition::None);
    m_quickValues.fill(QString());
    for (QuickFilterCombo *combo : m_titleHeader->combos())
        combo->setCurrentIndex(0);
    applyFilters();
}

void DataGrid::showFilterDialog()
{
    if (!m_source || m_titleHeader->count() == 0)
        return;
    QList<FilterDialog::Column> columns;
    for (int column : visibleColumnsInOrder())
        columns.append(
            {column, columnTitle(column), columnFilter(column), columnFilterValue(column)});
    FilterDialog dialog(columns, this);

    const int result = dialog.exec();
    // Any other result, such as closing the dialog, leaves the filter as it was.
    if (result == FilterDialog::Clear) {
        clearFilter();
    } else if (result == FilterDialog::Apply) {
        // What the dialog shows is the whole filter: hidden columns lose theirs.
        m_dialogKinds.fill(FilterCondition::None);
        m_dialogValues.fill(QString());
        for (const ColumnCondition &condition : dialog.conditions()) {
            m_dialogKinds[condition.column] = condition.kind;
            m_dialogValues[condition.column] = condition.value;
        }
        applyFilters();
    }
}

// --- quick-filter row -------------------------------------------------------

namespace {
// Has to match the entries added in rebuildQuickFilterCombos() and the cases 0 to 2 in
// quickFilterChosen(); found values start at index 3.
constexpr int FixedChoices = 3; // all values, empty, not empty
}

// The height of the filter row is the only record of whether it is shown; 0 means hidden.
bool DataGrid::isQuickFilterVisible() const
{
    return m_titleHeader->filterRowHeight() > 0;
}

// Makes one box for each source column, with the fixed entries only. The boxes belong to logical
// columns, not to places on screen, and their handlers hold that number, so a change in the number
// of columns calls for new ones.
void DataGrid::rebuildQuickFilterCombos()
{
    for (QuickFilterCombo *combo : m_titleHeader->combos())
        delete combo;
    QVector<QuickFilterCombo *> combos;
    const int columns = m_source ? m_source->columnCount() : 0;
    QFont italic = font();
    italic.setItalic(true);
    for (int column = 0; column < columns; ++column) {
        auto *combo = new QuickFilterCombo(m_titleHeader->viewport());
        combo->setObjectName(QStringLiteral("quickFilter_%1").arg(column));
        combo->setMaxVisibleItems(20);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Together with the policy above this keeps the width a box asks for independent of its
        // values, so a long value can't force a wide column.
        combo->setMinimumContentsLength(1);
        combo->addItem(QStringLiteral("(Wszystkie wartości)"));
        combo->addItem(QStringLiteral("(Pusty)"));
        combo->setItemData(1, italic, Qt::FontRole);
        combo->addItem(QStringLiteral("(Nie pusty)"));
        combo->hide();
        // The values are gathered only when the list is about to open, which spares scanning the
        // model for columns nobody filters.
        connect(combo, &QuickFilterCombo::aboutToShowPopup, this,
                [this, column] { fillQuickFilterValues(column); });
        // activated() comes from the user's choice alone, which lets the other methods set the box
        // without applying the filter again.
        connect(combo, &QComboBox::activated, this,
                [this, column](int index) { quickFilterChosen(column, index); });
        combos.append(combo);
    }
    m_quickValuesStale = QVector<bool>(columns, true);
    m_titleHeader->setCombos(combos);
}

// Renews the values offered in one column's box. Reads the source and not the filtered rows, so
// values that the present filter hides can still be chosen. Returns at once if the list is still
// up to date.
void DataGrid::fillQuickFilterValues(int column)
{
    if (!m_source || column >= m_titleHeader->combos().size())
        return;
    if (column < m_quickValuesStale.size() && !m_quickValuesStale[column])
        return;
    QuickFilterCombo *combo = m_titleHeader->combos().at(column);

    QSet<QString> seen;
    QStringList values;
    // Two limits keep opening a list quick on a big model: the number of rows read and the number
    // of different values collected. A value met only beyond them isn't offered.
    const int scan = qMin(m_source->rowCount(), QuickFilterScanRows);
    for (int row = 0; row < scan && values.size() < QuickFilterMaxValues; ++row) {
        const QString text = cellText(m_source->index(row, column));
        // Blank cells are passed over, so no entry without visible text gets into the list.
        if (text.trimmed().isEmpty() || seen.contains(text))
            continue;
        seen.insert(text);
        values << text;
    }
    std::sort(values.begin(), values.end(),
              [](const QString &a, const QString &b) { return a.localeAwareCompare(b) < 0; });

    // The chosen value stays chosen even when the new scan missed it.
    const FilterCondition kind = m_quickKinds.value(column, FilterCondition::None);
    const QString chosen = m_quickValues.value(column);
    // Added after the sorting, so a value that the scan missed stands first among the values.
    if (kind == FilterCondition::Equals && !seen.contains(chosen))
        values.prepend(chosen);

    // Refilling changes the current entry several times; listeners of the box must not hear of
    // these passing states.
    const QSignalBlocker blocker(combo);
    // Takes entries from the end until the three fixed ones are left, so those keep their indexes
    // and their font.
    while (combo->count() > FixedChoices)
        combo->removeItem(combo->count() - 1);
    combo->addItems(values);
    switch (kind) {
    case FilterCondition::IsEmpty: combo->setCurrentIndex(1); break;
    case FilterCondition::IsNotEmpty: combo->setCurrentIndex(2); break;
    case FilterCondition::Equals:
        // Matched whole and with case, because values that differ only in case are separate
        // entries.
        combo->setCurrentIndex(combo->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive));
        break;
    default: combo->setCurrentIndex(0); break;
    }
    if (column < m_quickValuesStale.size())
        m_quickValuesStale[column] = false;
}

// Turns the chosen entry into a condition: the first three have fixed meanings, and any later one
// means "equals this text".
void DataGrid::quickFilterChosen(int column, int index)
{
    if (column >= m_quickKinds.size())
        return;
    QuickFilterCombo *combo = m_titleHeader->combos().at(column);
    switch (index) {
    case 0:
        m_quickKinds[column] = FilterCondition::None;
        m_quickValues[column].clear();
        break;
    case 1:
        m_quickKinds[column] = FilterCondition::IsEmpty;
        m_quickValues[column].clear();
        break;
    case 2:
        m_quickKinds[column] = FilterCondition::IsNotEmpty;
        m_quickValues[column].clear();
        break;
    default:
        m_quickKinds[column] = FilterCondition::Equals;
        m_quickValues[column] = combo->itemText(index);
        break;
    }
    applyFilters();
}

// Sets a quick filter from code and brings the box into line with it. The box can show only none,
// empty, not empty or a value, so any other condition is taken as Equals. An unknown column is
// ignored.
void DataGrid::setQuickFilter(int column, FilterCondition condition, const QString &value)
{
    if (column < 0 || column >= m_quickKinds.size())
        return;
    switch (condition) {
    case FilterCondition::IsEmpty:
    case FilterCondition::IsNotEmpty:
    case FilterCondition::None:
        m_quickValues[column].clear();
        break;
    default:
        condition = FilterCondition::Equals;
        m_quickValues[column] = value;
        break;
    }
    m_quickKinds[column] = condition;
    // The row is opened so that the filter in force can be seen; removing a filter doesn't open
    // it.
    if (condition != FilterCondition::None)
        showQuickFilter();
    // Forces the refill below even if the list was up to date, because the refill is what selects
    // the right entry in the box. It reads the kind and value stored above, so it has to come
    // after them.
    m_quickValuesStale[column] = true;
    fillQuickFilterValues(column);
    applyFilters();
}

void DataGrid::changeEvent(QEvent *event)
{
    // Style, font and colours all affect how a cell is drawn, so the delegate has to forget before
    // the base class reacts to the change.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::PaletteChange)
        m_delegate->forgetCells();
    if (event->type() == QEvent::StyleChange)
        markScrollBarsOpaque();
    QTableView::changeEvent(event);
}

void DataGrid::markScrollBarsOpaque()
{
    // A scroll bar of a style that does not fade them in and out fills its
    // whole rectangle: its repaint, after the number of rows changed, need
    // not repaint the grid's frame and the group box below it too.
    const bool opaque = !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

// Called by the view whenever it lays itself out again, and by the methods that show or hide the
// quick-filter row.
void DataGrid::updateGeometries()
{
    withScrollBarsStill([this] { QTableView::updateGeometries(); });
}

// Runs layout with updates of the scroll bar containers switched off, then puts the setting back
// and repaints the grid only if a container really changed.
void DataGrid::withScrollBarsStill(const std::function<void()> &layout)
{
    // Every layout of the scroll area raises both scroll bars' containers
    // above the grid's other children, and a raise repaints a container, its
    // scroll bar and what lies below it (the grid's frame, the group box
    // around the grid), though nothing there moved: after a search that
    // changed the number of rows that was more than the list's own paint.
    // A scroll bar whose range changed still repaints itself; a container
    // that moved, changed size, or was shown or hidden repaints the grid.
    struct Held {
        // A guarded pointer, in case the layout deletes the container.
        QPointer<QWidget> container;
        QRect geometry;
        bool visible;
        bool updatesDisabled;
    };
    QVarLengthArray<Held, 2> held;
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()}) {
        QWidget *container = bar ? bar->parentWidget() : nullptr;
        // A bar that sits directly on the grid or its viewport is left out: holding back updates
        // there would stop the grid itself from painting.
        if (!container || container == this || container == viewport())
            continue;
        held.append({container, container->geometry(), container->isVisible(),
                     container->testAttribute(Qt::WA_UpdatesDisabled)});
        // The attribute is set directly because setUpdatesEnabled(true) would ask for a repaint on
        // the way back, the very thing to be spared.
        container->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    // A scope guard, so the containers get their updates back even if the layout throws.
    auto release = qScopeGuard([&] {
        bool moved = false;
        for (const Held &h : held) {
            if (!h.container)
                continue;
            // Puts back the earlier value instead of plain false. Calls can nest, as when event()
            // leads to updateGeometries(): the inner one finds updates already off and leaves them
            // off for the outer one.
            h.container->setAttribute(Qt::WA_UpdatesDisabled, h.updatesDisabled);
            moved = moved || h.container->geometry() != h.geometry || h.container->isVisible() != h.visible;
        }
        if (moved)
            update();
    });
    layout();
}

void DataGrid::showQuickFilter()
{
    if (isQuickFilterVisible())
        return;
    // Makes sure that there is a box for each source column before the row is measured and shown.
    if (m_titleHeader->combos().size() != (m_source ? m_source->columnCount() : 0))
        rebuildQuickFilterCombos();
    int height = RowHeight;
    // A style whose boxes are taller than a grid row gets a higher filter row, so that they aren't
    // cut.
    if (!m_titleHeader->combos().isEmpty())
        height = qMax(height, m_titleHeader->combos().first()->minimumSizeHint().height());
    m_titleHeader->setFilterRowHeight(height);
    // The header needs its new height before the boxes are placed in it.
    updateGeometries();
    m_titleHeader->positionCombos();
}

// Hiding the row also drops its conditions, as they could no longer be seen or changed there.
// Conditions from the filter dialog stay in force.
void DataGrid::hideQuickFilter()
{
    if (!isQuickFilterVisible())
        return;
    m_titleHeader->setFilterRowHeight(0);
    updateGeometries();
    m_quickKinds.fill(FilterCondition::None);
    m_quickValues.fill(QString());
    for (QuickFilterCombo *combo : m_titleHeader->combos())
        combo->setCurrentIndex(0);
    applyFilters();
}
