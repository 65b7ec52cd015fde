#pragma once

// Part of DataGrid; not for use elsewhere.

#include "widgets/datagrid/filtercondition.h"
#include "widgets/datagrid/gridfilterproxy.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QVector>

class QComboBox;
class QLineEdit;

namespace nalu_widgets_detail {

// Filter, Ctrl+T: one condition and value per shown column. exec() returns
// Apply, Clear, or Rejected for Anuluj.
class FilterDialog : public QDialog {
    Q_OBJECT
public:
    enum Result {
        Apply = 1,
        Clear = 2
    };

    struct Column {
        int column;
        QString title;
        FilterCondition condition;
        QString value;
    };

    FilterDialog(const QList<Column> &columns, QWidget *parent);

    // The conditions as chosen, one per column of the dialog, as they take effect.
    QVector<ColumnCondition> conditions() const;

private:
    struct Row {
        int column;
        QComboBox *condition;
        QLineEdit *value;
    };
    QVector<Row> m_rows;
};

} // namespace nalu_widgets_detail
