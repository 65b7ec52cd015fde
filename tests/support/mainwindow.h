#pragma once

// The real main window on a private home. A test class derives from it (it is
// the test's QObject) and gets the home, the window, the init()/cleanup() pair
// every window test runs, and the lookups and steps the window tests share.

#include "app/form1.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"
#include "widgets/toggleswitch.h"

#include <QAction>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace testsupport {

class MainWindowFixture : public QObject {
    Q_OBJECT

public:
    std::unique_ptr<TempHome> home;
    std::unique_ptr<TForm1> form;

    // Opens the window as main() does (FormCreate) and waits until it is shown.
    bool startWindow();

    QPlainTextEdit *memo(int n) const { return form->findChild<QPlainTextEdit *>(QStringLiteral("Memo%1").arg(n)); }
    QLineEdit *edit(int n) const { return form->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(n)); }
    QPushButton *button(const char *name) const { return child<QPushButton>(form.get(), name); }
    ToggleSwitch *editSwitch() const { return child<ToggleSwitch>(form.get(), "ECSwitch1"); }
    QAction *action(const char *name) const { return form->findChild<QAction *>(QString::fromLatin1(name)); }

    // Runs the window's action `name` as its menu item or shortcut does. A
    // disabled action would do nothing without a word, and a missing one would
    // crash the test: both are refused here with the reason in the output, so
    // write QVERIFY(triggerAction("…")).
    bool triggerAction(const char *name) const;

    // The ids of the list's rows, in its order.
    QList<qint64> listedIds() const;
    // Puts the grid's cursor on the item's row, as a click on it does.
    void moveTo(qint64 id) const;
    // Turns editing on or off with a click on its switch, when it is not so
    // already; fails the test when the switch does not follow.
    void switchEditing(bool on) const;

    // The item's column as stored, as text; "<missing>" when no row has the id.
    static QString stored(qint64 id, const QString &column);
    // Every table of the database, as "name|CREATE statement", by name.
    static QStringList tables();

protected slots:
    // A fresh home for every case; after it, no answer left queued, the
    // window and every connection gone, and no window left open.
    void init();
    void cleanup();
};

} // namespace testsupport
