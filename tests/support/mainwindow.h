#pragma once

// The real main window on a private home. A test class derives from it beside
// QObject (QObject first) and gets the home, the window and the lookups every
// window test uses.

#include "app/form1.h"
#include "tests/support/testdatabase.h"
#include "tests/support/testsupport.h"
#include "widgets/toggleswitch.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace testsupport {

class MainWindowFixture {
public:
    std::unique_ptr<TempHome> home;
    std::unique_ptr<TForm1> form;

    // Opens the window as main() does (FormCreate) and waits until it is shown.
    bool startWindow()
    {
        form = std::make_unique<TForm1>();
        if (!form->FormCreate())
            return false;
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }

    QPlainTextEdit *memo(int n) const { return form->findChild<QPlainTextEdit *>(QStringLiteral("Memo%1").arg(n)); }
    QLineEdit *edit(int n) const { return form->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(n)); }
    QPushButton *button(const char *name) const { return child<QPushButton>(form.get(), name); }
    ToggleSwitch *editSwitch() const { return child<ToggleSwitch>(form.get(), "ECSwitch1"); }
    QAction *action(const char *name) const { return form->findChild<QAction *>(QString::fromLatin1(name)); }

    // Runs the window's action `name` as its menu item or shortcut does. A
    // disabled action would do nothing without a word, and a missing one would
    // crash the test: both are refused here with the reason in the output, so
    // write QVERIFY(triggerAction("…")).
    bool triggerAction(const char *name) const
    {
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
};

} // namespace testsupport
