/*
 * Builds the fixed-size window with one name box and two buttons that the kind dialogs derive
 * from. The base class only lays out the widgets and handles the keys; a derived dialog connects
 * the buttons and decides what saving means.
 */
#include "kinds/kindnamedialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include "ui/fieldguard.h"
#include <QPushButton>
#include <limits>

QString kindNameMissingText()
{
    return QStringLiteral("Wpisz nazwę rodzaju.");
}

KindNameDialog::KindNameDialog(const QString &caption, const Layout &layout, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    // The children are placed by absolute coordinates and would not follow a resize.
    setFixedSize(320, 125);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(16, 16, 288, 28);
    // The column has no length: a pasted name is stored whole.
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    nalu::makeOneLine(Edit1);

    Button1 = new QPushButton(QStringLiteral("Anuluj"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(layout.cancel);

    Button2 = new QPushButton(QStringLiteral("✔ Zapisz"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(layout.save);

    // Buttons in a QDialog are auto-default from the start, so without this Enter in the name box
    // would press one of them.
    for (QPushButton *button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Button2);
}

void KindNameDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject on Escape; this dialog has no cancel key.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Enter still reaches QDialog, which finds no default button to click.
    QDialog::keyPressEvent(event);
}
