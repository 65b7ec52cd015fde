#include "storage/itemscan.h"
#include "storage/database.h"
#include "storage/sqlitehandle.h"
#include "storage/identifiersearch.h"
#include "core/error.h"

#include <QChar>
#include <QFile>
#include <QSqlDriver>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sqlite3.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// The list selects the same rows as "SELECT * FROM inw_data" (or the search),
// reading only the columns the grid shows. ?1 is the search pattern.
const char *const kListAll = "SELECT id, nazwa, is_active FROM inw_data";
// folded_like is LIKE as a Polish user types: see below.
const char *const kListSearch =
    "SELECT id, nazwa, is_active FROM inw_data WHERE folded_like(?1, nazwa) OR folded_like(?1, numer_ident)";
// The same, with the items found by an IMEI or MAC (storage/identifiersearch.h).
const char *const kListSearchIdentifiers =
    "SELECT id, nazwa, is_active FROM inw_data WHERE folded_like(?1, nazwa) OR folded_like(?1, numer_ident) OR "
    NALU_IDENTIFIER_CONDITION;

const QString kTooLong = QStringLiteral("Lista przedmiotów jest zbyt duża, aby ją wyświetlić.");

using db::engineError;
using db::Statement;

// The search as a Polish user types it: LIKE's '%' (any run) and '_' (any one
// character), no escape character, but letter case ignored for every letter
// and the Polish diacritics dropped, so "lodz" finds "Łódź". Every text LIKE
// finds is still found, since LIKE only ignores the case of A to Z.
constexpr char32_t kAnyRun = 0xFFFFFFFFu;
constexpr char32_t kAnyOne = 0xFFFFFFFEu;

struct AsciiLower {
    char32_t table[128];
    constexpr AsciiLower() : table()
    {
        for (int c = 0; c < 128; ++c)
            table[c] = char32_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
};
constexpr AsciiLower kAsciiLower;

char32_t foldLetter(char32_t c)
{
    if (c < 128)
        return kAsciiLower.table[c];
    switch (c) {
    case 0x104: case 0x105: return 'a';               // Ą ą
    case 0x106: case 0x107: return 'c';               // Ć ć
    case 0x118: case 0x119: return 'e';               // Ę ę
    case 0x141: case 0x142: return 'l';               // Ł ł
    case 0x143: case 0x144: return 'n';               // Ń ń
    case 0xD3: case 0xF3: return 'o';                 // Ó ó
    case 0x15A: case 0x15B: return 's';               // Ś ś
    case 0x179: case 0x17A: case 0x17B: case 0x17C: return 'z'; // Ź ź Ż ż
    default: return QChar::toCaseFolded(c);
    }
}

// Appends the folded characters of UTF-8 text. A byte that starts no valid
// sequence stands for itself, as one character. In a pattern, '%' and '_'
// become the two wildcards.
template <bool IsPattern>
void foldUtf8(const unsigned char *text, size_t bytes, std::vector<char32_t> &out)
{
    const unsigned char *p = text;
    const unsigned char *const end = text + bytes;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (IsPattern && b == '%')
                out.push_back(kAnyRun);
            else if (IsPattern && b == '_')
                out.push_back(kAnyOne);
            else
                out.push_back(kAsciiLower.table[b]);
            ++p;
            continue;
        }
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t c = b & (0x3F >> extra);
        if (extra == 0 || end - p <= extra) {
            extra = 0;
            c = b;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                extra = 0;
                c = b;
                break;
            }
            c = (c << 6) | (p[i] & 0x3F);
        }
        out.push_back(foldLetter(c));
        p += 1 + extra;
    }
}

bool wildcardMatch(const char32_t *pattern, size_t patternSize, const char32_t *text, size_t textSize)
{
    size_t p = 0;
    size_t t = 0;
    size_t star = size_t(-1);
    size_t resume = 0;
    while (t < textSize) {
        if (p < patternSize && (pattern[p] == text[t] || pattern[p] == kAnyOne)) {
            ++p;
            ++t;
        } else if (p < patternSize && pattern[p] == kAnyRun) {
            star = p++;
            resume = t;
        } else if (star != size_t(-1)) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < patternSize && pattern[p] == kAnyRun)
        ++p;
    return p == patternSize;
}

void deletePattern(void *pattern)
{
    delete static_cast<std::vector<char32_t> *>(pattern);
}

// folded_like(pattern, text): 1 when text matches, 0 when not, NULL when
// either is NULL (as LIKE gives).
void foldedLike(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;
    auto *pattern = static_cast<std::vector<char32_t> *>(sqlite3_get_auxdata(context, 0));
    if (!pattern) {
        auto compiled = std::make_unique<std::vector<char32_t>>();
        foldUtf8<true>(sqlite3_value_text(argv[0]), size_t(sqlite3_value_bytes(argv[0])), *compiled);
        pattern = compiled.get();
        sqlite3_set_auxdata(context, 0, compiled.release(), deletePattern);
        // SQLite may have dropped it at once (no memory): read it back.
        if (sqlite3_get_auxdata(context, 0) != pattern) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    thread_local std::vector<char32_t> folded;
    folded.clear();
    const auto *text = sqlite3_value_text(argv[1]);
    foldUtf8<false>(text, size_t(sqlite3_value_bytes(argv[1])), folded);
    sqlite3_result_int(context,
                       wildcardMatch(pattern->data(), pattern->size(), folded.data(), folded.size()) ? 1 : 0);
}

int prepareSearch(sqlite3 *handle, const char *sql, sqlite3_stmt **stmt)
{
    int rc = sqlite3_prepare_v2(handle, sql, -1, stmt, nullptr);
    if (rc == SQLITE_OK || sql == kListAll)
        return rc;
    // A connection meets the function on its first search.
    rc = sqlite3_create_function_v2(handle, "folded_like", 2,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    foldedLike, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_prepare_v2(handle, sql, -1, stmt, nullptr);
}

} // namespace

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

QString Names::at(size_t row) const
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
    return QString::fromUtf8(block.text.get() + begin, qsizetype(end - begin));
}

