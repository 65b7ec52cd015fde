#pragma once

#include "core/error.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <functional>

// The program's two connections to its one database file: the reading
// connection carries the list, the lookups and the kinds window; the update
// connection carries the main window's writes and opens on first use.
namespace db {

extern const char *const kReadConnection;   // "ZConnection1"
extern const char *const kUpdateConnection; // "ZConnectionUpdate"

// Both connections by name (they must have been set up by configure()).
QSqlDatabase readConnection();
QSqlDatabase updateConnection(); // opens it on first use; throws nalu::Error
bool updateConnectionIsOpen();

// Creates the two connections if needed (closed) and points them at path.
void configure(const QString &path);

// Opens the reading connection; throws nalu::Error with the engine's text.
void openRead();

// Closes and forgets both connections (the program's end, and tests).
void removeConnections();

// Query steps that throw nalu::Error carrying failureText() of the error.
void prepare(QSqlQuery &query, const QString &sql);
void exec(QSqlQuery &query);
void exec(QSqlQuery &query, const QString &sql);
void transaction(QSqlDatabase &database);
// A failed commit is rolled back before the error is thrown.
void commit(QSqlDatabase &database);
// Runs steps in one transaction on the update connection: committed when they
// return (a failed commit is rolled back), rolled back when they throw, and
// what they threw goes on.
void inUpdateTransaction(const std::function<void()> &steps);

// The engine's message of the query's last error.
QString errorText(const QSqlQuery &query);

// What the user is shown for a failed database step: the engine's message,
// after a Polish explanation for the failures the user can act on (a file that
// is busy, damaged, read-only or on a full disk). One line, as it may be logged.
QString failureText(int sqliteCode, const QString &engineText);
nalu::Error failure(const QSqlError &error);

// "Plik bazy danych <path> jest uszkodzony lub nie jest bazą programu Nalu."
QString damagedText(const QString &path);

// Makes the file one that is only read, whatever it holds, as for a damaged
// one (below): the reading connection opens read-only, the update connection
// refuses to open, and every write is refused with `why`, until configure().
// Call after configure() and before openRead().
void setReadOnly(const QString &why);
bool isReadOnly();
// Throws nalu::Error with the refusal's text when the file is only read.
void requireWritable();

// Reads the definitions of the tables and columns the program uses through the
// reading connection (opening it), and throws nalu::Error explaining that the
// file is damaged or not the program's database when one is missing. Such a
// file is from then on only read: the reading connection is reopened
// read-only and the update connection refuses to open, until configure().
void checkSchema();

} // namespace db

// Creates the database file at path with its three tables and the seed kinds, in
// one transaction, and logs the outcome. Returns false at once, touching nothing,
// when a file exists at path; false after a logged failure; true when this call
// created the database. The connection is left closed, pointing at path.
bool CreateDatabase(QSqlDatabase &connection, const QString &path);
// The same on the reading connection.
bool CreateDatabase(const QString &path);
