// Runs one backup or one restore and kills itself with SIGKILL just before
// the n-th call that changes a file, so that the sweep in tst_restorefaults
// can cut the work at every such call in turn. Exits 0 when the work ended
// before the n-th call (the sweep is then complete), 2 when it failed.
//
//   killpointhelper restore <archive> <data folder> <n>
//   killpointhelper backup <data folder> <archive> <n>

#include "backup/archive.h"
#include "core/folderswap.h"

#include <QCoreApplication>
#include <QDateTime>

#include <csignal>
#include <cstdio>

namespace {

long g_killAt = 0;
long g_calls = 0;

void countCall(const char *)
{
    if (++g_calls == g_killAt)
        raise(SIGKILL);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 64;
    g_killAt = args.at(4).toLong();
    nalu::setFileChangeHook(countCall);
    bool ok = false;
    QString error;
    if (args.at(1) == QLatin1String("restore")) {
        const backup::CheckedCopy copy = backup::unpackAndCheck(args.at(2), args.at(3));
        ok = copy.ok;
        error = copy.error;
        if (ok) {
            const backup::SwapResult swap = backup::swapIn(copy.stagingDir, args.at(3), QDateTime::currentDateTime());
            ok = swap.ok;
            error = swap.error;
        }
    } else {
        const backup::BackupResult made = backup::createBackup(args.at(2), args.at(3));
        ok = made.ok;
        error = made.error;
    }
    std::printf("%ld\n", g_calls);
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return ok ? 0 : 2;
}
