#pragma once

// Part of DataGrid; not for use elsewhere.

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nalu_widgets_detail {

// Find, Ctrl+F: stays open beside the grid while one steps through the hits.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    // Looks for text in a column (-1: every shown column), with or without
    // letter case and as the whole field; true when the cursor moved to a hit.
    using FindNext = std::function<bool(const QString &text, int column, bool caseSensitive, bool wholeField)>;

    FindDialog(FindNext findNext, QWidget *grid);
    void refreshColumns(const QList<QPair<int, QString>> &columns);

private:
    void findNext();

    FindNext m_findNext;
    QLineEdit *m_text;
    QComboBox *m_column;
    QCheckBox *m_matchCase;
    QCheckBox *m_wholeField;
    QLabel *m_status;
    QPushButton *m_findButton;
};

} // namespace nalu_widgets_detail
