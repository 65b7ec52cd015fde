#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <string_view>
#include <vector>

struct sqlite3;

// The item list's rows in compact storage, as the search index
// (storage/searchindex.h) reads them with the SQLite C API.
namespace db {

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
    static constexpr int kShift = Chunk::kShift - (sizeof(T) == 8 ? 3 : sizeof(T) == 4 ? 2
                                                                                       : 0);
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
    size_t capacityBytes() const { return m_capacity * sizeof(T); }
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
    // The name's bytes as stored.
    std::string_view bytesAt(size_t row) const;
    size_t size() const { return m_start.size(); }
    // The names' bytes, and what holding them costs beyond that.
    size_t textBytes() const;
    size_t overheadBytes() const;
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

// The rows the list's statement selects, in the database's order: id, name
// and is_active of each.
struct ItemRows {
    // is_active as a one-byte code: NULL, 0 and 1 are what the column holds in
    // practice; any other value is kept aside by row.
    enum ActiveCode : quint8 {
        ActiveNull = 0,
        ActiveZero = 1,
        ActiveOne = 2,
        ActiveOther = 3
    };

    Blocks<qint64> ids;
    Blocks<quint8> active;
    QHash<int, qint64> activeOther;
    Names names;
    // A table read without an index comes in ascending id order, so rowOfId
    // is a binary search; only an unordered list builds a hash, on first use.
    bool idsAscending = true;
};

// Opens the reading connection and returns its engine handle. Throws
// nalu::Error.
sqlite3 *openItemScan();

// The engine handle of the program's own writing connection, so that the
// search index can follow what it writes; null while it is not open (it opens
// at the first write).
sqlite3 *itemWriter();

} // namespace db
