/*
 * Makes the benchmark data on disk once and reuses it: a set of JPEGs, and for each item count a
 * home folder with a database and photo folders. ensurePhotos comes first, because the paths it
 * returns are what ensureDataset links into the item folders. Rows are written through the sqlite3
 * C API in one transaction. Each set is closed by a marker file holding its version text, written
 * last, so a run that stops half-way leaves no valid marker and the next one starts again.
 */
#include "bench/datagen.h"
#include "bench/samples.h"
#include "photos/placeholder.h"
#include "storage/schema.h"
#include "tests/support/pictures/pictures.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>

namespace benchdata {

namespace {

// Bump when the shape of the data changes, so that old folders are remade.
const char *const kPhotoVersion = "photos 1";
// Home folders are stamped with this and kPhotoVersion together, so changing either remakes them,
// while changing this one leaves the JPEGs alone.
const char *const kDatasetVersion = "items 1";

// The index counts from 0 and the name from 1, padded to two digits: 0 gives photo01.jpg and 11
// gives photo12.jpg.
QString photoName(int index)
{
    return QStringLiteral("photo%1.jpg").arg(index + 1, 2, 10, QLatin1Char('0'));
}

// A missing or unreadable marker comes back empty, which equals no version text, so the data is
// made again.
QByteArray readMarker(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeMarker(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Owns one SQLite connection and turns error codes into std::runtime_error. A statement from
// prepare belongs to the caller, who has to finalize it before the connection closes.
class Db {
public:
    explicit Db(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK)
            fail("open");
    }
    ~Db() { sqlite3_close(m_db); }
    void exec(const char *sql)
    {
        char *message = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // sqlite3_exec allocates the message, so it is copied into text before being freed and
            // can still be used in the exception.
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(std::string(sql).substr(0, 60) + ": " + text);
        }
    }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            fail(sql);
        return stmt;
    }
    // Runs an insert to its end and resets it for the next row. A reset keeps the bound values, so
    // a caller has to bind every parameter for each row, nulls included, or the previous row's
    // value would be written again.
    void step(sqlite3_stmt *stmt)
    {
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fail("insert");
        sqlite3_reset(stmt);
    }
    [[noreturn]] void fail(const char *what)
    {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(m_db));
    }

private:
    sqlite3 *m_db = nullptr;
};

// SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so the text must stay alive and
// unchanged until the statement has been stepped. writeItems keeps to this by refilling its row
// only after the step.
void bindText(sqlite3_stmt *stmt, int at, const std::string &text)
{
    sqlite3_bind_text(stmt, at, text.data(), int(text.size()), SQLITE_STATIC);
}

const char *const kInsertItem = "INSERT INTO inw_data (id, osoba_id, rodzaj_id, nazwa, opis, numer_ident, marka, model, "
                                "rozmiar, kolor, wartosc, imei_1, imei_2, mac_1, mac_2, mac_3, data_wpisu, is_active) "
                                "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";
const char *const kInsertImage = "INSERT INTO inw_images (data_id, filename, image_order) VALUES (?1, ?2, ?3)";

// A photo file of an item: a hard link to one of the twelve, so that a million
// items do not need gigabytes; a copy where links are not possible.
void placePhoto(const QString &source, const QString &target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::link(from.constData(), to.constData()) == 0)
        return;
    if (!QFile::copy(source, target))
        throw std::runtime_error("cannot place " + target.toStdString());
}

