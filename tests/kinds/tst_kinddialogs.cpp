/*
 * Drives the add and rename dialogs through their real widgets and compares the stored kinds
 * before and after. The path is the same throughout: a new database from init(), a dialog shown
 * and active, text put in the box, a button or key pressed, then dialog state and table checked.
 * Tests with a "which" column get their dialog from makeDialog() and use it through
 * KindNameDialog, so both dialogs are held to the same rules. Answers to message boxes are queued
 * with ModalAnswerer before the click that raises them, since the box blocks that click until it
 * is answered.
 */
#include "kinds/rodzajdodaj.h"
#include "kinds/rodzajzmien.h"
#include "kindsfixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using testsupport::ModalAnswerer;

namespace {

enum class Dialog {
    Add,
    Rename
};

// A dialog as the kinds window prepares it; the rename dialog is set on the
// kind "Telefon" (id 4).
std::unique_ptr<KindNameDialog> makeDialog(Dialog which)
{
    if (which == Dialog::Add)
        return std::make_unique<TDodajRodzaj>();
    auto dialog = std::make_unique<TZmienRodzaj>();
    // Has to be set before the dialog is shown: showing it copies the name into the box and the id
    // into RodzajId.
    dialog->RodzajDataSet = KindRow{4, QStringLiteral("Telefon")};
    return dialog;
}

// Focus checks and key presses depend on the window being active, so this waits for it and returns
// false on a timeout, for the caller to verify.
bool showActive(QWidget *w)
{
    w->show();
    return QTest::qWaitForWindowActive(w);
}

} // namespace

// Lets addColumn() and QFETCH carry the enum in a QVariant. The macro specialises a Qt template,
// so it stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Dialog)

class TestKindDialogs : public QObject {
    Q_OBJECT

private:
    // Built in init() and destroyed in cleanup(), so no test sees the rows another one wrote.
    std::unique_ptr<FreshDatabase> m_db;

private slots:
    void init()
    {
        m_db = std::make_unique<FreshDatabase>();
        QVERIFY(m_db->ok);
    }
    void cleanup()
    {
        // Windows are closed while the connections still exist. A failed check in here returns
        // from the helper alone, so the database is still released on the next line.
        checkNothingLeft();
        m_db.reset();
    }

    void addStoresTrimmedName_data();
    void addStoresTrimmedName();
    void renameStoresNameAsTyped_data();
    void renameStoresNameAsTyped();
    void blankNameIsRefused_data();
    void blankNameIsRefused();
    void showPreparesTheBox();
    void onlyCancelOrCloseBoxCancel_data();
    void onlyCancelOrCloseBoxCancel();
    void failingStatementKeepsDialogOpen_data();
    void failingStatementKeepsDialogOpen();
};

void TestKindDialogs::addStoresTrimmedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << QStringLiteral("Drukarka") << QStringLiteral("Drukarka");
    QTest::newRow("spaces around") << QStringLiteral("  Drukarka 3D  ") << QStringLiteral("Drukarka 3D");
    // Tab, U+0001, U+001F and the space are all stripped. The S and the space also end the two hex
    // escapes, which would otherwise take in any hex digit that follows.
    QTest::newRow("control characters around")
        << QStringLiteral("\t\x01Skaner\x1f ") << QStringLiteral("Skaner");
    // Names need not be unique: this adds a second row with the same name.
    QTest::newRow("a name another kind has") << QStringLiteral("Rower") << QStringLiteral("Rower");
    QTest::newRow("non-ASCII") << QStringLiteral("Łódź żaglowa") << QStringLiteral("Łódź żaglowa");
    // The pair \r\n becomes one space, not two; the tab and the lone \n become one space each.
    QTest::newRow("line breaks and a tab inside")
        << QStringLiteral("Drukarka\r\n3D\tA4\nkolor") << QStringLiteral("Drukarka 3D A4 kolor");
}

