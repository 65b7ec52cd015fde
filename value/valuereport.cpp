/*
 * Turns the value summary from the database into text ready to show. readReport() fetches the
 * figures and passes them to makeReport(), which sorts the kinds, formats the amounts and carries
 * the counts over. The fixed Polish wording sits beside them, so whoever shows a report can take
 * its captions from one place.
 */
#include "value/valuereport.h"
#include "core/money.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace value {

namespace {

const char *const kNoPrice = "—";

// Tells "worth nothing" from "price unknown". With 3 items of which 2 lack a price the amount is
// shown, even if it is 0; with 3 of 3, or with no items, the dash stands in.
QString amountOrDash(qint64 grosze, int items, int withoutPrice)
{
    return items > withoutPrice ? amountText(grosze) : QString::fromUtf8(kNoPrice);
}

} // namespace

QString amountText(qint64 grosze)
{
    return nalu::formatGrosze(grosze) + QStringLiteral(" zł");
}

QString titleText()
{
    return QStringLiteral("Wartość mienia");
}

QString scopeText()
{
    return QStringLiteral("Przedmioty w posiadaniu właściciela");
}

QString noKindLabel()
{
    return QStringLiteral("(bez rodzaju)");
}

QStringList columnTitles()
{
    return {QStringLiteral("Rodzaj"), QStringLiteral("Przedmioty"), QStringLiteral("Bez ceny"),
            QStringLiteral("Wartość")};
}

QString totalLabel()
{
    return QStringLiteral("Razem");
}

QString withoutPriceText(const Report &report)
{
    // Has to be tested first: with no items withoutPrice equals items as well (0 == 0), and the
    // text about missing prices would be chosen.
    if (report.items == 0)
        return QStringLiteral("Żaden przedmiot nie jest w posiadaniu właściciela.");
    QString text = QStringLiteral("Przedmioty w posiadaniu bez podanej ceny: %1").arg(report.withoutPrice);
    if (report.withoutPrice == report.items)
        return text + QStringLiteral(" (żaden nie ma ceny, więc wartości nie można podać).");
    if (report.withoutPrice > 0)
        return text + QStringLiteral(" (nie są wliczone do wartości).");
    return text + QLatin1Char('.');
}

QString exclusionText()
{
    return QStringLiteral("Nie wliczono przedmiotów skradzionych, zgubionych ani sprzedanych / oddanych.");
}

Report makeReport(const db::ownership::ValueSummary &summary)
{
    Report report;
    report.items = summary.items;
    report.withoutPrice = summary.withoutPrice;
    report.total = amountOrDash(summary.totalGrosze, summary.items, summary.withoutPrice);
    QList<db::ownership::KindTotal> kinds = summary.kinds;
    // The database orders names by their bytes, which puts "Łodzie" after
    // "Zegarki"; a Polish reader looks for it after "Lampy".
    QCollator collator{QLocale(QLocale::Polish, QLocale::Poland)};
    std::stable_sort(kinds.begin(), kinds.end(), [&collator](const db::ownership::KindTotal &a, const db::ownership::KindTotal &b) {
        // When just one name is empty, the named kind goes first, which keeps the kinds without a
        // name at the end. Two empty names compare equal and stay in the order they came.
        if (a.kindName.isEmpty() != b.kindName.isEmpty())
            return b.kindName.isEmpty();
        return collator.compare(a.kindName, b.kindName) < 0;
    });
    for (const db::ownership::KindTotal &kind : kinds) {
        Row row;
        row.kind = kind.kindName.isEmpty() ? noKindLabel() : kind.kindName;
        row.items = kind.items;
        row.withoutPrice = kind.withoutPrice;
        row.amount = amountOrDash(kind.totalGrosze, kind.items, kind.withoutPrice);
        report.rows.append(row);
    }
    return report;
}

Report readReport()
{
    return makeReport(db::ownership::valueSummary());
}

} // namespace value
