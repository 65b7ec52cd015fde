/*
 * Tests the grid as a whole: cursor, filters, dialogs, selection, editing, deletion and painting.
 * Two small models feed it, one holding text that can be changed and one computing its cells on
 * demand for very large tables. The helpers below read the grid's state or act on it like a user,
 * and the test class combines them. Row numbers in the expectations are mostly source rows,
 * because a filter places another model between source and view and shifts the shown rows. Spies
 * are created after the setup, so they count only the signals of the step under test.
 */
#include "widgets/datagrid.h"
#include "tests/support/testsupport.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using testsupport::ModalAnswerer;

namespace {

using Rows = QVector<QStringList>;

// A plain table whose tests can reset it, remove rows and edit cells.
class TableModel : public QAbstractTableModel
{
public:
    // Both lists are taken by value and moved in, so the model owns its data and tests can change
    // it without touching fruit().
    TableModel(QStringList titles, Rows rows, QObject *parent = nullptr)
        : QAbstractTableModel(parent), m_titles(std::move(titles)), m_rows(std::move(rows))
    {
    }

    // The table is flat: a valid parent is a cell, and cells have no children. Tree-aware code
    // relies on getting 0 here.
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_titles.size());
    }
    // Display and edit roles give the same text, so an editor opens with what the cell shows.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        // value() gives a null string for a column missing from a short row. Null strings become
        // an invalid QVariant, so an empty cell has no data at all rather than an empty text.
        const QString text = m_rows.at(index.row()).value(index.column());
        return text.isNull() ? QVariant() : QVariant(text);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_titles.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Every cell is editable as far as the model goes, so when a grid refuses to edit, the refusal
    // is the grid's own.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }
    // Accepts the edit role only. Views learn of the change through dataChanged, without which
    // they would go on showing the old text.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        m_rows[index.row()][index.column()] = value.toString();
        emit dataChanged(index, index);
        return true;
    }
    // Refuses a range that reaches outside the table and leaves the data alone. With five rows,
    // row 4 and count 2 make 6, so the call returns false.
    bool removeRows(int row, int count, const QModelIndex &parent) override
    {
        if (parent.isValid() || row < 0 || row + count > m_rows.size())
            return false;
        // The last argument is the last row removed, not one past it: row 1 and count 2 announce
        // rows 1 to 2. The announcement has to come before the data changes and the closing call
        // after.
        beginRemoveRows(parent, row, row + count - 1);
        m_rows.remove(row, count);
        endRemoveRows();
        return true;
    }
    // Swaps all rows inside a model reset. Attached views drop their indexes and current cell,
    // which is what the reset tests rely on.
    void resetTo(const Rows &rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // Reads the stored text directly, past the grid and its filter, so tests can tell what really
    // happened to the data.
    QString cell(int row, int column) const { return m_rows.at(row).value(column); }

private:
    QStringList m_titles;
    Rows m_rows;
};