void TestKindDialogs::addStoresTrimmedName()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    const QMap<int, QString> before = storedKinds();

    TDodajRodzaj dialog;
    QVERIFY(showActive(&dialog));
    // The text goes in after showing, because showing empties the box.
    dialog.nameEdit()->setText(typed);
    QTest::mouseClick(child<QPushButton>(&dialog, "Button2"), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // Comparing the whole table also proves that no other kind was changed.
    QMap<int, QString> expected = before;
    // The seed kinds end at id 31: the first kind a user adds is 32.
    expected.insert(32, stored);
    QCOMPARE(storedKinds(), expected);
    QSqlQuery q(db::readConnection());
    // Columns the dialog does not ask for must be NULL, not empty text; the expression gives 1
    // only if both are.
    QVERIFY(q.exec(QStringLiteral("SELECT foto IS NULL AND opis IS NULL FROM inw_rodzaj WHERE id = 32")));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toBool());
}

// Unlike adding, renaming keeps the outer spaces, but a line break inside still turns into a
// space.
void TestKindDialogs::renameStoresNameAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("new name") << QStringLiteral("Smartfon") << QStringLiteral("Smartfon");
    QTest::newRow("spaces around are kept") << QStringLiteral("  Smartfon  ") << QStringLiteral("  Smartfon  ");
    QTest::newRow("unchanged") << QStringLiteral("Telefon") << QStringLiteral("Telefon");
    QTest::newRow("a name another kind has") << QStringLiteral("Rower") << QStringLiteral("Rower");
    QTest::newRow("a line break inside") << QStringLiteral("Smart\nfon") << QStringLiteral("Smart fon");
}

void TestKindDialogs::renameStoresNameAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QMap<int, QString> expected = storedKinds();
    expected[4] = stored;

    TZmienRodzaj dialog;
    dialog.RodzajDataSet = KindRow{4, QStringLiteral("Telefon")};
    QVERIFY(showActive(&dialog));
    // The id was taken over from RodzajDataSet when the dialog was shown; saving addresses the row
    // by it.
    QCOMPARE(dialog.RodzajId, 4);
    dialog.nameEdit()->setText(typed);
    QTest::mouseClick(child<QPushButton>(&dialog, "Button2"), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(storedKinds(), expected);
}

void TestKindDialogs::blankNameIsRefused_data()
{
    QTest::addColumn<Dialog>("which");
    QTest::addColumn<QString>("typed");
    // Two dialogs times three blank texts give six rows.
    for (auto [which, name] : {std::pair{Dialog::Add, "add"}, std::pair{Dialog::Rename, "rename"}}) {
        QTest::addRow("%s, empty", name) << which << QString();
        QTest::addRow("%s, spaces", name) << which << QStringLiteral("    ");
        QTest::addRow("%s, tab and line break", name) << which << QStringLiteral("\t\n ");
    }
}

