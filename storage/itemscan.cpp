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

void *Chunk::allocate(size_t bytes)
{
    void *block = nullptr;
    if (bytes >= kBytes && bytes % kBytes == 0) {
        // A fresh page costs a fault on its first write, and on a virtual
        // machine a fault costs more than reading the row did: one huge page
        // takes the place of 512 small ones where the system has them to give.
        block = std::aligned_alloc(kBytes, bytes);
#ifdef MADV_HUGEPAGE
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
    std::free(block);
}

bool Names::append(const char *text, size_t bytes)
{
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < bytes
        || m_blocks.back().used >= Chunk::kBytes) {
        if (m_blocks.size() >= (size_t(1) << (32 - Chunk::kShift)))
            return false;
        Block block;
        block.capacity = std::max(m_blocks.empty() ? Chunk::kFirstBytes : Chunk::kBytes, bytes);
        block.text.reset(static_cast<char *>(Chunk::allocate(block.capacity)));
        m_blocks.push_back(std::move(block));
    }
    Block &block = m_blocks.back();
    m_start.push(quint32(((m_blocks.size() - 1) << Chunk::kShift) | block.used));
    if (bytes)
        std::memcpy(block.text.get() + block.used, text, bytes);
    block.used += bytes;
    return true;
}

std::string_view Names::bytesAt(size_t row) const
{
    const quint32 start = m_start[row];
    const Block &block = m_blocks[start >> Chunk::kShift];
    const size_t begin = start & (Chunk::kBytes - 1);
    size_t end = block.used;
    if (row + 1 < m_start.size()) {
        const quint32 next = m_start[row + 1];
        if ((next >> Chunk::kShift) == (start >> Chunk::kShift))
            end = next & (Chunk::kBytes - 1);
    }
    return std::string_view(block.text.get() + begin, end - begin);
}

QString Names::at(size_t row) const
{
    const std::string_view bytes = bytesAt(row);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

size_t Names::textBytes() const
{
    size_t bytes = 0;
    for (const Block &block : m_blocks)
        bytes += block.used;
    return bytes;
}

size_t Names::overheadBytes() const
{
    size_t bytes = m_start.capacityBytes();
    for (const Block &block : m_blocks)
        bytes += block.capacity - block.used;
    return bytes;
}

void Names::clear()
{
    m_blocks.clear();
    m_start.clear();
}

sqlite3 *openItemScan()
{
    QSqlDatabase database = readConnection();
    openRead();
    return db::engineHandle(database);
}

sqlite3 *itemWriter()
{
    if (!updateConnectionIsOpen())
        return nullptr;
    try {
        return db::engineHandle(QSqlDatabase::database(QString::fromLatin1(kUpdateConnection), false));
    } catch (const nalu::Error &) {
        return nullptr;
    }
}

} // namespace db
