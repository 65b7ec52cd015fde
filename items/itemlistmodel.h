#pragma once

#include "storage/itemscan.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

// The item list: the rows of inw_data that the statement in force selects, in the
// database's order, with the three columns the grid shows. The rows are read
// whole when the list is opened, so the reading connection holds no unfinished
// statement between commands; only id, name and is_active are kept per row, and
// the name as UTF-8, so a million items stay small.
class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IdColumn = 0, NazwaColumn = 1, IsActiveColumn = 2, ColumnCount = 3 };

    explicit ItemListModel(QObject *parent = nullptr);
    ~ItemListModel() override;

    // Sets the statement in force from the search box's text: all items when
    // the trimmed text is empty, else the items whose name or serial number
    // contains it (LIKE, the text bound as a parameter). Does not run it.
    void setSearchText(const QString &trimmedText);
    QString searchText() const { return m_search; }

    // Runs the statement in force and replaces the rows. Throws nalu::Error;
    // the list is then left closed (no rows).
    void reopen();
    // Starts reading every item of the database at databasePath on a thread
    // and a read-only connection of their own, while the window is still being
    // built. The next reopen() takes those rows when it lists every item and
    // nothing has been written to the database since; otherwise it reads as
    // usual. A read-ahead that failed is forgotten the same way, so a missing or
    // damaged database is left to the usual open to report.
    void prefetchAll(const QString &databasePath);

    // Drops the rows; the list shows nothing until reopened.
    void close();
    bool isOpen() const { return m_open; }

    qint64 idAt(int row) const;
    QString nameAt(int row) const;
    int rowOfId(qint64 id) const;   // -1 when not listed

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // Takes the rows read ahead when they can stand for the statement in force.
    bool takePrefetched();
    void clearRows();

    QString m_search;
    bool m_open = false;
    db::ItemRows m_rows;
    mutable QHash<qint64, int> m_rowOfId;
    db::ItemReadAhead m_prefetch;
};
