// A second process for the reliability tests, working on the data folder under
// $HOME/nalu with the program's own storage code.
//
//   reliabilityhelper work <seed> <journal>
//       Saves, adds and deletes items and adds, replaces and deletes photos,
//       without end, until it is killed. Before each command it appends
//       "B <n> <command> <item> <slot> <generation> <picture>" to the journal and
//       after it "E <n> <item>", so whoever kills it knows which command was cut.
//       Every text field of an item is written as "g<generation>|<column>|<length>|"
//       followed by filler up to that length: a row mixing two writes shows.
//       The pictures are the files of $HOME/obrazy. After a photo command no
//       part file of a copy may be left in the item's folder. It also stores
//       ownership records ("own-save": seller "g<generation>", the price the
//       generation, the notes a generation value) and adds and removes
//       documents from $HOME/dokumenty ("doc-add", whose end line carries the
//       stored name after the item; "doc-remove", whose begin line carries the
//       removed record's name as its picture).
//   reliabilityhelper lock immediate|exclusive
//       Holds a write lock (or an exclusive one) on the database until killed.

#include "core/error.h"
#include "core/paths.h"
#include "items/itemstore.h"
#include "itemfolder/itemfolder.h"
#include "ownership/documentstore.h"
#include "photos/photofolder.h"
#include "photos/photostore.h"
#include "storage/database.h"
#include "storage/ownership.h"
#include "tests/reliability/generationvalue.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <cstdio>

