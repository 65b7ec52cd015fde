/*
 * Drives the kinds window from the outside, by clicks, menu actions and keys, and reads the
 * outcome from the list model, the grid's current row and the database. Dialogs and message boxes
 * block the call that opens them, so a test first queues its answers with ModalAnswerer, in the
 * order the windows will appear, and then gives the command. answerKindDialog() scripts a nested
 * add or rename dialog and records what it showed, while storedKinds() supplies the truth the list
 * is compared with. Rows a test wants listed from the start are written before openWindow(),
 * because opening reads the table.
 */
#include "kinds/kindlist.h"
#include "kinds/rodzajdodaj.h"
#include "kinds/rodzaje.h"
#include "kinds/rodzajzmien.h"
#include "widgets/datagrid/datagrid.h"
#include "kindsfixture.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <optional>

using testsupport::ModalAnswerer;

namespace {

// The seed kinds in the order of the table: row 4 is "Tablet" (id 5), row 5
// "Laptop" (id 6), the last row (25) "Sprzęt sportowy" (id 31).
constexpr int kSeedRows = 26;

// QVERIFY cannot be used in a function that returns a value, so a window that stays inactive is
// reported as a warning and the test goes on.
std::unique_ptr<TEditRodzaje> openWindow()
{
    auto w = std::make_unique<TEditRodzaje>();
    w->show();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("the kinds window did not become active");
    return w;
}

// What a nested kind dialog showed before it was answered.
struct DialogSeen {
    // Stays false, with the texts empty, if the next modal window was not a kind dialog.
    bool seen = false;
    QString className;
    QString caption;
    QString text;
};

// Answers the next kind dialog: types the name (unless null) and presses a
// button, or closes it with its close box (how = "close"). The press is queued so
// that a message box it raises can be answered in turn.
std::shared_ptr<DialogSeen> answerKindDialog(const QString &name, const QString &how,
                                             std::function<void()> meanwhile = {})
{
    // Shared with the handler, which runs after this function has returned; for the same reason
    // the lambda captures everything by value.
    auto seen = std::make_shared<DialogSeen>();
    ModalAnswerer::handle([=](QWidget *w) {
        auto *dialog = qobject_cast<KindNameDialog *>(w);
        // An unexpected window is closed so that the test does not hang in it; the empty record
        // then fails the test's own checks.
        if (!dialog) {
            w->close();
            return;
        }
        seen->seen = true;
        // The meta-object gives the real class, such as "TDodajRodzaj", which tells the add dialog
        // from the rename dialog.
        seen->className = QString::fromLatin1(dialog->metaObject()->className());
        seen->caption = dialog->windowTitle();
        // Read before typing, so this is the text the dialog opened with.
        seen->text = dialog->nameEdit()->text();
        if (!name.isNull())
            dialog->nameEdit()->setText(name);
        // Runs with the dialog open and nothing saved yet: the moment at which another user's
        // change could slip in.
        if (meanwhile)
            meanwhile();
        // A name no button has, such as "close", gives null and takes the close-box branch below.
        auto *button = dialog->findChild<QPushButton *>(how);
        if (button)
            QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(dialog, "close", Qt::QueuedConnection);
    });
    return seen;
}

// The list was read again: it shows what the database holds, in its order.
bool listShowsDatabase(const KindListModel *list)
{
    // The map alone would miss a wrong order or a repeated row: rows with ids 2, 1 give the same
    // map as 1, 2. The separate id sequence catches both, as the keys of a QMap come in ascending
    // order.
    QMap<int, QString> shown;
    QList<int> order;
    for (int row = 0; row < list->rowCount(); ++row) {
        shown.insert(list->idAt(row), list->nameAt(row));
        order << list->idAt(row);
    }
    const QMap<int, QString> stored = storedKinds();
    return shown == stored && order == stored.keys();
}

// Looks for an action first and then for a button, so one command name serves for menu items and
// push buttons. Actions are triggered without opening the menu. With an unknown name QFAIL marks
// the test as failed but returns from this helper alone; the calling test runs on.
void trigger(TEditRodzaje *w, const char *what)
{
    if (auto *action = w->findChild<QAction *>(QString::fromLatin1(what)))
        action->trigger();
    else if (auto *button = w->findChild<QPushButton *>(QString::fromLatin1(what)))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        QFAIL(what);
}

} // namespace

