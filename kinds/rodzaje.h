#pragma once

#include <QDialog>

class DataGrid;
class KindListModel;
class QGroupBox;
class QMenu;
class QPushButton;

// The kinds window: the list of kinds, edited in place or through the add and
// rename dialogs; deleting happens here. Modal, one per opening.
class TEditRodzaje final : public QDialog {
    Q_OBJECT
public:
    explicit TEditRodzaje(QWidget *parent = nullptr);

    KindListModel *list() const { return ZQuery1; }
    DataGrid *grid() const { return RxDBGrid1; }

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void MenuItem1Click();
    void MenuItem2Click();
    void MenuItem3Click();

public slots:
    void done(int result) override;

private:
    // Writes a value changed in place before a command reloads the list;
    // false when it could not be stored (the failure has been reported).
    bool storePendingEdit();
    // The current row for a command on it, its pending change stored first;
    // -1 (after telling why) when there is none or the change failed.
    int rowForCommand();
    void reopenAt(int row);

    KindListModel *ZQuery1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    DataGrid *RxDBGrid1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    bool m_closing = false;
};
