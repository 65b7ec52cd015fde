/*
 * Starts the main window in a temporary home and checks what the start leaves behind: folders,
 * database, log lines, message boxes and the state of the controls. Tests prepare the disk first,
 * by seeding a database or putting something in the way, then call FormCreate() and look at its
 * result, at the form and at the files. Where a box is expected, its answer is set up with
 * ModalAnswerer before FormCreate() runs. The TempHome is shared by a test and its helpers, so a
 * second form in the same test sees the data of the first.
 */
#include "fixture.h"

#include "app/form1.h"
#include "items/itemlistmodel.h"
#include "widgets/datagrid/datagrid.h"
#include "widgets/imageview.h"
#include "widgets/toggleswitch.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSet>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>

using testsupport::ModalAnswerer;
using testsupport::TempHome;

class TestStartup : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home;

    // Gives the log as lines without their endings. A log that cannot be opened and an empty one
    // both give an empty list, so tests that count lines need no special case.
    QStringList logLines() const
    {
        QFile f(home->logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Each entry ends with a line break, so the split leaves an empty string at the end:
        // "a\r\nb\r\n" gives "a", "b" and "", and dropping the last leaves 2 lines.
        QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    // Runs after each test. A window left open fails the test that left it, by name, instead of
    // disturbing the next one, and the home goes last because the checks before it may still
    // concern windows that use it.
    void cleanup()
    {
        ModalAnswerer::reset();
        QVERIFY2(testsupport::visibleTopLevels().isEmpty(), qPrintable(testsupport::visibleTopLevels().join(',')));
        home.reset();
    }

    void firstRunCreatesEverythingOnce()
    {
        {
            // The block ends the first form's life before the files are compared, so that the
            // second form is a start of its own and not a second instance beside a running one.
            TForm1 form;
            QVERIFY(form.FormCreate());
            QVERIFY(QFileInfo(home->fotoDir()).isDir());
            QVERIFY(QFileInfo(home->fotoDir() + QStringLiteral("/nofo.png")).isFile());
            QVERIFY(QFileInfo(home->dbPath()).isFile());
            const QStringList lines = logLines();
            // One line for the placeholder image and one for the database, in that order. The
            // tests below count on these two as the whole log of a first run.
            QCOMPARE(lines.size(), 2);
            QVERIFY(lines[0].endsWith(QStringLiteral(" | Wygenerowano [") + home->fotoDir() + QStringLiteral("/nofo.png] ")));
            QVERIFY(lines[1].endsWith(QStringLiteral(" | Baza danych [") + home->dbPath() + QStringLiteral("] utworzona.")));
            // A new database already fills the list of kinds, while the list of items is still
            // empty.
            auto *kinds = child<QComboBox>(&form, "ComboBox1");
            QCOMPARE(kinds->count(), 26);
            QCOMPARE(form.listModel()->rowCount(), 0);
            // The update connection opens only when the first write needs it.
            QVERIFY(!db::updateConnectionIsOpen());
        }
        // Read through a lambda called on the spot, so the file is closed again before the second
        // form opens the database.
        const QByteArray dbBefore = [this] {
            QFile f(home->dbPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QDateTime pngBefore = QFileInfo(home->fotoDir() + QStringLiteral("/nofo.png")).lastModified();
        {
            TForm1 again;
            QVERIFY(again.FormCreate());
        }
        // Still 2 lines: a start that finds everything in place logs nothing. The bytes and the
        // time stamp below show that it did not rewrite the files either.
        QCOMPARE(logLines().size(), 2);
        QFile f(home->dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), dbBefore);
        QCOMPARE(QFileInfo(home->fotoDir() + QStringLiteral("/nofo.png")).lastModified(), pngBefore);
    }

    void missingPlaceholderIsRegenerated()
    {
        {
            TForm1 form;
            QVERIFY(form.FormCreate());
        }
        QVERIFY(QFile::remove(home->fotoDir() + QStringLiteral("/nofo.png")));
        {
            TForm1 form;
            QVERIFY(form.FormCreate());
        }
        const QStringList lines = logLines();
        // Two lines from the first run plus one for the new placeholder. A fourth would mean that
        // the second start also made something else.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].contains(QStringLiteral("Wygenerowano [")));
        QVERIFY(QFile::exists(home->fotoDir() + QStringLiteral("/nofo.png")));
    }

    // Part files a cut copy left in the items' photo folders go once the
    // window has been painted; everything else in the photo folder stays.
    // Paths below the photo folder.
    void partFilesGoAfterTheFirstPaint_data()
    {
        QTest::addColumn<QStringList>("stay");
        QTest::addColumn<QStringList>("go");
        QTest::newRow("one item folder") << QStringList{"1/zdjęcie.jpg"} << QStringList{"1/.nalu-a1B2c3"};
        // Only two items are seeded, so at least one of these three folders belongs to no item:
        // the sweep goes by the folder's name, not by the rows in the database.
        QTest::newRow("every item folder, not only the first")
            << QStringList{"2/zdjęcie.jpg"} << QStringList{"1/.nalu-aaaaaa", "2/.nalu-bbbbbb", "30/.nalu-cccccc"};
        // Each name misses the pattern in one way: 3 characters after the dash instead of 6, no
        // leading dot, and an extension after the 6 characters.
        QTest::newRow("names that only look like one")
            << QStringList{"1/.nalu-abc", "1/nalu-a1b2c3", "1/.nalu-a1b2c3.jpg"} << QStringList{};
        // The same file name goes from folder 3 but stays in a folder whose name is not a number.
        QTest::newRow("a folder not named by an item")
            << QStringList{"zdjecia/.nalu-a1b2c3"} << QStringList{"3/.nalu-a1b2c3"};
    }

    void partFilesGoAfterTheFirstPaint()
    {
        QFETCH(QStringList, stay);
        QFETCH(QStringList, go);
        // One that always goes: once it is gone, the sweep is over.
        go << QStringLiteral("9/.nalu-Sentnl");
        QVERIFY(seedDatabase(*home, {{"Rower", "R-1", 1}, {"Laptop", "L-1", 6}}));
        for (const QString &path : stay + go) {
            const QString full = home->fotoDir() + QLatin1Char('/') + path;
            QVERIFY(QDir().mkpath(QFileInfo(full).path()));
            QFile f(full);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write("x") == 1);
        }
        TForm1 form;
        QVERIFY(form.FormCreate());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The removal comes some time after the paint, so each file is waited for. This loop must
        // come before the one for the files that stay, which would otherwise pass before the sweep
        // had begun.
        for (const QString &path : go)
            QTRY_VERIFY2(!QFile::exists(home->fotoDir() + QLatin1Char('/') + path), qPrintable(path));
        for (const QString &path : stay)
            QVERIFY2(QFile::exists(home->fotoDir() + QLatin1Char('/') + path), qPrintable(path));
        form.close();
    }

    // Alt and the underlined letter open each menu of the main window.
    void menusOpenFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("firstItem");
        QTest::newRow("Opcje") << int(Qt::Key_O) << QStringLiteral("MenuItem10");
        QTest::newRow("Pomoc") << int(Qt::Key_P) << QStringLiteral("MenuItem3");
    }

    void menusOpenFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(QString, firstItem);
        TForm1 form;
        QVERIFY(form.FormCreate());
        form.show();
        // Active, not just exposed: the key press below is meant for the window that has the
        // keyboard.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key(key), Qt::AltModifier);
        QMenu *open = nullptr;
        // The popup may open only after further events, so the wait runs the event loop and keeps
        // the menu it finds in open for the checks below.
        QVERIFY(QTest::qWaitFor([&] { return (open = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
        // The menu is recognised by an action it holds, so opening the wrong one fails even though
        // some popup is there.
        QVERIFY(open->actions().contains(form.findChild<QAction *>(firstItem)));
        open->close();
    }

    // A second start on the same data brings the running window to the
    // front, and says why it ends in a box centred on the screen.
    void secondStartBringsTheFirstToTheFront()
    {
        auto first = std::make_unique<TForm1>();
        QVERIFY(first->FormCreate());
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        // Minimized first, so that coming to the front is a change the test can see.
        first->showMinimized();
        QTRY_VERIFY(first->isMinimized());

        bool raised = false;
        QString text;
        QPoint boxCentre;
        // Runs while the second FormCreate() is held up by its box. It must wait for the first
        // window here, with the box still open, and close the box at the end, or FormCreate()
        // would not return. The variables it fills are declared outside, so they are still there
        // for the checks afterwards.
        ModalAnswerer::handle([&](QWidget *box) {
            // A box of another type leaves the text empty, which fails the comparison below.
            text = qobject_cast<QMessageBox *>(box) ? static_cast<QMessageBox *>(box)->text() : QString();
            boxCentre = box->geometry().center();
            raised = testsupport::waitFor([&] { return !first->isMinimized() && first->isVisible(); }, 5000);
            box->close();
        });
        {
            TForm1 second;
            QVERIFY(!second.FormCreate());
        }
        QVERIFY(ModalAnswerer::allDone());
        QCOMPARE(text, QStringLiteral("Program Nalu jest już uruchomiony."));
        QVERIFY(raised);
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Allows for rounding when the box is centred: 2 pixels off in both directions adds up to
        // 4 and still passes.
        QVERIFY2((boxCentre - screenCentre).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(boxCentre.x()).arg(boxCentre.y())));
        first->close();
    }

    void frameMatchesTheLayout()
    {
        TForm1 form;
        QVERIFY(form.FormCreate());
        QCOMPARE(form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Vozi Zovere – Nalu"));
        // The status bar lies below the central widget, so its height is added to get the 628 of
        // the whole area. The menu bar is not counted.
        QCOMPARE(form.centralWidget()->size() + QSize(0, form.statusBar()->height()), QSize(1332, 628));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(form.minimumSize(), form.maximumSize());

        QStringList titles;
        for (QAction *a : form.menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"&Opcje", "P&rzedmiot", "&Dane", "&Pomoc"}));
        // Alt with one letter opens one menu: no two menus share their letter.
        QSet<QChar> letters;
        for (const QString &title : titles) {
            // The letter after the ampersand is the one underlined. In "P&rzedmiot" the ampersand
            // is at 1, so the letter is "r", which leaves "p" free for "&Pomoc". An ampersand at
            // the very end has no letter and fails.
            const qsizetype amp = title.indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0 && amp + 1 < title.size(), qPrintable(title));
            // Lower case, because Alt does not tell "O" from "o" and two such menus would clash.
            const QChar letter = title.at(amp + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(title));
            letters.insert(letter);
        }
        struct {
            const char *name;
            const char *text;
        } actions[] = {
            {"MenuItem10", "Rodzaje sprzętu"},
            {"MenuItem5", "Zakończ"},
            {"MenuItem3", "Instrukcja"},
            {"MenuItem4", "O programie"},
        };
        for (const auto &a : actions) {
            auto *action = form.findChild<QAction *>(QString::fromLatin1(a.name));
            QVERIFY2(action, a.name);
            QCOMPARE(action->text(), QString::fromUtf8(a.text));
        }

        // The boxes stand edge to edge: 8 + 376 = 384 is where the second begins, and 384 + 392 =
        // 776 where the third does. They share a bottom edge too, 8 + 568 = 88 + 488 = 576.
        // Changing one size means moving its neighbours.
        struct {
            const char *name;
            const char *title;
            QRect place;
        } boxes[] = {
            {"GroupBox1", "Lista przedmiotów", QRect(8, 8, 376, 568)},
            {"GroupBox3", "Informacje szczegółowe", QRect(384, 8, 392, 568)},
            {"GroupBox2", "Zdjęcia", QRect(776, 88, 547, 488)},
        };
        for (const auto &b : boxes) {
            auto *box = child<QGroupBox>(&form, b.name);
            QVERIFY2(box, b.name);
            QCOMPARE(box->title(), QString::fromUtf8(b.title));
            QCOMPARE(box->geometry(), b.place);
        }
        auto *logo = child<ImageView>(&form, "Image1");
        QVERIFY(logo && logo->hasImage());
        // The logo (1980 x 611) is shown from a copy at twice its shown size.
        QVERIFY(logo->image().width() >= 2 * 232);
        // Scaling rounds to whole pixels, so the ratio is compared with some slack. A copy 464
        // wide would be 143 high, giving 3.245 against 3.241, well within 0.02.
        QVERIFY(qAbs(double(logo->image().width()) / logo->image().height() - 1980.0 / 611.0) < 0.02);
        QVERIFY(logo->image().hasAlphaChannel());
        QCOMPARE(logo->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(child<QPushButton>(&form, "Button1")->text(), QStringLiteral("➕ Dodaj"));
        QCOMPARE(child<QPushButton>(&form, "Button2")->text(), QStringLiteral("✔ Zapisz"));
        QCOMPARE(child<QPushButton>(&form, "Button3")->text(), QStringLiteral("Zakończ bez zapisu"));
        QVERIFY(child<DataGrid>(&form, "RxDBGrid1"));
        QVERIFY(child<QLineEdit>(&form, "Edit1")->text().isEmpty());
    }

    void startsInViewMode()
    {
        TForm1 form;
        QVERIFY(form.FormCreate());
        QVERIFY(!child<ToggleSwitch>(&form, "ECSwitch1")->isChecked());
        QVERIFY(!child<QPushButton>(&form, "Button2")->isEnabled());
        QVERIFY(!child<QPushButton>(&form, "Button3")->isEnabled());
        QVERIFY(child<QPlainTextEdit>(&form, "Memo1")->isReadOnly());
        QVERIFY(child<QPlainTextEdit>(&form, "Memo2")->isReadOnly());
        // Covers the ten fields Edit2 to Edit11. Edit1 is left out, as it is not among those
        // checked for being read-only.
        for (int i = 2; i <= 11; ++i)
            QVERIFY(form.findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(i))->isReadOnly());
        QVERIFY(!child<QComboBox>(&form, "ComboBox1")->isEditable());
    }

    void firstItemShownWithItsKind()
    {
        // The two items have different kinds, so a combo box showing the kind of the other item
        // would fail.
        QVERIFY(seedDatabase(*home, {{"Laptop służbowy", "L-1", 6}, {"Rower", "R-1", 1}}));
        TForm1 form;
        QVERIFY(form.FormCreate());
        QCOMPARE(form.listModel()->rowCount(), 2);
        QCOMPARE(child<QPlainTextEdit>(&form, "Memo1")->toPlainText(), QStringLiteral("Laptop służbowy"));
        QCOMPARE(child<QComboBox>(&form, "ComboBox1")->currentText(), QStringLiteral("Laptop"));
    }

    // SQLite takes an empty file for a valid database without tables, so opening it succeeds and
    // the first sign of trouble is a missing table. The window still opens, after a box that names
    // the table.
    void zeroByteDatabaseIsReportedNotRecreated()
    {
        QVERIFY(QDir().mkpath(home->fotoDir()));
        QFile f(home->dbPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        TForm1 form;
        QVERIFY(form.FormCreate());
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        QVERIFY2(box->text.contains(QStringLiteral("inw_rodzaj")), qPrintable(box->text));
        // The file must stay as the user left it. The log is checked as well, since the line
        // written on creating a database begins with "Baza danych".
        QCOMPARE(QFileInfo(home->dbPath()).size(), 0);
        QVERIFY(!logLines().join('\n').contains(QStringLiteral("Baza danych")));
    }

    void failedCreationEndsWithoutAWindow()
    {
        QVERIFY(QDir().mkpath(home->fotoDir()));
        // A link to a folder that does not exist: no file is there, and none can be made.
        QVERIFY(QFile::link(home->path() + QStringLiteral("/missing/db"), home->dbPath()));
        TForm1 form;
        // False tells the caller to end the program; the reason is looked for in the log, with the
        // path of the database in it.
        QVERIFY(!form.FormCreate());
        QVERIFY(!form.isVisible());
        QVERIFY(logLines().join('\n').contains(QStringLiteral("Błąd tworzenia bazy [") + home->dbPath() + QStringLiteral("]: ")));
        QVERIFY(ModalAnswerer::allDone());
    }

    void dataFolderThatIsAFileIsReported()
    {
        QFile f(home->dataDir());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Set up before the form exists, because the box comes up inside FormCreate() and would
        // wait there for an answer.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        TForm1 form;
        form.FormCreate();
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        // The file may be the user's own, so it must not be replaced by a folder.
        QVERIFY(QFileInfo(home->dataDir()).isFile());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
