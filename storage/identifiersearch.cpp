#include "storage/identifiersearch.h"
#include "storage/database.h"
#include "core/error.h"
#include "core/identifiers.h"

#include <QSqlDriver>
#include <algorithm>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <string>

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

constexpr int kPatternValues = 5;   // identifier_like's values after the pattern
// IMEIs and MACs are short: a value up to this many bytes is put in normal
// form on the stack.
constexpr size_t kShortValue = 64;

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

Pattern compile(sqlite3_value *value)
{
    Pattern p;
    const std::string key = keyOf(value);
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

bool matches(const Pattern &pattern, sqlite3_value *value)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    if (!text)
        return false;
    const size_t bytes = size_t(sqlite3_value_bytes(value));
    if (bytes == 0)
        return false;
    if (pattern.plain && bytes <= kShortValue) {
        char shortKey[kShortValue];
        const qsizetype length = nalu::asciiIdentifierKey(text, bytes, shortKey);
        if (length == 0)
            return false;
        if (length > 0)
            return memmem(shortKey, size_t(length), pattern.literal.data(), pattern.literal.size()) != nullptr;
    }
    thread_local std::string key;
    key.clear();
    nalu::appendIdentifierKey(text, bytes, key);
    if (key.empty())
        return false;
    if (pattern.plain)
        return memmem(key.data(), key.size(), pattern.literal.data(), pattern.literal.size()) != nullptr;
    thread_local std::vector<char32_t> chars;
    decode(key.data(), key.size(), false, chars);
    return wildcardMatch(pattern.wildcard, chars);
}

void deletePattern(void *pattern)
{
    delete static_cast<Pattern *>(pattern);
}

// identifier_like(pattern, v1, ..., v5): 1 when one of the values matches,
// else 0; NULL for a NULL pattern, as LIKE gives.
void identifierLike(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    auto *pattern = static_cast<Pattern *>(sqlite3_get_auxdata(context, 0));
    if (!pattern) {
        auto compiled = std::make_unique<Pattern>(compile(argv[0]));
        pattern = compiled.get();
        sqlite3_set_auxdata(context, 0, compiled.release(), deletePattern);
        // SQLite may have dropped it at once (no memory): read it back.
        if (sqlite3_get_auxdata(context, 0) != pattern) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    int found = 0;
    if (!pattern->matchesNothing) {
        for (int i = 1; i < argc && !found; ++i)
            found = matches(*pattern, argv[i]) ? 1 : 0;
    }
    sqlite3_result_int(context, found);
}

// identifier_key(text): the normal form, NULL when it is empty.
void identifierKey(sqlite3_context *context, int, sqlite3_value **argv)
{
    const std::string key = keyOf(argv[0]);
    if (key.empty())
        return;
    sqlite3_result_text(context, key.data(), int(key.size()), SQLITE_TRANSIENT);
}

sqlite3 *handleOf(const QSqlDatabase &database)
{
    const QVariant v = database.driver()->handle();
    sqlite3 *handle = nullptr;
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        handle = *static_cast<sqlite3 *const *>(v.constData());
    if (!handle)
        throw nalu::Error(QStringLiteral("Brak połączenia z bazą danych."));
    return handle;
}

struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

nalu::Error engineError(sqlite3 *handle)
{
    return nalu::Error(db::failureText(sqlite3_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle))));
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QString();
}

} // namespace

int addSqlFunctions(sqlite3 *handle)
{
    // Replacing a function fails while the connection runs a statement, so
    // functions already there are left as they are.
    sqlite3_stmt *probe = nullptr;
    const bool present = sqlite3_prepare_v2(handle, "SELECT identifier_key(NULL), identifier_like(NULL, 1, 1, 1, 1, 1)",
                                            -1, &probe, nullptr)
        == SQLITE_OK;
    sqlite3_finalize(probe);
    if (present)
        return SQLITE_OK;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    int rc = sqlite3_create_function_v2(handle, "identifier_like", 1 + kPatternValues, flags, nullptr,
                                        identifierLike, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(handle, "identifier_key", 1, flags, nullptr, identifierKey, nullptr,
                                        nullptr, nullptr);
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
    sqlite3 *handle = handleOf(database);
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
