#pragma once

#include <QDialog>
#include <memory>
#include <functional>

class ItemForm;
class QComboBox;
class QPushButton;

// The add-item dialog: a fresh, empty form at every opening; saving inserts the
// item, has the main list reopened on its last row and closes.
class TDodajPrzedmiotForm : public QDialog {
    Q_OBJECT
public:
    // afterInsert reopens the main window's list with its cursor on the last row.
    explicit TDodajPrzedmiotForm(std::function<void()> afterInsert, QWidget *parent = nullptr);
    ~TDodajPrzedmiotForm() override;

    void FormShow();
    void Button2Click();
    void Button3Click();

    void WypelnijCombo();
    qint64 GetRodzajId(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<void()> m_afterInsert;
    std::unique_ptr<ItemForm> m_form;   // Memo1, Memo2, Edit2 .. Edit11, ComboBox1
    QComboBox *ComboBox1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
};
