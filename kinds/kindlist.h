#pragma once

#include <QSqlTableModel>

// The kinds list: every row of inw_rodzaj in the order the table gives them
// (ascending id), on the reading connection. A value changed in place is written
// when the cursor leaves its row; the id is the database's and cannot be edited.
class KindListModel : public QSqlTableModel {
    Q_OBJECT
public:
    enum Column { IdColumn = 0, NazwaColumn = 1, FotoColumn = 2, OpisColumn = 3 };

    explicit KindListModel(QObject *parent = nullptr);

    // Runs the list statement again and reads it to its end, so the reading
    // connection is left with no unfinished statement. Throws nalu::Error.
    void reopen();

    qint64 idAt(int row) const;
    QString nameAt(int row) const;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A row deleted by the grid is gone from the list at once, not left blank.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

public slots:
    bool submit() override;

signals:
    // An in-place change could not be stored; it has been dropped from the list.
    void submitFailed(const QString &text);

private:
    bool load();
};
