// "Wartość mienia": the figures of the items in the owner's hands, in the
// window and in the PDF read back as a reader's tools see it, and saving that
// PDF through the window, also when it fails.

#include "app/form1.h"
#include "storage/database.h"
#include "storage/ownership.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/mainwindow.h"
#include "tests/support/progresswatch.h"
#include "tests/support/runasnobody.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"
#include "value/valuepdf.h"
#include "value/valuereport.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <optional>
#include <QTest>
#include <QTimer>
#include <optional>
#include <unistd.h>

using testsupport::ModalAnswerer;
using testsupport::TempHome;

namespace {

// Items of one kind sharing price and status. kind: a kind's name (added
// when it is not a seed kind), "" for none, "*gone*" for a deleted kind.
// status: -1 for an item without an ownership row.
struct Planted {
    QString kind;
    std::optional<qint64> price;
    int status = 0;
    int count = 1;
};

const QString kGone = QStringLiteral("*gone*");

// Writes the items and their rows in one transaction through the reading
// connection, as another program might have.
bool plant(const QList<Planted> &planted)
{
    QSqlDatabase connection = db::readConnection();
    QSqlQuery q(connection);
    if (!connection.transaction())
        return false;
    for (const Planted &p : planted) {
        qint64 kindId = 0;
        if (p.kind == kGone) {
            kindId = 999999;
        } else if (!p.kind.isEmpty()) {
            q.prepare(QStringLiteral("SELECT id FROM inw_rodzaj WHERE nazwa = ?"));
            q.addBindValue(p.kind);
            if (!q.exec())
                return false;
            if (q.next()) {
                kindId = q.value(0).toLongLong();
            } else {
                q.prepare(QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES (?)"));
                q.addBindValue(p.kind);
                if (!q.exec())
                    return false;
                kindId = q.lastInsertId().toLongLong();
            }
            q.finish();
        }
        for (int i = 0; i < p.count; ++i) {
            q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, rodzaj_id, numer_ident) VALUES (?, ?, ?)"));
            q.addBindValue(QStringLiteral("Przedmiot %1").arg(i));
            q.addBindValue(kindId);
            q.addBindValue(QStringLiteral("SN-%1").arg(i));
            if (!q.exec())
                return false;
            const qint64 id = q.lastInsertId().toLongLong();
            if (p.status < 0)
                continue;
            q.prepare(QStringLiteral("INSERT INTO inw_wlasnosc (data_id, cena_grosze, status) VALUES (?, ?, ?)"));
            q.addBindValue(id);
            q.addBindValue(p.price ? QVariant(*p.price) : QVariant(QMetaType(QMetaType::LongLong)));
            q.addBindValue(p.status);
            if (!q.exec())
                return false;
        }
    }
    return connection.commit();
}

// The database of a case, left open for tests without the window.
bool openWith(const TempHome &home, const QList<Planted> &planted)
{
    if (!testsupport::openDatabase(home))
        return false;
    db::ownership::ensureTables();
    return plant(planted);
}

QString pdfText(const QString &pdf, bool layout)
{
    QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (layout)
        arguments << QStringLiteral("-layout");
    arguments << pdf << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("pdftotext"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "kind | items | without price | amount", as one line of the table.
QString rowText(const QString &kind, int items, int withoutPrice, const QString &amount)
{
    return QStringLiteral("%1 | %2 | %3 | %4").arg(kind).arg(items).arg(withoutPrice).arg(amount);
}

QStringList tableRows(QTableWidget *table)
{
    QStringList rows;
    if (!table->isVisible())
        return rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("<none>"));
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// Presses button on the next message box. Between two of its own dialogs
// the summary window is the modal one for a moment, and the shared answerer
// may offer it that window first: this answer then waits for the box.
std::shared_ptr<testsupport::SeenBox> answerBox(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<testsupport::SeenBox>();
    auto answer = std::make_shared<std::function<void(QWidget *)>>();
    *answer = [seen, button, answer](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            ModalAnswerer::handle(*answer);
            return;
        }
        seen->seen = true;
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        box->button(button)->click();
        *answer = nullptr; // it held itself through `answer`
    };
    ModalAnswerer::handle(*answer);
    return seen;
}

constexpr qint64 kAlmostMax = db::ownership::kMaxPriceGrosze - 1;

// Kinds enough for a summary that takes well over the progress dialog's
// delay to write.
constexpr int kSlowKinds = 4000;

} // namespace

Q_DECLARE_METATYPE(QList<Planted>)

class TestValueSummary : public testsupport::MainWindowFixture {
    Q_OBJECT

private:
    QString out(const QString &name) const { return home->path() + QStringLiteral("/out/") + name; }