class TestKindsWindow : public QObject {
    Q_OBJECT

private:
    // Also tells the busy-database test where the file is, so that it can open a second connection
    // to it.
    std::unique_ptr<FreshDatabase> m_db;

private slots:
    void init()
    {
        m_db = std::make_unique<FreshDatabase>();
        QVERIFY(m_db->ok);
    }
    void cleanup()
    {
        // Windows go before the connections they read from.
        checkNothingLeft();
        m_db.reset();
    }

    void listShowsKindsInTableOrder();
    void longListHoldsNoLock();
    void addPutsCursorOnNewKind_data();
    void addPutsCursorOnNewKind();
    void renameKeepsRecordNumber_data();
    void renameKeepsRecordNumber();
    void cancelledDialogReloadsNothing_data();
    void cancelledDialogReloadsNothing();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void failedDeleteLeavesList();
    void emptyListHasNoCurrentKind_data();
    void emptyListHasNoCurrentKind();
    void ctrlDeleteUsesGridConfirmation_data();
    void ctrlDeleteUsesGridConfirmation();
    void inPlaceEditStoredWhenRowLeft_data();
    void inPlaceEditStoredWhenRowLeft();
    void idIsNotEditable();
    void refusedGridChangeIsReported_data();
    void refusedGridChangeIsReported();
    void onlyTheButtonCloses();
    void gridNeedsNoSideScrolling_data();
    void gridNeedsNoSideScrolling();
    void valueInACellIsSettledOnClose_data();
    void valueInACellIsSettledOnClose();
    void columnChooserOffersTheShownColumns();
};

void TestKindsWindow::listShowsKindsInTableOrder()
{
    auto w = openWindow();
    KindListModel *list = w->list();
    DataGrid *grid = w->grid();
    const QMap<int, QString> stored = storedKinds();
    QCOMPARE(list->rowCount(), kSeedRows);
    QList<int> ids;
    for (int row = 0; row < list->rowCount(); ++row) {
        ids << list->idAt(row);
        QCOMPARE(list->nameAt(row), stored.value(list->idAt(row)));
    }
    // The keys are ascending, so this checks that rows come in id order and that none is missing
    // or repeated.
    QCOMPARE(ids, stored.keys());
    QCOMPARE(grid->currentSourceRow(), 0);

    QCOMPARE(list->headerData(KindListModel::IdColumn, Qt::Horizontal).toString(), QStringLiteral("id"));
    QCOMPARE(list->headerData(KindListModel::NazwaColumn, Qt::Horizontal).toString(), QStringLiteral("nazwa"));
    // The width with the seed ids, which have at most two digits; gridNeedsNoSideScrolling()
    // covers longer ones.
    QCOMPARE(grid->columnWidth(KindListModel::IdColumn), 50);
    // The name column takes the rest of the grid.
    QCOMPARE(grid->columnViewportPosition(KindListModel::NazwaColumn) + grid->columnWidth(KindListModel::NazwaColumn),
             grid->viewport()->width());
    QVERIFY(!grid->isColumnHidden(KindListModel::IdColumn));
    QVERIFY(!grid->isColumnHidden(KindListModel::NazwaColumn));
    // The model carries foto and opis too, but the window keeps them out of sight.
    QVERIFY(grid->isColumnHidden(KindListModel::FotoColumn));
    QVERIFY(grid->isColumnHidden(KindListModel::OpisColumn));

    // A click on a title does not reorder the rows.
    QHeaderView *titles = grid->horizontalHeader();
    // Aimed 20 pixels inside the title, clear of the edge where a press would start resizing the
    // column.
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(KindListModel::NazwaColumn) + 20,
                             titles->height() / 2));
    QList<int> after;
    // Read through the model the grid displays, since that is where a reordering would show.
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        after << grid->model()->index(row, KindListModel::IdColumn).data().toInt();
    QCOMPARE(after, stored.keys());
    w->close();
}

void TestKindsWindow::longListHoldsNoLock()
{
    // More rows than a model fetches at once: a list left half-read would keep
    // the reading connection's statement open and lock out the other connection.
    QVERIFY(run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                               "INSERT INTO inw_rodzaj (nazwa) SELECT 'Rodzaj ' || i FROM n")));
    auto w = openWindow();
    // All 726 rows must be loaded already; a list still being fetched in portions would report
    // fewer.
    QCOMPARE(w->list()->rowCount(), kSeedRows + 700);
    // The window is still open here, so a statement its list had left unfinished would still hold
    // the lock.
    QSqlQuery update(db::updateConnection());
    QVERIFY2(update.exec(QStringLiteral("UPDATE inw_rodzaj SET opis = 'x' WHERE id = 1")),
             qPrintable(db::errorText(update)));
    w->close();
}

