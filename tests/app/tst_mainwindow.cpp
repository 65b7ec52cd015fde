/*
 * Drives the main window through its widgets and then compares what it shows with what the
 * database and the photo folders hold. A test usually begins with start, which seeds the database
 * in the temporary home and then opens the window; after that it types, clicks or calls a handler.
 * Modal windows block the call that opens them, so their answers are queued on ModalAnswerer
 * first, in the order the windows will appear, and results found inside a handler are carried out
 * in captured locals. Seeded items get the ids 1, 2, 3 in the order they are listed, and the tests
 * rely on that.
 */
#include "fixture.h"

#include "core/paths.h"
#include "items/itemlistmodel.h"
#include "photos/photostrip.h"
#include "widgets/datagrid/datagrid.h"
#include "widgets/imageview.h"
#include "widgets/toggleswitch.h"

#include <QAbstractItemView>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QLabel>
#include <QStatusBar>
#include <QWheelEvent>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

using testsupport::ModalAnswerer;
using testsupport::TempHome;

namespace {

// Shared by the tests of the main window's save, of the add dialog and of leaving an item, which
// all expect the same wording.
const QString kNameMissing = QStringLiteral("Wpisz nazwę przedmiotu.");
// The comparison is exact, so the carriage return and line feed inside the text are part of what
// is expected.
const QString kSerialMissing = QStringLiteral("Wpisz numer seryjny przedmiotu\r\nlub \"-\" jeśli brak.");

} // namespace

// QTest runs the private slots that take no arguments, so the helpers stay in the plain private
// section above them. A slot ending in _data fills the table for its namesake, which runs once per
// row and seeds its own data each time.
class TestMainWindow : public testsupport::MainWindowFixture {
    Q_OBJECT

private:
    // The order matters: the window reads its list when it starts, so the rows have to be in the
    // database by then. extraKinds adds kinds beyond the ones the seeded database already has.
    void start(const QList<SeedItem> &items, const QStringList &extraKinds = {})
    {
        QVERIFY(seedDatabase(*home, items, extraKinds));
        QVERIFY(startWindow());
    }

    QComboBox *kindBox() const { return child<QComboBox>(form.get(), "ComboBox1"); }
    DataGrid *grid() const { return form->grid(); }

    // Gives 0 when no item is current. Seeded ids begin at 1, so 0 cannot be taken for an item.
    qint64 currentId() const
    {
        const auto item = form->currentItem();
        return item ? item->id : 0;
    }

    // Replaces the search text the way a user would: the box is cleared, then typed into key by
    // key, so the list follows every step. An empty text just clears the box.
    void search(const QString &text)
    {
        QLineEdit *box = edit(1);
        box->clear();
        if (!text.isEmpty())
            QTest::keyClicks(box, text);
    }

    // For queries that yield a single number, as count(*) does; a value that does not convert
    // reads as 0.
    int count(const QString &sql) { return dbValue(sql).toInt(); }

    // Gives an empty text both for a label that does not exist and for one that is hidden, so a
    // comparison with QString() means that the user sees nothing there. isVisible also needs the
    // window itself to be shown.
    QString statusText(const char *name) const
    {
        auto *label = form->statusBar()->findChild<QLabel *>(QString::fromLatin1(name));
        return label && label->isVisible() ? label->text() : QString();
    }

    // Goes through the clipboard and the keyboard, because setText would pass by the field's
    // handling of pasted text. Ctrl+A comes first so that the paste replaces the old contents
    // instead of adding to them.
    static void paste(QWidget *field, const QString &text)
    {
        QApplication::clipboard()->setText(text);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }

