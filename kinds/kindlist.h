#pragma once

#include "storage/kinds.h"

#include <QAbstractTableModel>
#include <QVector>

// The kinds list: every row of inw_rodzaj in the order the table gives them
// (ascending id). A name changed in place is held until the cursor leaves its
// row (the view's submit()) and then written through storage/kinds, like the
// writes of the add and rename dialogs; the id is the database's and cannot be
// edited. Deleting a row deletes the kind.
class KindListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        IdColumn = 0,
        NazwaColumn = 1,
        FotoColumn = 2,
        OpisColumn = 3,
        ColumnCount = 4
    };

    explicit KindListModel(QObject *parent = nullptr);

    // Reads the list again. Throws nalu::Error.
    void reopen();

    qint64 idAt(int row) const;
    QString nameAt(int row) const;
    // A name changed in place and not yet written.
    bool isDirty() const { return m_editedRow >= 0; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // A row deleted by the grid is gone from the list at once, not left blank.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

public slots:
    // Writes the name changed in place; when the database refuses it, the
    // change is dropped, submitFailed() says why and false is returned.
    bool submit() override;
    // Drops the name changed in place.
    void revert() override;

signals:
    // An in-place change could not be stored; it has been dropped from the list.
    void submitFailed(const QString &text);

private:
    void dropEdit();

    QVector<db::kinds::KindRecord> m_rows;
    int m_editedRow = -1;
    QString m_editedName;
};
