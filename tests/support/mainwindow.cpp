/*
 * Drives the main window through a test case: init() makes the home, the test calls startWindow(),
 * and cleanup() takes both down. triggerAction(), listedIds() and moveTo() first let pending
 * details finish through settled(), while stored() and tables() bypass the window and query the
 * database.
 */
#include "tests/support/mainwindow.h"
#include "items/itemlistmodel.h"
#include "storage/database.h"
#include "widgets/datagrid/datagrid.h"

#include <QSqlQuery>

namespace testsupport {

namespace {

// A keystroke in the search box leaves the details panel, the photos and the
// status bar for right after the list's paint: the event loop turns until
// the window has shown them.
void settled(const TForm1 *form)
{
    // Running out of time only warns, so the caller still carries on with its step.
    if (form && form->detailsPending() && !waitFor([form] { return !form->detailsPending(); }))
        qWarning("the details panel still waits for the list's paint");
}

} // namespace

bool MainWindowFixture::startWindow()
{
    form = std::make_unique<TForm1>();
    if (!form->FormCreate())
        return false;
    form->show();
    return QTest::qWaitForWindowExposed(form.get());
}

bool MainWindowFixture::triggerAction(const char *name) const
{
    settled(form.get());
    QAction *found = action(name);
    if (!found) {
        qWarning("the main window has no action named %s", name);
        return false;
    }
    if (!found->isEnabled()) {
        qWarning("the action %s (\"%s\") is disabled", name, qPrintable(found->text()));
        return false;
    }
    found->trigger();
    return true;
}

QList<qint64> MainWindowFixture::listedIds() const
{
    settled(form.get());
    QList<qint64> ids;
    for (int r = 0; r < form->listModel()->rowCount(); ++r)
        ids << form->listModel()->idAt(r);
    return ids;
}

void MainWindowFixture::moveTo(qint64 id) const
{
    settled(form.get());
    form->grid()->setCurrentSourceRow(form->listModel()->rowOfId(id));
}

void MainWindowFixture::switchEditing(bool on) const
{
    // A click toggles, so clicking a switch that is already right would undo it.
    if (editSwitch()->isChecked() != on)
        QTest::mouseClick(editSwitch(), Qt::LeftButton);
    // A failed QCOMPARE returns from this function only; the calling test keeps running.
    QCOMPARE(editSwitch()->isChecked(), on);
}

QString MainWindowFixture::stored(qint64 id, const QString &column)
{
    QSqlQuery q(db::readConnection());
    q.setForwardOnly(true);
    // A placeholder can stand only for a value, so the column name is spliced in. A failed query
    // also gives "<missing>", whereas a stored NULL reads as an empty string.
    q.prepare(QStringLiteral("SELECT %1 FROM inw_data WHERE id = ?").arg(column));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return QStringLiteral("<missing>");
    return q.value(0).toString();
}

QStringList MainWindowFixture::tables()
{
    QStringList rows;
    QSqlQuery q(db::readConnection());
    if (q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
        while (q.next())
            rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
    }
    return rows;
}

void MainWindowFixture::init()
{
    home = std::make_unique<TempHome>();
}

void MainWindowFixture::cleanup()
{
    ModalAnswerer::reset();
    // The window goes before the connections it may still have queries on, and the home that holds
    // the database file goes last.
    form.reset();
    db::removeConnections();
    QVERIFY2(visibleTopLevels().isEmpty(), qPrintable(visibleTopLevels().join(QLatin1Char(','))));
    home.reset();
}

} // namespace testsupport
