// nalu_bench_backup: a backup of a data folder with 1,000 items and about
// 1 GB of photos, plain and encrypted, against the floor of a durable copy of
// the same files (`cp -r` then `sync -f`) in the same run; the restore of the
// encrypted copy (decrypt, check, unpack, swap) against the floor of unpacking
// the plain copy with `unzip` and `sync -f`. The key derivation of an
// encrypted copy (a fixed cost, whatever the size) is timed apart, as the
// encryption of an empty file. A second floor states what the engine alone
// costs: GPGME encrypting the plain archive from a file into a file (and
// decrypting the encrypted copy into a file), each synced, the passphrase
// given through the loopback question as the program gives it. Beside it,
// the other format an encrypted copy could take: the plain archive as the one
// stored entry of an AES-256 zip (WinZip AES) written by libzip into a file,
// synced, and read back into a file, synced. Both engines are also set
// against the floors, so that what either format allows is printed.
//
// The machine it runs on is shared, and other jobs' load moves single figures
// by a factor of two or three. So every round measures the floor right before
// and right after each figure (floor, backup, floor, encrypted backup, floor;
// unzip, restore, unzip), each figure is set against the mean of the two
// floors beside it, and the report gives the median of those paired ratios
// with their spread. Every operation starts with the page cache warm
// (the files it reads were read just before) and with nothing dirty left from
// the step before (syncfs), so that no step pays for another's writeback.
#include "backup/archive.h"
#include "backup/encryption.h"
#include "core/error.h"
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
#include <gpgme.h>
#include <zip.h>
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

gpgme_error_t answerPassphrase(void *hook, const char *, const char *, int previousWasBad, int fd)
{
    const auto *passphrase = static_cast<const QByteArray *>(hook);
    if (previousWasBad)
        return gpgme_error(GPG_ERR_BAD_PASSPHRASE);
    gpgme_io_writen(fd, passphrase->constData(), size_t(passphrase->size()));
    gpgme_io_writen(fd, "\n", 1);
    return 0;
}

bool writeText(const QString &path, const char *text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == qint64(std::strlen(text));
}

// The engine alone, from a file into a file through GPGME: the same settings
// as the program's (AES-256, the same key derivation, no compression), both
// files given as descriptors, pieces of 64 KiB (the fastest of 4 KiB, 64 KiB
// and 1 MiB), the output synced. Returns the milliseconds, or -1.
double engineAlone(bool encrypt, const QString &from, const QString &to, const QByteArray &passphrase, QString &error)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/nalu-bench-gpg-XXXXXX"));
    if (!writeText(home.filePath(QStringLiteral("gpg.conf")),
                   "no-greeting\nno-permission-warning\ncipher-algo AES256\ns2k-cipher-algo AES256\n"
                   "s2k-digest-algo SHA512\ns2k-mode 3\ns2k-count 65011712\ncompress-algo none\n"
                   "no-random-seed-file\n")
        || !writeText(home.filePath(QStringLiteral("gpg-agent.conf")), "allow-loopback-pinentry\n")) {
        error = QStringLiteral("no GnuPG home");
        return -1;
    }
    gpgme_check_version(nullptr);
    QElapsedTimer t;
    t.start();
    gpgme_ctx_t ctx = nullptr;
    gpgme_new(&ctx);
    gpgme_ctx_set_engine_info(ctx, GPGME_PROTOCOL_OpenPGP, nullptr, QFile::encodeName(home.path()).constData());
    gpgme_set_pinentry_mode(ctx, GPGME_PINENTRY_MODE_LOOPBACK);
    gpgme_set_ctx_flag(ctx, "no-symkey-cache", "1");
    gpgme_set_passphrase_cb(ctx, answerPassphrase, const_cast<QByteArray *>(&passphrase));
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    gpgme_data_t inData = nullptr, outData = nullptr;
    gpgme_data_new_from_fd(&inData, in);
    gpgme_data_new_from_fd(&outData, out);
    gpgme_data_set_flag(inData, "io-buffer-size", "65536");
    gpgme_data_set_flag(outData, "io-buffer-size", "65536");
    const gpgme_error_t err = encrypt ? gpgme_op_encrypt(ctx, nullptr, gpgme_encrypt_flags_t(GPGME_ENCRYPT_SYMMETRIC | GPGME_ENCRYPT_NO_COMPRESS),
                                                         inData, outData)
                                      : gpgme_op_decrypt(ctx, inData, outData);
    const bool synced = ::fsync(out) == 0;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    gpgme_data_release(inData);
    gpgme_data_release(outData);
    gpgme_release(ctx);
    ::close(in);
    ::close(out);
    QProcess::execute(QStringLiteral("gpgconf"),
                      {QStringLiteral("--homedir"), home.path(), QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
    QFile::remove(to);
    if (err || !synced) {
        error = QString::fromUtf8(gpgme_strerror(err));
        return -1;
    }
    return ms;
}

void syncFile(const QString &path, bool &synced)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
}

