// "Własność i status" on the real main window: what it stores and shows, what
// it refuses, the documents with their files, and an item's deletion.
#include "app/form1.h"
#include "core/paths.h"
#include "items/itemlistmodel.h"
#include "photos/photostrip.h"
#include "ownership/documentstore.h"
#include "ownership/wlasnoscform.h"
#include "storage/database.h"
#include "storage/marking.h"
#include "storage/ownership.h"
#include "ui/datefield.h"
#include "tests/support/failure.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/mainwindow.h"
#include "tests/support/progresswatch.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"
#include "widgets/datagrid/datagrid.h"

#include <QBuffer>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using db::ownership::Record;
using db::ownership::Status;
using testsupport::child;
using testsupport::ModalAnswerer;
using testsupport::SeenBox;
using testsupport::TempHome;

// Needed for the setUp column of refusals_data(), whose rows carry a function to run on the open
// dialog.
Q_DECLARE_METATYPE(std::function<void(TWlasnoscForm *)>)

namespace {

// The body goes into a comment line of the PDF, so that two documents of the same name still
// differ in their bytes and a test can tell which one was kept.
QByteArray pdfBytes(const QByteArray &body)
{
    return "%PDF-1.4\n% " + body + "\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
}

// Makes the missing folders on the way. A short write counts as failure, so a caller that verifies
// the result knows the whole file is there.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives a text of its own, so a comparison fails on it even where an
// empty file is expected.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The same size gives the same bytes, which lets a test make the picture again and compare it with
// the stored copy instead of keeping the original.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PDF of kLargeDocument bytes, mostly a hole, with a few written marks
// along it, so that a copy that drops or shifts a piece differs.
constexpr qint64 kLargeDocument = 256LL * 1024 * 1024;
// The 7 keeps the marks off round block boundaries: they fall at 16777223, 33554446 and so on, 14
// in all, before the loop's limit ends them.
constexpr qint64 kMarkEvery = 16LL * 1024 * 1024 + 7;

bool writeLargePdf(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // resize() gives the file its full length without writing the zeros in between and leaves the
    // position at 0, where the 9 bytes of the header go.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(kLargeDocument) || f.write("%PDF-1.4\n") != 9)
        return false;
    // Each mark names its own offset, so a piece copied to the wrong place cannot match. The loop
    // stops one step short of the end to leave the tail clear.
    for (qint64 at = kMarkEvery; at < kLargeDocument - kMarkEvery; at += kMarkEvery) {
        const QByteArray mark = "% znak " + QByteArray::number(at) + "\n";
        if (!f.seek(at) || f.write(mark) != mark.size())
            return false;
    }
    const QByteArray tail = "trailer << >>\n%%EOF\n";
    // Ends the tail exactly at the file's length, so %%EOF is the last thing in it and the size
    // stays at kLargeDocument.
    return f.seek(kLargeDocument - tail.size()) && f.write(tail) == tail.size();
}

// The two files hold the same bytes, compared a megabyte at a time.
bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!fa.atEnd()) {
        if (fa.read(kChunk) != fb.read(kChunk))
            return false;
    }
    return fb.atEnd();
}

// Reads through the program's own read connection. A query that fails or has no row gives -1,
// which no expected count equals. The value is taken before finish(), which then ends the
// statement so that it holds no read on the database open while the program writes.
int count(const QString &sql)
{
    QSqlQuery q(db::readConnection());
    if (!q.exec(sql) || !q.next())
        return -1;
    const int n = q.value(0).toInt();
    q.finish();
    return n;
}

// Hidden and system entries are included, so that a left-over part file or a broken link shows up.
// A folder that does not exist gives an empty list, the same as an empty one; tests that care
// check for the folder itself.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

template <typename T>
T *field(QWidget *dialog, const char *name)
{
    return testsupport::child<T>(dialog, name);
}

// Reddish pixels in the grid's name cell of a row: the mark of an item not in
// hand (red text, or a pale red one on the selection).
int redPixelsInRow(DataGrid *grid, int row)
{
    // Column 1 is the name cell. The row counts in the grid's own model, and the cell has to be in
    // view to be grabbed.
    const QRect rect = grid->visualRect(grid->model()->index(row, 1));
    const QImage image = grid->viewport()->grab(rect).toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red must lead both other colours by more than 40: a pale 255,200,200 leads by 55 and
            // counts, while black, white and grey have no lead at all.
            if (c.red() - c.green() > 40 && c.red() - c.blue() > 40)
                ++red;
        }
    }
    return red;
}

} // namespace

// Each test builds its own database, through startWith() except in the upgrade test, and starts
// the window from the fixture. Work on the dialog is done in functions handed to withDialog(). A
// QVERIFY that fails in such a function leaves that function and not the test, so results are
// often carried out in local variables and checked once the dialog is gone.
class TestWlasnoscForm : public testsupport::MainWindowFixture {
    Q_OBJECT

private:
    // Files to be chosen lie in a folder of their own, apart from the documents the program keeps;
    // name may contain a subfolder.
    QString source(const QString &name) const { return home->path() + QStringLiteral("/pliki/") + name; }

    // Opens the dialog for the current item through `how` and runs `act` on it
    // while it is open; the dialog must be closed by then.
    void withDialog(const std::function<void(TWlasnoscForm *)> &act,
                    const std::function<void()> &how = {})
    {
        bool ran = false;
        // Set before the dialog is opened, because ran is checked as soon as the opening call is
        // back. A window of another kind is closed, and ran stays false.
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<TWlasnoscForm *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            ran = true;
            act(dialog);
            // Reached with the dialog still open after a refused save, or when a check in act
            // failed. It is closed here so that it does not outlive the helper.
            if (dialog->isVisible()) {
                // Changed fields bring "Zapisać zmiany?": answered Nie.
                auto question = ModalAnswerer::press(QMessageBox::No);
                dialog->reject();
                // With nothing changed the question does not come, and the waiting answer is taken
                // back, or it would be left for a later box and fail allDone() below.
                if (!question->seen)
                    ModalAnswerer::reset();
            }
        });
        // Without how the dialog is opened by the menu action; a test of another way in passes its
        // own function.
        if (how)
            how();
        else
            QVERIFY(triggerAction("actionOwnership"));
        QVERIFY2(ran, "the dialog did not open");
        QVERIFY(ModalAnswerer::allDone());
    }

    // An invalid date turns into an empty text, so QDate() empties its field. The warranty date
    // and the other texts are left as they are, and a test that needs them sets or clears them
    // itself.
    void fill(TWlasnoscForm *d, const QDate &bought, const QString &price, Status status, const QDate &event)
    {
        field<QLineEdit>(d, "DataZakupu")->setText(bought.toString(Qt::ISODate));
        field<QLineEdit>(d, "Cena")->setText(price);
        auto *combo = field<QComboBox>(d, "Status");
        combo->setCurrentIndex(combo->findData(int(status)));
        field<QLineEdit>(d, "DataZdarzenia")->setText(event.toString(Qt::ISODate));
    }

    // Items count from 1 and grid rows from 0: Przedmiot 2, read back as item 2, is row 1. A test
    // calls this before it touches the form.
    void startWith(int items)
    {
        testsupport::TestData data;
        for (int i = 1; i <= items; ++i)
            data.items << testsupport::TestItem{QStringLiteral("Przedmiot %1").arg(i), QStringLiteral("SN-%1").arg(i), 1};
        QVERIFY(testsupport::makeDatabase(*home, data));
        QVERIFY(startWindow());
    }

    QLabel *statusLine() const { return child<QLabel>(form.get(), "LabelStatus"); }

    // Writes as another tool would, past the program's connections and the
    // table's checks.
    bool writeAsAnotherTool(const QString &sql)
    {
        bool ok = false;
        {
            // The connection and its query live in a block of their own, since removeDatabase()
            // must not be called while an object still uses the connection.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("anotherTool"));
            other.setDatabaseName(home->dbPath());
            if (other.open()) {
                QSqlQuery q(other);
                ok = q.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON")) && q.exec(sql);
            }
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("anotherTool"));
        return ok;
    }

    // A column of item 1's ownership row, "<NULL>" for NULL.
    QString storedColumn(const QString &column)
    {
        QSqlQuery q(db::readConnection());
        // Asks the table itself and not db::ownership::read(), so a test sees the stored text even
        // where the program cannot make sense of it. A missing row and a NULL column give
        // different texts: a refused save into an empty table leaves the first, an emptied field
        // the second.
        if (!q.exec(QStringLiteral("SELECT %1 FROM inw_wlasnosc WHERE data_id = 1").arg(column)) || !q.next())
            return QStringLiteral("<no row>");
        return q.value(0).isNull() ? QStringLiteral("<NULL>") : q.value(0).toString();
    }

