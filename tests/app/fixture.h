#pragma once

// Shared set-up for the main window's tests: a private home, a database seeded
// with items before the window starts, and lookups into the real window.

#include "app/form1.h"
#include "storage/database.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <memory>

struct SeedItem {
    QString nazwa;
    QString serial;
    int rodzajId = 0;
};

// Creates ~/nalu/nalu_zaro.db with the seed kinds and the given items, through a
// connection of its own that is closed again before the window opens.
inline bool seedDatabase(const testsupport::TempHome &home, const QList<SeedItem> &items,
                         const QStringList &extraKinds = {})
{
    if (!QDir().mkpath(home.fotoDir()))
        return false;
    bool ok = true;
    {
        QSqlDatabase seed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        ok = CreateDatabase(seed, home.dbPath()) && seed.open();
        QSqlQuery q(seed);
        for (const QString &kind : extraKinds) {
            q.prepare(QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES (?)"));
            q.addBindValue(kind);
            ok = ok && q.exec();
        }
        for (const SeedItem &item : items) {
            q.prepare(QStringLiteral("INSERT INTO inw_data (nazwa, numer_ident, rodzaj_id, marka) VALUES (?, ?, ?, ?)"));
            q.addBindValue(item.nazwa);
            q.addBindValue(item.serial);
            q.addBindValue(item.rodzajId);
            q.addBindValue(QStringLiteral("marka ") + item.nazwa);
            ok = ok && q.exec();
        }
        seed.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    // The seeding is not what the tests look at in the log.
    QFile::remove(home.logPath());
    return ok;
}

template <typename T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

inline QVariant dbValue(const QString &sql)
{
    QSqlQuery q(db::readConnection());
    if (!q.exec(sql) || !q.next())
        return QVariant(QStringLiteral("<error>"));
    return q.value(0);
}
