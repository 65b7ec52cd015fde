// The grid's dialogs: find, filter and column chooser.

#include "tests/widgets/datagrid/gridfixture.h"
#include "widgets/datagrid/filterdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

using namespace gridfixture;
using testsupport::ModalAnswerer;

// Each test builds a table model and a grid, opens a dialog by shortcut or direct call, and finds
// its controls by object name, so those names are part of what is checked. The filter and column
// dialogs are answered by a handler that must be registered with ModalAnswerer before the opening
// call; allDone() afterwards shows that it was used. The find dialog leaves the caller running and
// is driven straight from the test body. One table-driven test builds the filter dialog alone,
// without a grid.
class TestGridDialogs : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void findDialogMovesToHitsAndWraps();
    void filterDialogAppliesClearsAndCancels();
    void filterDialogTakesValueOnlyWhereNeeded_data();
    void filterDialogTakesValueOnlyWhereNeeded();
    void columnChooserHidesColumn();
    void columnChooserKeepsOneColumn();
};

// Qt Test calls this after each test function and each data row, also after a failed one. A
// handler left over, or text on the shared clipboard, would otherwise leak into the next test.
void TestGridDialogs::cleanup()
{
    ModalAnswerer::reset();
    QApplication::clipboard()->clear();
}

void TestGridDialogs::findDialogMovesToHitsAndWraps()
{
    TableModel model(Titles, fruit());
    // The grid is declared after the model, so it is destroyed first and never outlives the model
    // it points to.
    DataGrid grid;
    grid.setSourceModel(&model);
    grid.show();
    // The key press returns with the dialog still open, which lets the test use the dialog and
    // look at the grid by turns.
    QTest::keyClick(&grid, Qt::Key_F, Qt::ControlModifier);
    auto *dialog = grid.findChild<QDialog *>(QStringLiteral("DataGridFindDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Znajdź"));
    auto *column = dialog->findChild<QComboBox *>(QStringLiteral("findColumn"));
    // Entry 0 searches all columns, so column c sits at entry c + 1: "Kolor" is column 1 and entry
    // 2.
    QCOMPARE(column->itemText(0), QStringLiteral("Wszystkie kolumny"));
    QCOMPARE(column->itemText(2), QStringLiteral("Kolor"));
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("matchCase")));
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("wholeField")));

    auto *text = dialog->findChild<QLineEdit *>(QStringLiteral("findText"));
    QPushButton *next = buttonNamed(dialog, "findNext");
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("findStatus"));
    QCOMPARE(next->text(), QStringLiteral("Znajdź następny"));
    // The search begins after the current row. Row 0 is current and holds the text too, yet the
    // first hit is row 2; the second search runs off the end and comes round to row 0.
    text->setText(QStringLiteral("czerwony"));
    next->click();
    QCOMPARE(grid.currentSourceRow(), 2);
    QCOMPARE(grid.currentIndex().column(), 1);
    next->click();
    QCOMPARE(grid.currentSourceRow(), 0);
    // Wrapping round is not announced: the status text is only for a miss.
    QVERIFY(status->text().isEmpty());

    text->setText(QStringLiteral("kiwi"));
    next->click();
    QCOMPARE(status->text(), QStringLiteral("Nie znaleziono."));
    // A miss leaves the cursor where the last hit put it.
    QCOMPARE(grid.currentSourceRow(), 0);

    buttonNamed(dialog, "close")->click();
    QVERIFY(!dialog->isVisible());
}

void TestGridDialogs::filterDialogAppliesClearsAndCancels()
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
        QCOMPARE(items, QStringList({QStringLiteral("zawiera"), QStringLiteral("równa się"), QStringLiteral("zaczyna się od"), QStringLiteral("jest pusty"), QStringLiteral("nie jest pusty")}));
        // Entry 1 is "równa się"; picking by number relies on the list order compared just above.
        condition->setCurrentIndex(1);
        w->findChild<QLineEdit *>(QStringLiteral("value_1"))->setText(QStringLiteral("czerwony"));
        // Only a value is typed for column 2, its condition stays as the dialog offers it. Column
        // 1 leaves rows 0 and 2, and the 7 leaves just row 2 of them.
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
        // This edit must be lost. Were it applied, only the colour condition would remain and row
        // 0 would be shown again beside row 2.
        w->findChild<QLineEdit *>(QStringLiteral("value_2"))->clear();
        buttonNamed(w, "cancel")->click();
    });
    grid.showFilterDialog();
    QVERIFY(ModalAnswerer::allDone());
    QCOMPARE(shownSourceRows(grid), QList<int>{2});

    ModalAnswerer::handle([](QWidget *w) { buttonNamed(w, "clear")->click(); });
    grid.showFilterDialog();
    QVERIFY(ModalAnswerer::allDone());
    // Clearing hands the view back the source model itself, not a filter model that lets all rows
    // through.
    QCOMPARE(grid.model(), &model);
    QCOMPARE(grid.model()->rowCount(), 5);
}

