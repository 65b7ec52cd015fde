#pragma once

// Part of DataGrid; not for use elsewhere.

#include "widgets/datagrid/filtercondition.h"

#include <QSortFilterProxyModel>
#include <functional>

namespace nalu_widgets_detail {

struct ColumnCondition {
    int column = -1;
    FilterCondition kind = FilterCondition::None;
    QString value;
    bool exact = false; // quick-filter values match exactly, typed ones ignore case
};

bool conditionHolds(const ColumnCondition &condition, const QString &text);

// Contains, Equals and StartsWith compare with a value; the others keep none.
bool conditionNeedsValue(FilterCondition kind);
// A typed condition as it takes effect: one that needs a value but was given
// none is no condition at all, and one that needs none keeps no value.
ColumnCondition typedCondition(int column, FilterCondition kind, const QString &value);

// The only model that ever stands between the grid and its source; it never
// sorts, so rows keep the source's order.
class GridFilterProxy : public QSortFilterProxyModel {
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

} // namespace nalu_widgets_detail