// Computed cells, so a million rows cost no memory.
class BigModel : public QAbstractTableModel
{
public:
    // The function is called each time a cell is read and nothing is kept, so it must give the
    // same text for the same cell.
    BigModel(int rows, std::function<QString(int row, int column)> cell)
        : m_rows(rows), m_cell(std::move(cell))
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    // Only display text is offered; other roles, the edit role among them, yield nothing.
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

// The position in this list is the column number the tests use: 0, 1 and 2.
const QStringList Titles = {QStringLiteral("Nazwa"), QStringLiteral("Kolor"),
                            QStringLiteral("Ilość")};

// The expected row lists depend on the order and gaps of these rows. Rows 0 and 2 share a colour,
// row 1 has no quantity and row 3 has no colour. Each call returns a new copy, so a test may
// compare changed data with a fresh one.
Rows fruit()
{
    return {
        {QStringLiteral("Jabłko"), QStringLiteral("czerwony"), QStringLiteral("3")},
        {QStringLiteral("Banan"), QStringLiteral("żółty"), QString()},
        {QStringLiteral("Wiśnia"), QStringLiteral("czerwony"), QStringLiteral("7")},
        {QStringLiteral("Śliwka"), QString(), QStringLiteral("2")},
        {QStringLiteral("Gruszka"), QStringLiteral("zielony"), QStringLiteral("5")},
    };
}

// Walks the shown rows with the cursor and asks the grid which source row each one is, so the
// grid's own mapping is tested too. As a side effect the cursor ends on the last shown row and
// signals may be sent; check cursor and spy first.
QList<int> shownSourceRows(DataGrid &grid)
{
    QList<int> rows;
    QAbstractItemModel *view = grid.model();
    for (int r = 0; r < view->rowCount(); ++r) {
        grid.setCurrentIndex(view->index(r, 0));
        rows << grid.currentSourceRow();
    }
    return rows;
}

// Returns null if the grid has no combo for that column, which one test uses to see that a third
// column is gone.
QComboBox *quickCombo(DataGrid &grid, int column)
{
    return grid.findChild<QComboBox *>(QStringLiteral("quickFilter_%1").arg(column));
}

// Reads the entries as they are now. It does not open the list, so newly arrived values are
// missing until someone does.
QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Picks an entry of a quick-filter combo the way a person does: open the
// list, click the entry.
void chooseInCombo(QComboBox *combo, const QString &text)
{
    // The list has to be opened before the text is looked up, since opening it is what brings in
    // the column's values.
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    // A failed check leaves only this helper, not the test. Callers therefore look at
    // QTest::currentTestFailed() right after the call.
    QVERIFY(testsupport::waitFor([list] { return list->isVisible(); }));
    const int at = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(at >= 0, qPrintable(text));
    const QModelIndex item = list->model()->index(at, combo->modelColumn());
    // An entry below the visible part would have its rectangle outside the viewport, and the click
    // would miss it.
    list->scrollTo(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    // Waiting for the list to close makes sure that the click was taken before the caller looks at
    // the result.
    QVERIFY(testsupport::waitFor([list] { return !list->isVisible(); }));
}

// Gives null when there is no button of that name; most callers click the result without a check.
QPushButton *buttonNamed(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

// Each slot is run by Qt Test on its own, and a slot ending in _data supplies the rows for the
// slot of the same name without the ending. Each test makes its own model and grid, so the tests
// share no state apart from the dialog answers and the clipboard, which cleanup() resets.
class TestDataGrid : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void firstRowBecomesCurrentOnReset_data();
    void firstRowBecomesCurrentOnReset();
    void setCurrentSourceRowMovesCursorAndReports();
    void removingRowsReportsTheRowAfterwards_data();
    void removingRowsReportsTheRowAfterwards();
    void newSourceModelStartsUnfiltered();

    void noProxyWithoutFilter();
    void quickFilterOffersFixedChoicesThenValues();
    void quickFilterChoiceFiltersRows_data();
    void quickFilterChoiceFiltersRows();
    void hidingQuickFilterClearsIt();
    void quickFilterCombosFollowColumns();
    void titlesMoveButDoNotSort();
    void quickFilterValuesAreCapped();

    void columnFilter_data();
    void columnFilter();
    void filterDialogAppliesClearsAndCancels();
    void filtersSurviveReset();
    void hiddenColumnStaysHiddenWhenFilterSwitchesModels();

    void findNext_data();
    void findNext();
    void findDialogMovesToHitsAndWraps();

    void columnChooserHidesColumn();
    void columnChooserKeepsOneColumn();

    void ctrlCCopiesShownCell();
    void selectAllDeselectInvert();
    void selectAllIsOneRangeOnMillionRows();
    void plainClickSelectsOneRowAfterSelectAll();
    void fitColumnWidthsWidensToContents();

    void readOnlyGridNeverEdits();
    void editableGridEditsInPlace();
    void ctrlDeleteAsksFirst_data();
    void ctrlDeleteAsksFirst();

    void rightClickMakesRowCurrentAndPopsMenu();
    void rowIndicatorMarksCurrentRow();
    void currentCellHasRedFrame();
};

// Called after each test and each data row, even when a check failed. The read-only test leaves an
// answer unused on purpose and relies on this to remove it.
void TestDataGrid::cleanup()
{
    ModalAnswerer::reset();
    QApplication::clipboard()->clear();
}

void TestDataGrid::firstRowBecomesCurrentOnReset_data()
{
    QTest::addColumn<Rows>("after");
    QTest::addColumn<int>("expected");
    QTest::newRow("rows") << fruit().mid(1, 3) << 0;
    // A grid without rows has no current row, reported as -1.
    QTest::newRow("empty") << Rows() << -1;
}

void TestDataGrid::firstRowBecomesCurrentOnReset()
{
    QFETCH(Rows, after);
    QFETCH(int, expected);
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    QCOMPARE(grid.currentSourceRow(), 0);
    // Moves away from row 0 first, so that coming back to it after the reset is a visible change.
    grid.setCurrentSourceRow(3);

    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);
    model.resetTo(after);
    // One reset gives one signal. A passing -1 while the model has no rows to show must not leak
    // out.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), expected);
    QCOMPARE(grid.currentSourceRow(), expected);
}

// Covers the three outcomes of a request: a valid row is taken, a row past the end is ignored, and
// -1 removes the cursor.
void TestDataGrid::setCurrentSourceRowMovesCursorAndReports()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);

    grid.setCurrentSourceRow(4);
    QCOMPARE(grid.currentSourceRow(), 4);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 4);
    // The selection follows the cursor: exactly one whole row, the new one.
    const QModelIndexList selected = grid.selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 4);

    grid.setCurrentSourceRow(4);   // same row: nothing new to tell
    QCOMPARE(spy.count(), 1);
    grid.setCurrentSourceRow(99);  // no such row: cursor stays
    QCOMPARE(grid.currentSourceRow(), 4);
    grid.setCurrentSourceRow(-1);
    QCOMPARE(grid.currentSourceRow(), -1);
    QCOMPARE(spy.last().at(0).toInt(), -1);
}

void TestDataGrid::removingRowsReportsTheRowAfterwards_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("removeAt");
    QTest::addColumn<int>("removeCount");
    QTest::addColumn<int>("expected");
    // The number stays 0 but the record behind it is a new one, so a signal is still expected.
    QTest::newRow("first row, current") << 0 << 0 << 1 << 0;
    QTest::newRow("middle row, current") << 2 << 2 << 1 << 2;
    // The cursor keeps its record: one row goes from above it, so 3 becomes 2.
    QTest::newRow("row above current") << 3 << 1 << 1 << 2;
    QTest::newRow("all rows") << 2 << 0 << 5 << -1;
}

// The removal is made on the source model, as a program would, and the grid has to notice by
// itself.
void TestDataGrid::removingRowsReportsTheRowAfterwards()
{
    QFETCH(int, current);
    QFETCH(int, removeAt);
    QFETCH(int, removeCount);
    QFETCH(int, expected);
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setCurrentSourceRow(current);
    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);

    // Both the cursor and the signal are checked, since they could disagree: a signal sent in
    // mid-removal would carry a number that no longer fits.
    QVERIFY(model.removeRows(removeAt, removeCount, {}));
    QCOMPARE(grid.currentSourceRow(), expected);
    // Every report names a row of the model as it is after the removal.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), expected);
}

