#include "core/money.h"

#include <QStringView>

namespace nalu {

namespace {

constexpr int kMaxWholeDigits = 15;
constexpr int kGroupDigits = 3;
constexpr int kMaxFractionDigits = 2;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// What may group the thousands: a plain, a no-break or a narrow no-break space.
bool isGroupSpace(QChar c)
{
    return c == u' ' || c == u'\u00a0' || c == u'\u202f';
}

// The white space allowed between the amount and "zł": ASCII only, so that
// "12\u00a0zł" stays no price.
bool isAsciiSpace(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isCurrencyAt(QStringView text, qsizetype at)
{
    const QChar z = text.at(at);
    const QChar l = text.at(at + 1);
    return (z == u'z' || z == u'Z') && (l == u'l' || l == u'L' || l == u'\u0142' || l == u'\u0141');
}

} // namespace

bool parseGrosze(QStringView text, qint64 *grosze)
{
    // Read by hand, one pass and no copy: prices are read for every row of an
    // import. Spaces only as thousands separators: "1 2 3,4 5" is no price a
    // person meant.
    QStringView plain = text.trimmed();
    if (plain.size() >= 2 && isCurrencyAt(plain, plain.size() - 2)) {
        plain.chop(2);
        while (!plain.isEmpty() && isAsciiSpace(plain.back()))
            plain.chop(1);
    }
    const qsizetype n = plain.size();
    auto digitsAt = [&](qsizetype at) {
        qsizetype end = at;
        while (end < n && isDigit(plain.at(end)))
            ++end;
        return end - at;
    };
    qint64 whole = 0;
    int wholeDigits = 0; // leading zeros not counted
    auto addWhole = [&](qsizetype at, qsizetype count) {
        for (qsizetype k = at; k < at + count; ++k) {
            const int d = plain.at(k).unicode() - u'0';
            if (wholeDigits == 0 && d == 0)
                continue;
            if (++wholeDigits <= kMaxWholeDigits)
                whole = whole * 10 + d;
        }
    };
    // "1299", or "1 299 000": a first group of one to three digits, then
    // groups of exactly three, each after one space.
    const qsizetype first = digitsAt(0);
    if (first == 0)
        return false;
    addWhole(0, first);
    qsizetype i = first;
    if (i < n && isGroupSpace(plain.at(i))) {
        if (first > kGroupDigits)
            return false;
        while (i < n && isGroupSpace(plain.at(i))) {
            if (digitsAt(i + 1) != kGroupDigits)
                return false;
            addWhole(i + 1, kGroupDigits);
            i += 1 + kGroupDigits;
        }
    }
    int fraction = 0;
    if (i < n && (plain.at(i) == u'.' || plain.at(i) == u',')) {
        const qsizetype count = digitsAt(i + 1);
        if (count > kMaxFractionDigits)
            return false;
        for (qsizetype k = 0; k < kMaxFractionDigits; ++k)
            fraction = fraction * 10 + (k < count ? plain.at(i + 1 + k).unicode() - u'0' : 0);
        i += 1 + count;
    }
    if (i != n || wholeDigits > kMaxWholeDigits)
        return false;
    *grosze = whole * 100 + fraction;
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
