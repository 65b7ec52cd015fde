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
// stays small; the later ones are 2 MiB, the size of a huge page. Only the
// blocks of text, each filled before the next is taken, ask for huge pages:
// a column of numbers, a fraction of a block at a million rows, would hold
// a whole huge page for its last block.
struct Chunk {
    static constexpr size_t kFirstBytes = size_t(64) << 10;
    static constexpr int kShift = 21;
    static constexpr size_t kBytes = size_t(1) << kShift;
    static void *allocate(size_t bytes, bool hugePages = false);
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

// Runs of bytes, one per item, packed into blocks that never move; a run
// never spans two blocks, and one longer than a block gets a block of its
// own. Where a run starts is not held for each: every run's length is one
// byte (a longer one is kept aside), and every 64th run's start, so that a
// start is at most 63 lengths away.
class Runs {
public:
    // hugePages: the blocks are read often enough to be worth them (see Chunk).
    explicit Runs(bool hugePages = true) : m_hugePages(hugePages) {}

    struct Block {
        ChunkPtr<char> text;
        size_t capacity = 0;
        size_t used = 0;
        quint32 first = 0; // the first run in the block
    };

    void append(const char *bytes, size_t length);
    // Appends runs [first, last) of another, read front to back rather than
    // each found from its block's marks.
    void appendRuns(const Runs &from, size_t first, size_t last);
    size_t size() const { return m_lengths.size(); }
    std::string_view at(size_t i) const;
    size_t length(size_t i) const
    {
        const quint8 l = m_lengths[i];
        return l != kLong ? l : m_long.value(quint32(i));
    }
    const std::vector<Block> &blocks() const { return m_blocks; }
    // The block of run i.
    size_t blockOf(size_t i) const;
    // Where run i starts in its block.
    size_t offsetOf(size_t i, size_t block) const;
    // The run of the block that holds the byte at offset at, searched from
    // run from on, which starts at fromOffset (at is at or after it).
    quint32 runHolding(size_t block, size_t at, quint32 from, size_t fromOffset, size_t *offset) const;
    // The runs' bytes, and what holding them costs beyond that.
    size_t textBytes() const { return m_textBytes; }
    size_t overheadBytes() const;

private:
    static constexpr int kEveryShift = 6;
    static constexpr quint8 kLong = 255;
    std::vector<Block> m_blocks;
    Blocks<quint8> m_lengths;
    Blocks<quint32> m_starts; // where run k << kEveryShift starts in its block
    QHash<quint32, size_t> m_long;
    size_t m_textBytes = 0;
    bool m_hugePages;
};

// The items' ids, four bytes each while every id fits in them, else eight.
class Ids {
public:
    void push(qint64 id)
    {
        if (m_wide || id < 0 || id > qint64(0xFFFFFFFFu))
            pushWide(id);
        else
            m_narrow.push(quint32(id));
    }
    qint64 operator[](size_t i) const { return m_wide ? m_all[i] : qint64(m_narrow[i]); }
    size_t size() const { return m_wide ? m_all.size() : m_narrow.size(); }
    size_t capacityBytes() const { return m_narrow.capacityBytes() + m_all.capacityBytes(); }

private:
    void pushWide(qint64 id);
    bool m_wide = false;
    Blocks<quint32> m_narrow;
    Blocks<qint64> m_all;
};

// The rows the list's statement selects, in the database's order: id and
// is_active of each (the names are held folded by the search index, with
// what turns them back into the stored bytes).
struct ItemRows {
    // is_active as a one-byte code: NULL, 0 and 1 are what the column holds in
    // practice; any other value is kept aside by row.
    enum ActiveCode : quint8 {
        ActiveNull = 0,
        ActiveZero = 1,
        ActiveOne = 2,
        ActiveOther = 3
    };

    Ids ids;
    Blocks<quint8> active;
    QHash<int, qint64> activeOther;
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