void TestKindsWindow::addPutsCursorOnNewKind_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("button") << QStringLiteral("Button2");
    QTest::newRow("pop-up menu") << QStringLiteral("MenuItem1");
}

void TestKindsWindow::addPutsCursorOnNewKind()
{
    QFETCH(QString, command);
    auto w = openWindow();
    // Starting away from both ends shows that the add command, not chance, moves the cursor to the
    // last row.
    w->grid()->setCurrentSourceRow(3);
    // Created after opening, so the first load of the list is not counted.
    QSignalSpy reloads(w->list(), &QAbstractItemModel::modelReset);

    auto dialog = answerKindDialog(QStringLiteral("  Nowy rodzaj  "), QStringLiteral("Button2"));
    trigger(w.get(), qPrintable(command));

    QVERIFY(ModalAnswerer::allDone());
    QCOMPARE(dialog->className, QStringLiteral("TDodajRodzaj"));
    QCOMPARE(dialog->caption, QStringLiteral("Dodaj rodzaj sprzętu"));
    QCOMPARE(reloads.count(), 1);
    QCOMPARE(w->list()->rowCount(), kSeedRows + 1);
    // Rows count from 0: with 26 seed kinds the new one is row 26, which equals kSeedRows.
    QCOMPARE(w->grid()->currentSourceRow(), kSeedRows);
    QCOMPARE(w->list()->idAt(kSeedRows), 32);
    QCOMPARE(w->list()->nameAt(kSeedRows), QStringLiteral("Nowy rodzaj"));
    // Painting held back during a reload has to be switched on again, or the grid would stay
    // frozen.
    QVERIFY(w->grid()->updatesEnabled());
    // The reload keeps the grid's columns as they were set up: the name
    // column still fills the grid.
    QVERIFY(w->grid()->isColumnHidden(KindListModel::FotoColumn));
    QCOMPARE(w->grid()->columnViewportPosition(KindListModel::NazwaColumn) + w->grid()->columnWidth(KindListModel::NazwaColumn),
             w->grid()->viewport()->width());

    // A second kind goes to the end as well.
    answerKindDialog(QStringLiteral("Drugi"), QStringLiteral("Button2"));
    trigger(w.get(), qPrintable(command));
    // Now 28 kinds are listed, so the last row is 27, and its id follows 32.
    QCOMPARE(w->grid()->currentSourceRow(), kSeedRows + 1);
    QCOMPARE(w->list()->idAt(kSeedRows + 1), 33);
    w->close();
}

void TestKindsWindow::renameKeepsRecordNumber_data()
{
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QList<int>>("deletedMeanwhile");
    QTest::addColumn<int>("expectedRow");
    // The cursor is restored by row number, not by kind, so the expected row depends on how many
    // rows are left.
    QTest::newRow("same record number") << 5 << QList<int>{} << 5;
    // With id 1 gone "Laptop" moves up to row 4, yet the cursor stays on row 5, where the next
    // kind now is.
    QTest::newRow("list shorter, row still there") << 5 << QList<int>{1} << 5;
    // Starts on the last of 26 rows. Two deletions leave 24, numbered 0 to 23, so the cursor is
    // held back to 23.
    QTest::newRow("list shorter than the record number") << 25 << QList<int>{1, 2} << 23;
}

