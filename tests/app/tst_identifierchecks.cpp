/*
 * Drives the details panel and the add dialog by key and mouse to check what they do with a serial
 * number, IMEI or MAC that is malformed or already belongs to another item. A typical test seeds a
 * database through start(), enters "EditN=text" pairs with type(), presses Button2 to save and
 * reads the database to see what was stored. Answers to message boxes are registered before the
 * click that raises the box, since that click does not return until the box is closed. The other
 * tests cover the hint beside a field, which warns without blocking a save.
 */
#include "fixture.h"

#include "items/itemlistmodel.h"
#include "photos/photostrip.h"
#include "ui/identifierhint.h"
#include "widgets/datagrid/datagrid.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using testsupport::ModalAnswerer;
using testsupport::SeenBox;
using testsupport::TempHome;

namespace {

const QString kStoreAnyway = QStringLiteral("\n\nZapisać mimo to?");
const QString kImeiWarning = QStringLiteral("IMEI ma 15 cyfr; ostatnia to cyfra kontrolna. Sprawdź numer.");

const char *const kColumnOf[] = {"numer_ident", "imei_1", "imei_2", "mac_1", "mac_2", "mac_3"}; // Edit6 .. Edit11

// Takes the number of an Edit field from 6 to 11 without checking it: 7 gives index 1, imei_1.
// Callers handle Edit2 apart, because 2 is outside the table.
QString columnOf(int edit)
{
    return QString::fromLatin1(kColumnOf[edit - 6]);
}

// The id comes first here but fourth in SeedItem, after name, serial and kind. Further identifiers
// are keyed by database column; the texts are copied into QStrings, so the pointers need to live
// only for the call.
SeedItem seed(qint64 id, const char *nazwa, const char *serial, qint64 kind,
              std::initializer_list<std::pair<const char *, const char *>> identifiers = {})
{
    SeedItem item{QString::fromUtf8(nazwa), QString::fromUtf8(serial), kind, id, {}};
    for (const auto &[column, value] : identifiers)
        item.columns.insert(QString::fromLatin1(column), QString::fromUtf8(value));
    return item;
}

// Items 1 and 3 share name and kind; item 2 is a phone with both IMEIs and a
// MAC; item 4 has a serial that is only a separator.
const QList<SeedItem> kItems = {
    seed(1, "Rower górski", "WTU123456789K", 1),
    seed(2, "Telefon", "T-100", 4,
         {{"imei_1", "352099001761481"}, {"imei_2", "490154203237518"}, {"mac_1", "AA:BB:CC:DD:EE:FF"}}),
    seed(3, "Rower górski", "ABC-9", 1),
    seed(4, "Lampa", "-", 10),
};

// "Edit7=text" pairs, in the order they are typed.
using Typed = QStringList;

} // namespace

class TestIdentifierChecks : public testsupport::MainWindowFixture {
    Q_OBJECT

private:
    void start(const QList<SeedItem> &items)
    {
        QVERIFY(seedDatabase(*home, items));
        QVERIFY(startWindow());
    }

    void editItem(qint64 id)
    {
        moveTo(id);
        QCOMPARE(form->currentItem()->id, id);
        switchEditing(true);
    }

    // Works on the main window and the add dialog alike, as both name their identifier fields
    // Edit6 to Edit11. Only the first "=" splits a pair, so the text may hold more of them, and an
    // empty text just clears the field. Real key clicks are sent because setText() would not raise
    // textEdited.
    static void type(QWidget *window, const Typed &typed)
    {
        for (const QString &pair : typed) {
            const QString name = pair.section(QLatin1Char('='), 0, 0);
            auto *field = window->findChild<QLineEdit *>(name);
            QVERIFY2(field, qPrintable(name));
            field->setFocus();
            field->clear();
            QTest::keyClicks(field, pair.section(QLatin1Char('='), 1));
        }
    }

    int itemCount() { return dbValue(QStringLiteral("SELECT count(*) FROM inw_data")).toInt(); }

