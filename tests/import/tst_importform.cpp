// The import window as the user drives it: the file's encoding and separator
// shown, the columns mapped, bad cells marked in the preview, the question
// with its counts, the report; and from the main window's menu, the new rows
// in the list.

#include "import/timportform.h"
#include "tests/import/importfixture.h"
#include "tests/support/mainwindow.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using importtest::storedRows;
using testsupport::ModalAnswerer;

namespace {

// Windows-1250, ';', a serial with leading zeros, a date not understood.
const QByteArray kPolishCsv("Nazwa;Marka;Nr seryjny;Data zakupu;Coś\r\n"
                            "Kamera \xA3\xF3"
                            "d\x9F;\xAF"
                            "ubr;0012345;05.01.2024;x\r\n"
                            "Rower;Kross;;2024/01/05;y\r\n"
                            "Namiot;;;;\r\n");

// The field choice is a cell widget in column 1, not a table item, so item() would not find it.
// The result is null for a row without a combo, and callers use it unchecked.
QComboBox *fieldCombo(QTableWidget *table, int row)
{
    return qobject_cast<QComboBox *>(table->cellWidget(row, 1));
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each slot from the one with
// the same name plus _data. Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class TestImportForm : public testsupport::MainWindowFixture {
    Q_OBJECT
private slots:
    void mappingAndPreview();
    void question_data();
    void question();
    void fromTheMenu();
    void fileDialogStartsInDocumentsOrHome_data();
    void fileDialogStartsInDocumentsOrHome();
};

void TestImportForm::mappingAndPreview()
{
    QVERIFY(testsupport::openDatabase(*home));
    const QString path = home->path() + QStringLiteral("/lista.csv");
    QVERIFY(importtest::writeFile(path, kPolishCsv));
    TImportForm window;
    window.openFile(path);
    auto *encoding = testsupport::child<QComboBox>(&window, "ComboKodowanie");
    auto *separator = testsupport::child<QComboBox>(&window, "ComboSeparator");
    auto *mapping = testsupport::child<QTableWidget>(&window, "TableMapowanie");
    auto *preview = testsupport::child<QTableWidget>(&window, "TablePodglad");
    QVERIFY(encoding && separator && mapping && preview);
    // Nobody chose this encoding: it has to come from the bytes. The name with 0xA3 and 0xF3 is
    // not valid UTF-8.
    QCOMPARE(encoding->currentText(), QStringLiteral("Windows-1250"));
    QCOMPARE(separator->currentData().toString(), QStringLiteral(";"));
    QCOMPARE(mapping->rowCount(), 5);
    // Mapping row r stands for file column r. "Nr seryjny" must find the field under its longer
    // label, and "Coś", which matches no field, must fall to "pomiń".
    const QStringList fields{QStringLiteral("Nazwa"), QStringLiteral("Marka"), QStringLiteral("Numer seryjny"),
                             QStringLiteral("Data zakupu"), QStringLiteral("pomiń")};
    for (int r = 0; r < fields.size(); ++r)
        QCOMPARE(fieldCombo(mapping, r)->currentText(), fields.at(r));
    // Column 2 shows a sample from the first data row, which also proves that the bytes were
    // decoded properly.
    QCOMPARE(mapping->item(0, 2)->text(), QStringLiteral("Kamera Łódź"));

    // The date of the second row is marked with its reason; nothing else is.
    QCOMPARE(preview->rowCount(), 3);
    // A bad cell carries its reason in Qt::UserRole. Collecting every such cell, with its row and
    // heading, shows stray marks as well as the expected one. Rows count from 0 here, so the
    // second data row, Rower, gives "1/Data zakupu: ...".
    QStringList marked;
    for (int r = 0; r < preview->rowCount(); ++r)
        for (int c = 0; c < preview->columnCount(); ++c)
            if (preview->item(r, c) && !preview->item(r, c)->data(Qt::UserRole).toString().isEmpty())
                marked << QStringLiteral("%1/%2: %3").arg(r).arg(preview->horizontalHeaderItem(c)->text(), preview->item(r, c)->data(Qt::UserRole).toString());
    // This also guards first() below, since a failed comparison leaves the test before an empty
    // list is read.
    QCOMPARE(marked.size(), 1);
    QVERIFY2(marked.first().startsWith(QStringLiteral("1/Data zakupu: data nie rozpoznana: „2024/01/05”")),
             qPrintable(marked.first()));

    // Read as UTF-8 the bytes are refused, and the window says so.
    auto box = ModalAnswerer::press(QMessageBox::Ok);
    // The message box opens while this call is still running, so its answer had to be arranged
    // beforehand.
    encoding->setCurrentIndex(encoding->findText(QStringLiteral("UTF-8")));
    QVERIFY(box->seen);
    QVERIFY2(box->text.contains(QStringLiteral("UTF-8")), qPrintable(box->text));
}

void TestImportForm::question_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Tak") << true;
    QTest::newRow("Nie") << false;
}

