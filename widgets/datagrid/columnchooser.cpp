/*
 * Lets the user tick which columns to show. The constructor turns the given columns into checkable
 * list items and keeps the OK button in step with the ticks; columns() turns the items back into
 * the same structure. Nothing is applied here: the caller runs the dialog, checks that it was
 * accepted and then reads columns().
 */
#include "widgets/datagrid/columnchooser.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace nalu_widgets_detail {

ColumnChooser::ColumnChooser(const QList<Column> &columns, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DataGridColumnChooser"));
    setWindowTitle(QStringLiteral("Kolumny"));

    auto *list = new QListWidget(this);
    m_list = list;
    list->setObjectName(QStringLiteral("columns"));
    for (const Column &column : columns) {
        auto *item = new QListWidgetItem(column.title, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(column.shown ? Qt::Checked : Qt::Unchecked);
        // Keeps the logical column number with the item, as the row in the list is only the
        // position on screen; columns() reads it back from here.
        item->setData(Qt::UserRole, column.logical);
    }

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // At least one column has to stay on screen.
    connect(list, &QListWidget::itemChanged, this, [list, ok] {
        // Runs on each change of an item and stops at the first ticked one. Unticking the last
        // column disables OK, ticking one enables it again.
        bool any = false;
        for (int i = 0; i < list->count() && !any; ++i)
            any = list->item(i)->checkState() == Qt::Checked;
        ok->setEnabled(any);
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(buttons);
}

// Reads the ticks as they stand now, whether the dialog was accepted or cancelled, so the caller
// has to look at the result of exec() first.
QList<ColumnChooser::Column> ColumnChooser::columns() const
{
    QList<Column> columns;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem *item = m_list->item(i);
        columns.append({item->data(Qt::UserRole).toInt(), item->text(),
                        item->checkState() == Qt::Checked});
    }
    return columns;
}

} // namespace nalu_widgets_detail
