#pragma once

#include "widgets/datagrid/filtercondition.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QVector>
#include <functional>

class QMenu;
class QItemSelectionModel;

namespace nalu_widgets_detail {
class GridFilterProxy;
class GridTitleHeader;
class RowIndicatorHeader;
class FindDialog;
class GridDelegate;
struct ColumnCondition;
} // namespace nalu_widgets_detail

// Table view for the record lists. The source model is shown as it is; only
// while a filter is active does a filtering proxy sit between the two, so a
// list of a million rows costs nothing extra when nobody filters it.
class DataGrid : public QTableView {
    Q_OBJECT

public:
    using FilterCondition = nalu_widgets_detail::FilterCondition;

    // The quick-filter row offers the distinct values it finds in at most this
    // many leading rows of the source model, and at most this many values:
    // enough for any list a person picks from, quick even with a million rows.
    static constexpr int QuickFilterScanRows = 100000;
    static constexpr int QuickFilterMaxValues = 1000;
    static constexpr int RowHeight = 22;

    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    void setSourceModel(QAbstractItemModel *model);
    QAbstractItemModel *sourceModel() const;

    int currentSourceRow() const;
    void setCurrentSourceRow(int row);

    void setReadOnly(bool readOnly);
    bool isReadOnly() const;
    bool isEditing() const { return state() == EditingState; }

    void setPopupMenu(QMenu *menu);
    QMenu *popupMenu() const;

    bool isQuickFilterVisible() const;

    // A column kept out of reach stays as it is: the column chooser never
    // offers it.
    void setColumnOutOfReach(int column, bool outOfReach = true);

    // Filter-dialog conditions, one per source column; ANDed with each other
    // and with the quick-filter row. Text comparisons ignore letter case.
    void setColumnFilter(int column, FilterCondition condition, const QString &value = QString());
    FilterCondition columnFilter(int column) const;
    QString columnFilterValue(int column) const;
    // Quick-filter choice for a column: None, IsEmpty, IsNotEmpty, or Equals
    // (exact match of the displayed value).
    void setQuickFilter(int column, FilterCondition condition, const QString &value = QString());
    void clearFilter();
    bool isFilterActive() const;

    // Searches the shown rows from the one after the current row, wrapping
    // round; column -1 means every visible column. Moves the cursor to the hit.
    bool findNext(const QString &text, int column = -1, bool caseSensitive = false,
                  bool wholeField = false);

    // Text of a cell as the grid shows it; finding and filtering compare this.
    QString cellText(const QModelIndex &index) const;
    // Source rows of the selection, ascending. Linear in the selected rows.
    QList<int> selectedSourceRows() const;

    // Gives the rows the colour returns for their source row (an invalid
    // colour: the usual one). Asked only for the cells being painted.
    void setRowColour(std::function<QColor(int sourceRow)> colour);

public slots:
    void showFindDialog();
    void showColumnChooser();
    void showFilterDialog();
    void showQuickFilter();
    void hideQuickFilter();
    void selectAllRows();
    void deselectAllRows();
    void invertSelection();
    void fitColumnWidths();
    void copyCellValue();
    void deleteCurrentRow();

signals:
    void currentSourceRowChanged(int sourceRow);
    // A filter or quick filter was set or cleared.
    void filterChanged();
    void rowDeleted(int sourceRow);

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void updateGeometries() override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyboardSearch(const QString &search) override;

protected slots:
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void installViewModel(QAbstractItemModel *model, bool keepHeaderState);
    void connectSource();
    void applyFilters();
    QVector<nalu_widgets_detail::ColumnCondition> activeConditions() const;
    void makeFirstRowCurrent();
    void moveToViewRow(int viewRow, int column = -1);
    void notifyCurrentRow();
    void withScrollBarsStill(const std::function<void()> &layout);
    void markScrollBarsOpaque();
    void onViewModelReset();
    void rebuildQuickFilterCombos();
    void fillQuickFilterValues(int column);
    void quickFilterChosen(int column, int index);
    int firstVisibleColumn() const;
    QList<int> visibleColumnsInOrder() const;
    QString columnTitle(int column) const;
    QModelIndex viewIndexForSourceRow(int row, int column) const;

    QPointer<QAbstractItemModel> m_source;
    nalu_widgets_detail::GridFilterProxy *m_proxy = nullptr;
    nalu_widgets_detail::GridTitleHeader *m_titleHeader = nullptr;
    nalu_widgets_detail::RowIndicatorHeader *m_rowHeader = nullptr;
    nalu_widgets_detail::GridDelegate *m_delegate = nullptr;
    QPointer<nalu_widgets_detail::FindDialog> m_findDialog;
    QPointer<QMenu> m_popupMenu;
    QVector<FilterCondition> m_dialogKinds;
    QVector<QString> m_dialogValues;
    QVector<FilterCondition> m_quickKinds;
    QVector<QString> m_quickValues;
    QVector<bool> m_quickValuesStale;
    QList<QMetaObject::Connection> m_sourceConnections;
    QList<QMetaObject::Connection> m_viewConnections;
    int m_lastRow = -1;
    bool m_readOnly = false;
    bool m_quiet = false;
    bool m_removingRows = false;
    bool m_movedWhileRemoving = false;
    QList<int> m_outOfReach;
};
