#include "core/money.h"

#include <QRegularExpression>

namespace nalu {

namespace {

constexpr int kMaxWholeDigits = 15;

} // namespace

bool parseGrosze(const QString &text, qint64 *grosze)
{
    // Spaces only as thousands separators (a plain, no-break or narrow one):
    // "1 2 3,4 5" is no price a person meant.
    static const QRegularExpression currency(QStringLiteral("\\s*(zł|zl)$"), QRegularExpression::CaseInsensitiveOption);
    QString plain = text.trimmed();
    plain.remove(currency);
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{1,3}(?:[ \u00a0\u202f][0-9]{3})+|[0-9]+)(?:[.,]([0-9]{0,2}))?$"));
    const QRegularExpressionMatch match = pattern.match(plain);
    if (!match.hasMatch())
        return false;
    QString whole = match.captured(1);
    whole.remove(QRegularExpression(QStringLiteral("[ \u00a0\u202f]")));
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.size() > kMaxWholeDigits)
        return false;
    QString fraction = match.captured(2);
    while (fraction.size() < 2)
        fraction += QLatin1Char('0');
    *grosze = whole.toLongLong() * 100 + fraction.toLongLong();
    return true;
}

QString formatGrosze(qint64 grosze)
{
    const bool negative = grosze < 0;
    // The magnitude as unsigned, so that the smallest 64-bit value has one too.
    const quint64 magnitude = negative ? quint64(0) - quint64(grosze) : quint64(grosze);
    const QString whole = QString::number(magnitude / 100);
    QString grouped;
    for (int i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += QLatin1Char(' ');
        grouped += whole.at(i);
    }
    return (negative ? QStringLiteral("-") : QString()) + grouped + QLatin1Char(',')
        + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

} // namespace nalu
