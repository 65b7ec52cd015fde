#include "storage/identifiersearch.h"
#include "storage/database.h"
#include "storage/sqlitehandle.h"
#include "core/error.h"
#include "core/identifiers.h"

#include <QSqlDriver>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <unordered_map>

namespace identifiers {

namespace {

// The items with at least one clashing value; which of their values clash is
// sorted out afterwards. A NULL parameter stands for an empty value: it
// compares with nothing, and identifier_key is not called for it.
const char *const kFindClashes =
    "SELECT id, nazwa, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3 FROM inw_data "
    "WHERE id IS NOT ?1 AND ("
    "(?2 IS NOT NULL AND identifier_key(numer_ident) = ?2) "
    "OR ((?3 IS NOT NULL OR ?4 IS NOT NULL) "
    "AND (identifier_key(imei_1) IN (?3, ?4) OR identifier_key(imei_2) IN (?3, ?4))) "
    "OR ((?5 IS NOT NULL OR ?6 IS NOT NULL OR ?7 IS NOT NULL) "
    "AND (identifier_key(mac_1) IN (?5, ?6, ?7) OR identifier_key(mac_2) IN (?5, ?6, ?7) "
    "OR identifier_key(mac_3) IN (?5, ?6, ?7)))) ORDER BY id";

constexpr int kPatternValues = 5;   // the IMEI and MAC columns

constexpr char32_t kAnyRun = 0xFFFFFFFFu;
constexpr char32_t kAnyOne = 0xFFFFFFFEu;

// A search pattern in normal form. Nearly every pattern is "%text%" with no
// other wildcard: that is a plain search for text's bytes.
struct Pattern {
    bool matchesNothing = false;
    bool plain = false;
    std::string literal;             // plain: the bytes to find
    std::vector<char32_t> wildcard;  // otherwise: the characters, wildcards marked
};

std::string keyOf(sqlite3_value *value)
{
    std::string key;
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    if (text)
        nalu::appendIdentifierKey(text, size_t(sqlite3_value_bytes(value)), key);
    return key;
}

void decode(const char *key, size_t bytes, bool isPattern, std::vector<char32_t> &out)
{
    out.clear();
    for (const char32_t c : QString::fromUtf8(key, qsizetype(bytes)).toUcs4()) {
        if (isPattern && c == '%')
            out.push_back(kAnyRun);
        else if (isPattern && c == '_')
            out.push_back(kAnyOne);
        else
            out.push_back(c);
    }
}

Pattern compile(const char *text, size_t bytes)
{
    Pattern p;
    std::string key;
    nalu::appendIdentifierKey(text, bytes, key);
    if (key.find_first_not_of("%_") == std::string::npos) {
        p.matchesNothing = true;
        return p;
    }
    if (key.size() >= 2 && key.front() == '%' && key.back() == '%') {
        std::string inner = key.substr(1, key.size() - 2);
        if (inner.find_first_of("%_") == std::string::npos) {
            p.plain = true;
            p.literal = std::move(inner);
            return p;
        }
    }
    decode(key.data(), key.size(), true, p.wildcard);
    return p;
}

bool wildcardMatch(const std::vector<char32_t> &pattern, const std::vector<char32_t> &text)
{
    size_t p = 0;
    size_t t = 0;
    size_t star = size_t(-1);
    size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == text[t] || pattern[p] == kAnyOne)) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == kAnyRun) {
            star = p++;
            resume = t;
        } else if (star != size_t(-1)) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == kAnyRun)
        ++p;
    return p == pattern.size();
}

// identifier_key(text): the normal form, NULL when it is empty.
void identifierKey(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::string key = keyOf(argv[0]);
    if (key.empty())
        return;
    sqlite3_result_text(context, key.data(), int(key.size()), SQLITE_TRANSIENT);
}

using db::engineError;
using db::Statement;

QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QString();
}

// The normal forms of the IMEIs and MACs of every item that has one, kept per
// connection between searches: reading five more columns of every row on every
// keystroke would cost the scan half its time again. Rebuilt whenever anything
// was committed to the file since (PRAGMA data_version: any other connection,
// of this program or another) or this connection wrote anything itself
// (total_changes), so it never answers from older data.
struct KeyCache {
    qint64 token = 0;   // the connection it was read on
    qint64 dataVersion = -1;
    sqlite3_int64 ownChanges = -1;
    std::vector<qint64> ids;
    std::vector<size_t> starts;   // item i's keys: text[starts[i], starts[i + 1]), '\n' between keys
    std::string text;
};

std::mutex &cachesLock()
{
    static std::mutex lock;
    return lock;
}

// By connection handle; the token tells a connection from a later one that
// happens to get the same address.
std::unordered_map<sqlite3 *, KeyCache> &caches()
{
    static std::unordered_map<sqlite3 *, KeyCache> all;
    return all;
}

std::atomic<qint64> &lastToken()
{
    static std::atomic<qint64> token{0};
    return token;
}

void connectionToken(sqlite3_context *context, int, sqlite3_value **)
{
    sqlite3_result_int64(context, *static_cast<const qint64 *>(sqlite3_user_data(context)));
}

