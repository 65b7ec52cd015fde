/*
 * Holds the kinds table in memory for a grid and lets one name at a time be edited in place.
 * setData() parks the new name beside the rows, data() shows it in place of the stored one, and
 * submit() writes it to the database before copying it into the row. A refused write or revert()
 * goes through dropEdit(), which brings the stored name back. reopen() replaces the rows and
 * forgets a parked name, so callers that want to keep it must submit first.
 */
#include "kinds/kindlist.h"
#include "core/error.h"

namespace {

const char *const kColumnTitles[KindListModel::ColumnCount] = {"id", "nazwa", "foto", "opis"};

} // namespace

KindListModel::KindListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void KindListModel::reopen()
{
    // Read before the reset begins: if this throws, the old rows and a parked name are untouched.
    QVector<db::kinds::KindRecord> rows = db::kinds::kindsInTableOrder();
    beginResetModel();
    m_rows = std::move(rows);
    m_editedRow = -1;
    m_editedName.clear();
    endResetModel();
}

qint64 KindListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : 0;
}

QString KindListModel::nameAt(int row) const
{
    // Going through data() returns the parked name while the row is being edited. A row out of
    // range gives an invalid index and so an empty string.
    return data(index(row, NazwaColumn)).toString();
}

int KindListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int KindListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant KindListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const db::kinds::KindRecord &record = m_rows.at(index.row());
    switch (index.column()) {
    case IdColumn:
        return record.id;
    case NazwaColumn:
        return index.row() == m_editedRow ? m_editedName : record.nazwa;
    case FotoColumn:
        return record.foto;
    case OpisColumn:
        return record.opis;
    default:
        return QVariant();
    }
}

QVariant KindListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The section check also keeps the lookup in kColumnTitles within its bounds.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kColumnTitles[section]);
    if (role == Qt::TextAlignmentRole && (section == IdColumn || section == NazwaColumn))
        return int(Qt::AlignCenter);
    return QVariant();
}

Qt::ItemFlags KindListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() != IdColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

bool KindListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_rows.size()
        || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Only the name is edited here; the other columns are out of reach.
    if (index.column() != NazwaColumn)
        return false;
    const QString name = value.toString();
    // Compared with what is shown, parked name included. An editor closed without a change
    // therefore succeeds without making the list dirty.
    if (name == data(index, Qt::EditRole).toString() && value.isNull() == data(index, Qt::EditRole).isNull())
        return true;
    // One row is changed at a time: a change in another row is written first.
    if (m_editedRow >= 0 && m_editedRow != index.row() && !submit())
        return false;
    m_editedRow = index.row();
    m_editedName = name;
    emit dataChanged(index, index);
    return true;
}

bool KindListModel::submit()
{
    if (m_editedRow < 0)
        return true;
    // Copied because dropEdit() and the success path both reset m_editedRow, while the row is
    // still needed for the notification.
    const int row = m_editedRow;
    try {
        db::kinds::renameKind(m_rows.at(row).id, m_editedName);
    } catch (const nalu::Error &e) {
        // Dropped before the signal goes out, so a directly connected receiver already sees the
        // stored name and a clean list.
        dropEdit();
        emit submitFailed(e.message());
        return false;
    }
    m_rows[row].nazwa = m_editedName;
    m_editedRow = -1;
    m_editedName.clear();
    emit dataChanged(index(row, NazwaColumn), index(row, NazwaColumn));
    return true;
}

void KindListModel::revert()
{
    dropEdit();
}

void KindListModel::dropEdit()
{
    if (m_editedRow < 0)
        return;
    const int row = m_editedRow;
    // Cleared before dataChanged, because views answer it by calling data(), which must no longer
    // find the parked name.
    m_editedRow = -1;
    m_editedName.clear();
    emit dataChanged(index(row, NazwaColumn), index(row, NazwaColumn));
}

bool KindListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // The range must lie wholly inside the list: with 5 rows, row 3 and count 2 pass, row 4 and
    // count 2 do not.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_rows.size())
        return false;
    // The reload below would discard a parked name, so it is written first; if it is refused,
    // nothing is deleted.
    if (!submit())
        return false;
    try {
        for (int r = row + count - 1; r >= row; --r)
            db::kinds::deleteKind(m_rows.at(r).id);
    } catch (const nalu::Error &e) {
        emit submitFailed(e.message());
        return false;
    }
    try {
        reopen();
    } catch (const nalu::Error &e) {
        emit submitFailed(e.message());
    }
    return true;
}