void TestKindsWindow::renameKeepsRecordNumber()
{
    QFETCH(int, startRow);
    QFETCH(QList<int>, deletedMeanwhile);
    QFETCH(int, expectedRow);
    auto w = openWindow();
    w->grid()->setCurrentSourceRow(startRow);
    // Noted before the command: after the reload the same row number may belong to another kind.
    const int id = w->list()->idAt(startRow);
    const QString oldName = w->list()->nameAt(startRow);

    // The deletions happen between reading the current kind and reloading the list. Should one
    // fail, the row count below shows it.
    auto dialog = answerKindDialog(QStringLiteral("Nowa nazwa"), QStringLiteral("Button2"), [deletedMeanwhile] {
        for (int gone : deletedMeanwhile)
            run(QStringLiteral("DELETE FROM inw_rodzaj WHERE id = ?"), {gone});
    });
    trigger(w.get(), "MenuItem2");

    QVERIFY(ModalAnswerer::allDone());
    QCOMPARE(dialog->className, QStringLiteral("TZmienRodzaj"));
    QCOMPARE(dialog->caption, QStringLiteral("Zmień rodzaj sprzętu"));
    QCOMPARE(dialog->text, oldName);
    // Looked up by id, which proves that the right kind was renamed even though the rows shifted
    // meanwhile.
    QCOMPARE(storedKinds().value(id), QStringLiteral("Nowa nazwa"));
    QCOMPARE(w->list()->rowCount(), kSeedRows - deletedMeanwhile.size());
    QCOMPARE(w->grid()->currentSourceRow(), expectedRow);
    QVERIFY(listShowsDatabase(w->list()));
    QVERIFY(w->grid()->updatesEnabled());
    w->close();
}

void TestKindsWindow::cancelledDialogReloadsNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("how");
    // Button2 opens the add dialog and MenuItem2 the rename dialog, each cancelled in two ways.
    for (const char *command : {"Button2", "MenuItem2"}) {
        QTest::addRow("%s, Anuluj", command) << QString::fromLatin1(command) << QStringLiteral("Button1");
        QTest::addRow("%s, close box", command) << QString::fromLatin1(command) << QStringLiteral("close");
    }
}

void TestKindsWindow::cancelledDialogReloadsNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, how);
    auto w = openWindow();
    w->grid()->setCurrentSourceRow(5);
    const QMap<int, QString> before = storedKinds();
    QSignalSpy reloads(w->list(), &QAbstractItemModel::modelReset);

    // A name is typed before cancelling, so that a dialog which saved anyway would change the
    // table.
    auto dialog = answerKindDialog(QStringLiteral("Nie zapisuj"), how);
    trigger(w.get(), qPrintable(command));

    QVERIFY(dialog->seen);
    // No reset at all: a cancelled dialog must not cost a reload, which could also move the
    // cursor.
    QCOMPARE(reloads.count(), 0);
    QCOMPARE(w->grid()->currentSourceRow(), 5);
    QCOMPARE(storedKinds(), before);
    QCOMPARE(w->list()->rowCount(), kSeedRows);
    w->close();
}

void TestKindsWindow::deleteAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("Tak") << QStringLiteral("yes") << true;
    QTest::newRow("Nie") << QStringLiteral("no") << false;
    // Return presses the default button, which is No, so a hasty Enter deletes nothing.
    QTest::newRow("Enter") << QStringLiteral("enter") << false;
}

void TestKindsWindow::deleteAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    // An item of the kind about to go.
    QVERIFY(run(QStringLiteral("INSERT INTO inw_data (id, nazwa, rodzaj_id) VALUES (1, 'iPad', 5)")));
    auto w = openWindow();
    w->grid()->setCurrentSourceRow(4);
    QCOMPARE(w->list()->idAt(4), 5);
    QMap<int, QString> expected = storedKinds();
    if (deleted)
        expected.remove(5);

    // Declared outside the branches because the same checks follow for every answer. The answer
    // has to be queued before the command, which does not return until the question is closed.
    std::shared_ptr<testsupport::SeenBox> box;
    if (answer == QLatin1String("yes"))
        box = ModalAnswerer::press(QMessageBox::Yes);
    else if (answer == QLatin1String("no"))
        box = ModalAnswerer::press(QMessageBox::No);
    else
        box = ModalAnswerer::pressKey(Qt::Key_Return);
    trigger(w.get(), "MenuItem3");

    QVERIFY(box->seen);
    QCOMPARE(box->title, QStringLiteral("Usuwanie rekordu"));
    QCOMPARE(box->text, QStringLiteral("Czy na pewno usunąć: \"Tablet\" ?"));
    QCOMPARE(box->buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box->defaultButton, QMessageBox::No);
    QCOMPARE(storedKinds(), expected);
    QCOMPARE(w->list()->rowCount(), expected.size());
    // After a deletion the reloaded list starts again at its first row; a refusal leaves the
    // cursor on row 4. Ctrl+Delete in the grid behaves differently and keeps the place.
    QCOMPARE(w->grid()->currentSourceRow(), deleted ? 0 : 4);
    QSqlQuery q(db::readConnection());
    // The item keeps rodzaj_id 5 even when kind 5 is gone: deleting a kind neither removes its
    // items nor clears their reference.
    QVERIFY(q.exec(QStringLiteral("SELECT rodzaj_id FROM inw_data WHERE id = 1")) && q.next());
    QCOMPARE(q.value(0).toInt(), 5);
    w->close();
}

