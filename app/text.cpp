/*
 * Trims spaces and control characters, codes 0 to 32, off both ends.
 */
#include "app/text.h"

namespace nalu {

QString trimLow(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() < 33)
        ++begin;
    // For all-blank text begin already equals end, giving an empty result.
    while (end > begin && text.at(end - 1).unicode() < 33)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace nalu
