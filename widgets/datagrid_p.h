#pragma once

// Helpers of DataGrid; not for use elsewhere.

#include "widgets/datagrid.h"

#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nalu_widgets_detail {

struct ColumnCondition {
    int column = -1;
    DataGrid::FilterCondition kind = DataGrid::FilterCondition::None;
    QString value;
    bool exact = false;   // quick-filter values match exactly, typed ones ignore case
};

bool conditionHolds(const ColumnCondition &condition, const QString &text);

// The only model that ever stands between the grid and its source; it never
// sorts, so rows keep the source's order.
class GridFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using TextOf = std::function<QString(const QModelIndex &)>;

    GridFilterProxy(TextOf textOf, QObject *parent);
    void setConditions(const QVector<ColumnCondition> &conditions);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    TextOf m_textOf;
    QVector<ColumnCondition> m_conditions;
};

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

// Fills its list only when somebody opens it: collecting a column's values
// is the one costly step of the quick-filter row.
class QuickFilterCombo : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
signals:
    void aboutToShowPopup();
};

// Column titles, with room for the quick-filter row underneath when it is on.
// The combo boxes live on the header's viewport, so they scroll with it.
class GridTitleHeader : public QHeaderView
{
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

// Narrow row-indicator column: no numbers, just a marker at the current row.
class RowIndicatorHeader : public QHeaderView
{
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

class FindDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FindDialog(DataGrid *grid);
    void refreshColumns(const QList<QPair<int, QString>> &columns);

private:
    void findNext();

    DataGrid *m_grid;
    QLineEdit *m_text;
    QComboBox *m_column;
    QCheckBox *m_matchCase;
    QCheckBox *m_wholeField;
    QLabel *m_status;
    QPushButton *m_findButton;
};

} // namespace nalu_widgets_detail