private slots:
    // A database of an earlier version, with only the three tables, gains the
    // two new ones at the start and keeps its rows and its tables' texts.
    void olderDatabaseIsUpgradedAtStart()
    {
        testsupport::TestData data;
        data.items << testsupport::TestItem{QStringLiteral("Stary rower"), QStringLiteral("SR-1"), 1};
        data.photos << testsupport::TestPhoto{1, QStringLiteral("rower.jpg"), 3};
        QVERIFY(testsupport::makeDatabase(*home, data));
        // The tables are listed as they stand before the program has touched the file. The
        // connections opened for that are removed again, so that startWindow() begins as at a
        // normal start.
        db::configure(home->dbPath());
        db::openRead();
        const QStringList before = tables();
        db::removeConnections();
        QCOMPARE(before.size(), 4);

        QVERIFY(startWindow());
        const QStringList after = tables();
        // The old rows must come back word for word; the count below alone would miss a table that
        // was rebuilt with a different text.
        for (const QString &row : before)
            QVERIFY2(after.contains(row), qPrintable(row));
        // inw_wlasnosc, inw_dokumenty, inw_zdarzenia, inw_znakowanie
        QCOMPARE(after.size(), 8);
        QVERIFY(db::ownership::tablesPresent());
        QCOMPARE(memo(1)->toPlainText(), QStringLiteral("Stary rower"));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_images WHERE data_id = 1 AND filename = 'rower.jpg' "
                                      "AND image_order = 3")),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_rodzaj")), 26);
        QVERIFY(statusLine()->isHidden());
    }

    void everyFieldIsStoredAndShownAgain()
    {
        startWith(2);
        form->grid()->setCurrentSourceRow(1);
        QVERIFY(statusLine()->isHidden());
        // A quotation mark and an SQL statement in the text: it has to reach the column as data,
        // line break included, with inw_data left standing.
        const QString notes = QStringLiteral("Rama z grawerem.\nDrugi wiersz; '); DROP TABLE inw_data; --");
        withDialog([&](TWlasnoscForm *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Własność i status"));
            QCOMPARE(field<QComboBox>(d, "Status")->currentText(), QStringLiteral("w posiadaniu"));
            QCOMPARE(field<QLineEdit>(d, "Cena")->text(), QString());
            // Typed with a space between the thousands and a comma, 1 299,99 is to be stored as
            // 129999 grosze.
            fill(d, QDate(2024, 5, 17), QStringLiteral("1 299,99"), Status::Stolen, QDate(2026, 11, 3));
            field<QLineEdit>(d, "Sklep")->setText(QStringLiteral("Sklep „Rowerek”"));
            field<QLineEdit>(d, "GwarancjaDo")->setText(QStringLiteral("17.05.2026"));
            field<QLineEdit>(d, "NumerSprawy")->setText(QStringLiteral("RSD-123/26"));
            field<QPlainTextEdit>(d, "Uwagi")->setPlainText(notes);
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
            QVERIFY(!d->isVisible());
        });
        Record expected;
        expected.purchaseDate = QDate(2024, 5, 17);
        expected.priceGrosze = 129999;
        expected.seller = QStringLiteral("Sklep „Rowerek”");
        expected.warrantyUntil = QDate(2026, 5, 17);
        expected.status = Status::Stolen;
        expected.eventDate = QDate(2026, 11, 3);
        expected.caseNumber = QStringLiteral("RSD-123/26");
        expected.notes = notes;
        // The whole records are compared, so a field that was not meant to change counts too. Item
        // 1, never written, must still read as the default record, which shows that the save went
        // to the current item.
        QVERIFY(db::ownership::read(2) == expected);
        QVERIFY(db::ownership::read(1) == Record{});

        // The panel and the grid show it at once.
        QVERIFY(statusLine()->isVisible());
        QCOMPARE(statusLine()->text(), QStringLiteral("SKRADZIONY 2026-11-03, sprawa RSD-123/26"));
        QVERIFY(redPixelsInRow(form->grid(), 1) > 0);
        QCOMPARE(redPixelsInRow(form->grid(), 0), 0);
        form->grid()->setCurrentSourceRow(0);
        QVERIFY(statusLine()->isHidden());
        form->grid()->setCurrentSourceRow(1);
        QVERIFY(statusLine()->isVisible());

        // Shown again as stored, also after a restart; Anuluj stores nothing.
        form.reset();
        // The window goes first, as it uses the connections; with both gone, what is shown next
        // can come from the file alone.
        db::removeConnections();
        QVERIFY(startWindow());
        form->grid()->setCurrentSourceRow(1);
        QCOMPARE(statusLine()->text(), QStringLiteral("SKRADZIONY 2026-11-03, sprawa RSD-123/26"));
        withDialog([&](TWlasnoscForm *d) {
            QCOMPARE(field<QLineEdit>(d, "DataZakupu")->text(), QStringLiteral("2024-05-17"));
            QCOMPARE(field<QLineEdit>(d, "Cena")->text(), QStringLiteral("1 299,99"));
            QCOMPARE(field<QLineEdit>(d, "Sklep")->text(), QStringLiteral("Sklep „Rowerek”"));
            QCOMPARE(field<QLineEdit>(d, "GwarancjaDo")->text(), QStringLiteral("2026-05-17"));
            QCOMPARE(field<QComboBox>(d, "Status")->currentText(), QStringLiteral("skradziony"));
            QCOMPARE(field<QLineEdit>(d, "DataZdarzenia")->text(), QStringLiteral("2026-11-03"));
            QCOMPARE(field<QLineEdit>(d, "NumerSprawy")->text(), QStringLiteral("RSD-123/26"));
            QCOMPARE(field<QPlainTextEdit>(d, "Uwagi")->toPlainText(), notes);
            field<QLineEdit>(d, "Cena")->setText(QStringLiteral("5"));
            // The changed price makes Anuluj ask first; Nie drops the 5, and the check after the
            // dialog finds 129999 still stored.
            auto question = ModalAnswerer::press(QMessageBox::No);
            QTest::mouseClick(field<QPushButton>(d, "Anuluj"), Qt::LeftButton);
            QVERIFY(question->seen);
            QVERIFY(!d->isVisible());
        });
        QCOMPARE(db::ownership::read(2).priceGrosze, std::optional<qint64>(129999));

        // Back in hand, every field emptied: nothing marked, no line.
        withDialog([&](TWlasnoscForm *d) {
            // fill() resets the two dates, the price and the status; the warranty date is emptied
            // through its own button and the remaining texts one by one.
            fill(d, QDate(), QString(), Status::InHands, QDate());
            field<QToolButton>(d, "WyczyscGwarancjaDo")->click();
            field<QLineEdit>(d, "Sklep")->clear();
            field<QLineEdit>(d, "NumerSprawy")->clear();
            field<QPlainTextEdit>(d, "Uwagi")->clear();
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
        });
        QVERIFY(db::ownership::read(2) == Record{});
        QVERIFY(statusLine()->isHidden());
        QCOMPARE(redPixelsInRow(form->grid(), 1), 0);
    }

    // The marking part: stored with the record, shown again, a bad date refused.
    void markingIsStoredAndShownAgain()
    {
        startWith(2);
        form->grid()->setCurrentSourceRow(1);
        const QString marks = QStringLiteral("rysa na ramie\nnaklejka „Kross”");
        withDialog([&](TWlasnoscForm *d) {
            QCOMPARE(field<QLineEdit>(d, "EditKodZnakowania")->text(), QString());
            // The spaces around the code are not part of it: the stored value checked below has
            // none.
            field<QLineEdit>(d, "EditKodZnakowania")->setText(QStringLiteral("  KRK-0042-DNA "));
            auto *method = field<QComboBox>(d, "ComboMetoda");
            method->setCurrentIndex(method->findText(QStringLiteral("syntetyczne DNA")));
            field<QLineEdit>(d, "EditMiejsceZnakowania")->setText(QStringLiteral("pod siodełkiem"));
            field<QLineEdit>(d, "EditRejestr")->setText(QStringLiteral("Straż Miejska"));
            field<QPlainTextEdit>(d, "MemoZnakiSzczegolne")->setPlainText(marks);
            // The right form but no such day. The save is refused with the text quoted and the
            // dialog stays open with the rest as typed, so that mending the date is enough for the
            // second save.
            field<QLineEdit>(d, "EditDataZnakowania")->setText(QStringLiteral("2025-02-30"));
            auto box = ModalAnswerer::press(QMessageBox::Ok);
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
            QVERIFY(box->seen);
            QVERIFY2(box->text.contains(QStringLiteral("2025-02-30")), qPrintable(box->text));
            QVERIFY(d->isVisible());
            field<QLineEdit>(d, "EditDataZnakowania")->setText(QStringLiteral("2025-02-28"));
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
            QVERIFY(!d->isVisible());
        });
        const db::marking::Record stored = db::marking::read(2);
        QCOMPARE(stored.code, QStringLiteral("KRK-0042-DNA"));
        QCOMPARE(stored.method, int(db::marking::Method::SyntheticDna));
        QCOMPARE(stored.place, QStringLiteral("pod siodełkiem"));
        QCOMPARE(stored.date, QDate(2025, 2, 28));
        QCOMPARE(stored.registry, QStringLiteral("Straż Miejska"));
        QCOMPARE(stored.marks, marks);
        QVERIFY(db::marking::read(1).isEmpty());
        withDialog([&](TWlasnoscForm *d) {
            QCOMPARE(field<QLineEdit>(d, "EditKodZnakowania")->text(), QStringLiteral("KRK-0042-DNA"));
            QCOMPARE(field<QComboBox>(d, "ComboMetoda")->currentText(), QStringLiteral("syntetyczne DNA"));
            QCOMPARE(field<QLineEdit>(d, "EditDataZnakowania")->text(), QStringLiteral("2025-02-28"));
            QCOMPARE(field<QPlainTextEdit>(d, "MemoZnakiSzczegolne")->toPlainText(), marks);
            // Emptied: no row is kept.
            field<QLineEdit>(d, "EditKodZnakowania")->clear();
            // Entry 0 stands for no method; with it and the texts emptied the record reads as
            // empty.
            field<QComboBox>(d, "ComboMetoda")->setCurrentIndex(0);
            field<QLineEdit>(d, "EditMiejsceZnakowania")->clear();
            field<QLineEdit>(d, "EditDataZnakowania")->clear();
            field<QLineEdit>(d, "EditRejestr")->clear();
            field<QPlainTextEdit>(d, "MemoZnakiSzczegolne")->clear();
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
        });
        QVERIFY(db::marking::read(2).isEmpty());
    }

    // Prices are stored in whole grosze. One decimal counts as tens of grosze, so 12 000,5 becomes
    // 12000 x 100 + 50 = 1200050, and 0 is a price of its own, not an empty field.
    void priceTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("grosze");
        QTest::newRow("point") << "1299.99" << qint64(129999);
        QTest::newRow("comma, no-break space, zł") << "12\u00a0000,5 zł" << qint64(1200050);
        QTest::newRow("zero") << "0" << qint64(0);
        // 0.29 is 0.28999… as a double; grosze are never rounded through one.
        QTest::newRow("not through a double") << "0,29" << qint64(29);
    }

    void priceTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, grosze);
        startWith(1);
        withDialog([&](TWlasnoscForm *d) {
            field<QLineEdit>(d, "Cena")->setText(text);
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
            QVERIFY(!d->isVisible());
        });
        // Compared as an optional, so a price of 0 and no price at all do not pass for each other.
        QCOMPARE(db::ownership::read(1).priceGrosze, std::optional<qint64>(grosze));
    }

    // Each row fills the dialog so that one rule is broken and the others hold, which ties the
    // message and the focused field to that rule.
    void refusals_data()
    {
        QTest::addColumn<std::function<void(TWlasnoscForm *)>>("setUp");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString notPrice = QStringLiteral("Podaj cenę jako kwotę w złotych nie mniejszą od zera, np. 1 299,99 (albo zostaw pole puste).");
        auto price = [this](const QString &text) {
            // The text is captured by value because the function runs in refusals(), long after
            // this call has ended; this is needed for fill().
            return std::function<void(TWlasnoscForm *)>([this, text](TWlasnoscForm *d) {
                fill(d, QDate(2024, 1, 1), text, Status::InHands, QDate());
            });
        };
        QTest::newRow("letters") << price(QStringLiteral("tysiąc")) << notPrice << "Cena";
        QTest::newRow("negative") << price(QStringLiteral("-5,00")) << notPrice << "Cena";
        QTest::newRow("three decimals") << price(QStringLiteral("1,999")) << notPrice << "Cena";
        // One grosz over the limit, the smallest amount that is too large.
        QTest::newRow("too large") << price(QStringLiteral("100000000000,01"))
                                   << QStringLiteral("Cena nie może przekraczać 100 000 000 000,00 zł.") << "Cena";
        QTest::newRow("event before purchase")
            << std::function<void(TWlasnoscForm *)>([this](TWlasnoscForm *d) {
                   fill(d, QDate(2024, 3, 2), QStringLiteral("10"), Status::Lost, QDate(2024, 3, 1));
               })
            << QStringLiteral("Data zdarzenia nie może być wcześniejsza niż data zakupu.") << "DataZdarzenia";
        QTest::newRow("stolen without a date")
            << std::function<void(TWlasnoscForm *)>([this](TWlasnoscForm *d) {
                   fill(d, QDate(2024, 3, 2), QStringLiteral("10"), Status::Stolen, QDate());
               })
            << QStringLiteral("Podaj datę zdarzenia dla statusu „skradziony”.") << "DataZdarzenia";
        QTest::newRow("given away without a date")
            << std::function<void(TWlasnoscForm *)>([this](TWlasnoscForm *d) {
                   fill(d, QDate(), QString(), Status::Parted, QDate());
               })
            << QStringLiteral("Podaj datę zdarzenia dla statusu „sprzedany / oddany”.") << "DataZdarzenia";
    }

    // A date typed, picked or emptied, as it is stored; what cannot be read
    // and a future date where none can be are refused with the focus there.
    void dateInputs_data()
    {
        // Dates are accepted in two written forms and stored in one, RRRR-MM-DD. A refused save
        // must leave the table as it was: no row where there was none, the earlier date where
        // before had put one.
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("before");  // stored in the row first; empty: no row
        QTest::addColumn<bool>("emptyFirst"); // ✕ before typing
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stored");  // the column afterwards
        QTest::addColumn<QString>("message"); // the refusal; empty when stored
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
        const QString unreadable = QStringLiteral("Nie można odczytać daty „%1” w polu „%2”. Wpisz datę jako RRRR-MM-DD "
                                                  "albo DD.MM.RRRR, wybierz ją z kalendarza albo zostaw pole puste.");
        const int inHands = int(Status::InHands), stolen = int(Status::Stolen);
        QTest::newRow("RRRR-MM-DD into an empty field")
            << "DataZakupu"
            << "" << false << "2024-05-10" << inHands << "2024-05-10"
            << "";
        QTest::newRow("DD.MM.RRRR") << "DataZakupu"
                                    << "" << false << "10.05.2024" << inHands << "2024-05-10"
                                    << "";
        QTest::newRow("one-digit day and month") << "GwarancjaDo"
                                                 << "" << false << "5.1.2027" << inHands << "2027-01-05"
                                                 << "";
        QTest::newRow("✕, then typing") << "DataZakupu"
                                        << "2020-02-02" << true << "2024-05-10" << inHands << "2024-05-10"
                                        << "";
        QTest::newRow("✕ alone") << "DataZakupu"
                                 << "2020-02-02" << true << "" << inHands << "<NULL>"
                                 << "";
        QTest::newRow("a month 13") << "DataZakupu"
                                    << "" << false << "2024-13-01" << inHands << "<no row>"
                                    << unreadable.arg("2024-13-01", "Data zakupu");
        QTest::newRow("words") << "GwarancjaDo"
                               << "2020-02-02" << true << "za rok" << inHands << "2020-02-02"
                               << unreadable.arg("za rok", "Gwarancja do");
        // Today and tomorrow mark the border: an event dated today is taken and one dated tomorrow
        // refused, as a purchase is too, while a warranty may run on.
        QTest::newRow("theft today") << "DataZdarzenia"
                                     << "" << false << today << stolen << today << "";
        QTest::newRow("theft tomorrow") << "DataZdarzenia"
                                        << "" << false << tomorrow << stolen << "<no row>"
                                        << QStringLiteral("Data zdarzenia nie może być późniejsza niż dzisiejsza (%1).").arg(today);
        QTest::newRow("purchase tomorrow") << "DataZakupu"
                                           << "" << false << tomorrow << inHands << "<no row>"
                                           << QStringLiteral("Data zakupu nie może być późniejsza niż dzisiejsza (%1).").arg(today);
        QTest::newRow("warranty until a future day") << "GwarancjaDo"
                                                     << "" << false << tomorrow << inHands << tomorrow << "";
    }

    void dateInputs()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, before);
        QFETCH(bool, emptyFirst);
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        const QMap<QString, QString> columns = {{QStringLiteral("DataZakupu"), QStringLiteral("data_zakupu")},
                                                {QStringLiteral("GwarancjaDo"), QStringLiteral("gwarancja_do")},
                                                {QStringLiteral("DataZdarzenia"), QStringLiteral("data_zdarzenia")}};
        startWith(1);
        if (!before.isEmpty())
            QVERIFY(writeAsAnotherTool(QStringLiteral("INSERT INTO inw_wlasnosc (data_id, %1) VALUES (1, '%2')")
                                           .arg(columns.value(fieldName), before)));
        std::shared_ptr<SeenBox> box;
        QString focused;
        bool closed = false;
        withDialog([&](TWlasnoscForm *d) {
            auto *edit = field<QLineEdit>(d, qPrintable(fieldName));
            QCOMPARE(edit->text(), before);
            if (emptyFirst)
                QTest::mouseClick(field<QToolButton>(d, qPrintable(QStringLiteral("Wyczysc") + fieldName)), Qt::LeftButton);
            QCOMPARE(edit->text(), emptyFirst ? QString() : before);
            edit->setFocus();
            // The typed characters are added to what the field holds, so a row that starts with a
            // date has to empty it first. Afterwards the text must be as typed, not rewritten on
            // the way.
            QTest::keyClicks(edit, typed);
            QCOMPARE(edit->text(), typed);
            auto *combo = field<QComboBox>(d, "Status");
            combo->setCurrentIndex(combo->findData(status));
            // Tab leaves a date field, read or not.
            QTest::keyClick(edit, Qt::Key_Tab);
            QVERIFY(!edit->hasFocus());
            // An answer is prepared where a refusal is expected; an unused one would be left
            // waiting after a good save.
            if (!message.isEmpty())
                box = ModalAnswerer::press(QMessageBox::Ok);
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
            // Noted here because withDialog() closes a dialog that is still open, after which
            // neither can be told.
            closed = !d->isVisible();
            focused = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        });
        QCOMPARE(storedColumn(columns.value(fieldName)), stored);
        if (message.isEmpty()) {
            QVERIFY(closed);
            return;
        }
        QVERIFY(!closed);
        QVERIFY(box->seen);
        QCOMPARE(box->text, message);
        QCOMPARE(focused, fieldName);
    }

    // The calendar opens at the field's date, or at today's month in an
    // empty field; a day picked there is the field's date.
    void calendarOpensAtTheDateOrToday()
    {
        startWith(1);
        withDialog([&](TWlasnoscForm *d) {
            auto *empty = d->findChild<nalu::DateField *>(QStringLiteral("DataZakupu"));
            QVERIFY(empty);
            // The calendar's buttons are found by Kalendarz followed by the field's name, the ✕
            // buttons by Wyczysc in the same way.
            QTest::mouseClick(field<QToolButton>(d, "KalendarzDataZakupu"), Qt::LeftButton);
            QVERIFY(empty->calendar()->isVisible());
            QCOMPARE(empty->calendar()->yearShown(), QDate::currentDate().year());
            QCOMPARE(empty->calendar()->monthShown(), QDate::currentDate().month());
            // Escape goes to the window the calendar stands in and closes it without a choice;
            // data_zakupu is NULL at the end, so opening alone sets no date.
            QTest::keyClick(empty->calendar()->window(), Qt::Key_Escape);

            auto *set = d->findChild<nalu::DateField *>(QStringLiteral("GwarancjaDo"));
            set->setText(QStringLiteral("10.05.2024"));
            QTest::mouseClick(field<QToolButton>(d, "KalendarzGwarancjaDo"), Qt::LeftButton);
            QCOMPARE(set->calendar()->yearShown(), 2024);
            QCOMPARE(set->calendar()->monthShown(), 5);
            // Sends the calendar's own signal for a clicked day, which spares the test finding
            // that day's cell on the screen.
            emit set->calendar()->clicked(QDate(2024, 5, 20));
            QVERIFY(!set->calendar()->isVisible());
            QCOMPARE(set->text(), QStringLiteral("2024-05-20"));
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
            QVERIFY(!d->isVisible());
        });
        QCOMPARE(storedColumn(QStringLiteral("gwarancja_do")), QStringLiteral("2024-05-20"));
        QCOMPARE(storedColumn(QStringLiteral("data_zakupu")), QStringLiteral("<NULL>"));
    }

    // Values another tool wrote that the dialog cannot read are shown as
    // they are, marked, and written back unchanged while their field is left
    // alone; a field the user changes stores what was typed.
    void valuesItCannotReadAreKept_data()
    {
        QTest::addColumn<QString>("change"); // the field changed, or "Sklep" only
        QTest::newRow("another field changed") << "Sklep";
        QTest::newRow("the odd date retyped") << "DataZakupu";
        QTest::newRow("another status chosen") << "Status";
    }

    void valuesItCannotReadAreKept()
    {
        QFETCH(QString, change);
        startWith(1);
        // Four values the program would not write itself: a date without leading zeros, one in the
        // other written form, an unknown status and a word. The form 31.12.2025 is fine when
        // typed, yet as a stored value it counts as unreadable and is kept.
        QVERIFY(writeAsAnotherTool(QStringLiteral(
            "INSERT INTO inw_wlasnosc (data_id, data_zakupu, gwarancja_do, status, data_zdarzenia, sklep) "
            "VALUES (1, '2024-1-5', '31.12.2025', 7, 'wczoraj', 'Stary sklep')")));
        withDialog([&](TWlasnoscForm *d) {
            for (const char *name : {"DataZakupu", "GwarancjaDo", "DataZdarzenia"}) {
                auto *date = d->findChild<nalu::DateField *>(QString::fromLatin1(name));
                QVERIFY(date->keptMark()->isVisible());
                QVERIFY(date->toolTip().contains(date->text()));
            }
            QCOMPARE(field<QLineEdit>(d, "DataZakupu")->text(), QStringLiteral("2024-1-5"));
            QCOMPARE(field<QLineEdit>(d, "GwarancjaDo")->text(), QStringLiteral("31.12.2025"));
            QCOMPARE(field<QLineEdit>(d, "DataZdarzenia")->text(), QStringLiteral("wczoraj"));
            auto *combo = field<QComboBox>(d, "Status");
            // An unknown status gets an entry of its own that carries the code as its data, so
            // saving can write 7 back.
            QCOMPARE(combo->currentText(), QStringLiteral("nieznany (kod 7)"));
            QCOMPARE(combo->currentData().toInt(), 7);
            // Changed in each of the three cases, so that there is a save to test even when the
            // odd values are left alone.
            field<QLineEdit>(d, "Sklep")->setText(QStringLiteral("Nowy sklep"));
            if (change == QLatin1String("DataZakupu")) {
                // The same day, typed by the user this time: the mark goes and the column is
                // written as 2024-01-05, where an untouched field would have kept 2024-1-5.
                field<QLineEdit>(d, "DataZakupu")->setText(QStringLiteral("5.1.2024"));
                QVERIFY(!d->findChild<nalu::DateField *>(QStringLiteral("DataZakupu"))->keptMark()->isVisible());
            } else if (change == QLatin1String("Status")) {
                combo->setCurrentIndex(combo->findData(int(Status::Lost)));
                // The new status comes with a date that can be read in place of the word.
                field<QLineEdit>(d, "DataZdarzenia")->setText(QStringLiteral("2025-06-01"));
            }
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
            QVERIFY(!d->isVisible());
        });
        QCOMPARE(storedColumn(QStringLiteral("sklep")), QStringLiteral("Nowy sklep"));
        QCOMPARE(storedColumn(QStringLiteral("data_zakupu")),
                 change == QLatin1String("DataZakupu") ? QStringLiteral("2024-01-05") : QStringLiteral("2024-1-5"));
        QCOMPARE(storedColumn(QStringLiteral("gwarancja_do")), QStringLiteral("31.12.2025"));
        QCOMPARE(storedColumn(QStringLiteral("status")), change == QLatin1String("Status") ? QStringLiteral("2") : QStringLiteral("7"));
        QCOMPARE(storedColumn(QStringLiteral("data_zdarzenia")),
                 change == QLatin1String("Status") ? QStringLiteral("2025-06-01") : QStringLiteral("wczoraj"));
    }

    // Escape, Anuluj and the close box ask before dropping changed fields:
    // Tak stores them, Nie drops them, Anuluj keeps the dialog open.
    void closingWithChangesAsks_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("changed");
        // Three ways of closing by four situations make twelve rows. In the last one no question
        // is expected, so its answer of 0 is not used.
        for (const char *way : {"Escape", "Anuluj", "close box"}) {
            QTest::addRow("%s, Tak", way) << way << int(QMessageBox::Yes) << true;
            QTest::addRow("%s, Nie", way) << way << int(QMessageBox::No) << true;
            QTest::addRow("%s, Anuluj", way) << way << int(QMessageBox::Cancel) << true;
            QTest::addRow("%s, nothing changed", way) << way << 0 << false;
        }
    }

    void closingWithChangesAsks()
    {
        QFETCH(QString, way);
        QFETCH(int, answer);
        QFETCH(bool, changed);
        startWith(1);
        std::shared_ptr<SeenBox> question;
        bool open = false;
        withDialog([&](TWlasnoscForm *d) {
            if (changed)
                field<QLineEdit>(d, "DataZakupu")->setText(QStringLiteral("10.05.2024"));
            // With nothing changed an answer waits all the same, so that a question asked by
            // mistake is recorded and answered; it is taken back further down when none came.
            question = ModalAnswerer::press(QMessageBox::StandardButton(changed ? answer : QMessageBox::No));
            if (way == QLatin1String("Escape"))
                QTest::keyClick(d, Qt::Key_Escape);
            else if (way == QLatin1String("Anuluj"))
                QTest::mouseClick(field<QPushButton>(d, "Anuluj"), Qt::LeftButton);
            else
                d->close();
            open = d->isVisible();
            if (!question->seen)
                ModalAnswerer::reset();
            // After Anuluj the dialog is still open. Emptying the field puts it back to what it
            // showed at the start, so withDialog() can close it without another question.
            if (open)
                field<QLineEdit>(d, "DataZakupu")->clear();
        });
        QCOMPARE(question->seen, changed);
        if (changed) {
            QCOMPARE(question->text, QStringLiteral("Zapisać zmiany?"));
            QCOMPARE(question->buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        }
        QCOMPARE(open, changed && answer == QMessageBox::Cancel);
        // Only Tak stores the date, typed as 10.05.2024 and kept as 2024-05-10. The other answers
        // leave no row at all, not even an empty one.
        QCOMPARE(storedColumn(QStringLiteral("data_zakupu")),
                 changed && answer == QMessageBox::Yes ? QStringLiteral("2024-05-10") : QStringLiteral("<no row>"));
    }

    // The marking part counts as a field of the dialog: a changed code is not
    // dropped without the question.
    void closingWithAChangedMarkingAsks()
    {
        startWith(1);
        std::shared_ptr<SeenBox> question;
        // Starts as true, so the last check fails if the function on the dialog stops early.
        bool open = true;
        withDialog([&](TWlasnoscForm *d) {
            field<QLineEdit>(d, "EditKodZnakowania")->setText(QStringLiteral("PL-KR-0042"));
            question = ModalAnswerer::press(QMessageBox::No);
            QTest::keyClick(d, Qt::Key_Escape);
            open = d->isVisible();
            if (!question->seen)
                ModalAnswerer::reset();
        });
        QVERIFY(question->seen);
        QCOMPARE(question->text, QStringLiteral("Zapisać zmiany?"));
        QVERIFY(!open);
    }

    void refusals()
    {
        QFETCH(std::function<void(TWlasnoscForm *)>, setUp);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        startWith(1);
        std::shared_ptr<SeenBox> box;
        QString focused;
        withDialog([&](TWlasnoscForm *d) {
            setUp(d);
            // The focus starts elsewhere, so that the check has to put it there.
            field<QLineEdit>(d, "Sklep")->setFocus();
            box = ModalAnswerer::press(QMessageBox::Ok);
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
            QVERIFY(box->seen);
            QVERIFY(d->isVisible());
            focused = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        });
        QCOMPARE(box->text, message);
        QCOMPARE(box->title, QStringLiteral("Błąd"));
        QCOMPARE(box->icon, QMessageBox::Warning);
        QCOMPARE(focused, focus);
        QVERIFY(db::ownership::read(1) == Record{});
        // Counting the rows shows more than the comparison before it: a row of empty values could
        // also read as the default record.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_wlasnosc")), 0);
    }

    void openedFromEveryPlace()
    {
        startWith(2);
        auto *popup = child<QMenu>(form.get(), "PopupMenu2");
        auto *menu = child<QMenu>(form.get(), "menuPrzedmiot");
        // The popup menu and the item menu hold the very same action, so opening the dialog once
        // through the action covers both.
        QVERIFY(popup->actions().contains(action("actionOwnership")));
        QVERIFY(menu->actions().contains(action("actionOwnership")));

        form->grid()->setCurrentSourceRow(0);
        withDialog([&](TWlasnoscForm *d) {
            QCOMPARE(child<QLabel>(d, "LabelPrzedmiot")->text(), QStringLiteral("Przedmiot 1"));
            fill(d, QDate(), QString(), Status::Lost, QDate(2026, 1, 5));
            QTest::mouseClick(field<QPushButton>(d, "Zapisz"), Qt::LeftButton);
        });
        // No case number was given, and the line ends after the date, without the part about the
        // case.
        QCOMPARE(statusLine()->text(), QStringLiteral("ZGUBIONY 2026-01-05"));
        // A double click on the panel's line opens it for the item shown.
        withDialog([&](TWlasnoscForm *d) { QCOMPARE(child<QLabel>(d, "LabelPrzedmiot")->text(), QStringLiteral("Przedmiot 1")); },
                   [&] { QTest::mouseDClick(statusLine(), Qt::LeftButton); });
        // Nothing current: the usual refusal, no dialog.
        edit(1)->setText(QStringLiteral("nic takiego"));
        QCOMPARE(form->listModel()->rowCount(), 0);
        // withDialog() would insist on the dialog, so the box is awaited here directly.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(triggerAction("actionOwnership"));
        QVERIFY(box->seen);
        QCOMPARE(box->text, QStringLiteral("Brak zaznaczonego rekordu."));
    }

    // The document is looked for where the user keeps files, whatever
    // folder the program was started from.
    void documentDialogStartsInDocumentsOrHome_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("no Documents") << false;
        QTest::newRow("Documents") << true;
    }

    void documentDialogStartsInDocumentsOrHome()
    {
        QFETCH(bool, documents);
        startWith(1);
        testsupport::FileDialogStart start(documents, home->fotoDir());
        QVERIFY(start.ready());
        withDialog([&](TWlasnoscForm *d) {
            start.answerNextDialog();
            QTest::mouseClick(field<QPushButton>(d, "DodajDokument"), Qt::LeftButton);
        });
        QCOMPARE(start.shown(), start.expected());
    }

    void documentsAreAddedOpenedAndRemoved()
    {
        startWith(2);
        QVERIFY(writeBytes(source(QStringLiteral("paragon.pdf")), pdfBytes("pierwszy")));
        // A different file of the same name, from another folder: it must be kept beside the first
        // under a numbered name.
        QVERIFY(writeBytes(source(QStringLiteral("inny/paragon.pdf")), pdfBytes("drugi")));
        QVERIFY(writeBytes(source(QStringLiteral("karta.png")), pngBytes(40, 30)));
        QVERIFY(writeBytes(source(QStringLiteral("notatki.pdf")), "to nie jest PDF"));
        QVERIFY(writeBytes(source(QStringLiteral("ucięty.pdf")), pdfBytes("x").left(20)));
        const QString folder = nalu::itemDocumentDir(1);
        QList<QUrl> opened;
        withDialog([&](TWlasnoscForm *d) {
            QString next;
            // Takes the place of the file dialog. next is captured by reference, so setting it
            // before a click decides the file that click adds.
            d->setFileChooser([&] { return next; });
            // Takes the place of the desktop's opener: it notes the URL and reports success, and
            // no outside program is started.
            d->setOpener([&](const QUrl &url) {
                opened << url;
                return true;
            });
            auto *list = field<QListWidget>(d, "Dokumenty");
            auto *add = field<QPushButton>(d, "DodajDokument");
            for (const char *name : {"paragon.pdf", "inny/paragon.pdf", "karta.png"}) {
                next = source(QString::fromUtf8(name));
                QTest::mouseClick(add, Qt::LeftButton);
            }
            QCOMPARE(list->count(), 3);
            QCOMPARE(list->item(1)->text(), QStringLiteral("paragon (2).pdf"));
            // The last one added is selected.
            QCOMPARE(list->currentRow(), 2);
            // The first has no PDF header, the second is cut off before %%EOF. The box names the
            // file without its folder.
            for (const char *name : {"notatki.pdf", "ucięty.pdf"}) {
                next = source(QString::fromUtf8(name));
                auto box = ModalAnswerer::press(QMessageBox::Ok);
                QTest::mouseClick(add, Qt::LeftButton);
                QVERIFY(box->seen);
                QCOMPARE(box->text, ownership::notDocumentText(QString::fromUtf8(name)));
            }
            // Cancelled choice: nothing happens.
            next.clear();
            QTest::mouseClick(add, Qt::LeftButton);
            QCOMPARE(list->count(), 3);

            list->setCurrentRow(1);
            QTest::mouseClick(field<QPushButton>(d, "OtworzDokument"), Qt::LeftButton);
            // What is handed on is the kept copy in the item's folder, not the file that was
            // chosen.
            QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folder + QStringLiteral("/paragon (2).pdf"))});

            // Nie keeps it; Tak removes record and file.
            list->setCurrentRow(0);
            auto no = ModalAnswerer::press(QMessageBox::No);
            QTest::mouseClick(field<QPushButton>(d, "UsunDokument"), Qt::LeftButton);
            QCOMPARE(no->text, QStringLiteral("Usunąć dokument paragon.pdf?"));
            QCOMPARE(list->count(), 3);
            ModalAnswerer::press(QMessageBox::Yes);
            QTest::mouseClick(field<QPushButton>(d, "UsunDokument"), Qt::LeftButton);
            QCOMPARE(list->count(), 2);
            // The numbered copy moves up to row 0 and keeps its name, although paragon.pdf is free
            // again.
            QCOMPARE(list->item(0)->text(), QStringLiteral("paragon (2).pdf"));
            QTest::mouseClick(field<QPushButton>(d, "Anuluj"), Qt::LeftButton);
        });
        // Documents are kept at once, without "Zapisz".
        QCOMPARE(folderEntries(folder), (QStringList{"karta.png", "paragon (2).pdf"}));
        // The bytes show that the numbered copy is the second source and that the removal took the
        // first.
        QCOMPARE(readBytes(folder + QStringLiteral("/paragon (2).pdf")), pdfBytes("drugi"));
        QCOMPARE(readBytes(folder + QStringLiteral("/karta.png")), pngBytes(40, 30));
        const QVector<db::ownership::Document> docs = db::ownership::documents(1);
        QCOMPARE(docs.size(), 2);
        QVERIFY(db::ownership::documents(2).isEmpty());
        QVERIFY(!QFileInfo::exists(nalu::itemDocumentDir(2)));

        // A file gone from the folder is said so, and not handed on.
        QVERIFY(QFile::remove(folder + QStringLiteral("/karta.png")));
        opened.clear();
        // A new dialog does not know the earlier opener, so it is set again. Row 1 is karta.png,
        // since documents are listed in the order they were added.
        withDialog([&](TWlasnoscForm *d) {
            d->setOpener([&](const QUrl &url) {
                opened << url;
                return true;
            });
            field<QListWidget>(d, "Dokumenty")->setCurrentRow(1);
            auto box = ModalAnswerer::press(QMessageBox::Ok);
            QTest::mouseClick(field<QPushButton>(d, "OtworzDokument"), Qt::LeftButton);
            QCOMPARE(box->text, QStringLiteral("Brak pliku: ") + folder + QStringLiteral("/karta.png"));
        });
        QVERIFY(opened.isEmpty());
    }

    // A record naming a path is never followed: not opened, and its removal
    // takes the record only.
    void recordNamesStayInTheFolder()
    {
        startWith(1);
        const QString outside = home->path() + QStringLiteral("/cenne.pdf");
        QVERIFY(writeBytes(outside, pdfBytes("cenne")));
        // Put in through the database layer, since a document added in the dialog is named after
        // the chosen file and could not be called this.
        db::ownership::addDocument(1, QStringLiteral("../../cenne.pdf"));
        bool opened = false;
        withDialog([&](TWlasnoscForm *d) {
            // An assignment, not a comparison: it notes the call and returns true to the dialog.
            d->setOpener([&](const QUrl &) { return opened = true; });
            auto box = ModalAnswerer::press(QMessageBox::Ok);
            QTest::mouseClick(field<QPushButton>(d, "OtworzDokument"), Qt::LeftButton);
            QVERIFY(box->seen);
            // Removal is still allowed, so that such a record can be got rid of; the bytes checked
            // at the end show that the file was left alone.
            ModalAnswerer::press(QMessageBox::Yes);
            QTest::mouseClick(field<QPushButton>(d, "UsunDokument"), Qt::LeftButton);
            QCOMPARE(field<QListWidget>(d, "Dokumenty")->count(), 0);
        });
        QVERIFY(!opened);
        QCOMPARE(readBytes(outside), pdfBytes("cenne"));
    }

    // As for photos: a copy that fails leaves no record, a record that fails
    // leaves no file.
    void failedStepsLeaveNothingClaimed()
    {
        startWith(1);
        // Over 200000 bytes against the limit of 50000 set below, so the copy begins and fails
        // part of the way.
        const QByteArray big = pdfBytes(QByteArray(200000, 'x'));
        QVERIFY(writeBytes(source(QStringLiteral("faktura.pdf")), big));
        const QString folder = nalu::itemDocumentDir(1);
        withDialog([&](TWlasnoscForm *d) {
            d->setFileChooser([&] { return source(QStringLiteral("faktura.pdf")); });
            {
                // Holds for this block alone; outside it the program must be able to write files
                // again, as the next attempt needs its copy to succeed.
                testsupport::FileSizeLimit limit(50000);
                QVERIFY(limit.ok());
                auto box = ModalAnswerer::press(QMessageBox::Ok);
                QTest::mouseClick(field<QPushButton>(d, "DodajDokument"), Qt::LeftButton);
                QVERIFY(box->seen);
                QCOMPARE(box->text, QStringLiteral("Nie udało się skopiować pliku: plik przekracza największy rozmiar "
                                                   "dozwolony w tym miejscu."));
            }
            QCOMPARE(field<QListWidget>(d, "Dokumenty")->count(), 0);
            QVERIFY(db::ownership::documents(1).isEmpty());
            QCOMPARE(folderEntries(folder), QStringList());

            // The database refuses the record.
            QSqlQuery q(db::readConnection());
            // The trigger lets the copy go through and stops the record after it, so the file
            // already in the folder has to be taken away again. The abort's text must reach the
            // box.
            QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER odmowa BEFORE INSERT ON inw_dokumenty "
                                          "BEGIN SELECT RAISE(ABORT, 'odmowa zapisu'); END")));
            // Ends the statement, so that it does not stand in the way of the program's next
            // write.
            q.finish();
            auto box = ModalAnswerer::press(QMessageBox::Ok);
            QTest::mouseClick(field<QPushButton>(d, "DodajDokument"), Qt::LeftButton);
            QVERIFY(box->seen);
            QCOMPARE(box->icon, QMessageBox::Critical);
            QVERIFY2(box->text.contains(QStringLiteral("odmowa zapisu")), qPrintable(box->text));
            QCOMPARE(field<QListWidget>(d, "Dokumenty")->count(), 0);
            QCOMPARE(folderEntries(folder), QStringList());
        });
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_dokumenty")), 0);
    }

    void largeDocumentIsCopiedWhileTheWindowTurns_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("Anuluj in the progress dialog") << true;
        QTest::newRow("left to finish") << false;
    }

    // A scanned document of a few hundred megabytes is copied while the
    // window's event loop turns, its fields locked, with a progress dialog.
    // Anuluj leaves no record, no file, no part file and no folder, and no
    // message; left alone, the copy is recorded and holds the same bytes.
    void largeDocumentIsCopiedWhileTheWindowTurns()
    {
        QFETCH(bool, cancel);
        startWith(1);
        const QString path = source(QStringLiteral("skan.pdf"));
        QVERIFY(writeLargePdf(path));
        const QString folder = nalu::itemDocumentDir(1);
        int turns = 0;
        bool shown = false, locked = true, pressed = false;
        withDialog([&](TWlasnoscForm *d) {
            d->setFileChooser([&] { return path; });
            auto *add = field<QPushButton>(d, "DodajDokument");
            testsupport::ProgressWatch watch(d, QStringLiteral("DocumentProgress"), cancel, [&] {
                // locked starts as true and a turn can only bring it down, so one turn with the
                // fields enabled is enough to fail. That proves something only if there were
                // turns, which is why turns is checked first.
                locked = locked && !add->isEnabled() && !field<QListWidget>(d, "Dokumenty")->isEnabled();
            });
            // No message is expected in either row. The prepared answer is there so that one that
            // comes is closed and its text reported; it is taken back when the copy is over.
            auto box = ModalAnswerer::press(QMessageBox::Ok);
            QTest::mouseClick(add, Qt::LeftButton);
            watch.stop();
            turns = watch.turns();
            shown = watch.shown();
            pressed = watch.pressed();
            QVERIFY2(!box->seen, qPrintable(box->text));
            ModalAnswerer::reset();
            // The fields are unlocked and the progress dialog is gone by the time the click
            // returns, both after a finished copy and after a cancelled one.
            QVERIFY(add->isEnabled());
            QVERIFY(!d->findChild<QProgressDialog *>(QStringLiteral("DocumentProgress")));
            QCOMPARE(field<QListWidget>(d, "Dokumenty")->count(), cancel ? 0 : 1);
            QTest::mouseClick(field<QPushButton>(d, "Anuluj"), Qt::LeftButton);
        });
        QVERIFY2(turns > 0, "the document was copied on the window's thread");
        QVERIFY(locked);
        if (cancel) {
            // Asked for in this row alone: a copy left to itself may be done before the progress
            // dialog has had time to show.
            QVERIFY2(shown, "the progress dialog never showed");
            QVERIFY(pressed);
            QVERIFY(db::ownership::documents(1).isEmpty());
            QVERIFY(!QFileInfo::exists(folder));
            // The item's own folder was made for this copy, so it goes with it; the folder above
            // is left empty.
            QCOMPARE(folderEntries(nalu::dokDir()), QStringList());
            return;
        }
        const QVector<db::ownership::Document> docs = db::ownership::documents(1);
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs[0].fileName, QStringLiteral("skan.pdf"));
        QCOMPARE(folderEntries(folder), QStringList{"skan.pdf"});
        QVERIFY(sameBytes(path, folder + QStringLiteral("/skan.pdf")));
    }

    // Deleting the item takes its ownership row, its document records and its
    // document folder; through a link nothing is removed.
    void deletionLeavesNothingBehind()
    {
        startWith(3);
        const QString outsideFolder = home->path() + QStringLiteral("/poza");
        const QString outsideFile = outsideFolder + QStringLiteral("/umowa.pdf");
        QVERIFY(writeBytes(outsideFile, pdfBytes("umowa")));
        QVERIFY(writeBytes(source(QStringLiteral("paragon.pdf")), pdfBytes("p")));
        // Done without the dialog, so that three records and three folders with a file are there
        // before the links are put in.
        for (qint64 id : {1, 2, 3}) {
            Record r;
            r.status = Status::Stolen;
            r.eventDate = QDate(2026, 1, 1);
            db::ownership::write(id, r);
            NALU_VERIFY_DONE(ownership::addDocumentFile(id, source(QStringLiteral("paragon.pdf"))));
        }
        // Item 1: a link inside its real folder; item 2: its folder is a link.
        QVERIFY(QFile::link(outsideFile, nalu::itemDocumentDir(1) + QStringLiteral("/link.pdf")));
        // A link cannot be made where something already stands, so the real folder has to go
        // first.
        QVERIFY(QDir(nalu::itemDocumentDir(2)).removeRecursively());
        QVERIFY(QFile::link(outsideFolder, nalu::itemDocumentDir(2)));
        // The records were written past the window, and the list has to be read again to know of
        // them.
        form->reopenList();
        // Row 0 twice: once the first item is gone, the second has moved up into its place.
        for (int row : {0, 0}) {
            form->grid()->setCurrentSourceRow(row);
            // Taken before the deletion, after which the current item is another one.
            const qint64 id = form->currentItem()->id;
            ModalAnswerer::press(QMessageBox::Yes);
            QVERIFY(triggerAction("MenuItemUsun"));
            QVERIFY(ModalAnswerer::allDone());
            QVERIFY(db::ownership::read(id) == Record{});
            QVERIFY(db::ownership::documents(id).isEmpty());
            // exists() follows a link and says no to one whose target is gone, so a link left
            // behind is asked about separately.
            QVERIFY(!QFileInfo::exists(nalu::itemDocumentDir(id)) && !QFileInfo(nalu::itemDocumentDir(id)).isSymLink());
        }
        // Both links led to this file, one directly and one through its folder, and neither
        // deletion may have gone through.
        QCOMPARE(readBytes(outsideFile), pdfBytes("umowa"));
        QCOMPARE(folderEntries(outsideFolder), QStringList{"umowa.pdf"});
        // The third item keeps everything.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM inw_wlasnosc")), 1);
        QCOMPARE(db::ownership::documents(3).size(), 1);
        QCOMPARE(folderEntries(nalu::itemDocumentDir(3)), QStringList{"paragon.pdf"});
        // Its row is still marked.
        QVERIFY(redPixelsInRow(form->grid(), 0) > 0);
    }
};

QTEST_MAIN(TestWlasnoscForm)
#include "tst_wlasnoscform.moc"
