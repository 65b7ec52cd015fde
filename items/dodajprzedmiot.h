#pragma once

#include <QDialog>
#include <memory>
#include <functional>

class ItemForm;
struct ItemFields;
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

    // The id of the item this opening stored; 0 when none was.
    qint64 insertedId() const { return m_insertedId; }

    // Asked before Escape or the close box would throw typed text away.
    static QString dropTypedTextQuestion();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<void()> m_afterInsert;
    std::unique_ptr<ItemForm> m_form; // Memo1, Memo2, Edit2 .. Edit11, ComboBox1
    QComboBox *ComboBox1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    std::unique_ptr<ItemFields> m_fresh; // the form as it opened
    qint64 m_insertedId = 0;
    bool m_discarding = false;
};
