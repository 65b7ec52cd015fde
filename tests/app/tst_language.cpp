/*
 * Checks that Qt's own widgets, the program's questions and its window titles speak Polish in one
 * consistent form. initTestCase comes first and hands the application object to speakPolish; if it
 * fails, QTest runs none of the other tests, which read captions from widgets made afterwards.
 * Captions of Qt's dialogs and menus are read straight from the objects, while the program's own
 * questions block their caller and so are answered by a handler queued beforehand. Slots ending in
 * _data fill the table whose rows the slot of the same name then runs through, one call per row.
 */
#include "ui/language.h"
#include "ui/guard.h"
#include "tests/support/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <memory>

// The program speaks Polish whatever the locale it is started in; CTest runs
// this under LANG=pl_PL.UTF-8 and under LANG=C.
class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(nalu::speakPolish(*qApp), "Qt's Polish catalogue (qtbase_pl.qm) is not installed");
    }

    void fileDialogButtons()
    {
        QFileDialog dialog;
        // A native dialog would have no child widgets to search, so the one drawn by Qt is asked
        // for.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QStringList texts;
        for (QAbstractButton *b : buttons->buttons())
            texts << b->text();
        // The order of the buttons depends on the platform's layout. Sorting removes that, and the
        // ampersand sorts before letters, so "&Otwórz" comes first.
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("&Otwórz"), QStringLiteral("Anuluj")}));
        // The labels beside the path and the filter.
        QStringList labels;
        for (QLabel *l : dialog.findChildren<QLabel *>())
            labels << l->text();
        QVERIFY2(labels.contains(QStringLiteral("Pliki rodzaju:")), qPrintable(labels.join(u'|')));
    }

    void lineEditContextMenu()
    {
        QLineEdit edit(QStringLiteral("tekst"));
        // The menu belongs to the caller, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction *a : menu->actions()) {
            // A shortcut follows the caption after a tab, so section keeps just the part before
            // it: "&Cofnij\tCtrl+Z" gives "&Cofnij". Separators carry no caption and are left out.
            if (!a->isSeparator())
                texts << a->text().section(u'\t', 0, 0);
        }
        // Not sorted, unlike the buttons above: the order of the menu is part of the check.
        QCOMPARE(texts, (QStringList{QStringLiteral("&Cofnij"), QStringLiteral("&Przywróć"), QStringLiteral("W&ytnij"), QStringLiteral("S&kopiuj"), QStringLiteral("&Wklej"), QStringLiteral("Usuń"), QStringLiteral("Zaznacz wszystko")}));
    }

    void standardButtonsAndTitle()
    {
        QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.windowTitle(), QStringLiteral("Nalu"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Anuluj"));
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Tak"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Nie"));
        // A default-made QLocale is the application's default, so under LANG=C this holds only
        // when Polish was set as that default.
        QCOMPARE(QLocale().language(), QLocale::Polish);
    }

    // The program's own questions label Tak and Nie as Qt's Polish boxes do,
    // so Alt with the letter answers them; the key chosen is never the default.
    void ownQuestionsAnswerWithAlt_data()
    {
        QTest::addColumn<bool>("threeWay");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected"); // QMessageBox::Yes / No
        QTest::newRow("Tak/Nie, Alt+T") << false << int(Qt::Key_T) << int(QMessageBox::Yes);
        QTest::newRow("Tak/Nie/Anuluj, Alt+N") << true << int(Qt::Key_N) << int(QMessageBox::No);
    }

    void ownQuestionsAnswerWithAlt()
    {
        QFETCH(bool, threeWay);
        QFETCH(int, key);
        QFETCH(int, expected);
        QMessageBox reference(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        QStringList captions;
        // Queued before the question is asked, because askYesNo and askYesNoCancel return only
        // once the box is answered. The locals captured by reference are still alive then.
        testsupport::ModalAnswerer::handle([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            for (auto b : {QMessageBox::Yes, QMessageBox::No})
                captions << box->button(b)->text();
            QTest::keyClick(box, Qt::Key(key), Qt::AltModifier);
        });
        // Stays -1 for any answer other than Yes or No, Anuluj included, which matches no expected
        // value in the table.
        int answer = -1;
        if (threeWay) {
            const nalu::Answer a = nalu::askYesNoCancel(nullptr, QStringLiteral("Nalu"), QStringLiteral("?"));
            answer = a == nalu::Answer::Yes ? QMessageBox::Yes : a == nalu::Answer::No ? QMessageBox::No
                                                                                       : -1;
        } else {
            answer = nalu::askYesNo(nullptr, QStringLiteral("Nalu"), QStringLiteral("?")) ? QMessageBox::Yes
                                                                                          : QMessageBox::No;
        }
        QVERIFY(testsupport::ModalAnswerer::allDone());
        testsupport::ModalAnswerer::reset();
        QCOMPARE(captions, (QStringList{reference.button(QMessageBox::Yes)->text(), reference.button(QMessageBox::No)->text()}));
        QCOMPARE(answer, expected);
    }

    // Window titles name the program after the same en dash as the main
    // window's; the window system adds nothing of its own after them.
    void titlesUseOneDash_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dialog") << QStringLiteral("O programie") << QStringLiteral("O programie – Nalu");
        // A title that already ends in the program's name, or is nothing but that name as in the
        // next row, must come out unchanged.
        QTest::newRow("main window") << QStringLiteral("Vozi Zovere – Nalu") << QStringLiteral("Vozi Zovere – Nalu");
        QTest::newRow("message box") << QStringLiteral("Nalu") << QStringLiteral("Nalu");
    }

    void titlesUseOneDash()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        // Runs again for each row in the same process, so a repeated call must not add the ending
        // twice.
        nalu::nameProgramInTitles();
        QDialog dialog;
        dialog.setWindowTitle(title);
        dialog.show();
        // windowHandle is null until the native window exists, so the dialog is shown and awaited
        // before its title is read.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), shown);
        // The widget and its native window keep separate titles; both must carry the ending.
        QCOMPARE(dialog.windowHandle()->title(), shown);
        // A title set while the window is up gets the same ending.
        dialog.setWindowTitle(QStringLiteral("Rodzaje sprzętu"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Rodzaje sprzętu – Nalu"));
        dialog.close();
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