void Names::clear()
{
    m_blocks.clear();
    m_start.clear();
}

void scanItems(sqlite3 *handle, const QString &search, ItemRows &rows)
{
    Statement st;
    bool identifierHits = false;
    if (!search.isEmpty()
        && identifiers::prepareHits(handle, (QLatin1Char('%') + search + QLatin1Char('%')).toUtf8(), &identifierHits)
            != SQLITE_OK)
        throw engineError(handle);
    const char *sql = search.isEmpty() ? kListAll : identifierHits ? kListSearchIdentifiers : kListSearch;
    if (prepareSearch(handle, sql, &st.stmt) != SQLITE_OK)
        throw engineError(handle);
    if (!search.isEmpty()) {
        const QByteArray pattern = (QLatin1Char('%') + search + QLatin1Char('%')).toUtf8();
        if (sqlite3_bind_text(st.stmt, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            throw engineError(handle);
    }
    qint64 previousId = 0;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        if (rows.ids.size() >= size_t(std::numeric_limits<int>::max()))
            throw nalu::Error(kTooLong);
        const qint64 id = sqlite3_column_int64(st.stmt, 0);
        if (rows.ids.size() > 0 && id <= previousId)
            rows.idsAscending = false;
        previousId = id;
        rows.ids.push(id);

        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st.stmt, 1));
        const int bytes = text ? sqlite3_column_bytes(st.stmt, 1) : 0;
        if (!rows.names.append(text, size_t(bytes)))
            throw nalu::Error(kTooLong);

        if (sqlite3_column_type(st.stmt, 2) == SQLITE_NULL) {
            rows.active.push(ItemRows::ActiveNull);
        } else {
            const qint64 active = sqlite3_column_int64(st.stmt, 2);
            if (active == 0 || active == 1) {
                rows.active.push(active ? ItemRows::ActiveOne : ItemRows::ActiveZero);
            } else {
                rows.activeOther.insert(int(rows.active.size()), active);
                rows.active.push(ItemRows::ActiveOther);
            }
        }
    }
    if (rc != SQLITE_DONE)
        throw engineError(handle);
}

sqlite3 *openItemScan()
{
    QSqlDatabase database = readConnection();
    openRead();
    return db::engineHandle(database);
}

struct ItemReadAhead::Prefetched {
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> connection{nullptr, sqlite3_close};
    qint64 dataVersion = 0;
    ItemRows rows;
};

namespace {

// PRAGMA data_version: changes whenever another connection, of this process
// or any other, has committed to the database.
bool readDataVersion(sqlite3 *handle, qint64 *version)
{
    Statement st;
    if (sqlite3_prepare_v2(handle, "PRAGMA data_version", -1, &st.stmt, nullptr) != SQLITE_OK
        || sqlite3_step(st.stmt) != SQLITE_ROW)
        return false;
    *version = sqlite3_column_int64(st.stmt, 0);
    return true;
}

} // namespace

ItemReadAhead::ItemReadAhead() = default;

ItemReadAhead::~ItemReadAhead() = default;

void ItemReadAhead::start(const QString &databasePath)
{
    m_prefetch = std::async(std::launch::async, [path = QFile::encodeName(databasePath)] {
        auto ahead = std::make_unique<Prefetched>();
        sqlite3 *handle = nullptr;
        // Read-only and never created; no waiting for another writer either:
        // whatever goes wrong here, the usual open meets it again and says so.
        const int rc = sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
        ahead->connection.reset(handle);
        if (rc != SQLITE_OK)
            throw engineError(handle);
        // The rows are read once, front to back: a page cache of a few pages is
        // enough, and a fresh process pays for every page of it that it touches.
        sqlite3_exec(handle, "PRAGMA cache_size = -64", nullptr, nullptr, nullptr);
        if (!readDataVersion(handle, &ahead->dataVersion))
            throw engineError(handle);
        scanItems(handle, QString(), ahead->rows);
        return ahead;
    });
}

void ItemReadAhead::drop()
{
    std::future<std::unique_ptr<Prefetched>> prefetch = std::move(m_prefetch);
}

bool ItemReadAhead::take(ItemRows &rows)
{
    if (!m_prefetch.valid())
        return false;
    std::future<std::unique_ptr<Prefetched>> prefetch = std::move(m_prefetch);
    std::unique_ptr<Prefetched> ahead;
    try {
        ahead = prefetch.get();
    } catch (...) {
        return false;
    }
    qint64 now = 0;
    if (!readDataVersion(ahead->connection.get(), &now) || now != ahead->dataVersion)
        return false;
    rows = std::move(ahead->rows);
    return true;
}

} // namespace db
