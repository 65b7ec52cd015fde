#include "storage/identifiersearch.h"
#include "storage/database.h"
#include "storage/sqlitehandle.h"
#include "core/error.h"
#include "core/identifiers.h"

#include <QSqlDriver>
#include <algorithm>
#include <sqlite3.h>
#include <string>

namespace db::identifiers {

namespace {

// The items with at least one clashing value; which of their values clash is
// sorted out afterwards. A NULL parameter stands for an empty value: it
// compares with nothing, and identifier_key is not called for it.
const char *const kFindClashes = "SELECT id, nazwa, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3 FROM inw_data "
                                 "WHERE id IS NOT ?1 AND ("
                                 "(?2 IS NOT NULL AND identifier_key(numer_ident) = ?2) "
                                 "OR ((?3 IS NOT NULL OR ?4 IS NOT NULL) "
                                 "AND (identifier_key(imei_1) IN (?3, ?4) OR identifier_key(imei_2) IN (?3, ?4))) "
                                 "OR ((?5 IS NOT NULL OR ?6 IS NOT NULL OR ?7 IS NOT NULL) "
                                 "AND (identifier_key(mac_1) IN (?5, ?6, ?7) OR identifier_key(mac_2) IN (?5, ?6, ?7) "
                                 "OR identifier_key(mac_3) IN (?5, ?6, ?7)))) ORDER BY id";

std::string keyOf(sqlite3_value *value)
{
    std::string key;
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    if (text)
        nalu::appendIdentifierKey(text, size_t(sqlite3_value_bytes(value)), key);
    return key;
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

} // namespace

int addSqlFunctions(sqlite3 *handle)
{
    // Replacing a function fails while the connection runs a statement, so
    // functions already there are left as they are.
    sqlite3_stmt *probe = nullptr;
    const bool present = sqlite3_prepare_v2(handle,
                                            "SELECT identifier_key(NULL)",
                                            -1, &probe, nullptr)
        == SQLITE_OK;
    sqlite3_finalize(probe);
    if (present)
        return SQLITE_OK;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(handle, "identifier_key", 1, flags, nullptr, identifierKey, nullptr, nullptr,
                                      nullptr);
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
        int first, last; // result columns, inclusive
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

} // namespace db::identifiers