void TestDataGrid::newSourceModelStartsUnfiltered()
{
    TableModel fruitModel(Titles, fruit());
    TableModel pairs({QStringLiteral("A"), QStringLiteral("B")},
                     {{QStringLiteral("1"), QStringLiteral("x")},
                      {QStringLiteral("2"), QStringLiteral("y")}});
    DataGrid grid;
    grid.setSourceModel(&fruitModel);
    grid.showQuickFilter();
    grid.setQuickFilter(1, DataGrid::FilterCondition::Equals, QStringLiteral("czerwony"));
    grid.setCurrentSourceRow(2);
    QVERIFY(grid.isFilterActive());

    // Made after the filter and cursor are set, so it sees only the change of model.
    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);
    grid.setSourceModel(&pairs);
    QCOMPARE(grid.model(), &pairs);
    QCOMPARE(grid.currentSourceRow(), 0);
    // Dropping the filter and taking a new model are reported as one change, with no row of the
    // old table in between.
    QCOMPARE(spy.count(), 1);
    QVERIFY(quickCombo(grid, 1));
    // The new table has two columns, so the combo for the third must be gone along with the old
    // model.
    QVERIFY(!quickCombo(grid, 2));
    QCOMPARE(quickCombo(grid, 1)->currentIndex(), 0);

    // Filtering again shows that the grid now reads the new table: "y" is in its row 1, and the
    // old table has no such value.
    grid.setQuickFilter(1, DataGrid::FilterCondition::Equals, QStringLiteral("y"));
    QCOMPARE(shownSourceRows(grid), QList<int>{1});
}

// The view works on the source model directly until a condition is set, and goes back to it when
// the last one is cleared. sourceModel() gives the same answer throughout, while model() may be
// the filter model.
void TestDataGrid::noProxyWithoutFilter()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    QCOMPARE(grid.sourceModel(), &model);
    QCOMPARE(grid.model(), &model);
    QVERIFY(!grid.isFilterActive());

    grid.setColumnFilter(1, DataGrid::FilterCondition::Equals, QStringLiteral("czerwony"));
    QVERIFY(grid.model() != &model);
    QCOMPARE(grid.sourceModel(), &model);

    grid.clearFilter();
    QCOMPARE(grid.model(), &model);
    QCOMPARE(grid.model()->rowCount(), 5);
}

void TestDataGrid::quickFilterOffersFixedChoicesThenValues()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    QVERIFY(!grid.isQuickFilterVisible());
    QTest::keyClick(&grid, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(grid.isQuickFilterVisible());

    QComboBox *combo = quickCombo(grid, 1);
    QVERIFY(combo);
    QVERIFY(combo->isVisible());
    // The list is opened just to have it filled; its entries remain after it closes.
    combo->showPopup();
    combo->hidePopup();
    // Order matters: tests elsewhere in the class skip the first three entries to get at the
    // values. Repeated colours are listed once and empty cells not at all.
    QCOMPARE(comboItems(combo),
             QStringList({QStringLiteral("(Wszystkie wartości)"), QStringLiteral("(Pusty)"),
                          QStringLiteral("(Nie pusty)"), QStringLiteral("czerwony"),
                          QStringLiteral("zielony"), QStringLiteral("żółty")}));
    QVERIFY(combo->itemData(1, Qt::FontRole).value<QFont>().italic());
    QVERIFY(!combo->itemData(3, Qt::FontRole).value<QFont>().italic());

    // New rows show up the next time the list is opened.
    model.resetTo(fruit() + Rows{{QStringLiteral("Śliwa"), QStringLiteral("fioletowy"), {}}});
    combo->showPopup();
    combo->hidePopup();
    QVERIFY(comboItems(combo).contains(QStringLiteral("fioletowy")));

    QTest::keyClick(&grid, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(!grid.isQuickFilterVisible());
    // The old combo pointer still works after hiding, because the combo is only made invisible.
    QVERIFY(!combo->isVisible());
}

void TestDataGrid::quickFilterChoiceFiltersRows_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("value") << 1 << QStringLiteral("czerwony") << QList<int>{0, 2};
    // "(Pusty)" is a rule, not a value: it finds the cell without data, row 3 in the colour column
    // and row 1 in the quantity column.
    QTest::newRow("empty") << 1 << QStringLiteral("(Pusty)") << QList<int>{3};
    QTest::newRow("empty number") << 2 << QStringLiteral("(Pusty)") << QList<int>{1};
    QTest::newRow("not empty") << 2 << QStringLiteral("(Nie pusty)") << QList<int>{0, 2, 3, 4};
    QTest::newRow("all") << 1 << QStringLiteral("(Wszystkie wartości)") << QList<int>{0, 1, 2, 3, 4};
}

void TestDataGrid::quickFilterChoiceFiltersRows()
{
    QFETCH(int, column);
    QFETCH(QString, choice);
    QFETCH(QList<int>, expected);
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    // Has to come before the combo is looked up, as the helper searches the grid's children.
    grid.showQuickFilter();
    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);

    chooseInCombo(quickCombo(grid, column), choice);
    // The helper's checks return only from the helper, so the failure is passed on by hand.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(grid.model()->rowCount(), expected.size());
    QCOMPARE(grid.currentSourceRow(), expected.first());
    // If row 0 stays current there is nothing to report, and an empty spy is then correct.
    if (!spy.isEmpty())
        QCOMPARE(spy.last().at(0).toInt(), expected.first());

    // Moving down a shown row lands on the right row of the source.
    if (expected.size() > 1) {
        // The click went to the combo's list, so the grid takes the focus back before it gets an
        // arrow key.
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(grid.currentSourceRow(), expected.at(1));
        QCOMPARE(spy.last().at(0).toInt(), expected.at(1));
    }
    // Comes last because the helper moves the cursor and would upset the cursor and signal checks
    // above.
    QCOMPARE(shownSourceRows(grid), expected);
}