void TestKindsWindow::failedDeleteLeavesList()
{
    auto w = openWindow();
    w->grid()->setCurrentSourceRow(4);
    // Dropped once the list is loaded, so the window has a current kind to ask about and the
    // DELETE is what fails.
    QVERIFY(run(QStringLiteral("DROP TABLE inw_rodzaj")));
    // Two windows come one after the other, the question and then the error, and the answers are
    // used in that order.
    ModalAnswerer::press(QMessageBox::Yes);
    auto error = ModalAnswerer::press(QMessageBox::Ok);
    trigger(w.get(), "MenuItem3");

    QVERIFY(error->seen);
    QCOMPARE(error->icon, QMessageBox::Critical);
    // Still 26 rows although the table is gone: after a failed delete the list is not read again.
    QCOMPARE(w->list()->rowCount(), kSeedRows);
    QCOMPARE(w->grid()->currentSourceRow(), 4);
    w->close();
}

void TestKindsWindow::emptyListHasNoCurrentKind_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Zmień") << QStringLiteral("MenuItem2");
    QTest::newRow("Usuń") << QStringLiteral("MenuItem3");
}

void TestKindsWindow::emptyListHasNoCurrentKind()
{
    QFETCH(QString, command);
    // Emptied before the window opens, so it starts with no current row.
    QVERIFY(run(QStringLiteral("DELETE FROM inw_rodzaj")));
    auto w = openWindow();
    QCOMPARE(w->list()->rowCount(), 0);

    // Both commands must stop at this message, without opening the rename dialog or the delete
    // question.
    auto box = ModalAnswerer::press(QMessageBox::Ok);
    trigger(w.get(), qPrintable(command));
    QVERIFY(box->seen);
    QCOMPARE(box->text, QStringLiteral("Brak zaznaczonego rekordu."));
    QCOMPARE(box->title, QStringLiteral("Nalu"));
    QCOMPARE(box->icon, QMessageBox::NoIcon);
    QCOMPARE(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(ModalAnswerer::allDone());
    QCOMPARE(storedKinds().size(), 0);

    // Adding still works, and the first kind becomes the current row.
    answerKindDialog(QStringLiteral("Pierwszy"), QStringLiteral("Button2"));
    trigger(w.get(), "Button2");
    QCOMPARE(w->list()->rowCount(), 1);
    // With a single kind the end of the list is also row 0.
    QCOMPARE(w->grid()->currentSourceRow(), 0);
    QCOMPARE(w->list()->nameAt(0), QStringLiteral("Pierwszy"));
    w->close();
}

void TestKindsWindow::ctrlDeleteUsesGridConfirmation_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestKindsWindow::ctrlDeleteUsesGridConfirmation()
{
    QFETCH(bool, confirm);
    auto w = openWindow();
    w->grid()->setCurrentSourceRow(4);
    // The key is handled by the grid, so the grid needs the focus.
    w->grid()->setFocus();
    QMap<int, QString> expected = storedKinds();
    if (confirm)
        expected.remove(5);

    // The grid asks its own question with OK and Cancel, unlike the menu command, which asks with
    // Yes and No and names the kind.
    auto box = ModalAnswerer::press(confirm ? QMessageBox::Ok : QMessageBox::Cancel);
    QTest::keyClick(w->grid(), Qt::Key_Delete, Qt::ControlModifier);

    QVERIFY(box->seen);
    QCOMPARE(box->text, QStringLiteral("Usunąć rekord?"));
    QCOMPARE(box->buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(storedKinds(), expected);
    // No blank row is left where the kind was; the cursor stays on its place.
    QCOMPARE(w->list()->rowCount(), expected.size());
    // After OK row 4 holds the kind that followed, "Laptop" (id 6); after Cancel it is still
    // "Tablet" (id 5).
    QCOMPARE(w->grid()->currentSourceRow(), 4);
    QCOMPARE(w->list()->nameAt(4), expected.value(w->list()->idAt(4)));
    // Needed besides the comparison above: value() gives an empty string for an unknown id, so a
    // blank row would match it.
    QVERIFY(!w->list()->nameAt(4).isEmpty());
    w->close();
}

void TestKindsWindow::inPlaceEditStoredWhenRowLeft_data()
{
    QTest::addColumn<QString>("leave");
    QTest::newRow("arrow down") << QStringLiteral("down");
    QTest::newRow("click on another row") << QStringLiteral("click");
    QTest::newRow("focus leaves, then the row changes") << QStringLiteral("focus");
    QTest::newRow("a kind is added meanwhile") << QStringLiteral("add");
}

void TestKindsWindow::inPlaceEditStoredWhenRowLeft()
{
    QFETCH(QString, leave);
    auto w = openWindow();
    DataGrid *grid = w->grid();
    grid->setFocus();
    // Row 2 is the kind with id 3, because the first ids have no gap; hence the key 3 in the
    // expected map.
    grid->setCurrentIndex(grid->model()->index(2, KindListModel::NazwaColumn));
    QCOMPARE(grid->currentSourceRow(), 2);
    QMap<int, QString> expected = storedKinds();
    expected[3] = QStringLiteral("Skuter");

    QTest::keyClick(grid, Qt::Key_F2);
    // The grid creates its cell editor on demand, and after F2 it has the focus, which is how the
    // test gets hold of it.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Skuter"));

    if (leave == QLatin1String("down")) {
        // Sent to the editor, as a user's key would be: it has to end the editing and move the
        // grid's cursor as well.
        QTest::keyClick(editor, Qt::Key_Down);
    } else if (leave == QLatin1String("click")) {
        // visualRect() gives viewport coordinates, so the click goes to the viewport and not to
        // the grid itself.
        const QRect cell = grid->visualRect(grid->model()->index(6, KindListModel::NazwaColumn));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    } else if (leave == QLatin1String("focus")) {
        child<QPushButton>(w.get(), "Button2")->setFocus();
        // Losing the focus ends the editing, but the editor may go away a little later, so this
        // waits before changing the row.
        QTRY_VERIFY(!QApplication::focusWidget()->inherits("QLineEdit"));
        grid->setCurrentSourceRow(6);
    } else {
        // The add command reloads the list: the change must be written first.
        auto *add = child<QPushButton>(w.get(), "Button2");
        add->setFocus();
        answerKindDialog(QStringLiteral("Nowy"), QStringLiteral("Button2"));
        QTest::mouseClick(add, Qt::LeftButton);
        // The database must end up with both changes, the edited name and the added kind.
        expected.insert(32, QStringLiteral("Nowy"));
    }

    // Row 3 after the arrow, row 6 after the click or the focus change, and the new last row after
    // adding; leaving row 2 is what they share.
    QTRY_VERIFY(grid->currentSourceRow() != 2);
    QCOMPARE(storedKinds(), expected);
    QCOMPARE(w->list()->nameAt(2), QStringLiteral("Skuter"));
    w->close();
}

void TestKindsWindow::idIsNotEditable()
{
    auto w = openWindow();
    DataGrid *grid = w->grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(2, KindListModel::IdColumn));
    const QMap<int, QString> before = storedKinds();
    QTest::keyClick(grid, Qt::Key_F2);
    // Sent to whatever has the focus: had F2 opened an editor, the digits would land in it and the
    // Down key would try to store them.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("99"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // The focus still being on the grid shows that no editor was opened.
    QCOMPARE(QApplication::focusWidget(), grid);
    QCOMPARE(storedKinds(), before);
    w->close();
}

void TestKindsWindow::refusedGridChangeIsReported_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("value changed in place") << QStringLiteral("UPDATE") << QStringLiteral("zmiana odrzucona");
    QTest::newRow("Ctrl+Delete") << QStringLiteral("DELETE") << QStringLiteral("zmiana odrzucona");
    QTest::newRow("another program is writing")
        << QStringLiteral("BUSY") << QStringLiteral("Baza danych jest zajęta przez inny program");
}

