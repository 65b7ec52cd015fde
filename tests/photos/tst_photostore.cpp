/*
 * Runs photos::addPhoto, replacePhoto and deletePhoto against a real database and real folders,
 * then compares the outcome they return, the item's records and the files on disk. New pictures
 * are made by source() outside the item's folder, while stored() gives the path where a photo
 * should end up. The rule behind most cases is that a file another slot names is neither
 * overwritten nor removed: a different picture of that name gets a numbered one, such as "a
 * (2).jpg". A command that fails must leave records and files as they were. init() and cleanup()
 * give each data row its own home, and a few tests also cover the naming helpers, the document
 * store and the clearing of part files.
 */
#include "core/error.h"
#include "itemfolder/itemfolder.h"
#include "ownership/documentstore.h"
#include "photos/photofolder.h"
#include "photos/photostore.h"
#include "storage/ownership.h"
#include "tests/photos/photofixture.h"
#include "tests/support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>
#include <optional>
#include <sys/mount.h>

using namespace photofixture;

namespace {

// A 64 KiB tmpfs mounted over a folder for as long as it lives.
class TinyDisk {
public:
    // A refused mount, as happens without root, is not an error here; the caller has to ask
    // mounted(). While mounted, the new file system hides whatever the folder held before.
    explicit TinyDisk(const QString &folder) : m_folder(QFile::encodeName(folder))
    {
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    // Unmounts only what this object mounted. MNT_DETACH takes the file system out of the tree at
    // once, even if something in it is still open.
    ~TinyDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    TinyDisk(const TinyDisk &) = delete;
    TinyDisk &operator=(const TinyDisk &) = delete;
    bool mounted() const { return m_mounted; }

private:
    // The encoded path is kept because the destructor needs the same bytes that were mounted on.
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace

// The file and record steps of add, replace and delete, without a window.
class TestPhotoStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PhotoHome> home;
    qint64 item = 0;

    // Makes a picture to choose from, outside the item's folder, and returns its path. The name
    // may carry a subfolder, as in "x/a.jpg", which gives two sources with the same file name.
    QString source(const QString &name, Qt::GlobalColor color, int width = 64, int height = 48)
    {
        return picture(home->pictures() + QLatin1Char('/') + name, color, width, height);
    }
    // An id of 0 means the test's own item.
    QString stored(const QString &name, qint64 id = 0) const
    {
        return home->itemDir(id ? id : item) + QLatin1Char('/') + name;
    }
    // Files in the item's folder, hidden ones included (a leftover temporary
    // copy would be one).
    QStringList folderFiles(qint64 id = 0) const
    {
        // A folder that does not exist gives an empty list, so "nothing stored" can be checked
        // whether or not the folder was made. The list is sorted by name, which the comparisons
        // rely on.
        return QDir(home->itemDir(id ? id : item))
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // Stores a photo the way the program leaves one: file and record.
    void storeExisting(const QString &name, int slot, Qt::GlobalColor color)
    {
        // By default a failing check leaves only this helper; the test that called it goes on,
        // already marked as failed.
        QVERIFY(!picture(stored(name), color).isEmpty());
        QVERIFY(addRecord(item, name, slot));
    }

private slots:
    void init()
    {
        // The home comes first because the database is opened for it. Neither the item's folder
        // nor a placeholder picture is made here.
        home = std::make_unique<PhotoHome>();
        QVERIFY(testsupport::openDatabase(*home));
        item = addItem(QStringLiteral("Rower"));
        QVERIFY(item > 0);
    }
    void cleanup()
    {
        // Connections are closed before the home goes, as in the set-up's reverse order.
        db::removeConnections();
        home.reset();
    }

    void bareNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bare");
        QTest::newRow("plain") << "a.jpg" << true;
        QTest::newRow("spaces and polish letters") << "zdjęcie 1.JPG" << true;
        // Leading dots alone do no harm; only the exact names "." and ".." are refused.
        QTest::newRow("leading dots in a name") << "..a.jpg" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("parent") << "../x.jpg" << false;
        QTest::newRow("subfolder") << "a/b.jpg" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        // A backslash is an ordinary character in Linux file names, yet a name containing one is
        // refused here.
        QTest::newRow("backslash") << "..\\x.jpg" << false;
    }
    void bareNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, bare);
        QCOMPARE(itemfolder::isBareName(name), bare);
        // A name that is not bare yields an empty path, so a record's text cannot lead out of the
        // item's folder. The path is worked out from the id alone; no item 7 has been added.
        QCOMPARE(photos::storedPath(7, name).isEmpty(), !bare);
        if (bare)
            QCOMPARE(photos::storedPath(7, name), home->itemDir(7) + QLatin1Char('/') + name);
    }

