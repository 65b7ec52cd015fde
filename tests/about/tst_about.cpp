/*
 * Checks the about window and the manual it leads to: which copy of the manual is opened, what the
 * manual and man page say, where the pictures and the link go, and how the window looks and
 * closes. Every case runs against a fresh temporary home and database made in init and torn down
 * in cleanup. Addresses handed to QDesktopServices land in a list kept by the test object, so the
 * cases compare that list instead of starting a browser. Manual files are planted beside the test
 * binary, because the searched paths derive from the executable's folder.
 */
#include "about/links.h"
#include "about/opro.h"
#include "storage/database.h"
#include "tests/support/testsupport.h"
#include "widgets/imageview.h"
#include "widgets/linklabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <memory>

using testsupport::ModalAnswerer;

class TestAbout : public QObject {
    Q_OBJECT

public slots:
    // Stands in for the system's handlers, which a test must not start.
    void open(const QUrl &url) { m_opened << url; }

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    // Addresses opened during the current case, in order. A comparison with a one-element list
    // therefore also proves that nothing was opened twice.
    QList<QUrl> m_opened;

    // The test binary plays the program here, so its own folder is where the copy beside the
    // program is looked for.
    static QString scratchHelpDir()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
    }
    // Where a package puts the manual, relative to the executable's folder.
    static QString scratchShareDir()
    {
        // cleanPath resolves the "..": for a binary in /b/tests this gives /b/share/nalu. The
        // result is compared as text with installedManualPath(), so the spelling matters.
        return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/nalu"));
    }
    void interceptOpening()
    {
        // The slot is found by name at the moment of opening, so it has to stay a public slot
        // called "open" that takes a QUrl.
        for (const char *scheme : {"file", "https", "http"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }

private slots:
    // Qt Test runs this before every data row, not just once per test function, so no row sees
    // files or addresses left by another.
    void init()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        // SQLite creates a database file but not its folder, so the folder comes first.
        QVERIFY(QDir().mkpath(m_home->dataDir()));
        db::configure(m_home->dbPath());
        QSqlDatabase connection = db::readConnection();
        QVERIFY(CreateDatabase(connection, m_home->dbPath()));
        db::configure(m_home->dbPath());
        db::openRead();
        // One test object serves all cases, so the list would otherwise carry over.
        m_opened.clear();
        // The test binary's folder holds a manual only while a case puts one there.
        QDir(scratchHelpDir()).removeRecursively();
        QDir(scratchShareDir()).removeRecursively();
        interceptOpening();
    }
    // Results are gathered first and checked last: a failing QVERIFY returns at once and would
    // leave handlers, folders and connections behind for the next case.
    void cleanup()
    {
        for (const char *scheme : {"file", "https", "http"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QDir(scratchHelpDir()).removeRecursively();
        QDir(scratchShareDir()).removeRecursively();
        // Has to be read before reset() drops the expectations it reports on.
        const bool allAnswered = ModalAnswerer::allDone();
        ModalAnswerer::reset();
        // Noted before the loop below closes the windows, otherwise a window the case left open
        // would go unnoticed.
        const QStringList open = testsupport::visibleTopLevels();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        // The connections go before the temporary home that holds their database file.
        db::removeConnections();
        m_home.reset();
        QVERIFY2(allAnswered, "an expected modal window never appeared");
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char(','))));
    }

    // Qt Test pairs each function with the one of the same name ending in _data, which fills the
    // table of rows it is run with.
    void manualPrefersLocalCopy_data();
    void manualPrefersLocalCopy();
    void buildPutsManualBesideProgram();
    void manualLinksResolve();
    void manualAndManPageDescribe_data();
    void manualAndManPageDescribe();
    void picturesAndLinkOpenWebSite_data();
    void picturesAndLinkOpenWebSite();
    void labelsShowWholeText();
    void okAndCloseBoxClose_data();
    void okAndCloseBoxClose();
};

