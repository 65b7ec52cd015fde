#pragma once

#include <QDialog>
#include <array>
#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct ItemFields;

// The add-item dialog: a fresh, empty form at every opening; saving inserts the
// item, has the main list reopened on its last row and closes.
class TDodajPrzedmiotForm : public QDialog {
    Q_OBJECT
public:
    // afterInsert reopens the main window's list with its cursor on the last row.
    explicit TDodajPrzedmiotForm(std::function<void()> afterInsert, QWidget *parent = nullptr);

    void FormShow();
    void Button2Click();
    void Button3Click();

    void WypelnijCombo();
    int GetRodzajId(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;

private:
    ItemFields readFields() const;

    std::function<void()> m_afterInsert;
    QPlainTextEdit *Memo1 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    std::array<QLineEdit *, 10> m_edits{};   // Edit2 .. Edit11
    QComboBox *ComboBox1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
};
