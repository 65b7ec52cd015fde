#include "kinds/kindlist.h"
#include "core/error.h"
#include "storage/database.h"

#include <QSqlError>

namespace {

// What the user is told, with the explanation a busy, read-only or full
// database gets everywhere else.
QString errorText(const QSqlError &error)
{
    return db::failure(error).message();
}

} // namespace

KindListModel::KindListModel(QObject *parent)
    : QSqlTableModel(parent, db::readConnection())
{
    setTable(QStringLiteral("inw_rodzaj"));
    setEditStrategy(QSqlTableModel::OnRowChange);
}

void KindListModel::reopen()
{
    if (!load())
        throw nalu::Error(errorText(lastError()));
}

bool KindListModel::load()
{
    if (!select())
        return false;
    while (canFetchMore())
        fetchMore();
    setHeaderData(IdColumn, Qt::Horizontal, QStringLiteral("id"));
    setHeaderData(NazwaColumn, Qt::Horizontal, QStringLiteral("nazwa"));
    for (int column : {IdColumn, NazwaColumn})
        setHeaderData(column, Qt::Horizontal, int(Qt::AlignCenter), Qt::TextAlignmentRole);
    return true;
}

qint64 KindListModel::idAt(int row) const
{
    return data(index(row, IdColumn)).toLongLong();
}

QString KindListModel::nameAt(int row) const
{
    return data(index(row, NazwaColumn)).toString();
}

Qt::ItemFlags KindListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QSqlTableModel::flags(index);
    if (index.column() == IdColumn)
        f &= ~Qt::ItemIsEditable;
    return f;
}

bool KindListModel::submit()
{
    if (QSqlTableModel::submit())
        return true;
    const QString text = errorText(lastError());
    revertAll();
    emit submitFailed(text);
    return false;
}

bool KindListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (!QSqlTableModel::removeRows(row, count, parent))
        return false;
    if (!load())
        emit submitFailed(errorText(lastError()));
    return true;
}
