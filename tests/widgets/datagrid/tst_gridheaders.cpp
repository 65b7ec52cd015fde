// The grid's headers: the titles with the quick-filter row under them, and
// the row indicator.

#include "tests/widgets/datagrid/gridfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>

using namespace gridfixture;
using testsupport::ModalAnswerer;

// The tests show a grid, work its headers by key, mouse or direct call, and then compare what the
// grid shows with the source rows expected. Quick-filter combos are looked up by logical column
// number, which stays the same when columns are moved or hidden. Their value lists are filled when
// opened, so tests open and close a list before reading it. Geometry and mouse tests give the grid
// a fixed size, since positions depend on it.
class TestGridHeaders : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void quickFilterOffersFixedChoicesThenValues();
    void quickFilterChoiceFiltersRows_data();
    void quickFilterChoiceFiltersRows();
    void hidingQuickFilterClearsIt();
    void quickFilterCombosFollowColumns();
    void quickFilterValuesAreCapped();

    void titlesMoveButDoNotSort();
    void rowIndicatorMarksCurrentRow();
};

// Runs after each test and each data row, so neither a pending dialog answer nor clipboard text
// reaches the next one.
void TestGridHeaders::cleanup()
{
    ModalAnswerer::reset();
    QApplication::clipboard()->clear();
}

void TestGridHeaders::quickFilterOffersFixedChoicesThenValues()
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
    // Opening the list is what loads the column's values; it can be closed again at once because
    // the entries stay.
    combo->showPopup();
    combo->hidePopup();
    // The three fixed choices come first, then the values in sorted order. "czerwony" stands on
    // two rows but is listed once, and the empty cell is covered by "(Pusty)".
    QCOMPARE(comboItems(combo),
             QStringList({QStringLiteral("(Wszystkie wartości)"), QStringLiteral("(Pusty)"),
                          QStringLiteral("(Nie pusty)"), QStringLiteral("czerwony"),
                          QStringLiteral("zielony"), QStringLiteral("żółty")}));
    // Italics set the fixed choices apart from real data. Entry 3 is the first real value and is
    // upright.
    QVERIFY(combo->itemData(1, Qt::FontRole).value<QFont>().italic());
    QVERIFY(!combo->itemData(3, Qt::FontRole).value<QFont>().italic());

    // New rows show up the next time the list is opened.
    model.resetTo(fruit() + Rows{{QStringLiteral("Śliwa"), QStringLiteral("fioletowy"), {}}});
    combo->showPopup();
    combo->hidePopup();
    QVERIFY(comboItems(combo).contains(QStringLiteral("fioletowy")));

    QTest::keyClick(&grid, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(!grid.isQuickFilterVisible());
    // The combo is hidden but not destroyed, so the pointer taken earlier is still good.
    QVERIFY(!combo->isVisible());
}

void TestGridHeaders::quickFilterChoiceFiltersRows_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("value") << 1 << QStringLiteral("czerwony") << QList<int>{0, 2};
    QTest::newRow("empty") << 1 << QStringLiteral("(Pusty)") << QList<int>{3};
    QTest::newRow("empty number") << 2 << QStringLiteral("(Pusty)") << QList<int>{1};
    QTest::newRow("not empty") << 2 << QStringLiteral("(Nie pusty)") << QList<int>{0, 2, 3, 4};
    QTest::newRow("all") << 1 << QStringLiteral("(Wszystkie wartości)") << QList<int>{0, 1, 2, 3, 4};
}

void TestGridHeaders::quickFilterChoiceFiltersRows()
{
    QFETCH(int, column);
    QFETCH(QString, choice);
    QFETCH(QList<int>, expected);
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(500, 300);
    grid.show();
    grid.showQuickFilter();
    // The spy is made after the grid is set up, so it records only what the choice and the later
    // key press cause.
    QSignalSpy spy(&grid, &DataGrid::currentSourceRowChanged);

    chooseInCombo(quickCombo(grid, column), choice);
    // A failed check inside the helper returns from the helper alone, so the caller has to stop by
    // itself.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(grid.model()->rowCount(), expected.size());
    QCOMPARE(grid.currentSourceRow(), expected.first());
    // No signal is due if the cursor's source row stays the same, as with "czerwony", where row 0
    // is current before and after.
    if (!spy.isEmpty())
        QCOMPARE(spy.last().at(0).toInt(), expected.first());

    // Moving down a shown row lands on the right row of the source.
    if (expected.size() > 1) {
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Down);
        // For "czerwony" the second shown row is source row 2; a grid that reported the shown row
        // would say 1.
        QCOMPARE(grid.currentSourceRow(), expected.at(1));
        QCOMPARE(spy.last().at(0).toInt(), expected.at(1));
    }
    QCOMPARE(shownSourceRows(grid), expected);
}

