#include "ui/language.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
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
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QStringList texts;
        for (QAbstractButton *b : buttons->buttons())
            texts << b->text();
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
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction *a : menu->actions()) {
            if (!a->isSeparator())
                texts << a->text().section(u'\t', 0, 0);
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("&Cofnij"), QStringLiteral("&Przywróć"),
                                     QStringLiteral("W&ytnij"), QStringLiteral("S&kopiuj"),
                                     QStringLiteral("&Wklej"), QStringLiteral("Usuń"),
                                     QStringLiteral("Zaznacz wszystko")}));
    }

    void standardButtonsAndTitle()
    {
        QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.windowTitle(), QStringLiteral("Nalu"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Anuluj"));
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Tak"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Nie"));
        QCOMPARE(QLocale().language(), QLocale::Polish);
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
