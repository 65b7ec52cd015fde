/*
 * Drives a twelve-slot PhotoStrip through its popup menu, its commands, drag and drop and the
 * fill, then compares the database records, the files in the item's folder and the slots on
 * screen. init() builds a new home, database, item and strip for each test function and data row,
 * and cleanup() takes them down again. The strip gets the current item and the chosen file through
 * lambdas over the fixture, so a test steers it by assigning current and chosen. Records and files
 * written straight to the store are followed by a fill, which brings them on screen. Dialogs and
 * message boxes block the command that opens them, so their answers are set up before that command
 * is called.
 */
#include "core/error.h"
#include "photos/imageshow.h"
#include "photos/photostrip.h"
#include "photos/thumbnails.h"
#include "tests/photos/photofixture.h"
#include "tests/support/testsupport.h"
#include "widgets/imageview.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QCompleter>
#include <QAbstractItemView>
#include <QFile>
#include <QFileSystemModel>
#include <QScopeGuard>
#include <QUrl>

using namespace photofixture;
using testsupport::ModalAnswerer;

namespace {

// Files of the fill cases are coloured by their first letter.
QColor colourOf(const QString &name)
{
    // The name must not be empty, since at(0) needs a first character. Case counts: r1.png is red,
    // while y3.png ends in the default, yellow. So does nofo.png, which is why fill() looks for
    // that name before it asks here.
    switch (name.at(0).toLatin1()) {
    case 'r': return Qt::red;
    case 'g': return Qt::green;
    case 'b': return Qt::blue;
    default: return Qt::yellow;
    }
}

// Has to match the colour in which init() paints nofo.png. If the two differ, the checks for an
// empty slot fail.
const QColor kPlaceholder = Qt::gray;

} // namespace

// The photo strip with its menu, its commands, drag and drop and the fill.
class TestPhotoStrip : public QObject {
    Q_OBJECT

private:
    // Declared before strip: members are destroyed in reverse order, so the strip goes before the
    // home even if cleanup() has not run.
    std::unique_ptr<PhotoHome> home;
    std::unique_ptr<PhotoStrip> strip;
    // The strip reads this through the lambda set in init(), so a reset after a fill means
    // "nothing selected" while the photos of that fill are still on show.
    std::optional<CurrentItem> current;
    // Row id of the item made by init(). It stays valid when current is reset, so a test can still
    // check that item's records.
    qint64 item = 0;
    QString chosen; // what the injected chooser answers
    // Tells a cancelled choice from one that was not offered: both leave the records as they were,
    // but only the first raises the count.
    int chooserCalls = 0;

    // Only builds the path where the item's photo of that name belongs; it neither creates the
    // file nor checks for it.
    QString stored(const QString &name) const { return home->itemDir(item) + QLatin1Char('/') + name; }
    // Paints a picture in the pictures folder, apart from the item's folder, and returns its path.
    // An empty result means that the file could not be made.
    QString source(const QString &name, Qt::GlobalColor color)
    {
        return picture(home->pictures() + QLatin1Char('/') + name, color);
    }
    // Puts a file and its record in place as if the photo had been added earlier. The strip is not
    // told, so refill() has to follow. A failing QVERIFY returns from this helper only: the test
    // is marked as failed, but the caller carries on with its next line.
    void storeExisting(const QString &name, int slot, Qt::GlobalColor color)
    {
        QVERIFY(!picture(stored(name), color).isEmpty());
        QVERIFY(addRecord(item, name, slot));
    }
    // Looks the item up by object name and returns null if there is none. enabledItems() counts a
    // missing item as disabled.
    QAction *action(const char *name) const
    {
        return strip->popupMenu()->findChild<QAction *>(QString::fromLatin1(name));
    }
    // "P" Powiększ, "D" Dodaj, "Z" Zmień, "U" Usuń, "K" Zakończ: the enabled ones.
    QString enabledItems() const
    {
        // The two arrays below run in parallel and follow the order of the menu, not of the
        // numbers in the names. An empty slot with a current item gives "DK", a filled one "PZUK".
        QString s;
        const char *names[] = {"MenuItem9", "MenuItem6", "MenuItem7", "MenuItem11", "MenuItem8"};
        const char letters[] = {'P', 'D', 'Z', 'U', 'K'};
        for (int i = 0; i < 5; ++i) {
            QAction *a = action(names[i]);
            if (a && a->isEnabled())
                s += QLatin1Char(letters[i]);
        }
        return s;
    }
    // Sets the slot first, because the popup handler enables the items for that slot. The handler
    // is called directly, so the items can be checked without opening a menu on screen.
    QString menuFor(int slot)
    {
        strip->setPopupSlot(slot);
        strip->PopupMenu1Popup();
        return enabledItems();
    }
    // Samples the middle of the picture in the slot. Compare the result with near(), not for
    // equality, as the thumbnail is not the stored picture itself.
    QColor thumbColour(int slot) const { return centre(strip->thumbnail(slot)->image()); }
    void refill()
    {
        // An exception that leaves a test function would end the run, so it is turned into a
        // failure with its message. QFAIL returns from refill() only; the calling test goes on.
        try {
            strip->WypelnijZdjecia();
        } catch (const nalu::Error &e) {
            QFAIL(qPrintable(e.message()));
        }
    }
    void sendDrop(int slot, const QList<QUrl> &urls, bool *enterAccepted = nullptr)
    {
        // Both events keep just a pointer to this object, so it has to outlive the two sendEvent
        // calls.
        QMimeData mime;
        mime.setUrls(urls);
        QWidget *target = strip->thumbnail(slot);
        const QPoint pos = target->rect().center();
        // A drag enters before it drops, and whether the enter event was accepted tells whether
        // the slot would take these URLs. The drop below is sent in either case, so a refused drag
        // also tests the drop handler.
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (enterAccepted)
            *enterAccepted = enter.isAccepted();
        QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // The drop is handled once the event has returned.
        QTest::qWait(50);
        // Handling the drop may open a message box. This waits until the answers the test has set
        // up are used, so that the caller can check the box's text straight away.
        QVERIFY(testsupport::waitFor([] { return ModalAnswerer::allDone(); }));
    }

