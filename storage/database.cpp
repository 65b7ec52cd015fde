#include "storage/database.h"
#include "storage/schema.h"
#include "app/error.h"
#include "app/eventlog.h"
#include "app/paths.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

namespace db {

const char *const kReadConnection = "ZConnection1";
const char *const kUpdateConnection = "ZConnectionUpdate";

namespace {

// A second copy of the program, or a backup tool, may hold the file for a moment:
// wait for it instead of failing at once.
const char *const kConnectOptions = "QSQLITE_BUSY_TIMEOUT=5000";

QString engineText(const QSqlError &error)
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.driverText();
    if (text.isEmpty())
        text = error.text();
    return text;
}

QSqlDatabase named(const char *name)
{
    const QString connection = QString::fromLatin1(name);
    if (!QSqlDatabase::contains(connection))
        throw nalu::Error(QStringLiteral("Brak połączenia z bazą danych."));
    return QSqlDatabase::database(connection, false);
}

void setUp(const char *name, const QString &path)
{
    const QString connection = QString::fromLatin1(name);
    QSqlDatabase database = QSqlDatabase::contains(connection)
        ? QSqlDatabase::database(connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (database.isOpen())
        database.close();
    database.setDatabaseName(path);
    database.setConnectOptions(QString::fromLatin1(kConnectOptions));
}

void open(QSqlDatabase &database)
{
    if (database.isOpen())
        return;
    if (!database.open())
        throw nalu::Error(engineText(database.lastError()));
}

} // namespace

QSqlDatabase readConnection() { return named(kReadConnection); }

QSqlDatabase updateConnection()
{
    QSqlDatabase database = named(kUpdateConnection);
    open(database);
    return database;
}

bool updateConnectionIsOpen()
{
    const QString connection = QString::fromLatin1(kUpdateConnection);
    return QSqlDatabase::contains(connection) && QSqlDatabase::database(connection, false).isOpen();
}

void configure(const QString &path)
{
    setUp(kReadConnection, path);
    setUp(kUpdateConnection, path);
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

void prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        throw nalu::Error(errorText(query));
}

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw nalu::Error(errorText(query));
}

void exec(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw nalu::Error(errorText(query));
}

} // namespace db

bool CreateDatabase(QSqlDatabase &connection, const QString &path)
{
    if (QFileInfo::exists(path))
        return false;

    bool created = false;
    bool inTransaction = false;
    try {
        connection.close();
        connection.setDatabaseName(path);
        if (!connection.open())
            throw nalu::Error(db::engineText(connection.lastError()));
        if (!connection.transaction())
            throw nalu::Error(db::engineText(connection.lastError()));
        inTransaction = true;
        {
            QSqlQuery query(connection);
            for (const QString &statement : schema::creationStatements())
                db::exec(query, statement);
        }
        if (!connection.commit())
            throw nalu::Error(db::engineText(connection.lastError()));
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
