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
#include <vector>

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
    void insertOwnership(qint64 itemId, const db::ownership::Record &record);
    void insertPhoto(qint64 itemId, int slot, const QString &fileName);
    void commit();
    // Best effort; never throws.
    void rollback();

private:
    // The statement made ready for a row's bindings: prepared from sql on
    // its first use, reset, and room made for room bytes of bound text.
    sqlite3_stmt *ready(sqlite3_stmt *&stmt, const char *sql, size_t room);
    static size_t utf8Room(std::initializer_list<const QString *> texts);
    // Bind without a copy of the engine's own: the UTF-8 stays in m_utf8
    // until the next row is made ready.
    void bindText(sqlite3_stmt *st, int index, const QString &value);
    void bindDate(sqlite3_stmt *st, int index, const QDate &date);
    [[noreturn]] void fail();

    QByteArray m_path;
    std::string m_utf8;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_kind = nullptr;
    // The item and record statements by the values a row has (a bit each).
    std::vector<sqlite3_stmt *> m_items;
    std::vector<sqlite3_stmt *> m_ownerships;
    sqlite3_stmt *m_photo = nullptr;
    bool m_inTransaction = false;
    bool m_replaceRecords = true;
};

} // namespace db
