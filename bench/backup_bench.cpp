// nalu_bench_backup: a backup of a data folder with 1,000 items and about
// 1 GB of photos, against the floor of copying the same files with `cp -r`
// in the same run; the restore (check, unpack, swap) is measured the same way.
//
// The machine it runs on is shared, and other jobs' load moves single figures
// by a factor of two or three. So every round measures the floor right before
// and right after each figure (floor, backup, floor, restore, floor), each
// figure is set against the mean of the two floors beside it, and the report
// gives the median of those paired ratios with their spread. (A floor taken
// right after a step that synced a gigabyte is often slower than one taken
// before it: the disk is still busy. The mean of both sides is fair to
// either.) Every operation starts with the page cache warm
// (the files it reads were read just before) and with nothing dirty left from
// the step before (syncfs), so that no step pays for another's writeback.
#include "backup/archive.h"
#include "storage/database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double lowest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double highest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// 1,000 items, each with one photo of 1 MiB (the bytes differ from file to
// file, and they are stored as they are, so their content does not matter).
bool makeData(const QString &dataDir, int items, int photoBytes)
{
    QDir().mkpath(dataDir + QStringLiteral("/foto"));
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gen"));
        if (!CreateDatabase(c, dataDir + QStringLiteral("/nalu_zaro.db")) || !c.open())
            return false;
        QSqlQuery q(c);
        c.transaction();
        for (int i = 1; i <= items; ++i) {
            q.exec(QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident) VALUES ('Przedmiot %1', 'SN-%1')").arg(i));
            q.exec(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (%1, 'foto.jpg', 1)").arg(i));
        }
        c.commit();
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("gen"));
    QByteArray block(photoBytes, Qt::Uninitialized);
    quint32 x = 12345;
    for (int i = 0; i < photoBytes; ++i) {
        x = x * 1664525u + 1013904223u;
        block[i] = char(x >> 24);
    }
    for (int i = 1; i <= items; ++i) {
        std::memcpy(block.data(), &i, sizeof i);
        const QString folder = dataDir + QStringLiteral("/foto/%1").arg(i);
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/foto.jpg"));
        if (!f.open(QIODevice::WriteOnly) || f.write(block) != block.size())
            return false;
    }
    return true;
}

// Reads every file under the folder, so that the next step finds them in the
// page cache whatever ran in between.
void warm(const QString &folder)
{
    std::vector<char> buffer(size_t(1) << 20);
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// Puts everything written so far on the disk, so that the next step does not
// wait for an earlier step's writeback.
void settle(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

double timeCp(const QString &from, const QString &to, bool sync)
{
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from, to});
    // The backup and the restore put their bytes on the disk before they say
    // they are done; this second, informative floor does the same.
    if (sync)
        QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), to});
    return double(t.nsecsElapsed()) / 1e6;
}

// Times the steps a backup or a restore reports, by name, in the order seen.
struct Phases {
    QStringList order;
    QMap<QString, std::vector<double>> ms;
    QElapsedTimer clock;
    backup::PhaseFn start()
    {
        clock.start();
        return [this](const char *phase) {
            const QString name = QString::fromLatin1(phase);
            if (!order.contains(name))
                order << name;
            ms[name].push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
        };
    }
    QString text() const
    {
        QStringList parts;
        for (const QString &name : order)
            parts << QStringLiteral("%1 %2").arg(name).arg(median(ms.value(name)), 0, 'f', 0);
        return parts.join(QStringLiteral(", "));
    }
};

struct Figure {
    std::vector<double> ms;
    std::vector<double> ratios;   // against the floor of the same round
    void add(double value, double floor)
    {
        ms.push_back(value);
        ratios.push_back(value / floor);
    }
};

