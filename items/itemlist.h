#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <future>
#include <memory>
#include <vector>

struct sqlite3;

// The item list: the rows of inw_data that the statement in force selects, in the
// database's order, with the three columns the grid shows. The rows are read
// whole when the list is opened, so the reading connection holds no unfinished
// statement between commands; only id, name and is_active are kept per row, and
// the name as UTF-8, so a million items stay small.
class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IdColumn = 0, NazwaColumn = 1, IsActiveColumn = 2, ColumnCount = 3 };

    explicit ItemListModel(QObject *parent = nullptr);
    ~ItemListModel() override;

    // Sets the statement in force from the search box's text: all items when
    // the trimmed text is empty, else the items whose name or serial number
    // contains it (LIKE, the text bound as a parameter). Does not run it.
    void setSearchText(const QString &trimmedText);
    QString searchText() const { return m_search; }

    // Runs the statement in force and replaces the rows. Throws nalu::Error;
    // the list is then left closed (no rows).
    void reopen();
    // Starts reading every item of the database at databasePath on a thread
    // and a read-only connection of their own, while the window is still being
    // built. The next reopen() takes those rows when it lists every item and
    // nothing has been written to the database since; otherwise it reads as
    // usual. A read-ahead that failed is forgotten the same way, so a missing or
    // damaged database is left to the usual open to report.
    void prefetchAll(const QString &databasePath);

    // Drops the rows; the list shows nothing until reopened.
    void close();
    bool isOpen() const { return m_open; }

    qint64 idAt(int row) const;
    QString nameAt(int row) const;
    int rowOfId(qint64 id) const;   // -1 when not listed

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // Storage grows in blocks that never move once written: a list of a million
    // rows is read without copying what was already read and without holding
    // two copies at once. A column's first block is small, so a short list
    // stays small; the later ones are 2 MiB, the size of a huge page.
    struct Chunk {
        static constexpr size_t kFirstBytes = size_t(64) << 10;
        static constexpr int kShift = 21;
        static constexpr size_t kBytes = size_t(1) << kShift;
        static void *allocate(size_t bytes);
        struct Free {
            void operator()(void *block) const;
        };
    };
    template <typename T>
    using ChunkPtr = std::unique_ptr<T, Chunk::Free>;

    template <typename T>
    class Blocks {
        static_assert(sizeof(T) == 1 || sizeof(T) == 4 || sizeof(T) == 8, "a power of two, at most 8");
        static constexpr int kShift = Chunk::kShift - (sizeof(T) == 8 ? 3 : sizeof(T) == 4 ? 2 : 0);
        static constexpr size_t kSize = size_t(1) << kShift;
        static constexpr size_t kFirst = Chunk::kFirstBytes / sizeof(T);

    public:
        void push(T value)
        {
            if (m_count == m_capacity) {
                const size_t bytes = m_blocks.empty() ? Chunk::kFirstBytes : Chunk::kBytes;
                m_blocks.emplace_back(static_cast<T *>(Chunk::allocate(bytes)));
                m_capacity += bytes / sizeof(T);
            }
            slot(m_count) = value;
            ++m_count;
        }
        T operator[](size_t i) const { return slot(i); }
        size_t size() const { return m_count; }
        void clear()
        {
            m_blocks.clear();
            m_count = 0;
            m_capacity = 0;
        }

    private:
        T &slot(size_t i) const
        {
            if (i < kFirst)
                return m_blocks.front().get()[i];
            i -= kFirst;
            return m_blocks[1 + (i >> kShift)].get()[i & (kSize - 1)];
        }

        std::vector<ChunkPtr<T>> m_blocks;
        size_t m_count = 0;
        size_t m_capacity = 0;
    };

    // The names, UTF-8, packed into blocks; a name never spans two blocks, and
    // one longer than a block gets a block of its own. A name is found by its
    // start, (block << 21) | offset; it ends where the next name of the same
    // block starts, or where its block's text ends.
    class Names {
    public:
        // Returns false when the names no longer fit the 32-bit addresses.
        bool append(const char *text, size_t bytes);
        QString at(size_t row) const;
        size_t size() const { return m_start.size(); }
        void clear();

    private:
        struct Block {
            ChunkPtr<char> text;
            size_t capacity = 0;
            size_t used = 0;
        };
        std::vector<Block> m_blocks;
        Blocks<quint32> m_start;
    };

    // is_active as a one-byte code: NULL, 0 and 1 are what the column holds in
    // practice; any other value is kept aside by row.
    enum ActiveCode : quint8 { ActiveNull = 0, ActiveZero = 1, ActiveOne = 2, ActiveOther = 3 };

    struct Rows {
        Blocks<qint64> ids;
        Blocks<quint8> active;
        QHash<int, qint64> activeOther;
        Names names;
        // A table read without an index comes in ascending id order, so rowOfId
        // is a binary search; only an unordered list builds a hash, on first use.
        bool idsAscending = true;
    };
    // Steps the statement for the search text (empty: every item) to its end on
    // the given connection. Throws nalu::Error; touches nothing but rows.
    static void scan(sqlite3 *connection, const QString &search, Rows &rows);
    // What the read-ahead leaves: its rows, and its connection with the
    // database's data_version from before the rows were read, so that the
    // taker can see whether anyone has written since.
    struct Prefetched;
    std::unique_ptr<Prefetched> takePrefetched();
    void clearRows();

    QString m_search;
    bool m_open = false;
    Rows m_rows;
    mutable QHash<qint64, int> m_rowOfId;
    std::future<std::unique_ptr<Prefetched>> m_prefetch;
};