void TestDataGrid::hidingQuickFilterClearsIt()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    grid.showQuickFilter();
    chooseInCombo(quickCombo(grid, 1), QStringLiteral("czerwony"));
    if (QTest::currentTestFailed())
        return;
    // Record 2 is the second shown row here. When the filter goes, keeping the screen position
    // would land on row 1; keeping the record gives 2.
    grid.setCurrentSourceRow(2);
    QCOMPARE(grid.model()->rowCount(), 2);

    grid.hideQuickFilter();
    QCOMPARE(grid.model(), &model);
    QCOMPARE(grid.model()->rowCount(), 5);
    QCOMPARE(grid.currentSourceRow(), 2);   // the cursor stays on its record

    grid.showQuickFilter();
    // Showing the row again must not bring back the old choice.
    QCOMPARE(quickCombo(grid, 1)->currentIndex(), 0);
    QCOMPARE(grid.model()->rowCount(), 5);
}

void TestDataGrid::quickFilterCombosFollowColumns()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    // Narrow enough for the columns to need scrolling once the first is widened.
    grid.resize(300, 300);
    grid.show();
    grid.showQuickFilter();
    QHeaderView *header = grid.horizontalHeader();

    // Checks position, width and height order of each combo against its column. The loop counts
    // logical columns, so it needs no change after a move; hidden columns must have a hidden
    // combo.
    auto checkAligned = [&] {
        for (int c = 0; c < 3; ++c) {
            QComboBox *combo = quickCombo(grid, c);
            if (grid.isColumnHidden(c)) {
                QVERIFY(!combo->isVisible());
                continue;
            }
            QVERIFY(combo->isVisible());
            // Both points are converted to grid coordinates, because the combo and the titles have
            // different parents to count from.
            const QPoint at = combo->mapTo(&grid, QPoint(0, 0));
            const QPoint column = header->viewport()->mapTo(
                &grid, QPoint(header->sectionViewportPosition(c), 0));
            QCOMPARE(at.x(), column.x());
            QCOMPARE(combo->width(), header->sectionSize(c));
            // Between the titles and the first row.
            QVERIFY(at.y() > column.y());
            QVERIFY(at.y() + combo->height() <= grid.viewport()->mapTo(&grid, QPoint(0, 0)).y());
        }
    };

    checkAligned();
    header->resizeSection(0, 150);
    checkAligned();
    // The arguments are visual positions: whatever stands third goes first. Logical numbers, and
    // so the combo names, stay as they were.
    header->moveSection(2, 0);
    checkAligned();
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    // Makes sure that the grid did scroll; at offset 0 the check after it would repeat the last
    // one.
    QVERIFY(grid.horizontalScrollBar()->value() > 0);
    checkAligned();
    grid.setColumnHidden(1, true);
    checkAligned();
    grid.setColumnHidden(1, false);
    checkAligned();
}

void TestDataGrid::titlesMoveButDoNotSort()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QHeaderView *header = grid.horizontalHeader();
    QWidget *titles = header->viewport();
    const int y = header->height() / 2;
    // Takes a logical column and looks up its present position, so a point has to be worked out
    // before a drag moves the titles.
    auto middleOf = [header, y](int logical) {
        return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, y);
    };

    // A click on a title leaves the rows in the model's order.
    QTest::mouseClick(titles, Qt::LeftButton, {}, middleOf(0));
    // A sorting header would turn the order round on the second click, so neither click may change
    // anything.
    QTest::mouseClick(titles, Qt::LeftButton, {}, middleOf(0));
    QCOMPARE(shownSourceRows(grid), QList<int>({0, 1, 2, 3, 4}));
    QCOMPARE(grid.model(), &model);

    // Dragging a title moves its column.
    QTest::mousePress(titles, Qt::LeftButton, {}, middleOf(0));
    // A stop on the way, so that the header sees a drag under way and not a single jump.
    QTest::mouseMove(titles, middleOf(1));
    // Two pixels short of the last title's right edge. Being past its middle, the dragged column
    // lands behind it and not in front.
    QTest::mouseMove(titles, middleOf(2) + QPoint(header->sectionSize(2) / 2 - 2, 0));
    QTest::mouseRelease(titles, Qt::LeftButton, {}, middleOf(2) + QPoint(header->sectionSize(2) / 2 - 2, 0));
    // Logical column 0 is now drawn third; its number in the model is unchanged.
    QCOMPARE(header->visualIndex(0), 2);
}

void TestDataGrid::quickFilterValuesAreCapped()
{
    // Column 0: a value of its own on every row. Column 1: "early" on the
    // scanned rows, "late" only past them.
    BigModel model(150000, [](int row, int column) {
        if (column == 0)
            return QStringLiteral("v%1").arg(row);
        return row < DataGrid::QuickFilterScanRows ? QStringLiteral("early")
                                                   : QStringLiteral("late");
    });
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.showQuickFilter();

    QComboBox *unique = quickCombo(grid, 0);
    unique->showPopup();
    unique->hidePopup();
    // The column has a new value on every row, so the list would hold 150000 without the limit.
    // The fixed choices do not count towards it.
    QCOMPARE(unique->count(), 3 + DataGrid::QuickFilterMaxValues);

    QComboBox *late = quickCombo(grid, 1);
    late->showPopup();
    late->hidePopup();
    // "late" exists only beyond the scanned rows. Its absence shows that the list is built from a
    // limited number of rows, which bounds the time it takes to open.
    QCOMPARE(comboItems(late).mid(3), QStringList{QStringLiteral("early")});
}

