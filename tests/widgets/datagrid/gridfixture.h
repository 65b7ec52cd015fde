/*
 * Supplies the grid tests with two table models, a small fruit table, expected filter results and
 * helpers that read or drive the grid's widgets. Tests typically build a TableModel from Titles
 * and fruit(), hand it to a DataGrid, change one of the two, and compare source row numbers. The
 * numbers in typedFilterCases() are positions in fruit(), so reordering or editing those rows
 * breaks its expectations. shownSourceRows() reads the grid by moving its cursor, so checks on the
 * cursor or its signal belong before that call.
 */
#pragma once

// What the data grid's tests share: small tables to show, and the steps a
// person takes on the grid.

#include "widgets/datagrid/datagrid.h"
#include "tests/support/testsupport.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <functional>

namespace gridfixture {

using Rows = QVector<QStringList>;

// A plain table whose tests can reset it, remove rows and edit cells.
class TableModel : public QAbstractTableModel {
public:
    TableModel(QStringList titles, Rows rows, QObject *parent = nullptr)
        : QAbstractTableModel(parent), m_titles(std::move(titles)), m_rows(std::move(rows))
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_titles.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        // A row shorter than the title list reads as null, because value() tolerates a missing
        // column. Null text becomes an invalid QVariant, so Banan's amount reaches the grid as no
        // value, not as an empty string.
        const QString text = m_rows.at(index.row()).value(index.column());
        return text.isNull() ? QVariant() : QVariant(text);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_titles.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        m_rows[index.row()][index.column()] = value.toString();
        emit dataChanged(index, index);
        return true;
    }
    bool removeRows(int row, int count, const QModelIndex &parent) override
    {
        if (parent.isValid() || row < 0 || row + count > m_rows.size())
            return false;
        // The last row passed here is inclusive: removing 2 rows at 3 from five passes the check
        // above, since 3 + 2 is not more than 5, and announces rows 3 to 4.
        beginRemoveRows(parent, row, row + count - 1);
        m_rows.remove(row, count);
        endRemoveRows();
        return true;
    }
    void resetTo(const Rows &rows)
    {
        // The swap sits between begin and end so that attached views drop their indexes into the
        // old rows before they read the new ones.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    QString cell(int row, int column) const { return m_rows.at(row).value(column); }

private:
    QStringList m_titles;
    Rows m_rows;
};

// Computed cells, so a million rows cost no memory.
class BigModel : public QAbstractTableModel {
public:
    // The callback runs on every display read, so it must answer for each row below the given
    // count and for columns 0 and 1.
    BigModel(int rows, std::function<QString(int row, int column)> cell)
        : m_rows(rows), m_cell(std::move(cell))
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return m_cell(index.row(), index.column());
    }

private:
    int m_rows;
    std::function<QString(int, int)> m_cell;
};

inline const QStringList Titles = {QStringLiteral("Nazwa"), QStringLiteral("Kolor"),
                                   QStringLiteral("Ilość")};

inline Rows fruit()
{
    return {
        {QStringLiteral("Jabłko"), QStringLiteral("czerwony"), QStringLiteral("3")},
        {QStringLiteral("Banan"), QStringLiteral("żółty"), QString()},
        {QStringLiteral("Wiśnia"), QStringLiteral("czerwony"), QStringLiteral("7")},
        {QStringLiteral("Śliwka"), QString(), QStringLiteral("2")},
        {QStringLiteral("Gruszka"), QStringLiteral("zielony"), QStringLiteral("5")},
    };
}

// Lists the source row behind each shown row, top to bottom. It makes each shown row current and
// asks the grid which source row that is, so it leaves the cursor on the last one.
inline QList<int> shownSourceRows(DataGrid &grid)
{
    QList<int> rows;
    QAbstractItemModel *view = grid.model();
    for (int r = 0; r < view->rowCount(); ++r) {
        grid.setCurrentIndex(view->index(r, 0));
        rows << grid.currentSourceRow();
    }
    return rows;
}

// Returns null when the grid has no combo for that column, which tests use to check that a column
// is absent.
inline QComboBox *quickCombo(DataGrid &grid, int column)
{
    return grid.findChild<QComboBox *>(QStringLiteral("quickFilter_%1").arg(column));
}

inline QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Picks an entry of a quick-filter combo the way a person does: open the
// list, click the entry.
inline void chooseInCombo(QComboBox *combo, const QString &text)
{
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    // The click below aims at the item's rectangle, so the list must be on screen first. A failed
    // check returns from this helper alone.
    QVERIFY(testsupport::waitFor([list] { return list->isVisible(); }));
    const int at = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(at >= 0, qPrintable(text));
    const QModelIndex item = list->model()->index(at, combo->modelColumn());
    list->scrollTo(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    QVERIFY(testsupport::waitFor([list] { return !list->isVisible(); }));
}

inline QPushButton *buttonNamed(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QString::fromLatin1(name));
}

// A condition typed in the filter dialog, and the rows of fruit() it leaves.
struct TypedFilterCase {
    const char *name;
    int column;
    DataGrid::FilterCondition condition;
    QString value;
    QList<int> expected;
};

// Each expected list follows from fruit(): "ś" is inside Wiśnia (2) and begins Śliwka (3) once
// case is ignored, while "an" is only inside Banan, so starting with it leaves no row. An empty
// value for Contains lets every row through.
inline QList<TypedFilterCase> typedFilterCases()
{
    using FC = DataGrid::FilterCondition;
    return {
        {"contains, any case", 0, FC::Contains, QStringLiteral("ś"), {2, 3}},
        {"equals, any case", 1, FC::Equals, QStringLiteral("CZERWONY"), {0, 2}},
        {"equals is whole", 1, FC::Equals, QStringLiteral("czerw"), {}},
        {"starts with", 0, FC::StartsWith, QStringLiteral("gr"), {4}},
        {"starts with, not inside", 0, FC::StartsWith, QStringLiteral("an"), {}},
        {"is empty", 1, FC::IsEmpty, QString(), {3}},
        {"is not empty", 2, FC::IsNotEmpty, QString(), {0, 2, 3, 4}},
        {"contains nothing typed", 0, FC::Contains, QString(), {0, 1, 2, 3, 4}},
    };
}

} // namespace gridfixture