// libzip alone: the file as the one stored entry of a new zip encrypted with
// AES-256 (WinZip AES: counter mode, HMAC-SHA1, the key from PBKDF2 as the
// format fixes it), the zip synced. Returns the milliseconds, or -1.
double zipAesWrite(const QString &from, const QString &to, const QByteArray &passphrase, QString &error)
{
    QElapsedTimer t;
    t.start();
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(to).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        error = QStringLiteral("zip_open: %1").arg(code);
        return -1;
    }
    zip_source_t *source = zip_source_file(zip, QFile::encodeName(from).constData(), 0, -1);
    const zip_int64_t index = source ? zip_file_add(zip, "kopia.zip", source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0
        || zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_AES_256, passphrase.constData()) != 0
        || zip_close(zip) != 0) {
        if (source && index < 0)
            zip_source_free(source);
        error = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        return -1;
    }
    bool synced = false;
    syncFile(to, synced);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!synced) {
        error = QStringLiteral("fsync of the zip failed");
        return -1;
    }
    return ms;
}

// libzip alone: the one entry of that zip decrypted into a file (its HMAC
// checked at the end), in pieces of 64 KiB, the file synced. Returns the
// milliseconds, or -1.
double zipAesRead(const QString &from, const QString &to, const QByteArray &passphrase, QString &error)
{
    QElapsedTimer t;
    t.start();
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(from).constData(), ZIP_RDONLY, &code);
    if (!zip) {
        error = QStringLiteral("zip_open: %1").arg(code);
        return -1;
    }
    zip_file_t *entry = zip_fopen_index_encrypted(zip, 0, 0, passphrase.constData());
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = entry && out >= 0;
    if (!entry)
        error = QString::fromUtf8(zip_strerror(zip));
    std::vector<char> piece(size_t(64) << 10);
    while (ok) {
        const zip_int64_t n = zip_fread(entry, piece.data(), piece.size());
        if (n == 0)
            break;
        if (n < 0) {
            error = QString::fromUtf8(zip_file_strerror(entry));
            ok = false;
        } else if (::write(out, piece.data(), size_t(n)) != n) {
            error = QStringLiteral("write failed");
            ok = false;
        }
    }
    if (entry && zip_fclose(entry) != 0 && ok) {
        error = QStringLiteral("the entry did not close cleanly");
        ok = false;
    }
    zip_discard(zip);
    if (ok && ::fsync(out) != 0) {
        error = QStringLiteral("fsync failed");
        ok = false;
    }
    if (out >= 0)
        ::close(out);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return ok ? ms : -1;
}

