// The claim from the main window: several rows chosen with Ctrl, the window
// filled in as a user does, and what it leaves on the disk and in the records.

#include "claim/zgloszenieform.h"
#include "photos/photostrip.h"
#include "storage/database.h"
#include "storage/ownership.h"
#include "tests/support/mainwindow.h"
#include "widgets/datagrid/datagrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

using testsupport::ModalAnswerer;

// Builds on the main window fixture, which provides the home, the form and the helpers for actions
// and memos used below.
class TestClaimWindow : public testsupport::MainWindowFixture {
    Q_OBJECT

private slots:
    void init()
    {
        // The base init() has to run first because home is used right after it. The database is
        // made before startWindow() so that the window opens with these three items.
        MainWindowFixture::init();
        testsupport::TestData data;
        data.items = {{QStringLiteral("rower"), QStringLiteral("SN-1")},
                      {QStringLiteral("laptop"), QStringLiteral("SN-2")},
                      {QStringLiteral("aparat"), QStringLiteral("SN-3")}};
        QVERIFY(testsupport::makeDatabase(*home, data));
        QVERIFY(startWindow());
    }

    // Escape, Anuluj and the close box ask before the typed event is dropped;
    // an untouched window closes at once.
    void closingWithTypedTextAsks_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("openAfter");
        // Three ways of closing with three cases each make nine rows. In the last case no question
        // is expected, so its answer of 0 is not used.
        for (const char *way : {"Escape", "Anuluj", "close box"}) {
            QTest::addRow("%s, typed, Tak", way) << way << true << int(QMessageBox::Yes) << false;
            QTest::addRow("%s, typed, Nie", way) << way << true << int(QMessageBox::No) << true;
            QTest::addRow("%s, nothing typed", way) << way << false << 0 << false;
        }
    }

    void closingWithTypedTextAsks()
    {
        QFETCH(QString, way);
        QFETCH(bool, typed);
        QFETCH(int, answer);
        QFETCH(bool, openAfter);
        // The window is opened directly for items 1 and 2, without the main window's menu.
        TZgloszenieForm window({1, 2});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (typed)
            window.findChild<QLineEdit *>(QStringLiteral("EditMiejsce"))->setText(QStringLiteral("Kraków, ul. Długa"));
        // The answer is set up before closing, because a modal question would hold up the closing
        // call until someone replied. With nothing typed, Yes is still ready, so an unexpected
        // question fails the check below instead of hanging the test.
        auto question = ModalAnswerer::press(QMessageBox::StandardButton(typed ? answer : QMessageBox::Yes));
        if (way == QLatin1String("Escape"))
            QTest::keyClick(&window, Qt::Key_Escape);
        else if (way == QLatin1String("Anuluj"))
            QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("ButtonAnuluj")), Qt::LeftButton);
        else
            window.close();
        QCOMPARE(question->seen, typed);
        // An answer that was not needed is withdrawn, so it cannot meet a box in a later row.
        if (!question->seen)
            ModalAnswerer::reset();
        else
            QCOMPARE(question->text, QStringLiteral("Zamknąć okno bez zapisania zgłoszenia? Wpisane dane przepadną."));
        QCOMPARE(window.isVisible(), openAfter);
        // hide() sends no close event, so a window kept open by Nie goes away without asking
        // again.
        window.hide();
    }

    void claimForSelectedRows()
    {
        auto *grid = testsupport::child<DataGrid>(form.get(), "RxDBGrid1");
        QVERIFY(grid);
        auto *menu = testsupport::child<QMenu>(form.get(), "PopupMenu2");
        QVERIFY(menu && menu->actions().contains(action("actionClaim")));

        // A click, then Ctrl+click: two rows selected, the last one current.
        const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
            // visualRect() is in viewport coordinates, so the click goes to the viewport and not
            // to the grid itself.
            const QRect rect = grid->visualRect(grid->model()->index(row, 1));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, rect.center());
        };
        click(0, Qt::NoModifier);
        click(2, Qt::ControlModifier);
        // The middle row must stay out of the selection, while the current row follows the last
        // click: row 2, which is item 3.
        QCOMPARE(grid->selectedSourceRows(), (QList<int>{0, 2}));
        QCOMPARE(grid->currentSourceRow(), 2);
        QCOMPARE(form->currentItem()->id, 3);
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("aparat"));

        const QString target = QDir(home->path()).filePath(QStringLiteral("wyjscie"));
        QVERIFY(QDir().mkpath(target));
        // Stays -1 if the claim window never appears, so the comparison with 2 fails.
        int rows = -1;
        // Set up before the action is triggered, as the claim window holds control until it
        // closes. A different window is closed at once so that the test can go on to fail.
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<TZgloszenieForm *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            QCOMPARE(dialog->objectName(), QStringLiteral("TZgloszenieForm"));
            rows = testsupport::child<QTableWidget>(dialog, "TableWartosci")->rowCount();
            // Supplies the folder directly, so no folder dialog has to be answered.
            dialog->setFolderChooser([&] { return target; });
            testsupport::child<QCheckBox>(dialog, "CheckUstawStatus")->setChecked(true);
            // Index 2 is the entry for Destroyed, as the records read at the end confirm.
            testsupport::child<QComboBox>(dialog, "ComboStatus")->setCurrentIndex(2);
            testsupport::child<QLineEdit>(dialog, "EditMiejsce")->setText(QStringLiteral("piwnica"));
            QTest::mouseClick(testsupport::child<QPushButton>(dialog, "ButtonZapisz"), Qt::LeftButton);
        });
        // Answers the message that follows the save; its text is checked once the action has
        // returned.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(triggerAction("actionClaim"));
        QVERIFY(ModalAnswerer::allDone());
        QCOMPARE(rows, 2);
        QVERIFY2(box->text.startsWith(QStringLiteral("Zapisano zgłoszenie w folderze")), qPrintable(box->text));

        // The window takes no date from the test, so the folder carries today's.
        const QString folder = QDir(target).filePath(QStringLiteral("zgloszenie-%1")
                                                         .arg(QDate::currentDate().toString(Qt::ISODate)));
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // The laptop was not selected and must have no card; below, its status must be unchanged
        // too.
        QVERIFY2(files.contains(QStringLiteral("karta-1-rower.pdf")) && files.contains(QStringLiteral("karta-3-aparat.pdf"))
                     && !files.contains(QStringLiteral("karta-2-laptop.pdf")),
                 qPrintable(files.join(QStringLiteral(", "))));
        QCOMPARE(db::ownership::read(1).status, db::ownership::Status::Destroyed);
        QCOMPARE(db::ownership::read(2).status, db::ownership::Status::InHands);
        QCOMPARE(db::ownership::read(3).status, db::ownership::Status::Destroyed);
        QCOMPARE(db::ownership::eventPlace(3), QStringLiteral("piwnica"));
        // Only the main window may still be visible, so the claim window has closed itself after
        // saving.
        QCOMPARE(testsupport::visibleTopLevels(), QStringList{form->objectName()});
    }
};

// The class is defined in a .cpp file, so its generated meta-object code is included here, after
// the definition.
QTEST_MAIN(TestClaimWindow)
#include "tst_claimwindow.moc"
