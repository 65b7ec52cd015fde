// The name and description memos of the details panel: what they show of a
// stored text and what a save writes back.
#include "fixture.h"

#include "items/itemlistmodel.h"
#include "widgets/datagrid/datagrid.h"
#include "widgets/toggleswitch.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

using testsupport::ModalAnswerer;
using testsupport::TempHome;

namespace {

// Letters and digits with no break opportunity between them, as in a pasted
// address or an encoded picture.
QString unbrokenText(qsizetype length)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        text += alphabet.at((i * 7 + i / 61) % alphabet.size());
    return text;
}

bool setColumn(const TempHome &home, qint64 id, const char *column, const QString &value)
{
    bool ok = false;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("texts"));
        c.setDatabaseName(home.dbPath());
        if (c.open()) {
            QSqlQuery q(c);
            q.prepare(QStringLiteral("UPDATE inw_data SET %1 = ? WHERE id = ?").arg(QString::fromLatin1(column)));
            q.addBindValue(value);
            q.addBindValue(id);
            ok = q.exec() && q.numRowsAffected() == 1;
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("texts"));
    return ok;
}

} // namespace

class TestItemTexts : public testsupport::MainWindowFixture {
    Q_OBJECT

private:
    // Item 1 holds the given name and description, item 2 is a plain one the
    // window starts on.
    void start(const QString &nazwa, const QString &opis)
    {
        QVERIFY(seedDatabase(*home, {{QStringLiteral("Zwykły"), QStringLiteral("Z-1"), 1}, {nazwa, QStringLiteral("S-1"), 1, 0, {{QStringLiteral("opis"), opis}}}}));
        QVERIFY(startWindow());
    }

    void visit(qint64 id)
    {
        moveTo(id);
        QCoreApplication::processEvents();
    }

    void save()
    {
        QTest::mouseClick(child<QPushButton>(form.get(), "Button2"), Qt::LeftButton);
        QVERIFY(!child<ToggleSwitch>(form.get(), "ECSwitch1")->isChecked());
    }

    // Types at the end of the memo, as the user does.
    void typeAtEnd(QPlainTextEdit *m, const QString &typed)
    {
        m->setFocus();
        QTest::keyClick(m, Qt::Key_End, Qt::ControlModifier);
        for (const QChar c : typed) {
            if (c == QLatin1Char('\n'))
                QTest::keyClick(m, Qt::Key_Return);
            else
                QTest::keyClicks(m, QString(c));
        }
    }