    // Sends one notch of the wheel towards the user: an angle of -120 is one step, which moves a
    // combo box to its next entry. The event goes straight to the widget, whether or not it has
    // the focus.
    static void turnWheel(QWidget *w)
    {
        const QPointF at = QRectF(w->rect()).center();
        QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
    }

private slots:
    // Typing into the search box narrows the grid and the details follow.
    void typingNarrowsTheList()
    {
        // The third value of a seeded item is the id of its kind: the checks below read 1 as Rower
        // and 6 as Laptop, and other tests read 4 as Telefon.
        start({{"Rower górski", "SN-100", 1}, {"Telefon", "IMEI-5", 4}, {"rower dziecięcy", "X-9", 1}, {"Laptop", "SN-777", 6}});
        QCOMPARE(listedIds(), (QList<qint64>{1, 2, 3, 4}));
        QTest::keyClicks(edit(1), QStringLiteral("rower"));
        // Case is ignored: the lower-case text finds both "Rower górski" (1) and "rower dziecięcy"
        // (3), and the details show the first of them.
        QCOMPARE(listedIds(), (QList<qint64>{1, 3}));
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("Rower górski"));
        QCOMPARE(kindBox()->currentText(), QStringLiteral("Rower"));
        // Typed on behind what is there, so the box now holds "rower d". "Rower górski" drops out
        // and the cursor has to go to item 3.
        QTest::keyClicks(edit(1), QStringLiteral(" d"));
        QCOMPARE(listedIds(), (QList<qint64>{3}));
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("rower dziecięcy"));
        // Matches a serial number and not a name: "SN-777" contains "SN-7", "SN-100" does not.
        search(QStringLiteral("SN-7"));
        QCOMPARE(listedIds(), (QList<qint64>{4}));
        QCOMPARE(edit(6)->text(), QStringLiteral("SN-777"));
        QCOMPARE(kindBox()->currentText(), QStringLiteral("Laptop"));
        // Blanks alone count as no search, and blanks around a word are ignored, as the search for
        // Telefon below shows.
        search(QStringLiteral("   "));
        QCOMPARE(listedIds(), (QList<qint64>{1, 2, 3, 4}));
        search(QStringLiteral("  Telefon  "));
        QCOMPARE(listedIds(), (QList<qint64>{2}));
        // A quote has to be looked for as an ordinary character and must not end a string in the
        // query. No seeded item contains one, so the list goes empty.
        search(QStringLiteral("'"));
        QCOMPARE(listedIds(), (QList<qint64>{}));
        QVERIFY(ModalAnswerer::allDone());
    }

    void movingTheCursorShowsTheRow()
    {
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}});
        moveTo(2);
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("Telefon"));
        QCOMPARE(edit(2)->text(), QStringLiteral("marka Telefon"));
        QCOMPARE(kindBox()->currentText(), QStringLiteral("Telefon"));
        // NULL columns read as empty text.
        QSqlQuery q(db::readConnection());
        // Changes row 1 while the cursor is on row 2, so the new values show only if moving back
        // reads the item again. 17 is not the id of any kind in this database.
        QVERIFY(q.exec(QStringLiteral("UPDATE inw_data SET opis = NULL, rodzaj_id = 17 WHERE id = 1")));
        moveTo(1);
        QCOMPARE(memo(2)->toPlainText(), QString());
        // A kind id that the box does not know selects no entry, rather than leaving Telefon from
        // the row before.
        QCOMPARE(kindBox()->currentIndex(), -1);
    }

    void noMatchEmptiesDetailsButKeepsTheStrip()
    {
        start({{"Rower", "R-1", 1}});
        // The item has no photos, so slot 1 already holds the placeholder. The test is that
        // emptying the list leaves that picture in place instead of a blank slot.
        const QString slotBefore = form->photoStrip()->slotFileName(1);
        QCOMPARE(slotBefore, QStringLiteral("nofo.png"));
        QVERIFY(form->photoStrip()->thumbnail(1)->hasImage());
        QTest::keyClicks(edit(1), QStringLiteral("zzz"));
        QCOMPARE(form->listModel()->rowCount(), 0);
        // Starts at 2 because Edit1 is the search box and still holds "zzz".
        for (int i = 2; i <= 11; ++i)
            QVERIFY2(edit(i)->text().isEmpty(), qPrintable(QString::number(i)));
        QVERIFY(memo(1)->toPlainText().isEmpty());
        QCOMPARE(kindBox()->currentIndex(), -1);
        QCOMPARE(form->photoStrip()->slotFileName(1), slotBefore);
        QVERIFY(form->photoStrip()->thumbnail(1)->hasImage());
    }

    void editingSwitchSetsTheMode()
    {
        start({{"Rower", "R-1", 1}});
        switchEditing(true);
        QVERIFY(button("Button2")->isEnabled());
        QVERIFY(button("Button3")->isEnabled());
        QVERIFY(!memo(1)->isReadOnly());
        QVERIFY(!edit(11)->isReadOnly());
        // Moving the cursor keeps the mode and replaces the texts.
        memo(1)->setPlainText(QStringLiteral("niezapisane"));
        // Reading the list again puts the stored text back over the typed one without a question,
        // but leaves the editing switch on. A test that wants the question has to leave the item
        // in one of the ways listed in leavingChangesAsks_data.
        form->reopenList();
        QVERIFY(editSwitch()->isChecked());
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("Rower"));
        switchEditing(false);
        QVERIFY(!button("Button2")->isEnabled());
        QVERIFY(memo(1)->isReadOnly());
        QVERIFY(edit(6)->isReadOnly());
    }

    // The focus column holds the object name of the field the user must land in once the warning
    // is closed.
    void saveChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // One warning is expected although both fields are empty: the name is checked first, and
        // the serial number is not mentioned until the name is there.
        QTest::newRow("both empty: only the name") << ""
                                                   << "" << kNameMissing << "Memo1";
        // A name made up of blanks, line breaks and tabs counts as missing, just like an empty
        // one.
        QTest::newRow("name of blanks and line breaks") << " \r\n\t"
                                                        << "S-1" << kNameMissing << "Memo1";
        QTest::newRow("serial empty") << "Rower"
                                      << "   " << kSerialMissing << "Edit6";
    }

    void saveChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, serial);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        start({{"Rower", "R-1", 1}});
        switchEditing(true);
        memo(1)->setPlainText(name);
        edit(6)->setText(serial);
        // Queued before the click, since the click returns only after the warning has been closed.
        // The record that press hands back is filled in when the box appears, so it is read
        // afterwards.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(box->seen);
        QCOMPARE(box->title, QStringLiteral("Błąd"));
        QCOMPARE(box->text, message);
        QCOMPARE(box->icon, QMessageBox::Warning);
        QCOMPARE(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // focusWidget is null when nothing has the focus, so this is checked before its name is
        // read.
        QVERIFY(form->focusWidget());
        QCOMPARE(form->focusWidget()->objectName(), focus);
        // A refused save changes nothing: editing stays on, so the user can correct the field, and
        // the stored row keeps its old values.
        QVERIFY(editSwitch()->isChecked());
        QCOMPARE(stored(1, "nazwa"), QStringLiteral("Rower"));
        QCOMPARE(stored(1, "numer_ident"), QStringLiteral("R-1"));
    }

    void saveStoresUntrimmedValuesOfTheShownItem()
    {
        // The item in the middle is edited, so that a save reaching the wrong row would show on
        // either neighbour.
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}, {"Laptop", "L-1", 6}});
        moveTo(2);
        switchEditing(true);
        memo(1)->setPlainText(QStringLiteral("  Telefon Ani \n"));
        memo(2)->setPlainText(QStringLiteral("opis\nwielowierszowy "));
        // Blanks matter to the check and not to the value: "   " is refused in saveChecks, while "
        // -" passes and is stored with its leading blank.
        edit(6)->setText(QStringLiteral(" -"));
        edit(9)->setText(QStringLiteral("AA:BB "));
        // Tablet is the kind with id 5, the number expected in rodzaj_id below.
        kindBox()->setCurrentIndex(kindBox()->findText(QStringLiteral("Tablet")));
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QCOMPARE(stored(2, "nazwa"), QStringLiteral("  Telefon Ani \n"));
        QCOMPARE(stored(2, "opis"), QStringLiteral("opis\nwielowierszowy "));
        QCOMPARE(stored(2, "numer_ident"), QStringLiteral(" -"));
        QCOMPARE(stored(2, "mac_1"), QStringLiteral("AA:BB "));
        QCOMPARE(stored(2, "rodzaj_id"), QStringLiteral("5"));
        // The neighbours must be untouched, so the update has to be limited to the id of the shown
        // item.
        QCOMPARE(stored(1, "nazwa"), QStringLiteral("Rower"));
        QCOMPARE(stored(3, "nazwa"), QStringLiteral("Laptop"));
        // Back on the saved item, in view mode, with the grid focused.
        QCOMPARE(currentId(), 2);
        QVERIFY(!editSwitch()->isChecked());
        QVERIFY(memo(1)->isReadOnly());
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("  Telefon Ani \n"));
        QCOMPARE(kindBox()->currentText(), QStringLiteral("Tablet"));
        QCOMPARE(form->focusWidget(), grid());
    }

    void savedItemLeavingTheSearch()
    {
        start({{"Rower A", "1", 1}, {"Rower B", "2", 1}, {"Rower C", "3", 1}});
        QTest::keyClicks(edit(1), QStringLiteral("Rower"));
        moveTo(2);
        switchEditing(true);
        // The new name no longer contains "Rower", so the saved item drops out of the list while
        // the search is still on.
        memo(1)->setPlainText(QStringLiteral("Hulajnoga"));
        edit(1)->setFocus();
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QCOMPARE(stored(2, "nazwa"), QStringLiteral("Hulajnoga"));
        // The search stays in force and the cursor stays on its first row.
        QCOMPARE(listedIds(), (QList<qint64>{1, 3}));
        // The item saved cannot stay current because it is not listed any more, so the cursor goes
        // to the first row left, item 1.
        QCOMPARE(currentId(), 1);
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("Rower A"));
    }

    void saveWithoutAKindStoresZero()
    {
        start({{"Rower", "R-1", 1}});
        switchEditing(true);
        // Index -1 means that no kind is chosen. Such an item is stored with the kind id 0.
        kindBox()->setCurrentIndex(-1);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QCOMPARE(stored(1, "rodzaj_id"), QStringLiteral("0"));
    }

    void saveAndDeleteRefuseWithoutACurrentItem()
    {
        start({{"Rower", "R-1", 1}});
        // A search without a match leaves no current item, yet editing can still be switched on
        // and the fields filled.
        QTest::keyClicks(edit(1), QStringLiteral("nic takiego"));
        switchEditing(true);
        // Name and serial number are filled in so that the refusal can come only from the missing
        // record, and not from the checks seen in saveChecks.
        memo(1)->setPlainText(QStringLiteral("Nowa"));
        edit(6)->setText(QStringLiteral("-"));
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(box->seen);
        QCOMPARE(box->text, QStringLiteral("Brak zaznaczonego rekordu."));
        QCOMPARE(box->title, QStringLiteral("Nalu"));
        // The refusal leaves editing on, so the typed text is not lost.
        QVERIFY(editSwitch()->isChecked());
        auto box2 = ModalAnswerer::press(QMessageBox::Ok);
        // Deleting is refused with the same message in place of its usual question; the row hidden
        // by the search must survive.
        form->MenuItemUsunClick();
        QVERIFY(box2->seen);
        QCOMPARE(box2->text, QStringLiteral("Brak zaznaczonego rekordu."));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_data WHERE nazwa = 'Rower'")), 1);
    }

    void discardRestoresStoredValues()
    {
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}});
        moveTo(2);
        switchEditing(true);
        // A memo, a line edit and the kind box are each changed, because discarding has to restore
        // all three sorts of field.
        memo(1)->setPlainText(QStringLiteral("zmienione"));
        edit(7)->setText(QStringLiteral("123"));
        kindBox()->setCurrentIndex(kindBox()->findText(QStringLiteral("Rower")));
        // Button3 drops the changes without asking, so no answer is queued before this click.
        QTest::mouseClick(button("Button3"), Qt::LeftButton);
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("Telefon"));
        // The seeded item has no value in this column, so going back to what is stored means an
        // empty field.
        QCOMPARE(edit(7)->text(), QString());
        QCOMPARE(kindBox()->currentText(), QStringLiteral("Telefon"));
        QVERIFY(!editSwitch()->isChecked());
        QCOMPARE(stored(2, "nazwa"), QStringLiteral("Telefon"));
        QCOMPARE(form->focusWidget(), grid());
    }

    // Enter and the keypad's Enter press the focused push button, as the
    // space bar does, in the main window and in the windows it opens.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Gives eight rows: four buttons, each with the main Enter key and with the one on the
        // keypad.
        for (const char *b : {"save", "discard", "add dialog close", "add dialog save"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, Return").arg(QLatin1String(b)))) << QString::fromLatin1(b) << int(Qt::Key_Return);
            QTest::newRow(qPrintable(QStringLiteral("%1, Enter").arg(QLatin1String(b)))) << QString::fromLatin1(b) << int(Qt::Key_Enter);
        }
    }

    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        // A real keypad Enter arrives with the keypad modifier. Sending it along makes sure that a
        // test for "no modifiers" in the key handling would not miss that key.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        start({{"Rower", "R-1", 1}});
        if (button == QLatin1String("save") || button == QLatin1String("discard")) {
            switchEditing(true);
            memo(1)->setPlainText(QStringLiteral("Rower zmieniony"));
            // The fetched column is called button and hides the fixture's function of that name,
            // hence the this-> here and further down.
            QPushButton *target = this->button(button == QLatin1String("save") ? "Button2" : "Button3");
            target->setFocus();
            // The focus may arrive only after some events have run, so it is awaited before the
            // key is sent.
            QTRY_VERIFY(target->hasFocus());
            QTest::keyClick(target, Qt::Key(key), modifiers);
            // Saving and discarding both end the editing mode, so the switch shows only that some
            // button was pressed. The stored name tells which: "Rower zmieniony" after a save,
            // "Rower" after a discard.
            QVERIFY(!editSwitch()->isChecked());
            QCOMPARE(stored(1, "nazwa"),
                     button == QLatin1String("save") ? QStringLiteral("Rower zmieniony") : QStringLiteral("Rower"));
            return;
        }
        const bool save = button == QLatin1String("add dialog save");
        bool closedByKey = false;
        ModalAnswerer::handle([&](QWidget *dialog) {
            if (save) {
                // The dialog saves only with a name and a serial number, so both are filled in
                // before Button2 is pressed.
                QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")), QStringLiteral("Kajak"));
                dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("K-1"));
            }
            auto *target = dialog->findChild<QPushButton *>(QString::fromLatin1(save ? "Button2" : "Button3"));
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key), modifiers);
            // Read here and not after the click below, because by then the dialog has been closed
            // one way or the other.
            closedByKey = !dialog->isVisible();
            if (!closedByKey) {
                // Typed text makes closing ask whether to keep it; answered,
                // so that a key that did nothing fails the row instead of
                // leaving the question open for ever.
                if (save)
                    ModalAnswerer::press(QMessageBox::No);
                dialog->close();
            }
        });
        // The handler above runs inside this click, which returns when the dialog is gone.
        QTest::mouseClick(this->button("Button1"), Qt::LeftButton);
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(closedByKey);
        // One item was seeded, so there are two after a save and still one after closing without
        // it.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_data")), save ? 2 : 1);
    }

    // Ctrl+End reaches the last row and the id column stays in sight.
    void ctrlEndKeepsTheIdColumnInSight()
    {
        QList<SeedItem> items;
        // Sixty rows need vertical scrolling, and eighty extra letters in each name make the
        // columns wider than the grid, so Ctrl+End would have reason to scroll sideways as well.
        for (int i = 1; i <= 60; ++i)
            items.append({QStringLiteral("Przedmiot %1 ").arg(i) + QString(80, QLatin1Char('x')), QStringLiteral("S-%1").arg(i), 1});
        start(items);
        grid()->setCurrentSourceRow(0);
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        // Source rows count from 0, so row 59 is the sixtieth item, whose id is 60.
        QCOMPARE(grid()->currentSourceRow(), 59);
        QCOMPARE(currentId(), 60);
        const int x = grid()->columnViewportPosition(ItemListModel::IdColumn);
        // The whole column has to be in sight: its left edge not before 0 and its right edge not
        // past the width of the viewport.
        QVERIFY2(x >= 0 && x + grid()->columnWidth(ItemListModel::IdColumn) <= grid()->viewport()->width(),
                 qPrintable(QString::number(x)));
        // The last row must have been scrolled into view too, not merely made current.
        QVERIFY(grid()->visualRect(grid()->currentIndex()).intersects(grid()->viewport()->rect()));
    }

    // A click on the empty space under the rows leaves the current row
    // current and highlighted.
    void clickBelowTheRowsKeepsTheHighlight()
    {
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}});
        moveTo(2);
        QCOMPARE(grid()->currentSourceRow(), 1);
        // Five pixels above the bottom edge. Two rows do not reach that far, and the next line
        // makes sure of it, since a click on a row would prove nothing.
        const QPoint below(20, grid()->viewport()->height() - 5);
        QVERIFY(!grid()->indexAt(below).isValid());
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, below);
        QCOMPARE(grid()->currentSourceRow(), 1);
        QCOMPARE(currentId(), 2);
        // Current and selected are separate states in Qt's views: a click on nothing can clear the
        // selection and still leave the current row, so both are checked.
        QVERIFY(grid()->selectionModel()->isRowSelected(grid()->currentIndex().row(), QModelIndex()));
    }

    // Anuluj in the save question after a click on another row: the cursor,
    // the highlight and the details stay on the item being edited.
    void cancelledMoveKeepsTheHighlight()
    {
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}});
        switchEditing(true);
        memo(1)->setPlainText(QStringLiteral("Rower zmieniony"));
        auto question = ModalAnswerer::press(QMessageBox::Cancel);
        const int row2 = form->listModel()->rowOfId(2);
        // Takes the list model's row as the grid's row, which holds as long as the grid shows the
        // rows in the model's order. The click goes to the middle of that row's cell in column 1.
        const QPoint at = grid()->visualRect(grid()->model()->index(row2, 1)).center();
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(question->seen);
        // Lets the event loop run, so that a selection change still queued after the cancelled
        // move would show in the checks below.
        QTest::qWait(50);
        QCOMPARE(currentId(), 1);
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("Rower zmieniony"));
        const QModelIndexList selected = grid()->selectionModel()->selectedRows();
        // Exactly one row is highlighted, it is the grid's current row, and it belongs to item 1.
        // The row clicked must not stay highlighted beside it.
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.front().row(), grid()->currentIndex().row());
        QCOMPARE(form->listModel()->idAt(grid()->currentSourceRow()), 1);
    }

    // The quick filter of the narrow id column opens a list wide enough to
    // read every entry.
    void narrowColumnQuickFilterIsReadable()
    {
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}});
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_Q, Qt::ControlModifier);
        // The box of the quick filter is found by its object name, which ends in the number of the
        // column it filters.
        auto *combo = grid()->findChild<QComboBox *>(QStringLiteral("quickFilter_%1").arg(ItemListModel::IdColumn));
        QVERIFY(combo);
        QVERIFY(combo->isVisible());
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        // The widest entry is measured in the list's own font and must be narrower than the list's
        // inner width, not equal to it.
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = qMax(widest, combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i)));
        // Guards the measurement: with an empty list the widest entry would be 0 and the next
        // check would pass without meaning.
        QVERIFY(combo->count() > 2);
        QVERIFY2(combo->view()->viewport()->width() > widest,
                 qPrintable(QStringLiteral("%1 <= %2").arg(combo->view()->viewport()->width()).arg(widest)));
        combo->hidePopup();
    }

    void twoKindsOfOneName()
    {
        // The seeded kinds already include a Tablet, so the extra one makes two entries that
        // differ in id alone. The item must keep the one chosen, which works by the id in the
        // entry's data and not by its name.
        start({{"Rower", "R-1", 1}}, {QStringLiteral("Tablet")});
        switchEditing(true);
        QList<int> entries;
        for (int i = 0; i < kindBox()->count(); ++i) {
            if (kindBox()->itemText(i) == QStringLiteral("Tablet"))
                entries << i;
        }
        QCOMPARE(entries.size(), 2);
        for (int entry : entries) {
            const int id = kindBox()->itemData(entry).toInt();
            // Each save switches editing off, so it has to be switched on again for the second
            // entry.
            switchEditing(true);
            kindBox()->setCurrentIndex(entry);
            QTest::mouseClick(button("Button2"), Qt::LeftButton);
            QCOMPARE(stored(1, "rodzaj_id"), QString::number(id));
            // After the save the box must show the same one of the two. Looking the kind up by
            // name would find the first Tablet both times and fail for the second.
            QCOMPARE(kindBox()->currentIndex(), entry);
        }
    }

    void addDialogIsFreshAndSeesNewKinds()
    {
        start({{"Rower", "R-1", 1}});
        // A kind added after start-up is offered by the dialog.
        QSqlQuery q(db::readConnection());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES ('Kajak')")));
        bool sawKind = false;
        ModalAnswerer::handle([&](QWidget *dialog) {
            auto *name = dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
            auto *kinds = dialog->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
            // Noted in a local and checked after the dialog has closed, which also shows that the
            // handler ran at all.
            sawKind = kinds->findText(QStringLiteral("Kajak")) >= 0;
            // The dialog opens with the cursor in the name, so the user can type at once.
            QCOMPARE(dialog->focusWidget(), name);
            QTest::keyClicks(name, QStringLiteral("porzucony tekst"));
            dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("X"));
            // Button3 closes the dialog and drops what was typed without asking, so no item is
            // added and no further answer is queued.
            dialog->findChild<QPushButton *>(QStringLiteral("Button3"))->click();
        });
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        QVERIFY(sawKind);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_data")), 1);
        QStringList texts;
        // Opens the dialog a second time: none of the text abandoned in the first round may be
        // left in its fields.
        ModalAnswerer::handle([&](QWidget *dialog) {
            for (QPlainTextEdit *m : dialog->findChildren<QPlainTextEdit *>())
                texts << m->toPlainText();
            for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
                texts << e->text();
            // Nothing has been typed this time, so closing brings no question.
            dialog->close();
        });
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        // Without any field collected the loop below would pass without checking a thing.
        QVERIFY(!texts.isEmpty());
        for (const QString &t : texts)
            QVERIFY2(t.isEmpty(), qPrintable(t));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_data")), 1);
    }

    void addedItemBecomesCurrent()
    {
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}});
        ModalAnswerer::handle([&](QWidget *dialog) {
            // The blanks around the name are typed on purpose: an added item keeps them, like a
            // saved one.
            QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")), QStringLiteral(" Kajak "));
            dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("K-1"));
            auto *kinds = dialog->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
            kinds->setCurrentIndex(kinds->findText(QStringLiteral("Inne")));
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
        });
        // Returns after the dialog has been closed by the handler, so the list already contains
        // the new item, and the cursor is on it although two others come before it.
        form->MenuItemDodajClick();
        QCOMPARE(listedIds(), (QList<qint64>{1, 2, 3}));
        QCOMPARE(currentId(), 3);
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral(" Kajak "));
        // A new item starts with 0 in osoba_id, and the kind picked by its name Inne is stored as
        // its id, 10.
        QCOMPARE(stored(3, "osoba_id"), QStringLiteral("0"));
        QCOMPARE(stored(3, "rodzaj_id"), QStringLiteral("10"));
        QCOMPARE(kindBox()->currentText(), QStringLiteral("Inne"));
    }

    void addDialogChecks()
    {
        start({});
        // Declared outside the handler because the warning's record is made inside it and read
        // after the dialog has closed.
        std::shared_ptr<testsupport::SeenBox> box;
        ModalAnswerer::handle([&](QWidget *dialog) {
            // Queued from within the running handler, since the warning opens on top of the dialog
            // when Button2 is clicked.
            box = ModalAnswerer::press(QMessageBox::Ok);
            dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("-"));
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            // The refused save leaves the dialog open, with the focus moved to the field that is
            // missing.
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->focusWidget());
            QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("Memo1"));
            // The serial typed is thrown away only when the user says so.
            ModalAnswerer::press(QMessageBox::No);
            dialog->close();
        });
        form->Button1Click();
        // The pointer is tested first: it stays null if the dialog never came up.
        QVERIFY(box && box->seen);
        QCOMPARE(box->text, kNameMissing);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_data")), 0);
    }

    void deleteAsksAndEnterMeansNo()
    {
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}});
        moveTo(2);
        // Return presses the default button, which is No, so a hasty Enter deletes nothing and the
        // cursor stays where it was.
        auto box = ModalAnswerer::pressKey(Qt::Key_Return);
        form->MenuItemUsunClick();
        QVERIFY(box->seen);
        QCOMPARE(box->text, QStringLiteral("Skasować przedmiot „Telefon”?\n\nRazem z nim zostaną usunięte jego "
                                           "zdjęcia, dokumenty (paragony, faktury, karty gwarancyjne) i zapis "
                                           "„Własność i status”."));
        QCOMPARE(box->buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        QCOMPARE(box->defaultButton, QMessageBox::No);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_data")), 2);
        QCOMPARE(currentId(), 2);
    }

    void deleteRemovesRowsFilesAndFolder()
    {
        start({{"Rower A", "1", 1}, {"Telefon", "2", 4}, {"Rower B", "3", 1}});
        const QString folder = nalu::itemPhotoDir(3);
        QVERIFY(!pictures::writePicture(folder + QStringLiteral("/a.png"), 8, 8, Qt::red).isEmpty());
        // A file in a subfolder, so that removing the item's folder has to go all the way down.
        QVERIFY(!pictures::writePicture(folder + QStringLiteral("/sub/b.png"), 8, 8, Qt::red).isEmpty());
        // A photo of another item, which must outlive the deletion together with its row in
        // inw_images.
        QVERIFY(!pictures::writePicture(nalu::itemPhotoDir(1) + QStringLiteral("/c.png"), 8, 8, Qt::red).isEmpty());
        QSqlQuery q(db::readConnection());
        // Item 3 names a.png in two rows, so its deletion meets the same file twice and must still
        // finish.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (3, 'a.png', 1), (3, 'a.png', 2), (1, 'c.png', 1)")));
        // The search hides Telefon, so a list read afresh without it after the deletion would show
        // item 2 again.
        QTest::keyClicks(edit(1), QStringLiteral("Rower"));
        moveTo(3);
        auto box = ModalAnswerer::press(QMessageBox::Yes);
        form->MenuItemUsunClick();
        QVERIFY(box->seen);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_data WHERE id = 3")), 0);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_images WHERE data_id = 3")), 0);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_images WHERE data_id = 1")), 1);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(nalu::itemPhotoDir(1) + QStringLiteral("/c.png")));
        // The search survives: only matching items, the first one current.
        QCOMPARE(listedIds(), (QList<qint64>{1}));
        QCOMPARE(currentId(), 1);
    }

    // Kinds changed in the kinds window reach the main window's box when the
    // window closes, and the item shown keeps its kind through a save.
    void kindBoxFollowsTheKindsWindow()
    {
        start({{"Rower", "R-1", 1}});
        bool opened = false;
        ModalAnswerer::handle([&](QWidget *window) {
            opened = window->windowTitle() == QStringLiteral("Rodzaje sprzętu");
            // The kinds are changed in the database directly and not through the window's own
            // widgets. What counts is that the main window reads them again once this window has
            // closed.
            QSqlQuery q(db::readConnection());
            QVERIFY(q.exec(QStringLiteral("UPDATE inw_rodzaj SET nazwa = 'Rowerek' WHERE id = 1")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES ('Kajak')")));
            window->close();
        });
        QVERIFY(triggerAction("MenuItem10"));
        QVERIFY(opened);
        QVERIFY(kindBox()->findText(QStringLiteral("Kajak")) >= 0);
        // findText looks for the whole text, so "Rowerek" is no match for "Rower" and the old name
        // must be gone.
        QCOMPARE(kindBox()->findText(QStringLiteral("Rower")), -1);
        QCOMPARE(kindBox()->currentText(), QStringLiteral("Rowerek"));
        switchEditing(true);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        // Saving with no other change writes the kind id back. It must still be 1, even though the
        // box was filled anew in between.
        QCOMPARE(stored(1, "rodzaj_id"), QStringLiteral("1"));
    }

    // "Instrukcja" on a machine where nothing opens the manual says where it is.
    void manualThatCannotBeOpenedIsNamed()
    {
        start({{"Rower", "R-1", 1}});
        for (const char *scheme : {"file", "https", "http"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "missing");
        // The failed call prints this warning. It is expected here, and QTest fails the test if it
        // does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(triggerAction("MenuItem3"));
        // URL handlers belong to the whole process and would outlast this test. They are removed
        // before the checks, because a failing check returns at once.
        for (const char *scheme : {"file", "https", "http"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QVERIFY(box->seen);
        QVERIFY2(box->text.contains(QString::fromUtf8(NALU_ONLINE_MANUAL_ADDRESS)), qPrintable(box->text));
    }

    // A line break or tab pasted into a one-line field becomes one space, so
    // what is stored and searched for is what the field shows; the memos keep
    // their line breaks.
    void pastedLineBreaks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        // Holds each sort of break once. The pair \r\n counts as one break and gives one space, as
        // do the tab, the lone \n and the lone \r, which makes "SN-ABC 123 4 5 6".
        const QString pasted = QStringLiteral("SN-ABC\r\n123\t4\n5\r6");
        const QString oneLine = QStringLiteral("SN-ABC 123 4 5 6");
        // The search text is not stored anywhere, so this row has no column.
        QTest::newRow("Edit1, the search") << "Edit1"
                                           << "" << QStringLiteral("SN-ABC\n123") << "SN-ABC 123";
        const char *const columns[] = {"marka", "model", "rozmiar", "kolor", "numer_ident",
                                       "imei_1", "imei_2", "mac_1", "mac_2", "mac_3"};
        for (int n = 2; n <= 11; ++n) {
            const QString name = QStringLiteral("Edit%1").arg(n);
            // The columns are listed in the order of the fields, beginning with Edit2: n = 2 takes
            // columns[0], marka, n = 6 takes numer_ident and n = 11 takes the last, mac_3.
            QTest::newRow(qPrintable(name)) << name << QString::fromLatin1(columns[n - 2]) << pasted << oneLine;
        }
        QTest::newRow("Memo1 keeps its breaks") << "Memo1"
                                                << "nazwa"
                                                << "Rower\nmiejski"
                                                << "Rower\nmiejski";
        // The tab stays as well, since a memo takes the pasted text as it is.
        QTest::newRow("Memo2 keeps its breaks") << "Memo2"
                                                << "opis"
                                                << "opis\n\twcięty"
                                                << "opis\n\twcięty";
    }

    void pastedLineBreaks()
    {
        QFETCH(QString, field);
        QFETCH(QString, column);
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        // The serial number has a plain space where the pasted search text has a line break, so
        // the item is found only if the break became a space.
        start({{"Rower", "SN-ABC 123", 1}, {"Telefon", "T-1", 4}});
        QWidget *w = form->findChild<QWidget *>(field);
        QVERIFY(w);
        // The search box can be typed into at any time; the other fields are read-only until
        // editing is on.
        if (field != QLatin1String("Edit1"))
            switchEditing(true);
        paste(w, pasted);
        auto *line = qobject_cast<QLineEdit *>(w);
        // A field that is not a line edit can only be one of the two memos named in the table,
        // which makes the static cast valid.
        QCOMPARE(line ? line->text() : static_cast<QPlainTextEdit *>(w)->toPlainText(), expected);
        if (field == QLatin1String("Edit1")) {
            // The search for the text as shown finds the item.
            QCOMPARE(listedIds(), (QList<qint64>{1}));
            return;
        }
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QCOMPARE(stored(1, column.toLatin1().constData()), expected);
        QVERIFY(ModalAnswerer::allDone());
    }

    // The kind box changes only when the user means it: not in view mode, and
    // not by a wheel turn over a box without the focus.
    void kindBoxChangesOnlyWhenMeant_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("action");
        // For the wheel and the arrow key this says whether the entry changes, for a click whether
        // the list opens.
        QTest::addColumn<bool>("changes");
        QTest::newRow("view mode, wheel") << false << false << "wheel" << false;
        QTest::newRow("view mode, focused, wheel") << false << true << "wheel" << false;
        QTest::newRow("view mode, arrow key") << false << true << "key" << false;
        QTest::newRow("view mode, click opens nothing") << false << false << "click" << false;
        QTest::newRow("editing, wheel without focus") << true << false << "wheel" << false;
        QTest::newRow("editing, wheel with focus") << true << true << "wheel" << true;
        QTest::newRow("editing, arrow key") << true << true << "key" << true;
        QTest::newRow("editing, click opens the list") << true << false << "click" << true;
    }

    void kindBoxChangesOnlyWhenMeant()
    {
        QFETCH(bool, editing);
        QFETCH(bool, focused);
        QFETCH(QString, action);
        QFETCH(bool, changes);
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}});
        switchEditing(editing);
        QComboBox *box = kindBox();
        const int before = box->currentIndex();
        // There must be an entry after the current one. At the end of the list a step down would
        // change nothing, and the rows that expect no change would pass for the wrong reason.
        QVERIFY(before >= 0 && before + 1 < box->count());
        if (focused) {
            box->setFocus();
            QTRY_VERIFY(box->hasFocus());
        } else {
            // The focus is parked on the grid, so the box is known to be without it.
            grid()->setFocus();
            QTRY_VERIFY(grid()->hasFocus());
        }
        if (action == QLatin1String("wheel")) {
            turnWheel(box);
            QCOMPARE(box->currentIndex() != before, changes);
            // A wheel turn never takes the focus along.
            QCOMPARE(box->hasFocus(), focused);
        } else if (action == QLatin1String("key")) {
            QTest::keyClick(box, Qt::Key_Down);
            QCOMPARE(box->currentIndex() != before, changes);
        } else {
            // The click only opens the list, or does not. It is closed again without a choice, so
            // the entry must be the same as before in either case.
            QTest::mouseClick(box, Qt::LeftButton);
            QCOMPARE(box->view()->isVisible(), changes);
            box->hidePopup();
            QCOMPARE(box->currentIndex(), before);
        }
        // Whatever happened in view mode, a later save keeps the stored kind.
        if (!editing) {
            switchEditing(true);
            QTest::mouseClick(button("Button2"), Qt::LeftButton);
            // Rower has the kind id 1, so anything that slipped into the box in view mode would be
            // written here as another number.
            QCOMPARE(stored(1, "rodzaj_id"), QStringLiteral("1"));
        }
    }

    // With changed texts, whatever would replace them asks first: leaving the
    // item, switching editing off, and every command that acts on the item or
    // on all the data (which then finds the answer already stored or undone).
    void leavingChangesAsks_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("stays");
        const int tak = QMessageBox::Yes, nie = QMessageBox::No, anuluj = QMessageBox::Cancel;
        // Ten ways of leaving with four rows each. Tak stores the change and goes on, Nie drops it
        // and goes on, Anuluj keeps both the text and the place.
        for (const char *leave :
             {"move", "search", "add", "close", "switch", "card", "ownership", "backup", "restore", "csv"}) {
            const QString l = QString::fromLatin1(leave);
            QTest::addRow("%s, Tak", leave) << l << "Rower zmieniony" << tak << true << true << false;
            QTest::addRow("%s, Nie", leave) << l << "Rower zmieniony" << nie << true << false << false;
            QTest::addRow("%s, Anuluj", leave) << l << "Rower zmieniony" << anuluj << true << false << true;
            // The name typed equals the stored one, so there is nothing to ask about; the answer 0
            // is never used.
            QTest::addRow("%s, nothing changed", leave) << l << "Rower" << 0 << false << false << false;
        }
        // Tak runs the checks of a save: a blank name is refused and the user stays.
        QTest::newRow("move, Tak with a blank name") << "move"
                                                     << " \n"
                                                     << tak << true << false << true;
        QTest::newRow("search, Tak with a blank name") << "search"
                                                       << " " << tak << true << false << true;
    }

    void leavingChangesAsks()
    {
        QFETCH(QString, leave);
        QFETCH(QString, name);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, saved);
        QFETCH(bool, stays);
        start({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}});
        switchEditing(true);
        memo(1)->setPlainText(name);
        std::shared_ptr<testsupport::SeenBox> question, warning;
        if (asked) {
            // Answers are queued in the order in which the windows come up: the question, then the
            // warning about the name if Tak leads to a refused save, then the window of the
            // command itself.
            question = ModalAnswerer::press(QMessageBox::StandardButton(answer));
            if (answer == QMessageBox::Yes && !saved)
                warning = ModalAnswerer::press(QMessageBox::Ok);
        }
        bool dialogOpened = false;
        // After Anuluj or a refused save the dialog must not open, so a handler is queued only
        // when the user really leaves.
        if (leave == QLatin1String("add") && !stays) {
            ModalAnswerer::handle([&](QWidget *dialog) {
                dialogOpened = dialog->objectName() == QStringLiteral("TDodajPrzedmiotForm");
                dialog->findChild<QPushButton *>(QStringLiteral("Button3"))->click();
            });
        }
        // The commands' own dialogs (where to save, which copy, the ownership
        // window): what the panel and the file hold when they come.
        const QMap<QString, const char *> commands = {{QStringLiteral("card"), "actionItemCard"},
                                                      {QStringLiteral("ownership"), "actionOwnership"},
                                                      {QStringLiteral("backup"), "actionBackup"},
                                                      {QStringLiteral("restore"), "actionRestore"},
                                                      {QStringLiteral("csv"), "actionExportCsv"}};
        // Filled inside the command's window. Reading them after it closed could not tell whether
        // the answer was carried out before the command or after it.
        QString storedAtCommand, shownAtCommand;
        if (commands.contains(leave) && !stays) {
            ModalAnswerer::handle([&](QWidget *dialog) {
                dialogOpened = true;
                storedAtCommand = stored(1, "nazwa");
                shownAtCommand = memo(1)->toPlainText();
                dialog->close();
            });
        }

        // A single key is enough for the search: the "t" matches Telefon and not Rower, so
        // accepting it would take the shown item off the list.
        if (leave == QLatin1String("move"))
            moveTo(2);
        else if (leave == QLatin1String("search"))
            QTest::keyClick(edit(1), Qt::Key_T);
        else if (leave == QLatin1String("add"))
            QTest::mouseClick(button("Button1"), Qt::LeftButton);
        else if (leave == QLatin1String("switch"))
            QTest::mouseClick(editSwitch(), Qt::LeftButton);
        else if (commands.contains(leave))
            QVERIFY(triggerAction(commands.value(leave)));
        else
            form->close();

        QVERIFY(ModalAnswerer::allDone());
        if (asked) {
            QVERIFY(question->seen);
            QCOMPARE(question->text, QStringLiteral("Zapisać zmiany w przedmiocie „Rower”?"));
            QCOMPARE(question->buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        }
        if (warning) {
            QVERIFY(warning->seen);
            QCOMPARE(warning->text, kNameMissing);
        }
        // Holds for every way of leaving: the typed name is stored after Tak, unless it was
        // refused, and otherwise the row still says Rower.
        QCOMPARE(stored(1, "nazwa"), saved ? name : QStringLiteral("Rower"));
        if (stays) {
            // Where the user was, with the typed text still there.
            QCOMPARE(memo(1)->toPlainText(), name);
            QVERIFY(editSwitch()->isChecked());
            QCOMPARE(currentId(), 1);
            QVERIFY(form->isVisible());
            // When the search is what was cancelled, the letter typed has to be taken back out of
            // the box, and the list has to show both items again.
            QCOMPARE(edit(1)->text(), QString());
            QCOMPARE(listedIds(), (QList<qint64>{1, 2}));
            QVERIFY(!dialogOpened);
            return;
        }
        if (leave == QLatin1String("move")) {
            QCOMPARE(currentId(), 2);
            QCOMPARE(memo(1)->toPlainText(), QStringLiteral("Telefon"));
        } else if (leave == QLatin1String("search")) {
            QCOMPARE(edit(1)->text(), QStringLiteral("t"));
            QCOMPARE(listedIds(), (QList<qint64>{2}));
        } else if (leave == QLatin1String("add")) {
            QVERIFY(dialogOpened);
            // The list shows the name as stored.
            QCOMPARE(form->listModel()->nameAt(form->listModel()->rowOfId(1)), saved ? name : QStringLiteral("Rower"));
        } else if (leave == QLatin1String("switch")) {
            QVERIFY(!editSwitch()->isChecked());
            // Switching off keeps the item current, so the panel shows the new name after Tak and
            // goes back to the stored one after Nie.
            QCOMPARE(memo(1)->toPlainText(), saved ? name : QStringLiteral("Rower"));
            QCOMPARE(currentId(), 1);
        } else if (commands.contains(leave)) {
            // The command came after the answer, on the item as stored.
            QVERIFY(dialogOpened);
            QCOMPARE(storedAtCommand, saved ? name : QStringLiteral("Rower"));
            // The panel and the database must agree when the command starts, whichever answer was
            // given.
            QCOMPARE(shownAtCommand, storedAtCommand);
            QCOMPARE(currentId(), 1);
            QCOMPARE(form->listModel()->nameAt(form->listModel()->rowOfId(1)), storedAtCommand);
        } else {
            // With the change settled, closing goes through and the window is gone.
            QVERIFY(!form->isVisible());
        }
    }

    // The add dialog asks before Escape or its close box throws typed text away.
    void addDialogAsksBeforeDroppingText_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("items");
        const int tak = QMessageBox::Yes, nie = QMessageBox::No, anuluj = QMessageBox::Cancel;
        for (const char *how : {"escape", "close box"}) {
            const QString h = QString::fromLatin1(how);
            // One item is seeded, so Tak leaves two and the other answers one. After Anuluj the
            // dialog stays open, and the test then closes it without saving.
            QTest::addRow("%s, Tak", how) << h << true << tak << 2;
            QTest::addRow("%s, Nie", how) << h << true << nie << 1;
            QTest::addRow("%s, Anuluj", how) << h << true << anuluj << 1;
            QTest::addRow("%s, nothing typed", how) << h << false << 0 << 1;
        }
        // This button means leaving without a save, so it drops even typed text without a
        // question.
        QTest::newRow("Zakończ bez zapisu asks nothing") << "Button3" << true << 0 << 1;
    }

    void addDialogAsksBeforeDroppingText()
    {
        QFETCH(QString, how);
        QFETCH(bool, typed);
        QFETCH(int, answer);
        QFETCH(int, items);
        start({{"Rower", "R-1", 1}});
        std::shared_ptr<testsupport::SeenBox> question;
        bool stayedOpen = false;
        ModalAnswerer::handle([&](QWidget *dialog) {
            if (typed) {
                QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")), QStringLiteral("Kajak"));
                dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("K-1"));
            }
            // An answer of 0 stands for "no question expected", so nothing is queued for it.
            if (answer)
                question = ModalAnswerer::press(QMessageBox::StandardButton(answer));
            if (how == QLatin1String("escape"))
                QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
            else if (how == QLatin1String("close box"))
                dialog->close();
            else
                dialog->findChild<QPushButton *>(QStringLiteral("Button3"))->click();
            stayedOpen = dialog->isVisible();
            // After Anuluj the dialog is still open and the click that opened it is still waiting.
            // Button3 closes it without another question, so the test can go on.
            if (stayedOpen)
                dialog->findChild<QPushButton *>(QStringLiteral("Button3"))->click();
        });
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        QVERIFY(ModalAnswerer::allDone());
        if (answer) {
            QVERIFY(question->seen);
            QCOMPARE(question->text, QStringLiteral("Zapisać nowy przedmiot?"));
            QCOMPARE(question->buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        }
        QCOMPARE(stayedOpen, answer == QMessageBox::Cancel);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_data")), items);
        // The seeded item has id 1, so the one saved by Tak gets id 2.
        if (items == 2)
            QCOMPARE(stored(2, "nazwa"), QStringLiteral("Kajak"));
    }

    // The strip never shows a photo of an item that is not the current one.
    void stripShowsNoPhotoOfAnotherItem_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the search empties the list") << "search";
        QTest::newRow("the item moved to has no photos") << "move";
    }

    void stripShowsNoPhotoOfAnotherItem()
    {
        QFETCH(QString, how);
        // The file and its row are both in place before the window starts, because the first
        // item's photos are shown straight away. start takes no photos, so the two steps are done
        // here by hand.
        QVERIFY(!pictures::writePicture(home->fotoDir() + QStringLiteral("/1/a.png"), 30, 20, Qt::red).isEmpty());
        QVERIFY(seedDatabase(*home, {{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}}, {}, {{1, QStringLiteral("a.png"), 1}}));
        QVERIFY(startWindow());
        PhotoStrip *strip = form->photoStrip();
        QCOMPARE(strip->slotFileName(1), QStringLiteral("a.png"));
        // Both pictures are taken while item 1 is shown. It has a single photo, so slot 2 serves
        // as the sample of the placeholder.
        const QImage photo = strip->thumbnail(1)->image();
        const QImage placeholder = strip->thumbnail(2)->image();
        // If the two were equal, the checks of the slots below could not tell a leftover photo
        // from an empty slot.
        QVERIFY(photo != placeholder);
        if (how == QLatin1String("search"))
            QTest::keyClicks(edit(1), QStringLiteral("zzz"));
        else
            moveTo(2);
        // Slots count from 1. The picture is compared as well as the file name, since a slot could
        // report the right name and still show the old image.
        for (int slot = 1; slot <= PhotoStrip::kSlots; ++slot) {
            QCOMPARE(strip->slotFileName(slot), QStringLiteral("nofo.png"));
            QCOMPARE(strip->thumbnail(slot)->image(), placeholder);
        }
    }

    // A keystroke that keeps the shown item current leaves the panel and the
    // photos as they are only while nothing was written since they were read:
    // a rename or a photo stored by another program in between shows.
    void keystrokeKeepingTheItemShowsWritesSinceIt_data()
    {
        QTest::addColumn<QString>("change"); // "" for none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slot1");
        QTest::newRow("nothing written") << ""
                                         << "Rower górski"
                                         << "nofo.png";
        QTest::newRow("renamed by another program")
            << "UPDATE inw_data SET nazwa = 'Rower szosowy' WHERE id = 1"
            << "Rower szosowy"
            << "nofo.png";
        QTest::newRow("photo stored by another program")
            << "INSERT INTO inw_images (data_id, filename, image_order) VALUES (1, 'a.png', 1)"
            << "Rower górski"
            << "a.png";
    }

    void keystrokeKeepingTheItemShowsWritesSinceIt()
    {
        QFETCH(QString, change);
        QFETCH(QString, name);
        QFETCH(QString, slot1);
        // The file is there from the start, but no row names it, so slot 1 shows the placeholder
        // until the third case adds that row.
        QVERIFY(!pictures::writePicture(home->fotoDir() + QStringLiteral("/1/a.png"), 30, 20, Qt::red).isEmpty());
        start({{"Rower górski", "R-1", 1}, {"Telefon", "T-1", 4}});
        QTest::keyClicks(edit(1), QStringLiteral("rowe"));
        QCOMPARE(listedIds(), QList<qint64>{1});
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("Rower górski"));
        QCOMPARE(form->photoStrip()->slotFileName(1), QStringLiteral("nofo.png"));
        if (!change.isEmpty()) {
            // A second connection to the same database file stands in for the other program; the
            // window gets no signal of what it writes.
            const QString connection = QStringLiteral("another program");
            {
                // The connection and its query have to be gone before removeDatabase is called, or
                // Qt warns that the connection is still in use; the braces end their life in time.
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
                other.setDatabaseName(home->dbPath());
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY2(q.exec(change), qPrintable(q.lastError().text()));
            }
            QSqlDatabase::removeDatabase(connection);
        }
        // Turns "rowe" into "rower", which lists the same single item under either name, so the
        // cursor does not move and only the write in between can call for a new panel.
        QTest::keyClicks(edit(1), QStringLiteral("r"));
        QCOMPARE(listedIds(), QList<qint64>{1});
        QCOMPARE(memo(1)->toPlainText(), name);
        QCOMPARE(form->photoStrip()->slotFileName(1), slot1);
        QVERIFY(ModalAnswerer::allDone());
    }

    // A keystroke that moves the cursor to another item shows the list first;
    // the panel and the photos follow right after its paint, and whatever
    // comes before that (a click, a key, a command) acts on the panel of the
    // item the cursor is on, never on the one shown before.
    void keystrokeMovingTheCursorShowsTheItemAfterThePaint_data()
    {
        QTest::addColumn<QString>("next"); // what comes right after the keystroke
        QTest::newRow("the paint") << "paint";
        QTest::newRow("a click on Zapisz") << "click";
        QTest::newRow("Zapisz called") << "call";
        QTest::newRow("a key in the description") << "key";
    }

    void keystrokeMovingTheCursorShowsTheItemAfterThePaint()
    {
        QFETCH(QString, next);
        QVERIFY(!pictures::writePicture(home->fotoDir() + QStringLiteral("/2/b.png"), 30, 20, Qt::blue).isEmpty());
        // Both names begin alike, so the first item stays current up to "rower " and the last
        // letter, the s, moves the cursor to "Rower szosowy".
        start({{"Rower górski", "R-1", 1}, {"Rower szosowy", "R-2", 1}});
        {
            QSqlQuery q(db::readConnection());
            QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (2, 'b.png', 1)")));
        }
        switchEditing(true);
        QTest::keyClicks(edit(1), QStringLiteral("rower s"));
        // The list is there at once; the panel still shows the first item.
        QCOMPARE(form->listModel()->rowCount(), 1);
        QCOMPARE(currentId(), qint64(2));
        // Typing has changed the list but not yet the panel: the current id is 2 while the fields
        // still hold item 1.
        QVERIFY(form->detailsPending());
        auto *panelMemo = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        QCOMPARE(panelMemo->toPlainText(), QStringLiteral("Rower górski"));
        if (next == QLatin1String("paint")) {
            // Waits for the update that follows the paint, with nothing else to hurry it; the
            // other cases have to bring it about by themselves.
            QVERIFY(testsupport::waitFor([this] { return !form->detailsPending(); }));
        } else if (next == QLatin1String("click")) {
            QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("Button2")), Qt::LeftButton);
        } else if (next == QLatin1String("call")) {
            form->Button2Click();
        } else {
            auto *description = form->findChild<QPlainTextEdit *>(QStringLiteral("Memo2"));
            description->setFocus();
            // End moves the text cursor without changing any text, so the key serves only to make
            // the panel catch up.
            QTest::keyClick(description, Qt::Key_End);
        }
        QVERIFY(!form->detailsPending());
        QCOMPARE(panelMemo->toPlainText(), QStringLiteral("Rower szosowy"));
        QCOMPARE(form->photoStrip()->slotFileName(1), QStringLiteral("b.png"));
        QCOMPARE(stored(1, QStringLiteral("nazwa")), QStringLiteral("Rower górski"));
        // Saving before the panel had caught up would write the first item's texts under id 2, and
        // this row would read "Rower górski" with the serial number R-1.
        QCOMPARE(stored(2, QStringLiteral("nazwa")), QStringLiteral("Rower szosowy"));
        QCOMPARE(stored(2, QStringLiteral("numer_ident")), QStringLiteral("R-2"));
        QVERIFY(ModalAnswerer::allDone());
    }

    // The status bar tells how many items are listed and that a filter is on.
    void statusBarCountsAndShowsTheFilter()
    {
        start({{"Rower A", "1", 1}, {"Rower B", "2", 1}, {"Telefon", "3", 4}});
        QCOMPARE(statusText("StatusCount"), QStringLiteral("Przedmiotów na liście: 3"));
        QCOMPARE(statusText("StatusFilter"), QString());
        QTest::keyClicks(edit(1), QStringLiteral("Rower"));
        QCOMPARE(statusText("StatusCount"), QStringLiteral("Przedmiotów na liście: 2"));
        // The filter works on top of the search: "Rower" leaves two items and the filter on the
        // exact name leaves one of them.
        grid()->setQuickFilter(ItemListModel::NazwaColumn, DataGrid::FilterCondition::Equals, QStringLiteral("Rower B"));
        QCOMPARE(statusText("StatusCount"), QStringLiteral("Przedmiotów na liście: 1"));
        QCOMPARE(statusText("StatusFilter"), QStringLiteral("Filtr włączony (Ctrl+T)"));
        // Clearing the filter leaves the search in force, so the count goes back to 2 and not to
        // 3.
        grid()->clearFilter();
        QCOMPARE(statusText("StatusCount"), QStringLiteral("Przedmiotów na liście: 2"));
        QCOMPARE(statusText("StatusFilter"), QString());
        // A filter set for a column is reported in the same way as a quick filter.
        grid()->setColumnFilter(ItemListModel::NazwaColumn, DataGrid::FilterCondition::Contains, QStringLiteral("A"));
        QCOMPARE(statusText("StatusFilter"), QStringLiteral("Filtr włączony (Ctrl+T)"));
        QTest::keyClicks(edit(1), QStringLiteral("zzz"));
        // An empty list is counted too: the label says 0 and does not disappear.
        QCOMPARE(statusText("StatusCount"), QStringLiteral("Przedmiotów na liście: 0"));
    }

    // An item stored while the search or a filter keeps it off the list: the
    // user is told why it is not listed.
    void storedButHiddenIsExplained_data()
    {
        QTest::addColumn<QString>("hiddenBy");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why");
        // The reason quotes the search text, so the user can see which words keep the item away;
        // for a filter the key that leads to it is named.
        const QString search = QStringLiteral("nie pasuje do wyszukiwania „Rower”");
        const QString filter = QStringLiteral("ukrywa go filtr (Ctrl+T)");
        QTest::newRow("saved, the search") << "search"
                                           << "save" << search;
        QTest::newRow("saved, a filter") << "filter"
                                         << "save" << filter;
        QTest::newRow("added, the search") << "search"
                                           << "add" << search;
        QTest::newRow("added, a filter") << "filter"
                                         << "add" << filter;
    }

    void storedButHiddenIsExplained()
    {
        QFETCH(QString, hiddenBy);
        QFETCH(QString, how);
        QFETCH(QString, why);
        start({{"Rower A", "1", 1}, {"Rower B", "2", 1}});
        if (hiddenBy == QLatin1String("search"))
            QTest::keyClicks(edit(1), QStringLiteral("Rower"));
        else
            grid()->setColumnFilter(ItemListModel::NazwaColumn, DataGrid::FilterCondition::Contains, QStringLiteral("Rower"));
        QCOMPARE(listedIds(), (QList<qint64>{1, 2}));
        // Nothing is said while the list is complete, so a message found later comes from storing
        // the item.
        QCOMPARE(form->statusBar()->currentMessage(), QString());
        if (how == QLatin1String("save")) {
            switchEditing(true);
            // Hulajnoga does not contain "Rower", so the stored item falls outside the search as
            // well as the filter. In the add case the serial number H-1 does not match either.
            memo(1)->setPlainText(QStringLiteral("Hulajnoga"));
            QTest::mouseClick(button("Button2"), Qt::LeftButton);
        } else {
            ModalAnswerer::handle([&](QWidget *dialog) {
                dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("Hulajnoga"));
                dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("H-1"));
                dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            });
            QTest::mouseClick(button("Button1"), Qt::LeftButton);
        }
        QVERIFY(ModalAnswerer::allDone());
        const QString message = form->statusBar()->currentMessage();
        // The message has to name the item and give the reason that fits the case; the rest of its
        // wording is left open.
        QVERIFY2(message.contains(QStringLiteral("„Hulajnoga”")) && message.contains(why), qPrintable(message));
    }

    void kindsMenuIsWired()
    {
        start({});
        QVERIFY(form->findChild<QAction *>(QStringLiteral("MenuItem10")));
        // With an empty database there are no changes to ask about, so this action closes the
        // window at once.
        QVERIFY(triggerAction("MenuItem5"));
        QVERIFY(!form->isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