void TestKindsWindow::refusedGridChangeIsReported()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    // The trigger aborts the chosen statement with a known text, which must turn up in the error
    // box. The busy case needs none, as the lock itself stops the write.
    if (change != QLatin1String("BUSY"))
        QVERIFY(run(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON inw_rodzaj "
                                   "BEGIN SELECT RAISE(ABORT, 'zmiana odrzucona'); END")
                        .arg(change)));
    auto w = openWindow();
    // Another connection holding the write lock, as another program would.
    const QString holderName = QStringLiteral("holder");
    // Optional so that the handle can be destroyed before removeDatabase(), which complains while
    // a connection is still in use.
    std::optional<QSqlDatabase> holder;
    if (change == QLatin1String("BUSY")) {
        holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName);
        holder->setDatabaseName(m_db->home.dbPath());
        QVERIFY(holder->open());
        // Takes the write lock at once without changing anything. Reading stays possible, so the
        // list and storedKinds() still work.
        QVERIFY(QSqlQuery(*holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    DataGrid *grid = w->grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(2, KindListModel::NazwaColumn));
    const QMap<int, QString> before = storedKinds();

    std::shared_ptr<testsupport::SeenBox> error;
    // The refused update and the busy database both go through an edit in the cell; only the
    // deletion takes the other branch.
    if (change != QLatin1String("DELETE")) {
        QTest::keyClick(grid, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Skuter"));
        error = ModalAnswerer::press(QMessageBox::Ok);
        QTest::keyClick(editor, Qt::Key_Down);
    } else {
        // The first OK confirms the grid's question, the second closes the error that follows.
        ModalAnswerer::press(QMessageBox::Ok);
        error = ModalAnswerer::press(QMessageBox::Ok);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    }

    // Longer than the usual five seconds, since a write blocked by another connection may wait for
    // the lock before it gives up.
    QTRY_VERIFY_WITH_TIMEOUT(error->seen, 10000);
    QCOMPARE(error->icon, QMessageBox::Critical);
    QVERIFY2(error->text.contains(expected), qPrintable(error->text));
    if (holder) {
        // The lock is released first, then the connection closed, its handle dropped and its name
        // removed; each step depends on the one before.
        QVERIFY(QSqlQuery(*holder).exec(QStringLiteral("ROLLBACK")));
        holder->close();
        holder.reset();
        QSqlDatabase::removeDatabase(holderName);
    }
    QCOMPARE(storedKinds(), before);
    // The list shows what is stored, with no row left blank or changed.
    QVERIFY(listShowsDatabase(w->list()));
    // A refused change must not stay pending in the model, where a later write could send it
    // again.
    QVERIFY(!w->list()->isDirty());
    w->close();
}

void TestKindsWindow::onlyTheButtonCloses()
{
    auto w = openWindow();
    auto *menu = child<QMenu>(w.get(), "PopupMenu1");
    QVERIFY(menu);
    QStringList items;
    // Separators have no text of their own, so a dash marks their place and the comparison covers
    // the grouping too.
    for (QAction *a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items, (QStringList{QStringLiteral("Dodaj"), QStringLiteral("Zmień"), QStringLiteral("Usuń"), QStringLiteral("-"), QStringLiteral("Zakończ")}));
    child<QAction>(w.get(), "MenuItem4")->trigger();
    // A close that was only queued would happen within this wait and be noticed.
    QTest::qWait(20);
    QVERIFY(w->isVisible());

    trigger(w.get(), "Button1");
    QVERIFY(!w->isVisible());
}

void TestKindsWindow::gridNeedsNoSideScrolling_data()
{
    QTest::addColumn<QString>("sql");
    // A null statement inserts nothing and leaves the seed kinds as they are.
    QTest::newRow("seed kinds") << QString();
    // The largest signed 64-bit number, 19 digits, is the longest positive id SQLite can hold.
    QTest::newRow("largest id") << QStringLiteral("INSERT INTO inw_rodzaj (id, nazwa) VALUES (9223372036854775807, 'Duży')");
    // Three hundred wide letters: a name column sized to its contents would run far past the grid.
    QTest::newRow("long name") << QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES ('%1')").arg(QString(300, QLatin1Char('w')));
}

// Every id is shown whole and the two columns fit the grid's width, whatever
// the ids and names.
void TestKindsWindow::gridNeedsNoSideScrolling()
{
    QFETCH(QString, sql);
    if (!sql.isEmpty())
        QVERIFY(run(sql));
    auto w = openWindow();
    DataGrid *grid = w->grid();
    // Widths mean nothing until the window is laid out, so wait for the viewport to have one.
    QTRY_VERIFY(grid->viewport()->width() > 0);
    // A maximum of 0 means there is nothing to scroll to sideways.
    QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!grid->horizontalScrollBar()->isVisible());
    const QFontMetrics metrics(grid->font());
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QString id = grid->model()->index(row, KindListModel::IdColumn).data().toString();
        // Measured in the grid's own font. The column must be wider than the text, not just equal
        // to it, or the id could be cut short.
        QVERIFY2(metrics.horizontalAdvance(id) < grid->columnWidth(KindListModel::IdColumn), qPrintable(id));
    }
    // Making room for a long id must not squeeze the name column to nothing.
    QVERIFY(grid->columnWidth(KindListModel::NazwaColumn) > 0);
    QCOMPARE(grid->columnViewportPosition(KindListModel::NazwaColumn) + grid->columnWidth(KindListModel::NazwaColumn),
             grid->viewport()->width());
    w->close();
}

