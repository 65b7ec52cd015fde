#pragma once

// A private home with a new database (the seed kinds, ids 1..31 with gaps) and
// the reading connection open, as the main window leaves it when the kinds
// window is opened.

#include "storage/database.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QMap>
#include <QSqlQuery>
#include <QTest>
#include <memory>

class FreshDatabase {
public:
    FreshDatabase() { ok = testsupport::openDatabase(home); }
    ~FreshDatabase() { db::removeConnections(); }

    testsupport::TempHome home;
    bool ok = false;
};

// Runs a statement on the reading connection; false (with a warning) on failure.
inline bool run(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db::readConnection());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(db::errorText(q)));
        return false;
    }
    return true;
}

// Every stored kind, id → name, as the database holds it now.
inline QMap<int, QString> storedKinds()
{
    QMap<int, QString> kinds;
    QSqlQuery q(db::readConnection());
    if (!q.exec(QStringLiteral("SELECT id, nazwa FROM inw_rodzaj ORDER BY id")))
        return {{-1, db::errorText(q)}};
    while (q.next())
        kinds.insert(q.value(0).toInt(), q.value(1).toString());
    return kinds;
}

using testsupport::child;

// Nothing of a test may outlive it: no window left open, no answer left unused.
inline void checkNothingLeft()
{
    const bool allAnswered = testsupport::ModalAnswerer::allDone();
    testsupport::ModalAnswerer::reset();
    const QStringList open = testsupport::visibleTopLevels();
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    QVERIFY2(allAnswered, "an expected modal window never appeared");
    QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char(','))));
}