void TestKindDialogs::blankNameIsRefused()
{
    QFETCH(Dialog, which);
    QFETCH(QString, typed);
    const QMap<int, QString> before = storedKinds();

    auto dialog = makeDialog(which);
    QVERIFY(showActive(dialog.get()));
    dialog->nameEdit()->setText(typed);
    auto warning = ModalAnswerer::press(QMessageBox::Ok);
    auto *save = child<QPushButton>(dialog.get(), "Button2");
    // Puts the focus away from the box first, so that finding it there afterwards proves the
    // refusal moved it back.
    save->setFocus();
    QTest::mouseClick(save, Qt::LeftButton);

    QVERIFY(warning->seen);
    QCOMPARE(warning->title, QStringLiteral("Błąd"));
    QCOMPARE(warning->text, QStringLiteral("Wpisz nazwę rodzaju."));
    QCOMPARE(warning->icon, QMessageBox::Warning);
    QCOMPARE(warning->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(dialog->isVisible());
    // Rejected is also the result of a dialog that has not finished, so it means "not saved" here
    // only together with the visibility check.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // Asks the dialog, not the application: the answer does not depend on which window is active
    // after the message box.
    QCOMPARE(dialog->focusWidget(), dialog->nameEdit());
    QCOMPARE(storedKinds(), before);
    dialog->close();
}

void TestKindDialogs::showPreparesTheBox()
{
    TDodajRodzaj add;
    // Left in the box before showing, to prove that showing clears it.
    add.nameEdit()->setText(QStringLiteral("left over"));
    QVERIFY(showActive(&add));
    QCOMPARE(add.nameEdit()->text(), QString());
    QCOMPARE(QApplication::focusWidget(), add.nameEdit());
    add.close();

    TZmienRodzaj rename;
    rename.RodzajDataSet = KindRow{6, QStringLiteral("Laptop")};
    QVERIFY(showActive(&rename));
    QCOMPARE(rename.nameEdit()->text(), QStringLiteral("Laptop"));
    QCOMPARE(rename.RodzajId, 6);
    QCOMPARE(QApplication::focusWidget(), rename.nameEdit());
    rename.close();

    // With no kind to rename the box starts empty and the id is left alone.
    rename.RodzajDataSet.reset();
    rename.nameEdit()->setText(QStringLiteral("left over"));
    // The same object is shown a second time, so RodzajId still holds 6 from the first showing.
    QVERIFY(showActive(&rename));
    QCOMPARE(rename.nameEdit()->text(), QString());
    QCOMPARE(rename.RodzajId, 6);
    rename.close();
}

void TestKindDialogs::onlyCancelOrCloseBoxCancel_data()
{
    QTest::addColumn<Dialog>("which");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("staysOpen");
    for (auto [which, name] : {std::pair{Dialog::Add, "add"}, std::pair{Dialog::Rename, "rename"}}) {
        QTest::addRow("%s, Anuluj", name) << which << QStringLiteral("Anuluj") << false;
        QTest::addRow("%s, close box", name) << which << QStringLiteral("close") << false;
        // A plain QDialog would close on Escape; these dialogs have to ignore it, wherever the
        // focus is.
        QTest::addRow("%s, Escape in the box", name) << which << QStringLiteral("Escape") << true;
        QTest::addRow("%s, Enter in the box", name) << which << QStringLiteral("Enter") << true;
        QTest::addRow("%s, Escape on Anuluj", name) << which << QStringLiteral("Escape on button") << true;
    }
}

void TestKindDialogs::onlyCancelOrCloseBoxCancel()
{
    QFETCH(Dialog, which);
    QFETCH(QString, how);
    QFETCH(bool, staysOpen);
    const QMap<int, QString> before = storedKinds();

    auto dialog = makeDialog(which);
    QVERIFY(showActive(dialog.get()));
    dialog->nameEdit()->setText(QStringLiteral("Nowa nazwa"));
    auto *cancel = child<QPushButton>(dialog.get(), "Button1");
    if (how == QLatin1String("Anuluj")) {
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else if (how == QLatin1String("close")) {
        QVERIFY(dialog->close());
    } else if (how == QLatin1String("Escape")) {
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Escape);
    } else if (how == QLatin1String("Enter")) {
        // The main Return key and the keypad Enter are different keys in Qt, so both are tried.
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Enter);
    } else {
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Escape);
    }
    // Gives a close that was queued rather than done at once time to happen before the check.
    QTest::qWait(20);

    QCOMPARE(dialog->isVisible(), staysOpen);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(storedKinds(), before);
    // Needed for the rows that stay open, as cleanup() fails on a window left visible.
    dialog->close();
}

void TestKindDialogs::failingStatementKeepsDialogOpen_data()
{
    QTest::addColumn<Dialog>("which");
    QTest::newRow("add") << Dialog::Add;
    QTest::newRow("rename") << Dialog::Rename;
}

void TestKindDialogs::failingStatementKeepsDialogOpen()
{
    QFETCH(Dialog, which);
    auto dialog = makeDialog(which);
    QVERIFY(showActive(dialog.get()));
    // Dropped after the dialog is open, so that saving is the step that fails.
    QVERIFY(run(QStringLiteral("DROP TABLE inw_rodzaj")));
    dialog->nameEdit()->setText(QStringLiteral("Nowa nazwa"));
    auto error = ModalAnswerer::press(QMessageBox::Ok);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "Button2"), Qt::LeftButton);

    QVERIFY(error->seen);
    QCOMPARE(error->icon, QMessageBox::Critical);
    // SQLite names the missing table in its message, which shows that the database's own error
    // text reaches the user.
    QVERIFY2(error->text.contains(QLatin1String("inw_rodzaj")), qPrintable(error->text));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    dialog->close();
}

QTEST_MAIN(TestKindDialogs)
#include "tst_kinddialogs.moc"
