#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The layout both kind dialogs share: one name box, "Anuluj" and "✔ Zapisz".
// Neither button is the default or the cancel button, so Enter and Escape in
// the name box do nothing; only "Anuluj" and the close box cancel.
class KindNameDialog : public QDialog {
    Q_OBJECT
public:
    struct Layout {
        QRect cancel;
        QRect save;
    };

    QLineEdit *nameEdit() const { return Edit1; }

protected:
    KindNameDialog(const QString &caption, const Layout &layout, QWidget *parent);

    void keyPressEvent(QKeyEvent *event) override;

    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
};

// The text the kinds dialogs show for a name that is blank after trimming.
QString kindNameMissingText();