void deleteToken(void *token)
{
    const qint64 gone = *static_cast<qint64 *>(token);
    delete static_cast<qint64 *>(token);
    std::lock_guard<std::mutex> hold(cachesLock());
    for (auto it = caches().begin(); it != caches().end(); ++it) {
        if (it->second.token == gone) {
            caches().erase(it);
            break;
        }
    }
}

const char *const kReadKeys = "SELECT id, imei_1, imei_2, mac_1, mac_2, mac_3 FROM inw_data "
                              "WHERE imei_1 <> '' OR imei_2 <> '' OR mac_1 <> '' OR mac_2 <> '' OR mac_3 <> ''";
const char *const kHitsTable = "CREATE TEMP TABLE IF NOT EXISTS nalu_identifier_hits (id INTEGER PRIMARY KEY)";
const char *const kClearHits = "DELETE FROM temp.nalu_identifier_hits";
const char *const kAddHit = "INSERT OR IGNORE INTO temp.nalu_identifier_hits (id) VALUES (?1)";

int readInt(sqlite3 *handle, const char *sql, qint64 *value)
{
    Statement st;
    int rc = sqlite3_prepare_v2(handle, sql, -1, &st.stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(st.stmt);
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
    *value = sqlite3_column_int64(st.stmt, 0);
    return SQLITE_OK;
}

int rebuild(sqlite3 *handle, KeyCache &cache)
{
    cache.ids.clear();
    cache.starts.clear();
    cache.text.clear();
    Statement st;
    int rc = sqlite3_prepare_v2(handle, kReadKeys, -1, &st.stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        const size_t start = cache.text.size();
        for (int c = 1; c <= kPatternValues; ++c) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st.stmt, c));
            const size_t before = cache.text.size();
            if (text)
                nalu::appendIdentifierKey(text, size_t(sqlite3_column_bytes(st.stmt, c)), cache.text);
            if (cache.text.size() > before)
                cache.text += '\n';
        }
        if (cache.text.size() > start) {
            cache.ids.push_back(sqlite3_column_int64(st.stmt, 0));
            cache.starts.push_back(start);
        }
    }
    cache.starts.push_back(cache.text.size());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool itemMatches(const Pattern &pattern, const char *keys, size_t bytes)
{
    if (pattern.plain)
        return memmem(keys, bytes, pattern.literal.data(), pattern.literal.size()) != nullptr;
    std::vector<char32_t> chars;
    size_t from = 0;
    while (from < bytes) {
        const char *end = static_cast<const char *>(std::memchr(keys + from, '\n', bytes - from));
        const size_t length = end ? size_t(end - (keys + from)) : bytes - from;
        decode(keys + from, length, false, chars);
        if (wildcardMatch(pattern.wildcard, chars))
            return true;
        from += length + 1;
    }
    return false;
}

int fillHits(sqlite3 *handle, const Pattern &pattern, bool *any)
{
    qint64 token = 0;
    int rc = readInt(handle, "SELECT nalu_connection_token()", &token);
    if (rc != SQLITE_OK)
        return rc;
    qint64 version = 0;
    // Read before the keys: a commit in between makes the next search read
    // them again, never the other way round.
    rc = readInt(handle, "PRAGMA data_version", &version);
    if (rc != SQLITE_OK)
        return rc;
    std::lock_guard<std::mutex> hold(cachesLock());
    KeyCache &cache = caches()[handle];
    if (cache.token != token || cache.dataVersion != version || cache.ownChanges != sqlite3_total_changes64(handle)) {
        cache.token = token;
        cache.dataVersion = -1;
        rc = rebuild(handle, cache);
        if (rc != SQLITE_OK)
            return rc;
        cache.dataVersion = version;
    }
    Statement add;
    rc = sqlite3_prepare_v2(handle, kAddHit, -1, &add.stmt, nullptr);
    auto addHit = [&](size_t i) {
        sqlite3_bind_int64(add.stmt, 1, cache.ids[i]);
        *any = true;
        rc = sqlite3_step(add.stmt);
        rc = rc == SQLITE_DONE ? sqlite3_reset(add.stmt) : rc;
    };
    // Every key ends in '\n', which no normal form holds, so a plain text is
    // looked for in all keys at once: one pass over the buffer instead of a
    // call per item, then the item around each place it was found.
    if (pattern.plain && !pattern.literal.empty() && pattern.literal.find('\n') == std::string::npos) {
        const char *const text = cache.text.data();
        const size_t total = cache.text.size();
        size_t from = 0;
        while (rc == SQLITE_OK && from < total) {
            const void *found = memmem(text + from, total - from, pattern.literal.data(), pattern.literal.size());
            if (!found)
                break;
            const size_t at = size_t(static_cast<const char *>(found) - text);
            const size_t i = size_t(std::upper_bound(cache.starts.begin(), cache.starts.end() - 1, at)
                                    - cache.starts.begin()) - 1;
            addHit(i);
            from = cache.starts[i + 1];
        }
        return rc;
    }
    for (size_t i = 0; rc == SQLITE_OK && i < cache.ids.size(); ++i) {
        const size_t start = cache.starts[i];
        if (itemMatches(pattern, cache.text.data() + start, cache.starts[i + 1] - start))
            addHit(i);
    }
    return rc;
}

} // namespace