    // Opens "Dodaj" on a slot with the real picture dialog and hands the dialog
    // to answer() once it is up. The strip shows the same dialog object every
    // time, so this answers it itself (the shared answerer takes each window
    // once). Should the dialog not close, it is rejected after a while, so the
    // test fails instead of waiting for ever.
    bool addThroughDialog(int slot, const std::function<void(QFileDialog *)> &answer)
    {
        // Set once the dialog has been passed on, so that a later tick cannot answer it twice. If
        // it is still false at the end, no dialog appeared.
        bool handed = false;
        bool timedOut = false;
        QTimer poll;
        poll.setInterval(10);
        // The click below blocks in the dialog's own event loop, so the dialog can only be reached
        // from a timer that fires inside that loop. The timer is also the context object, so the
        // connection ends with it and the references to locals stay valid.
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (handed || !dialog || !dialog->isVisible())
                return;
            handed = true;
            poll.stop();
            // Runs the answer from a fresh event, after the poll handler has returned. With the
            // dialog as context, the call is dropped if the dialog is destroyed first.
            QTimer::singleShot(0, dialog, [&answer, dialog] { answer(dialog); });
        });
        QTimer watchdog;
        watchdog.setInterval(20000);
        connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
            // The first shot comes after 20 seconds. From then on it fires every 100 ms, so a
            // further modal window that opens when the first is closed is closed as well, until
            // the blocked click returns.
            watchdog.setInterval(100);
            if (QWidget *modal = QApplication::activeModalWidget()) {
                timedOut = true;
                modal->close();
            }
        });
        poll.start();
        watchdog.start();
        strip->setPopupSlot(slot);
        // Returns once the dialog is closed, so both timers must be running by now.
        strip->MenuItem6Click();
        // True means that the dialog appeared and closed through answer(), not through the
        // watchdog.
        return handed && !timedOut;
    }