void TestAbout::manualPrefersLocalCopy_data()
{
    QTest::addColumn<QString>("localCopy"); // "file", "folder", "installed", "both" or "none"
    QTest::addColumn<bool>("handled");      // false: opening fails
    QTest::addColumn<QString>("expected");  // the address opened, or tried when opening fails
    const QString local = scratchHelpDir() + QStringLiteral("/index.html");
    const QString online = QString::fromUtf8(NALU_ONLINE_MANUAL_ADDRESS);
    QTest::newRow("local copy") << QStringLiteral("file") << true << QUrl::fromLocalFile(local).toString();
    QTest::newRow("no local copy") << QStringLiteral("none") << true << online;
    const QString installed = scratchShareDir() + QStringLiteral("/help/index.html");
    QTest::newRow("only the installed copy") << QStringLiteral("installed") << true
                                             << QUrl::fromLocalFile(installed).toString();
    QTest::newRow("copy beside the program wins") << QStringLiteral("both") << true
                                                  << QUrl::fromLocalFile(local).toString();
    // A directory with the right name must not count as a manual, so the online address is
    // expected.
    QTest::newRow("a folder named index.html") << QStringLiteral("folder") << true << online;
    QTest::newRow("local copy, opening fails") << QStringLiteral("file") << false << local;
    QTest::newRow("online, opening fails") << QStringLiteral("none") << false << online;
}