int prepareHits(sqlite3 *handle, const QByteArray &pattern, bool *any)
{
    *any = false;
    int rc = addSqlFunctions(handle);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(handle, kHitsTable, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // One savepoint for the many small writes, inside a transaction or not.
    rc = sqlite3_exec(handle, "SAVEPOINT nalu_identifier_hits", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_exec(handle, kClearHits, nullptr, nullptr, nullptr);
    const Pattern compiled = compile(pattern.constData(), size_t(pattern.size()));
    if (rc == SQLITE_OK && !compiled.matchesNothing)
        rc = fillHits(handle, compiled, any);
    if (rc != SQLITE_OK) {
        *any = false;
        sqlite3_exec(handle, "ROLLBACK TO nalu_identifier_hits", nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "RELEASE nalu_identifier_hits", nullptr, nullptr, nullptr);
        return rc;
    }
    rc = sqlite3_exec(handle, "RELEASE nalu_identifier_hits", nullptr, nullptr, nullptr);
    // The hits just written are this connection's own changes, not the items'.
    std::lock_guard<std::mutex> hold(cachesLock());
    const auto it = caches().find(handle);
    if (rc == SQLITE_OK && it != caches().end() && it->second.dataVersion >= 0)
        it->second.ownChanges = sqlite3_total_changes64(handle);
    return rc;
}

int addSqlFunctions(sqlite3 *handle)
{
    // Replacing a function fails while the connection runs a statement, so
    // functions already there are left as they are.
    sqlite3_stmt *probe = nullptr;
    const bool present = sqlite3_prepare_v2(handle,
                                            "SELECT identifier_key(NULL), nalu_connection_token()",
                                            -1, &probe, nullptr)
        == SQLITE_OK;
    sqlite3_finalize(probe);
    if (present)
        return SQLITE_OK;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function_v2(handle, "identifier_key", 1, flags, nullptr, identifierKey, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK) {
        auto *token = new qint64(++lastToken());
        rc = sqlite3_create_function_v2(handle, "nalu_connection_token", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, token,
                                        connectionToken, nullptr, nullptr, deleteToken);
    }
    return rc;
}

std::vector<Clash> findClashes(std::optional<qint64> self, const Values &values)
{
    Values keys;
    bool any = false;
    for (int f = 0; f < FieldCount; ++f) {
        keys[f] = nalu::identifierKey(values[f]);
        any = any || !keys[f].isEmpty();
    }
    if (!any)
        return {};
    // Asked only before a write: a file that is only read (damaged, or in a
    // read-only folder) refuses here with the words the write would use.
    db::requireWritable();

    QSqlDatabase database = db::readConnection();
    db::openRead();
    sqlite3 *handle = db::engineHandle(database);
    Statement st;
    if (sqlite3_prepare_v2(handle, kFindClashes, -1, &st.stmt, nullptr) != SQLITE_OK) {
        // A connection meets the functions on its first use of them.
        if (addSqlFunctions(handle) != SQLITE_OK
            || sqlite3_prepare_v2(handle, kFindClashes, -1, &st.stmt, nullptr) != SQLITE_OK)
            throw engineError(handle);
    }
    int rc = self ? sqlite3_bind_int64(st.stmt, 1, *self) : sqlite3_bind_null(st.stmt, 1);
    for (int f = 0; f < FieldCount && rc == SQLITE_OK; ++f) {
        const QByteArray key = keys[f].toUtf8();
        rc = keys[f].isEmpty()
            ? sqlite3_bind_null(st.stmt, 2 + f)
            : sqlite3_bind_text(st.stmt, 2 + f, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        throw engineError(handle);

    // Per field of this item, the other item's columns it is compared with.
    struct Compared {
        int first, last;   // result columns, inclusive
    };
    const Compared compared[FieldCount] = {{2, 2}, {3, 4}, {3, 4}, {5, 7}, {5, 7}, {5, 7}};
    std::vector<Clash> byRow;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        QString other[8];
        for (int c = 2; c < 8; ++c)
            other[c] = nalu::identifierKey(columnText(st.stmt, c));
        for (int f = 0; f < FieldCount; ++f) {
            if (keys[f].isEmpty())
                continue;
            for (int c = compared[f].first; c <= compared[f].last; ++c) {
                if (other[c] == keys[f]) {
                    byRow.push_back(Clash{Field(f), values[f], sqlite3_column_int64(st.stmt, 0), columnText(st.stmt, 1)});
                    break;
                }
            }
        }
    }
    if (rc != SQLITE_DONE)
        throw engineError(handle);
    // Rows came by id: a stable sort by field keeps that order within a field.
    std::stable_sort(byRow.begin(), byRow.end(), [](const Clash &a, const Clash &b) { return a.field < b.field; });
    return byRow;
}

} // namespace identifiers
