/*
 * Reduces a set of timings to its median, smallest and largest value, each 0 when nothing was
 * measured.
 */
#include "bench/stats.h"

#include <algorithm>

double Samples::median() const
{
    if (values.isEmpty())
        return 0;
    // Sorts a copy, so values keeps its order.
    QVector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const qsizetype n = sorted.size();
    // For 1, 2, 4, 9 the median is (2 + 4) / 2 = 3.
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double Samples::min() const
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

double Samples::max() const
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}