    // The memo shows its whole text: every character is in it, no line runs
    // past the memo's width, and the last characters can be scrolled into view.
    void checkShownWhole(QPlainTextEdit *m, const QString &text)
    {
        QCOMPARE(m->toPlainText().size(), text.size());
        QVERIFY(m->toPlainText() == text);
        QCOMPARE(m->horizontalScrollBar()->maximum(), 0);
        const QTextBlock block = m->document()->firstBlock();
        QVERIFY(block.layout()->lineCount() > 1);
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            QVERIFY(block.layout()->lineAt(i).naturalTextWidth() <= m->viewport()->width());
        QTextCursor end = m->textCursor();
        end.movePosition(QTextCursor::End);
        m->setTextCursor(end);
        m->ensureCursorVisible();
        QVERIFY(m->viewport()->rect().contains(m->cursorRect().center()));
    }

private slots:
    // Saving without touching a memo writes back what was stored, byte for
    // byte, whatever line ends and spaces it holds; typing into it keeps its
    // no-break spaces, and its CR LF line ends when it had them.
    void savedTextsKeepTheirCharacters_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("typed"); // empty: the memos are left as shown
        QTest::addColumn<QString>("expected");
        const QString nbsp = QString(QChar(0x00A0));
        const QString ls = QString(QChar(0x2028));
        const QString ps = QString(QChar(0x2029));
        QTest::newRow("CR LF, untouched") << "linia 1\r\nlinia 2\r\n"
                                          << ""
                                          << "linia 1\r\nlinia 2\r\n";
        QTest::newRow("CR alone, untouched") << "linia 1\rlinia 2"
                                             << ""
                                             << "linia 1\rlinia 2";
        QTest::newRow("no-break space, untouched") << "10" + nbsp + "kg"
                                                   << ""
                                                   << "10" + nbsp + "kg";
        QTest::newRow("line separator, untouched") << "a" + ls + "b"
                                                   << ""
                                                   << "a" + ls + "b";
        QTest::newRow("paragraph separator, untouched") << "a" + ps + "b"
                                                        << ""
                                                        << "a" + ps + "b";
        QTest::newRow("all of them, untouched") << "x\r\ny\rz\n" + nbsp + ls + ps + " "
                                                << ""
                                                << "x\r\ny\rz\n" + nbsp + ls + ps + " ";
        QTest::newRow("no-break space, typed after") << "10" + nbsp + "kg"
                                                     << "!"
                                                     << "10" + nbsp + "kg!";
        QTest::newRow("CR LF, a line typed") << "linia 1\r\nlinia 2"
                                             << "\nlinia 3"
                                             << "linia 1\r\nlinia 2\r\nlinia 3";
        QTest::newRow("LF, a line typed") << "linia 1\nlinia 2"
                                          << "\nlinia 3"
                                          << "linia 1\nlinia 2\nlinia 3";
        QTest::newRow("line separator, typed after") << "a" + ls + "b"
                                                     << "c"
                                                     << "a" + ls + "bc";
        QTest::newRow("no-break space and CR LF, typed after") << "a" + nbsp + "b\r\nc"
                                                               << "d"
                                                               << "a" + nbsp + "b\r\ncd";
    }

    void savedTextsKeepTheirCharacters()
    {
        QFETCH(QString, value);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        start(value, value);
        visit(2);
        switchEditing(true);
        if (!typed.isEmpty()) {
            typeAtEnd(memo(1), typed);
            typeAtEnd(memo(2), typed);
        }
        save();
        QCOMPARE(stored(2, "nazwa").toUtf8(), expected.toUtf8());
        QCOMPARE(stored(2, "opis").toUtf8(), expected.toUtf8());
        QCOMPARE(stored(1, "nazwa"), QStringLiteral("Zwykły"));
    }

    void storedOneLineValuesKeepTheirCharacters_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("typed"); // empty: the field is left as shown
        QTest::addColumn<QString>("expected");
        QTest::newRow("tab, untouched") << "marka\t1"
                                        << ""
                                        << "marka\t1";
        QTest::newRow("LF, untouched") << "SN-1\n2"
                                       << ""
                                       << "SN-1\n2";
        QTest::newRow("CR LF, untouched") << "SN-1\r\n2"
                                          << ""
                                          << "SN-1\r\n2";
        QTest::newRow("tab, typed after") << "marka\t1"
                                          << "x"
                                          << "marka 1x";
        QTest::newRow("CR LF, typed after") << "SN-1\r\n2"
                                            << "x"
                                            << "SN-1 2x";
    }

    // A one-line field turns breaks and tabs into spaces as they come in, but
    // a value stored with them (by an older version, another program) is
    // shown and written back as stored while the user leaves it alone.
    void storedOneLineValuesKeepTheirCharacters()
    {
        QFETCH(QString, value);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        start(QStringLiteral("Rower"), QString());
        for (const char *column : {"marka", "numer_ident"})
            QVERIFY(setColumn(*home, 2, column, value));
        visit(1);
        visit(2);
        auto *marka = child<QLineEdit>(form.get(), "Edit2");
        auto *serial = child<QLineEdit>(form.get(), "Edit6");
        QCOMPARE(marka->text(), value);
        switchEditing(true);
        if (!typed.isEmpty()) {
            for (QLineEdit *edit : {marka, serial}) {
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_End);
                QTest::keyClicks(edit, typed);
            }
        }
        save();
        QCOMPARE(stored(2, "marka").toUtf8(), expected.toUtf8());
        QCOMPARE(stored(2, "numer_ident").toUtf8(), expected.toUtf8());
    }

    // A name and a description of 300,000 characters with no break are shown
    // whole on a visit, and written back whole, also after typing into them.
    void longUnbrokenTextsAreShownAndKeptWhole()
    {
        const QString nazwa = unbrokenText(300000);
        const QString opis = QStringLiteral("https://example.org/") + unbrokenText(300000);
        start(nazwa, opis);
        visit(2);
        checkShownWhole(memo(1), nazwa);
        checkShownWhole(memo(2), opis);
        visit(1);
        QCOMPARE(memo(2)->toPlainText(), QString());
        visit(2);
        switchEditing(true);
        typeAtEnd(memo(2), QStringLiteral("#koniec"));
        save();
        QCOMPARE(stored(2, "nazwa"), nazwa);
        QCOMPARE(stored(2, "opis"), opis + QStringLiteral("#koniec"));
        visit(2);
        checkShownWhole(memo(2), opis + QStringLiteral("#koniec"));
    }

    // A long text pasted into a short one is laid out whole and saved whole.
    void pastedLongTextIsKeptWhole()
    {
        const QString pasted = unbrokenText(300000);
        start(QStringLiteral("Rower"), QStringLiteral("krótki opis "));
        visit(2);
        switchEditing(true);
        QApplication::clipboard()->setText(pasted);
        memo(2)->setFocus();
        QTest::keyClick(memo(2), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(memo(2), Qt::Key_V, Qt::ControlModifier);
        checkShownWhole(memo(2), QStringLiteral("krótki opis ") + pasted);
        save();
        QCOMPARE(stored(2, "opis"), QStringLiteral("krótki opis ") + pasted);
        QCOMPARE(stored(2, "nazwa"), QStringLiteral("Rower"));
    }
};

QTEST_MAIN(TestItemTexts)
#include "tst_itemtexts.moc"
