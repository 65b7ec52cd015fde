/*
 * Packs byte runs and ids into blocks that stay put, and hands out the SQLite handles of the
 * program's two connections. Appending fills the last block and records a one-byte length for the
 * run, plus its start when its index is a multiple of 64. Lookups go the other way: blockOf()
 * finds the block, offsetOf() the nearest recorded start, and the lengths after it are added up.
 * Block indexes, lengths and starts must therefore stay in step, which append() alone ensures.
 */
#include "storage/itemscan.h"
#include "storage/database.h"
#include "storage/sqlitehandle.h"

#include <QSqlDriver>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace db {

void *Chunk::allocate(size_t bytes, bool hugePages)
{
    void *block = nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so the 64 KiB first block
    // and a block cut to one overlong run go to malloc instead.
    if (hugePages && bytes >= kBytes && bytes % kBytes == 0) {
        // A fresh page costs a fault on its first write, and on a virtual
        // machine a fault costs more than reading the row did: one huge page
        // takes the place of 512 small ones where the system has them to give.
        // A huge page is resident whole, so only blocks that are filled
        // before the next one is taken ask for them.
        block = std::aligned_alloc(kBytes, bytes);
#ifdef MADV_HUGEPAGE
        // Only advice: the result is ignored, and a refusal leaves ordinary pages that work the
        // same.
        if (block)
            madvise(block, bytes, MADV_HUGEPAGE);
#endif
    } else {
        block = std::malloc(bytes);
    }
    if (!block)
        throw std::bad_alloc();
    return block;
}

void Chunk::Free::operator()(void *block) const
{
    // free() takes back memory from both malloc and aligned_alloc, so a block need not remember
    // which it came from.
    std::free(block);
}

void Runs::append(const char *bytes, size_t length)
{
    // The last test matters for empty runs: they would still fit a block with no byte left, but
    // here they open a new one.
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < length
        || m_blocks.back().used >= Chunk::kBytes) {
        Block block;
        block.capacity = std::max(m_blocks.empty() ? Chunk::kFirstBytes : Chunk::kBytes, length);
        block.text.reset(static_cast<char *>(Chunk::allocate(block.capacity, m_hugePages)));
        // size() counts the lengths, and this run's is not pushed yet, so it is the index of the
        // run being added.
        block.first = quint32(size());
        m_blocks.push_back(std::move(block));
    }
    Block &block = m_blocks.back();
    const size_t i = size();
    if ((i & ((size_t(1) << kEveryShift) - 1)) == 0)
        m_starts.push(quint32(block.used));
    // 255 is the mark for a long run, so a length of exactly 255 is kept aside too. A run of 300
    // stores 255 here and 300 in m_long.
    if (length >= kLong)
        m_long.insert(quint32(i), length);
    m_lengths.push(quint8(std::min(length, size_t(kLong))));
    if (length)
        std::memcpy(block.text.get() + block.used, bytes, length);
    block.used += length;
    m_textBytes += length;
}

void Runs::appendRuns(const Runs &from, size_t first, size_t last)
{
    if (first >= last)
        return;
    // The position is looked up once; from there the offset grows by each length and returns to 0
    // at a block's first run.
    size_t block = from.blockOf(first);
    size_t offset = from.offsetOf(first, block);
    for (size_t i = first; i < last; ++i) {
        while (block + 1 < from.m_blocks.size() && i >= from.m_blocks[block + 1].first) {
            ++block;
            offset = 0;
        }
        const size_t l = from.length(i);
        append(from.m_blocks[block].text.get() + offset, l);
        offset += l;
    }
}

size_t Runs::blockOf(size_t i) const
{
    // Finds the first block that starts after run i and steps back one. With first runs 0, 100 and
    // 250, run 100 gives block 1. There must be at least one block.
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), i,
                                        [](size_t run, const Block &block) { return run < block.first; });
    return size_t(after - m_blocks.begin()) - 1;
}

size_t Runs::offsetOf(size_t i, size_t block) const
{
    const size_t mark = i >> kEveryShift << kEveryShift;
    size_t run = m_blocks[block].first;
    size_t offset = 0;
    // A mark before the block's first run holds an offset in an earlier block, so counting then
    // starts at the block's own beginning. Run 130 has mark 128: in a block starting at run 100,
    // lengths 128 and 129 are added to that mark; in one starting at 129, only length 129 is added
    // to 0.
    if (mark >= run) {
        run = mark;
        offset = m_starts[mark >> kEveryShift];
    }
    for (; run < i; ++run)
        offset += length(run);
    return offset;
}

std::string_view Runs::at(size_t i) const
{
    const size_t block = blockOf(i);
    return std::string_view(m_blocks[block].text.get() + offsetOf(i, block), length(i));
}

quint32 Runs::runHolding(size_t block, size_t at, quint32 from, size_t fromOffset, size_t *offset) const
{
    // The last marked run of the block at or before at, when it is past from.
    const size_t last = block + 1 < m_blocks.size() ? m_blocks[block + 1].first : size();
    // Marks in [low, high) lie in this block at or after from, where starts never decrease, so
    // they can be halved. With from 70 and last 200 these are marks 2 and 3, runs 128 and 192.
    size_t low = (size_t(from) + (size_t(1) << kEveryShift) - 1) >> kEveryShift;
    size_t high = ((last - 1) >> kEveryShift) + 1;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (m_starts[mid] <= at)
            low = mid + 1;
        else
            high = mid;
    }
    size_t run = from;
    size_t start = fromOffset;
    if (low > 0 && ((low - 1) << kEveryShift) > from && ((low - 1) << kEveryShift) < last) {
        run = (low - 1) << kEveryShift;
        start = m_starts[low - 1];
    }
    // Empty runs are stepped over: with lengths 3, 0, 4 and at 3, the answer is the third run. The
    // walk stops at the block's last run even when at lies beyond it.
    for (size_t l = length(run); start + l <= at && run + 1 < last; l = length(run)) {
        start += l;
        ++run;
    }
    *offset = start;
    return quint32(run);
}

size_t Runs::overheadBytes() const
{
    // Each long run is counted at a flat 32 bytes, an estimate rather than a measurement.
    size_t bytes = m_lengths.capacityBytes() + m_starts.capacityBytes() + size_t(m_long.size()) * 32;
    for (const Block &block : m_blocks)
        bytes += block.capacity - block.used;
    return bytes;
}

void Ids::pushWide(qint64 id)
{
    // The first id that does not fit moves the earlier ones over in order, so indexes stay valid.
    // After 5 and 9, pushing 4294967296 leaves all three in m_all. There is no way back to narrow.
    if (!m_wide) {
        for (size_t i = 0; i < m_narrow.size(); ++i)
            m_all.push(qint64(m_narrow[i]));
        m_narrow.clear();
        m_wide = true;
    }
    m_all.push(id);
}

sqlite3 *openItemScan()
{
    // The QSqlDatabase value refers to the shared connection, so opening it afterwards shows
    // through this copy too.
    QSqlDatabase database = readConnection();
    openRead();
    return db::engineHandle(database);
}

sqlite3 *itemWriter()
{
    if (!updateConnectionIsOpen())
        return nullptr;
    try {
        // The false keeps Qt from opening the connection as a side effect of asking for it.
        return db::engineHandle(QSqlDatabase::database(QString::fromLatin1(kUpdateConnection), false));
    } catch (const nalu::Error &) {
        return nullptr;
    }
}

} // namespace db
