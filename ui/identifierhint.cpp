/*
 * Warns about doubtful IMEI or MAC text in a line edit without changing or refusing it.
 * addIdentifierHint() runs the check once and then on each text change, and the result goes to a
 * trailing icon and the field's tooltip.
 */
#include "ui/identifierhint.h"
#include "core/identifiers.h"
#include "core/text.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QStyle>

namespace {

// Used both to name the mark and to find it again, so the two stay in step.
const char kWarningName[] = "identifierWarning";
const QString kImeiWarning = QStringLiteral("IMEI ma 15 cyfr; ostatnia to cyfra kontrolna. Sprawdź numer.");
const QString kMacWarning = QStringLiteral("Adres MAC ma 12 cyfr szesnastkowych, np. AA:BB:CC:DD:EE:FF. Sprawdź adres.");
const QString kMacForm = QStringLiteral("Adres MAC: %1");

// Blank text and a "none" mark leave both strings empty, which hides the icon and clears the
// tooltip. A readable MAC shows its canonical form as the tip. The field's tooltip is overwritten
// on each call, so one set elsewhere does not last.
void update(QLineEdit *edit, QAction *mark, nalu::IdentifierCheck check)
{
    QString warning;
    QString tip;
    const QString text = edit->text();
    if (!nalu::isBlank(text) && !nalu::isNoneMark(text)) {
        if (check == nalu::IdentifierCheck::Imei) {
            if (!nalu::isValidImei(text))
                warning = kImeiWarning;
        } else {
            const QString mac = nalu::canonicalMac(text);
            if (mac.isEmpty())
                warning = kMacWarning;
            else
                tip = kMacForm.arg(mac);
        }
    }
    mark->setToolTip(warning);
    mark->setVisible(!warning.isEmpty());
    edit->setToolTip(warning.isEmpty() ? tip : warning);
}

} // namespace

namespace nalu {

void addIdentifierHint(QLineEdit *edit, IdentifierCheck check)
{
    const QIcon icon = edit->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, edit);
    QAction *mark = edit->addAction(icon, QLineEdit::TrailingPosition);
    mark->setObjectName(QString::fromLatin1(kWarningName));
    QObject::connect(edit, &QLineEdit::textChanged, mark, [edit, mark, check] { update(edit, mark, check); });
    // The signal covers later changes; this call handles text already in the field.
    update(edit, mark, check);
}

// Gives null for a field that never went through addIdentifierHint().
QAction *identifierWarning(const QLineEdit *edit)
{
    return edit->findChild<QAction *>(QString::fromLatin1(kWarningName), Qt::FindDirectChildrenOnly);
}

} // namespace nalu
