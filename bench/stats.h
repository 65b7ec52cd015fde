#pragma once

#include <QVector>

// A figure measured several times. Medians are what the table compares: one
// run disturbed by a colleague's build on a two-core machine should not move it.
struct Samples {
    QVector<double> values;

    void add(double v) { values.append(v); }
    bool isEmpty() const { return values.isEmpty(); }
    int count() const { return int(values.size()); }
    double median() const;
    double min() const;
    double max() const;
};