    // The mark is drawn: the field's button for the action is shown.
    static bool markShown(QLineEdit *field)
    {
        // The action can exist while no warning is due, so its presence alone proves nothing.
        // QLineEdit shows an added action through a child QToolButton, and that button's
        // visibility is what counts.
        QAction *mark = nalu::identifierWarning(field);
        if (!mark)
            return false;
        for (QToolButton *b : field->findChildren<QToolButton *>()) {
            if (b->defaultAction() == mark && b->isVisible())
                return true;
        }
        return false;
    }

    // The question's text and default, its buttons' captions, and Nie or Tak.
    static std::shared_ptr<SeenBox> answer(bool yes, std::shared_ptr<QStringList> captions = nullptr)
    {
        // The box is returned still empty and filled when the handler runs, so read it only after
        // the click that raises the question. The handler shares ownership, which keeps it alive
        // until then.
        auto seen = std::make_shared<SeenBox>();
        ModalAnswerer::handle([seen, yes, captions](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            // Another kind of window is closed to let the test go on; seen stays false, and the
            // caller can tell from that.
            if (!box) {
                w->close();
                return;
            }
            seen->seen = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->buttons = box->standardButtons();
            if (box->defaultButton())
                seen->defaultButton = box->standardButton(box->defaultButton());
            if (captions) {
                for (QAbstractButton *b : box->buttons())
                    *captions << b->text();
            }
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        return seen;
    }

private slots:
    void panelAsksBeforeStoringADuplicate_data()
    {
        QTest::addColumn<Typed>("typed");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("focus");
        QTest::newRow("serial as stored")
            << Typed{"Edit6=WTU123456789K"}
            << "Numer seryjny „WTU123456789K” ma już przedmiot „Rower górski” (nr 1)."
            << "Edit6";
        // Case, spaces, dashes and dots do not count: without them this is WTU123456789K. The
        // question still quotes the text as typed.
        QTest::newRow("serial in other case and separators")
            << Typed{"Edit6=wtu-1234 5678.9k"}
            << "Numer seryjny „wtu-1234 5678.9k” ma już przedmiot „Rower górski” (nr 1)."
            << "Edit6";
        // Typed into imei_2 but stored as imei_1 of item 2, so an IMEI is looked up across both
        // columns.
        QTest::newRow("IMEI 2 equal to another's IMEI 1, in groups")
            << Typed{"Edit8=35-209900-176148-1"}
            << "IMEI „35-209900-176148-1” ma już przedmiot „Telefon” (nr 2)."
            << "Edit8";
        // Edit10 is mac_2 and the match is in mac_1; without separators and case both read
        // AABBCCDDEEFF.
        QTest::newRow("MAC in dotted groups, lower case")
            << Typed{"Edit10=aabb.ccdd.eeff"}
            << "Adres MAC „aabb.ccdd.eeff” ma już przedmiot „Telefon” (nr 2)."
            << "Edit10";
        // The MAC is typed first, yet the IMEI is named first and takes the focus: the order is
        // that of the fields, not of typing.
        QTest::newRow("two clashes, the focus in the first field")
            << Typed{"Edit11=AA-BB-CC-DD-EE-FF", "Edit7=4901 5420 3237 518"}
            << "IMEI „4901 5420 3237 518” ma już przedmiot „Telefon” (nr 2).\n"
               "Adres MAC „AA-BB-CC-DD-EE-FF” ma już przedmiot „Telefon” (nr 2)."
            << "Edit7";
    }

    void panelAsksBeforeStoringADuplicate()
    {
        QFETCH(Typed, typed);
        QFETCH(QString, question);
        QFETCH(QString, focus);
        start(kItems);
        editItem(3);
        type(form.get(), typed);
        QStringList columns;
        QStringList before;
        for (const QString &pair : typed) {
            // mid(4) drops "Edit", so "Edit10=..." gives 10 and the column mac_2. The old values
            // are read before the save to show that Nie leaves them alone.
            columns << columnOf(pair.section(QLatin1Char('='), 0, 0).mid(4).toInt());
            before << stored(3, columns.back());
        }

        auto captions = std::make_shared<QStringList>();
        auto no = answer(false, captions);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(no->seen);
        QCOMPARE(no->text, question + kStoreAnyway);
        QCOMPARE(no->title, QStringLiteral("Nalu"));
        QCOMPARE(no->buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(no->defaultButton, QMessageBox::No);
        // The order of the buttons in a box depends on the platform's style, so the captions are
        // sorted before comparing.
        captions->sort();
        QCOMPARE(*captions, (QStringList{"&Nie", "&Tak"}));
        // Nie: nothing stored, the form as typed, the focus in the first clash.
        for (int i = 0; i < columns.size(); ++i)
            QCOMPARE(stored(3, columns[i]), before[i]);
        QVERIFY(editSwitch()->isChecked());
        QVERIFY(form->focusWidget());
        QCOMPARE(form->focusWidget()->objectName(), focus);
        for (const QString &pair : typed)
            QCOMPARE(edit(pair.section(QLatin1Char('='), 0, 0).mid(4).toInt())->text(), pair.section(QLatin1Char('='), 1));

        auto yes = answer(true);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(yes->seen);
        QCOMPARE(yes->text, question + kStoreAnyway);
        // What is stored is the typed form with its separators; the stripped form serves
        // comparison only.
        for (int i = 0; i < columns.size(); ++i)
            QCOMPARE(stored(3, columns[i]), typed[i].section(QLatin1Char('='), 1));
        QVERIFY(!editSwitch()->isChecked());
    }

    // Enter answers the question as its default does: Nie.
    void enterAnswersNo()
    {
        start(kItems);
        editItem(3);
        type(form.get(), {QStringLiteral("Edit6=WTU123456789K")});
        auto box = ModalAnswerer::pressKey(Qt::Key_Return);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(box->seen);
        QCOMPARE(stored(3, QStringLiteral("numer_ident")), QStringLiteral("ABC-9"));
        QVERIFY(editSwitch()->isChecked());
    }

    void noQuestionWithoutADuplicate_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<Typed>("typed");
        QTest::newRow("same name and kind, other serial") << qint64(3) << Typed{"Edit6=ABC-10"};
        QTest::newRow("the item's own identifiers") << qint64(2) << Typed{"Edit2=Nowa marka"};
        // The same digits as the item's own imei_1, 352099001761481: an item does not clash with
        // itself.
        QTest::newRow("own IMEI in another form") << qint64(2) << Typed{"Edit7=35 209900 176148 1"};
        // Item 4 has "-" as its serial. Nothing is left of either once separators are dropped, and
        // two such serials do not clash.
        QTest::newRow("a serial of separators only, as another's") << qint64(3) << Typed{"Edit6=--"};
        QTest::newRow("an IMEI that fails its check is still stored") << qint64(3) << Typed{"Edit7=123"};
        // Item 2 has this number as an IMEI; a serial is not compared with IMEIs.
        QTest::newRow("a serial equal to another's IMEI") << qint64(3) << Typed{"Edit6=352099001761481"};
    }

    void noQuestionWithoutADuplicate()
    {
        QFETCH(qint64, id);
        QFETCH(Typed, typed);
        start(kItems);
        editItem(id);
        type(form.get(), typed);
        // No box is expected. If one comes after all it is answered Nie, so the test fails on the
        // check below instead of waiting for a user.
        auto unexpected = ModalAnswerer::press(QMessageBox::No);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY2(!unexpected->seen, qPrintable(unexpected->text));
        ModalAnswerer::reset();
        const QString field = typed.front().section(QLatin1Char('='), 0, 0);
        // Edit2 has no entry in the table behind columnOf(), which would be read at index -4.
        const QString column = field == QLatin1String("Edit2") ? QStringLiteral("marka") : columnOf(field.mid(4).toInt());
        QCOMPARE(stored(id, column), typed.front().section(QLatin1Char('='), 1));
        QVERIFY(!editSwitch()->isChecked());
    }

    // Tak to a duplicate holds for the item while its identifiers stay as
    // they were answered; a changed identifier asks again.
    void takHoldsForTheSameIdentifiers_data()
    {
        QTest::addColumn<Typed>("second");
        QTest::addColumn<bool>("asked");
        QTest::newRow("same identifiers, another field changed") << Typed{"Edit2=Nowa marka"} << false;
        // Equal to the accepted serial once case and separators are dropped, yet asked again: the
        // answer covers the text as it was typed.
        QTest::newRow("the clashing serial typed otherwise") << Typed{"Edit6=wtu-123456789k"} << true;
        QTest::newRow("another identifier changed") << Typed{"Edit10=aabb.ccdd.eeff"} << true;
    }

    void takHoldsForTheSameIdentifiers()
    {
        QFETCH(Typed, second);
        QFETCH(bool, asked);
        start(kItems);
        editItem(3);
        type(form.get(), {QStringLiteral("Edit6=WTU123456789K")});
        auto first = answer(true);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(first->seen);
        QCOMPARE(stored(3, QStringLiteral("numer_ident")), QStringLiteral("WTU123456789K"));

        editItem(3);
        type(form.get(), second);
        auto again = answer(true);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        // This must hold in both directions: a missing question fails the row as much as a
        // needless one.
        QVERIFY2(again->seen == asked, qPrintable(again->text));
        if (asked)
            QVERIFY(again->text.endsWith(kStoreAnyway));
        ModalAnswerer::reset();
        const QString field = second.front().section(QLatin1Char('='), 0, 0);
        const QString column = field == QLatin1String("Edit2") ? QStringLiteral("marka") : columnOf(field.mid(4).toInt());
        QCOMPARE(stored(3, column), second.front().section(QLatin1Char('='), 1));
        QVERIFY(!editSwitch()->isChecked());
    }

    // Moving away with changes and answering Tak to saving them is a save too.
    void savingOnTheWayOutAsksToo()
    {
        start(kItems);
        editItem(3);
        type(form.get(), {QStringLiteral("Edit9=aa:bb:cc:dd:ee:ff")});
        // Two boxes come one after the other, first whether to save the changes and then the
        // duplicate question, so the answers are registered in that order.
        auto save = ModalAnswerer::press(QMessageBox::Yes);
        auto no = answer(false);
        moveTo(1);
        QVERIFY(save->seen);
        QVERIFY(no->seen);
        QCOMPARE(no->text, QStringLiteral("Adres MAC „aa:bb:cc:dd:ee:ff” ma już przedmiot „Telefon” (nr 2).") + kStoreAnyway);
        // Nie stops the move as well: item 3 stays current with its typed text still in the form.
        QCOMPARE(form->currentItem()->id, 3);
        QCOMPARE(stored(3, QStringLiteral("mac_1")), QString());
        QCOMPARE(edit(9)->text(), QStringLiteral("aa:bb:cc:dd:ee:ff"));

        // Leaving a second time raises both boxes again; with Tak to both, the item is stored and
        // the move goes through.
        ModalAnswerer::press(QMessageBox::Yes);
        auto yes = answer(true);
        moveTo(1);
        QVERIFY(yes->seen);
        QCOMPARE(stored(3, QStringLiteral("mac_1")), QStringLiteral("aa:bb:cc:dd:ee:ff"));
        QCOMPARE(form->currentItem()->id, 1);
    }

    void addDialogAsksTheSame()
    {
        start(kItems);
        const int before = itemCount();
        std::shared_ptr<SeenBox> no, yes;
        QString focus;
        bool openAfterNo = false;
        // The locals are captured by reference, which holds because Button1Click() returns only
        // after the dialog has closed.
        ModalAnswerer::handle([&](QWidget *dialog) {
            QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")), QStringLiteral("Drugi telefon"));
            type(dialog, {QStringLiteral("Edit6=X-1"), QStringLiteral("Edit7=3520990017-61481")});
            auto *save = dialog->findChild<QPushButton *>(QStringLiteral("Button2"));
            // Each answer is registered just before its click, from inside the dialog's own
            // handler, as the question opens on top of the dialog.
            no = answer(false);
            save->click();
            // Read between the two saves, since the second one closes the dialog.
            openAfterNo = dialog->isVisible();
            focus = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
            yes = answer(true);
            save->click();
        });
        form->Button1Click();
        const QString question = QStringLiteral("IMEI „3520990017-61481” ma już przedmiot „Telefon” (nr 2).") + kStoreAnyway;
        QVERIFY(no && no->seen);
        QCOMPARE(no->text, question);
        QCOMPARE(no->defaultButton, QMessageBox::No);
        QVERIFY(openAfterNo);
        QCOMPARE(focus, QStringLiteral("Edit7"));
        QVERIFY(yes && yes->seen);
        QCOMPARE(yes->text, question);
        // One more row after two clicks on save: Nie added none, Tak added one.
        QCOMPARE(itemCount(), before + 1);
        QCOMPARE(dbValue(QStringLiteral("SELECT imei_1 FROM inw_data ORDER BY id DESC LIMIT 1")).toString(),
                 QStringLiteral("3520990017-61481"));
    }

    void addDialogNieStoresNothing()
    {
        start(kItems);
        const int before = itemCount();
        std::shared_ptr<SeenBox> no;
        ModalAnswerer::handle([&](QWidget *dialog) {
            QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1")), QStringLiteral("Rower"));
            type(dialog, {QStringLiteral("Edit6=wtu123456789k")});
            no = answer(false);
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            // "Zakończ bez zapisu" then closes it without a word.
            dialog->findChild<QPushButton *>(QStringLiteral("Button3"))->click();
        });
        form->Button1Click();
        QVERIFY(no && no->seen);
        QCOMPARE(no->text, QStringLiteral("Numer seryjny „wtu123456789k” ma już przedmiot „Rower górski” (nr 1).") + kStoreAnyway);
        QCOMPARE(itemCount(), before);
    }

    void hints_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<QString>("tip");
        const QString mac = QStringLiteral("Adres MAC ma 12 cyfr szesnastkowych, np. AA:BB:CC:DD:EE:FF. Sprawdź adres.");
        // The last digit is a Luhn check digit: doubling every second digit of 49015420323751 and
        // adding up all resulting digits gives 52, so 8 brings it to 60. With 9, as in a row
        // below, the sum is 61 and the field warns.
        QTest::newRow("valid IMEI") << 7 << "490154203237518" << false << "";
        QTest::newRow("IMEI in groups") << 8 << "49 015420 323751-8" << false << "";
        // Sixteen digits: an IMEISV ends in a software version instead of a check digit, so no
        // check digit is tested.
        QTest::newRow("IMEISV") << 7 << "3520990017614823" << false << "";
        QTest::newRow("check digit off by one") << 7 << "490154203237519" << true << kImeiWarning;
        QTest::newRow("14 digits") << 8 << "49015420323751" << true << kImeiWarning;
        QTest::newRow("letters") << 7 << "49015420323751X" << true << kImeiWarning;
        QTest::newRow("empty IMEI") << 7 << "" << false << "";
        // A tip without a warning: a correct MAC is shown in its usual form, upper case with
        // colons.
        QTest::newRow("valid MAC shows its usual form") << 9 << "aa-bb-cc-dd-ee-0f" << false
                                                        << "Adres MAC: AA:BB:CC:DD:EE:0F";
        QTest::newRow("MAC in dotted groups") << 11 << "AABB.CCDD.EE0F" << false << "Adres MAC: AA:BB:CC:DD:EE:0F";
        QTest::newRow("MAC too short") << 10 << "AA:BB:CC" << true << mac;
        QTest::newRow("MAC not hexadecimal") << 11 << "AA:BB:CC:DD:EE:GG" << true << mac;
        QTest::newRow("blank MAC") << 9 << "   " << false << "";
        // "-" says the item has none: nothing to warn about.
        QTest::newRow("none mark in an IMEI") << 8 << "-" << false << "";
        QTest::newRow("none mark in a MAC") << 10 << " - " << false << "";
    }

    // A whole address, long and failing its check so the mark stands beside
    // it, fits each MAC field of the details panel and of the add dialog:
    // nothing of it scrolled away or under the mark.
    void macFieldsHoldAWholeAddress_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<int>("field");
        for (int field : {9, 10, 11}) {
            QTest::addRow("panel, Edit%d", field) << false << field;
            QTest::addRow("add dialog, Edit%d", field) << true << field;
        }
    }