void TestDataGrid::columnFilter_data()
{
    using FC = DataGrid::FilterCondition;
    QTest::addColumn<int>("column");
    QTest::addColumn<FC>("condition");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<int>>("expected");
    // The small "ś" finds "Wiśnia" and the capital in "Śliwka", so case is ignored outside ASCII
    // as well.
    QTest::newRow("contains, any case") << 0 << FC::Contains << QStringLiteral("ś") << QList<int>{2, 3};
    QTest::newRow("equals, any case") << 1 << FC::Equals << QStringLiteral("CZERWONY") << QList<int>{0, 2};
    QTest::newRow("equals is whole") << 1 << FC::Equals << QStringLiteral("czerw") << QList<int>{};
    QTest::newRow("starts with") << 0 << FC::StartsWith << QStringLiteral("gr") << QList<int>{4};
    // "an" occurs inside "Banan" but starts no name, so no row is left.
    QTest::newRow("starts with, not inside") << 0 << FC::StartsWith << QStringLiteral("an") << QList<int>{};
    QTest::newRow("is empty") << 1 << FC::IsEmpty << QString() << QList<int>{3};
    QTest::newRow("is not empty") << 2 << FC::IsNotEmpty << QString() << QList<int>{0, 2, 3, 4};
    // Without a value the condition is not in force and all rows stay.
    QTest::newRow("contains nothing typed") << 0 << FC::Contains << QString() << QList<int>{0, 1, 2, 3, 4};
}

void TestDataGrid::columnFilter()
{
    QFETCH(int, column);
    QFETCH(DataGrid::FilterCondition, condition);
    QFETCH(QString, value);
    QFETCH(QList<int>, expected);
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);

    grid.setColumnFilter(column, condition, value);
    // value(0, -1) is the first expected row, or -1 if no row is expected, which is also what the
    // grid reports when nothing is shown.
    QCOMPARE(grid.currentSourceRow(), expected.value(0, -1));
    // The cursor starts on row 0. A signal is required only if the filter forces it elsewhere.
    if (expected.value(0, -1) != 0)
        QCOMPARE(spy.last().at(0).toInt(), expected.value(0, -1));
    QCOMPARE(shownSourceRows(grid), expected);
    // Filtering never touches the data.
    for (int r = 0; r < 5; ++r)
        QCOMPARE(model.cell(r, column), fruit().at(r).value(column));
}

void TestDataGrid::filterDialogAppliesClearsAndCancels()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);

    // Two conditions at once are ANDed.
    ModalAnswerer::handle([](QWidget *w) {
        QCOMPARE(w->objectName(), QStringLiteral("DataGridFilterDialog"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Filtr"));
        auto *condition = w->findChild<QComboBox *>(QStringLiteral("condition_1"));
        QStringList items;
        for (int i = 0; i < condition->count(); ++i)
            items << condition->itemText(i);
        QCOMPARE(items, QStringList({QStringLiteral("zawiera"), QStringLiteral("równa się"),
                                     QStringLiteral("zaczyna się od"), QStringLiteral("jest pusty"),
                                     QStringLiteral("nie jest pusty")}));
        // Chosen by position, which the comparison above has just pinned: entry 1 is "równa się".
        condition->setCurrentIndex(1);
        w->findChild<QLineEdit *>(QStringLiteral("value_1"))->setText(QStringLiteral("czerwony"));
        // Adds a second condition by its value alone. The colour leaves rows 0 and 2, the 7 then
        // leaves row 2.
        w->findChild<QLineEdit *>(QStringLiteral("value_2"))->setText(QStringLiteral("7"));
        buttonNamed(w, "apply")->click();
    });
    QTest::keyClick(&grid, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(ModalAnswerer::allDone());
    QCOMPARE(shownSourceRows(grid), QList<int>{2});

    // The dialog opens with the filter in force; Anuluj leaves it alone.
    ModalAnswerer::handle([](QWidget *w) {
        auto *condition = w->findChild<QComboBox *>(QStringLiteral("condition_1"));
        QCOMPARE(condition->currentText(), QStringLiteral("równa się"));
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("value_1"))->text(),
                 QStringLiteral("czerwony"));
        // Changes something before cancelling, so that a dialog which applied its fields anyway
        // would be caught: row 0 would come back.
        w->findChild<QLineEdit *>(QStringLiteral("value_2"))->clear();
        buttonNamed(w, "cancel")->click();
    });
    grid.showFilterDialog();
    QVERIFY(ModalAnswerer::allDone());
    QCOMPARE(shownSourceRows(grid), QList<int>{2});

    ModalAnswerer::handle([](QWidget *w) { buttonNamed(w, "clear")->click(); });
    grid.showFilterDialog();
    QVERIFY(ModalAnswerer::allDone());
    // After clearing, the filter model is taken out altogether and not just left without
    // conditions.
    QCOMPARE(grid.model(), &model);
    QCOMPARE(grid.model()->rowCount(), 5);
}

// The conditions belong to the grid and not to the data, so new rows are filtered as soon as they
// arrive.
void TestDataGrid::filtersSurviveReset()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setColumnFilter(1, DataGrid::FilterCondition::Equals, QStringLiteral("czerwony"));
    QCOMPARE(grid.model()->rowCount(), 2);

    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);
    model.resetTo({
        {QStringLiteral("Pomidor"), QStringLiteral("zielony"), {}},
        {QStringLiteral("Papryka"), QStringLiteral("żółty"), {}},
        {QStringLiteral("Rzodkiewka"), QStringLiteral("czerwony"), {}},
    });
    QCOMPARE(shownSourceRows(grid), QList<int>{2});
    // Looks at the first signal, not the last: the very first report after the reset must name the
    // row that passes, with no stop at row 0 or -1.
    QCOMPARE(spy.first().at(0).toInt(), 2);
}

