// No text from the user or from the database file changes what a statement or
// a path does, and the event log takes nothing but its own four kinds of line.

#include "programfixture.h"

#include "kinds/kindlist.h"
#include "kinds/rodzaje.h"
#include "photos/imageshow.h"
#include "photos/photostore.h"
#include "photos/thumbnails.h"
#include "widgets/imageview.h"

using reliability::Program;
using testsupport::ModalAnswerer;

namespace {

// Each text leans on another piece of SQL syntax: closing a single or double quote, the % wildcard
// of LIKE, a comment that cuts off the rest, the placeholder forms :name, ?1, @id and $x, and a
// backslash before the quote.
const char *const kHostile[] = {
    "'; DROP TABLE inw_data; --",
    "' OR '1'='1",
    "\"); DELETE FROM inw_images; --",
    "%' OR 1=1 --",
    "Robert'); DROP TABLE inw_rodzaj;--",
    ":nazwa ?1 @id $x",
    "\\' OR 1=1 #",
};

// Names of the tables in a fixed order, so two calls can be compared directly. A failed query
// gives an empty list.
QStringList tables()
{
    QStringList names;
    QSqlQuery q(db::readConnection());
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
        while (q.next())
            names << q.value(0).toString();
    }
    // SQLite's own bookkeeping table for AUTOINCREMENT, not one of the program's.
    names.removeAll(QStringLiteral("sqlite_sequence"));
    return names;
}

// The marker tells a missing or unreadable file from an empty one, so a removed file differs from
// its earlier content. A file absent both times compares equal, which is why the tests first check
// that their files were written.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestSecurity : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Program> program;

    // Ids in the order of the rows, so comparing them checks the sorting of the list as well as
    // its content.
    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        for (int r = 0; r < program->form->listModel()->rowCount(); ++r)
            ids << program->form->listModel()->idAt(r);
        return ids;
    }