void TestKindsWindow::valueInACellIsSettledOnClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("refused");
    QTest::newRow("close box, stored") << QStringLiteral("close") << false;
    QTest::newRow("Zakończ, stored") << QStringLiteral("Button1") << false;
    QTest::newRow("close box, refused") << QStringLiteral("close") << true;
    QTest::newRow("Zakończ, refused") << QStringLiteral("Button1") << true;
}

// A value typed into a cell and not yet written is written when the window
// closes, or refused with the message every refused change gets; it is never
// dropped without a word.
void TestKindsWindow::valueInACellIsSettledOnClose()
{
    QFETCH(QString, how);
    QFETCH(bool, refused);
    // Set up before opening; it refuses updates alone, so the list still loads normally.
    if (refused)
        QVERIFY(run(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON inw_rodzaj "
                                   "BEGIN SELECT RAISE(ABORT, 'zmiana odrzucona'); END")));
    auto w = openWindow();
    DataGrid *grid = w->grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(2, KindListModel::NazwaColumn));
    QMap<int, QString> expected = storedKinds();
    // When the write is refused the table must stay as it was, so the expected map is left
    // unchanged.
    if (!refused)
        expected[3] = QStringLiteral("Skuter");

    QTest::keyClick(grid, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Skuter"));

    std::shared_ptr<testsupport::SeenBox> error;
    // Queued before closing, because the error box appears while the window is being closed.
    if (refused)
        error = ModalAnswerer::press(QMessageBox::Ok);
    if (how == QLatin1String("close"))
        w->close();
    else
        trigger(w.get(), "Button1");
    // The window closes in all four cases: a refusal is reported but does not keep it open.
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(storedKinds(), expected);
    if (refused) {
        QVERIFY(error->seen);
        QCOMPARE(error->icon, QMessageBox::Critical);
        QVERIFY2(error->text.contains(QStringLiteral("zmiana odrzucona")), qPrintable(error->text));
    }
}

