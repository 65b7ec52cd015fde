/*
 * Puts the caller's current kind into the name field whenever the dialog is shown, then writes the
 * edited name back under the same id. Showing the window runs FormShow, which copies the row's
 * name and id; Button2Click later renames by that stored id, so RodzajDataSet has to be filled
 * before the dialog opens.
 */
#include "kinds/rodzajzmien.h"
#include "storage/kinds.h"
#include "ui/guard.h"
#include "core/text.h"

#include <QLineEdit>
#include <QPushButton>

TZmienRodzaj::TZmienRodzaj(QWidget *parent)
    : KindNameDialog(QStringLiteral("Zmień rodzaj sprzętu"),
                     {QRect(16, 56, 114, 48), QRect(200, 56, 104, 49)}, parent)
{
    setObjectName(QStringLiteral("TZmienRodzaj"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TZmienRodzaj::showEvent(QShowEvent *event)
{
    KindNameDialog::showEvent(event);
    FormShow();
}

void TZmienRodzaj::FormShow()
{
    nalu::guarded(this, [this] {
        if (RodzajDataSet) {
            Edit1->setText(RodzajDataSet->nazwa);
            RodzajId = RodzajDataSet->id;
        } else {
            Edit1->clear();
        }
        Edit1->setFocus();
    });
}

void TZmienRodzaj::Button1Click()
{
    nalu::guarded(this, [this] { reject(); });
}

void TZmienRodzaj::Button2Click()
{
    nalu::guarded(this, [this] {
        // A blank name would leave a kind nobody can pick; any other name is
        // stored exactly as typed, spaces included.
        const QString nazwa = Edit1->text();
        if (nalu::isBlank(nazwa)) {
            nalu::showInputWarning(this, kindNameMissingText());
            Edit1->setFocus();
            return;
        }
        db::kinds::renameKind(RodzajId, nazwa);
        // An exception from renameKind skips this line, so a failed write does not close the
        // dialog as accepted.
        accept();
    });
}
