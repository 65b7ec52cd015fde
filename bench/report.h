#pragma once

#include "bench/stats.h"

#include <QString>
#include <QVector>

// The table every run prints, and the part of bench/README.md that keeps the
// latest one.
namespace report {

struct Row {
    QString figure;
    QString unit; // "ms" or "MB"
    Samples samples;
    double floor = 0; // median of the floor, same unit; 0 when none
    QString floorName;
    QString goal; // "≤ 1.5×", "≤ 20 ms", ...
    int met = -1; // -1: no goal, 0: missed, 1: met
    QString problem;

    double ratio() const { return floor > 0 ? samples.median() / floor : 0; }
};

QString table(const QVector<Row> &rows);

// nproc, CPU model, memory, system, library versions.
QString machine();

// Replaces what stands between the markers in the README (or appends it).
bool writeLatest(const QString &readmePath, const QString &section);

} // namespace report