// True when the two files hold the same bytes (read outside any timing).
bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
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
    std::vector<double> ratios; // against the floor of the same round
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
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    const int items = 1000;
    const int photoBytes = 1 << 20;
    const QByteArray passphrase = QByteArrayLiteral("hasło kopii do pomiaru 2026");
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

    std::vector<double> floors, unzips, floorPlain, floorSealed, floorRestore, keyMs, engineIn, engineOut;
    std::vector<double> zipIn, zipOut;
    Figure plain, sealed, restored, sealedByEngine, restoredByEngine;
    // Each engine alone against the floors beside it.
    Figure gpgmeWrite, gpgmeRead, libzipWrite, libzipRead;
    Phases plainPhases, sealedPhases, restorePhases;
    const QString copy = root.filePath(QStringLiteral("cp"));
    const QString archive = root.filePath(QStringLiteral("kopia.zip"));
    const QString encrypted = root.filePath(QStringLiteral("kopia.zip.gpg"));
    const QString empty = root.filePath(QStringLiteral("pusty"));
    QFile(empty).open(QIODevice::WriteOnly);
    const auto durableCopy = [&] {
        warm(dataDir);
        settle(root.path());
        const double ms = timeCp(dataDir, copy, true);
        QDir(copy).removeRecursively();
        settle(root.path());
        floors.push_back(ms);
        return ms;
    };
    const auto unzipFloor = [&] {
        warm(root.path());
        settle(root.path());
        QElapsedTimer t;
        t.start();
        QProcess::execute(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), copy});
        QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), copy});
        const double ms = double(t.nsecsElapsed()) / 1e6;
        QDir(copy).removeRecursively();
        settle(root.path());
        unzips.push_back(ms);
        return ms;
    };
    for (int r = 0; r < rounds; ++r) {
        const double floorA = durableCopy();
        backup::Control plainControl;
        plainControl.phaseDone = plainPhases.start();
        QElapsedTimer t;
        t.start();
        try {
            backup::createBackup(dataDir, archive, plainControl);
        } catch (const nalu::Error &error) {
            say(QStringLiteral("backup failed: ") + error.message());
            return 1;
        }
        const double plainMs = double(t.nsecsElapsed()) / 1e6;
        const double floorB = durableCopy();
        floorPlain.push_back((floorA + floorB) / 2);
        plain.add(plainMs, floorPlain.back());

        // The engine alone on the plain archive just written.
        QString engineError;
        warm(root.path());
        settle(root.path());
        const double engineInMs = engineAlone(true, archive, root.filePath(QStringLiteral("silnik.gpg")), passphrase,
                                              engineError);
        settle(root.path());
        if (engineInMs < 0) {
            say(QStringLiteral("engine alone failed: ") + engineError);
            return 1;
        }
        engineIn.push_back(engineInMs);

        // The other format, on the same plain archive.
        const QString aesZip = root.filePath(QStringLiteral("silnik-aes.zip"));
        warm(root.path());
        settle(root.path());
        const double zipInMs = zipAesWrite(archive, aesZip, passphrase, engineError);
        settle(root.path());
        if (zipInMs < 0) {
            say(QStringLiteral("libzip alone failed: ") + engineError);
            return 1;
        }
        zipIn.push_back(zipInMs);

        backup::Control sealedControl;
        sealedControl.phaseDone = sealedPhases.start();
        warm(dataDir);
        t.restart();
        try {
            backup::createEncryptedBackup(dataDir, encrypted, passphrase, sealedControl);
        } catch (const nalu::Error &error) {
            say(QStringLiteral("encrypted backup failed: ") + error.message());
            return 1;
        }
        const double sealedMs = double(t.nsecsElapsed()) / 1e6;
        const double floorC = durableCopy();
        floorSealed.push_back((floorB + floorC) / 2);
        sealed.add(sealedMs, floorSealed.back());
        sealedByEngine.add(sealedMs, engineInMs);
        gpgmeWrite.add(engineInMs, floorSealed.back());
        libzipWrite.add(zipInMs, floorSealed.back());

        // The fixed cost: key derivation and the engine's start, on no data.
        const QString emptySealed = root.filePath(QStringLiteral("pusty.gpg"));
        t.restart();
        try {
            backup::encryptFile(empty, emptySealed, passphrase);
        } catch (const nalu::Error &error) {
            say(QStringLiteral("encrypting an empty file failed: ") + error.message());
            return 1;
        }
        keyMs.push_back(double(t.nsecsElapsed()) / 1e6);
        QFile::remove(emptySealed);

        const double unzipA = unzipFloor();
        warm(root.path());
        settle(root.path());
        const double engineOutMs = engineAlone(false, encrypted, root.filePath(QStringLiteral("silnik.zip")),
                                               passphrase, engineError);
        settle(root.path());
        if (engineOutMs < 0) {
            say(QStringLiteral("engine alone failed: ") + engineError);
            return 1;
        }
        engineOut.push_back(engineOutMs);
        const QString aesBack = root.filePath(QStringLiteral("silnik-aes.out"));
        warm(root.path());
        settle(root.path());
        const double zipOutMs = zipAesRead(aesZip, aesBack, passphrase, engineError);
        settle(root.path());
        if (zipOutMs < 0 || !sameBytes(aesBack, archive)) {
            say(QStringLiteral("libzip alone did not give the archive back: ") + engineError);
            return 1;
        }
        zipOut.push_back(zipOutMs);
        QFile::remove(aesBack);
        QFile::remove(aesZip);
        settle(root.path());
        warm(root.path());
        settle(root.path());
        backup::Control restoreControl;
        restoreControl.phaseDone = restorePhases.start();
        t.restart();
        QString previousDir;
        try {
            const backup::CheckedCopy c = backup::unpackEncrypted(encrypted, dataDir, passphrase, restoreControl);
            previousDir = backup::swapIn(c.stagingDir, dataDir, QDateTime::currentDateTime());
        } catch (const nalu::Error &error) {
            say(QStringLiteral("restore failed: ") + error.message());
            return 1;
        }
        const double restoreMs = double(t.nsecsElapsed()) / 1e6;
        restorePhases.ms[QStringLiteral("swap")].push_back(double(restorePhases.clock.nsecsElapsed()) / 1e6);
        if (!restorePhases.order.contains(QStringLiteral("swap")))
            restorePhases.order << QStringLiteral("swap");
        QDir(previousDir).removeRecursively();
        settle(root.path());
        const double unzipB = unzipFloor();
        floorRestore.push_back((unzipA + unzipB) / 2);
        restored.add(restoreMs, floorRestore.back());
        restoredByEngine.add(restoreMs, engineOutMs);
        gpgmeRead.add(engineOutMs, floorRestore.back());
        libzipRead.add(zipOutMs, floorRestore.back());
        QFile::remove(archive);
        QFile::remove(encrypted);
        settle(root.path());

        say(QStringLiteral("round %1: cp+sync %2, backup %3 (%4×), cp+sync %5, engine alone %15, libzip %17, encrypted %6 (%7×), "
                           "cp+sync %8, key %9; unzip+sync %10, engine alone %16, libzip %18, restore %11 (%12×), unzip+sync %13; "
                           "load %14")
                .arg(r + 1)
                .arg(floorA, 0, 'f', 0)
                .arg(plainMs, 0, 'f', 0)
                .arg(plain.ratios.back(), 0, 'f', 2)
                .arg(floorB, 0, 'f', 0)
                .arg(sealedMs, 0, 'f', 0)
                .arg(sealed.ratios.back(), 0, 'f', 2)
                .arg(floorC, 0, 'f', 0)
                .arg(keyMs.back(), 0, 'f', 0)
                .arg(unzipA, 0, 'f', 0)
                .arg(restoreMs, 0, 'f', 0)
                .arg(restored.ratios.back(), 0, 'f', 2)
                .arg(unzipB, 0, 'f', 0)
                .arg(loadAverage())
                .arg(engineInMs, 0, 'f', 0)
                .arg(engineOutMs, 0, 'f', 0)
                .arg(zipInMs, 0, 'f', 0)
                .arg(zipOutMs, 0, 'f', 0));
    }
    const double plainRatio = median(plain.ratios);
    const double sealedRatio = median(sealed.ratios);
    const double restoreRatio = median(restored.ratios);
    std::printf("%s, %d rounds, page cache warm; load average before %s, after %s\n\n", qPrintable(started), rounds,
                qPrintable(loadBefore), qPrintable(loadAverage()));
    std::printf("| Figure | Median | Floor beside it (median) | Paired ratio: median | min–max | Goal |\n"
                "|---|---|---|---|---|---|\n");
    std::printf("| backup, %d items, %.0f MB | %.0f ms | `cp -r` + `sync -f` %.0f ms | %.2f× | %.2f–%.2f× | ≤ 1.3× %s |\n",
                items, double(items) * photoBytes / 1e6, median(plain.ms), median(floorPlain), plainRatio,
                lowest(plain.ratios), highest(plain.ratios), plainRatio <= 1.3 ? "met" : "missed");
    std::printf("| encrypted backup | %.0f ms | `cp -r` + `sync -f` %.0f ms | %.2f× | %.2f–%.2f× | ≤ 1.3× %s |\n",
                median(sealed.ms), median(floorSealed), sealedRatio, lowest(sealed.ratios), highest(sealed.ratios),
                sealedRatio <= 1.3 ? "met" : "missed");
    std::printf("| restore of the encrypted copy | %.0f ms | `unzip` + `sync -f` %.0f ms | %.2f× | %.2f–%.2f× | ≤ 1.5× %s |\n",
                median(restored.ms), median(floorRestore), restoreRatio, lowest(restored.ratios),
                highest(restored.ratios), restoreRatio <= 1.5 ? "met" : "missed");
    std::printf("| encrypted backup, against the engine alone | %.0f ms | GPGME file → file + `fsync` %.0f ms | %.2f× | "
                "%.2f–%.2f× | — |\n",
                median(sealedByEngine.ms), median(engineIn), median(sealedByEngine.ratios),
                lowest(sealedByEngine.ratios), highest(sealedByEngine.ratios));
    std::printf("| restore, against the engine alone | %.0f ms | GPGME file → file + `fsync` %.0f ms | %.2f× | "
                "%.2f–%.2f× | — |\n",
                median(restoredByEngine.ms), median(engineOut), median(restoredByEngine.ratios),
                lowest(restoredByEngine.ratios), highest(restoredByEngine.ratios));
    const auto engineRow = [](const char *what, const Figure &f, const char *floorName,
                              const std::vector<double> &floor) {
        std::printf("| %s | %.0f ms | %s %.0f ms | %.2f× | %.2f–%.2f× | — |\n", what, median(f.ms), floorName,
                    median(floor), median(f.ratios), lowest(f.ratios), highest(f.ratios));
    };
    engineRow("engine alone: GPGME, OpenPGP AES-256, file → file + `fsync`", gpgmeWrite, "`cp -r` + `sync -f`",
              floorSealed);
    engineRow("engine alone: libzip, AES-256 zip of one stored entry, file → zip + `fsync`", libzipWrite,
              "`cp -r` + `sync -f`", floorSealed);
    engineRow("engine alone: GPGME decrypting into a file + `fsync`", gpgmeRead, "`unzip` + `sync -f`", floorRestore);
    engineRow("engine alone: libzip reading the entry back into a file + `fsync`", libzipRead, "`unzip` + `sync -f`",
              floorRestore);
    std::printf("| key derivation and engine start (empty file) | %.0f ms | — | — | %.0f–%.0f ms | — |\n\n",
                median(keyMs), lowest(keyMs), highest(keyMs));
    std::printf("steps, median ms: backup: %s; encrypted backup: %s; restore: %s\n", qPrintable(plainPhases.text()),
                qPrintable(sealedPhases.text()), qPrintable(restorePhases.text()));
    std::printf("samples ms: cp+sync %s; unzip+sync %s; engine alone %s / %s; libzip alone %s / %s; backup %s; encrypted %s; restore %s\n",
                qPrintable(samples(floors, 0)), qPrintable(samples(unzips, 0)), qPrintable(samples(engineIn, 0)),
                qPrintable(samples(engineOut, 0)), qPrintable(samples(zipIn, 0)), qPrintable(samples(zipOut, 0)),
                qPrintable(samples(plain.ms, 0)), qPrintable(samples(sealed.ms, 0)),
                qPrintable(samples(restored.ms, 0)));
    return 0;
}
