#pragma once

// Test data for backups, and reading a data folder back exactly: every row of
// every table, value by value with its storage class, and every regular file
// under the data folder.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <sqlite3.h>
#include <sys/stat.h>

namespace backuptest {

// Bytes that look random and do not compress, the same for the same seed.
inline QByteArray bytesOf(int seed, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

// Writes data to path, making its folders.
inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of the tables the program keeps, byte for byte, in rowid order.
inline QByteArray dumpDatabase(const QString &path)
{
    QByteArray out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    for (const char *table : {"inw_data", "inw_images", "inw_rodzaj", "inw_wlasnosc", "inw_dokumenty", "sqlite_sequence"}) {
        out += "table ";
        out += table;
        out += '\n';
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = QByteArray("SELECT * FROM ") + table + " ORDER BY rowid";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
            out += "missing\n";
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const int type = sqlite3_column_type(st, c);
                out += QByteArray::number(type) + ':';
                const void *blob = sqlite3_column_blob(st, c);
                const int bytes = sqlite3_column_bytes(st, c);
                out += QByteArray::number(bytes) + ':';
                if (blob)
                    out += QByteArray(static_cast<const char *>(blob), bytes);
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Every regular file under root (links and other kinds are named, not read).
inline QMap<QString, QByteArray> filesUnder(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        struct stat st;
        if (lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            QFile f(path);
            files.insert(rel, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
        } else if (!S_ISDIR(st.st_mode)) {
            files.insert(rel, "<not a regular file>");
        }
    }
    return files;
}

} // namespace backuptest