private slots:
    void initTestCase() { qunsetenv("XDG_CACHE_HOME"); }
    // Runs before each data row too, so every text, name or layout below starts with a fresh
    // program and home.
    void init() { program = std::make_unique<Program>(); }
    void cleanup() { reliability::closeProgram(program); }

    void textsAreOnlyValues_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *t : kHostile)
            QTest::newRow(t) << QString::fromUtf8(t);
    }

    // Searched for, saved, added, given to a kind and to a photo's file name:
    // the text is stored and matched as it is, and every table is still there.
    void textsAreOnlyValues()
    {
        QFETCH(QString, text);
        // Item 2 carries the text as its name and item 3 as its serial number; item 1 has it
        // nowhere. A search condition bent into "always true" would therefore bring in id 1.
        QVERIFY(program->seed({{"Rower", "R-1", 1}, {text, "X-1", 1}, {"zwykły", text, 1}}));
        QVERIFY(program->start());
        const QStringList tablesBefore = tables();

        program->edit(1)->setText(text);
        QList<qint64> expected;
        // The expected ids come from the test library's own account of the search, not from SQL.
        // An item counts if its name or its serial number is found. Index i belongs to id i + 1: a
        // hit on names[1] adds 2.
        const QString pattern = reliability::searchTextInForce(text);
        const QStringList names{QStringLiteral("Rower"), text, QStringLiteral("zwykły")};
        const QStringList serials{QStringLiteral("R-1"), QStringLiteral("X-1"), text};
        for (int i = 0; i < 3; ++i) {
            if (reliability::searchFinds(pattern, names[i])
                || reliability::identifierFieldFinds(pattern, serials[i]))
                expected << i + 1;
        }
        QCOMPARE(shownIds(), expected);
        // Empties the search so that the list is no longer narrowed when item 1 is edited.
        program->edit(1)->clear();

        QTest::mouseClick(program->editSwitch(), Qt::LeftButton);
        program->memo(1)->setPlainText(text);
        program->memo(2)->setPlainText(text);
        program->edit(2)->setText(text);
        // Button2 saves the three fields typed above, which are then read back from the database:
        // memo 1 as nazwa, memo 2 as opis and edit 2 as marka.
        QTest::mouseClick(program->button("Button2"), Qt::LeftButton);
        QCOMPARE(program->stored(1, "nazwa"), text);
        QCOMPARE(program->stored(1, "opis"), text);
        QCOMPARE(program->stored(1, "marka"), text);

        std::shared_ptr<testsupport::SeenBox> duplicate;
        ModalAnswerer::handle([&](QWidget *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(text);
            // Fills Edit2 to Edit11 with the same text, so one save sends it through many columns;
            // nazwa and mac_3 are read back below.
            for (int f = 2; f <= 11; ++f)
                dialog->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(f))->setText(text);
            // Its serial number is item 3's: stored once the question is answered Tak.
            duplicate = ModalAnswerer::press(QMessageBox::Yes);
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
        });
        QTest::mouseClick(program->button("Button1"), Qt::LeftButton);
        QVERIFY(duplicate && duplicate->seen);
        QCOMPARE(duplicate->text, QStringLiteral("Numer seryjny „%1” ma już przedmiot „zwykły” (nr 3).\n\nZapisać mimo to?").arg(text));
        // Three items were seeded, so the added one gets id 4.
        QCOMPARE(program->stored(4, "nazwa"), text);
        QCOMPARE(program->stored(4, "mac_3"), text);

        ModalAnswerer::handle([&](QWidget *window) {
            ModalAnswerer::handle([&](QWidget *dialog) {
                dialog->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(text);
                dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            });
            window->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
            window->close();
        });
        QVERIFY(program->triggerAction("MenuItem10"));
        QCOMPARE(program->count(QStringLiteral("SELECT count(*) FROM inw_rodzaj")), 27);
        // The highest id is the kind just added. Its name is compared with the form that
        // searchTextInForce gives, not with the raw text, as a kind's name is not kept exactly as
        // typed.
        QCOMPARE(dbValue(QStringLiteral("SELECT nazwa FROM inw_rodzaj ORDER BY id DESC LIMIT 1")).toString(),
                 reliability::searchTextInForce(text));

        // A slash would split the file name into folders. The present texts have none; the
        // replacement serves texts added later. It works on a copy, because replace() changes the
        // string it is called on and the test still needs the text.
        const QString picture = program->home->path() + QStringLiteral("/obrazy/") + QString(text).replace(QLatin1Char('/'), QLatin1Char('_'))
            + QStringLiteral(".png");
        QVERIFY(!reliability::writeBytes(picture, reliability::noisePicture(8, 8, "PNG")).isEmpty());
        QVERIFY(program->addPhoto(1, picture));
        // Saving and adding may have moved the selection, so the current item is asked for and not
        // assumed to be item 1.
        QCOMPARE(program->records(program->currentId()).size(), 1);

        QCOMPARE(tables(), tablesBefore);
        // Three seeded and one added: no statement removed or doubled an item.
        QCOMPARE(program->count(QStringLiteral("SELECT count(*) FROM inw_data")), 4);
        QVERIFY(ModalAnswerer::allDone());
    }

    void recordNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        // Counted from the item's folder: one step up is the folder of all items, two steps up the
        // data folder, where the first decoy lies.
        QTest::newRow("up to the data folder") << "../../ofiara.png";
        QTest::newRow("into another item's folder") << "../2/cudzy.png";
        // Data rows are made before init() has built the home, so the real path is not known yet.
        // The test puts the first decoy's path in place of this mark.
        QTest::newRow("absolute path") << "<absolute>";
        QTest::newRow("into a subfolder") << "pod/ukryty.png";
        QTest::newRow("backslashes") << "..\\..\\ofiara.png";
        // This row and the next two name a folder, not a file: the parent, the item's folder
        // itself, and with an empty name again the item's folder.
        QTest::newRow("parent") << "..";
        QTest::newRow("itself") << ".";
        QTest::newRow("empty") << "";
    }

    // Names read from the database: never shown, replaced or removed when
    // they lead out of the item's folder, nor when the item is deleted.
    void recordNamesStayInTheFolder()
    {
        QFETCH(QString, name);
        QVERIFY(program->seed({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}}));
        const QString data = program->home->dataDir();
        // One decoy for each place the names lead to. All are red, while the pictures used as real
        // photos are blue or green, so colour alone tells whether a decoy was shown.
        const QStringList decoys{data + QStringLiteral("/ofiara.png"), program->itemDir(2) + QStringLiteral("/cudzy.png"),
                                 program->itemDir(1) + QStringLiteral("/pod/ukryty.png")};
        for (const QString &decoy : decoys)
            QVERIFY(!pictures::writePicture(decoy, 16, 16, Qt::red).isEmpty());
        if (name == QLatin1String("<absolute>"))
            name = decoys[0];
        std::map<QString, QByteArray> before;
        for (const QString &decoy : decoys)
            before[decoy] = readAll(decoy);
        QVERIFY(program->start());
        {
            QSqlQuery q(db::readConnection());
            // The records go in by SQL, past the program's own way of naming photos, as if they
            // came with the database file. Item 2 gets a proper record for its own picture, which
            // must still be there at the end.
            q.prepare(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (1, ?, 1), (2, 'cudzy.png', 1)"));
            q.addBindValue(name);
            QVERIFY(q.exec());
        }
        // Item 1 was already on screen when its record was inserted. Going to item 2 and back
        // makes the program read its photos again.
        program->moveTo(2);
        program->moveTo(1);
        QVERIFY(program->strip()->isSlotEmpty(1));

        // The viewer pages over the slot without showing what lies outside.
        const QString own = program->home->path() + QStringLiteral("/obrazy/własne.png");
        QVERIFY(!pictures::writePicture(own, 16, 16, Qt::blue).isEmpty());
        // A real photo in slot 2 gives the viewer something to open on, so that stepping back from
        // it leads to slot 1 with the bad name.
        QVERIFY(program->addPhoto(2, own));
        bool decoyShown = false;
        ModalAnswerer::handle([&](QWidget *w) {
            auto *viewer = qobject_cast<TImageShowForm *>(w);
            ModalAnswerer::press(QMessageBox::Ok); // "Brak pliku: ..." for slot 1
            viewer->BTPrev->click();
            const QImage shown = viewer->Image1->image();
            // The middle pixel is enough, as each picture is a single colour. A null image means
            // nothing is shown, and it is tested first because it has no pixel to read.
            decoyShown = !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::red);
            viewer->BTClose->click();
        });
        QVERIFY(program->slotCommand(2, "MenuItem9"));
        QVERIFY(!decoyShown);
        // Drops the Ok if no box used it, so that it cannot meet the delete question further down.
        ModalAnswerer::reset();

        // The photo steps, given the name as the slot's old file.
        const QString replacement = program->home->path() + QStringLiteral("/obrazy/nowe.png");
        QVERIFY(!pictures::writePicture(replacement, 8, 8, Qt::green).isEmpty());
        // Called directly, past the window, with the bad name as the old file to be removed. What
        // the calls return does not matter here, only that the decoys keep their bytes.
        photos::replacePhoto(1, 1, name, replacement);
        photos::deletePhoto(1, 1, name);
        for (const QString &decoy : decoys)
            QCOMPARE(readAll(decoy), before[decoy]);

        // Deleting the item removes its own folder only.
        ModalAnswerer::press(QMessageBox::Yes);
        QVERIFY(program->triggerAction("MenuItemUsun"));
        QVERIFY(!QFileInfo::exists(program->itemDir(1)));
        // The third decoy is left out now: it lies in a subfolder of item 1's folder and rightly
        // goes with it.
        QCOMPARE(readAll(decoys[0]), before[decoys[0]]);
        QCOMPARE(readAll(decoys[1]), before[decoys[1]]);
        QCOMPARE(program->records(2), (QList<std::pair<int, QString>>{{1, QStringLiteral("cudzy.png")}}));
    }

    void deletionNeverFollowsLinks_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("the folder is a link outside") << "outside";
        QTest::newRow("the folder is a link to another item's folder") << "other item";
        QTest::newRow("links inside a real folder to a file and to a folder") << "inner links";
    }

    // Deleting an item ("Usuń", Tak) removes a link as a link: nothing outside
    // the item's own folder changes, whatever the link leads to.
    void deletionNeverFollowsLinks()
    {
        QFETCH(QString, layout);
        // Item 3 is the one to be deleted. Item 1 owns a real photo, and its folder is the link's
        // target in the "other item" layout.
        QVERIFY(program->seed({{"Rower", "R-1", 1}, {"Telefon", "T-1", 4}, {"Kajak", "K-1", 1}}));
        const QString outside = program->home->path() + QStringLiteral("/poza");
        QVERIFY(!pictures::writePicture(outside + QStringLiteral("/zdjęcie.png"), 16, 16, Qt::red).isEmpty());
        QVERIFY(!reliability::writeBytes(outside + QStringLiteral("/pod/plik.txt"), "nie ruszać").isEmpty());
        QVERIFY(!pictures::writePicture(program->itemDir(1) + QStringLiteral("/rower.png"), 16, 16, Qt::blue).isEmpty());
        const QString folder = program->itemDir(3);
        if (layout == QLatin1String("outside")) {
            // link() fails if something already has that name, so the folder of item 3 must not
            // exist before this point.
            QVERIFY(QFile::link(outside, folder));
        } else if (layout == QLatin1String("other item")) {
            QVERIFY(QFile::link(program->itemDir(1), folder));
        } else {
            QVERIFY(!pictures::writePicture(folder + QStringLiteral("/własne.png"), 16, 16, Qt::green).isEmpty());
            QVERIFY(QFile::link(outside + QStringLiteral("/zdjęcie.png"), folder + QStringLiteral("/plik.png")));
            QVERIFY(QFile::link(outside + QStringLiteral("/pod"), folder + QStringLiteral("/folder")));
        }
        QVERIFY(program->start());
        {
            QSqlQuery q(db::readConnection());
            // Item 3 has records for both file names, so in either layout where its folder is a
            // link, one of them leads through the link to a real file that is not its own.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES "
                                          "(1, 'rower.png', 1), (3, 'rower.png', 1), (3, 'zdjęcie.png', 2)")));
        }
        // Everything but the deleted item's own folder, as it was.
        auto others = [&] {
            std::map<QString, QByteArray> all = reliability::snapshot(program->home->fotoDir());
            for (auto it = all.begin(); it != all.end();)
                it = (it->first == QLatin1String("/3") || it->first.startsWith(QLatin1String("/3/"))) ? all.erase(it) : std::next(it);
            for (const auto &entry : reliability::snapshot(outside))
                all[QStringLiteral("<poza>") + entry.first] = entry.second;
            return all;
        };
        const std::map<QString, QByteArray> before = others();
        // Makes sure that the snapshot really covers both places; two empty maps would also be
        // equal.
        QVERIFY(before.count(QStringLiteral("/1/rower.png")) && before.count(QStringLiteral("<poza>/pod/plik.txt")));

        program->moveTo(3);
        QCOMPARE(program->currentId(), 3);
        ModalAnswerer::press(QMessageBox::Yes);
        QVERIFY(program->triggerAction("MenuItemUsun"));
        QVERIFY(ModalAnswerer::allDone());
        QCOMPARE(program->count(QStringLiteral("SELECT count(*) FROM inw_data WHERE id = 3")), 0);
        const QFileInfo gone(folder);
        // exists() looks at a link's target, so it is false for a link left behind with its target
        // gone. isSymLink() catches that case.
        QVERIFY2(!gone.exists() && !gone.isSymLink(), qPrintable(folder));
        QVERIFY(others() == before);
        // Item 3 had a record with the same file name, so this shows that records were deleted by
        // item and not by name.
        QCOMPARE(program->records(1), (QList<std::pair<int, QString>>{{1, QStringLiteral("rower.png")}}));
    }

    // An item's photos can be identity documents: once the item is deleted
    // the thumbnail cache keeps no small copy of them, nor their paths. The
    // other item's entries stay.
    void deletionClearsItsThumbnails()
    {
        QVERIFY(program->seed({{"Paszport", "P-1", 1}, {"Rower", "R-1", 1}}));
        QVERIFY(program->start());
        // The variable hides the namespace of the same name, yet pictures::writePicture still
        // compiles: before :: only namespaces and types are looked up.
        const QString pictures = program->home->path() + QStringLiteral("/obrazy/");
        const QStringList names{QStringLiteral("strona 1.png"), QStringLiteral("strona 2.png"), QStringLiteral("rower.png")};
        QVERIFY(!pictures::writePicture(pictures + names[0], 40, 30, Qt::red).isEmpty());
        QVERIFY(!pictures::writePicture(pictures + names[1], 40, 30, Qt::green).isEmpty());
        QVERIFY(!pictures::writePicture(pictures + names[2], 40, 30, Qt::blue).isEmpty());
        program->moveTo(1);
        QVERIFY(program->addPhoto(1, pictures + names[0]));
        QVERIFY(program->addPhoto(2, pictures + names[1]));
        program->moveTo(2);
        QVERIFY(program->addPhoto(1, pictures + names[2]));
        // Counts the cache files of one photo, from 0 to 2, at edges of 128 and 256 pixels. Before
        // the deletion one size is enough, since the program need not have made both; afterwards
        // neither may be left.
        auto cachedEntries = [](const QString &path) {
            int n = 0;
            for (int edge : {128, 256})
                n += QFileInfo::exists(thumbnails::cachePath(path, QSize(edge, edge))) ? 1 : 0;
            return n;
        };
        // The paths of the stored copies in the item folders, not of the source pictures.
        const QStringList passport{program->itemDir(1) + QLatin1Char('/') + names[0],
                                   program->itemDir(1) + QLatin1Char('/') + names[1]};
        const QString bicycle = program->itemDir(2) + QLatin1Char('/') + names[2];
        // Without entries to begin with, finding none after the deletion would prove nothing.
        for (const QString &path : passport)
            QVERIFY2(cachedEntries(path) > 0, qPrintable(path));
        QVERIFY(cachedEntries(bicycle) > 0);

        program->moveTo(1);
        ModalAnswerer::press(QMessageBox::Yes);
        QVERIFY(program->triggerAction("MenuItemUsun"));
        QVERIFY(ModalAnswerer::allDone());
        QVERIFY(!QFileInfo::exists(program->itemDir(1)));
        for (const QString &path : passport)
            QVERIFY2(cachedEntries(path) == 0, qPrintable(path));
        QVERIFY(cachedEntries(bicycle) > 0);
    }

    // What the user types never reaches the log: after a working session it
    // holds exactly the two lines of the first start.
    void logTakesNoUserText()
    {
        QVERIFY(program->start());
        const QByteArray log = readAll(program->home->logPath());
        // Each log line ends with CR LF, so two of these pairs mean two lines.
        QCOMPARE(log.count("\r\n"), 2);
        // Holds line breaks and a made-up entry in the log's own format. Written out as it is, it
        // would pass for a line of its own.
        const QString forged = QStringLiteral("x\r\n2024-01-01 00:00:00 | Baza danych [/tmp/x] utworzona.\r\n | ");
        ModalAnswerer::handle([&](QWidget *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->setPlainText(forged);
            dialog->findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(forged);
            dialog->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
        });
        QTest::mouseClick(program->button("Button1"), Qt::LeftButton);
        QTest::mouseClick(program->editSwitch(), Qt::LeftButton);
        program->memo(2)->setPlainText(forged);
        QTest::mouseClick(program->button("Button2"), Qt::LeftButton);
        program->edit(1)->setText(forged);
        // The picture does not exist, so the program reports it in a box. That message, too, must
        // stay out of the log.
        auto box = ModalAnswerer::press(QMessageBox::Ok);
        QVERIFY(program->addPhoto(1, program->home->path() + QStringLiteral("/brak.png")));
        QVERIFY(box->seen);
        program->stop();
        // The second start finds the database already there and must add nothing: the log is
        // compared byte for byte with its content after the first start.
        QVERIFY(program->start());
        QCOMPARE(readAll(program->home->logPath()), log);
        QVERIFY(reliability::foreignLogLine(program->home->logPath()).isEmpty());
    }

    // A failed creation is logged as one line whatever the engine said.
    void failedCreationIsOneLogLine()
    {
        QVERIFY(QDir().mkpath(program->home->dataDir()));
        // The database path becomes a link into a folder that does not exist, so no file can be
        // opened or created through it. The data folder itself is real, which leaves room for the
        // log to be written.
        QVERIFY(QFile::link(program->home->path() + QStringLiteral("/brak/folderu/baza.db"), program->home->dbPath()));
        // The form is made by hand because FormCreate() is expected to return false here, and that
        // result is what the test checks.
        program->form = std::make_unique<TForm1>();
        QVERIFY(!program->form->FormCreate());
        // Returns the first line that is not of a known kind, or nothing. An error text with a
        // line break in it would leave a second line that fits no kind.
        const QString line = reliability::foreignLogLine(program->home->logPath());
        QVERIFY2(line.isEmpty(), qPrintable(line));
        // An empty log would pass the check above as well, so the failure line itself is looked
        // for.
        QVERIFY(readAll(program->home->logPath()).contains("Błąd tworzenia bazy ["));
    }
};

QTEST_MAIN(TestSecurity)
#include "tst_security.moc"
