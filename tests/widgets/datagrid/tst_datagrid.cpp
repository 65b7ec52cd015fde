// The grid as a whole: cursor, filtering through the view, finding,
// selection, commands, editing and painting.

#include "tests/widgets/datagrid/gridfixture.h"
#include "widgets/datagrid/griddelegate.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>

using namespace gridfixture;
using testsupport::ModalAnswerer;

// Qt Test runs the private slots as test functions, calling one with a matching _data slot once
// per data row. Each test builds its own model and grid on the stack, with the model declared
// first so that it outlives the grid. Signal spies are attached after the set-up steps, so they
// count only what the tested step reports.
class TestDataGrid : public QObject {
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
    void columnFilter_data();
    void columnFilter();
    void filtersSurviveReset();
    void hiddenColumnStaysHiddenWhenFilterSwitchesModels();

    void findNext_data();
    void findNext();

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
    void currentCellHasRedFrame();
    void keptCellsShowWhatTheStyleDraws_data();
    void keptCellsShowWhatTheStyleDraws();
    void scrollBarsFillTheirWholeRectangle();
    void verticalScrollBarDrawsAsTheStyle_data();
    void verticalScrollBarDrawsAsTheStyle();
};

// Runs after every test function and every data row. readOnlyGridNeverEdits() ends with an answer
// still queued, which would otherwise press a button in a later test's dialog, and leftover
// clipboard text could make a copy test pass without copying.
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
    // The cursor leaves row 0 first, so that finding it on 0 after the reset proves a move. Row 3
    // no longer exists in either replacement table.
    grid.setCurrentSourceRow(3);

    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);
    model.resetTo(after);
    // A single report is required: a passing -1 while the model resets must not reach listeners.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), expected);
    QCOMPARE(grid.currentSourceRow(), expected);
}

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
    // Moving the cursor also replaces the selection, so row 0, current since the model was set,
    // must not stay selected beside row 4.
    const QModelIndexList selected = grid.selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 4);

    grid.setCurrentSourceRow(4); // same row: nothing new to tell
    QCOMPARE(spy.count(), 1);
    grid.setCurrentSourceRow(99); // no such row: cursor stays
    QCOMPARE(grid.currentSourceRow(), 4);
    // Unlike 99, which is ignored, -1 is a real request: it takes the cursor off every row and is
    // reported.
    grid.setCurrentSourceRow(-1);
    QCOMPARE(grid.currentSourceRow(), -1);
    QCOMPARE(spy.last().at(0).toInt(), -1);
}

// The expected number is the cursor's row once the removal is done. Removing current row 2 lets
// Śliwka move up into 2, so the number stays while the record changes. Removing row 1 above
// current row 3 keeps the same record, now numbered 2. With all five rows gone the answer is -1.
void TestDataGrid::removingRowsReportsTheRowAfterwards_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("removeAt");
    QTest::addColumn<int>("removeCount");
    QTest::addColumn<int>("expected");
    QTest::newRow("first row, current") << 0 << 0 << 1 << 0;
    QTest::newRow("middle row, current") << 2 << 2 << 1 << 2;
    QTest::newRow("row above current") << 3 << 1 << 1 << 2;
    QTest::newRow("all rows") << 2 << 0 << 5 << -1;
}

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
    // One report is due even where the row number stays the same, as in the first two cases,
    // because a different record now stands there.
    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);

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

    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);
    // Replacing the model while a filter is active must drop that filter. The grid then shows the
    // new model directly, with its cursor on row 0 and a single report of it.
    grid.setSourceModel(&pairs);
    QCOMPARE(grid.model(), &pairs);
    QCOMPARE(grid.currentSourceRow(), 0);
    QCOMPARE(spy.count(), 1);
    // The quick-filter combos are rebuilt for the new columns: the two-column table has one for
    // column 1 and none for column 2, and the old choice of "czerwony" is gone.
    QVERIFY(quickCombo(grid, 1));
    QVERIFY(!quickCombo(grid, 2));
    QCOMPARE(quickCombo(grid, 1)->currentIndex(), 0);

    // The new combos must also work: "y" stands only in row 1 of the second table.
    grid.setQuickFilter(1, DataGrid::FilterCondition::Equals, QStringLiteral("y"));
    QCOMPARE(shownSourceRows(grid), QList<int>{1});
}