namespace {

using reliability::generationValue;
const auto &kColumns = reliability::kGenerationColumns;

ItemFields generationFields(quint64 generation, QRandomGenerator &rng)
{
    // Some writes are large, so that a write spans many pages of the file.
    const int length = rng.bounded(8) == 0 ? 20000 + int(rng.bounded(80000)) : 20 + int(rng.bounded(400));
    ItemFields f;
    QString *fields[] = {&f.nazwa, &f.opis, &f.marka, &f.model, &f.rozmiar, &f.kolor,
                         &f.numerIdent, &f.imei1, &f.imei2, &f.mac1, &f.mac2, &f.mac3};
    for (int c = 0; c < 12; ++c)
        *fields[c] = generationValue(generation, c, length + c);
    f.rodzajId = int(generation % 30) + 1;
    return f;
}

QList<qint64> itemIds()
{
    QList<qint64> ids;
    QSqlQuery q(db::readConnection());
    q.setForwardOnly(true);
    db::exec(q, QStringLiteral("SELECT id FROM inw_data ORDER BY id"));
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

// The slot's record name, or an empty string.
QString slotName(qint64 item, int slot)
{
    QSqlQuery q(db::readConnection());
    q.setForwardOnly(true);
    db::prepare(q, QStringLiteral("SELECT filename FROM inw_images WHERE data_id = ? AND image_order = ?"));
    q.addBindValue(item);
    q.addBindValue(slot);
    db::exec(q);
    QString name;
    while (q.next())
        name = q.value(0).toString();
    return name;
}

QString firstDocument(qint64 item)
{
    const QVector<db::ownership::Document> documents = db::ownership::documents(item);
    return documents.isEmpty() ? QString() : documents.first().fileName;
}

db::ownership::Record generationRecord(quint64 generation, QRandomGenerator &rng)
{
    db::ownership::Record r;
    r.seller = QStringLiteral("g%1").arg(generation);
    r.priceGrosze = qint64(generation % 1000000000000);
    r.notes = generationValue(generation, 1, rng.bounded(8) == 0 ? 30000 : 200);
    r.status = db::ownership::Status(rng.bounded(db::ownership::kStatusCount));
    r.purchaseDate = QDate(2020, 1, 1).addDays(qint64(generation % 1000));
    r.eventDate = r.purchaseDate.addDays(10);
    r.caseNumber = QStringLiteral("RSD-%1").arg(generation);
    return r;
}

int work(quint64 seed, const QString &journalPath)
{
    QFile journal(journalPath);
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return 2;
    auto note = [&journal](const QString &line) {
        const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
        journal.write(bytes);
    };

    QStringList pictures;
    QDirIterator it(QDir::homePath() + QStringLiteral("/obrazy"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        pictures << it.next();
    pictures.sort();
    if (pictures.isEmpty())
        return 3;

    QStringList documents;
    QDirIterator docs(QDir::homePath() + QStringLiteral("/dokumenty"), QDir::Files);
    while (docs.hasNext())
        documents << docs.next();
    documents.sort();

    db::configure(nalu::databasePath());
    db::openRead();
    // As the program's start-up does.
    try {
        db::ownership::ensureTables();
    } catch (const nalu::Error &e) {
        note(QStringLiteral("FAULT the ownership tables: %1").arg(e.message()));
        return 4;
    }
    QRandomGenerator rng(seed);
    // Generations grow across runs: each run starts its own range.
    quint64 generation = seed * 100000;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    for (quint64 n = 1;; ++n) {
        const QList<qint64> ids = itemIds();
        const int roll = int(rng.bounded(100));
        const qint64 item = ids.isEmpty() ? 0 : ids[int(rng.bounded(quint32(ids.size())))];
        const int slot = 1 + int(rng.bounded(12));
        QString picture = pictures[int(rng.bounded(quint32(pictures.size())))];
        QString command;
        if (ids.isEmpty() || roll < 15) {
            command = QStringLiteral("add");
        } else if (roll < 38) {
            command = QStringLiteral("save");
        } else if (roll < 45) {
            command = QStringLiteral("delete");
        } else if (roll < 53) {
            command = QStringLiteral("own-save");
        } else if (roll < 63 && !documents.isEmpty()) {
            const QString present = firstDocument(item);
            if (roll < 58 || present.isEmpty()) {
                command = QStringLiteral("doc-add");
                picture = documents[int(rng.bounded(quint32(documents.size())))];
            } else {
                command = QStringLiteral("doc-remove");
                picture = present;
            }
        } else
            command = slotName(item, slot).isEmpty() ? QStringLiteral("photo-add")
                : rng.bounded(2)                     ? QStringLiteral("photo-replace")
                                                     : QStringLiteral("photo-delete");
        ++generation;
        note(QStringLiteral("B %1 %2 %3 %4 %5 %6").arg(n).arg(command).arg(item).arg(slot).arg(generation).arg(picture));
        qint64 result = item;
        QString stored;
        try {
            if (command == QLatin1String("add")) {
                result = items::insert(generationFields(generation, rng));
                // What a new item finds at its photo folder's place it must not inherit.
                if (QFileInfo::exists(nalu::itemPhotoDir(result)))
                    note(QStringLiteral("FAULT item %1 starts with a photo folder").arg(result));
            } else if (command == QLatin1String("save")) {
                db::items::update(item, generationFields(generation, rng));
            } else if (command == QLatin1String("delete")) {
                items::remove(item);
            } else if (command == QLatin1String("own-save")) {
                db::ownership::write(item, generationRecord(generation, rng));
            } else if (command == QLatin1String("doc-add")) {
                try {
                    stored = ownership::addDocumentFile(item, picture);
                } catch (const ownership::CopyFailed &failure) {
                    note(QStringLiteral("FAULT %1 document not stored: %2").arg(n).arg(failure.message()));
                    return 4;
                }
            } else if (command == QLatin1String("doc-remove")) {
                for (const db::ownership::Document &d : db::ownership::documents(item)) {
                    if (d.fileName == picture) {
                        ownership::removeDocumentFile(item, d);
                        break;
                    }
                }
            } else if (command == QLatin1String("photo-add")) {
                photos::addPhoto(item, slot, picture);
            } else if (command == QLatin1String("photo-replace")) {
                photos::replacePhoto(item, slot, slotName(item, slot), picture);
            } else {
                photos::deletePhoto(item, slot, slotName(item, slot));
            }
        } catch (const photos::CopyFailed &) {
            // Nothing was stored, as when the window shows the copy's notice.
        } catch (const nalu::Error &e) {
            note(QStringLiteral("FAULT %1 failed: %2").arg(n).arg(e.message()));
            return 4;
        }
        if (command.startsWith(QLatin1String("photo-"))) {
            // The command used the item's folder: a part file left there by
            // an earlier copy cut short must be gone by now.
            const QStringList names = QDir(nalu::itemPhotoDir(item)).entryList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QString &name : names) {
                if (itemfolder::isPartFileName(name))
                    note(QStringLiteral("FAULT %1 left the part file %2 in the folder of item %3").arg(n).arg(name).arg(item));
            }
        }
        if (command.startsWith(QLatin1String("doc-"))) {
            const QStringList names = QDir(nalu::itemDocumentDir(item)).entryList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QString &name : names) {
                if (itemfolder::isPartFileName(name))
                    note(QStringLiteral("FAULT %1 left the part file %2 in the documents of item %3").arg(n).arg(name).arg(item));
            }
        }
        note(stored.isEmpty() ? QStringLiteral("E %1 %2").arg(n).arg(result)
                              : QStringLiteral("E %1 %2 %3").arg(n).arg(result).arg(stored));
    }
}

int holdLock(const QString &kind)
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    database.setDatabaseName(nalu::databasePath());
    if (!database.open())
        return 2;
    QSqlQuery q(database);
    const QString begin = kind == QLatin1String("exclusive") ? QStringLiteral("BEGIN EXCLUSIVE")
                                                             : QStringLiteral("BEGIN IMMEDIATE");
    if (!q.exec(begin)) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        return 3;
    }
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("work"))
        return work(args[2].toULongLong(), args[3]);
    if (args.size() == 3 && args[1] == QLatin1String("lock"))
        return holdLock(args[2]);
    std::fputs("usage: reliabilityhelper work <seed> <journal> | lock immediate|exclusive\n", stderr);
    return 1;
}
