/*
 * Builds a modal-style form with one line per column handed in, each pairing a condition list with
 * a value field, and reads the lines back as filter conditions. The constructor fills the widgets
 * from the columns' present conditions and records them in m_rows, which conditions() later walks.
 * Nothing is filtered here: the buttons only end the dialog with a result code, and the caller
 * acts on it.
 */
#include "widgets/datagrid/filterdialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nalu_widgets_detail {

FilterDialog::FilterDialog(const QList<Column> &columns, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DataGridFilterDialog"));
    setWindowTitle(QStringLiteral("Filtr"));

    // None is not offered. Every other condition needs an entry here: for one left out, findData()
    // gives -1, no item is selected, and the line reads back as 0, which is None.
    const QList<QPair<QString, FilterCondition>> choices = {
        {QStringLiteral("zawiera"), FilterCondition::Contains},
        {QStringLiteral("równa się"), FilterCondition::Equals},
        {QStringLiteral("zaczyna się od"), FilterCondition::StartsWith},
        {QStringLiteral("jest pusty"), FilterCondition::IsEmpty},
        {QStringLiteral("nie jest pusty"), FilterCondition::IsNotEmpty},
    };

    auto *rowsWidget = new QWidget;
    auto *grid = new QGridLayout(rowsWidget);
    grid->addWidget(new QLabel(QStringLiteral("<b>Kolumna</b>")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("<b>Warunek</b>")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("<b>Wartość</b>")), 0, 2);

    for (const Column &shown : columns) {
        const int column = shown.column;
        const int line = m_rows.size() + 1;
        auto *condition = new QComboBox;
        condition->setObjectName(QStringLiteral("condition_%1").arg(column));
        for (const auto &choice : choices)
            condition->addItem(choice.first, QVariant::fromValue(int(choice.second)));
        auto *value = new QLineEdit;
        value->setObjectName(QStringLiteral("value_%1").arg(column));
        const FilterCondition now = shown.condition;
        // A column without a condition keeps the first entry, "zawiera".
        if (now != FilterCondition::None)
            condition->setCurrentIndex(condition->findData(int(now)));
        value->setText(shown.value);
        auto syncValue = [condition, value] {
            const auto kind = FilterCondition(condition->currentData().toInt());
            value->setEnabled(conditionNeedsValue(kind));
        };
        connect(condition, &QComboBox::currentIndexChanged, value, syncValue);
        // The index was set before the connection existed, so the starting state has to be applied
        // by hand.
        syncValue();
        grid->addWidget(new QLabel(shown.title), line, 0);
        grid->addWidget(condition, line, 1);
        grid->addWidget(value, line, 2);
        m_rows.append({column, condition, value});
    }
    grid->setColumnStretch(2, 1);
    // The empty row below the last line takes the spare height; with three columns that is row 4.
    grid->setRowStretch(m_rows.size() + 1, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidget(rowsWidget);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumWidth(rowsWidget->sizeHint().width() + 24);
    // A height hint of 300 gives 304; one of 900 is capped at 420 and the lines scroll.
    scroll->setMinimumHeight(qMin(rowsWidget->sizeHint().height() + 4, 420));

    auto *apply = new QPushButton(QStringLiteral("Zastosuj"));
    apply->setObjectName(QStringLiteral("apply"));
    apply->setDefault(true);
    auto *clear = new QPushButton(QStringLiteral("Wyczyść filtr"));
    clear->setObjectName(QStringLiteral("clear"));
    auto *cancel = new QPushButton(QStringLiteral("Anuluj"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(apply, &QPushButton::clicked, this, [this] { done(Apply); });
    // The fields keep their contents, so conditions() still returns them after Clear; only the
    // result code tells the two apart.
    connect(clear, &QPushButton::clicked, this, [this] { done(Clear); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(apply);
    buttons->addWidget(clear);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
}

QVector<ColumnCondition> FilterDialog::conditions() const
{
    QVector<ColumnCondition> conditions;
    for (const Row &row : m_rows) {
        const auto kind = FilterCondition(row.condition->currentData().toInt());
        // The text is passed on even when its field is disabled, since disabling does not empty
        // it.
        conditions.append(typedCondition(row.column, kind, row.value->text()));
    }
    return conditions;
}

} // namespace nalu_widgets_detail