    void numberedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("numbered");
        // Counting starts at the plain name, so a search over n = 1, 2, 3 tries the unchanged name
        // first.
        QTest::newRow("first is the name") << "a.jpg" << 1 << "a.jpg";
        QTest::newRow("second") << "a.jpg" << 2 << "a (2).jpg";
        // The number goes before the last dot, and the extension keeps its letter case.
        QTest::newRow("last dot only") << "a.b.JPG" << 3 << "a.b (3).JPG";
        QTest::newRow("no extension") << "zdjecie" << 2 << "zdjecie (2)";
        // A dot at the very start does not begin an extension, so the number goes to the end and
        // not in front of ".foto".
        QTest::newRow("hidden file") << ".foto" << 2 << ".foto (2)";
    }
    void numberedNames()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, numbered);
        QCOMPARE(itemfolder::numberedName(name, n), numbered);
    }

    // The question is whether a slot other than the given one, of the same item, names the file.
    // The records are a.jpg in slots 1 and 3 and b.jpg in slot 2, so slot 1 asking about b.jpg
    // gets true and slot 2 gets false.
    void chkFilename_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("named");
        QTest::newRow("another slot names it") << 1 << "b.jpg" << true;
        QTest::newRow("only its own slot names it") << 2 << "b.jpg" << false;
        // "B.JPG" and "b.jpg" are two different files here, as they are on a case-sensitive file
        // system.
        QTest::newRow("letter case counts") << 1 << "B.JPG" << false;
        // Slot 5 has no record of its own; the answer comes from slots 1 and 3.
        QTest::newRow("shared by two other slots") << 5 << "a.jpg" << true;
        QTest::newRow("named by nobody") << 1 << "c.jpg" << false;
        QTest::newRow("another item's record") << 1 << "x.jpg" << false;
    }
    void chkFilename()
    {
        QFETCH(int, slot);
        QFETCH(QString, name);
        QFETCH(bool, named);
        QVERIFY(addRecord(item, QStringLiteral("a.jpg"), 1));
        QVERIFY(addRecord(item, QStringLiteral("b.jpg"), 2));
        QVERIFY(addRecord(item, QStringLiteral("a.jpg"), 3));
        const qint64 other = addItem(QStringLiteral("Inny"));
        // Uses slot 2, which differs from the asking slot 1, so only the item id can rule this
        // record out.
        QVERIFY(addRecord(other, QStringLiteral("x.jpg"), 2));
        QCOMPARE(photos::chkFilename(qint32(item), slot, name), named);
    }

    void addStoresFileAndRecord_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("slot");
        QTest::newRow("item 7, slot 1") << qint64(7) << 1;
        QTest::newRow("item 120, slot 12") << qint64(120) << 12;
    }
    void addStoresFileAndRecord()
    {
        QFETCH(qint64, id);
        QFETCH(int, slot);
        // The item is made with a chosen id, so the folder belongs to an item other than the one
        // from init().
        QCOMPARE(addItem(QStringLiteral("Przedmiot"), id), id);
        // Neither FotoDir nor the item's folder exists yet.
        QVERIFY(QDir(home->fotoDir()).removeRecursively());
        // The space and the capital letters must come through unchanged in both the record and the
        // file name.
        const QString src = source(QStringLiteral("Rower Bok.JPG"), Qt::red);

        const photos::SlotOutcome outcome = photos::addPhoto(id, slot, src);

        QVERIFY(outcome.notices.isEmpty());
        QCOMPARE(outcome.fileName, QStringLiteral("Rower Bok.JPG"));
        QCOMPARE(records(id), QList<Record>{Record(slot, QStringLiteral("Rower Bok.JPG"))});
        // Equal bytes show that the picture is copied as it is and not encoded anew.
        QCOMPARE(readBytes(stored(QStringLiteral("Rower Bok.JPG"), id)), readBytes(src));
        QCOMPARE(folderFiles(id), QStringList{QStringLiteral("Rower Bok.JPG")});
        // The user's own file is copied, not moved.
        QVERIFY(QFileInfo::exists(src));
    }

    void addRefusesNonPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("to nie jest obraz\n");
        QTest::newRow("empty file") << QByteArray();
        // The length is given explicitly. These bytes begin like a PNG, so looking at the
        // signature alone would accept them.
        QTest::newRow("png signature, nothing after") << QByteArray("\x89PNG\r\n\x1a\n", 8);
    }
    void addRefusesNonPicture()
    {
        QFETCH(QByteArray, bytes);
        const QString src = home->pictures() + QStringLiteral("/notatka.jpg");
        QVERIFY(writeBytes(src, bytes));
        // Stays empty if nothing is thrown, which then fails the comparison below.
        QString message;
        try {
            photos::addPhoto(item, 3, src);
        } catch (const nalu::Error &e) {
            message = e.message();
        }
        // The text gives the file's name without its folder.
        QCOMPARE(message, QStringLiteral("Wybrany plik nie jest obrazem: notatka.jpg"));
        QVERIFY(records(item).isEmpty());
        QVERIFY(folderFiles().isEmpty());
    }

    void replaceRefusesNonPicture()
    {
        // The stored photo and the refused file have the same name, so a copy made before the
        // check would destroy the red picture looked for at the end.
        storeExisting(QStringLiteral("a.jpg"), 2, Qt::red);
        const QString src = home->pictures() + QStringLiteral("/a.jpg");
        QVERIFY(writeBytes(src, "nie obraz"));
        QVERIFY_THROWS_EXCEPTION(nalu::Error, photos::replacePhoto(item, 2, QStringLiteral("a.jpg"), src));
        QCOMPARE(records(item), QList<Record>{Record(2, QStringLiteral("a.jpg"))});
        QVERIFY(near(QImage(stored(QStringLiteral("a.jpg"))).pixelColor(0, 0), Qt::red));
    }

    // Slot 1 has a red a.jpg and slot 4 is given a blue one. The bytes differ, so the blue picture
    // is stored as "a (2).jpg" and slot 1's file stays byte for byte the same.
    void addUnderNameOfAnotherSlotsDifferentPicture()
    {
        storeExisting(QStringLiteral("a.jpg"), 1, Qt::red);
        const QByteArray before = readBytes(stored(QStringLiteral("a.jpg")));
        const QString src = source(QStringLiteral("a.jpg"), Qt::blue);

        const photos::SlotOutcome outcome = photos::addPhoto(item, 4, src);

        QCOMPARE(outcome.fileName, QStringLiteral("a (2).jpg"));
        QCOMPARE(readBytes(stored(QStringLiteral("a.jpg"))), before);
        QCOMPARE(readBytes(stored(QStringLiteral("a (2).jpg"))), readBytes(src));
        QCOMPARE(records(item), (QList<Record>{Record(1, QStringLiteral("a.jpg")), Record(4, QStringLiteral("a (2).jpg"))}));

        // A third different picture of that name takes the next free number.
        const QString third = source(QStringLiteral("x/a.jpg"), Qt::green);
        QCOMPARE(photos::addPhoto(item, 5, third).fileName, QStringLiteral("a (3).jpg"));
        QCOMPARE(readBytes(stored(QStringLiteral("a (2).jpg"))), readBytes(src));
    }

    // When the bytes are equal there is no second file: both slots' records name the one a.jpg.
    // This is why replace and delete have to look at the other slots before removing a file.
    void addSamePictureSharesFile()
    {
        storeExisting(QStringLiteral("a.jpg"), 1, Qt::red);
        const QString src = home->pictures() + QStringLiteral("/a.jpg");
        // QFile::copy does not create the target's folder.
        QVERIFY(QDir().mkpath(home->pictures()));
        QVERIFY(QFile::copy(stored(QStringLiteral("a.jpg")), src));

        const photos::SlotOutcome outcome = photos::addPhoto(item, 2, src);

        QCOMPARE(outcome.fileName, QStringLiteral("a.jpg"));
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("a.jpg")});
        QCOMPARE(records(item), (QList<Record>{Record(1, QStringLiteral("a.jpg")), Record(2, QStringLiteral("a.jpg"))}));
    }

    void addDoesNotRevivePhotoOfAnotherSlot()
    {
        // Slot 1's file is gone; a new picture under its name would make slot
        // 1 show it at the next rebuild.
        QVERIFY(addRecord(item, QStringLiteral("a.jpg"), 1));
        // A name is taken as soon as another slot's record uses it, even with no file behind it,
        // so the search moves on to number 2.
        const photos::SlotOutcome outcome = photos::addPhoto(item, 2, source(QStringLiteral("a.jpg"), Qt::blue));
        QCOMPARE(outcome.fileName, QStringLiteral("a (2).jpg"));
        QVERIFY(!QFileInfo::exists(stored(QStringLiteral("a.jpg"))));
    }

    void addOverLeftoverFile()
    {
        // A file that no record names is not a photo of any slot.
        QVERIFY(!picture(stored(QStringLiteral("a.jpg")), Qt::red).isEmpty());
        const QString src = source(QStringLiteral("a.jpg"), Qt::blue);
        // The opposite of the case before: the file is there but no record names it, so it is
        // overwritten and no number is added.
        QCOMPARE(photos::addPhoto(item, 1, src).fileName, QStringLiteral("a.jpg"));
        QCOMPARE(readBytes(stored(QStringLiteral("a.jpg"))), readBytes(src));
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("a.jpg")});
    }

    void failedCopyStoresNothing_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("add") << false;
        QTest::newRow("replace") << true;
    }
    void failedCopyStoresNothing()
    {
        QFETCH(bool, replace);
        if (replace)
            QVERIFY(addRecord(item, QStringLiteral("old.jpg"), 3));
        // A file where the item's folder belongs: the folder cannot be made,
        // whoever runs the test.
        QVERIFY(writeBytes(home->itemDir(item), "nie katalog"));
        const QString src = source(QStringLiteral("b.jpg"), Qt::blue);

        // Only CopyFailed is caught below; an error of another type would leave the test as an
        // uncaught exception and fail it.
        QString failure;
        try {
            if (replace)
                photos::replacePhoto(item, 3, QStringLiteral("old.jpg"), src);
            else
                photos::addPhoto(item, 3, src);
        } catch (const photos::CopyFailed &error) {
            failure = error.message();
        }

        QCOMPARE(failure, QStringLiteral("Nie udało się skopiować pliku: w miejscu folderu leży plik."));
        // After a failed replace the slot still names its old photo, and a failed add leaves no
        // record.
        const QList<Record> expected = replace ? QList<Record>{Record(3, QStringLiteral("old.jpg"))}
                                               : QList<Record>{};
        QCOMPARE(records(item), expected);
        // The file standing in the folder's place must not have been removed to make room.
        QCOMPARE(readBytes(home->itemDir(item)), QByteArray("nie katalog"));
    }

    void failedCopySaysWhy_data()
    {
        QTest::addColumn<QString>("store"); // "photo" or "document"
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("text");
        const QString failed = QStringLiteral("Nie udało się skopiować pliku: ");
        const QString tooBig = failed + QStringLiteral("plik przekracza największy rozmiar dozwolony w tym miejscu.");
        const QString noSpace = failed + QStringLiteral("brak miejsca na dysku.");
        const QString tooLong = failed + QStringLiteral("nazwa pliku jest za długa.");
        // Two stores times three causes give six rows; both stores must use the same Polish
        // wording.
        for (const char *store : {"photo", "document"}) {
            QTest::addRow("%s, file size limit", store) << store << "limit" << tooBig;
            QTest::addRow("%s, full disk", store) << store << "full" << noSpace;
            QTest::addRow("%s, free name too long", store) << store << "long" << tooLong;
        }
    }

    // A copy that fails says why, in Polish, and stores nothing: no record,
    // no file, no part file. A full disk is a tiny file system mounted over
    // the item's folder (only root may mount one); a file size limit is what
    // `ulimit -f` sets; a name too long is the numbered free name one past
    // the longest name a folder holds.
    void failedCopySaysWhy()
    {
        QFETCH(QString, store);
        QFETCH(QString, cause);
        QFETCH(QString, text);
        const bool photo = store == QLatin1String("photo");
        const QString folder = photo ? home->itemDir(item) : nalu::itemDocumentDir(item);
        // Made beforehand, since mounting needs an existing folder.
        QVERIFY(QDir().mkpath(folder));
        // 251 letters plus a four-character extension make 255 bytes, the usual limit for a Linux
        // file name. The source itself can therefore still be written, while " (2)" would bring
        // the copy to 259.
        const QString longName = QString(251, QLatin1Char('a')) + (photo ? QStringLiteral(".png") : QStringLiteral(".pdf"));
        const QString name = cause == QLatin1String("long") ? longName : (photo ? QStringLiteral("duże.png") : QStringLiteral("faktura.pdf"));
        const QString src = home->pictures() + QLatin1Char('/') + name;
        const QByteArray bytes = photo ? pictures::noisePicture(300, 300, "PNG")
                                       : QByteArray("%PDF-1.4\n") + QByteArray(200000, 'x') + "\n%%EOF\n";
        // The file must exceed both the 50,000-byte limit and the 65,536-byte disk, or neither
        // cause would come into play.
        QVERIFY(bytes.size() > 100000);
        QVERIFY(writeBytes(src, bytes));
        QList<Record> before;
        QStringList documentsBefore;
        if (cause == QLatin1String("long")) {
            // Another slot (another document) holds a different file under
            // the name: the copy goes to "name (2).ext", four bytes too long.
            QVERIFY(writeBytes(nalu::joinPath(folder, name), photo ? pictures::noisePicture(8, 8, "PNG", 7) : QByteArray("%PDF-1.4\ninny\n%%EOF\n")));
            if (photo) {
                QVERIFY(addRecord(item, name, 1));
                before << Record(1, name);
            } else {
                QVERIFY(db::ownership::addDocument(item, name) > 0);
                documentsBefore << name;
            }
        }
        // Listed before anything is mounted, so it shows the real folder.
        const QStringList filesBefore = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);

        // Both start empty and are set up only now, because the source and the earlier files had
        // to be written without restriction.
        std::optional<testsupport::FileSizeLimit> limit;
        std::unique_ptr<TinyDisk> disk;
        if (cause == QLatin1String("limit")) {
            limit.emplace(rlim_t(50000));
            QVERIFY(limit->ok());
        } else if (cause == QLatin1String("full")) {
            disk = std::make_unique<TinyDisk>(folder);
            // The skip returns from the test, and the destructor then leaves the folder alone
            // because nothing was mounted.
            if (!disk->mounted())
                QSKIP("mounting a tiny file system needs root");
        }
        // Takes the notices of a success or the message of a failure, so one comparison with the
        // expected text covers both.
        QStringList notices;
        bool stored = false;
        if (photo) {
            try {
                notices = photos::addPhoto(item, 2, src).notices;
                stored = true;
            } catch (const photos::CopyFailed &failure) {
                notices << failure.message();
            }
        } else {
            try {
                ownership::addDocumentFile(item, src);
                stored = true;
            } catch (const ownership::CopyFailed &failure) {
                notices << failure.message();
            }
        }
        // Read while the small disk is still mounted: a part file left on it would vanish with the
        // unmount and go unnoticed. In that row the real folder was empty before, so the two lists
        // can be compared.
        const QStringList filesAfter = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        // The disk and the limit go before the checks, so that reading the database and reporting
        // a result run under normal conditions.
        disk.reset();
        limit.reset();

        QVERIFY(!stored);
        QCOMPARE(notices, QStringList{text});
        QCOMPARE(filesAfter, filesBefore);
        QCOMPARE(records(item), before);
        QStringList documentsAfter;
        for (const db::ownership::Document &document : db::ownership::documents(item))
            documentsAfter << document.fileName;
        QCOMPARE(documentsAfter, documentsBefore);
    }

    void linkedFolderIsOnlyAddedTo_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("add under a name the link's target uses") << "add";
        QTest::newRow("replace the slot's photo by one of the same name") << "replace";
        QTest::newRow("delete") << "delete";
    }

    // The item's folder is a link to another item's folder: its commands add
    // beside what lies there, and never replace or remove a file through it.
    void linkedFolderIsOnlyAddedTo()
    {
        QFETCH(QString, command);
        const qint64 other = addItem(QStringLiteral("Telefon"));
        QVERIFY(!picture(stored(QStringLiteral("foto.png"), other), Qt::red).isEmpty());
        QVERIFY(addRecord(other, QStringLiteral("foto.png"), 1));
        // The first argument is the target and the second the link to be made, which must not
        // exist yet; no photo has been stored for this item so far.
        QVERIFY(QFile::link(home->itemDir(other), home->itemDir(item)));
        const QByteArray before = readBytes(stored(QStringLiteral("foto.png"), other));
        // For replace and delete the slot itself names foto.png, which by its path is the other
        // item's file.
        if (command != QLatin1String("add"))
            QVERIFY(addRecord(item, QStringLiteral("foto.png"), 1));
        const QString src = source(QStringLiteral("foto.png"), Qt::blue);
        photos::SlotOutcome outcome;
        if (command == QLatin1String("add"))
            outcome = photos::addPhoto(item, 1, src);
        else if (command == QLatin1String("replace"))
            outcome = photos::replacePhoto(item, 1, QStringLiteral("foto.png"), src);
        else
            outcome = photos::deletePhoto(item, 1, QStringLiteral("foto.png"));
        QCOMPARE(readBytes(stored(QStringLiteral("foto.png"), other)), before);
        // Even replacing a photo by one of the same name takes "foto (2).png" here. In an ordinary
        // folder the file would be overwritten in place, as replaceBySameNameDifferentPicture()
        // shows.
        if (command != QLatin1String("delete")) {
            QCOMPARE(outcome.fileName, QStringLiteral("foto (2).png"));
            QCOMPARE(readBytes(stored(QStringLiteral("foto (2).png"))), readBytes(src));
        }
        // The link must still be a link, and not have been swapped for a real folder.
        QVERIFY(QFileInfo(home->itemDir(item)).isSymLink());
    }

    void freeNameAmongManyRecords_data()
    {
        QTest::addColumn<int>("taken");
        QTest::addColumn<QString>("expected");
        // Number 1 is the plain name, so 9999 records use up everything to "foto (9999).png" and
        // leave just number 10000. One more record and the search ends without a name.
        QTest::newRow("the last free name") << 9999 << "foto (10000).png";
        QTest::newRow("no free name") << 10000 << "";
    }

    // A crafted or damaged database with 10,000 records naming "foto.png",
    // "foto (2).png", ...: the name is chosen from one read of the records,
    // and when none is free the message says so, not that a copy failed.
    void freeNameAmongManyRecords()
    {
        QFETCH(int, taken);
        QFETCH(QString, expected);
        // All the inserts go into one transaction, so they are committed once and not thousands of
        // times.
        QVERIFY(db::readConnection().transaction());
        for (int n = 1; n <= taken; ++n)
            QVERIFY(addRecord(item, itemfolder::numberedName(QStringLiteral("foto.png"), n), 2));
        QVERIFY(db::readConnection().commit());
        const QString src = source(QStringLiteral("foto.png"), Qt::red);
        QString error;
        try {
            const photos::SlotOutcome outcome = photos::addPhoto(item, 1, src);
            QCOMPARE(outcome.fileName, expected);
            QCOMPARE(readBytes(stored(expected)), readBytes(src));
        } catch (const nalu::Error &e) {
            error = e.message();
        }
        if (expected.isEmpty()) {
            // The message takes the chosen name, the last one tried and the folder.
            QCOMPARE(error, photos::noFreeNameText(QStringLiteral("foto.png"), QStringLiteral("foto (10000).png"), home->itemDir(item)));
            QVERIFY(error.contains(QStringLiteral("zajęte")));
            // No name means no copy, not even a part file.
            QCOMPARE(folderFiles(), QStringList());
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    void partFilesLeftByACutCopy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("removed");
        // What counts as a part file here is a plain file called ".nalu-" plus six characters. The
        // rows below each break one condition: a record names it, it is a link, the ending has
        // three characters, or the leading dot is missing.
        QTest::newRow("a part file") << ".nalu-Ab3xYz"
                                     << "file" << true;
        QTest::newRow("a part file a record names") << ".nalu-Ab3xYz"
                                                    << "named" << false;
        QTest::newRow("a link named like a part file") << ".nalu-Ab3xYz"
                                                       << "link" << false;
        QTest::newRow("another hidden file") << ".nalu-Ab3"
                                             << "file" << false;
        QTest::newRow("a photo") << "nalu-Ab3xYz"
                                 << "file" << false;
    }

    // A copy killed half-way leaves its hidden part file: the next command on
    // the item's folder clears it, and so does the start-up for every folder
    // (never through a linked folder). Anything else stays.
    void partFilesLeftByACutCopy()
    {
        QFETCH(QString, name);
        QFETCH(QString, what);
        QFETCH(bool, removed);
        // Three folders are involved: the item's own, cleared by its next command; the other
        // item's, cleared only at start-up; and one outside, reached through a linked folder and
        // left alone.
        const qint64 other = addItem(QStringLiteral("Telefon"));
        const qint64 linked = addItem(QStringLiteral("Kajak"));
        const QString outside = home->path() + QStringLiteral("/poza");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(home->itemDir(item)) && QDir().mkpath(home->itemDir(other)));
        QVERIFY(QFile::link(outside, home->itemDir(linked)));
        for (const QString &folder : {home->itemDir(item), home->itemDir(other), outside}) {
            const QString path = folder + QLatin1Char('/') + name;
            if (what == QLatin1String("link"))
                QVERIFY(QFile::link(source(QStringLiteral("cel.png"), Qt::red), path));
            else
                QVERIFY(writeBytes(path, "połowa kopii"));
        }
        // Both the item and the other one get a record, so the file must survive the command as
        // well as the start-up.
        if (what == QLatin1String("named")) {
            QVERIFY(addRecord(item, name, 5));
            QVERIFY(addRecord(other, name, 5));
        }
        const QString mine = stored(name);
        const QString others = stored(name, other);

        // Any command on the item will do; this one uses slot 1, while the record above is in slot
        // 5.
        photos::addPhoto(item, 1, source(QStringLiteral("a.png"), Qt::blue));
        // exists() follows links and reports on the target, so isSymLink() is asked as well to
        // find the link itself.
        QCOMPARE(QFileInfo(mine).isSymLink() || QFileInfo::exists(mine), !removed);
        // A command clears only the folder it works on, so the other item's file is still there in
        // each row.
        QVERIFY(QFileInfo::exists(others));

        photos::removeAllPartFiles();
        QCOMPARE(QFileInfo(others).isSymLink() || QFileInfo::exists(others), !removed);
        // Reached only through the linked item's folder, this one stays even in the row where the
        // same name is cleared elsewhere.
        QVERIFY(QFileInfo::exists(outside + QLatin1Char('/') + name));
        QVERIFY(QFileInfo::exists(source(QStringLiteral("cel.png"), Qt::red)));
    }

    void failedRecordRemovesCopy_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("newName");
        QTest::newRow("add") << false << "b.jpg";
        QTest::newRow("replace by another name") << true << "b.jpg";
        // The hardest row: the new picture wants the very name of the old file, so the old bytes
        // must still be there after the record is refused.
        QTest::newRow("replace by the same name") << true << "old.jpg";
    }
    void failedRecordRemovesCopy()
    {
        QFETCH(bool, replace);
        QFETCH(QString, newName);
        storeExisting(QStringLiteral("old.jpg"), 3, Qt::red);
        const QByteArray oldBytes = readBytes(stored(QStringLiteral("old.jpg")));
        // The triggers let the file copy succeed and then refuse the record, for add by the insert
        // and for replace by the update. This reaches the step where a finished copy has to be
        // taken back.
        QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON inw_images "
                                       "BEGIN SELECT RAISE(ABORT, 'odmowa zapisu'); END")));
        QVERIFY(execSql(QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON inw_images "
                                       "BEGIN SELECT RAISE(ABORT, 'odmowa zapisu'); END")));
        const QString src = source(newName, Qt::blue);

        QString message;
        try {
            if (replace)
                photos::replacePhoto(item, 3, QStringLiteral("old.jpg"), src);
            else
                photos::addPhoto(item, 4, src);
        } catch (const nalu::Error &e) {
            message = e.message();
        }

        // The database's own reason must be part of the message.
        QVERIFY2(message.contains(QStringLiteral("odmowa zapisu")), qPrintable(message));
        QCOMPARE(records(item), QList<Record>{Record(3, QStringLiteral("old.jpg"))});
        // The new file is gone again and no temporary file is left beside the old one.
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("old.jpg")});
        QCOMPARE(readBytes(stored(QStringLiteral("old.jpg"))), oldBytes);
    }

    void replaceRemovesOrKeepsOldFile_data()
    {
        QTest::addColumn<bool>("sharedWithSlot5");
        QTest::addColumn<bool>("oldKept");
        // The old file goes with the last slot that names it: alone in slot 2 it is removed,
        // shared with slot 5 it stays.
        QTest::newRow("no other slot names it") << false << false;
        QTest::newRow("slot 5 names it too") << true << true;
    }
    void replaceRemovesOrKeepsOldFile()
    {
        QFETCH(bool, sharedWithSlot5);
        QFETCH(bool, oldKept);
        storeExisting(QStringLiteral("old.jpg"), 2, Qt::red);
        if (sharedWithSlot5)
            QVERIFY(addRecord(item, QStringLiteral("old.jpg"), 5));
        const QString src = source(QStringLiteral("new.png"), Qt::blue);

        const photos::SlotOutcome outcome = photos::replacePhoto(item, 2, QStringLiteral("old.jpg"), src);

        QVERIFY(outcome.notices.isEmpty());
        QCOMPARE(outcome.fileName, QStringLiteral("new.png"));
        QCOMPARE(QFileInfo::exists(stored(QStringLiteral("old.jpg"))), oldKept);
        QCOMPARE(readBytes(stored(QStringLiteral("new.png"))), readBytes(src));
        QList<Record> expected{Record(2, QStringLiteral("new.png"))};
        if (sharedWithSlot5)
            expected << Record(5, QStringLiteral("old.jpg"));
        QCOMPARE(records(item), expected);
    }

    // The chosen file is the stored one itself, so source and target are the same path. Copying it
    // onto itself, or removing the "old" file afterwards, would lose the photo.
    void replaceByOwnStoredFileKeepsPhoto()
    {
        storeExisting(QStringLiteral("a.jpg"), 2, Qt::red);
        const QByteArray before = readBytes(stored(QStringLiteral("a.jpg")));

        const photos::SlotOutcome outcome = photos::replacePhoto(item, 2, QStringLiteral("a.jpg"), stored(QStringLiteral("a.jpg")));

        QVERIFY(outcome.notices.isEmpty());
        QCOMPARE(outcome.fileName, QStringLiteral("a.jpg"));
        QCOMPARE(readBytes(stored(QStringLiteral("a.jpg"))), before);
        QCOMPARE(records(item), QList<Record>{Record(2, QStringLiteral("a.jpg"))});
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("a.jpg")});
    }

    // No other slot names a.jpg, so the new picture takes over the name without a number. Old and
    // new names are equal, so removing the old file after the copy would delete the new photo.
    void replaceBySameNameDifferentPicture()
    {
        storeExisting(QStringLiteral("a.jpg"), 2, Qt::red);
        const QString src = source(QStringLiteral("a.jpg"), Qt::blue);

        const photos::SlotOutcome outcome = photos::replacePhoto(item, 2, QStringLiteral("a.jpg"), src);

        QCOMPARE(outcome.fileName, QStringLiteral("a.jpg"));
        QVERIFY(outcome.notices.isEmpty());
        QCOMPARE(readBytes(stored(QStringLiteral("a.jpg"))), readBytes(src));
        QCOMPARE(records(item), QList<Record>{Record(2, QStringLiteral("a.jpg"))});
        QCOMPARE(folderFiles(), QStringList{QStringLiteral("a.jpg")});
    }

    // Same as above except that slot 6 also names a.jpg. Overwriting would change slot 6's photo
    // too, so slot 2 moves to "a (2).jpg" and the shared file keeps its bytes.
    void replaceBySameNameWhileAnotherSlotSharesIt()
    {
        storeExisting(QStringLiteral("a.jpg"), 2, Qt::red);
        QVERIFY(addRecord(item, QStringLiteral("a.jpg"), 6));
        const QByteArray shared = readBytes(stored(QStringLiteral("a.jpg")));
        const QString src = source(QStringLiteral("a.jpg"), Qt::blue);

        const photos::SlotOutcome outcome = photos::replacePhoto(item, 2, QStringLiteral("a.jpg"), src);

        QCOMPARE(outcome.fileName, QStringLiteral("a (2).jpg"));
        QCOMPARE(readBytes(stored(QStringLiteral("a.jpg"))), shared);
        QCOMPARE(readBytes(stored(QStringLiteral("a (2).jpg"))), readBytes(src));
        QCOMPARE(records(item), (QList<Record>{Record(2, QStringLiteral("a (2).jpg")), Record(6, QStringLiteral("a.jpg"))}));
    }

    // Two rules meet: the new picture must not overwrite slot 1's a.jpg and so gets a number,
    // while slot 2's old b.jpg is named by nobody any more and is removed.
    void replaceByNameOfAnotherSlotsPicture()
    {
        storeExisting(QStringLiteral("a.jpg"), 1, Qt::red);
        storeExisting(QStringLiteral("b.jpg"), 2, Qt::green);
        const QByteArray slot1 = readBytes(stored(QStringLiteral("a.jpg")));
        const QString src = source(QStringLiteral("a.jpg"), Qt::blue);

        const photos::SlotOutcome outcome = photos::replacePhoto(item, 2, QStringLiteral("b.jpg"), src);

        QCOMPARE(outcome.fileName, QStringLiteral("a (2).jpg"));
        QCOMPARE(readBytes(stored(QStringLiteral("a.jpg"))), slot1);
        QVERIFY(!QFileInfo::exists(stored(QStringLiteral("b.jpg"))));
        // A space sorts before a dot, which puts "a (2).jpg" first.
        QCOMPARE(folderFiles(), (QStringList{QStringLiteral("a (2).jpg"), QStringLiteral("a.jpg")}));
    }

    // Replace needs a record to change. Slot 9 has none, so it throws, and the copy must not stay
    // behind as a file without a record.
    void replaceWithoutRecordStoresNothing()
    {
        const QString src = source(QStringLiteral("b.jpg"), Qt::blue);
        QVERIFY_THROWS_EXCEPTION(nalu::Error, photos::replacePhoto(item, 9, QStringLiteral("a.jpg"), src));
        QVERIFY(records(item).isEmpty());
        QVERIFY(folderFiles().isEmpty());
    }

    void deleteRemovesOrKeepsFile_data()
    {
        QTest::addColumn<bool>("sharedWithSlot7");
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("no other slot names it") << false << false;
        QTest::newRow("slot 7 names it too") << true << true;
    }
    void deleteRemovesOrKeepsFile()
    {
        QFETCH(bool, sharedWithSlot7);
        QFETCH(bool, fileKept);
        storeExisting(QStringLiteral("a.jpg"), 3, Qt::red);
        if (sharedWithSlot7)
            QVERIFY(addRecord(item, QStringLiteral("a.jpg"), 7));

        const photos::SlotOutcome outcome = photos::deletePhoto(item, 3, QStringLiteral("a.jpg"));

        QVERIFY(outcome.notices.isEmpty());
        // After a delete the outcome names the placeholder, the picture an empty slot shows.
        QCOMPARE(outcome.fileName, QStringLiteral("nofo.png"));
        QCOMPARE(QFileInfo::exists(stored(QStringLiteral("a.jpg"))), fileKept);
        const QList<Record> expected = sharedWithSlot7 ? QList<Record>{Record(7, QStringLiteral("a.jpg"))}
                                                       : QList<Record>{};
        QCOMPARE(records(item), expected);
    }

    // Slot 3 has two records, and although only b.jpg is passed in, both go. Slot 4 of the item
    // and slot 3 of another item bound the effect on each side.
    void deleteRemovesEveryRecordOfSlotOnly()
    {
        QVERIFY(addRecord(item, QStringLiteral("a.jpg"), 3));
        QVERIFY(addRecord(item, QStringLiteral("b.jpg"), 3));
        QVERIFY(addRecord(item, QStringLiteral("c.jpg"), 4));
        const qint64 other = addItem(QStringLiteral("Inny"));
        QVERIFY(addRecord(other, QStringLiteral("a.jpg"), 3));

        photos::deletePhoto(item, 3, QStringLiteral("b.jpg"));

        QCOMPARE(records(item), QList<Record>{Record(4, QStringLiteral("c.jpg"))});
        QCOMPARE(records(other), QList<Record>{Record(3, QStringLiteral("a.jpg"))});
    }

    // A file that is already gone is what a delete wants to achieve, so there is no notice and the
    // record is still removed.
    void deleteWithFileMissingSaysNothing()
    {
        QVERIFY(addRecord(item, QStringLiteral("a.jpg"), 3));
        const photos::SlotOutcome outcome = photos::deletePhoto(item, 3, QStringLiteral("a.jpg"));
        QVERIFY(outcome.notices.isEmpty());
        QVERIFY(records(item).isEmpty());
    }

    void oldFileThatCannotBeRemoved_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("delete") << false;
        QTest::newRow("replace") << true;
    }
    void oldFileThatCannotBeRemoved()
    {
        QFETCH(bool, replace);
        // A folder under the photo's name cannot be removed as a file.
        QVERIFY(QDir().mkpath(stored(QStringLiteral("a.jpg")) + QStringLiteral("/zawartosc")));
        // The folder contains another one, so it could not be removed as an empty directory
        // either.
        QVERIFY(addRecord(item, QStringLiteral("a.jpg"), 3));

        const photos::SlotOutcome outcome = replace
            ? photos::replacePhoto(item, 3, QStringLiteral("a.jpg"), source(QStringLiteral("b.jpg"), Qt::blue))
            : photos::deletePhoto(item, 3, QStringLiteral("a.jpg"));

        // A file that cannot be removed gives a notice and not an exception: the record change has
        // been made and stands, as the checks below confirm.
        QCOMPARE(outcome.notices, QStringList{QStringLiteral("Brak pliku a.jpg")});
        if (replace) {
            QCOMPARE(records(item), QList<Record>{Record(3, QStringLiteral("b.jpg"))});
            QVERIFY(QFileInfo(stored(QStringLiteral("b.jpg"))).isFile());
        } else {
            QVERIFY(records(item).isEmpty());
        }
    }

    void oldNameOutsideFolderIsNeverRemoved_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("delete") << false;
        QTest::newRow("replace") << true;
    }
    void oldNameOutsideFolderIsNeverRemoved()
    {
        QFETCH(bool, replace);
        // This is where "../x.jpg" leads from the item's folder, one level up in FotoDir.
        const QString outside = picture(home->fotoDir() + QStringLiteral("/x.jpg"), Qt::red);
        QVERIFY(!outside.isEmpty());
        QVERIFY(addRecord(item, QStringLiteral("../x.jpg"), 3));
        if (replace)
            photos::replacePhoto(item, 3, QStringLiteral("../x.jpg"), source(QStringLiteral("b.jpg"), Qt::blue));
        else
            photos::deletePhoto(item, 3, QStringLiteral("../x.jpg"));
        // The record may be changed or deleted, but the file it points to outside the folder has
        // to survive both commands.
        QVERIFY(QFileInfo::exists(outside));
    }
};

QTEST_MAIN(TestPhotoStore)
#include "tst_photostore.moc"