// Writes ids 1 to items with a single prepared statement and a single ItemRow that makeItem
// refills, so neither the SQL nor the row object is set up again for each item.
void writeItems(Db &db, int items, const Progress &progress)
{
    sqlite3_stmt *stmt = db.prepare(kInsertItem);
    ItemRow row;
    QElapsedTimer clock;
    clock.start();
    for (qint64 id = 1; id <= items; ++id) {
        makeItem(id, row);
        sqlite3_bind_int64(stmt, 1, id);
        sqlite3_bind_int(stmt, 2, row.rodzajId);
        bindText(stmt, 3, row.nazwa);
        if (row.opisNull)
            sqlite3_bind_null(stmt, 4);
        else
            bindText(stmt, 4, row.opis);
        bindText(stmt, 5, row.numerIdent);
        bindText(stmt, 6, row.marka);
        bindText(stmt, 7, row.model);
        bindText(stmt, 8, row.rozmiar);
        bindText(stmt, 9, row.kolor);
        sqlite3_bind_double(stmt, 10, row.wartosc);
        bindText(stmt, 11, row.imei1);
        bindText(stmt, 12, row.imei2);
        bindText(stmt, 13, row.mac1);
        bindText(stmt, 14, row.mac2);
        bindText(stmt, 15, row.mac3);
        bindText(stmt, 16, row.dataWpisu);
        // A negative isActive means NULL in the column; other values are stored as they are.
        if (row.isActive < 0)
            sqlite3_bind_null(stmt, 17);
        else
            sqlite3_bind_int(stmt, 17, row.isActive);
        db.step(stmt);
        // The progress callback may be empty. Lists shorter than 200000 items report nothing from
        // here.
        if (id % 200000 == 0 && progress)
            progress(QStringLiteral("  %1 items written (%2 s)").arg(id).arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    }
    sqlite3_finalize(stmt);
}

void writePhotos(Db &db, const Dataset &set, const QStringList &photos)
{
    const QString fotoDir = set.home + QStringLiteral("/nalu/foto");
    sqlite3_stmt *stmt = db.prepare(kInsertImage);
    // slot is the number stored as image_order, counted from 1; photo is an index into photos,
    // counted from 0.
    auto add = [&](qint64 id, const QString &name, int slot, int photo) {
        const QString folder = fotoDir + QLatin1Char('/') + QString::number(id);
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw std::runtime_error("cannot create " + folder.toStdString());
        placePhoto(photos.at(photo), folder + QLatin1Char('/') + name);
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_int64(stmt, 1, id);
        // The binding outlives this call, but utf8 does not, so SQLite is told to take its own
        // copy.
        sqlite3_bind_text(stmt, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 3, slot);
        db.step(stmt);
    };
    // The standard fixes the sequence of mt19937 for a given seed, and plain remainders are used
    // instead of a distribution, whose results may differ between libraries. Remade data therefore
    // gets the same photos.
    std::mt19937 random(7);
    for (qint64 id = 7; id <= set.items; id += kPhotoItemEvery) {
        // The series runs 7, 27, 47 and so on, and can meet the two special items. With 54 items
        // the photo item is 27: it would get extra photos here besides its twelve below, and the
        // plain item must have none.
        if (id == set.photoItemId || id == set.plainItemId)
            continue;
        const int count = 1 + int(random() % 4);
        for (int slot = 1; slot <= count; ++slot) {
            const QString name = QStringLiteral("IMG_%1_%2.jpg").arg(id).arg(slot);
            add(id, name, slot, int(random() % kPhotoCount));
        }
    }
    for (int slot = 1; slot <= kPhotoCount; ++slot)
        add(set.photoItemId, photoName(slot - 1), slot, slot - 1);
    sqlite3_finalize(stmt);
}

// Changes HOME for the length of a scope. The member initialiser reads the old value before the
// constructor body overwrites it, and the destructor puts it back even when an exception passes
// through.
struct HomeOverride {
    QByteArray old = qgetenv("HOME");
    explicit HomeOverride(const QString &home) { qputenv("HOME", QFile::encodeName(home)); }
    ~HomeOverride() { qputenv("HOME", old); }
};

} // namespace

bool photoTurned(int index)
{
    return index == 3 || index == 7 || index == 10;
}

// A variable that is set but empty counts as not set.
QString defaultRoot()
{
    const QString fromEnv = qEnvironmentVariable("NALU_BENCH_DATA");
    return fromEnv.isEmpty() ? QDir::tempPath() + QStringLiteral("/nalu-bench") : fromEnv;
}