// Setting a filter gives the view another model, and a header view rebuilds its sections for a new
// model. Hidden state and widths survive only if the grid carries them over, and that is needed in
// both directions.
void TestDataGrid::hiddenColumnStaysHiddenWhenFilterSwitchesModels()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setColumnHidden(2, true);
    // An odd width that is unlikely to be the default, so a lost setting shows.
    grid.setColumnWidth(0, 123);

    grid.setColumnFilter(1, DataGrid::FilterCondition::Equals, QStringLiteral("czerwony"));
    QVERIFY(grid.isColumnHidden(2));
    QCOMPARE(grid.columnWidth(0), 123);
    grid.clearFilter();
    QVERIFY(grid.isColumnHidden(2));
    QCOMPARE(grid.columnWidth(0), 123);
}

void TestDataGrid::findNext_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeField");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    // Row 0 matches as well, but the search starts on the row after the current one.
    QTest::newRow("next row onwards") << QStringLiteral("czerwony") << -1 << false << false << 0 << 2;
    QTest::newRow("wraps round") << QStringLiteral("czerwony") << -1 << false << false << 2 << 0;
    // The search goes full circle and ends on the starting row, which counts as found.
    QTest::newRow("only hit is current") << QStringLiteral("Gruszka") << -1 << false << false << 4 << 4;
    QTest::newRow("any case") << QStringLiteral("JABŁ") << -1 << false << false << 2 << 0;
    QTest::newRow("case matters") << QStringLiteral("JABŁ") << -1 << true << false << 2 << -1;
    QTest::newRow("part of field") << QStringLiteral("ziel") << -1 << false << false << 0 << 4;
    // "ziel" is only the start of "zielony". With whole-field matching there is no hit, and the
    // expected -1 stands for that.
    QTest::newRow("whole field") << QStringLiteral("ziel") << -1 << false << true << 0 << -1;
    QTest::newRow("in chosen column") << QStringLiteral("7") << 2 << false << false << 0 << 2;
    // The name is in column 0, so a search limited to column 1 has to miss it.
    QTest::newRow("not in chosen column") << QStringLiteral("Banan") << 1 << false << false << 0 << -1;
}

void TestDataGrid::findNext()
{
    QFETCH(QString, text);
    QFETCH(int, column);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeField);
    QFETCH(int, from);
    QFETCH(int, expected);
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setCurrentSourceRow(from);

    // The result says whether there was a hit; a negative expected row stands for a miss.
    QCOMPARE(grid.findNext(text, column, matchCase, wholeField), expected >= 0);
    // After a miss the cursor must be where it began.
    QCOMPARE(grid.currentSourceRow(), expected >= 0 ? expected : from);
    // The cursor has to be on the matching cell and not just in its row. Case is ignored here
    // because some of the searches ignore it.
    if (expected >= 0)
        QVERIFY(grid.cellText(grid.currentIndex()).contains(text, Qt::CaseInsensitive));
}

void TestDataGrid::findDialogMovesToHitsAndWraps()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.show();
    // The call returns while the dialog is open, so unlike the filter and column dialogs it needs
    // no registered answer.
    QTest::keyClick(&grid, Qt::Key_F, Qt::ControlModifier);
    auto *dialog = grid.findChild<QDialog *>(QStringLiteral("DataGridFindDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Znajdź"));
    auto *column = dialog->findChild<QComboBox *>(QStringLiteral("findColumn"));
    QCOMPARE(column->itemText(0), QStringLiteral("Wszystkie kolumny"));
    // The entry for all columns takes place 0 and pushes each column down by one.
    QCOMPARE(column->itemText(2), QStringLiteral("Kolor"));
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("matchCase")));
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("wholeField")));

    auto *text = dialog->findChild<QLineEdit *>(QStringLiteral("findText"));
    QPushButton *next = buttonNamed(dialog, "findNext");
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("findStatus"));
    QCOMPARE(next->text(), QStringLiteral("Znajdź następny"));
    text->setText(QStringLiteral("czerwony"));
    next->click();
    QCOMPARE(grid.currentSourceRow(), 2);
    QCOMPARE(grid.currentIndex().column(), 1);
    next->click();
    QCOMPARE(grid.currentSourceRow(), 0);
    // Coming round to the top again is a normal hit and leaves no message.
    QVERIFY(status->text().isEmpty());

    text->setText(QStringLiteral("kiwi"));
    next->click();
    QCOMPARE(status->text(), QStringLiteral("Nie znaleziono."));
    QCOMPARE(grid.currentSourceRow(), 0);

    buttonNamed(dialog, "close")->click();
    QVERIFY(!dialog->isVisible());
}