    // The cases the window and the PDF are both checked on: what is planted,
    // the rows by kind then the total row, and the line about prices.
    static void figureCases()
    {
        QTest::addColumn<QList<Planted>>("planted");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("withoutPrice");

        QTest::newRow("kinds, items gone, without price, kind deleted")
            << QList<Planted>{{"Rower", 129999, 0}, {"Rower", 200000, 1}, {"Rower", {}, -1}, {"Telefon", 99901, 0}, {"Telefon", 50000, 3}, {"Telefon", 0, 0}, {"Telefon", 10000, 2}, {kGone, 1050, 0}, {"Łodzie", 500000000, 0}, {"Maszyny", {}, 0}, {"Maszyny", {}, 1}}
            << QStringList{rowText("Łodzie", 1, 0, "5 000 000,00 zł"), rowText("Maszyny", 1, 1, "—"),
                           rowText("Rower", 2, 1, "1 299,99 zł"), rowText("Telefon", 2, 0, "999,01 zł"),
                           rowText("(bez rodzaju)", 1, 0, "10,50 zł"), rowText("Razem", 7, 2, "5 002 309,50 zł")}
            << "Przedmioty w posiadaniu bez podanej ceny: 2 (nie są wliczone do wartości).";
        // 1000 × 99 999 999 999,99 zł + 0,01 zł: past 2^53 grosze, where a
        // double can no longer hold every grosz.
        QTest::newRow("sums past what a double holds exactly")
            << QList<Planted>{{"Samochód osobowy", kAlmostMax, 0, 1000}, {"", 1, 0}}
            << QStringList{rowText("Samochód osobowy", 1000, 0, "99 999 999 999 990,00 zł"),
                           rowText("(bez rodzaju)", 1, 0, "0,01 zł"),
                           rowText("Razem", 1001, 0, "99 999 999 999 990,01 zł")}
            << "Przedmioty w posiadaniu bez podanej ceny: 0.";
        QTest::newRow("no item has a price")
            << QList<Planted>{{"Rower", {}, -1, 2}, {"Laptop", {}, 0}, {"Laptop", 300000, 1}}
            << QStringList{rowText("Laptop", 1, 1, "—"), rowText("Rower", 2, 2, "—"), rowText("Razem", 3, 3, "—")}
            << "Przedmioty w posiadaniu bez podanej ceny: 3 (żaden nie ma ceny, więc wartości nie można podać).";
        QTest::newRow("nothing in the owner's hands")
            << QList<Planted>{{"Rower", 100000, 1}, {"Telefon", 2000, 2}, {"Laptop", {}, 3}}
            << QStringList{} << "Żaden przedmiot nie jest w posiadaniu właściciela.";
    }

private slots:
    void init()
    {
        MainWindowFixture::init();
        QDir().mkpath(home->path() + QStringLiteral("/out"));
    }

    void window_data() { figureCases(); }

    // The window opened from "Przedmiot" shows the figures of the items in
    // hand, exact to the grosz, kinds in Polish order, and offers the PDF
    // only when there is something to put in it.
    void window()
    {
        QFETCH(QList<Planted>, planted);
        QFETCH(QStringList, rows);
        QFETCH(QString, withoutPrice);
        QVERIFY(openWith(*home, planted));
        db::removeConnections();
        QVERIFY(startWindow());

        QAction *entry = action("actionValueSummary");
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("Wartość mienia…"));
        auto *menu = form->findChild<QMenu *>(QStringLiteral("menuPrzedmiot"));
        QVERIFY(menu);
        QCOMPARE(menu->actions().last(), entry);

