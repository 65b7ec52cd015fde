/*
 * Drives the photo viewer TImageShowForm through its widgets and compares what it shows with
 * pictures and records stored beforehand. init() gives each test a fresh home folder, database and
 * one item, and cleanup() takes them down again. A test usually stores a picture with its record,
 * calls Init() with the item, a photo number and perhaps a name, then reads Image1, GroupBox1 and
 * PhotoNo. Photos are told apart by colour: the grey nofo.png stands for a number without a photo,
 * red and blue for particular files. Where a message box is expected, a ModalAnswerer is armed
 * before the call that opens it.
 */
#include "core/error.h"
#include "photos/imageshow.h"
#include "tests/photos/photofixture.h"
#include "tests/support/testsupport.h"
#include "widgets/imageview.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace photofixture;
using testsupport::ModalAnswerer;

// The photo viewer "Podgląd zdjęć".
class TestImageShow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PhotoHome> home;
    // Kept as the 64-bit id that addItem() returns; the viewer takes 32 bits, hence the casts at
    // its calls.
    qint64 item = 0;

    // Only builds the path; the file need not exist.
    QString stored(const QString &name) const { return home->itemDir(item) + QLatin1Char('/') + name; }
    // Puts a photo in place without the program's own add command: first the file, then the record
    // naming it. By default a failing QVERIFY in here leaves just this helper, so the calling test
    // runs on, already marked as failed.
    void storeExisting(const QString &name, int slot, Qt::GlobalColor color, int width = 64, int height = 48)
    {
        QVERIFY(!picture(stored(name), color, width, height).isEmpty());
        QVERIFY(addRecord(item, name, slot));
    }
    // One sample from the middle is enough to recognise a photo, because the fixture pictures are
    // of a single colour.
    static QColor shown(const TImageShowForm &viewer) { return centre(viewer.Image1->image()); }

