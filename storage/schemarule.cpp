/*
 * Decides whether a database file has the program's own structure and is sound, working directly
 * on the SQLite C interface with a connection opened for each check. readSchema() turns
 * sqlite_master into SchemaObject rows, and schemaProblem() compares them with the definitions in
 * kAccepted. checkCopy() runs that rule before the integrity, foreign key and column checks, while
 * checkSnapshot() leaves the rule out. isFreshDatabase() applies the rule and then looks for rows
 * that the creation of a new database would not have written. In the functions that return a
 * reason, an empty string means success, so callers test for emptiness and not for a flag.
 */
#include "storage/schemarule.h"
#include "core/error.h"
#include "storage/schema.h"
#include "storage/sqlitetext.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>

#include <iterator>

namespace db::schema {

namespace {

// Required objects are reported by schemaProblem() when they are absent; Optional ones are
// accepted when present and not missed otherwise.
enum class Need {
    Required,
    Optional
};

// One accepted definition. All four texts must match the same line, so a known name with another
// definition, or a known definition under another name, is refused.
struct Accepted {
    const char *type;
    const char *name;
    const char *table;
    const char *sql; // as SQLite keeps it; compared after normalisedSql()
    Need need;
};

// Every object a version of the program has created, with the definition it
// wrote. A version that adds an object or changes a definition adds a line and
// keeps the old ones, so that databases and backups of earlier versions are
// still accepted; an object may appear on several lines, one per definition.
const Accepted kAccepted[] = {
    // The three tables every version has had.
    {"table", "inw_data", "inw_data",
     "CREATE TABLE inw_data ( id INTEGER PRIMARY KEY, osoba_id INTEGER NOT NULL DEFAULT 0, rodzaj_id INTEGER NOT NULL "
     "DEFAULT 0, nazwa TEXT NOT NULL DEFAULT '', opis TEXT, numer_ident TEXT NOT NULL DEFAULT '', marka TEXT NOT NULL "
     "DEFAULT '', model TEXT NOT NULL DEFAULT '', rozmiar TEXT NOT NULL DEFAULT '', kolor TEXT NOT NULL DEFAULT '', "
     "wartosc REAL NOT NULL DEFAULT 0.00, imei_1 TEXT NOT NULL DEFAULT '', imei_2 TEXT NOT NULL DEFAULT '', mac_1 TEXT "
     "NOT NULL DEFAULT '', mac_2 TEXT NOT NULL DEFAULT '', mac_3 TEXT NOT NULL DEFAULT '', opis_zdarzenia TEXT, "
     "data_zag TEXT, data_wpisu TEXT, data_publikacji TEXT, data_zakupu TEXT, dow_zakupu TEXT, foto_autor INTEGER NOT "
     "NULL DEFAULT 0, osw_prawda INTEGER NOT NULL DEFAULT 0, police_zgloszenie INTEGER NOT NULL DEFAULT 0, police_numer "
     "TEXT, police_data TEXT, odzysk INTEGER NOT NULL DEFAULT 0, odzysk_nalu INTEGER NOT NULL DEFAULT 0, odzysk_data "
     "TEXT, odzysk_opis TEXT, is_active INTEGER, is_deleted INTEGER NOT NULL DEFAULT 0, is_archived INTEGER NOT NULL "
     "DEFAULT 0)",
     Need::Required},
    {"table", "inw_images", "inw_images",
     "CREATE TABLE inw_images ( id INTEGER PRIMARY KEY AUTOINCREMENT, secure_id TEXT, data_id INTEGER, filename TEXT, "
     "image_order INTEGER, image_public INTEGER, data_czas TEXT, perceptual_hash TEXT)",
     Need::Required},
    {"table", "inw_rodzaj", "inw_rodzaj",
     "CREATE TABLE inw_rodzaj ( id INTEGER PRIMARY KEY AUTOINCREMENT, nazwa TEXT, foto TEXT, opis TEXT)",
     Need::Required},
    // SQLite's own, made with the first AUTOINCREMENT table.
    {"table", "sqlite_sequence", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)", Need::Optional},
    // The ownership record and its documents, added at start-up to older files.
    {"table", "inw_wlasnosc", "inw_wlasnosc",
     "CREATE TABLE inw_wlasnosc ( data_id INTEGER PRIMARY KEY, data_zakupu TEXT, cena_grosze INTEGER CHECK "
     "(cena_grosze IS NULL OR cena_grosze >= 0), sklep TEXT NOT NULL DEFAULT '', gwarancja_do TEXT, status INTEGER NOT "
     "NULL DEFAULT 0 CHECK (status BETWEEN 0 AND 3), data_zdarzenia TEXT, numer_sprawy TEXT NOT NULL DEFAULT '', uwagi "
     "TEXT NOT NULL DEFAULT '')",
     Need::Optional},
    // The same table since "zniszczony" (4) is a status; older files are rebuilt to it.
    {"table", "inw_wlasnosc", "inw_wlasnosc",
     "CREATE TABLE inw_wlasnosc ( data_id INTEGER PRIMARY KEY, data_zakupu TEXT, cena_grosze INTEGER CHECK "
     "(cena_grosze IS NULL OR cena_grosze >= 0), sklep TEXT NOT NULL DEFAULT '', gwarancja_do TEXT, status INTEGER NOT "
     "NULL DEFAULT 0 CHECK (status BETWEEN 0 AND 4), data_zdarzenia TEXT, numer_sprawy TEXT NOT NULL DEFAULT '', uwagi "
     "TEXT NOT NULL DEFAULT '')",
     Need::Optional},
    // The place of a theft or loss, and the marking of an item.
    {"table", "inw_zdarzenia", "inw_zdarzenia",
     "CREATE TABLE inw_zdarzenia ( data_id INTEGER PRIMARY KEY, miejsce TEXT NOT NULL DEFAULT '')", Need::Optional},
    {"table", "inw_znakowanie", "inw_znakowanie",
     "CREATE TABLE inw_znakowanie ( data_id INTEGER PRIMARY KEY, kod TEXT NOT NULL DEFAULT '', metoda INTEGER NOT NULL "
     "DEFAULT 0, miejsce TEXT NOT NULL DEFAULT '', data_znakowania TEXT, rejestr TEXT NOT NULL DEFAULT '', "
     "znaki_szczegolne TEXT NOT NULL DEFAULT '')",
     Need::Optional},
    {"table", "inw_dokumenty", "inw_dokumenty",
     "CREATE TABLE inw_dokumenty ( id INTEGER PRIMARY KEY AUTOINCREMENT, data_id INTEGER NOT NULL, filename TEXT NOT "
     "NULL, data_dodania TEXT)",
     Need::Optional},
    {"index", "inw_dokumenty_data_id", "inw_dokumenty", "CREATE INDEX inw_dokumenty_data_id ON inw_dokumenty (data_id)",
     Need::Optional},
};

// probedTable() cuts the table's name out of these texts, so each needs " FROM " in capitals,
// once, followed by the name and a space. LIMIT 0 means that no row is read even when a probe is
// run.
const char *const kColumnProbes[] = {
    "SELECT id, nazwa, foto, opis FROM inw_rodzaj LIMIT 0",
    "SELECT id, osoba_id, rodzaj_id, nazwa, opis, numer_ident, marka, model, rozmiar, kolor, "
    "imei_1, imei_2, mac_1, mac_2, mac_3, is_active FROM inw_data LIMIT 0",
    "SELECT id, data_id, filename, image_order FROM inw_images LIMIT 0",
};

// Rowid order keeps the answer stable: when several objects are foreign, schemaProblem() names the
// first of them in this order.
const char *const kReadSchema = "SELECT type, name, tbl_name, sql FROM main.sqlite_master ORDER BY rowid";
// The engine stops after 20 problems, which bounds the work on a badly damaged file; problemsOf()
// then shows at most five.
const char *const kIntegrityCheck = "PRAGMA main.integrity_check(20)";
const char *const kIntegrityCheckAll = "PRAGMA integrity_check";
// None of the definitions in kAccepted declares a foreign key, so a file that passed the schema
// rule gives no rows here. The check starts to matter once a definition with REFERENCES is
// accepted.
const char *const kForeignKeyCheck = "PRAGMA main.foreign_key_check";
const char *const kCountItems = "SELECT COUNT(*) FROM inw_data";
const char *const kCountPhotos = "SELECT COUNT(*) FROM inw_images";
// The order by id is needed because isFreshDatabase() compares two results of this query as lists,
// position by position.
const char *const kListKinds = "SELECT id, nazwa, foto, opis FROM inw_rodzaj ORDER BY id";
// The tables whose rows are not the user's: the kinds are compared with the
// seed, the rest is the engine's bookkeeping.
const char *const kKindsTable = "inw_rodzaj";

// A NULL column gives a null pointer and length 0, hence an empty string. The length is passed
// explicitly, so text with a zero byte inside is not cut short there.
QString text(sqlite3_stmt *statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

// The object as the messages name it: type "index" with name "x" becomes "indeks x". A type
// outside the table is shown as SQLite wrote it.
QString objectName(const SchemaObject &object)
{
    static const QHash<QString, QString> kinds{{QStringLiteral("table"), QStringLiteral("tabela")},
                                               {QStringLiteral("index"), QStringLiteral("indeks")},
                                               {QStringLiteral("view"), QStringLiteral("widok")},
                                               {QStringLiteral("trigger"), QStringLiteral("wyzwalacz")}};
    return QStringLiteral("%1 %2").arg(kinds.value(object.type, object.type), object.name);
}

// The engine's failure in Polish, as the rest of the program reports it; the
// code says which one.
QString engineProblem(sqlite3 *db)
{
    // SQLite leaves the handle null when it cannot allocate the connection, so a null handle is
    // reported as lack of memory.
    const int code = db ? sqlite3_errcode(db) : SQLITE_NOMEM;
    // Extended codes keep the primary code in their low eight bits: SQLITE_IOERR_READ is 266, and
    // 266 & 0xff is 10, SQLITE_IOERR. The default branch prints the code without the mask, so no
    // detail is lost.
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("plik nie jest bazą danych SQLite albo jest uszkodzony");
    case SQLITE_FULL:
        return QStringLiteral("brak miejsca na dysku");
    case SQLITE_IOERR:
        return QStringLiteral("błąd odczytu lub zapisu pliku");
    case SQLITE_CANTOPEN:
        return QStringLiteral("nie można otworzyć pliku");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("baza jest zajęta przez inny program");
    default:
        return QStringLiteral("błąd SQLite nr %1").arg(code);
    }
}

// Closes the connection on every way out of a function, including a failed open, after which
// SQLite may still hand back a handle to be closed. sqlite3_close() refuses while a statement is
// open, so statements must be finalised before the Handle goes out of scope.
struct Handle {
    sqlite3 *db = nullptr;
    ~Handle() { sqlite3_close(db); }
};

// Runs a statement whose every row is a problem; "ok" alone is none.
QString problemsOf(sqlite3 *db, const char *sql, const QString &what)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return engineProblem(db);
    QStringList problems;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            row << text(statement, c);
        // foreign_key_check gives several columns a row (table, rowid, parent, key number), so
        // they are joined into one line; integrity_check gives one.
        problems << row.join(QLatin1Char(' '));
    }
    sqlite3_finalize(statement);
    // The loop also ends on an error, and rows gathered before it would make a partial check look
    // complete. Anything but SQLITE_DONE is therefore reported first.
    if (rc != SQLITE_DONE)
        return engineProblem(db);
    if (problems.isEmpty() || problems == QStringList{QStringLiteral("ok")})
        return QString();
    return what + QStringLiteral(": ") + problems.mid(0, 5).join(QStringLiteral("; "));
}