        QStringList shown;
        QString shownWithoutPrice, title;
        bool pdfEnabled = false;
        ModalAnswerer::handle([&](QWidget *w) {
            if (w->objectName() == QLatin1String("TWartoscForm")) {
                title = w->windowTitle();
                shown = tableRows(w->findChild<QTableWidget *>(QStringLiteral("TableWartosc")));
                shownWithoutPrice = w->findChild<QLabel *>(QStringLiteral("LabelBezCeny"))->text();
                pdfEnabled = w->findChild<QPushButton *>(QStringLiteral("ButtonPdf"))->isEnabled();
                w->findChild<QPushButton *>(QStringLiteral("ButtonZamknij"))->click();
                return;
            }
            w->close();
        });
        QVERIFY(triggerAction("actionValueSummary"));
        QVERIFY(ModalAnswerer::allDone());
        QCOMPARE(title, QStringLiteral("Wartość mienia"));
        QCOMPARE(shown, rows);
        QCOMPARE(shownWithoutPrice, withoutPrice);
        QCOMPARE(pdfEnabled, !rows.isEmpty());
    }

    void pdf_data() { figureCases(); }

    // The PDF holds the same figures, a row to a line as a reader's tool
    // reads them, in the same order, with its title, date and page number.
    void pdf()
    {
        QFETCH(QList<Planted>, planted);
        QFETCH(QStringList, rows);
        QFETCH(QString, withoutPrice);
        QVERIFY(openWith(*home, planted));
        const QString target = out(QStringLiteral("wartosc.pdf"));
        value::saveReportPdf(value::readReport(), target, QDateTime(QDate(2026, 5, 4), QTime(13, 7)));

        const QString text = pdfText(target, false);
        QVERIFY2(text.contains(QStringLiteral("Wartość mienia\n")), qPrintable(text.left(400)));
        QVERIFY(text.contains(QStringLiteral("Przedmioty w posiadaniu właściciela")));
        QVERIFY(text.contains(QStringLiteral("Sporządzono: 04.05.2026, 13:07")));
        QVERIFY(text.contains(QStringLiteral("strona 1 z 1")));
        QVERIFY(text.simplified().contains(withoutPrice));

        QStringList lines;
        for (const QString &line : pdfText(target, true).split(QLatin1Char('\n'))) {
            const QString plain = line.simplified();
            if (!plain.isEmpty())
                lines << plain;
        }
        int last = -1;
        for (QString row : rows) {
            const int at = lines.indexOf(row.remove(QStringLiteral(" |")));
            QVERIFY2(at > last, qPrintable(row + QStringLiteral("\n") + lines.join(QLatin1Char('\n'))));
            last = at;
        }
        QCOMPARE(lines.contains(QStringLiteral("Rodzaj Przedmioty Bez ceny Wartość")), !rows.isEmpty());
    }