void TestImportForm::question()
{
    QFETCH(bool, yes);
    QVERIFY(testsupport::openDatabase(*home));
    const QString path = home->path() + QStringLiteral("/lista.csv");
    QVERIFY(importtest::writeFile(path, kPolishCsv));
    TImportForm window;
    window.openFile(path);
    // The brand is left out by choice.
    auto *mapping = testsupport::child<QTableWidget>(&window, "TableMapowanie");
    // Row 1 is Marka. Its values must then be missing from the stored rows checked below.
    fieldCombo(mapping, 1)->setCurrentIndex(fieldCombo(mapping, 1)->findText(QStringLiteral("pomiń")));
    QSignalSpy imported(&window, &TImportForm::imported);

    // Answers are set up before the click, because the click returns only once the dialogs have
    // closed. The report handler is added just for "Tak", as refusing brings no report.
    auto asked = ModalAnswerer::press(yes ? QMessageBox::Yes : QMessageBox::No);
    QString report;
    if (yes) {
        // The text is copied out before the dialog is closed. A QCOMPARE that fails in here leaves
        // the lambda only, not the test.
        ModalAnswerer::handle([&report](QWidget *w) {
            QCOMPARE(w->objectName(), QStringLiteral("ImportReport"));
            report = testsupport::child<QPlainTextEdit>(w, "MemoRaport")->toPlainText();
            static_cast<QDialog *>(w)->reject();
        });
    }
    QTest::mouseClick(testsupport::child<QPushButton>(&window, "ButtonImportuj"), Qt::LeftButton);
    QVERIFY(ModalAnswerer::allDone());
    QVERIFY(asked->seen);
    // Of three data rows, Rower has the unreadable date 2024/01/05, so 3 - 1 = 2 are to be added.
    QVERIFY2(asked->text.startsWith(QStringLiteral("Zostanie dodanych 2 przedmiotów i 0 zdjęć; pominiętych wierszy: 1")),
             qPrintable(asked->text));
    QVERIFY2(asked->text.contains(QStringLiteral("wiersz 3: data nie rozpoznana")), qPrintable(asked->text));
    if (yes) {
        // The serial keeps its leading zeros, 05.01.2024 is read day first, and the empty cells of
        // Namiot store nothing.
        QCOMPARE(storedRows(home->dbPath()),
                 (QStringList{QStringLiteral("nazwa=Kamera Łódź|serial=0012345|zakup=2024-01-05"),
                              QStringLiteral("nazwa=Namiot")}));
        // One signal for the whole import, not one for each of the two rows.
        QCOMPARE(imported.size(), 1);
        QVERIFY2(report.contains(QStringLiteral("wiersz 3: data nie rozpoznana")), qPrintable(report));
        QCOMPARE(report, window.lastReport());
    } else {
        // Refusing must leave the database without rows and listeners without a signal.
        QCOMPARE(storedRows(home->dbPath()), QStringList());
        QCOMPARE(imported.size(), 0);
    }
}

void TestImportForm::fromTheMenu()
{
    QVERIFY(testsupport::makeDatabase(*home));
    QVERIFY(startWindow());
    const QString path = home->path() + QStringLiteral("/lista.csv");
    QVERIFY(importtest::writeFile(path, kPolishCsv));
    // Only the difference is checked later, so rows already in the list do not matter.
    const int before = form->findChild<QAbstractItemView *>(QStringLiteral("RxDBGrid1"))->model()->rowCount();
    bool opened = false;
    // Runs while triggerAction below is still waiting on the modal window. If another widget turns
    // up, opened stays false and the test fails after the action returns.
    ModalAnswerer::handle([&](QWidget *w) {
        auto *window = qobject_cast<TImportForm *>(w);
        if (!window)
            return;
        opened = true;
        window->openFile(path);
        // The question and the report come while the click runs, over this
        // modal window; they are answered here as they appear.
        auto *answer = new QTimer(window);
        // Each tick looks at the topmost modal widget. While that is the import window itself,
        // neither branch applies and the tick does nothing. The timer belongs to the window and
        // ends with it.
        QObject::connect(answer, &QTimer::timeout, window, [window] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                box->button(QMessageBox::Yes)->click();
            else if (modal && modal->objectName() == QLatin1String("ImportReport"))
                static_cast<QDialog *>(modal)->reject();
        });
        answer->start(20);
        // Deferred so that this handler returns before the click blocks on the question and
        // report. reject() is reached once both are closed, and it ends the modal window so that
        // the menu action can return.
        QTimer::singleShot(0, window, [window] {
            QTest::mouseClick(testsupport::child<QPushButton>(window, "ButtonImportuj"), Qt::LeftButton);
            window->reject();
        });
    });
    QVERIFY(triggerAction("actionImport"));
    QVERIFY(opened);
    QVERIFY(ModalAnswerer::allDone());
    const int after = form->findChild<QAbstractItemView *>(QStringLiteral("RxDBGrid1"))->model()->rowCount();
    // Kamera and Namiot are added, Rower is skipped; the list must show them without being
    // reopened.
    QCOMPARE(after, before + 2);
}

void TestImportForm::fileDialogStartsInDocumentsOrHome_data()
{
    QTest::addColumn<bool>("documents");
    QTest::newRow("no Documents") << false;
    QTest::newRow("Documents") << true;
}

// The file is looked for where the user keeps files, whatever folder the
// program was started from.
void TestImportForm::fileDialogStartsInDocumentsOrHome()
{
    QFETCH(bool, documents);
    QVERIFY(testsupport::openDatabase(*home));
    // Prepared before the window exists, with or without a Documents folder according to the data
    // row.
    testsupport::FileDialogStart start(documents, home->fotoDir());
    QVERIFY(start.ready());
    // Must come before the click, which does not return while the file dialog is open.
    start.answerNextDialog();
    TImportForm window;
    QTest::mouseClick(testsupport::child<QPushButton>(&window, "ButtonWybierz"), Qt::LeftButton);
    QVERIFY(ModalAnswerer::allDone());
    QCOMPARE(start.shown(), start.expected());
}

// Supplies main() with a QApplication, which the widgets need.
QTEST_MAIN(TestImportForm)
#include "tst_importform.moc"
