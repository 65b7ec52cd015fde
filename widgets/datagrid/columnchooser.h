#pragma once

// Part of DataGrid; not for use elsewhere.

#include <QDialog>
#include <QList>
#include <QString>

class QListWidget;

namespace nalu_widgets_detail {

// Columns, Ctrl+W: ticks for the columns to show, in their order on screen.
class ColumnChooser : public QDialog {
    Q_OBJECT
public:
    struct Column {
        int logical;
        QString title;
        bool shown;
    };

    ColumnChooser(const QList<Column> &columns, QWidget *parent);

    // Every column of the list, in the list's order, shown as ticked.
    QList<Column> columns() const;

private:
    QListWidget *m_list;
};

} // namespace nalu_widgets_detail
