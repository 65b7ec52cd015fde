#pragma once

// What the main window's tests share beyond the fixture layer: items seeded
// before the window starts, and plain reads of the database.

#include "tests/support/mainwindow.h"
#include "tests/support/pictures/pictures.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <memory>

using testsupport::child;
using SeedItem = testsupport::TestItem;

// The database with the seed kinds, extraKinds and the given items, each with
// the brand "marka <name>" (a second field for the details panel to show),
// and photo records; closed again before the window opens.
inline bool seedDatabase(const testsupport::TempHome &home, QList<SeedItem> items,
                         const QStringList &extraKinds = {}, const QList<testsupport::TestPhoto> &photos = {})
{
    for (SeedItem &item : items) {
        if (!item.columns.contains(QStringLiteral("marka")))
            item.columns.insert(QStringLiteral("marka"), QStringLiteral("marka ") + item.nazwa);
    }
    return testsupport::makeDatabase(home, {items, extraKinds, photos});
}

inline QVariant dbValue(const QString &sql)
{
    QSqlQuery q(db::readConnection());
    if (!q.exec(sql) || !q.next())
        return QVariant(QStringLiteral("<error>"));
    return q.value(0);
}