private slots:
    void init()
    {
        home = std::make_unique<PhotoHome>();
        // The database belongs to this home, so the home has to exist first. cleanup() goes the
        // other way round.
        QVERIFY(testsupport::openDatabase(*home));
        // The placeholder has to be on disk before the strip is built and shown, as empty slots
        // display it.
        QVERIFY(!picture(home->fotoDir() + QStringLiteral("/nofo.png"), Qt::gray, 90, 60).isEmpty());
        item = addItem(QStringLiteral("Rower górski"));
        QVERIFY(item > 0);
        current = CurrentItem{item, QStringLiteral("Rower górski")};
        // The same test object serves all the test functions, so what the last one left in the
        // members has to be cleared here.
        chosen.clear();
        chooserCalls = 0;
        strip = std::make_unique<PhotoStrip>();
        strip->setCurrentItemSource([this] { return current; });
        // Stands in for the picture dialog. It returns chosen, where an empty string means that
        // the user cancelled. Tests of the real dialog pass nullptr to take it out again.
        strip->setFileChooser([this] {
            ++chooserCalls;
            return chosen;
        });
        strip->resize(547, 488);
        strip->show();
    }
    void cleanup()
    {
        // The strip goes first, while the home and the database it works on are still there.
        strip.reset();
        // Has to be read before reset() clears the state. The check itself waits until after the
        // reset, so that a failure here leaves no pending answer behind for the next test.
        const bool answered = ModalAnswerer::allDone();
        ModalAnswerer::reset();
        QVERIFY2(answered, "a modal window the test expected did not appear");
        QCOMPARE(testsupport::visibleTopLevels(), QStringList());
        // The connections are closed before the home that holds the database goes away.
        db::removeConnections();
        home.reset();
    }

    // Pins the object names as well as the texts. action() finds the items by these names, so
    // after a renaming the other tests would merely report the item as disabled.
    void menuItemsInOrder()
    {
        QMenu *menu = strip->popupMenu();
        QCOMPARE(menu->objectName(), QStringLiteral("PopupMenu1"));
        QStringList items;
        for (QAction *a : menu->actions())
            items << a->objectName() + QLatin1Char('=') + (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{QStringLiteral("MenuItem9=Powiększ"), QStringLiteral("MenuItem6=Dodaj"), QStringLiteral("MenuItem7=Zmień"), QStringLiteral("MenuItem11=Usuń"), QStringLiteral("Separator1=-"), QStringLiteral("MenuItem8=Zakończ")}));
    }

    void menuFitsSlot_data()
    {
        // An empty record means that slot 3 has no row at all. fileExists matters only when there
        // is one.
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("hasItem");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("empty slot") << "" << false << true << "DK";
        QTest::newRow("filled slot") << "r.png" << true << true << "PZUK";
        // The placeholder's name marks a slot as empty for the menu, even when a real photo of
        // that name is stored there. The next row shows that upper and lower case make no
        // difference.
        QTest::newRow("photo called nofo.png") << "nofo.png" << true << true << "DK";
        QTest::newRow("photo called NOFO.PNG") << "NOFO.PNG" << true << true << "DK";
        // A record alone does not fill a slot: without its file the menu offers "Dodaj" again, as
        // on an empty one.
        QTest::newRow("record whose file is missing") << "r.png" << false << true << "DK";
        QTest::newRow("filled slot, no current item") << "r.png" << true << false << "K";
        QTest::newRow("empty slot, no current item") << "" << false << false << "K";
    }
    void menuFitsSlot()
    {
        QFETCH(QString, record);
        QFETCH(bool, fileExists);
        QFETCH(bool, hasItem);
        QFETCH(QString, enabled);
        if (!record.isEmpty()) {
            QVERIFY(addRecord(item, record, 3));
            if (fileExists)
                QVERIFY(!picture(stored(record), Qt::red).isEmpty());
        }
        refill();
        // The other kind of slot first, so that nothing is left as it was.
        QVERIFY(addRecord(item, QStringLiteral("g.png"), 9));
        QVERIFY(!picture(stored(QStringLiteral("g.png")), Qt::green).isEmpty());
        refill();
        QCOMPARE(menuFor(9), QStringLiteral("PZUK"));
        QCOMPARE(menuFor(8), QStringLiteral("DK"));
        // Reset after the last fill, so the slot may still show its photo. The menu has to ask for
        // the current item when it opens, not go by what the strip shows: the filled slot drops
        // from "PZUK" to "K".
        if (!hasItem)
            current.reset();
        QCOMPARE(menuFor(3), enabled);
    }

    void rightClickOpensMenuForThatSlot()
    {
        storeExisting(QStringLiteral("r.png"), 6, Qt::red);
        refill();
        // One filled and one empty slot in turn. The second pass shows that both the slot and the
        // enabled items are set anew at each click.
        for (int slot : {6, 7}) {
            ImageView *thumb = strip->thumbnail(slot);
            QContextMenuEvent event(QContextMenuEvent::Mouse, thumb->rect().center(),
                                    thumb->mapToGlobal(thumb->rect().center()));
            QApplication::sendEvent(thumb, &event);
            QVERIFY(testsupport::waitFor([this] { return strip->popupMenu()->isVisible(); }));
            QCOMPARE(strip->popupSlot(), slot);
            QCOMPARE(enabledItems(), slot == 6 ? QStringLiteral("PZUK") : QStringLiteral("DK"));
            strip->popupMenu()->close();
            // The menu must be gone before the next pass, or the wait for it to open would succeed
            // at once on the old one.
            QVERIFY(testsupport::waitFor([this] { return !strip->popupMenu()->isVisible(); }));
        }
    }

    void addThroughMenu()
    {
        refill();
        chosen = source(QStringLiteral("czerwony.png"), Qt::red);
        strip->setPopupSlot(4);
        strip->MenuItem6Click();

        QCOMPARE(chooserCalls, 1);
        QCOMPARE(records(item), QList<Record>{Record(4, QStringLiteral("czerwony.png"))});
        // The stored file is a byte for byte copy under its own name; the picture is not encoded
        // again.
        QCOMPARE(readBytes(stored(QStringLiteral("czerwony.png"))), readBytes(chosen));
        QCOMPARE(strip->slotFileName(4), QStringLiteral("czerwony.png"));
        QVERIFY(near(thumbColour(4), Qt::red));
        QCOMPARE(menuFor(4), QStringLiteral("PZUK"));
        // The other slots were not touched.
        QCOMPARE(strip->slotFileName(5), QStringLiteral("nofo.png"));
    }

    void replaceThroughMenu()
    {
        storeExisting(QStringLiteral("r.png"), 2, Qt::red);
        refill();
        QVERIFY(near(thumbColour(2), Qt::red));
        chosen = source(QStringLiteral("b.png"), Qt::blue);
        strip->setPopupSlot(2);
        strip->MenuItem7Click();

        QCOMPARE(records(item), QList<Record>{Record(2, QStringLiteral("b.png"))});
        // No other record names the old file, so it goes with the replacement.
        // deleteKeepsFileSharedWithAnotherSlot() covers a file that is still in use.
        QVERIFY(!QFileInfo::exists(stored(QStringLiteral("r.png"))));
        QCOMPARE(strip->slotFileName(2), QStringLiteral("b.png"));
        QVERIFY(near(thumbColour(2), Qt::blue));
    }

    void replaceBySameNameShowsNewPicture()
    {
        // Same name, same size (BMP is not compressed), most likely the same
        // second: the cache entry of the old picture must not come back.
        storeExisting(QStringLiteral("a.bmp"), 2, Qt::red);
        refill();
        chosen = source(QStringLiteral("a.bmp"), Qt::blue);
        // Guards the premise of the case: if the sizes differed, the two pictures could be told
        // apart by size and the test would prove less than it claims.
        QCOMPARE(QFileInfo(chosen).size(), QFileInfo(stored(QStringLiteral("a.bmp"))).size());
        strip->setPopupSlot(2);
        strip->MenuItem7Click();
        QCOMPARE(strip->slotFileName(2), QStringLiteral("a.bmp"));
        QVERIFY(near(thumbColour(2), Qt::blue));
        // The check above sees what the command put in the slot. This fill goes through the cache
        // again, where a leftover entry of the red picture would come to light.
        refill();
        QVERIFY(near(thumbColour(2), Qt::blue));
    }

    void replaceByOwnStoredFile()
    {
        storeExisting(QStringLiteral("r.png"), 2, Qt::red);
        refill();
        // Source and target are the same file here. A replacement that removes the old photo
        // without noticing this would lose the only copy.
        chosen = stored(QStringLiteral("r.png"));
        strip->setPopupSlot(2);
        strip->MenuItem7Click();
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("r.png"))));
        QCOMPARE(strip->slotFileName(2), QStringLiteral("r.png"));
        QVERIFY(near(thumbColour(2), Qt::red));
    }

    void deleteThroughMenu()
    {
        storeExisting(QStringLiteral("r.png"), 5, Qt::red);
        refill();
        const QString entry = thumbnails::cachePath(stored(QStringLiteral("r.png")), strip->thumbnail(5)->size());
        // Makes sure that the fill did write an entry; otherwise its absence after the delete
        // would say nothing.
        QVERIFY(QFileInfo::exists(entry));
        strip->setPopupSlot(5);
        strip->MenuItem11Click();

        QVERIFY(records(item).isEmpty());
        // The desktop's cache keeps no thumbnail of a photo that is gone.
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(!QFileInfo::exists(stored(QStringLiteral("r.png"))));
        QCOMPARE(strip->slotFileName(5), QStringLiteral("nofo.png"));
        QVERIFY(near(thumbColour(5), kPlaceholder));
        QCOMPARE(menuFor(5), QStringLiteral("DK"));
    }

    // A photo that no longer decodes can still be got rid of from its slot.
    void brokenPhotoCanBeDeleted()
    {
        // Plain text under a picture's suffix, so the file exists and has a record but cannot be
        // decoded.
        QVERIFY(writeBytes(stored(QStringLiteral("zepsute.jpg")), "nie obraz"));
        QVERIFY(addRecord(item, QStringLiteral("zepsute.jpg"), 4));
        refill();
        QVERIFY(strip->isSlotBroken(4));
        // A broken photo counts as filled, unlike a missing one, so "Zmień" and "Usuń" stay within
        // reach.
        QCOMPARE(menuFor(4), QStringLiteral("PZUK"));
        strip->setPopupSlot(4);
        strip->MenuItem11Click();
        QVERIFY(records(item).isEmpty());
        QVERIFY(!QFileInfo::exists(stored(QStringLiteral("zepsute.jpg"))));
        QCOMPARE(strip->slotFileName(4), QStringLiteral("nofo.png"));
        QVERIFY(!strip->isSlotBroken(4));
        // The tooltip of a broken photo gives its name and the reason, so it has to go when the
        // slot becomes empty.
        QCOMPARE(strip->thumbnail(4)->toolTip(), QString());
        QCOMPARE(menuFor(4), QStringLiteral("DK"));
    }

    void deleteKeepsFileSharedWithAnotherSlot()
    {
        storeExisting(QStringLiteral("r.png"), 5, Qt::red);
        // A second record for the same file: slots 5 and 6 both name r.png, which is stored once.
        QVERIFY(addRecord(item, QStringLiteral("r.png"), 6));
        refill();
        strip->setPopupSlot(5);
        strip->MenuItem11Click();
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("r.png"))));
        QCOMPARE(strip->slotFileName(6), QStringLiteral("r.png"));
        // Reads the records again, to show that the row of slot 5 alone was deleted and not just
        // its picture on screen.
        refill();
        QCOMPARE(strip->slotFileName(5), QStringLiteral("nofo.png"));
        QCOMPARE(strip->slotFileName(6), QStringLiteral("r.png"));
    }

    void commandsNeedCurrentItem_data()
    {
        // The numbers are those of the MenuItem handlers, which the switch in the test maps to
        // calls.
        QTest::addColumn<int>("command");
        QTest::newRow("Powiększ") << 9;
        QTest::newRow("Dodaj") << 6;
        QTest::newRow("Zmień") << 7;
        QTest::newRow("Usuń") << 11;
    }
    void commandsNeedCurrentItem()
    {
        QFETCH(int, command);
        storeExisting(QStringLiteral("r.png"), 1, Qt::red);
        refill();
        current.reset();
        chosen = source(QStringLiteral("b.png"), Qt::blue);
        // "Dodaj" gets the empty slot 2 and the others the filled slot 1. Each command would be
        // possible there, so the missing item is the one thing that can stop it.
        strip->setPopupSlot(command == 6 ? 2 : 1);
        auto seen = ModalAnswerer::press(QMessageBox::Ok);
        switch (command) {
        case 9: strip->MenuItem9Click(); break;
        case 6: strip->MenuItem6Click(); break;
        case 7: strip->MenuItem7Click(); break;
        case 11: strip->MenuItem11Click(); break;
        }
        QVERIFY(seen->seen);
        QCOMPARE(seen->text, QStringLiteral("Brak zaznaczonego rekordu."));
        QCOMPARE(seen->icon, QMessageBox::NoIcon);
        // The command is refused before the user is asked for a file.
        QCOMPARE(chooserCalls, 0);
        QCOMPARE(records(item), QList<Record>{Record(1, QStringLiteral("r.png"))});
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("r.png"))));
        QCOMPARE(strip->slotFileName(1), QStringLiteral("r.png"));
    }

    void nonPictureIsRefused()
    {
        refill();
        chosen = home->pictures() + QStringLiteral("/opis.jpg");
        // The suffix says JPEG but the content is text, so a check of the name alone would let
        // this file through.
        QVERIFY(writeBytes(chosen, "tekst, nie obraz"));
        strip->setPopupSlot(3);
        auto seen = ModalAnswerer::press(QMessageBox::Ok);
        strip->MenuItem6Click();
        QCOMPARE(seen->text, QStringLiteral("Wybrany plik nie jest obrazem: opis.jpg"));
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QVERIFY(records(item).isEmpty());
        // The file is turned down before it is copied, so nothing is left in the item's folder.
        QVERIFY(!QFileInfo::exists(stored(QStringLiteral("opis.jpg"))));
        QCOMPARE(strip->slotFileName(3), QStringLiteral("nofo.png"));
    }

    void failedCopyLeavesSlotEmpty()
    {
        refill();
        // A plain file takes the place of the item's folder, so the folder cannot be created and
        // the copy has to fail. This works because no photo has been stored for the item yet.
        QVERIFY(writeBytes(home->itemDir(item), "plik zamiast katalogu"));
        chosen = source(QStringLiteral("r.png"), Qt::red);
        strip->setPopupSlot(3);
        auto seen = ModalAnswerer::press(QMessageBox::Ok);
        strip->MenuItem6Click();
        QCOMPARE(seen->text, QStringLiteral("Nie udało się skopiować pliku: w miejscu folderu leży plik."));
        QCOMPARE(seen->icon, QMessageBox::NoIcon);
        // A record without its file would be left if the row were written and kept although the
        // copy failed.
        QVERIFY(records(item).isEmpty());
        QCOMPARE(strip->slotFileName(3), QStringLiteral("nofo.png"));
        QVERIFY(near(thumbColour(3), kPlaceholder));
    }

    void cancelledChoiceChangesNothing()
    {
        storeExisting(QStringLiteral("r.png"), 1, Qt::red);
        refill();
        // An empty path is how the chooser reports a cancelled dialog. It is tried on "Zmień" with
        // a filled slot and on "Dodaj" with an empty one, hence the count of two below.
        chosen.clear();
        strip->setPopupSlot(1);
        strip->MenuItem7Click();
        strip->setPopupSlot(2);
        strip->MenuItem6Click();
        QCOMPARE(chooserCalls, 2);
        QCOMPARE(records(item), QList<Record>{Record(1, QStringLiteral("r.png"))});
        QCOMPARE(strip->slotFileName(1), QStringLiteral("r.png"));
        QCOMPARE(strip->slotFileName(2), QStringLiteral("nofo.png"));
    }

    void realOpenPictureDialog()
    {
        refill();
        strip->setFileChooser(nullptr);
        const QString path = source(QStringLiteral("z dysku.png"), Qt::green);
        // The handler only notes what it sees and the checks follow after the click. A failing
        // QCOMPARE inside the lambda would return from the lambda alone and could leave the dialog
        // open.
        QString objectName;
        QStringList filters;
        bool existingFileMode = false;
        bool nonNative = false;
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            // Another window came up instead. It is closed so that the blocked command can return,
            // and the empty objectName then fails the test.
            if (!dialog) {
                w->close();
                return;
            }
            objectName = dialog->objectName();
            filters = dialog->nameFilters();
            // ExistingFiles is the mode that lets the user pick several files at once.
            existingFileMode = dialog->fileMode() == QFileDialog::ExistingFiles;
            nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
            // As a user would: type the name into the folder shown and press Enter.
            dialog->setDirectory(QFileInfo(path).absolutePath());
            // This is the name Qt gives the input line of its own file dialog. A native dialog has
            // no such child, so the test depends on the non-native one.
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!edit) {
                dialog->reject();
                return;
            }
            edit->setFocus();
            QTest::keyClicks(edit, QFileInfo(path).fileName());
            QTest::keyClick(edit, Qt::Key_Return);
            // Still open means that Enter did not accept the name. Without the reject the click
            // would not return.
            if (dialog->isVisible())
                dialog->reject();
        });
        strip->setPopupSlot(7);
        strip->MenuItem6Click();

        QCOMPARE(objectName, QStringLiteral("OpenPictureDialog1"));
        QVERIFY(existingFileMode);
        QVERIFY(nonNative);
        QCOMPARE(filters.size(), 2);
        QVERIFY2(filters[0].startsWith(QStringLiteral("Zdjęcia (*.")) && filters[0].contains(QStringLiteral("*.png"))
                     && filters[0].contains(QStringLiteral("*.jpg")) && filters[0].contains(QStringLiteral("*.jpeg")),
                 qPrintable(filters[0]));
        QCOMPARE(filters[1], QStringLiteral("Wszystkie pliki (*)"));
        QCOMPARE(records(item), QList<Record>{Record(7, QStringLiteral("z dysku.png"))});
        QCOMPARE(strip->slotFileName(7), QStringLiteral("z dysku.png"));
    }

    // "Dodaj" takes several pictures at once: the clicked slot first, then the
    // free slots after it, then those before it; what does not fit is named.
    void addSeveralFillsFreeSlots_data()
    {
        QTest::addColumn<QList<int>>("taken");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("files");
        // Entry i is the slot that file i must end up in, so the order matters and not just the
        // set of slots.
        QTest::addColumn<QList<int>>("filled"); // slot of file 0, 1, ...
        QTest::addColumn<int>("left");
        QTest::newRow("one file") << QList<int>{} << 3 << 1 << QList<int>{3} << 0;
        // Slots 4 and 5 are taken, so three files from slot 3 on go to 3, 6 and 7.
        QTest::newRow("skips taken slots") << QList<int>{4, 5} << 3 << 3 << QList<int>{3, 6, 7} << 0;
        // From slot 11, with 12 taken, the search runs off the end and goes on at slot 1: the
        // files land in 11, 1 and 2.
        QTest::newRow("wraps to the first slots") << QList<int>{12} << 11 << 3 << QList<int>{11, 1, 2} << 0;
        // Only 11 and 12 are free. The clicked 12 comes first, then the search wraps round past
        // the ten taken slots to 11, and two of the four files are left over.
        QTest::newRow("more files than room") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 12 << 4 << QList<int>{12, 11} << 2;
    }
    void addSeveralFillsFreeSlots()
    {
        QFETCH(QList<int>, taken);
        QFETCH(int, clicked);
        QFETCH(int, files);
        QFETCH(QList<int>, filled);
        QFETCH(int, left);
        for (int slot : taken)
            storeExisting(QStringLiteral("stary%1.png").arg(slot), slot, Qt::blue);
        refill();
        strip->setFileChooser(nullptr);
        QStringList names;
        for (int i = 0; i < files; ++i) {
            names << QStringLiteral("nowy %1.png").arg(i);
            QVERIFY(!source(names.last(), Qt::green).isEmpty());
        }
        bool multi = false;
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            multi = dialog->fileMode() == QFileDialog::ExistingFiles;
            dialog->setDirectory(home->pictures());
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // The file dialog reads several names from one line when each is in double quotes. The
            // names contain spaces, so they could not be told apart without them.
            QStringList quoted;
            for (const QString &n : names)
                quoted << QLatin1Char('"') + n + QLatin1Char('"');
            edit->setText(quoted.join(QLatin1Char(' ')));
            QTest::keyClick(edit, Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject();
        });
        // The box appears only if files are left over. An answer prepared without need would stay
        // unused, and the allDone() check below would fail.
        std::shared_ptr<testsupport::SeenBox> box;
        if (left)
            box = ModalAnswerer::press(QMessageBox::Ok);
        strip->setPopupSlot(clicked);
        strip->MenuItem6Click();
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(multi);
        for (int i = 0; i < filled.size(); ++i)
            QCOMPARE(strip->slotFileName(filled[i]), names[i]);
        QCOMPARE(records(item).size(), taken.size() + filled.size());
        if (left) {
            QVERIFY(box->seen);
            // The files are placed in the order they were picked, so those left over are the tail
            // of the list. With four files and two free slots the box names "nowy 2.png, nowy
            // 3.png".
            QCOMPARE(box->text, QStringLiteral("Nie ma już wolnych miejsc na zdjęcia. Nie dodano: ") + names.mid(filled.size()).join(QStringLiteral(", ")));
        }
    }

    // The dialog opens in the user's pictures folder (as the desktop names it)
    // the first time, and then where the last picture came from; browsing
    // elsewhere and cancelling changes neither. Its file name box completes
    // what is typed, and no completion list is left on screen once it closes.
    void pictureDialogOpensWhereTheLastPictureCameFrom()
    {
        const QString pictures = QDir::homePath() + QStringLiteral("/Moje zdjęcia");
        QVERIFY(QDir().mkpath(pictures));
        const QString config = QDir::homePath() + QStringLiteral("/.config");
        QVERIFY(QDir().mkpath(config));
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        // The file uses the format of the desktop's user directories, where $HOME stands for the
        // home folder. The folder's name has a space and Polish letters, so quoting and UTF-8 are
        // covered too.
        dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"$HOME/Moje zdjęcia\"\n").toUtf8());
        dirs.close();
        // Value and presence are kept apart, as qgetenv returns an empty array for an unset
        // variable as well as for an empty one.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // A guard rather than a line at the end, because a failing check returns early and the
        // changed variable would carry over into the tests that follow.
        auto restore = qScopeGuard([&] {
            if (hadConfig)
                qputenv("XDG_CONFIG_HOME", oldConfig);
            else
                qunsetenv("XDG_CONFIG_HOME");
        });
        const QString picked = source(QStringLiteral("stad.png"), Qt::green);
        const QString pickedFolder = QFileInfo(picked).absolutePath();
        refill();
        strip->setFileChooser(nullptr);

        // Collects the folder in which the dialog stands at each opening, before the answer moves
        // it elsewhere.
        QStringList opened;
        auto browseAndCancel = [&](QFileDialog *dialog) {
            opened << dialog->directory().absolutePath();
            // Moves to the root folder and then cancels. If browsing alone were remembered, the
            // next opening would start there.
            dialog->setDirectory(QDir::rootPath());
            dialog->reject();
        };
        bool completionShown = false;
        auto typeAndTake = [&](QFileDialog *dialog) {
            opened << dialog->directory().absolutePath();
            dialog->setDirectory(pickedFolder);
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!edit) {
                dialog->reject();
                return;
            }
            // The folder is read in the background; its names are what the
            // box completes from.
            auto *files = dialog->findChild<QFileSystemModel *>();
            // The result is not checked here. If the names do not arrive in time, no completion
            // list opens and completionShown stays false, which fails the test later on.
            testsupport::waitFor([files, &pickedFolder] {
                return files && files->rowCount(files->index(pickedFolder)) > 0;
            },
                                 5000);
            edit->setFocus();
            // Two letters, so that the list of the folder's matching names
            // opens as the user types, and then the rest.
            const QString name = QFileInfo(picked).fileName();
            // For stad.png this types "st", waits for the list of matches, and then types "ad.png"
            // with the list open.
            QTest::keyClicks(edit, name.left(2));
            completionShown = testsupport::waitFor([edit] {
                QCompleter *completer = edit->completer();
                return completer && completer->popup() && completer->popup()->isVisible();
            },
                                                   5000);
            QTest::keyClicks(edit, name.mid(2));
            QTest::keyClick(edit, Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject();
        };

        QVERIFY2(addThroughDialog(1, browseAndCancel), "the picture dialog did not open or did not close");
        QVERIFY2(addThroughDialog(1, typeAndTake), "the picture dialog did not open or did not close");
        QVERIFY(completionShown);
        QCOMPARE(strip->slotFileName(1), QStringLiteral("stad.png"));
        // The completion list is a top-level window of its own, so it could outlive the dialog on
        // screen. All visible windows of popup type are gathered by class name, so that a failure
        // says which one stayed.
        QStringList popups;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowType() == Qt::Popup)
                popups << QString::fromLatin1(w->metaObject()->className());
        }
        QCOMPARE(popups, QStringList());
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY2(addThroughDialog(2, browseAndCancel), "the picture dialog did not open or did not close");
        // The first opening was cancelled, so the second starts in the pictures folder again. The
        // second took a picture, so the third starts in that picture's folder.
        QCOMPARE(opened, (QStringList{pictures, pictures, pickedFolder}));
    }

    void fill_data()
    {
        QTest::addColumn<QList<Record>>("rows");
        QTest::addColumn<QStringList>("files"); // created in the item's folder
        QTest::addColumn<QStringList>("shown"); // slot file names 1..12
        const QString n = QStringLiteral("nofo.png");
        // Builds the twelve expected names, with the placeholder wherever nothing is given. Slots
        // count from 1 and the list from 0, so {3, "b.png"} sets entry 2.
        auto shownAs = [n](std::initializer_list<std::pair<int, const char *>> filled) {
            QStringList names(12, n);
            for (const auto &f : filled)
                names[f.first - 1] = QString::fromUtf8(f.second);
            return names;
        };
        QTest::newRow("no records") << QList<Record>{} << QStringList{} << shownAs({});
        QTest::newRow("every slot")
            << [] {
                   QList<Record> rows;
                   for (int s = 1; s <= 12; ++s)
                       rows << Record(s, QStringLiteral("r%1.png").arg(s));
                   return rows;
               }()
            << [] {
                   QStringList files;
                   for (int s = 1; s <= 12; ++s)
                       files << QStringLiteral("r%1.png").arg(s);
                   return files;
               }()
            << [] {
                   QStringList names;
                   for (int s = 1; s <= 12; ++s)
                       names << QStringLiteral("r%1.png").arg(s);
                   return names;
               }();
        // Slots run from 1 to 12. The values just outside both ends are tried, with files that do
        // exist, so that only the order number can keep them off the strip.
        QTest::newRow("order 0, 13 and -1 ignored")
            << QList<Record>{Record(0, QStringLiteral("r.png")), Record(13, QStringLiteral("g.png")),
                             Record(-1, QStringLiteral("b.png"))}
            << QStringList{QStringLiteral("r.png"), QStringLiteral("g.png"), QStringLiteral("b.png")} << shownAs({});
        // The rows are added in list order, so b.png is the later record for slot 3 and replaces
        // r.png.
        QTest::newRow("later record for a slot wins")
            << QList<Record>{Record(3, QStringLiteral("r.png")), Record(3, QStringLiteral("b.png"))}
            << QStringList{QStringLiteral("r.png"), QStringLiteral("b.png")} << shownAs({{3, "b.png"}});
        // brak.png has a record but is not among the files, so slot 3 keeps the photo of the
        // earlier record.
        QTest::newRow("later record without file does not win")
            << QList<Record>{Record(3, QStringLiteral("r.png")), Record(3, QStringLiteral("brak.png"))}
            << QStringList{QStringLiteral("r.png")} << shownAs({{3, "r.png"}});
        QTest::newRow("missing file shows placeholder")
            << QList<Record>{Record(2, QStringLiteral("brak.png")), Record(4, QStringLiteral("g.png"))}
            << QStringList{QStringLiteral("g.png")} << shownAs({{4, "g.png"}});
        QTest::newRow("one file in two slots")
            << QList<Record>{Record(1, QStringLiteral("g.png")), Record(12, QStringLiteral("g.png"))}
            << QStringList{QStringLiteral("g.png")} << shownAs({{1, "g.png"}, {12, "g.png"}});
        // ../r.png really exists one level up. The placeholder in slot 4 therefore shows that the
        // name itself is turned down, not that its file was missing.
        QTest::newRow("name leading out of the folder")
            << QList<Record>{Record(4, QStringLiteral("../r.png")), Record(5, QStringLiteral("..")),
                             Record(6, QStringLiteral("/tmp"))}
            << QStringList{QStringLiteral("../r.png")} << shownAs({});
        // The slot's file name is the same as for an empty slot, so only the colour tells them
        // apart: the photo is cyan, the placeholder gray.
        QTest::newRow("photo called nofo.png")
            << QList<Record>{Record(8, QStringLiteral("nofo.png"))} << QStringList{QStringLiteral("nofo.png")}
            << shownAs({{8, "nofo.png"}});
    }
    void fill()
    {
        QFETCH(QList<Record>, rows);
        QFETCH(QStringList, files);
        QFETCH(QStringList, shown);
        // The folder is needed even where a row stores nothing in it: a path such as ../r.png can
        // be resolved only if the folder it starts from exists.
        QVERIFY(QDir().mkpath(home->itemDir(item)));
        for (const QString &f : files) {
            // picture() is handed a Qt::GlobalColor while colourOf() returns a QColor, so the
            // colour is mapped back here. A name with another first letter, such as ../r.png, ends
            // up blue.
            const Qt::GlobalColor c = f == QStringLiteral("nofo.png") ? Qt::cyan
                : colourOf(f) == Qt::red                              ? Qt::red
                : colourOf(f) == Qt::green                            ? Qt::green
                                                                      : Qt::blue;
            QVERIFY(!picture(home->itemDir(item) + QLatin1Char('/') + f, c).isEmpty());
        }
        for (const Record &r : rows)
            QVERIFY(addRecord(item, r.second, r.first));
        // Records of another item never show.
        const qint64 other = addItem(QStringLiteral("Inny"));
        // Slot 7 has no record of the tested item except in the "every slot" row. In the others
        // the red picture would show there if the fill did not keep to the current item.
        QVERIFY(addRecord(other, QStringLiteral("r.png"), 7));
        QVERIFY(!picture(home->itemDir(other) + QStringLiteral("/r.png"), Qt::red).isEmpty());

        strip->WypelnijZdjecia();

        QStringList names;
        for (int s = 1; s <= 12; ++s)
            names << strip->slotFileName(s);
        QCOMPARE(names, shown);
        for (int s = 1; s <= 12; ++s) {
            const QString &name = shown[s - 1];
            // For the name nofo.png the rows decide: a record for this very slot means the cyan
            // photo, none means the gray placeholder.
            const QColor expected = name == QStringLiteral("nofo.png")
                ? (rows.contains(Record(s, name)) ? QColor(Qt::cyan) : kPlaceholder)
                : colourOf(name);
            QVERIFY2(near(thumbColour(s), expected), qPrintable(QStringLiteral("slot %1").arg(s)));
        }
    }

    void undecodableFileDoesNotStopTheOthers()
    {
        QVERIFY(writeBytes(stored(QStringLiteral("zepsute.png")), "nie obraz"));
        QVERIFY(addRecord(item, QStringLiteral("zepsute.png"), 1));
        QVERIFY(writeBytes(stored(QStringLiteral("zepsute2.jpg")), "też nie"));
        QVERIFY(addRecord(item, QStringLiteral("zepsute2.jpg"), 2));
        // The good photos sit after the broken ones, in slots 3 and 12, so they show only if the
        // fill goes on past a file it cannot decode.
        storeExisting(QStringLiteral("r.png"), 3, Qt::red);
        storeExisting(QStringLiteral("g.png"), 12, Qt::green);

        // One notice for the fill, no exception, no box.
        QSignalSpy notices(strip.get(), &PhotoStrip::photoNotice);
        refill();
        // Two files are broken, yet they share a single notice.
        QCOMPARE(notices.count(), 1);
        const QString message = notices.at(0).at(0).toString();
        QVERIFY2(message.contains(QStringLiteral("zepsute")), qPrintable(message));
        // The broken photos show the broken-picture mark, with their name and
        // the reason as tooltip, and stay filled slots, so that they can be
        // replaced or deleted.
        QCOMPARE(strip->slotFileName(1), QStringLiteral("zepsute.png"));
        QCOMPARE(strip->slotFileName(2), QStringLiteral("zepsute2.jpg"));
        QVERIFY(!strip->isSlotEmpty(1));
        for (int s : {1, 2}) {
            QVERIFY(strip->isSlotBroken(s));
            const QString tip = strip->thumbnail(s)->toolTip();
            QVERIFY2(tip.startsWith(strip->slotFileName(s) + QLatin1Char('\n')) && tip.contains(QStringLiteral("zepsute")),
                     qPrintable(tip));
            QVERIFY(strip->thumbnail(s)->hasImage());
            // Slot 4 is empty and shows the placeholder, so the mark for a broken photo must be a
            // different picture.
            QVERIFY(strip->thumbnail(s)->image() != strip->thumbnail(4)->image());
        }
        QVERIFY(!strip->isSlotBroken(3));
        QVERIFY(near(thumbColour(4), kPlaceholder));
        QCOMPARE(strip->slotFileName(3), QStringLiteral("r.png"));
        QCOMPARE(strip->slotFileName(12), QStringLiteral("g.png"));
        QVERIFY(near(thumbColour(12), Qt::green));
    }

    // With no current item no slot shows a photo, not even the last item's.
    void noCurrentItemShowsNoPhoto()
    {
        // First with a strip that has not shown any photo yet, then further down with one that
        // has.
        current.reset();
        strip->WypelnijZdjecia();
        QCOMPARE(strip->slotFileName(1), QStringLiteral("nofo.png"));
        QVERIFY(near(thumbColour(1), kPlaceholder));

        current = CurrentItem{item, QStringLiteral("Rower górski")};
        storeExisting(QStringLiteral("r.png"), 1, Qt::red);
        refill();
        current.reset();
        QVERIFY(execSql(QStringLiteral("DELETE FROM inw_images")));
        // Slot 1 held r.png after the last fill. This one therefore has to clear what is on show,
        // not just find nothing to add.
        strip->WypelnijZdjecia();
        for (int s = 1; s <= 12; ++s) {
            QCOMPARE(strip->slotFileName(s), QStringLiteral("nofo.png"));
            QVERIFY2(near(thumbColour(s), kPlaceholder), qPrintable(QStringLiteral("slot %1").arg(s)));
        }
    }

    void secondFillUsesCache()
    {
        storeExisting(QStringLiteral("r.png"), 1, Qt::red);
        const QString path = stored(QStringLiteral("r.png"));
        // Ten minutes back, so that the time noted in the cache entry can be told from the moment
        // the file was written.
        const QDateTime taken = QDateTime::currentDateTime().addSecs(-600);
        {
            // The inner block closes the file, so the new time is in place before the fill looks
            // at it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(taken, QFileDevice::FileModificationTime));
        }
        refill();
        const QString entry = thumbnails::cachePath(path, strip->thumbnail(1)->size());
        QVERIFY(entry.startsWith(home->cacheHome() + QStringLiteral("/thumbnails/normal/")));
        const QImage written(entry, "png");
        // The entry carries the photo's encoded file URL and its modification time in whole
        // seconds. These are the keys that tie a thumbnail to one state of one file.
        QCOMPARE(written.text(QStringLiteral("Thumb::URI")), QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
        QCOMPARE(written.text(QStringLiteral("Thumb::MTime")), QString::number(taken.toSecsSinceEpoch()));

        // An entry with matching keys is what the next fill shows.
        thumbnails::remember(path, twoTone(64, 48, Qt::magenta), strip->thumbnail(1)->size());
        refill();
        // The photo is red and magenta occurs nowhere in it, so this colour can only have come
        // from the entry just planted.
        QVERIFY(near(thumbColour(1), Qt::magenta));

        // Once the file has a new time, the photo itself is decoded again.
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The stored time counts whole seconds, so the shift has to be at least one. Five
            // seconds make the planted entry out of date, and red must come back.
            QVERIFY(f.setFileTime(taken.addSecs(5), QFileDevice::FileModificationTime));
        }
        refill();
        QVERIFY(near(thumbColour(1), Qt::red));
    }

    void dropOnEmptySlotAdds()
    {
        refill();
        const QString file = source(QStringLiteral("upuszczony.png"), Qt::green);
        bool accepted = false;
        sendDrop(6, {QUrl::fromLocalFile(file)}, &accepted);
        QVERIFY(accepted);
        // Waits for the record, as the drop is handled after its event has returned.
        QVERIFY(testsupport::waitFor([this] { return !records(item).isEmpty(); }));
        QCOMPARE(records(item), QList<Record>{Record(6, QStringLiteral("upuszczony.png"))});
        QCOMPARE(strip->slotFileName(6), QStringLiteral("upuszczony.png"));
        QVERIFY(near(thumbColour(6), Qt::green));
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("upuszczony.png"))));
    }

    void dropSeveralFilesFillsFollowingEmptySlots()
    {
        // Slot 11 is taken, so from slot 10 g1.png goes to 10 and b2.png skips to 12.
        storeExisting(QStringLiteral("r.png"), 11, Qt::red);
        refill();
        const QList<QUrl> urls{QUrl::fromLocalFile(source(QStringLiteral("g1.png"), Qt::green)),
                               QUrl::fromLocalFile(source(QStringLiteral("b2.png"), Qt::blue)),
                               QUrl::fromLocalFile(source(QStringLiteral("y3.png"), Qt::yellow))};
        auto seen = ModalAnswerer::press(QMessageBox::Ok);
        sendDrop(10, urls);
        QVERIFY(seen->seen);
        // Slots 1 to 9 are still free, yet y3.png is left out: unlike "Dodaj", a drop does not go
        // round to the first slots.
        QCOMPARE(seen->text, QStringLiteral("Brak wolnego miejsca na zdjęcia. Nie dodano: y3.png"));
        // The expected order is that in which the records were added, not that of the slots, so
        // the older record of slot 11 comes first.
        QCOMPARE(records(item), (QList<Record>{Record(11, QStringLiteral("r.png")), Record(10, QStringLiteral("g1.png")), Record(12, QStringLiteral("b2.png"))}));
        QCOMPARE(strip->slotFileName(10), QStringLiteral("g1.png"));
        QCOMPARE(strip->slotFileName(11), QStringLiteral("r.png"));
        QCOMPARE(strip->slotFileName(12), QStringLiteral("b2.png"));
    }

    void dropOnFilledSlotReplaces()
    {
        storeExisting(QStringLiteral("r.png"), 2, Qt::red);
        refill();
        sendDrop(2, {QUrl::fromLocalFile(source(QStringLiteral("b.png"), Qt::blue))});
        QVERIFY(testsupport::waitFor([this] { return strip->slotFileName(2) == QStringLiteral("b.png"); }));
        QCOMPARE(records(item), QList<Record>{Record(2, QStringLiteral("b.png"))});
        // A single file dropped on a filled slot acts like "Zmień": the old photo's file goes
        // along with its record.
        QVERIFY(!QFileInfo::exists(stored(QStringLiteral("r.png"))));
        QVERIFY(near(thumbColour(2), Qt::blue));
    }

    void dropOfRemoteUrlRefused()
    {
        refill();
        const QString local = source(QStringLiteral("g.png"), Qt::green);
        // Starts as true, so that the false checked below must have come from the event. It is set
        // again before the second drop for the same reason.
        bool accepted = true;
        sendDrop(1, {QUrl(QStringLiteral("https://example.org/a.png"))}, &accepted);
        QVERIFY(!accepted);
        accepted = true;
        // One remote address among the URLs is enough to refuse the whole drop; the local picture
        // beside it is not added either.
        sendDrop(1, {QUrl::fromLocalFile(local), QUrl(QStringLiteral("https://example.org/a.png"))}, &accepted);
        QVERIFY(!accepted);
        // Leaves time for a drop handled late to show up, since a check made at once could pass
        // too early.
        QTest::qWait(50);
        QVERIFY(records(item).isEmpty());
        QCOMPARE(strip->slotFileName(1), QStringLiteral("nofo.png"));
    }

    void enlargeShowsViewerAndDestroysIt()
    {
        storeExisting(QStringLiteral("r.png"), 3, Qt::red);
        refill();
        QString title, caption, name;
        // Inside this test the name hides the fixture's picture() function.
        bool picture = false;
        ModalAnswerer::handle([&](QWidget *w) {
            auto *viewer = qobject_cast<TImageShowForm *>(w);
            if (!viewer) {
                w->close();
                return;
            }
            // The values are copied while the viewer is open, because it may be gone by the time
            // MenuItem9Click() returns.
            title = viewer->windowTitle();
            caption = viewer->GroupBox1->title();
            name = viewer->RxLabel1->text();
            picture = viewer->Image1->hasImage() && near(centre(viewer->Image1->image()), Qt::red);
            viewer->BTClose->click();
        });
        strip->setPopupSlot(3);
        strip->MenuItem9Click();
        QCOMPARE(title, QStringLiteral("Podgląd zdjęć"));
        QCOMPARE(caption, QStringLiteral("Zdjęcie nr: 3"));
        QCOMPARE(name, QStringLiteral("Rower górski"));
        QVERIFY(picture);
        // deleteLater() takes effect only when control is back in the event loop. Sending the
        // deferred deletes now lets the loop below see whether the viewer is really destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TImageShowForm *>(w));
    }

    void enlargeEndsOnUndecodablePhoto()
    {
        storeExisting(QStringLiteral("r.png"), 3, Qt::red);
        refill();
        // The file was spoilt after the strip showed it.
        QVERIFY(writeBytes(stored(QStringLiteral("r.png")), "nie obraz"));
        auto seen = ModalAnswerer::press(QMessageBox::Ok);
        strip->setPopupSlot(3);
        strip->MenuItem9Click();
        QVERIFY(seen->seen);
        QCOMPARE(seen->icon, QMessageBox::Critical);
        QVERIFY2(seen->text.contains(QStringLiteral("r.png")), qPrintable(seen->text));
        // The error must not leave a viewer behind, not even a hidden one: topLevelWidgets() lists
        // windows whether they are visible or not.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TImageShowForm *>(w));
    }
};

// Supplies main() with a QApplication, which the widgets need. The class has Q_OBJECT but is
// defined in a source file, so the moc output is included below for its slots to be found.
QTEST_MAIN(TestPhotoStrip)
#include "tst_photostrip.moc"
