/*
 * Keeps two named Qt connections to one SQLite file and turns engine failures into nalu::Error
 * with Polish text. configure() has to come first, because the accessors throw for a name that is
 * not registered; openRead() or checkSchema() then opens the reading connection, and
 * updateConnection() opens the other on demand. One shared text decides whether writing is
 * refused: setReadOnly() and a rejected schema fill it, configure() empties it. The query helpers
 * turn Qt's false returns into exceptions through failure(), and CreateDatabase() turns those back
 * into a logged false.
 */
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/schemarule.h"
#include "storage/sqlitehandle.h"
#include "core/error.h"
#include "core/eventlog.h"
#include "core/paths.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <sqlite3.h>

namespace db {

const char *const kReadConnection = "ZConnection1";
const char *const kUpdateConnection = "ZConnectionUpdate";

namespace {

// A second copy of the program, or a backup tool, may hold the file for a moment:
// wait for it instead of failing at once.
const char *const kConnectOptions = "QSQLITE_BUSY_TIMEOUT=5000";
const char *const kReadOnlyOptions = "QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY";

// Set when start-up found the file is not the program's database: from then
// on the file is only read, and every write is refused with this text.
QString &damagedFile()
{
    // Empty means that writing is allowed, so a refusal takes effect only with a text that is not
    // empty.
    static QString text;
    return text;
}

QString engineText(const QSqlError &error)
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.driverText();
    if (text.isEmpty())
        text = error.text();
    return text;
}

int engineCode(const QSqlError &error)
{
    bool ok = false;
    // Qt gives the native code as a string. When it is not a number, the generic SQLITE_ERROR
    // stands in, and failureText() then goes by the message.
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code : SQLITE_ERROR;
}

QString fileInUse()
{
    const QString connection = QString::fromLatin1(kReadConnection);
    // Used while an error text is being composed, so an unregistered connection gives an empty
    // path here where named() would throw.
    if (!QSqlDatabase::contains(connection))
        return QString();
    return QSqlDatabase::database(connection, false).databaseName();
}

bool isSchemaMismatch(int code, const QString &engine)
{
    // SQLite has no separate code for a missing table or column: both come as the generic error,
    // and only the start of the message tells them apart.
    return code == SQLITE_ERROR
        && (engine.startsWith(QLatin1String("no such table")) || engine.startsWith(QLatin1String("no such column")));
}

QSqlDatabase named(const char *name)
{
    const QString connection = QString::fromLatin1(name);
    if (!QSqlDatabase::contains(connection))
        throw nalu::Error(QStringLiteral("Brak połączenia z bazą danych."));
    // The false keeps Qt from opening the connection during the lookup; opening is left to open(),
    // which reports a failure as an exception.
    return QSqlDatabase::database(connection, false);
}

void setUp(const char *name, const QString &path)
{
    const QString connection = QString::fromLatin1(name);
    // A registered connection is reused, because addDatabase() with a name already in use would
    // replace it and invalidate the copies still held.
    QSqlDatabase database = QSqlDatabase::contains(connection)
        ? QSqlDatabase::database(connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    // The path and the options count only when a connection opens, so an open one is closed before
    // they change.
    if (database.isOpen())
        database.close();
    database.setDatabaseName(path);
    // This also replaces the read-only options that an earlier refusal may have left on the
    // reading connection.
    database.setConnectOptions(QString::fromLatin1(kConnectOptions));
}

void open(QSqlDatabase &database)
{
    if (database.isOpen())
        return;
    if (!database.open())
        throw failure(database.lastError());
}

} // namespace

QSqlDatabase readConnection() { return named(kReadConnection); }

QSqlDatabase updateConnection()
{
    // Checked before the lookup, so a refused file is not opened for writing even for a moment.
    if (!damagedFile().isEmpty())
        throw nalu::Error(damagedFile());
    QSqlDatabase database = named(kUpdateConnection);
    // The index is attached once per opening: after a close, the next call gets a new engine
    // handle and attaches to that.
    if (!database.isOpen()) {
        open(database);
        // From its first statement on, the search index follows what it writes.
        followWriter(engineHandle(database));
    }
    return database;
}

bool updateConnectionIsOpen()
{
    const QString connection = QString::fromLatin1(kUpdateConnection);
    return QSqlDatabase::contains(connection) && QSqlDatabase::database(connection, false).isOpen();
}

void configure(const QString &path)
{
    damagedFile().clear();
    setUp(kReadConnection, path);
    setUp(kUpdateConnection, path);
}

void setReadOnly(const QString &why)
{
    damagedFile() = why;
    QSqlDatabase read = named(kReadConnection);
    read.close();
    read.setConnectOptions(QString::fromLatin1(kReadOnlyOptions));
    QSqlDatabase update = named(kUpdateConnection);
    // A connection opened earlier would otherwise go on writing, since updateConnection() checks
    // the refusal only when it is called.
    update.close();
}

bool isReadOnly()
{
    return !damagedFile().isEmpty();
}

void requireWritable()
{
    if (!damagedFile().isEmpty())
        throw nalu::Error(damagedFile());
}

void openRead()
{
    QSqlDatabase database = named(kReadConnection);
    open(database);
}

void removeConnections()
{
    for (const char *name : {kReadConnection, kUpdateConnection}) {
        const QString connection = QString::fromLatin1(name);
        if (!QSqlDatabase::contains(connection))
            continue;
        {
            // This copy has to be gone before removeDatabase(), which expects no handle to the
            // connection to be in use; hence the inner block.
            QSqlDatabase database = QSqlDatabase::database(connection, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
}

QString errorText(const QSqlQuery &query)
{
    return engineText(query.lastError());
}

QString damagedText(const QString &path)
{
    return QStringLiteral("Plik bazy danych ") + path
        + QStringLiteral(" jest uszkodzony lub nie jest bazą programu Nalu.");
}

QString failureText(int sqliteCode, const QString &engine)
{
    QString what;
    // Extended result codes carry the primary code in their low byte.
    switch (sqliteCode & 0xff) {
    // For example, SQLITE_BUSY_SNAPSHOT is 517, or 2 * 256 + 5, and arrives here as 5,
    // SQLITE_BUSY.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        what = QStringLiteral("Baza danych jest zajęta przez inny program (może drugą kopię programu Nalu). "
                              "Polecenie nie zostało wykonane; spróbuj ponownie za chwilę.");
        break;
    case SQLITE_FULL:
        what = QStringLiteral("Brak miejsca na dysku dla bazy danych. Polecenie nie zostało wykonane.");
        break;
    case SQLITE_READONLY:
        what = damagedFile().isEmpty()
            ? QStringLiteral("Baza danych jest tylko do odczytu. Polecenie nie zostało wykonane.")
            : damagedFile();
        break;
    case SQLITE_IOERR:
        what = QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych. Polecenie nie zostało wykonane.");
        break;
    case SQLITE_CANTOPEN:
        what = QStringLiteral("Nie można otworzyć pliku bazy danych ") + fileInUse() + QLatin1Char('.');
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        what = damagedText(fileInUse());
        break;
    default:
        // Other codes leave the explanation empty, so the engine's message is returned alone,
        // without brackets.
        if (isSchemaMismatch(sqliteCode, engine))
            what = damagedText(fileInUse());
        break;
    }
    // One line: the text may also go to the event log.
    if (what.isEmpty())
        return engine;
    return what + QStringLiteral(" (") + engine + QLatin1Char(')');
}

nalu::Error failure(const QSqlError &error)
{
    return nalu::Error(failureText(engineCode(error), engineText(error)));
}

nalu::Error engineError(sqlite3 *handle)
{
    // The handle keeps only its latest error, so this must be called before a rollback or another
    // call replaces it.
    return nalu::Error(failureText(sqlite3_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle))));
}

void checkSchema()
{
    QSqlDatabase database = named(kReadConnection);
    open(database);
    // Whatever the user does next, a file that is not the program's database
    // is not written to.
    const auto refuse = [&database](QSqlQuery &query, const QString &details) {
        // The statement is released first, because SQLite does not fully close a connection that
        // still has one.
        query.finish();
        query.clear();
        // Set before the reopening, so that writing stays refused even if that fails.
        damagedFile() = damagedText(database.databaseName()) + QStringLiteral(" Polecenie nie zostało wykonane.");
        database.close();
        database.setConnectOptions(QString::fromLatin1(kReadOnlyOptions));
        if (!database.open())
            throw failure(database.lastError());
        QSqlDatabase update = named(kUpdateConnection);
        update.close();
        throw nalu::Error(damagedText(database.databaseName())
                          + QStringLiteral(" Program nie zmienił tego pliku.\n\nSzczegóły: ") + details);
    };
    QSqlQuery query(database);
    query.setForwardOnly(true);
    // Preparing a statement reads the file's schema, so a file that is not a
    // database, or one without these columns, fails here.
    for (const char *probe : db::schema::columnProbes()) {
        if (query.prepare(QString::fromLatin1(probe)))
            continue;
        const QSqlError error = query.lastError();
        // Masked so that an extended code such as 267 (256 + 11) still counts as SQLITE_CORRUPT.
        const int code = engineCode(error) & 0xff;
        const QString engine = engineText(error);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || isSchemaMismatch(code, engine))
            refuse(query, engine);
        // Other failures, such as a busy file, say nothing about its contents: they are reported
        // without making it read-only.
        throw nalu::Error(failureText(code, engine));
    }
    query.finish();
    // The same rule as for a restored copy: only objects the program made.
    QList<db::schema::SchemaObject> objects;
    try {
        objects = db::schema::readSchema(engineHandle(database));
    } catch (const nalu::Error &error) {
        // With the generic code, only a missing table or column gains the explanation; any other
        // message passes unchanged.
        throw nalu::Error(failureText(SQLITE_ERROR, error.message()));
    }
    const QString problem = db::schema::schemaProblem(objects);
    if (!problem.isEmpty())
        refuse(query, problem);
}

void prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        throw failure(query.lastError());
}

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw failure(query.lastError());
}

void exec(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw failure(query.lastError());
}

void transaction(QSqlDatabase &database)
{
    if (!database.transaction())
        throw failure(database.lastError());
}

void commit(QSqlDatabase &database)
{
    if (database.commit())
        return;
    // Built before the rollback, which could replace the connection's last error.
    const nalu::Error error = failure(database.lastError());
    database.rollback();
    throw error;
}

void inUpdateTransaction(const std::function<void()> &steps)
{
    // Steps that call updateConnection() get this same connection, so their writes join the
    // transaction. They must not start one of their own: SQLite does not nest BEGIN.
    QSqlDatabase database = updateConnection();
    transaction(database);
    try {
        steps();
    } catch (...) {
        database.rollback();
        throw;
    }
    // Outside the try block, because commit() does its own rollback when it fails.
    commit(database);
}

} // namespace db

bool CreateDatabase(const QString &path)
{
    QSqlDatabase connection = db::readConnection();
    return CreateDatabase(connection, path);
}

bool CreateDatabase(QSqlDatabase &connection, const QString &path)
{
    if (QFileInfo::exists(path))
        return false;

    bool created = false;
    // Tells the handler whether there is anything to roll back: a failed open or BEGIN also ends
    // up there.
    bool inTransaction = false;
    try {
        connection.close();
        connection.setDatabaseName(path);
        if (!connection.open())
            throw db::failure(connection.lastError());
        db::transaction(connection);
        inTransaction = true;
        {
            // The inner block destroys the query before the commit, so no statement is left
            // pending on the connection.
            QSqlQuery query(connection);
            for (const QString &statement : db::schema::creationStatements())
                db::exec(query, statement);
        }
        if (!connection.commit())
            throw db::failure(connection.lastError());
        // Cleared as soon as the commit succeeds, so an error from the log write below does not
        // cause a rollback.
        inTransaction = false;
        WriteLog(QStringLiteral("Baza danych [") + path + QStringLiteral("] utworzona."), nalu::logPath());
        created = true;
    } catch (const nalu::Error &e) {
        if (inTransaction)
            connection.rollback();
        // A failing log write here propagates to start-up, which reports it.
        WriteLog(QStringLiteral("Błąd tworzenia bazy [") + path + QStringLiteral("]: ") + e.message(),
                 nalu::logPath());
        created = false;
    }
    connection.close();
    return created;
}
