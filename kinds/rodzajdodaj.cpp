/*
 * Asks for the name of a new kind and inserts it. Each showing starts with an empty, focused box;
 * saving trims the text, refuses a blank name and otherwise writes the row before closing.
 */
#include "kinds/rodzajdodaj.h"
#include "storage/kinds.h"
#include "ui/guard.h"
#include "core/text.h"

#include <QLineEdit>
#include <QPushButton>

TDodajRodzaj::TDodajRodzaj(QWidget *parent)
    : KindNameDialog(QStringLiteral("Dodaj rodzaj sprzętu"),
                     {QRect(16, 56, 112, 49), QRect(198, 56, 106, 49)}, parent)
{
    setObjectName(QStringLiteral("TDodajRodzaj"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TDodajRodzaj::showEvent(QShowEvent *event)
{
    KindNameDialog::showEvent(event);
    FormShow();
}

void TDodajRodzaj::FormShow()
{
    nalu::guarded(this, [this] {
        Edit1->clear();
        Edit1->setFocus();
    });
}

void TDodajRodzaj::Button1Click()
{
    nalu::guarded(this, [this] { reject(); });
}

void TDodajRodzaj::Button2Click()
{
    nalu::guarded(this, [this] {
        // Trimmed first, so a name of spaces alone counts as blank and the stored name has none
        // around it.
        const QString nazwa = nalu::trimLow(Edit1->text());
        if (nazwa.isEmpty()) {
            nalu::showInputWarning(this, kindNameMissingText());
            Edit1->setFocus();
            return;
        }
        // If the insert throws, accept() is not reached and the dialog does not report a new row.
        db::kinds::insertKind(nazwa);
        accept();
    });
}
