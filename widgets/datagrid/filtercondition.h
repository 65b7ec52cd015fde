#pragma once

// Part of DataGrid; not for use elsewhere. The conditions of the grid's
// filters, shared by the grid and its filter helpers without either including
// the other.

#include <QObject>

namespace nalu_widgets_detail {
Q_NAMESPACE

enum class FilterCondition {
    None,
    Contains,
    Equals,
    StartsWith,
    IsEmpty,
    IsNotEmpty
};
Q_ENUM_NS(FilterCondition)

} // namespace nalu_widgets_detail
