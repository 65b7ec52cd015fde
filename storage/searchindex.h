#pragma once

#include "storage/itemscan.h"

#include <QString>
#include <future>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The search box's index: every item's id, name and is_active as the list shows
// them, and beside them the texts the search looks in, folded once when they
// are read, so that a keystroke is a pass over memory instead of a statement.
// A name is held once, folded; beside it only what turns the folded text back
// into the stored bytes (its capitals and diacritics), which is read for the
// rows the list shows.
// It is a copy of the database, never the only one: it is read again whenever
// PRAGMA data_version (a commit by any other connection, of this program or
// another) or the connection's own change count says the file changed since.
namespace db {

// How the search finds an item: its name, or one of its identifiers (serial
// number, IMEI 1 and 2, MAC 1 to 3, and the marking code where the marking
// table exists), by LIKE as a Polish user types it: '%' any run, '_' any one
// character, no escape, letter case ignored for every letter and the Polish
// diacritics dropped. An identifier is also found when both it and the search
// in their normal form (nalu::identifierKey: no spaces or separators, case
// folded) match with the same wildcards, so "AB12CD" finds "AB-12-CD" as the
// duplicate check calls them the same; a search that is nothing but wildcards
// and separators finds no identifier by its normal form, and an empty normal
// form is never found.
class SearchIndex {
public:
    SearchIndex();
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    // Reads every item through the connection, in the order of a plain read
    // of inw_data; without searchTexts only what the list shows (the first
    // list at start-up), which cannot be searched. Throws nalu::Error.
    static std::unique_ptr<SearchIndex> read(sqlite3 *handle, bool searchTexts = true);
    bool searchable() const { return m_searchable; }
    // A copy of this index with the items of ids (ascending, each once) read
    // again through the connection: those still in inw_data take their new
    // texts and place, the others are left out; null when every one of them
    // reads as this index holds it. Needs ids that ascend in rows(). Throws
    // nalu::Error.
    std::unique_ptr<SearchIndex> withRowsReread(sqlite3 *handle, const std::vector<qint64> &ids) const;
    // How many times this process has read every item into an index.
    static qint64 wholeReads();

    // The items, in the database's order.
    const ItemRows &rows() const { return m_rows; }
    size_t size() const { return m_rows.ids.size(); }
    // The name of item i as stored (empty when NULL).
    QString nameAt(size_t i) const;

    // The positions (in rows()) of the items the search text finds, ascending.
    // Returns true, leaving hits empty, when it finds every item (as an empty
    // text does); any text but an empty one needs searchable().
    bool find(const QString &search, std::vector<quint32> &hits) const;

    // Bytes of the texts held (the folded texts, and what turns the folded
    // names back into the stored ones), and of everything the index holds
    // beyond them.
    size_t textBytes() const;
    size_t overheadBytes() const;

private:
    struct Scratch;
    // Adds the row the statement stands on (the columns of a whole read).
    void addRow(sqlite3_stmt *st, int columns, Scratch &scratch);
    // The row the statement stands on as this index holds it, into scratch.
    void encodeRow(sqlite3_stmt *st, int columns, Scratch &scratch) const;
    // Whether item i is held as scratch holds a row.
    bool holds(size_t i, const Scratch &scratch) const;
    // Adds items [first, last) of another index as they are there.
    void copyItems(const SearchIndex &from, size_t first, size_t last);

    ItemRows m_rows;
    // Each item's folded texts, and for its name what restores the stored
    // bytes; in an index that cannot be searched, each item's name as stored.
    Runs m_texts;
    Runs m_restore{false}; // read for the rows shown only
    bool m_searchable = false;
};

// The index of the connection's database, read again when anything was
// committed to the file since it was read (by any other connection, of this
// program or another) or this connection changed anything, or when forSearch
// asks for one that can be searched and the one held cannot. Throws
// nalu::Error.
//
// writer, when given, is the program's own writing connection: the rows it
// changes are noted as it changes them, and when nothing else has committed
// to the file since the index was read (the writer's own data_version is
// unchanged) and the notes account for every change it counted, only the
// noted items are read again.
std::shared_ptr<const SearchIndex> currentSearchIndex(sqlite3 *handle, bool forSearch = true,
                                                      sqlite3 *writer = nullptr);

// What a connection has seen of its database: two equal stamps of it mean
// that nothing was committed to the file in between, by any connection, and
// the connection itself changed nothing. A closed and reopened connection
// never gives an earlier stamp again.
struct ChangeStamp {
    qint64 connection = 0; // 0: not read
    qint64 dataVersion = 0;
    qint64 ownChanges = 0;
    bool operator==(const ChangeStamp &o) const
    {
        return connection != 0 && connection == o.connection && dataVersion == o.dataVersion
            && ownChanges == o.ownChanges;
    }
    bool operator!=(const ChangeStamp &o) const { return !(*this == o); }
};
// The connection's stamp now; one that is not read when the engine cannot
// say.
ChangeStamp changeStamp(sqlite3 *handle);
// The reading connection's stamp; one that is not read when the connection
// is closed.
ChangeStamp itemsStamp();

// Forgets the connection's index now (it is also forgotten when the connection
// closes).
void dropSearchIndex(sqlite3 *handle);

// Reads every item of the database on a thread and a read-only connection of
// their own, while the main window is being built: what the list shows, not
// the search texts, which are read at the first search. What it leaves is its index,
// and its connection with the database's data_version from before the index
// was read, so that the taker can see whether anyone has written since.
class ItemReadAhead {
public:
    ItemReadAhead();
    ~ItemReadAhead();
    ItemReadAhead(const ItemReadAhead &) = delete;
    ItemReadAhead &operator=(const ItemReadAhead &) = delete;

    // Starts reading the database at databasePath; with searchTexts, the
    // search texts as well. taker, when given, is the connection that will
    // take the index: it is taken only if that connection's stamp is then
    // what it is now (no commit by anyone in between, the same connection).
    void start(const QString &databasePath, bool searchTexts = false, sqlite3 *taker = nullptr);
    bool started() const { return m_prefetch.valid(); }
    // Ends the read-ahead (waiting for it) and makes its index the current one
    // of the connection when it was started, succeeded and nothing has been
    // written to the database since; returns whether it did. A failed
    // read-ahead is forgotten, so a missing or damaged database is left to the
    // usual open to report.
    bool take(sqlite3 *handle);
    // Ends the read-ahead, waiting for it, and forgets what it read.
    void drop();

private:
    struct Prefetched;
    std::future<std::unique_ptr<Prefetched>> m_prefetch;
    ChangeStamp m_takerStamp; // not read: any taker
};

namespace detail {
// Adopts an index read on another connection as this connection's current
// one: called with the state (data_version, total changes) this connection
// had when the reader's file was checked unchanged.
void adoptSearchIndex(sqlite3 *handle, std::shared_ptr<const SearchIndex> index, qint64 dataVersion,
                      qint64 ownChanges);
// PRAGMA data_version of the connection; false when it cannot be read.
bool readDataVersion(sqlite3 *handle, qint64 *version);
} // namespace detail

} // namespace db