QStringList ensurePhotos(const QString &root, const Progress &progress)
{
    const QString dir = root + QStringLiteral("/jpeg");
    QStringList paths;
    for (int i = 0; i < kPhotoCount; ++i)
        paths << dir + QLatin1Char('/') + photoName(i);
    const QString marker = dir + QStringLiteral("/ready");
    // The marker alone is not enough: a single missing photo makes the whole set be written again.
    bool fresh = readMarker(marker) == kPhotoVersion;
    for (const QString &path : std::as_const(paths))
        fresh = fresh && QFileInfo(path).isFile();
    if (fresh)
        return paths;

    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create " + dir.toStdString());
    // The old marker goes before the first photo is touched, so it can never vouch for a mixture
    // of old and new files.
    QFile::remove(marker);
    for (int i = 0; i < kPhotoCount; ++i) {
        if (progress)
            progress(QStringLiteral("  photo %1 of %2").arg(i + 1).arg(kPhotoCount));
        const QImage picture = pictures::syntheticPhoto(i, kPhotoWidth, kPhotoHeight);
        QByteArray bytes;
        {
            // The inner block ends the writer and the buffer before bytes is read or replaced
            // below.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(90);
            if (!writer.write(picture))
                throw std::runtime_error("JPEG writer: " + writer.errorString().toStdString());
        }
        if (photoTurned(i))
            bytes = pictures::withExifOrientation(bytes, 6);
        QFile file(paths[i]);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write " + paths[i].toStdString());
    }
    writeMarker(marker, kPhotoVersion);
    return paths;
}

Dataset ensureDataset(const QString &root, int items, const QStringList &photos,
                      const Progress &progress)
{
    Dataset set;
    set.items = items;
    set.home = root + QStringLiteral("/home-%1").arg(items);
    set.dbPath = set.home + QStringLiteral("/nalu/nalu_zaro.db");
    // With 1000 items the photo item is 500 and the plain one 499, next to each other in the
    // middle of the ids.
    set.photoItemId = items / 2;
    set.plainItemId = items / 2 - 1;
    // These paths repeat the folder and names that writePhotos uses, so the two have to change
    // together. They are filled in before the marker is checked, because a reused dataset needs
    // them too.
    for (int i = 0; i < kPhotoCount; ++i)
        set.photoPaths << set.home + QStringLiteral("/nalu/foto/%1/").arg(set.photoItemId) + photoName(i);

    const QString marker = set.home + QStringLiteral("/ready");
    // The photo set is part of the key: new photos need new links.
    const QByteArray stamp = QByteArray(kDatasetVersion) + " / " + kPhotoVersion;
    if (readMarker(marker) == stamp && QFileInfo(set.dbPath).isFile())
        return set;

    if (progress)
        progress(QStringLiteral("Writing %1 items to %2").arg(items).arg(set.home));
    // Clears the whole folder, its old marker included, so creating the tables and linking the
    // photos start from nothing.
    QDir(set.home).removeRecursively();
    if (!QDir().mkpath(set.home + QStringLiteral("/nalu/foto")))
        throw std::runtime_error("cannot create " + set.home.toStdString());
    {
        Db db(set.dbPath);
        // Nothing is lost if the machine stops half-way: the folder is remade.
        db.exec("PRAGMA synchronous=OFF");
        db.exec("PRAGMA journal_mode=MEMORY");
        // One transaction spans the tables and all rows; without it SQLite would commit each
        // insert separately.
        db.exec("BEGIN");
        for (const QString &statement : db::schema::creationStatements())
            db.exec(statement.toUtf8().constData());
        writeItems(db, items, progress);
        writePhotos(db, set, photos);
        db.exec("COMMIT");
    }
    {
        HomeOverride home(set.home);
        GenerateNoPhotoImage(set.home + QStringLiteral("/nalu/foto/nofo.png"), 1024, 682);
    }
    writeMarker(marker, stamp);
    return set;
}

} // namespace benchdata
