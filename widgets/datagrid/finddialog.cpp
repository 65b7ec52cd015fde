/*
 * Builds the search window and turns its controls into calls of a callback handed in at
 * construction; the searching itself happens in that callback. A press of the find button passes
 * on the text, the column and both switches, and the returned bool decides the status line. The
 * column list stays empty until refreshColumns fills it, so that has to run before the first
 * search: an empty list would read as column 0, not as -1 for all columns.
 */
#include "widgets/datagrid/finddialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace nalu_widgets_detail {

FindDialog::FindDialog(FindNext findNext, QWidget *grid) : QDialog(grid), m_findNext(std::move(findNext))
{
    setObjectName(QStringLiteral("DataGridFindDialog"));
    setWindowTitle(QStringLiteral("Znajdź"));
    setModal(false);

    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findText"));
    m_column = new QComboBox(this);
    m_column->setObjectName(QStringLiteral("findColumn"));
    m_matchCase = new QCheckBox(QStringLiteral("Uwzględniaj wielkość liter"), this);
    m_matchCase->setObjectName(QStringLiteral("matchCase"));
    m_wholeField = new QCheckBox(QStringLiteral("Całe pole"), this);
    m_wholeField->setObjectName(QStringLiteral("wholeField"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("findStatus"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Szukaj:"), m_text);
    form->addRow(QStringLiteral("Kolumna:"), m_column);
    form->addRow(QString(), m_matchCase);
    form->addRow(QString(), m_wholeField);
    form->addRow(QString(), m_status);

    m_findButton = new QPushButton(QStringLiteral("Znajdź następny"), this);
    m_findButton->setObjectName(QStringLiteral("findNext"));
    m_findButton->setDefault(true);
    // The text starts empty and textChanged reports only changes, so the button has to start
    // disabled here.
    m_findButton->setEnabled(false);
    auto *closeButton = new QPushButton(QStringLiteral("Zamknij"), this);
    closeButton->setObjectName(QStringLiteral("close"));

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_findButton);
    buttons->addWidget(closeButton);
    buttons->addStretch();

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addLayout(buttons);

    // Keeps an empty text from being searched for, and drops a "not found" message that belonged
    // to the previous text.
    connect(m_text, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_findButton->setEnabled(!text.isEmpty());
        m_status->clear();
    });
    connect(m_findButton, &QPushButton::clicked, this, &FindDialog::findNext);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void FindDialog::refreshColumns(const QList<QPair<int, QString>> &columns)
{
    // The choice is remembered by column number, because clear() loses it and positions shift as
    // columns come and go. The first call finds no data and falls back to -1, the entry for all
    // columns.
    const int chosen = m_column->currentData().isValid() ? m_column->currentData().toInt() : -1;
    m_column->clear();
    m_column->addItem(QStringLiteral("Wszystkie kolumny"), -1);
    for (const auto &column : columns)
        m_column->addItem(column.second, column.first);
    // If column 3 was chosen and is still listed, it is selected again at its new position; if it
    // is gone, findData gives -1 and entry 0, all columns, takes over.
    const int at = m_column->findData(chosen);
    m_column->setCurrentIndex(at < 0 ? 0 : at);
}

void FindDialog::findNext()
{
    const bool found = m_findNext(m_text->text(), m_column->currentData().toInt(), m_matchCase->isChecked(),
                                  m_wholeField->isChecked());
    m_status->setText(found ? QString() : QStringLiteral("Nie znaleziono."));
}

} // namespace nalu_widgets_detail