void TestDataGrid::columnChooserHidesColumn()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    ModalAnswerer::handle([](QWidget *w) {
        QCOMPARE(w->objectName(), QStringLiteral("DataGridColumnChooser"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Kolumny"));
        auto *list = w->findChild<QListWidget *>();
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(1)->text(), QStringLiteral("Kolor"));
        list->item(1)->setCheckState(Qt::Unchecked);
        buttonNamed(w, "ok")->click();
    });
    QTest::keyClick(&grid, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(ModalAnswerer::allDone());
    // The column is hidden in the view only; column numbers do not shift, so 0 and 1 still mean
    // the same columns.
    QVERIFY(grid.isColumnHidden(1));
    QVERIFY(!grid.isColumnHidden(0));

    // Anuluj changes nothing.
    ModalAnswerer::handle([](QWidget *w) {
        auto *list = w->findChild<QListWidget *>();
        QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
        // Checks the box and then cancels. Column 1 must stay hidden, or the dialog is acting on
        // changes before they are confirmed.
        list->item(1)->setCheckState(Qt::Checked);
        buttonNamed(w, "cancel")->click();
    });
    grid.showColumnChooser();
    QVERIFY(ModalAnswerer::allDone());
    QVERIFY(grid.isColumnHidden(1));
}

void TestDataGrid::columnChooserKeepsOneColumn()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    // The opposite of the expected result, so a handler that never ran cannot pass for success.
    // The handler writes to it by reference.
    bool okEnabled = true;
    ModalAnswerer::handle([&okEnabled](QWidget *w) {
        auto *list = w->findChild<QListWidget *>();
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
        QPushButton *ok = buttonNamed(w, "ok");
        okEnabled = ok->isEnabled();
        // Tries the button anyway. A disabled one ignores the click, and then the dialog must be
        // closed by the cancel button or the call below would not return.
        ok->click();
        if (w->isVisible())
            buttonNamed(w, "cancel")->click();
    });
    grid.showColumnChooser();
    QVERIFY(ModalAnswerer::allDone());
    QVERIFY(!okEnabled);
    for (int c = 0; c < 3; ++c)
        QVERIFY(!grid.isColumnHidden(c));
}

void TestDataGrid::ctrlCCopiesShownCell()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setCurrentIndex(model.index(2, 1));
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("czerwony"));

    // Under a filter, the shown row is the one copied.
    grid.setColumnFilter(0, DataGrid::FilterCondition::StartsWith, QStringLiteral("Gr"));
    // Shown row 0 is source row 4 here. Copying by shown row number from the source would put
    // "Jabłko" on the clipboard.
    grid.setCurrentIndex(grid.model()->index(0, 0));
    grid.copyCellValue();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Gruszka"));
}

void TestDataGrid::selectAllDeselectInvert()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    auto selectedRows = [&grid] {
        QList<int> rows;
        for (const QModelIndex &i : grid.selectionModel()->selectedRows())
            rows << i.row();
        // The selection model promises no order, so the rows are sorted before they are compared.
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selectedRows(), QList<int>({0, 1, 2, 3, 4}));
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(selectedRows(), QList<int>());

    // Select without Clear adds to what is selected, so after both calls rows 1 and 3 are selected
    // together.
    grid.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.selectionModel()->select(model.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(&grid, Qt::Key_Asterisk, Qt::ControlModifier);
    QCOMPARE(selectedRows(), QList<int>({0, 2, 4}));
    // No filter is set, so source rows and shown rows are the same numbers here.
    QCOMPARE(grid.selectedSourceRows(), QList<int>({0, 2, 4}));
    grid.invertSelection();
    QCOMPARE(selectedRows(), QList<int>({1, 3}));

    // The keypad's * and + count too.
    QTest::keyClick(&grid, Qt::Key_Asterisk, Qt::ControlModifier | Qt::KeypadModifier);
    // A keypad key arrives with an extra modifier, which an exact shortcut for Ctrl+* would not
    // match.
    QCOMPARE(selectedRows(), QList<int>({0, 2, 4}));
}

// Guards the cost of selection on a big table: it must be kept as one range and not as an entry
// for each row.
void TestDataGrid::selectAllIsOneRangeOnMillionRows()
{
    BigModel model(1000000, [](int row, int column) {
        return QStringLiteral("%1-%2").arg(row).arg(column);
    });
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(400, 300);
    grid.show();
    grid.selectAllRows();
    QCOMPARE(grid.selectionModel()->selection().size(), 1);
    QCOMPARE(grid.selectionModel()->selection().first().height(), 1000000);
    grid.invertSelection();
    // Inverting a full selection must leave nothing, not a million empty or single-row pieces.
    QVERIFY(grid.selectionModel()->selection().isEmpty());
    grid.setCurrentSourceRow(999999);
    QCOMPARE(grid.currentSourceRow(), 999999);
    // Two pixels above the lower edge lies the last row, so the view scrolled all the way down and
    // large row numbers hold up.
    QCOMPARE(grid.rowAt(grid.viewport()->height() - 2), 999999);
}

void TestDataGrid::plainClickSelectsOneRowAfterSelectAll()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    grid.selectAllRows();
    // No modifier is held, so the click must replace the selection of all rows and not add to it.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(model.index(3, 0)).center());
    const QModelIndexList selected = grid.selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 3);
    QCOMPARE(grid.currentSourceRow(), 3);
}

void TestDataGrid::fitColumnWidthsWidensToContents()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    for (int c = 0; c < 3; ++c)
        grid.setColumnWidth(c, 6);
    // The columns were squeezed first, so any width that fits the text comes from this shortcut.
    QTest::keyClick(&grid, Qt::Key_Plus, Qt::ControlModifier);
    const QFontMetrics fm(grid.font());
    QVERIFY(grid.columnWidth(0) >= fm.horizontalAdvance(QStringLiteral("Gruszka")));
    QVERIFY(grid.columnWidth(1) >= fm.horizontalAdvance(QStringLiteral("czerwony")));
    // The quantities are single digits, so the title is the widest text in this column. It is
    // measured in the header's own font.
    QVERIFY(grid.columnWidth(2) >= grid.horizontalHeader()->fontMetrics().horizontalAdvance(
                QStringLiteral("Ilość")));
}

