// Runs one backup or one restore and kills itself with SIGKILL just before
// the n-th call that changes a file, so that the sweep in tst_restorefaults
// can cut the work at every such call in turn. Exits 0 when the work ended
// before the n-th call (the sweep is then complete), 2 when it failed.
//
//   killpointhelper restore <archive> <data folder> <n>
//   killpointhelper backup <data folder> <archive> <n>
//   killpointhelper encrypted-restore <archive> <data folder> <n>
//   killpointhelper encrypted-backup <data folder> <archive> <n>
//
// The encrypted ones read the passphrase from the first line of their input.

#include "backup/archive.h"
#include "backup/encryption.h"
#include "core/error.h"
#include "core/folderswap.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

long g_killAt = 0;
// The encrypted backup's zip writer counts from a thread of its own.
std::atomic<long> g_calls{0};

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
    const bool encrypted = args.at(1).startsWith(QLatin1String("encrypted-"));
    QByteArray passphrase;
    if (encrypted) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 64;
        passphrase = input.readLine();
        passphrase.chop(passphrase.endsWith('\n') ? 1 : 0);
    }
    try {
        if (args.at(1).endsWith(QLatin1String("restore"))) {
            const backup::CheckedCopy copy = encrypted ? backup::unpackEncrypted(args.at(2), args.at(3), passphrase)
                                                       : backup::unpackAndCheck(args.at(2), args.at(3));
            backup::swapIn(copy.stagingDir, args.at(3), QDateTime::currentDateTime());
        } else if (encrypted) {
            backup::createEncryptedBackup(args.at(2), args.at(3), passphrase);
        } else {
            backup::createBackup(args.at(2), args.at(3));
        }
        ok = true;
    } catch (const nalu::Error &failure) {
        error = failure.message();
    }
    std::printf("%ld\n", g_calls.load());
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return ok ? 0 : 2;
}