    void macFieldsHoldAWholeAddress()
    {
        QFETCH(bool, dialog);
        QFETCH(int, field);
        start({seed(1, "Stored", "S-1", 4)});
        // 17 characters, the length of a full address with colons; GG is not hexadecimal, so the
        // warning mark takes its room in the field.
        const QString address = QStringLiteral("DD:DD:DD:DD:DD:GG");
        // Starts as a failure, so a check that never ran, or left early at one of its QVERIFY
        // lines, fails the test at the end.
        QString problem = QStringLiteral("not checked");
        const auto check = [&](QLineEdit *f) {
            f->setText(address);
            QVERIFY(markShown(f));
            QToolButton *markButton = nullptr;
            for (QToolButton *b : f->findChildren<QToolButton *>()) {
                if (b->defaultAction() == nalu::identifierWarning(f))
                    markButton = b;
            }
            QVERIFY(markButton);
            // The cursor is put before and then after the text. In a field too narrow the text
            // scrolls to keep the cursor in view, so the distance comes out shorter than the text.
            f->setCursorPosition(0);
            const int start = f->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            f->setCursorPosition(address.size());
            const int end = f->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            const int needed = f->fontMetrics().horizontalAdvance(address);
            // One pixel is allowed for rounding: a text 130 wide starting at 4 must end at 133 or
            // beyond, and no further than the left edge of the mark.
            problem = end - start >= needed - 1 && end <= markButton->x()
                ? QString()
                : QStringLiteral("text from %1 to %2 (needs %3), mark at %4, field %5 wide")
                      .arg(start)
                      .arg(end)
                      .arg(needed)
                      .arg(markButton->x())
                      .arg(f->width());
        };
        if (dialog) {
            ModalAnswerer::handle([&](QWidget *d) {
                check(d->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(field)));
                d->findChild<QPushButton *>(QStringLiteral("Button3"))->click();
            });
            form->Button1Click();
        } else {
            editItem(1);
            check(edit(field));
        }
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The hint follows the text in view mode, while editing and in the add
    // dialog; it never changes the text and never stops a save.
    void hints()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(bool, warns);
        QFETCH(QString, tip);
        // The temporary byte array lives until the end of the whole call, long enough for seed()
        // to copy it. Item 2 has no identifiers, so moving to it must clear the hint.
        start({seed(1, "Stored", "S-1", 4, {{kColumnOf[field - 6], text.toUtf8().constData()}}), seed(2, "Other", "S-2", 4)});
        QLineEdit *stored = edit(field);
        moveTo(1);
        QCOMPARE(stored->text(), text);
        QVERIFY(stored->isReadOnly());
        QVERIFY(nalu::identifierWarning(stored));
        QCOMPARE(markShown(stored), warns);
        QCOMPARE(stored->toolTip(), tip);
        // The action's own tip is filled only with a warning, while the field's tip may also carry
        // the usual form of a correct MAC.
        QCOMPARE(nalu::identifierWarning(stored)->toolTip(), warns ? tip : QString());