// The view works straight on the source model until a filter is set, gets another model while one
// is active, and returns to the source when it is cleared. sourceModel() gives the caller's model
// throughout, so code that needs source rows must not use model() for them.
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

void TestDataGrid::columnFilter_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<DataGrid::FilterCondition>("condition");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<int>>("expected");
    for (const TypedFilterCase &c : typedFilterCases())
        QTest::newRow(c.name) << c.column << c.condition << c.value << c.expected;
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
    // The cursor goes to the first row the filter leaves, or to -1 when it leaves none: {2, 3}
    // gives 2, an empty list gives -1.
    QCOMPARE(grid.currentSourceRow(), expected.value(0, -1));
    // The cursor starts on row 0. If the filter keeps that row, no report is required and the spy
    // may be empty, so last() is read only when the row had to change.
    if (expected.value(0, -1) != 0)
        QCOMPARE(spy.last().at(0).toInt(), expected.value(0, -1));
    // This has to come after the cursor and signal checks, because the helper moves the cursor
    // through all shown rows.
    QCOMPARE(shownSourceRows(grid), expected);
    // Filtering never touches the data.
    for (int r = 0; r < 5; ++r)
        QCOMPARE(model.cell(r, column), fruit().at(r).value(column));
}

void TestDataGrid::filtersSurviveReset()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setColumnFilter(1, DataGrid::FilterCondition::Equals, QStringLiteral("czerwony"));
    QCOMPARE(grid.model()->rowCount(), 2);

    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);
    // The filter must be applied again to rows it has not seen: of the three new ones only the
    // last is "czerwony", so source row 2 is shown as the grid's first row.
    model.resetTo({
        {QStringLiteral("Pomidor"), QStringLiteral("zielony"), {}},
        {QStringLiteral("Papryka"), QStringLiteral("żółty"), {}},
        {QStringLiteral("Rzodkiewka"), QStringLiteral("czerwony"), {}},
    });
    QCOMPARE(shownSourceRows(grid), QList<int>{2});
    // The first report must already be right. A report of 0 or -1 sent before the filter had run
    // over the new rows would fail here.
    QCOMPARE(spy.first().at(0).toInt(), 2);
}

// Setting and clearing a filter each give the view a different model, as noProxyWithoutFilter()
// checks. Hidden columns and widths belong to the view, so they have to be carried across both
// switches.
void TestDataGrid::hiddenColumnStaysHiddenWhenFilterSwitchesModels()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setColumnHidden(2, true);
    grid.setColumnWidth(0, 123);

    grid.setColumnFilter(1, DataGrid::FilterCondition::Equals, QStringLiteral("czerwony"));
    QVERIFY(grid.isColumnHidden(2));
    QCOMPARE(grid.columnWidth(0), 123);
    grid.clearFilter();
    QVERIFY(grid.isColumnHidden(2));
    QCOMPARE(grid.columnWidth(0), 123);
}

