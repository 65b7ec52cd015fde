#pragma once

// Part of DataGrid; not for use elsewhere.

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class DataGrid;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nalu_widgets_detail {

// Find, Ctrl+F: stays open beside the grid while one steps through the hits.
class FindDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FindDialog(DataGrid *grid);
    void refreshColumns(const QList<QPair<int, QString>> &columns);

private:
    void findNext();

    DataGrid *m_grid;
    QLineEdit *m_text;
    QComboBox *m_column;
    QCheckBox *m_matchCase;
    QCheckBox *m_wholeField;
    QLabel *m_status;
    QPushButton *m_findButton;
};

} // namespace nalu_widgets_detail