// Gives -1 when the statement fails. checkCopy() and checkSnapshot() hand that value on without
// turning it into a reason, so a caller that shows the number must be ready for it.
qint64 count(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        n = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return n;
}

// The engine's own text for its last failure, in Polish.
QString engineText(sqlite3 *db)
{
    // Starts from the extended code, unlike engineProblem(), and leaves the wording to
    // sqliteErrorText(). Call it before anything else runs on the connection, because the next
    // call may replace the code.
    return db::sqliteErrorText(sqlite3_extended_errcode(db));
}

// Empty when every probe prepares; otherwise the table that failed and why.
QString probeProblem(sqlite3 *db)
{
    // Preparing is enough: SQLite resolves table and column names at that point, so a missing
    // column fails without a row being read.
    for (const char *probe : kColumnProbes) {
        sqlite3_stmt *statement = nullptr;
        const int rc = sqlite3_prepare_v2(db, probe, -1, &statement, nullptr);
        // After a failed prepare the statement is null and finalising it does nothing, so the
        // error that engineText() reads below is still the one from the probe.
        sqlite3_finalize(statement);
        if (rc != SQLITE_OK)
            return QStringLiteral("brak tabeli %1 albo jej kolumn (%2)").arg(probedTable(probe), engineText(db));
    }
    return QString();
}

