/*
 * Decides which source rows stay visible by testing cell texts against a list of column
 * conditions. setConditions stores the list and starts a new filter pass, in which
 * filterAcceptsRow gets each text through m_textOf and hands it to conditionHolds.
 */
#include "widgets/datagrid/gridfilterproxy.h"

namespace nalu_widgets_detail {

bool conditionHolds(const ColumnCondition &c, const QString &text)
{
    using FC = FilterCondition;
    switch (c.kind) {
    case FC::None:
        return true;
    case FC::IsEmpty:
        // A cell holding nothing but whitespace counts as empty.
        return text.trimmed().isEmpty();
    case FC::IsNotEmpty:
        return !text.trimmed().isEmpty();
    case FC::Equals:
        return c.exact ? text == c.value : text.compare(c.value, Qt::CaseInsensitive) == 0;
    case FC::Contains:
        return text.contains(c.value, Qt::CaseInsensitive);
    case FC::StartsWith:
        return text.startsWith(c.value, Qt::CaseInsensitive);
    }
    return true;
}

bool conditionNeedsValue(FilterCondition kind)
{
    using FC = FilterCondition;
    return kind == FC::Contains || kind == FC::Equals || kind == FC::StartsWith;
}

ColumnCondition typedCondition(int column, FilterCondition kind, const QString &value)
{
    const bool needsValue = conditionNeedsValue(kind);
    // An empty value left in place would make Equals keep only cells without text.
    if (needsValue && value.isEmpty())
        kind = FilterCondition::None;
    return {column, kind, needsValue ? value : QString(), false};
}

// ---------------------------------------------------------------------------

GridFilterProxy::GridFilterProxy(TextOf textOf, QObject *parent)
    : QSortFilterProxyModel(parent), m_textOf(std::move(textOf))
{
}

void GridFilterProxy::setConditions(const QVector<ColumnCondition> &conditions)
{
    m_conditions = conditions;
    // Without a source there is nothing to filter yet; the stored conditions apply once one is
    // set.
    if (sourceModel())
        invalidateFilter();
}

bool GridFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    for (const ColumnCondition &c : m_conditions) {
        // A condition on a column the source lacks is skipped, so it doesn't hide every row.
        if (c.column >= source->columnCount(sourceParent))
            continue;
        // Conditions combine as AND: the first one that fails rejects the row.
        if (!conditionHolds(c, m_textOf(source->index(sourceRow, c.column, sourceParent))))
            return false;
    }
    return true;
}

} // namespace nalu_widgets_detail
