/*
 * Reads the selected rows of inw_data in one go through the SQLite handle beneath the Qt
 * connection, then serves them to a view from memory. setSearchText only picks the query for the
 * next reopen(), which fills parallel columns with one entry per row; the names lie end to end in
 * one UTF-8 buffer. A failure while reading empties the columns and passes the exception on, so
 * the list is either complete or closed.
 */
#include "items/itemlist.h"
#include "storage/database.h"
#include "app/error.h"

#include <QSqlDriver>
#include <sqlite3.h>

namespace {

// The list selects the same rows as "SELECT * FROM inw_data" (or the search),
// reading only the columns the grid shows. ?1 is the search pattern.
const char *const kListAll = "SELECT id, nazwa, is_active FROM inw_data";
const char *const kListSearch =
    "SELECT id, nazwa, is_active FROM inw_data WHERE nazwa LIKE ?1 OR numer_ident LIKE ?1";

// The cast is valid only when the variant really holds a sqlite3*, hence the check of its type
// name. constData() points at the stored pointer, so it is read through once more.
sqlite3 *handleOf(const QSqlDatabase &database)
{
    const QVariant v = database.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw nalu::Error(QStringLiteral("Brak połączenia z bazą danych."));
    sqlite3 *handle = *static_cast<sqlite3 *const *>(v.constData());
    if (!handle)
        throw nalu::Error(QStringLiteral("Brak połączenia z bazą danych."));
    return handle;
}

// Finalizes the statement on every way out, a throw included; finalizing a null stmt does nothing.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

nalu::Error engineError(sqlite3 *handle)
{
    return nalu::Error(db::failureText(sqlite3_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle))));
}

} // namespace

ItemListModel::ItemListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void ItemListModel::setSearchText(const QString &trimmedText)
{
    m_search = trimmedText;
}

// The columns are emptied together because a row checked against m_ids is then used to index the
// others.
void ItemListModel::clearRows()
{
    m_ids.clear();
    m_active.clear();
    m_activeSet.clear();
    m_nameEnd.clear();
    m_names.clear();
}

void ItemListModel::close()
{
    beginResetModel();
    clearRows();
    m_open = false;
    endResetModel();
}

void ItemListModel::reopen()
{
    beginResetModel();
    clearRows();
    m_open = false;
    try {
        QSqlDatabase database = db::readConnection();
        db::openRead();
        sqlite3 *handle = handleOf(database);
        Statement st;
        const char *sql = m_search.isEmpty() ? kListAll : kListSearch;
        if (sqlite3_prepare_v2(handle, sql, -1, &st.stmt, nullptr) != SQLITE_OK)
            throw engineError(handle);
        if (!m_search.isEmpty()) {
            const QByteArray pattern = (QLatin1Char('%') + m_search + QLatin1Char('%')).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the pattern, which is destroyed at the end of
            // this block, before the first step. One bind serves both uses of ?1.
            if (sqlite3_bind_text(st.stmt, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT) != SQLITE_OK)
                throw engineError(handle);
        }
        int rc;
        while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
            m_ids.push_back(sqlite3_column_int64(st.stmt, 0));
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st.stmt, 1));
            const int bytes = sqlite3_column_bytes(st.stmt, 1);
            if (text)
                m_names.append(text, bytes);
            // A NULL name adds no bytes but still records an end, which keeps the rows aligned:
            // "Ab", NULL and "Cde" give the ends 2, 2, 5.
            m_nameEnd.push_back(quint32(m_names.size()));
            const bool set = sqlite3_column_type(st.stmt, 2) != SQLITE_NULL;
            m_activeSet.push_back(set);
            // NULL also puts a 0 here to keep the columns in step; m_activeSet tells it from a
            // stored 0.
            m_active.push_back(set ? sqlite3_column_int64(st.stmt, 2) : 0);
        }
        if (rc != SQLITE_DONE)
            throw engineError(handle);
        m_open = true;
    } catch (...) {
        clearRows();
        // The reset has to be ended on this path too, or attached views would be left in the
        // middle of it.
        endResetModel();
        throw;
    }
    endResetModel();
}

qint64 ItemListModel::idAt(int row) const
{
    if (row < 0 || size_t(row) >= m_ids.size())
        return 0;
    return m_ids[size_t(row)];
}

QString ItemListModel::nameAt(int row) const
{
    if (row < 0 || size_t(row) >= m_ids.size())
        return QString();
    // A name starts where the previous one ends: with the ends 2, 2, 5, row 1 is empty and row 2
    // is the three bytes from 2.
    const quint32 begin = row == 0 ? 0 : m_nameEnd[size_t(row) - 1];
    const quint32 end = m_nameEnd[size_t(row)];
    return QString::fromUtf8(m_names.constData() + begin, qsizetype(end - begin));
}

int ItemListModel::rowOfId(qint64 id) const
{
    // Searches row by row, so the cost grows with the length of the list.
    for (size_t i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] == id)
            return int(i);
    }
    return -1;
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int ItemListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const int row = index.row();
    switch (index.column()) {
    case IdColumn:
        return idAt(row);
    case NazwaColumn:
        return nameAt(row);
    case IsActiveColumn:
        if (size_t(row) < m_activeSet.size() && m_activeSet[size_t(row)])
            return m_active[size_t(row)];
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class numbers the rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case IdColumn: return QStringLiteral("id");
    case NazwaColumn: return QStringLiteral("nazwa");
    case IsActiveColumn: return QStringLiteral("is_active");
    default: return QVariant();
    }
}