    // Kinds enough for several pages: every row is printed once, and every
    // page carries the table's header and its number.
    void manyKindsRunOverPages()
    {
        QList<Planted> planted;
        QStringList kinds;
        for (int i = 0; i < 70; ++i) {
            // Names long enough to wrap in their column.
            const QString name = QStringLiteral("Rodzaj %1 o bardzo długiej nazwie, która nie mieści się w jednym wierszu tabeli")
                                     .arg(i, 2, 10, QLatin1Char('0'));
            kinds << name;
            planted.append({name, qint64(i) * 100 + 1, 0});
        }
        QVERIFY(openWith(*home, planted));
        const QString target = out(QStringLiteral("wiele.pdf"));
        value::saveReportPdf(value::readReport(), target, QDateTime::currentDateTime());

        const QString text = pdfText(target, true);
        const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QVERIFY2(pages.size() >= 2, qPrintable(QString::number(pages.size())));
        for (int p = 0; p < pages.size(); ++p) {
            QVERIFY2(pages[p].contains(QStringLiteral("strona %1 z %2").arg(p + 1).arg(pages.size())), qPrintable(pages[p]));
            QCOMPARE(pages[p].simplified().count(QStringLiteral("Rodzaj Przedmioty Bez ceny Wartość")), 1);
        }
        const QString flat = text.simplified();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < kinds.size(); ++i) {
            // The figures stand on the first line of the kind's name.
            const QString start = QStringLiteral("Rodzaj %1 o bardzo").arg(i, 2, 10, QLatin1Char('0'));
            QCOMPARE(flat.count(start), 1);
            const QStringList first = lines.filter(start);
            QVERIFY2(first.size() == 1
                         && first[0].simplified().endsWith(QStringLiteral(" 1 0 ") + value::amountText(qint64(i) * 100 + 1)),
                     qPrintable(first.join(QLatin1Char('\n'))));
        }
        qint64 total = 0;
        for (int i = 0; i < 70; ++i)
            total += qint64(i) * 100 + 1;
        QVERIFY(flat.contains(QStringLiteral("Razem 70 0 ") + value::amountText(total)));
    }

    // "Zapisz PDF…" proposes a dated name in Documents, writes the file where
    // the user says, offers to open it and leaves the window open.
    void savedThroughTheWindow()
    {
        QVERIFY(openWith(*home, {{"Rower", 129999, 0}, {"Telefon", {}, 0}}));
        db::removeConnections();
        QVERIFY(QDir().mkpath(home->path() + QStringLiteral("/Documents")));
        QVERIFY(startWindow());
        const QString target = out(QStringLiteral("dla ubezpieczyciela.pdf"));
        QString proposedName, proposedFolder;
        bool formStayed = false;
        ModalAnswerer::handle([&](QWidget *w) {
            w->findChild<QPushButton *>(QStringLiteral("ButtonPdf"))->click();
            formStayed = w->isVisible();
            w->close();
        });
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            proposedFolder = dialog->directory().absolutePath();
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            proposedName = edit->text();
            edit->setText(target);
            static_cast<QDialog *>(dialog)->accept();
        });
        auto question = answerBox(QMessageBox::No);
        QVERIFY(triggerAction("actionValueSummary"));
        QVERIFY(ModalAnswerer::allDone());
        QCOMPARE(proposedName,
                 QStringLiteral("wartość-mienia-%1.pdf").arg(QDate::currentDate().toString(Qt::ISODate)));
        QCOMPARE(proposedFolder, QDir(home->path() + QStringLiteral("/Documents")).absolutePath());
        QVERIFY(question->seen);
        QCOMPARE(question->text, QStringLiteral("Otworzyć zestawienie?"));
        QVERIFY(formStayed);
        QVERIFY(pdfText(target, true).simplified().contains(QStringLiteral("Razem 2 1 1 299,99 zł")));
    }

    void saveRunsOffTheWindowThread_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("Anuluj in the progress dialog") << true;
        QTest::newRow("left to finish") << false;
    }

    // A summary of thousands of kinds takes a while: it is written while the
    // window's event loop turns, with a progress dialog. Anuluj leaves no
    // file, not even a part file, asks nothing more and keeps the summary
    // window open; left alone, the file is written and opening it is offered.
    void saveRunsOffTheWindowThread()
    {
        QFETCH(bool, cancel);
        QList<Planted> planted;
        qint64 total = 0;
        for (int i = 0; i < kSlowKinds; ++i) {
            planted.append({QStringLiteral("Rodzaj %1 o bardzo długiej nazwie, która nie mieści się w jednym wierszu tabeli")
                                .arg(i, 5, 10, QLatin1Char('0')),
                            qint64(i) + 1, 0});
            total += qint64(i) + 1;
        }
        QVERIFY(openWith(*home, planted));
        db::removeConnections();
        QVERIFY(startWindow());
        const QString target = out(QStringLiteral("zestawienie.pdf"));

        bool formStayed = false;
        ModalAnswerer::handle([&](QWidget *w) {
            w->findChild<QPushButton *>(QStringLiteral("ButtonPdf"))->click();
            formStayed = w->isVisible();
            w->close();
        });
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
            static_cast<QDialog *>(dialog)->accept();
        });
        auto question = answerBox(QMessageBox::No);
        testsupport::ProgressWatch watch(form.get(), QStringLiteral("ValueProgress"), cancel);
        QVERIFY(triggerAction("actionValueSummary"));
        watch.stop();

        QVERIFY2(watch.turns() > 0, "the summary was written on the window's thread");
        QVERIFY(formStayed);
        QVERIFY(!form->findChild<QProgressDialog *>(QStringLiteral("ValueProgress")));
        const QStringList written = QDir(out(QString())).entryList(QDir::Files | QDir::Hidden | QDir::System);
        if (cancel) {
            QVERIFY2(watch.shown(), "the progress dialog never showed");
            QVERIFY(watch.pressed());
            QCOMPARE(written, QStringList());
            QVERIFY2(!question->seen, qPrintable(question->text));
            ModalAnswerer::reset();
            return;
        }
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(question->seen);
        QCOMPARE(question->text, QStringLiteral("Otworzyć zestawienie?"));
        QCOMPARE(written, QStringList{QStringLiteral("zestawienie.pdf")});
        const QString totalLine = (QStringLiteral("Razem %1 0 ").arg(kSlowKinds) + value::amountText(total)).simplified();
        QVERIFY2(pdfText(target, true).simplified().contains(totalLine), qPrintable(totalLine));
    }

    void saveFailure_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("target folder is a file") << "folder is a file";
        QTest::newRow("file system full") << "disk full";
        QTest::newRow("folder is read-only") << "read-only";
    }

    // A failed save leaves no file, neither under the target's name nor a
    // temporary one, says the path and why, and the window stays for another try.
    void saveFailure()
    {
        QFETCH(QString, fault);
        QVERIFY(openWith(*home, {{"Rower", 129999, 0}}));
        db::removeConnections();
        const QString folder = out(QStringLiteral("cel"));
        const QString target = folder + QStringLiteral("/wartosc.pdf");
        if (fault == QLatin1String("folder is a file")) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("plik") == 4);
        } else if (fault == QLatin1String("read-only")) {
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else {
            QVERIFY(QDir().mkpath(folder));
        }
        QVERIFY(startWindow());

        bool formStayed = false;
        std::unique_ptr<testsupport::FileSizeLimit> limit;
        ModalAnswerer::handle([&](QWidget *w) {
            if (fault == QLatin1String("disk full"))
                limit = std::make_unique<testsupport::FileSizeLimit>(4096);
            {
                std::optional<testsupport::RunAsNobody> asNobody;
                if (fault == QLatin1String("read-only") && !asNobody.emplace(home->path()).ok())
                    qFatal("could not act as an unprivileged user");
                w->findChild<QPushButton *>(QStringLiteral("ButtonPdf"))->click();
            }
            limit.reset();
            formStayed = w->isVisible();
            w->close();
        });
        ModalAnswerer::handle([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                w->close();
                return;
            }
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
            static_cast<QDialog *>(dialog)->accept();
        });
        auto box = answerBox(QMessageBox::Ok);
        QVERIFY(triggerAction("actionValueSummary"));
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(box->seen);
        QCOMPARE(box->icon, QMessageBox::Critical);
        const QString prefix = QStringLiteral("Nie udało się zapisać zestawienia ") + target + QStringLiteral(": ");
        QVERIFY2(box->text.startsWith(prefix) && box->text.size() > prefix.size(), qPrintable(box->text));
        QVERIFY(formStayed);
        QVERIFY(!QFileInfo::exists(target));
        if (QFileInfo(folder).isDir())
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

QTEST_MAIN(TestValueSummary)
#include "tst_valuesummary.moc"
