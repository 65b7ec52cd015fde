#pragma once

// A small data folder for the encrypted and automatic copies: items, photos
// and a document, with bytes that are easy to look for in a copy.

#include "storage/ownership.h"
#include "tests/backup/backupfixture.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testhome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <sqlite3.h>

namespace backuptest {

// Three items named "Rower-Tajny-<n>", a photo each, and one receipt.
inline bool makeSmallData(const testsupport::TempHome &home)
{
    if (!testsupport::makeDatabase(home))
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(home.dbPath()).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = true;
    for (const QString &statement : db::ownership::creationStatements())
        ok = ok && sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 1; i <= 3; ++i) {
        const QByteArray sql = QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident) VALUES ('Rower-Tajny-%1', "
                                              "'SN-ZAZOLC-%1'); INSERT INTO inw_images (data_id, filename, image_order) "
                                              "VALUES (%1, 'zdjęcie %1.jpg', 1);")
                                   .arg(i)
                                   .toUtf8();
        ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        ok = ok && writeFile(QStringLiteral("%1/%2/zdjęcie %2.jpg").arg(home.fotoDir()).arg(i), bytesOf(i, 50000 * i));
    }
    ok = ok && sqlite3_exec(db, "INSERT INTO inw_dokumenty (data_id, filename) VALUES (1, 'paragon.pdf')", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && writeFile(home.dataDir() + QStringLiteral("/dok/1/paragon.pdf"), bytesOf(77, 3000));
    sqlite3_close(db);
    return ok;
}

// What restore must bring back: every row and every file under foto/ and dok/.
struct Snapshot {
    QByteArray rows;
    QMap<QString, QByteArray> foto;
    QMap<QString, QByteArray> dok;
    bool operator==(const Snapshot &o) const { return rows == o.rows && foto == o.foto && dok == o.dok; }
};

inline Snapshot snapshotOf(const QString &dataDir)
{
    return {dumpDatabase(QDir(dataDir).filePath(QStringLiteral("nalu_zaro.db"))),
            filesUnder(dataDir + QStringLiteral("/foto")), filesUnder(dataDir + QStringLiteral("/dok"))};
}

// Runs gpg as a user would, in a GnuPG home of its own, with the passphrase
// on its standard input (never on its command line).
inline QByteArray gpgDecrypt(const QString &path, const QByteArray &passphrase, int *exitCode)
{
    QTemporaryDir gnupg;
    QProcess gpg;
    gpg.start(QStringLiteral("gpg"), {QStringLiteral("--homedir"), gnupg.path(), QStringLiteral("--batch"), QStringLiteral("--pinentry-mode"), QStringLiteral("loopback"), QStringLiteral("--passphrase-fd"), QStringLiteral("0"), QStringLiteral("--decrypt"), path});
    gpg.waitForStarted();
    gpg.write(passphrase + '\n');
    gpg.closeWriteChannel();
    gpg.waitForFinished(120000);
    *exitCode = gpg.exitStatus() == QProcess::NormalExit ? gpg.exitCode() : -1;
    QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), gnupg.path(), QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
    return gpg.readAllStandardOutput();
}

} // namespace backuptest
