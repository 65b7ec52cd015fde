// nalu_bench_backup: a backup of a data folder with 1,000 items and about
// 1 GB of photos, against the floor of copying the same files with `cp -r`
// in the same run; the restore (check, unpack, swap) is measured the same way.
#include "backup/archive.h"
#include "storage/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <vector>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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

double timeCp(const QString &from, const QString &to, bool sync)
{
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from, to});
    // The backup and the restore put their bytes on the disk before they say
    // they are done; this floor does the same.
    if (sync)
        QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), to});
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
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
    say(QStringLiteral("data: %1 items, %2 MB of photos, made in %3 s")
            .arg(items)
            .arg(double(items) * photoBytes / 1e6, 0, 'f', 0)
            .arg(double(gen.elapsed()) / 1000, 0, 'f', 1));

    std::vector<double> cp, cpSync, made, restored;
    for (int r = 0; r < rounds; ++r) {
        // Floor: the same files copied by cp -r into a fresh folder.
        const QString copy = root.filePath(QStringLiteral("cp%1").arg(r));
        cp.push_back(timeCp(dataDir, copy, false));
        QDir(copy).removeRecursively();
        QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), root.path()});
        cpSync.push_back(timeCp(dataDir, copy, true));
        QDir(copy).removeRecursively();
        QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), root.path()});

        const QString archive = root.filePath(QStringLiteral("kopia%1.zip").arg(r));
        QElapsedTimer t;
        t.start();
        const backup::BackupResult b = backup::createBackup(dataDir, archive);
        made.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!b.ok) {
            say(QStringLiteral("backup failed: ") + b.error);
            return 1;
        }

        t.restart();
        const backup::CheckedCopy c = backup::unpackAndCheck(archive, dataDir);
        const backup::SwapResult s = c.ok ? backup::swapIn(c.stagingDir, dataDir, QDateTime::currentDateTime())
                                          : backup::SwapResult{};
        restored.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!s.ok) {
            say(QStringLiteral("restore failed: ") + c.error + s.error);
            return 1;
        }
        QDir(s.previousDir).removeRecursively();
        QFile::remove(archive);
        QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), root.path()});
    }
    const double floor = median(cp);
    std::printf("| figure | median ms | floor `cp -r` ms | ratio | goal |\n|---|---|---|---|---|\n");
    std::printf("| backup, %d items, %.0f MB | %.0f | %.0f | %.2f× | ≤ 1.3× %s |\n", items,
                double(items) * photoBytes / 1e6, median(made), floor, median(made) / floor,
                median(made) / floor <= 1.3 ? "met" : "missed");
    std::printf("| restore (check, unpack, swap) | %.0f | %.0f | %.2f× | none |\n", median(restored), floor,
                median(restored) / floor);
    const double floorSync = median(cpSync);
    std::printf("| backup vs `cp -r` + `sync -f` | %.0f | %.0f | %.2f× | |\n", median(made), floorSync,
                median(made) / floorSync);
    std::printf("| restore vs `cp -r` + `sync -f` | %.0f | %.0f | %.2f× | |\n", median(restored), floorSync,
                median(restored) / floorSync);
    std::printf("rounds: %d; samples ms: cp", rounds);
    for (double v : cp)
        std::printf(" %.0f", v);
    std::printf("; cp+sync");
    for (double v : cpSync)
        std::printf(" %.0f", v);
    std::printf("; backup");
    for (double v : made)
        std::printf(" %.0f", v);
    std::printf("; restore");
    for (double v : restored)
        std::printf(" %.0f", v);
    std::printf("\n");
    return 0;
}