void TestDataGrid::readOnlyGridNeverEdits()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setReadOnly(true);
    grid.resize(500, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const QPoint cell = grid.visualRect(model.index(1, 0)).center();
    // Double click, F2 and plain typing are the usual ways to start editing in an item view. The
    // model would allow all three.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell);
    QTest::keyClick(&grid, Qt::Key_F2);
    QTest::keyClick(&grid, Qt::Key_X);
    QVERIFY(!grid.isEditing());
    QCOMPARE(model.cell(1, 0), QStringLiteral("Banan"));

    // No question, no deletion.
    ModalAnswerer::press(QMessageBox::Ok);
    // An answer is waiting, so if a question did come up it would be confirmed and the row would
    // vanish.
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    QTest::qWait(50);
    // The answer must still be unused. The short wait before gives a late question time to appear.
    QVERIFY(!ModalAnswerer::allDone());
    QCOMPARE(model.rowCount(), 5);
}

void TestDataGrid::editableGridEditsInPlace()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    // Keyboard focus needs an active window; without it the editor could not be found as the focus
    // widget.
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    grid.setCurrentSourceRow(1);
    QTest::keyClick(&grid, Qt::Key_F2);
    QVERIFY(grid.isEditing());
    // The editor is made by the view and has no known name, so it is picked up through the
    // keyboard focus.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // With the old text selected, typing replaces it instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Mango"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The new text may reach the model only after the editor's key event is over, so the check is
    // repeated for a while.
    QTRY_COMPARE(model.cell(1, 0), QStringLiteral("Mango"));
    QTRY_VERIFY(!grid.isEditing());
}

void TestDataGrid::ctrlDeleteAsksFirst_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QStringList>("namesLeft");
    QTest::newRow("cancel keeps the row") << QMessageBox::Cancel
        << QStringList({"Jabłko", "Banan", "Wiśnia", "Śliwka", "Gruszka"});
    QTest::newRow("ok removes it") << QMessageBox::Ok
        << QStringList({"Jabłko", "Banan", "Śliwka", "Gruszka"});
}

void TestDataGrid::ctrlDeleteAsksFirst()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QStringList, namesLeft);
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setCurrentSourceRow(2);
    QSignalSpy deleted(&grid, &DataGrid::rowDeleted);

    // The returned record is filled in when the question appears, so it is read only after the key
    // press.
    auto seen = ModalAnswerer::press(answer);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(ModalAnswerer::allDone());
    QVERIFY(seen->seen);
    QCOMPARE(seen->text, QStringLiteral("Usunąć rekord?"));
    QCOMPARE(seen->buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel is the default button, so a stray Enter does not delete the record.
    QCOMPARE(seen->defaultButton, QMessageBox::Cancel);

    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r)
        names << model.cell(r, 0);
    QCOMPARE(names, namesLeft);
    QCOMPARE(deleted.count(), answer == QMessageBox::Ok ? 1 : 0);
    if (answer == QMessageBox::Ok) {
        // The signal carries the source row number that the record had before it went.
        QCOMPARE(deleted.first().at(0).toInt(), 2);
        QCOMPARE(grid.currentSourceRow(), 2);   // now the record after the deleted one
    }
}

void TestDataGrid::rightClickMakesRowCurrentAndPopsMenu()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    QMenu menu;
    menu.addAction(QStringLiteral("Coś"));
    grid.setSourceModel(&model);
    grid.setPopupMenu(&menu);
    grid.resize(500, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    const QPoint at = grid.visualRect(model.index(3, 1)).center();
    // Takes the same point twice, in viewport and in screen coordinates: the first finds the cell,
    // the second places a menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.viewport(), &event);
    QCOMPARE(grid.currentSourceRow(), 3);
    // Control is back here with the menu still open, so the grid shows it without waiting for a
    // choice.
    QVERIFY(menu.isVisible());
    menu.close();
}

void TestDataGrid::rowIndicatorMarksCurrentRow()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.setCurrentSourceRow(2);

    QHeaderView *rows = grid.verticalHeader();
    QVERIFY(rows->width() <= 16);
    // Draws the header into an image, so the mark can be examined pixel by pixel.
    const QImage image = rows->grab().toImage();
    // Counts dark pixels within one row's strip, top to bottom and over the full width. The
    // threshold also accepts very dark greys from smoothed edges.
    auto blackIn = [&](int row) {
        const int top = rows->sectionViewportPosition(row);
        int count = 0;
        for (int y = top; y < top + rows->sectionSize(row); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).lightness() < 40;
        return count;
    };
    QVERIFY(blackIn(2) > 5);
    // Row 0 is some way off and row 3 is right below the current one, so a mark spilling over
    // downwards would be noticed.
    QCOMPARE(blackIn(0), 0);
    QCOMPARE(blackIn(3), 0);
}

void TestDataGrid::currentCellHasRedFrame()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    // Focus arrives through the event loop and can change how the current cell is drawn, so the
    // test waits for it before taking the picture.
    QVERIFY(testsupport::waitFor([&grid] { return grid.hasFocus(); }));
    grid.setCurrentIndex(model.index(1, 1));

    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.visualRect(model.index(1, 1));
    // One point halfway down the left edge and one halfway along the top, on the outermost pixels
    // of the cell, away from the text.
    const QColor left = image.pixelColor(cell.left(), cell.center().y());
    const QColor top = image.pixelColor(cell.center().x(), cell.top());
    QCOMPARE(left, QColor(Qt::red));
    QCOMPARE(top, QColor(Qt::red));
    // The other cells of the row are not framed.
    const QRect other = grid.visualRect(model.index(1, 0));
    // Same row, different cell: the frame marks the current cell, not the selected row.
    QVERIFY(image.pixelColor(other.center().x(), other.top()) != QColor(Qt::red));
}

// Provides the QApplication that the widgets need. The include after it brings in the generated
// code for the Q_OBJECT class defined above.
QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
