/*
 * Turns benchmark rows into a Markdown table, describes the machine in one line, and stores a
 * section of text in a README between two marker comments. The public functions share no state:
 * table() and machine() return strings, and writeLatest() stores whatever section it is handed, so
 * joining the pieces is up to the caller.
 */
#include "bench/report.h"

#include <QFile>
#include <QSysInfo>
#include <QThread>
#include <sqlite3.h>

namespace report {

namespace {

const char *const kBegin = "<!-- bench:latest -->";
const char *const kEnd = "<!-- /bench:latest -->";

QString number(double value, const QString &unit)
{
    // The size is tested before rounding: 123.4 prints as "123", 12.34 as "12.3" and 1.234 as
    // "1.23", but 9.996 still gets two decimals and prints as "10.00".
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1
                                                        : 2;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + unit;
}

QString procValue(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Files under /proc report a size of zero, so the whole content is read first instead of
    // looping until atEnd(). The first line starting with the key wins, which for a per-core key
    // means the first core.
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(key))
            return text.section(QLatin1Char(':'), 1).trimmed();
    }
    return QString();
}

} // namespace

QString table(const QVector<Row> &rows)
{
    QString out = QStringLiteral("| Figure | Median | Min | Max | Floor (median) | Ratio | Goal | Met |\n"
                                 "|---|---:|---:|---:|---|---:|---|---|\n");
    for (const Row &row : rows) {
        const QString floor = row.floor > 0
            ? number(row.floor, row.unit) + (row.floorName.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(row.floorName))
            : QStringLiteral("—");
        const QString ratio = row.floor > 0 ? QString::number(row.ratio(), 'f', 2) + QStringLiteral("×") : QStringLiteral("—");
        QString met = row.met < 0 ? QStringLiteral("") : row.met ? QStringLiteral("yes")
                                                                 : QStringLiteral("**no**");
        if (!row.problem.isEmpty())
            met += QStringLiteral(" ⚠ ") + row.problem;
        // One arg() call with all eight strings substitutes them in a single pass, so a "%1"
        // inside a cell is not replaced again. trimmed() drops the leading space when a problem
        // follows an empty verdict.
        out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |\n")
                   .arg(row.figure,
                        row.samples.isEmpty() ? QStringLiteral("—") : number(row.samples.median(), row.unit),
                        row.samples.isEmpty() ? QStringLiteral("—") : number(row.samples.min(), row.unit),
                        row.samples.isEmpty() ? QStringLiteral("—") : number(row.samples.max(), row.unit),
                        floor, ratio, row.goal.isEmpty() ? QStringLiteral("—") : row.goal, met.trimmed());
    }
    return out;
}

QString machine()
{
    // "MemTotal: 16384000 kB" yields "16384000", and dividing by 1024 * 1024 gives 15.6 GiB. A
    // missing value converts to 0.
    const double memoryGb = procValue(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"))
                                .section(QLatin1Char(' '), 0, 0)
                                .toDouble()
        / (1024.0 * 1024.0);
    return QStringLiteral("%1 cores (nproc), CPU \"%2\", %3 GiB memory; %4; Qt %5, SQLite %6")
        .arg(QThread::idealThreadCount())
        .arg(procValue(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name")))
        .arg(memoryGb, 0, 'f', 1)
        .arg(QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()),
             QString::fromLatin1(sqlite3_libversion()));
}

bool writeLatest(const QString &readmePath, const QString &section)
{
    QString text;
    {
        QFile in(readmePath);
        if (in.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(in.readAll());
    }
    const QString block = QString::fromLatin1(kBegin) + QLatin1Char('\n') + section.trimmed()
        + QLatin1Char('\n') + QString::fromLatin1(kEnd);
    const qsizetype begin = text.indexOf(QString::fromLatin1(kBegin));
    const qsizetype end = text.indexOf(QString::fromLatin1(kEnd));
    // The replaced span includes both markers because block brings its own: with begin 10, end 50
    // and a 22-character end marker, 62 characters go. A missing or misordered pair appends a new
    // block instead.
    if (begin >= 0 && end > begin)
        text.replace(begin, end + qsizetype(qstrlen(kEnd)) - begin, block);
    else
        text += (text.isEmpty() || text.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n"))
            + QLatin1Char('\n') + block + QLatin1Char('\n');
    QFile out(readmePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The size compared is in UTF-8 bytes, which exceeds the character count once the text holds
    // signs such as "×".
    const QByteArray bytes = text.toUtf8();
    return out.write(bytes) == bytes.size();
}

} // namespace report