        // Another item clears it; typing the text back brings it again.
        moveTo(2);
        QVERIFY(!markShown(stored));
        QCOMPARE(stored->toolTip(), QString());
        editItem(1);
        type(form.get(), {QStringLiteral("Edit%1=%2").arg(field).arg(text)});
        QCOMPARE(markShown(stored), warns);
        QCOMPARE(stored->toolTip(), tip);
        QCOMPARE(stored->text(), text);
        // Even a value that fails its check must be saved without a question.
        auto unexpected = ModalAnswerer::press(QMessageBox::No);
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY2(!unexpected->seen, qPrintable(unexpected->text));
        ModalAnswerer::reset();
        QVERIFY(!editSwitch()->isChecked());
        // this-> is needed because the local line edit named stored hides the fixture's stored().
        QCOMPARE(this->stored(1, columnOf(field)), text);

        // Starts as the opposite of what is expected, so the test fails if the handler never runs.
        bool dialogWarns = !warns;
        QString dialogTip;
        ModalAnswerer::handle([&](QWidget *dialog) {
            auto *f = dialog->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(field));
            QVERIFY(!markShown(f));
            type(dialog, {QStringLiteral("Edit%1=%2").arg(field).arg(text)});
            dialogWarns = markShown(f);
            dialogTip = f->toolTip();
            dialog->findChild<QPushButton *>(QStringLiteral("Button3"))->click();
        });
        form->Button1Click();
        QCOMPARE(dialogWarns, warns);
        QCOMPARE(dialogTip, tip);
    }
};

QTEST_MAIN(TestIdentifierChecks)
#include "tst_identifierchecks.moc"