// Every row a statement gives, its columns joined; false when it fails.
bool rowsOf(sqlite3 *db, const QString &sql, QStringList &rows)
{
    // Rows are added to what the list already holds, and a failure part way leaves those read so
    // far. Callers start with an empty list and check the result before using it.
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QStringList row;
        // NULL gets a mark of its own because text() would turn it into an empty string, and the
        // seed kinds contain both: foto is '' for kind 12 and NULL for kind 13.
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            row << (sqlite3_column_type(statement, c) == SQLITE_NULL ? QStringLiteral("<NULL>") : text(statement, c));
        // A control character separates the columns, so that text moving between them shows: with
        // a space, "a b" and "c" would join to the same line as "a" and "b c".
        rows << row.join(QChar(0x1F));
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

// The kinds a new database starts with, as kListKinds reads them.
QStringList seedKinds()
{
    // Runs the real seed statements in a database in memory and reads them back with the query
    // used on the file, so both sides pass through the same conversions and no second list of
    // kinds has to be kept. If the open or a statement fails the list is empty, which does not
    // match a file that still has its kinds.
    Handle seed;
    QStringList rows;
    if (sqlite3_open_v2(":memory:", &seed.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return rows;
    QStringList statements{QString::fromUtf8(kCreateInwRodzaj)};
    statements += seedStatements();
    for (const QString &statement : statements)
        if (sqlite3_exec(seed.db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return rows;
    rowsOf(seed.db, QString::fromUtf8(kListKinds), rows);
    return rows;
}

} // namespace

QList<const char *> columnProbes()
{
    return QList<const char *>(std::begin(kColumnProbes), std::end(kColumnProbes));
}

QString probedTable(const char *probe)
{
    // For "... FROM inw_images LIMIT 0" the first section leaves "inw_images LIMIT 0" and the
    // second cuts it at the space, giving "inw_images".
    return QString::fromLatin1(probe).section(QStringLiteral(" FROM "), 1).section(QLatin1Char(' '), 0, 0);
}

// "CREATE TABLE  IF NOT EXISTS t (a) ;" becomes "CREATE TABLE t (a)". Letter case and single
// spaces are kept, so definitions that differ in those are different. Spaces inside quoted text
// are collapsed too.
QString normalisedSql(const QString &sql)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression ifNotExists(QStringLiteral("^(CREATE (?:TABLE|INDEX)) IF NOT EXISTS "),
                                                QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    // This comes before the IF NOT EXISTS step, whose pattern expects single spaces and, after
    // trimming, the text to begin with CREATE.
    out.replace(spaces, QStringLiteral(" "));
    out = out.trimmed();
    // A loop, because removing one ';' can uncover a space and another ';' before it.
    while (out.endsWith(QLatin1Char(';')))
        out = out.chopped(1).trimmed();
    out.replace(ifNotExists, QStringLiteral("\\1 "));
    return out;
}

// Two passes: the first requires every object to match a line of kAccepted, the second requires
// the three original tables. Tables that SQLite makes on request count as foreign as well;
// sqlite_stat1, left by ANALYZE, would have the file refused.
QString schemaProblem(const QList<SchemaObject> &objects)
{
    QList<const Accepted *> found;
    for (const SchemaObject &object : objects) {
        const QString sql = normalisedSql(object.sql);
        const Accepted *match = nullptr;
        for (const Accepted &accepted : kAccepted) {
            if (object.type == QLatin1String(accepted.type) && object.name == QLatin1String(accepted.name)
                && object.table == QLatin1String(accepted.table) && sql == normalisedSql(QLatin1String(accepted.sql))) {
                match = &accepted;
                break;
            }
        }
        if (!match)
            return QStringLiteral("obiekt %1 nie należy do bazy programu Nalu").arg(objectName(object));
        // Compares type and name, not the matched line, because one object can have several lines:
        // two inw_wlasnosc rows, one with status up to 3 and one up to 4, match different lines
        // but are still the same table twice.
        for (const Accepted *other : found) {
            if (QLatin1String(other->type) == QLatin1String(match->type)
                && QLatin1String(other->name) == QLatin1String(match->name))
                return QStringLiteral("obiekt %1 występuje dwa razy").arg(objectName(object));
        }
        found << match;
    }
    for (const Accepted &accepted : kAccepted) {
        if (accepted.need != Need::Required)
            continue;
        bool present = false;
        // The name alone is enough here, since the lines in kAccepted that bear a required name
        // are all tables.
        for (const Accepted *f : found)
            present = present || QLatin1String(f->name) == QLatin1String(accepted.name);
        if (!present)
            return QStringLiteral("brak tabeli %1").arg(QLatin1String(accepted.name));
    }
    return QString();
}

QList<SchemaObject> readSchema(sqlite3 *handle)
{
    sqlite3_stmt *statement = nullptr;
    // Preparing this makes SQLite read the file's header and schema, so a file that is not a
    // database usually fails here and not at the open, which does not look at the contents.
    if (sqlite3_prepare_v2(handle, kReadSchema, -1, &statement, nullptr) != SQLITE_OK)
        throw nalu::Error(engineProblem(handle));
    QList<SchemaObject> objects;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        objects << SchemaObject{text(statement, 0), text(statement, 1), text(statement, 2), text(statement, 3)};
    // Finalised before the throw below, or the caller's Handle could not close the connection.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw nalu::Error(engineProblem(handle));
    return objects;
}

// The checks run from structure to content and stop at the first problem. items and photos are
// written only after all have passed, so on failure they keep the values the caller gave them.
QString checkCopy(const QString &path, qint64 *items, qint64 *photos)
{
    Handle handle;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    // NOFOLLOW refuses a path that goes through a symbolic link.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr)
        != SQLITE_OK)
        return engineProblem(handle.db);
    // Nothing a hostile file defines runs while it is checked.
    sqlite3_db_config(handle.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // These settings have to precede readSchema(), the first use of the file. This one keeps SQL
    // functions not marked as innocuous from being called by views, triggers, CHECK constraints
    // and the like in the schema.
    sqlite3_db_config(handle.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(handle.db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(handle.db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    QString problem;
    try {
        problem = schemaProblem(readSchema(handle.db));
    } catch (const nalu::Error &error) {
        // readSchema() throws while this function reports by its return value, so the message
        // becomes the reason.
        return error.message();
    }
    if (!problem.isEmpty())
        return problem;
    // On a connection that may write, integrity_check also verifies every
    // CHECK constraint, which it skips on a read-only one.
    problem = problemsOf(handle.db, kIntegrityCheck, QStringLiteral("integrity_check"));
    if (!problem.isEmpty())
        return problem;
    problem = problemsOf(handle.db, kForeignKeyCheck, QStringLiteral("foreign_key_check"));
    if (!problem.isEmpty())
        return problem;
    // The schema rule has already fixed the columns, so a failure here mostly means that a probe
    // names a column which one of the accepted definitions lacks.
    problem = probeProblem(handle.db);
    if (!problem.isEmpty())
        return problem;
    if (items)
        *items = count(handle.db, kCountItems);
    if (photos)
        *photos = count(handle.db, kCountPhotos);
    return QString();
}

// Unlike checkCopy() it applies neither the schema rule nor foreign_key_check, so extra objects in
// the data do not fail a snapshot. Opened read-only, a missing file is reported and not created.
QString checkSnapshot(const QString &path, qint64 *items, qint64 *photos)
{
    Handle handle;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return engineText(handle.db);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(handle.db, kIntegrityCheckAll, -1, &statement, nullptr) != SQLITE_OK)
        return engineText(handle.db);
    QStringList problems;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        problems << text(statement, 0);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        return engineText(handle.db);
    // SQLite describes each fault in English and by page numbers: the count says enough.
    if (problems != QStringList{QStringLiteral("ok")})
        return QStringLiteral("sprawdzenie spójności znalazło błędy (%1)").arg(problems.size());
    const QString problem = probeProblem(handle.db);
    if (!problem.isEmpty())
        return problem;
    if (items)
        *items = count(handle.db, kCountItems);
    if (photos)
        *photos = count(handle.db, kCountPhotos);
    return QString();
}

// Any doubt gives false: a failed open, an unreadable schema or a failed query all count as not
// fresh. Only present rows are looked at, so a database whose items were all deleted again, with
// the kinds untouched, also counts as fresh.
bool isFreshDatabase(const QString &path)
{
    Handle handle;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                        nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_db_config(handle.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(handle.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    QList<SchemaObject> objects;
    try {
        objects = readSchema(handle.db);
    } catch (const nalu::Error &) {
        return false;
    }
    if (!schemaProblem(objects).isEmpty())
        return false;
    for (const SchemaObject &object : objects) {
        // sqlite_sequence must be skipped because seeding the kinds already leaves a row in it.
        // The kinds table is never empty in a new database, so it is compared with the seed
        // further down.
        if (object.type != QLatin1String("table") || object.name.startsWith(QLatin1String("sqlite_"))
            || object.name == QLatin1String(kKindsTable))
            continue;
        // The names passed the schema rule: they are ours and plain.
        QStringList rows;
        // LIMIT 1 stops at the first row, since one is enough to show that the table is in use.
        if (!rowsOf(handle.db, QStringLiteral("SELECT 1 FROM \"%1\" LIMIT 1").arg(object.name), rows) || !rows.isEmpty())
            return false;
    }
    QStringList kinds;
    if (!rowsOf(handle.db, QString::fromUtf8(kListKinds), kinds))
        return false;
    // Equal lists mean the same number of kinds with the same ids and texts, so one renamed, added
    // or removed kind makes the result false.
    return kinds == seedKinds();
}

} // namespace db::schema
