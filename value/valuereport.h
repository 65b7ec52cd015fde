#pragma once

#include "storage/ownership.h"

#include <QList>
#include <QString>

// The value of the property still in the owner's hands, as the window and
// the PDF for the insurer show it: one row per kind, the total, and how many
// items have no price. Amounts are whole grosze from the database to the
// text; nothing passes through floating point.
namespace value {

struct Row {
    QString kind;         // the kind's name, or noKindLabel()
    int items = 0;        // in the owner's hands
    int withoutPrice = 0; // of those, without a price
    QString amount;       // "1 299,99 zł"; "—" when none of them has a price
};

struct Report {
    QList<Row> rows; // by kind name in Polish alphabetical order, noKindLabel() last
    int items = 0;
    int withoutPrice = 0;
    QString total; // as Row::amount
};

// The figures as read now, through the reading connection.
Report readReport();
// The same from figures already read.
Report makeReport(const db::ownership::ValueSummary &summary);

// "1 299,99 zł"
QString amountText(qint64 grosze);

// The title of the window and of the document: "Wartość mienia".
QString titleText();
// "Przedmioty w posiadaniu właściciela"
QString scopeText();
// "(bez rodzaju)": items without a kind and items whose kind was deleted.
QString noKindLabel();
// The column captions: "Rodzaj", "Przedmioty", "Bez ceny", "Wartość".
QStringList columnTitles();
// "Razem"
QString totalLabel();
// "Żaden przedmiot nie jest w posiadaniu właściciela." when report has no
// item; otherwise "Przedmioty w posiadaniu bez podanej ceny: N" with a note
// that they are not in the total when N > 0.
QString withoutPriceText(const Report &report);
// Which items are left out: the stolen, lost, sold and given away.
QString exclusionText();

} // namespace value