private slots:
    // Qt Test runs this before each test function and again for each data row, so records from one
    // row cannot reach the next.
    void init()
    {
        home = std::make_unique<PhotoHome>();
        QVERIFY(testsupport::openDatabase(*home));
        // The placeholder has to exist before a viewer is opened on a number without a record; the
        // tests that expect grey depend on it.
        QVERIFY(!picture(home->fotoDir() + QStringLiteral("/nofo.png"), Qt::gray, 90, 60).isEmpty());
        item = addItem(QStringLiteral("Laptop"));
        QVERIFY(item > 0);
    }
    void cleanup()
    {
        // The answer is saved and the answerer reset before the first check, since a failing check
        // returns at once and would leave it armed for the next test.
        const bool answered = ModalAnswerer::allDone();
        ModalAnswerer::reset();
        QVERIFY2(answered, "a modal window the test expected did not appear");
        QCOMPARE(testsupport::visibleTopLevels(), QStringList());
        // The connections are closed before the home they were opened for is destroyed.
        db::removeConnections();
        home.reset();
    }

    void layout()
    {
        TImageShowForm viewer;
        QCOMPARE(viewer.objectName(), QStringLiteral("TImageShowForm"));
        QCOMPARE(viewer.windowTitle(), QStringLiteral("Podgląd zdjęć"));
        QCOMPARE(viewer.size(), QSize(883, 582));
        // Minimum and maximum equal to the size mean that the user cannot resize the window, so
        // the fixed geometry below holds.
        QCOMPARE(viewer.minimumSize(), QSize(883, 582));
        QCOMPARE(viewer.maximumSize(), QSize(883, 582));
        QCOMPARE(viewer.GroupBox1->title(), QStringLiteral("Zdjęcie nr:"));
        QCOMPARE(viewer.GroupBox1->geometry(), QRect(72, 48, 736, 464));
        QCOMPARE(viewer.RxLabel1->pos(), QPoint(72, 16));
        QCOMPARE(viewer.Image1->parentWidget(), viewer.GroupBox1);
        QCOMPARE(viewer.Image1->size(), QSize(720, 433));
        QCOMPARE(viewer.Image1->x(), 8);
        // Below the group box's caption, and inside the box.
        QVERIFY(viewer.Image1->y() >= viewer.GroupBox1->fontMetrics().height());
        QVERIFY(viewer.GroupBox1->rect().contains(viewer.Image1->geometry()));
        // The outer buttons line up with the group box: BTPrev starts at its left edge, x = 72,
        // and BTNext ends at its right edge, 710 + 98 = 72 + 736 = 808.
        const struct {
            QPushButton *button;
            const char *name;
            const char *text;
            QRect geometry;
        } buttons[] = {{viewer.BTPrev, "BTPrev", "<<<", QRect(72, 520, 96, 41)},
                       {viewer.BTClose, "BTClose", "Zakończ", QRect(400, 520, 104, 41)},
                       {viewer.BTNext, "BTNext", ">>>", QRect(710, 520, 98, 41)}};
        for (const auto &b : buttons) {
            QCOMPARE(b.button->objectName(), QString::fromLatin1(b.name));
            QCOMPARE(b.button->text(), QString::fromUtf8(b.text));
            QCOMPARE(b.button->geometry(), b.geometry);
        }
        // Tab order: GroupBox1, BTPrev, BTNext, BTClose.
        QStringList order;
        QWidget *w = viewer.GroupBox1;
        // Each round notes the current widget and then moves on at least one step, passing over
        // widgets, such as labels, that Tab does not stop at.
        for (int i = 0; i < 4; ++i) {
            order << w->objectName();
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
        }
        QCOMPARE(order, (QStringList{QStringLiteral("GroupBox1"), QStringLiteral("BTPrev"), QStringLiteral("BTNext"), QStringLiteral("BTClose")}));
    }

    void centredOnScreen()
    {
        TImageShowForm viewer;
        viewer.Init(qint32(item), 1, QStringLiteral("Laptop"));
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        const QPoint screenCentre = viewer.screen()->availableGeometry().center();
        const QPoint centre = viewer.geometry().center();
        // The two offsets are added: 10 across and 30 down just pass, 25 and 20 do not. geometry()
        // leaves out the window frame, so a title bar alone can shift the centre a little.
        QVERIFY2((centre - screenCentre).manhattanLength() <= 40,
                 qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
        viewer.close();
    }

    // Numbers run from 1 to 12 and wrap at both ends; the two rows from 5 cover a plain step each
    // way.
    void paging_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("shownNo");
        QTest::newRow("12 then >>> wraps to 1") << 12 << true << 1;
        QTest::newRow("1 then <<< wraps to 12") << 1 << false << 12;
        QTest::newRow("5 then >>>") << 5 << true << 6;
        QTest::newRow("5 then <<<") << 5 << false << 4;
    }
    void paging()
    {
        QFETCH(int, start);
        QFETCH(bool, forward);
        QFETCH(int, shownNo);
        // Red marks the number to be reached and blue the starting one, so the colour shows that
        // the photo changed and not just the title.
        storeExisting(QStringLiteral("r.png"), shownNo, Qt::red);
        storeExisting(QStringLiteral("b.png"), start, Qt::blue);
        TImageShowForm viewer;
        // Init() loads the photo itself; the window is not shown anywhere in this test.
        viewer.Init(qint32(item), start, QStringLiteral("Laptop"));
        QCOMPARE(viewer.GroupBox1->title(), QStringLiteral("Zdjęcie nr: %1").arg(start));
        QVERIFY(near(shown(viewer), Qt::blue));
        (forward ? viewer.BTNext : viewer.BTPrev)->click();
        QCOMPARE(viewer.PhotoNo, shownNo);
        QCOMPARE(viewer.DataId, qint32(item));
        QCOMPARE(viewer.GroupBox1->title(), QStringLiteral("Zdjęcie nr: %1").arg(shownNo));
        QVERIFY(near(shown(viewer), Qt::red));
        // The name was handed over once, to Init(), and has to survive paging.
        QCOMPARE(viewer.RxLabel1->text(), QStringLiteral("Laptop"));
    }

    // The paging keys, pressed while the focus is where the viewer puts it.
    void pagingKeys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("shownNo");
        QTest::newRow("Right") << 5 << int(Qt::Key_Right) << 6;
        QTest::newRow("Right wraps") << 12 << int(Qt::Key_Right) << 1;
        QTest::newRow("Left") << 5 << int(Qt::Key_Left) << 4;
        QTest::newRow("Left wraps") << 1 << int(Qt::Key_Left) << 12;
        QTest::newRow("Page Down") << 5 << int(Qt::Key_PageDown) << 6;
        QTest::newRow("Page Up") << 5 << int(Qt::Key_PageUp) << 4;
        // Home and End start from 7, where a single step would give 6 or 8 and could not be
        // mistaken for a jump to 1 or 12.
        QTest::newRow("Home") << 7 << int(Qt::Key_Home) << 1;
        QTest::newRow("End") << 7 << int(Qt::Key_End) << 12;
    }
    void pagingKeys()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, shownNo);
        storeExisting(QStringLiteral("r.png"), shownNo, Qt::red);
        storeExisting(QStringLiteral("b.png"), start, Qt::blue);
        TImageShowForm viewer;
        viewer.Init(qint32(item), start, QStringLiteral("Laptop"));
        viewer.show();
        QVERIFY(QTest::qWaitForWindowActive(&viewer));
        // Focus may arrive a little after the window becomes active, so this waits for it instead
        // of checking once.
        QTRY_VERIFY(viewer.BTNext->hasFocus());
        // The key goes to the focused button and not to the viewer. Qt buttons use the arrow keys
        // themselves to move the focus, so paging has to work in spite of that.
        QTest::keyClick(viewer.focusWidget(), Qt::Key(key));
        QCOMPARE(viewer.PhotoNo, shownNo);
        QCOMPARE(viewer.GroupBox1->title(), QStringLiteral("Zdjęcie nr: %1").arg(shownNo));
        QVERIFY(near(shown(viewer), Qt::red));
        viewer.close();
    }

    // The item's name stays on its line above the photo, whatever its length
    // or line breaks, and the whole name is in the tooltip.
    void longNameKeepsToItsLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << QStringLiteral("Laptop");
        // 18 characters plus 300 make 318, far more than the line can hold.
        QTest::newRow("long") << QStringLiteral("Wiertarka udarowa ") + QString(300, QChar(u'ż'));
        QTest::newRow("several lines") << QStringLiteral("Rower\ngórski\r\nczerwony\n\n\nz koszykiem");
    }
    void longNameKeepsToItsLine()
    {
        QFETCH(QString, name);
        TImageShowForm viewer;
        viewer.Init(qint32(item), 3, name);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QLabel *label = viewer.RxLabel1;
        // The tooltip keeps the name exactly as given, line breaks included, while the label's
        // text must have none.
        QCOMPARE(label->toolTip(), name);
        QVERIFY(!label->text().contains(QLatin1Char('\n')));
        // Drawn inside the label, and the label clear of the photo's caption.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
        QVERIFY(label->sizeHint().height() <= label->height());
        QVERIFY(label->geometry().bottom() < viewer.GroupBox1->y());
        QVERIFY(viewer.rect().contains(label->geometry()));
        // "Laptop" must appear unchanged and the 318-character name must end in an ellipsis. The
        // name with line breaks has 36 characters and gets neither check, only those above.
        if (name.size() < 20)
            QCOMPARE(label->text(), name);
        else if (!name.contains(QLatin1Char('\n')))
            QVERIFY(label->text().endsWith(QChar(0x2026)));
        QCOMPARE(viewer.GroupBox1->title(), QStringLiteral("Zdjęcie nr: 3"));
        viewer.close();
    }

    void everyNumberVisited()
    {
        TImageShowForm viewer;
        viewer.Init(qint32(item), 1);
        QList<int> seen{viewer.PhotoNo};
        // Twelve clicks from 1 give thirteen numbers with the starting one, the last being the
        // wrap from 12 back to 1.
        for (int i = 0; i < 12; ++i) {
            viewer.BTNext->click();
            seen << viewer.PhotoNo;
            // An item without photos shows the placeholder everywhere.
            QVERIFY(near(shown(viewer), Qt::gray));
        }
        QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1}));
    }

    void enterAndSpacePageForward()
    {
        TImageShowForm viewer;
        viewer.Init(qint32(item), 11);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowActive(&viewer));
        // Both keys work through the focused BTNext. The focus widget is asked for again before
        // the second key, so paging must leave the focus on a button that pages forward: 11, 12,
        // then 1.
        QCOMPARE(QApplication::focusWidget(), viewer.BTNext);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(viewer.PhotoNo, 12);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(viewer.PhotoNo, 1);
        viewer.BTClose->click();
        QVERIFY(!viewer.isVisible());
    }

    // Of two records in one slot the viewer opens the one the strip shows:
    // the last one whose file is there (the name is older than that rule).
    void firstRecordOfSlotIsShown()
    {
        storeExisting(QStringLiteral("r.png"), 4, Qt::red);
        storeExisting(QStringLiteral("b.png"), 4, Qt::blue);
        TImageShowForm viewer;
        viewer.Init(qint32(item), 4);
        QVERIFY(near(shown(viewer), Qt::blue));
    }

    // The other item has a record in the same slot and its file exists, so nothing but the item id
    // keeps its red photo out.
    void recordsOfOtherItemsAreNotShown()
    {
        const qint64 other = addItem(QStringLiteral("Inny"));
        QVERIFY(addRecord(other, QStringLiteral("r.png"), 2));
        QVERIFY(!picture(home->itemDir(other) + QStringLiteral("/r.png"), Qt::red).isEmpty());
        TImageShowForm viewer;
        viewer.Init(qint32(item), 2);
        QVERIFY(near(shown(viewer), Qt::gray));
    }

    void missingFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("file gone") << "brak.png";
        QTest::newRow("name leading out of the folder") << "../r.png";
    }
    void missingFile()
    {
        QFETCH(QString, name);
        // What "../r.png" would lead to, if it were followed.
        QVERIFY(!picture(home->fotoDir() + QStringLiteral("/r.png"), Qt::red).isEmpty());
        QVERIFY(addRecord(item, name, 6));
        TImageShowForm viewer;
        // Armed before Init(), which opens the box and does not return until it has been answered.
        auto seen = ModalAnswerer::press(QMessageBox::Ok);
        viewer.Init(qint32(item), 6);
        QVERIFY(seen->seen);
        // The path is shown as joined, not resolved, so the second row's message still contains
        // "../r.png".
        QCOMPARE(seen->text, QStringLiteral("Brak pliku: ") + home->itemDir(item) + QLatin1Char('/') + name);
        QCOMPARE(seen->icon, QMessageBox::NoIcon);
        // A record whose file is missing leaves the image empty, unlike a number without a record,
        // which shows the placeholder.
        QVERIFY(!viewer.Image1->hasImage());
        QCOMPARE(viewer.GroupBox1->title(), QStringLiteral("Zdjęcie nr: 6"));

        // Paging goes on, and the message comes again with the number.
        viewer.BTNext->click();
        QVERIFY(near(shown(viewer), Qt::gray));
        // A new handle is needed, because the first one's `seen` is already true and would prove
        // nothing about a second box.
        auto again = ModalAnswerer::press(QMessageBox::Ok);
        viewer.BTPrev->click();
        QVERIFY(again->seen);
        QVERIFY(!viewer.Image1->hasImage());
    }

    void undecodablePhoto()
    {
        QVERIFY(writeBytes(stored(QStringLiteral("zepsute.png")), "nie obraz"));
        QVERIFY(addRecord(item, QStringLiteral("zepsute.png"), 3));
        {
            TImageShowForm viewer;
            // Init() passes the error on to its caller. A click has no caller that could catch it,
            // so the second half expects a message box instead.
            QVERIFY_THROWS_EXCEPTION(nalu::Error, viewer.Init(qint32(item), 3));
        }
        // While paging the error is shown and the window stays.
        TImageShowForm viewer;
        // Number 2 has no record, so Init() succeeds and the broken photo is first met by paging
        // to 3.
        viewer.Init(qint32(item), 2);
        viewer.show();
        auto seen = ModalAnswerer::press(QMessageBox::Ok);
        viewer.BTNext->click();
        QVERIFY(seen->seen);
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QVERIFY(seen->text.contains(QStringLiteral("zepsute.png")));
        QVERIFY(viewer.isVisible());
        // The number moves on although the photo could not be read, so paging can continue past
        // it.
        QCOMPARE(viewer.PhotoNo, 3);
        viewer.close();
    }

    void photoFitsProportionalAndCentred_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("decoded");
        QTest::addColumn<QRect>("drawn");
        // Image1 is 720 by 433. The smaller of 720/2000 and 433/1000 is 0.36, giving 720 by 360,
        // and the spare 73 rows put the top at 36.
        QTest::newRow("wide photo, decoded at the size shown") << QSize(2000, 1000) << QSize(720, 360)
                                                               << QRect(0, 36, 720, 360);
        // The height decides: 500 * 0.433 is 216.5, cut to 216, and (720 - 216) / 2 = 252.
        QTest::newRow("tall photo") << QSize(500, 1000) << QSize(216, 433) << QRect(252, 0, 216, 433);
        // Decoding does not enlarge: the image stays 60 by 40 and only the drawn rectangle grows,
        // by 433/40, to 649 wide, starting at (720 - 649) / 2, cut to 35.
        QTest::newRow("small photo enlarged") << QSize(60, 40) << QSize(60, 40) << QRect(35, 0, 649, 433);
    }
    void photoFitsProportionalAndCentred()
    {
        QFETCH(QSize, stored);
        QFETCH(QSize, decoded);
        QFETCH(QRect, drawn);
        storeExisting(QStringLiteral("r.png"), 1, Qt::red, stored.width(), stored.height());
        TImageShowForm viewer;
        viewer.Init(qint32(item), 1);
        QCOMPARE(viewer.Image1->image().size(), decoded);
        QCOMPARE(viewer.Image1->pictureRect(), drawn);
    }

    void turnedPhotoShownUpright()
    {
        // Stored landscape, red on the left, tagged "turn 90° clockwise".
        const QByteArray jpeg = jpegWithOrientation(twoTone(1600, 800, Qt::red, Qt::blue), 6);
        QVERIFY(writeBytes(stored(QStringLiteral("pion.jpg")), jpeg));
        QVERIFY(addRecord(item, QStringLiteral("pion.jpg"), 1));
        TImageShowForm viewer;
        viewer.Init(qint32(item), 1);
        const QImage image = viewer.Image1->image();
        // Turned, the photo is 800 by 1600, and 433/1600 brings its width to 216.5, cut to 216.
        QCOMPARE(image.size(), QSize(216, 433));
        // A clockwise turn takes the left side to the top, so red is sampled above the middle row,
        // 216, and blue below it.
        QVERIFY(near(image.pixelColor(108, 100), Qt::red));
        QVERIFY(near(image.pixelColor(108, 330), Qt::blue));
        QCOMPARE(viewer.Image1->pictureRect(), QRect(252, 0, 216, 433));
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include has to follow
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestImageShow)
#include "tst_imageshow.moc"