void TestGridHeaders::hidingQuickFilterClearsIt()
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
    // Source row 2 is shown row 1 under this filter. After the filter goes, the cursor must still
    // be on 2, which shows it follows the record and not the screen position.
    grid.setCurrentSourceRow(2);
    QCOMPARE(grid.model()->rowCount(), 2);

    grid.hideQuickFilter();
    QCOMPARE(grid.model(), &model);
    QCOMPARE(grid.model()->rowCount(), 5);
    QCOMPARE(grid.currentSourceRow(), 2); // the cursor stays on its record

    grid.showQuickFilter();
    // The old choice is forgotten, not merely suspended: the row comes back on the entry for all
    // values.
    QCOMPARE(quickCombo(grid, 1)->currentIndex(), 0);
    QCOMPARE(grid.model()->rowCount(), 5);
}

void TestGridHeaders::quickFilterCombosFollowColumns()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.resize(300, 300);
    grid.show();
    grid.showQuickFilter();
    QHeaderView *header = grid.horizontalHeader();

    // Compares each combo with its header section. The section position already allows for column
    // order and scrolling, so the same check serves after every change below.
    auto checkAligned = [&] {
        for (int c = 0; c < 3; ++c) {
            QComboBox *combo = quickCombo(grid, c);
            if (grid.isColumnHidden(c)) {
                QVERIFY(!combo->isVisible());
                continue;
            }
            QVERIFY(combo->isVisible());
            // Combo and title live in different widgets, so both positions are brought into the
            // grid's coordinates before they are compared.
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
    // Widening column 0 to half of the 300 pixel grid also gives the scroll bar some range for the
    // later step.
    header->resizeSection(0, 150);
    checkAligned();
    // moveSection() takes visual positions: the third column goes to the front, while its logical
    // number stays 2.
    header->moveSection(2, 0);
    checkAligned();
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    // Without a real scroll offset the next alignment check would prove nothing new.
    QVERIFY(grid.horizontalScrollBar()->value() > 0);
    checkAligned();
    grid.setColumnHidden(1, true);
    checkAligned();
    grid.setColumnHidden(1, false);
    checkAligned();
}

void TestGridHeaders::quickFilterValuesAreCapped()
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
    // Three fixed choices plus the limit on values, though the column has 150000 different ones.
    QCOMPARE(unique->count(), 3 + DataGrid::QuickFilterMaxValues);

    QComboBox *late = quickCombo(grid, 1);
    late->showPopup();
    late->hidePopup();
    // Skipping the three fixed entries leaves only "early": rows past the scan limit are never
    // read for the list.
    QCOMPARE(comboItems(late).mid(3), QStringList{QStringLiteral("early")});
}

void TestGridHeaders::titlesMoveButDoNotSort()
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
    auto middleOf = [header, y](int logical) {
        return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, y);
    };

    // A click on a title leaves the rows in the model's order.
    QTest::mouseClick(titles, Qt::LeftButton, {}, middleOf(0));
    // Two clicks, because a sorting header would order the rows on the first and reverse them on
    // the second.
    QTest::mouseClick(titles, Qt::LeftButton, {}, middleOf(0));
    QCOMPARE(shownSourceRows(grid), QList<int>({0, 1, 2, 3, 4}));
    QCOMPARE(grid.model(), &model);

    // Dragging a title moves its column.
    QTest::mousePress(titles, Qt::LeftButton, {}, middleOf(0));
    // The drag goes through the middle title on its way, as a header moves a section only once the
    // pointer has travelled with the button down.
    QTest::mouseMove(titles, middleOf(1));
    // Ends two pixels inside the right edge of the last title, well past its middle, so that
    // column 0 drops behind it. For a section 100 wide that is pixel 98.
    QTest::mouseMove(titles, middleOf(2) + QPoint(header->sectionSize(2) / 2 - 2, 0));
    QTest::mouseRelease(titles, Qt::LeftButton, {}, middleOf(2) + QPoint(header->sectionSize(2) / 2 - 2, 0));
    QCOMPARE(header->visualIndex(0), 2);
}

void TestGridHeaders::rowIndicatorMarksCurrentRow()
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
    const QImage image = rows->grab().toImage();
    // Counts the nearly black pixels in one row's part of the header. A lightness below 40, on a
    // scale to 255, leaves room for softened edges.
    auto blackIn = [&](int row) {
        const int top = rows->sectionViewportPosition(row);
        int count = 0;
        for (int y = top; y < top + rows->sectionSize(row); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).lightness() < 40;
        return count;
    };
    // A lower bound only, so the shape and exact size of the mark are left open. Other rows must
    // have no dark pixel at all.
    QVERIFY(blackIn(2) > 5);
    QCOMPARE(blackIn(0), 0);
    QCOMPARE(blackIn(3), 0);
}

QTEST_MAIN(TestGridHeaders)
#include "tst_gridheaders.moc"