void TestAbout::manualPrefersLocalCopy()
{
    QFETCH(QString, localCopy);
    QFETCH(bool, handled);
    QFETCH(QString, expected);
    // Checked first, because the files planted below are only found if the program looks in these
    // same folders.
    QCOMPARE(localManualPath(), scratchHelpDir() + QStringLiteral("/index.html"));
    QCOMPARE(installedManualPath(), scratchShareDir() + QStringLiteral("/help/index.html"));
    // "both" passes through this block and the next, so two copies exist at once. Each file is
    // closed, and so written out, at the end of its block, before openManual looks for it.
    if (localCopy == QLatin1String("installed") || localCopy == QLatin1String("both")) {
        QVERIFY(QDir().mkpath(scratchShareDir() + QStringLiteral("/help")));
        QFile f(installedManualPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
    }
    if (localCopy == QLatin1String("file") || localCopy == QLatin1String("both")) {
        QVERIFY(QDir().mkpath(scratchHelpDir()));
        QFile f(localManualPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
    } else if (localCopy == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(localManualPath()));
    }
    if (!handled) {
        // A handler that cannot be called makes opening fail without starting
        // anything on the machine.
        for (const char *scheme : {"file", "https", "http"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "missing");
        // The warning is required, not merely tolerated: Qt Test fails the case if an ignored
        // message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    }
    // Without a window it shows nothing: it says what it tried, for the window to say.
    auto box = ModalAnswerer::press(QMessageBox::Ok);

    QString tried;
    const bool opened = openManual(&tried);
    // Runs the event loop briefly, so that a message box shown with a delay would still be caught.
    QTest::qWait(50);

    QVERIFY(!box->seen);
    // The box was expected not to come, so its pending answer is withdrawn here; left in place, it
    // would make cleanup report a modal window that never appeared.
    ModalAnswerer::reset();
    QCOMPARE(opened, handled);
    if (handled) {
        QCOMPARE(m_opened, QList<QUrl>{QUrl(expected)});
        // A plain path such as /b/tests/help/index.html has no scheme, so QUrl calls it relative
        // and it is turned into a file address before comparing. An online address is compared as
        // it is.
        QCOMPARE(QUrl(tried).isRelative() ? QUrl::fromLocalFile(tried) : QUrl(tried), QUrl(expected));
    } else {
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(tried, expected);
    }
}

// Compares the bytes, so an outdated copy in the build folder fails just as a missing one does.
void TestAbout::buildPutsManualBesideProgram()
{
    QFile source(QStringLiteral(NALU_SOURCE_MANUAL));
    QFile built(QStringLiteral(NALU_BUILT_MANUAL));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QVERIFY2(built.open(QIODevice::ReadOnly), NALU_BUILT_MANUAL);
    QCOMPARE(built.readAll(), source.readAll());
}

void TestAbout::manualLinksResolve()
{
    QFile f(QStringLiteral(NALU_SOURCE_MANUAL));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    QVERIFY(html.contains(QLatin1String("<meta charset=\"utf-8\">")));
    QSet<QString> ids;
    // All ids are collected before any link is checked, because a table of contents points forward
    // to headings further down.
    for (const auto &m : QRegularExpression(QStringLiteral("id=\"([^\"]+)\"")).globalMatch(html))
        ids << m.captured(1);
    int links = 0;
    for (const auto &m : QRegularExpression(QStringLiteral("href=\"#([^\"]+)\"")).globalMatch(html)) {
        QVERIFY2(ids.contains(m.captured(1)), qPrintable(m.captured(1)));
        ++links;
    }
    // Without this the test would pass on a manual where the pattern matched no link at all.
    QVERIFY(links > 0);
    // Nothing outside the manual's own folder is needed to read it.
    QVERIFY(!html.contains(QLatin1String("src=\"http")));
    QVERIFY(!html.contains(QLatin1String("<link")));
}

void TestAbout::manualAndManPageDescribe_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<bool>("present");
    const QString manual = QStringLiteral(NALU_SOURCE_MANUAL);
    const QString man = QStringLiteral(NALU_SOURCE_MANPAGE);
    QTest::newRow("manual: backup") << manual << QStringLiteral("Dane → Kopia zapasowa") << true;
    QTest::newRow("manual: restore") << manual << QStringLiteral("Dane → Przywróć z kopii") << true;
    QTest::newRow("manual: export") << manual << QStringLiteral("Dane → Eksport do CSV") << true;
    QTest::newRow("manual: the question before changes go")
        << manual << QStringLiteral("Zapisać zmiany w przedmiocie") << true;
    // The rows with false name phrases that must not appear in the manual.
    QTest::newRow("manual: no silent loss") << manual << QStringLiteral("tekst przepada") << false;
    QTest::newRow("manual: no copying by hand") << manual << QStringLiteral("Skopiuj cały folder") << false;
    QTest::newRow("man: backup") << man << QStringLiteral(".B Kopia zapasowa") << true;
    // Cut short before the first Polish letter, so it matches however the man page writes that
    // letter.
    QTest::newRow("man: restore") << man << QStringLiteral(".B Przywr") << true;
    QTest::newRow("man: export") << man << QStringLiteral(".B Eksport do CSV") << true;
    QTest::newRow("man: the question") << man << QStringLiteral("asks whether to save") << true;
    QTest::newRow("man: documents") << man << QStringLiteral(".I ~/nalu/dok/") << true;
    QTest::newRow("man: licence") << man << QStringLiteral("GPL-3.0-or-later") << true;
}

// What the manual and the man page say about the menu "Dane", the question
// before typed changes are dropped, and the documents' folder.
void TestAbout::manualAndManPageDescribe()
{
    QFETCH(QString, file);
    QFETCH(QString, phrase);
    QFETCH(bool, present);
    QFile f(file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
    QString text = QString::fromUtf8(f.readAll());
    // Tags are replaced by nothing rather than by a space, so a word partly in bold stays whole.
    text.replace(QRegularExpression(QStringLiteral("<[^>]+>")), QString()); // the manual's markup
    // A phrase broken across two lines would otherwise be missed, failing the rows that want it
    // and wrongly passing those that forbid it.
    text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    QCOMPARE(text.contains(phrase), present);
}

void TestAbout::picturesAndLinkOpenWebSite_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("banner") << QStringLiteral("Image1");
    QTest::newRow("logo") << QStringLiteral("Image2");
    QTest::newRow("link label") << QStringLiteral("KLinkLabel1");
}

// Each row clicks one widget, found by object name, and expects the same web address from all of
// them.
void TestAbout::picturesAndLinkOpenWebSite()
{
    QFETCH(QString, name);
    TOProgramie about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto *target = about.findChild<QWidget *>(name);
    QVERIFY(target);
    QCOMPARE(target->cursor().shape(), Qt::PointingHandCursor);
    // Only the banner and logo rows can get here; an image that failed to load would still be
    // clickable, so it is checked separately.
    if (auto *picture = qobject_cast<ImageView *>(target))
        QVERIFY(picture->hasImage());
    const QString site = QString::fromUtf8(NALU_WEBSITE_ADDRESS);

    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());

    // Once: a click does not open the site twice.
    QCOMPARE(m_opened, QList<QUrl>{QUrl(site)});
    if (auto *link = qobject_cast<LinkLabel *>(target)) {
        QCOMPARE(link->toolTip(), site);
        QCOMPARE(link->text(), QStringLiteral("Fundacja Vozi Zovere"));
        QVERIFY(link->font().bold());
        QCOMPARE(link->font().pixelSize(), 15);
    }
    // Following the link must leave the window open.
    QVERIFY(about.isVisible());
    about.close();
}

// The table lists the labels from top to bottom, and the position check in the loop depends on
// that order.
void TestAbout::labelsShowWholeText()
{
    TOProgramie about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.windowTitle(), QStringLiteral("O programie"));
    const struct {
        const char *name;
        QString text;
    } labels[] = {
        {"KLinkLabel1", QStringLiteral("Fundacja Vozi Zovere")},
        {"RxLabel1", QStringLiteral("Vozi Zovere – Nalu")},
        {"RxLabel2", QStringLiteral("wer. 1.1.0")},
        {"RxLabel3", QStringLiteral("© 2026 Fundacja Vozi Zovere")},
        {"LicenseLabel", QStringLiteral("Licencja: GNU GPL w wersji 3 lub późniejszej (GPL-3.0-or-later)")},
    };
    int previousBottom = 0;
    for (const auto &expected : labels) {
        auto *label = about.findChild<QLabel *>(QString::fromLatin1(expected.name));
        QVERIFY2(label, expected.name);
        QCOMPARE(label->text(), expected.text);
        // The text's width in the label's own font must fit the label, so a longer version or a
        // wider font shows up here as cut text.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), expected.name);
        // geometry() is in the parent's coordinates, which agree with the window's rect() as long
        // as the labels are its direct children.
        QVERIFY2(about.rect().contains(label->geometry()), expected.name);
        // A label at y 20 that is 15 high has its bottom at 34, so the next one must start at 34
        // or more.
        QVERIFY2(label->y() >= previousBottom, expected.name);
        previousBottom = label->geometry().bottom();
    }
    about.close();
}

void TestAbout::okAndCloseBoxClose_data()
{
    QTest::addColumn<bool>("useOk");
    QTest::newRow("OK") << true;
    QTest::newRow("close box") << false;
}

void TestAbout::okAndCloseBoxClose()
{
    QFETCH(bool, useOk);
    bool answered = false;
    // Registered before exec(), which blocks in its own event loop until the window closes;
    // nothing after it could press the button. The captured reference stays valid because exec()
    // returns before this function does.
    ModalAnswerer::handle([&answered, useOk](QWidget *w) {
        answered = qobject_cast<TOProgramie *>(w) != nullptr;
        QObject *target = w;
        if (useOk)
            target = w->findChild<QPushButton *>(QStringLiteral("Button1"));
        // Queued, so the click or close runs from the event loop after this handler has returned,
        // not in the middle of it.
        QMetaObject::invokeMethod(target ? target : w, useOk ? "click" : "close", Qt::QueuedConnection);
    });
    TOProgramie about;
    about.exec();
    QVERIFY(answered);
    QVERIFY(!about.isVisible());
    // Neither way of closing may open an address.
    QVERIFY(m_opened.isEmpty());
}

// QTEST_MAIN creates the QApplication that widgets need. The moc include after it is required
// because a Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
