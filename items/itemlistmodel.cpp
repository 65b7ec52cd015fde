/*
 * Presents the items a search finds as a three-column table over a shared search index, so no row
 * is copied into the model. A caller sets the search text and then calls reopen(), which fetches
 * the index and either lists everything or keeps the positions found. Reads go from a list row
 * through listedCount(), which gives the valid range, and positionOf(), which gives the place in
 * the index. Two optional read-aheads are handed to the scan connection in reopen() before the
 * index is asked for.
 */
#include "items/itemlistmodel.h"
#include "core/error.h"

ItemListModel::ItemListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

ItemListModel::~ItemListModel() = default;

void ItemListModel::setSearchText(const QString &trimmedText)
{
    m_search = trimmedText;
}

// Leaves a null index, which makes listedCount() 0 and so keeps the accessors off the index. Call
// it only inside a model reset, since it tells the views nothing itself.
void ItemListModel::clearRows()
{
    m_index.reset();
    m_all = true;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<quint32>().swap(m_hits);
    m_rowOfId.clear();
}

void ItemListModel::close()
{
    m_searchPrefetch.drop();
    beginResetModel();
    clearRows();
    m_open = false;
    endResetModel();
}

void ItemListModel::prefetchAll(const QString &databasePath)
{
    m_prefetch.start(databasePath);
}

void ItemListModel::prefetchSearchTexts(const QString &databasePath)
{
    if (!m_open || !m_all || !m_index || m_index->searchable() || m_index->size() > kMostSearchReadAhead)
        return;
    try {
        m_searchPrefetch.start(databasePath, true, db::openItemScan());
    } catch (const nalu::Error &) {
        // The first search reads the texts itself.
    }
}

void ItemListModel::reopen()
{
    // The reset covers success and failure alike: the catch block must end it before rethrowing,
    // or attached views would stay in the middle of a reset.
    beginResetModel();
    clearRows();
    m_open = false;
    try {
        sqlite3 *handle = db::openItemScan();
        m_prefetch.take(handle);
        // With an empty search the texts are not needed, so a started read-ahead is left for a
        // later reopen().
        if (!m_search.isEmpty() && m_searchPrefetch.started())
            m_searchPrefetch.take(handle);
        m_index = db::currentSearchIndex(handle, !m_search.isEmpty(), db::itemWriter());
        m_all = m_index->find(m_search, m_hits);
        m_open = true;
    } catch (...) {
        clearRows();
        endResetModel();
        throw;
    }
    endResetModel();
}

int ItemListModel::listedCount() const
{
    if (!m_index)
        return 0;
    return m_all ? int(m_index->size()) : int(m_hits.size());
}

qint64 ItemListModel::idAt(int row) const
{
    if (row < 0 || row >= listedCount())
        return 0;
    // A row is not an index position while a search is in force: with m_hits {4, 7, 9}, row 2
    // reads ids[9].
    return m_index->rows().ids[positionOf(row)];
}

QString ItemListModel::nameAt(int row) const
{
    if (row < 0 || row >= listedCount())
        return QString();
    return m_index->nameAt(positionOf(row));
}

int ItemListModel::rowOfId(qint64 id) const
{
    const int rows = listedCount();
    if (rows == 0)
        return -1;
    const db::ItemRows &items = m_index->rows();
    if (items.idsAscending) {
        // The listed rows keep the index's order, so their ids ascend too.
        int low = 0;
        int high = rows;
        // Finds the first row whose id is not below the wanted one. For ids 3, 5, 9 and id 5: mid
        // 1 sets high to 1, mid 0 sets low to 1, and row 1 matches. For id 6 the search ends at
        // row 2, whose 9 differs, so the result is -1.
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (items.ids[positionOf(mid)] < id)
                low = mid + 1;
            else
                high = mid;
        }
        return low < rows && items.ids[positionOf(low)] == id ? low : -1;
    }
    // Built on the first lookup and kept until clearRows(), because the rows change only there and
    // in reopen(). With ids 7, 4, 7 the backward loop stores 7 at row 2 and then overwrites it
    // with row 0.
    if (m_rowOfId.isEmpty()) {
        m_rowOfId.reserve(rows);
        // The first row of an id wins, as a front-to-back search would find it.
        for (int row = rows - 1; row >= 0; --row)
            m_rowOfId.insert(items.ids[positionOf(row)], row);
    }
    return m_rowOfId.value(id, -1);
}

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : listedCount();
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
    case IsActiveColumn: {
        if (row < 0 || row >= listedCount())
            return QVariant();
        // Values other than 0 and 1 are looked up in activeOther by index position, not by list
        // row.
        const size_t at = positionOf(row);
        switch (m_index->rows().active[at]) {
        case db::ItemRows::ActiveZero: return qint64(0);
        case db::ItemRows::ActiveOne: return qint64(1);
        case db::ItemRows::ActiveOther: return m_index->rows().activeOther.value(int(at));
        default: return QVariant();
        }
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
