#pragma once

// The one way the tests make a database: the program's own creation (schema
// and seed kinds) at the usual place in a test home, then the kinds, items and
// photo records a test asks for, written with plain SQL.

#include "storage/database.h"
#include "tests/support/testhome.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSqlQuery>
#include <QVariant>
#include <QStringList>
#include <QVariantMap>

namespace testsupport {

// An item of inw_data: what is left unset (a null text, a zero) keeps the
// column's default.
struct TestItem {
    QString nazwa{};
    QString serial{}; // numer_ident
    qint64 rodzajId = 0;
    qint64 id = 0;         // 0: the next id the table gives
    QVariantMap columns{}; // any other column of inw_data, by name
};

struct TestPhoto {
    qint64 item = 0;
    QString filename{};
    int slot = 1; // image_order
};

struct TestData {
    QList<TestItem> items;
    QStringList kinds;       // added after the seed kinds
    QList<TestPhoto> photos; // records only: the files are the test's business
};

namespace detail {

inline bool insertAll(QSqlDatabase connection, const TestData &data)
{
    QSqlQuery q(connection);
    for (const QString &kind : data.kinds) {
        q.prepare(QStringLiteral("INSERT INTO inw_rodzaj (nazwa) VALUES (?)"));
        q.addBindValue(kind);
        if (!q.exec())
            return false;
    }
    for (const TestItem &item : data.items) {
        // Only what the item sets: every other column keeps its default.
        QVariantMap row;
        if (item.id > 0)
            row.insert(QStringLiteral("id"), item.id);
        if (!item.nazwa.isNull())
            row.insert(QStringLiteral("nazwa"), item.nazwa);
        if (!item.serial.isNull())
            row.insert(QStringLiteral("numer_ident"), item.serial);
        if (item.rodzajId != 0)
            row.insert(QStringLiteral("rodzaj_id"), item.rodzajId);
        for (auto it = item.columns.cbegin(); it != item.columns.cend(); ++it)
            row.insert(it.key(), it.value());
        if (row.isEmpty()) {
            if (!q.exec(QStringLiteral("INSERT INTO inw_data DEFAULT VALUES")))
                return false;
            continue;
        }
        const QString marks = QStringLiteral("?,").repeated(int(row.size())).chopped(1);
        q.prepare(QStringLiteral("INSERT INTO inw_data (%1) VALUES (%2)").arg(row.keys().join(QLatin1Char(',')), marks));
        for (const QVariant &v : std::as_const(row))
            q.addBindValue(v);
        if (!q.exec())
            return false;
    }
    for (const TestPhoto &photo : data.photos) {
        q.prepare(QStringLiteral("INSERT INTO inw_images (data_id, filename, image_order) VALUES (?, ?, ?)"));
        q.addBindValue(photo.item);
        q.addBindValue(photo.filename);
        q.addBindValue(photo.slot);
        if (!q.exec())
            return false;
    }
    return true;
}

} // namespace detail

// What the test does with the database once it is made.
enum class Then {
    Close,       // left closed for the program (or a second process) to open
                 // as it would on a user's disk; the creation's log line is
                 // removed, as the window tests look at the start-up's lines
    OpenForTest, // the program's connections pointed at it, the reading one
                 // open, as the main window leaves them, for tests without it
};

// Creates <home>/nalu/nalu_zaro.db, by the program's own creation, with the
// photo folder beside it, and writes data into it through a connection of its
// own.
inline bool makeDatabase(const TempHome &home, const TestData &data = {}, Then then = Then::Close)
{
    if (!QDir().mkpath(home.fotoDir()))
        return false;
    const QString name = QStringLiteral("testdatabase");
    bool ok = true;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        ok = CreateDatabase(connection, home.dbPath()) && connection.open() && detail::insertAll(connection, data);
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (then == Then::Close) {
        QFile::remove(home.logPath());
    } else {
        db::configure(home.dbPath());
        db::openRead();
    }
    return ok;
}

// The usual database of a test without the main window.
inline bool openDatabase(const TempHome &home, const TestData &data = {})
{
    return makeDatabase(home, data, Then::OpenForTest);
}

// The database of the tests that start the main window: the seed kinds,
// extraKinds and the given items, each with the brand "marka <name>" (a
// second field for the details panel to show), and photo records; closed
// again before the window opens.
inline bool seedDatabase(const TempHome &home, QList<TestItem> items, const QStringList &extraKinds = {},
                         const QList<TestPhoto> &photos = {})
{
    for (TestItem &item : items) {
        if (!item.columns.contains(QStringLiteral("marka")))
            item.columns.insert(QStringLiteral("marka"), QStringLiteral("marka ") + item.nazwa);
    }
    return makeDatabase(home, {items, extraKinds, photos});
}

// The first value of the statement's first row, read through the program's
// reading connection; "<error>" when the statement fails or gives no row.
inline QVariant dbValue(const QString &sql)
{
    QSqlQuery q(db::readConnection());
    if (!q.exec(sql) || !q.next())
        return QVariant(QStringLiteral("<error>"));
    return q.value(0);
}

} // namespace testsupport