// The grid shows id and name; the chooser offers those two and nothing the
// window keeps hidden.
void TestKindsWindow::columnChooserOffersTheShownColumns()
{
    auto w = openWindow();
    DataGrid *grid = w->grid();
    QStringList offered;
    // The handler runs inside showColumnChooser(), so the list it captures by reference is filled
    // when that call returns.
    ModalAnswerer::handle([&](QWidget *dialog) {
        // If the dialog has no such list, nothing is collected and the comparison below fails.
        if (auto *list = dialog->findChild<QListWidget *>(QStringLiteral("columns"))) {
            for (int i = 0; i < list->count(); ++i)
                offered << list->item(i)->text();
        }
        dialog->close();
    });
    grid->showColumnChooser();
    const QAbstractItemModel *m = grid->model();
    // The expected titles come from the model's headers in column order, so the chooser has to use
    // the same words and the same order.
    const QStringList shown{m->headerData(KindListModel::IdColumn, Qt::Horizontal).toString(),
                            m->headerData(KindListModel::NazwaColumn, Qt::Horizontal).toString()};
    QCOMPARE(offered, shown);
    // Opening and closing the chooser must not bring the hidden columns into view.
    QVERIFY(grid->isColumnHidden(KindListModel::FotoColumn));
    QVERIFY(grid->isColumnHidden(KindListModel::OpisColumn));
    w->close();
}

QTEST_MAIN(TestKindsWindow)
#include "tst_kindswindow.moc"
