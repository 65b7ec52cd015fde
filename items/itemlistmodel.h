#pragma once

#include "storage/searchindex.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

// The item list: the rows of inw_data that the search in force finds, in the
// database's order, with the three columns the grid shows. They come from the
// reading connection's search index (storage/searchindex.h), which is read
// again whenever the database changed; the list holds that index as it was
// when it was opened, and the positions in it of the rows it lists.
class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        IdColumn = 0,
        NazwaColumn = 1,
        IsActiveColumn = 2,
        ColumnCount = 3
    };

    explicit ItemListModel(QObject *parent = nullptr);
    ~ItemListModel() override;

    // Sets the search in force from the search box's text: all items when the
    // trimmed text is empty, else the items the search index finds for it
    // (db::SearchIndex). Does not run it.
    void setSearchText(const QString &trimmedText);
    QString searchText() const { return m_search; }

    // Runs the search in force and replaces the rows. Throws nalu::Error;
    // the list is then left closed (no rows).
    void reopen();
    // Starts reading every item of the database at databasePath on a thread
    // and a read-only connection of their own, while the window is still being
    // built. The next reopen() takes those rows when it lists every item and
    // nothing has been written to the database since; otherwise it reads as
    // usual. A read-ahead that failed is forgotten the same way, so a missing or
    // damaged database is left to the usual open to report.
    void prefetchAll(const QString &databasePath);
    // Starts reading the search texts of every item on a thread of their own,
    // when the list is open on every item and holds at most
    // kMostSearchReadAhead of them, so that the first search need not read
    // them: it takes them (waiting for the read if need be) when nothing has
    // been written to the database since this call. Above that many items the
    // list and the texts being read would not fit the memory goal together.
    void prefetchSearchTexts(const QString &databasePath);
    static constexpr size_t kMostSearchReadAhead = 250000;

    // Drops the rows; the list shows nothing until reopened.
    void close();
    bool isOpen() const { return m_open; }

    qint64 idAt(int row) const;
    QString nameAt(int row) const;
    int rowOfId(qint64 id) const; // -1 when not listed

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void clearRows();
    size_t positionOf(int row) const { return m_all ? size_t(row) : m_hits[size_t(row)]; }
    int listedCount() const;

    QString m_search;
    bool m_open = false;
    std::shared_ptr<const db::SearchIndex> m_index;
    bool m_all = true;           // every item is listed, in the index's order
    std::vector<quint32> m_hits; // else: the listed items' positions in the index
    mutable QHash<qint64, int> m_rowOfId;
    db::ItemReadAhead m_prefetch;
    db::ItemReadAhead m_searchPrefetch;
};