// Column -1 searches all columns. The search starts after the current row, wraps at the end and
// tries the current row last: "czerwony" stands in rows 0 and 2, so it goes from 0 to 2 and from 2
// to 0, while "Gruszka" from row 4 finds row 4 again. An expected -1 means no hit.
void TestDataGrid::findNext_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeField");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("next row onwards") << QStringLiteral("czerwony") << -1 << false << false << 0 << 2;
    QTest::newRow("wraps round") << QStringLiteral("czerwony") << -1 << false << false << 2 << 0;
    QTest::newRow("only hit is current") << QStringLiteral("Gruszka") << -1 << false << false << 4 << 4;
    QTest::newRow("any case") << QStringLiteral("JABŁ") << -1 << false << false << 2 << 0;
    QTest::newRow("case matters") << QStringLiteral("JABŁ") << -1 << true << false << 2 << -1;
    QTest::newRow("part of field") << QStringLiteral("ziel") << -1 << false << false << 0 << 4;
    QTest::newRow("whole field") << QStringLiteral("ziel") << -1 << false << true << 0 << -1;
    QTest::newRow("in chosen column") << QStringLiteral("7") << 2 << false << false << 0 << 2;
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

    QCOMPARE(grid.findNext(text, column, matchCase, wholeField), expected >= 0);
    // A failed search leaves the cursor where it was.
    QCOMPARE(grid.currentSourceRow(), expected >= 0 ? expected : from);
    // The cursor must land on the matching cell, not just on its row, so the current cell's own
    // text is checked. Ignoring case here suits both kinds of search.
    if (expected >= 0)
        QVERIFY(grid.cellText(grid.currentIndex()).contains(text, Qt::CaseInsensitive));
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
    // The index has to come from the grid's present model. Its row 0 is source row 4, so copying
    // by shown position in the source would give "Jabłko" instead of "Gruszka".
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
        // selectedRows() promises no order, so the rows are sorted before they are compared.
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selectedRows(), QList<int>({0, 1, 2, 3, 4}));
    QTest::keyClick(&grid, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(selectedRows(), QList<int>());

    // Select without Clear adds to the selection, so rows 1 and 3 are both selected when it is
    // inverted, which leaves 0, 2 and 4.
    grid.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.selectionModel()->select(model.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(&grid, Qt::Key_Asterisk, Qt::ControlModifier);
    QCOMPARE(selectedRows(), QList<int>({0, 2, 4}));
    QCOMPARE(grid.selectedSourceRows(), QList<int>({0, 2, 4}));
    grid.invertSelection();
    QCOMPARE(selectedRows(), QList<int>({1, 3}));

    // The keypad's * and + count too.
    QTest::keyClick(&grid, Qt::Key_Asterisk, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(selectedRows(), QList<int>({0, 2, 4}));
}

// Selecting and inverting must work on ranges, not row by row: the whole table is one range
// 1000000 rows high, and inverting it leaves no range at all. A selection kept as separate rows
// would need a million entries.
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
    QVERIFY(grid.selectionModel()->selection().isEmpty());
    grid.setCurrentSourceRow(999999);
    QCOMPARE(grid.currentSourceRow(), 999999);
    // Moving the cursor must also scroll. The last row has to lie at the bottom of the viewport,
    // so the point 2 pixels above its lower edge is looked up.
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
    // A click without modifiers has to drop the five-row selection and keep only the clicked row.
    // The click position comes from the view's layout, which is why the grid is sized and shown
    // first.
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
    // Columns are squeezed to 6 pixels first, so that the widths checked below can only come from
    // the fitting command.
    for (int c = 0; c < 3; ++c)
        grid.setColumnWidth(c, 6);
    QTest::keyClick(&grid, Qt::Key_Plus, Qt::ControlModifier);
    const QFontMetrics fm(grid.font());
    QVERIFY(grid.columnWidth(0) >= fm.horizontalAdvance(QStringLiteral("Gruszka")));
    QVERIFY(grid.columnWidth(1) >= fm.horizontalAdvance(QStringLiteral("czerwony")));
    // Column 2 holds single digits, so its title decides the width. It is measured with the
    // header's font, which may differ from the grid's.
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
    // A double click, F2 and typing a character are the usual ways into an item view's editor, and
    // none may open one here.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell);
    QTest::keyClick(&grid, Qt::Key_F2);
    QTest::keyClick(&grid, Qt::Key_X);
    QVERIFY(!grid.isEditing());
    QCOMPARE(model.cell(1, 0), QStringLiteral("Banan"));

    // No question, no deletion.
    ModalAnswerer::press(QMessageBox::Ok);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    QTest::qWait(50);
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
    // The editor is found through the application's focus widget, which exists only in an active
    // window, so the grid is activated and focused before F2.
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    grid.setCurrentSourceRow(1);
    QTest::keyClick(&grid, Qt::Key_F2);
    QVERIFY(grid.isEditing());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // Selecting the old text makes the typed name replace "Banan" instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Mango"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor may commit and close only after the key press has returned to the event loop, so
    // both results are polled for.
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

    // The answer must be queued before the key press: the dialog is shown and closed while that
    // key press is being handled, and nothing else here would answer it.
    auto seen = ModalAnswerer::press(answer);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(ModalAnswerer::allDone());
    QVERIFY(seen->seen);
    QCOMPARE(seen->text, QStringLiteral("Usunąć rekord?"));
    QCOMPARE(seen->buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel is the default button, so a stray Return does not delete the record.
    QCOMPARE(seen->defaultButton, QMessageBox::Cancel);

    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r)
        names << model.cell(r, 0);
    QCOMPARE(names, namesLeft);
    QCOMPARE(deleted.count(), answer == QMessageBox::Ok ? 1 : 0);
    if (answer == QMessageBox::Ok) {
        // The signal carries the row number the record had before it was removed. Śliwka has moved
        // up from 3 to 2, so the cursor's row has the same number.
        QCOMPARE(deleted.first().at(0).toInt(), 2);
        QCOMPARE(grid.currentSourceRow(), 2); // now the record after the deleted one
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
    // The event takes its position in viewport coordinates first and then on the screen. The
    // cursor starts on row 0, so finding it on row 3 shows that the right click moved it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.viewport(), &event);
    QCOMPARE(grid.currentSourceRow(), 3);
    // The menu is checked as soon as the event returns, so the grid has to pop it up without
    // waiting for a choice.
    QVERIFY(menu.isVisible());
    menu.close();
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
    // The frame is examined in a focused grid, and focus can arrive late from the window system,
    // so the test waits for it before drawing.
    QVERIFY(testsupport::waitFor([&grid] { return grid.hasFocus(); }));
    grid.setCurrentIndex(model.index(1, 1));

    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.visualRect(model.index(1, 1));
    // The samples are taken halfway along the left and top edges, where the frame runs and the
    // cell's text does not reach.
    const QColor left = image.pixelColor(cell.left(), cell.center().y());
    const QColor top = image.pixelColor(cell.center().x(), cell.top());
    QCOMPARE(left, QColor(Qt::red));
    QCOMPARE(top, QColor(Qt::red));
    // The other cells of the row are not framed.
    const QRect other = grid.visualRect(model.index(1, 0));
    QVERIFY(image.pixelColor(other.center().x(), other.top()) != QColor(Qt::red));
}

// Each name is one way in which a kept cell picture could become outdated; "none" checks plain
// reuse. The names select the branches in the test, so the two lists must match.
void TestDataGrid::keptCellsShowWhatTheStyleDraws_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"none", "text edited", "column widened", "column narrowed", "column hidden",
                               "columns moved", "font changed", "row selected", "row coloured", "window inactive"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

void TestDataGrid::keptCellsShowWhatTheStyleDraws()
{
    // The grid keeps each plain cell as the style drew it; whatever changes,
    // the grid must look as if the style drew every cell again.
    QFETCH(QString, change);
    Rows rows = fruit();
    // This text is far wider than the 150 pixels given to column 0, so widening or narrowing the
    // column changes how much of it shows and not only the empty space after it.
    rows[2][0] = QStringLiteral("Wiśnia łutowa z sadu pod Grójcem, zbiór lipcowy");
    TableModel model(Titles, rows);
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setColumnWidth(0, 150);
    grid.resize(420, 240);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QApplication::setActiveWindow(&grid);
    auto *delegate = qobject_cast<nalu_widgets_detail::GridDelegate *>(grid.itemDelegate());
    QVERIFY(delegate);
    // Filling with magenta first gives pixels that nothing paints a known value, so two renderings
    // can be compared exactly.
    auto render = [&grid] {
        QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        grid.viewport()->render(&image);
        return image;
    };

    const QImage before = render();
    // The first rendering fills the store of kept cells. Were nothing kept, the comparison at the
    // end would set the style's drawing against itself.
    QVERIFY(delegate->keptCells() > 0);
    if (change == QLatin1String("text edited"))
        model.setData(model.index(0, 0), QStringLiteral("Jabłko antonówka"), Qt::EditRole);
    else if (change == QLatin1String("column widened"))
        grid.setColumnWidth(0, 260);
    else if (change == QLatin1String("column narrowed"))
        grid.setColumnWidth(0, 60);
    else if (change == QLatin1String("column hidden"))
        grid.setColumnHidden(0, true);
    else if (change == QLatin1String("columns moved"))
        grid.horizontalHeader()->moveSection(0, 2);
    else if (change == QLatin1String("font changed")) {
        QFont font = grid.font();
        font.setPointSize(font.pointSize() + 4);
        grid.setFont(font);
    } else if (change == QLatin1String("row selected"))
        grid.setCurrentSourceRow(3);
    else if (change == QLatin1String("row coloured"))
        grid.setRowColour([](int row) { return row == 1 ? QColor(0xc0, 0, 0) : QColor(); });
    else if (change == QLatin1String("window inactive")) {
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
    }
    const QImage kept = render();
    // A change that leaves no mark on the picture would prove nothing about outdated cells, so it
    // must be visible.
    if (change != QLatin1String("none"))
        QVERIFY2(kept != before, "the change shows in the grid");
    // The order matters: the picture from kept cells is taken first, then keeping is switched off
    // and the same state is drawn afresh. The two must match pixel for pixel.
    delegate->setKeepsCells(false);
    const QImage drawn = render();
    QCOMPARE(kept, drawn);
}

void TestDataGrid::scrollBarsFillTheirWholeRectangle()
{
    // They are marked as painting every pixel, so that their repaint leaves
    // the widgets below alone: nothing of those may show through.
    Rows rows;
    // Sixty rows in a grid 200 pixels high and a 400-pixel column in one 300 wide make both scroll
    // bars appear.
    for (int row = 0; row < 60; ++row)
        rows << QStringList{QStringLiteral("Przedmiot %1 o nazwie dłuższej niż kolumna").arg(row),
                            QStringLiteral("czerwony"), QString::number(row)};
    TableModel model(Titles, rows);
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.setColumnWidth(0, 400);
    grid.resize(300, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    for (QScrollBar *bar : {grid.horizontalScrollBar(), grid.verticalScrollBar()}) {
        QVERIFY(bar->isVisible());
        QVERIFY(bar->testAttribute(Qt::WA_OpaquePaintEvent));
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Passing only DrawChildren leaves out the window background that render() would otherwise
        // fill in, so each opaque pixel comes from the bar's own painting. Any pixel the bar
        // misses stays transparent and is reported with its position.
        bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2(qAlpha(image.pixel(x, y)) == 255, qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
        }
    }
}

// The value 10000 lies beyond the end of a 400-row list; QScrollBar limits it to its maximum,
// which gives the bottom position whatever the row height. The list of 25 rows gives a much longer
// slider than the 400-row one.
void TestDataGrid::verticalScrollBarDrawsAsTheStyle_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("value");
    QTest::newRow("top, long list") << 400 << 0;
    QTest::newRow("middle, long list") << 400 << 150;
    QTest::newRow("bottom, long list") << 400 << 10000;
    QTest::newRow("short list") << 25 << 3;
}

void TestDataGrid::verticalScrollBarDrawsAsTheStyle()
{
    // The grid's vertical scroll bar paints in bands; it must look as a scroll
    // bar the style paints in one go.
    QFETCH(int, rows);
    QFETCH(int, value);
    Rows list;
    for (int row = 0; row < rows; ++row)
        list << QStringList{QStringLiteral("Przedmiot %1").arg(row), QString(), QString()};
    TableModel model(Titles, list);
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(360, 460);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QScrollBar *bar = grid.verticalScrollBar();
    QVERIFY(bar->isVisible());
    // The bar has to be tall enough for painting in bands to matter, so a small layout fails here
    // instead of passing unnoticed.
    QVERIFY(bar->height() > 200);
    bar->setValue(value);
    QScrollBar plain(Qt::Vertical, &grid);
    // The plain bar copies everything that decides the slider's size and place. The range must be
    // set before the value: a new scroll bar runs from 0 to 99, so a value of 150 set first would
    // be cut to 99.
    plain.setRange(bar->minimum(), bar->maximum());
    plain.setPageStep(bar->pageStep());
    plain.setSingleStep(bar->singleStep());
    plain.setValue(bar->value());
    plain.resize(bar->size());
    auto render = [](QScrollBar *scrollBar) {
        QImage image(scrollBar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        scrollBar->render(&image);
        return image;
    };
    // Both bars are drawn on the same magenta ground, so a gap or a seam between bands shows up as
    // a difference.
    QCOMPARE(render(bar), render(&plain));
}

QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
