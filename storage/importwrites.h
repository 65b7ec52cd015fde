#pragma once

#include "core/error.h"
#include "storage/itemwrites.h"
#include "storage/ownership.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>
#include <functional>
#include <initializer_list>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// The rows a spreadsheet import adds: items, their ownership records, photo
// records and the kinds they name, all in one transaction on a connection of
// the import's own (it runs off the window's thread, and Qt's connections
// belong to the thread that made them).
namespace db {

class ImportWriter {
public:
    // Opens the database file at path for writing; nalu::Error when it cannot.
    explicit ImportWriter(const QString &path);
    ~ImportWriter();
    ImportWriter(const ImportWriter &) = delete;
    ImportWriter &operator=(const ImportWriter &) = delete;

    // Every stored item's id and texts (its kind id left 0), for the
    // comparisons an import makes.
    void readItems(const std::function<void(qint64, const ItemFields &)> &visit);
    // Kind name as stored -> id; with several of one name, the last row wins.
    QHash<QString, qint64> readKinds();

    // BEGIN IMMEDIATE: no other writer gets in between the first row and the last.
    void begin();
    qint64 insertKind(const QString &name);
    qint64 insertItem(const ItemFields &fields);
    void insertOwnership(qint64 itemId, const ownership::Record &record);
    void insertPhoto(qint64 itemId, int slot, const QString &fileName);
    void commit();
    // Best effort; never throws.
    void rollback();

private:
    // The statement reset, its bindings cleared and room made for the texts
    // that bindText binds to it next.
    sqlite3_stmt *prepared(sqlite3_stmt *&stmt, const char *sql, std::initializer_list<const QString *> texts);
    // Binds the text without a copy of the engine's own: its UTF-8 stays in
    // m_utf8 until the statement is prepared again.
    void bindText(sqlite3_stmt *st, int index, const QString &value);
    [[noreturn]] void fail();

    QByteArray m_path;
    std::string m_utf8;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_kind = nullptr;
    sqlite3_stmt *m_item = nullptr;
    sqlite3_stmt *m_ownership = nullptr;
    sqlite3_stmt *m_photo = nullptr;
    bool m_inTransaction = false;
};

} // namespace db
