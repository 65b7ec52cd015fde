#include "items/itemlistmodel.h"

ItemListModel::ItemListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

ItemListModel::~ItemListModel() = default;

void ItemListModel::setSearchText(const QString &trimmedText)
{
    m_search = trimmedText;
}

void ItemListModel::clearRows()
{
    m_rows = db::ItemRows();
    m_rowOfId.clear();
}

void ItemListModel::close()
{
    beginResetModel();
    clearRows();
    m_open = false;
    endResetModel();
}

bool ItemListModel::takePrefetched()
{
    // Only the list of every item was read ahead.
    if (!m_search.isEmpty()) {
        m_prefetch.drop();
        return false;
    }
    return m_prefetch.take(m_rows);
}

void ItemListModel::prefetchAll(const QString &databasePath)
{
    m_prefetch.start(databasePath);
}

void ItemListModel::reopen()
{
    beginResetModel();
    clearRows();
    m_open = false;
    try {
        sqlite3 *handle = db::openItemScan();
        if (!takePrefetched())
            db::scanItems(handle, m_search, m_rows);
        m_open = true;
    } catch (...) {
        clearRows();
        endResetModel();
        throw;
    }
    endResetModel();
}

qint64 ItemListModel::idAt(int row) const
{
    if (row < 0 || size_t(row) >= m_rows.ids.size())
        return 0;
    return m_rows.ids[size_t(row)];
}

QString ItemListModel::nameAt(int row) const
{
    if (row < 0 || size_t(row) >= m_rows.ids.size())
        return QString();
    return m_rows.names.at(size_t(row));
}

int ItemListModel::rowOfId(qint64 id) const
{
    const int rows = int(m_rows.ids.size());
    if (m_rows.idsAscending) {
        int low = 0;
        int high = rows;
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (m_rows.ids[size_t(mid)] < id)
                low = mid + 1;
            else
                high = mid;
        }
        return low < rows && m_rows.ids[size_t(low)] == id ? low : -1;
    }
    if (m_rowOfId.isEmpty() && rows > 0) {
        m_rowOfId.reserve(rows);
        // The first row of an id wins, as a front-to-back search would find it.
        for (int row = rows - 1; row >= 0; --row)
            m_rowOfId.insert(m_rows.ids[size_t(row)], row);
    }
    return m_rowOfId.value(id, -1);
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.ids.size());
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
        if (row < 0 || size_t(row) >= m_rows.active.size())
            return QVariant();
        switch (m_rows.active[size_t(row)]) {
        case db::ItemRows::ActiveZero: return qint64(0);
        case db::ItemRows::ActiveOne: return qint64(1);
        case db::ItemRows::ActiveOther: return m_rows.activeOther.value(row);
        default: return QVariant();
        }
    default:
        return QVariant();
    }
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case IdColumn: return QStringLiteral("id");
    case NazwaColumn: return QStringLiteral("nazwa");
    case IsActiveColumn: return QStringLiteral("is_active");
    default: return QVariant();
    }
}
