/*
 * Cleans the text of one-line fields: one function cuts low characters off both ends, another
 * turns breaks and tabs into spaces, with one shared test for what counts as a break. Both work on
 * UTF-16 units.
 */
#include "core/text.h"

namespace nalu {

QString trimLow(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() < 33)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() < 33)
        --end;
    // When every character is low, begin has met end and the result is empty.
    return text.mid(begin, end - begin);
}

namespace {

bool breaksLine(QChar c)
{
    switch (c.unicode()) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

bool hasLineBreakOrTab(const QString &text)
{
    for (QChar c : text) {
        if (breaksLine(c))
            return true;
    }
    return false;
}

QString oneLine(const QString &text)
{
    if (!hasLineBreakOrTab(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!breaksLine(c)) {
            out += c;
            continue;
        }
        out += QLatin1Char(' ');
        // Only CR followed by LF is a pair; LF followed by CR gives two spaces.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
    }
    return out;
}

} // namespace nalu