void TestGridDialogs::filterDialogTakesValueOnlyWhereNeeded_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("valueEnabled");
    QTest::addColumn<DataGrid::FilterCondition>("inForce");
    QTest::newRow("zawiera") << QStringLiteral("zawiera") << true << DataGrid::FilterCondition::Contains;
    QTest::newRow("równa się") << QStringLiteral("równa się") << true << DataGrid::FilterCondition::Equals;
    QTest::newRow("zaczyna się od") << QStringLiteral("zaczyna się od") << true << DataGrid::FilterCondition::StartsWith;
    QTest::newRow("jest pusty") << QStringLiteral("jest pusty") << false << DataGrid::FilterCondition::IsEmpty;
    QTest::newRow("nie jest pusty") << QStringLiteral("nie jest pusty") << false << DataGrid::FilterCondition::IsNotEmpty;
}

// Reads conditions() straight from a dialog that is never shown, so no handler is needed.
void TestGridDialogs::filterDialogTakesValueOnlyWhereNeeded()
{
    QFETCH(QString, choice);
    QFETCH(bool, valueEnabled);
    QFETCH(DataGrid::FilterCondition, inForce);
    // The one entry gives column number, title, condition in force and value. Control names follow
    // the column number, not the position in the list, hence "condition_1" for the first and only
    // entry.
    nalu_widgets_detail::FilterDialog dialog(
        {{1, QStringLiteral("Kolor"), DataGrid::FilterCondition::None, QString()}}, nullptr);
    auto *condition = dialog.findChild<QComboBox *>(QStringLiteral("condition_1"));
    auto *value = dialog.findChild<QLineEdit *>(QStringLiteral("value_1"));
    QVERIFY(condition && value);
    // The text goes in before the condition is chosen, so that "jest pusty" has a typed value to
    // drop.
    value->setText(QStringLiteral("czerwony"));
    condition->setCurrentIndex(condition->findText(choice));
    QCOMPARE(value->isEnabled(), valueEnabled);

    const QVector<nalu_widgets_detail::ColumnCondition> chosen = dialog.conditions();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().column, 1);
    QCOMPARE(chosen.first().kind, inForce);
    // A disabled field may still show its old text; the condition handed out carries an empty
    // value all the same.
    QCOMPARE(chosen.first().value, valueEnabled ? QStringLiteral("czerwony") : QString());
}

void TestGridDialogs::columnChooserHidesColumn()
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
    QVERIFY(grid.isColumnHidden(1));
    QVERIFY(!grid.isColumnHidden(0));

    // Anuluj changes nothing.
    ModalAnswerer::handle([](QWidget *w) {
        auto *list = w->findChild<QListWidget *>();
        // The reopened dialog reads the grid's present state: column 1, hidden a moment ago, comes
        // up unchecked.
        QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
        list->item(1)->setCheckState(Qt::Checked);
        buttonNamed(w, "cancel")->click();
    });
    grid.showColumnChooser();
    QVERIFY(ModalAnswerer::allDone());
    QVERIFY(grid.isColumnHidden(1));
}

void TestGridDialogs::columnChooserKeepsOneColumn()
{
    TableModel model(Titles, fruit());
    DataGrid grid;
    grid.setSourceModel(&model);
    // Starts as true so that the check at the end passes only if the handler ran and found the
    // button disabled.
    bool okEnabled = true;
    ModalAnswerer::handle([&okEnabled](QWidget *w) {
        auto *list = w->findChild<QListWidget *>();
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
        QPushButton *ok = buttonNamed(w, "ok");
        okEnabled = ok->isEnabled();
        // Clicking a disabled button does nothing, so the dialog stays open and has to be
        // cancelled before showColumnChooser() can return.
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

// Widgets need a QApplication, which this macro creates. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestGridDialogs)
#include "tst_griddialogs.moc"