QString samples(const std::vector<double> &v, int decimals)
{
    QStringList parts;
    for (double x : v)
        parts << QString::number(x, 'f', decimals);
    return parts.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 7;
    const int items = 1000;
    const int photoBytes = 1 << 20;
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/nalu-bench-backup-XXXXXX"));
    // The database's creation logs into ~/nalu: the bench's home is its own.
    qputenv("HOME", QFile::encodeName(root.path()));
    const QString dataDir = root.filePath(QStringLiteral("nalu"));
    QElapsedTimer gen;
    gen.start();
    if (!makeData(dataDir, items, photoBytes)) {
        say(QStringLiteral("could not make the data"));
        return 1;
    }
    const QString started = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString loadBefore = loadAverage();
    say(QStringLiteral("data: %1 items, %2 MB of photos, made in %3 s; load average %4")
            .arg(items)
            .arg(double(items) * photoBytes / 1e6, 0, 'f', 0)
            .arg(double(gen.elapsed()) / 1000, 0, 'f', 1)
            .arg(loadBefore));

    std::vector<double> floors, floorBackup, floorRestore, floorSync;
    Figure made, restored, syncFloor, madeStrict, madeVsSync;
    std::vector<double> floorBefore;   // the cp -r run just before each backup
    Phases backupPhases, restorePhases;
    const QString copy = root.filePath(QStringLiteral("cp"));
    const QString archive = root.filePath(QStringLiteral("kopia.zip"));
    for (int r = 0; r < rounds; ++r) {
        warm(dataDir);
        settle(root.path());
        const double floorA = timeCp(dataDir, copy, false);
        QDir(copy).removeRecursively();
        settle(root.path());

        backup::Control backupControl;
        backupControl.phaseDone = backupPhases.start();
        QElapsedTimer t;
        t.start();
        const backup::BackupResult b = backup::createBackup(dataDir, archive, backupControl);
        const double backupMs = double(t.nsecsElapsed()) / 1e6;
        if (!b.ok) {
            say(QStringLiteral("backup failed: ") + b.error);
            return 1;
        }
        settle(root.path());

        const double floorB = timeCp(dataDir, copy, false);
        QDir(copy).removeRecursively();
        settle(root.path());
        floorBackup.push_back((floorA + floorB) / 2);
        made.add(backupMs, floorBackup.back());
        // The copy right after a step that wrote 1 GB often waits for the
        // disk; the one before the backup does not, so it is the stricter floor.
        madeStrict.add(backupMs, floorA);
        floorBefore.push_back(floorA);

        backup::Control restoreControl;
        restoreControl.phaseDone = restorePhases.start();
        t.restart();
        const backup::CheckedCopy c = backup::unpackAndCheck(archive, dataDir, restoreControl);
        const backup::SwapResult s = c.ok ? backup::swapIn(c.stagingDir, dataDir, QDateTime::currentDateTime())
                                          : backup::SwapResult{};
        const double restoreMs = double(t.nsecsElapsed()) / 1e6;
        if (!s.ok) {
            say(QStringLiteral("restore failed: ") + c.error + s.error);
            return 1;
        }
        restorePhases.ms[QStringLiteral("swap")].push_back(double(restorePhases.clock.nsecsElapsed()) / 1e6);
        if (!restorePhases.order.contains(QStringLiteral("swap")))
            restorePhases.order << QStringLiteral("swap");
        QDir(s.previousDir).removeRecursively();
        QFile::remove(archive);
        settle(root.path());
        const double floorC = timeCp(dataDir, copy, false);
        QDir(copy).removeRecursively();
        settle(root.path());
        floorRestore.push_back((floorB + floorC) / 2);
        restored.add(restoreMs, floorRestore.back());
        floors.insert(floors.end(), {floorA, floorB, floorC});

        // The informative floor: cp -r and sync, against the plain one just
        // before it.
        syncFloor.add(timeCp(dataDir, copy, true), floorC);
        madeVsSync.add(backupMs, syncFloor.ms.back());
        floorSync.push_back(floorC);
        QDir(copy).removeRecursively();
        settle(root.path());
        say(QStringLiteral("round %1: cp %2, backup %3 (%4×), cp %5, restore %6 (%7×), cp %8, cp+sync %9; load %10")
                .arg(r + 1)
                .arg(floorA, 0, 'f', 0)
                .arg(made.ms.back(), 0, 'f', 0)
                .arg(made.ratios.back(), 0, 'f', 2)
                .arg(floorB, 0, 'f', 0)
                .arg(restored.ms.back(), 0, 'f', 0)
                .arg(restored.ratios.back(), 0, 'f', 2)
                .arg(floorC, 0, 'f', 0)
                .arg(syncFloor.ms.back(), 0, 'f', 0)
                .arg(loadAverage()));
    }

    const double backupRatio = median(made.ratios);
    const double strictRatio = median(madeStrict.ratios);
    std::printf("%s, %d rounds of (cp -r, backup, cp -r, restore, cp -r, cp -r + sync -f), page cache warm; "
                "load average %s before, %s after\n\n",
                qPrintable(started), rounds, qPrintable(loadBefore), qPrintable(loadAverage()));
    std::printf("| Figure | Median | Floor `cp -r` beside it (median) | Paired ratio: median | min–max | Goal |\n"
                "|---|---:|---:|---:|---:|---|\n");
    std::printf("| backup, %d items, %.0f MB | %.0f ms | %.0f ms | %.2f× | %.2f–%.2f× | ≤ 1.3× %s |\n", items,
                double(items) * photoBytes / 1e6, median(made.ms), median(floorBackup), backupRatio,
                lowest(made.ratios), highest(made.ratios), backupRatio <= 1.3 ? "met" : "missed");
    std::printf("| backup against the `cp -r` just before it only | %.0f ms | %.0f ms | %.2f× | %.2f–%.2f× | ≤ 1.3× %s |\n",
                median(madeStrict.ms), median(floorBefore),
                strictRatio, lowest(madeStrict.ratios), highest(madeStrict.ratios), strictRatio <= 1.3 ? "met" : "missed");
    std::printf("| backup against `cp -r` + `sync -f` of the same round | %.0f ms | %.0f ms | %.2f× | %.2f–%.2f× | — |\n",
                median(madeVsSync.ms), median(syncFloor.ms), median(madeVsSync.ratios), lowest(madeVsSync.ratios),
                highest(madeVsSync.ratios));
    std::printf("| restore (check, unpack, swap) | %.0f ms | %.0f ms | %.2f× | %.2f–%.2f× | — |\n",
                median(restored.ms), median(floorRestore), median(restored.ratios), lowest(restored.ratios),
                highest(restored.ratios));
    std::printf("| `cp -r` + `sync -f` (informative floor) | %.0f ms | %.0f ms | %.2f× | %.2f–%.2f× | — |\n",
                median(syncFloor.ms), median(floorSync), median(syncFloor.ratios), lowest(syncFloor.ratios),
                highest(syncFloor.ratios));
    std::printf("\nbackup steps, median ms: %s\n", qPrintable(backupPhases.text()));
    std::printf("restore steps, median ms: %s\n", qPrintable(restorePhases.text()));
    std::printf("samples ms: cp (3 a round) %s; backup %s; restore %s; cp+sync %s\n", qPrintable(samples(floors, 0)),
                qPrintable(samples(made.ms, 0)), qPrintable(samples(restored.ms, 0)),
                qPrintable(samples(syncFloor.ms, 0)));
    std::printf("paired ratios: backup %s; restore %s\n", qPrintable(samples(made.ratios, 2)),
                qPrintable(samples(restored.ratios, 2)));
    return 0;
}
