// The filter rules on their own: which rows a condition leaves, and which
// conditions take a value. No view is made; the grid's filter model runs over
// a plain table.

#include "tests/widgets/datagrid/gridfixture.h"
#include "widgets/datagrid/gridfilterproxy.h"

using namespace gridfixture;
using nalu_widgets_detail::ColumnCondition;
using nalu_widgets_detail::GridFilterProxy;
using FC = DataGrid::FilterCondition;

// Data rows describe a condition, the test turns it into a ColumnCondition, and rowsLeft() runs it
// through a filter model and reports the source rows that remain. Conditions typed by the user
// pass through typedCondition() first, which may weaken them to no condition; quick-filter choices
// are built by hand with the exact flag set. The two paths differ in how they treat letter case
// and missing values, so the data states which one a case takes.
class TestGridFilter : public QObject {
    Q_OBJECT

private slots:
    void conditionLeavesRows_data();
    void conditionLeavesRows();
    void typedConditionKeepsValueOnlyWhenNeeded_data();
    void typedConditionKeepsValueOnlyWhenNeeded();
    void conditionsAreAnded();
};

namespace {

// Gives the source row numbers that pass the conditions, in the order the filter model shows them,
// or an empty list when none pass. The filter model is local, so nothing carries over from one
// call to the next and it is gone before the caller's model.
QList<int> rowsLeft(TableModel &model, const QVector<ColumnCondition> &conditions)
{
    // The filter model gets its cell text through this function. A cell without data yields an
    // empty string, which is what the empty and not-empty conditions go by.
    GridFilterProxy proxy([](const QModelIndex &index) { return index.data().toString(); },
                          nullptr);
    proxy.setSourceModel(&model);
    proxy.setConditions(conditions);
    QList<int> rows;
    // Row numbers of the filter model count shown rows only, so each is mapped back: with source
    // rows 0 and 2 left, shown row 1 is source row 2.
    for (int r = 0; r < proxy.rowCount(); ++r)
        rows << proxy.mapToSource(proxy.index(r, 0)).row();
    return rows;
}

} // namespace

void TestGridFilter::conditionLeavesRows_data()
{
    // "quick" marks a choice from the quick-filter row, which matches exactly;
    // the others are typed in the filter dialog and ignore letter case.
    QTest::addColumn<int>("column");
    QTest::addColumn<FC>("condition");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("quick");
    QTest::addColumn<QList<int>>("expected");
    // The shared cases all stand for typed conditions, hence the fixed false for "quick".
    for (const TypedFilterCase &c : typedFilterCases())
        QTest::newRow(c.name) << c.column << c.condition << c.value << false << c.expected;
    // With nothing typed, "equals" means no condition at all. It does not look for empty cells,
    // which would leave row 3 alone.
    QTest::newRow("equals nothing typed") << 1 << FC::Equals << QString() << false << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("starts with nothing typed") << 0 << FC::StartsWith << QString() << false << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("contains, whole value") << 0 << FC::Contains << QStringLiteral("Wiśnia") << false << QList<int>{2};
    QTest::newRow("quick value") << 1 << FC::Equals << QStringLiteral("czerwony") << true << QList<int>{0, 2};
    // The same word in capitals finds nothing here, because a quick choice is compared exactly.
    QTest::newRow("quick value, case matters") << 1 << FC::Equals << QStringLiteral("CZERWONY") << true << QList<int>{};
    QTest::newRow("quick empty") << 1 << FC::IsEmpty << QString() << true << QList<int>{3};
    QTest::newRow("quick empty number") << 2 << FC::IsEmpty << QString() << true << QList<int>{1};
    QTest::newRow("quick not empty") << 2 << FC::IsNotEmpty << QString() << true << QList<int>{0, 2, 3, 4};
    QTest::newRow("no condition") << 1 << FC::None << QString() << true << QList<int>{0, 1, 2, 3, 4};
}

void TestGridFilter::conditionLeavesRows()
{
    QFETCH(int, column);
    QFETCH(FC, condition);
    QFETCH(QString, value);
    QFETCH(bool, quick);
    QFETCH(QList<int>, expected);
    TableModel model(Titles, fruit());
    // The last member is the exact flag. Only the quick path sets it, and that path skips
    // typedCondition(), so its condition is used just as given.
    const ColumnCondition c = quick
        ? ColumnCondition{column, condition, value, true}
        : nalu_widgets_detail::typedCondition(column, condition, value);
    QCOMPARE(rowsLeft(model, {c}), expected);
}

void TestGridFilter::typedConditionKeepsValueOnlyWhenNeeded_data()
{
    QTest::addColumn<FC>("condition");
    QTest::addColumn<QString>("value");
    QTest::addColumn<FC>("inForce");
    QTest::addColumn<QString>("valueKept");
    QTest::addColumn<bool>("needsValue");
    const QString x = QStringLiteral("x");
    QTest::newRow("contains") << FC::Contains << x << FC::Contains << x << true;
    QTest::newRow("equals") << FC::Equals << x << FC::Equals << x << true;
    QTest::newRow("starts with") << FC::StartsWith << x << FC::StartsWith << x << true;
    // An empty value turns the condition into None, but needsValue stays true: it is asked of the
    // condition chosen, not of the one in force.
    QTest::newRow("contains, empty") << FC::Contains << QString() << FC::None << QString() << true;
    QTest::newRow("equals, empty") << FC::Equals << QString() << FC::None << QString() << true;
    QTest::newRow("starts with, empty") << FC::StartsWith << QString() << FC::None << QString() << true;
    // The reverse case: the condition stays in force and the typed "x" is thrown away.
    QTest::newRow("is empty drops value") << FC::IsEmpty << x << FC::IsEmpty << QString() << false;
    QTest::newRow("is not empty drops value") << FC::IsNotEmpty << x << FC::IsNotEmpty << QString() << false;
    QTest::newRow("none drops value") << FC::None << x << FC::None << QString() << false;
}

void TestGridFilter::typedConditionKeepsValueOnlyWhenNeeded()
{
    QFETCH(FC, condition);
    QFETCH(QString, value);
    QFETCH(FC, inForce);
    QFETCH(QString, valueKept);
    QFETCH(bool, needsValue);
    QCOMPARE(nalu_widgets_detail::conditionNeedsValue(condition), needsValue);
    const ColumnCondition typed = nalu_widgets_detail::typedCondition(2, condition, value);
    QCOMPARE(typed.column, 2);
    QCOMPARE(typed.kind, inForce);
    QCOMPARE(typed.value, valueKept);
    // Typed conditions ignore letter case, whatever their kind.
    QVERIFY(!typed.exact);
}

void TestGridFilter::conditionsAreAnded()
{
    TableModel model(Titles, fruit());
    // Rows 0 and 2 share the colour, and only row 2 has the 7; an OR would have kept both.
    const QVector<ColumnCondition> both = {{1, FC::Equals, QStringLiteral("czerwony"), false},
                                           {2, FC::Equals, QStringLiteral("7"), false}};
    QCOMPARE(rowsLeft(model, both), QList<int>{2});
    // A condition on a column the source does not have is passed over.
    const QVector<ColumnCondition> beyond = {{1, FC::IsNotEmpty, QString(), false},
                                             {9, FC::IsEmpty, QString(), false}};
    // Only the condition on column 1 removes a row here: row 3, which has no colour.
    QCOMPARE(rowsLeft(model, beyond), QList<int>({0, 1, 2, 4}));
}

// Creates a core application without a GUI, so no widget may be made in these tests.
QTEST_GUILESS_MAIN(TestGridFilter)
#include "tst_gridfilter.moc"
