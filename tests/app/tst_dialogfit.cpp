/*
 * The executable plays two parts, and main() picks one by whether NALU_FIT_WINDOW is set. Without
 * it, Qt Test runs one row per window and scale, and each row seeds a home, describes the screen
 * in a JSON file and starts this same executable with the variable set. With it, runChild() opens
 * the named window, the checks add what they find to the shared faults() list, and that list goes
 * to standard output. The exit code is 0 for no fault, 1 for faults and 2 when the main window
 * could not be opened.
 */
#include "fixture.h"

#include "app/form1.h"
#include "photos/imageshow.h"
#include "ui/language.h"
#include "ui/screenfit.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTextStream>
#include <QTimer>

using testsupport::ModalAnswerer;
using testsupport::TempHome;

// Every window of the program, opened as the user opens it, on a 1366 × 768
// screen at 125, 150 and 200 %: each case runs in a child process started with
// QT_SCALE_FACTOR and a headless screen of that size, which opens one window
// and checks that the window and every button in it (scrolled to where a
// scroll area holds it) lie inside the screen's available area.

namespace {

const char *const kWindowVariable = "NALU_FIT_WINDOW";

// What the child found wrong, one line per fault.
QStringList &faults()
{
    static QStringList list;
    return list;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Climbs from the parent and stops at the window, so the nearest enclosing scroll area wins; null
// means the button must be visible without scrolling.
QScrollArea *scrollAreaAround(QWidget *w, QWidget *window)
{
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(p))
            return scroll;
    }
    return nullptr;
}

void checkWindow(QWidget *window, const QString &what)
{
    QTest::qWait(50);
    QApplication::processEvents();
    // Geometry is in device-independent pixels, so a larger scale leaves less room: 1366 × 768 at
    // scale 2 is an area of 683 × 384.
    const QRect area = window->screen()->availableGeometry();
    if (!area.contains(window->frameGeometry()))
        faults() << QStringLiteral("%1: window %2 outside %3").arg(what, describe(window->frameGeometry()), describe(area));
    int buttons = 0;
    // The search is recursive and also finds buttons of dialogs parented to this window, hence the
    // window() test; buttons in hidden parts are left out too.
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        // A button of no size (an empty table's corner) is nothing to reach.
        if (!b->isVisibleTo(window) || b->window() != window || b->size().isEmpty())
            continue;
        ++buttons;
        if (QScrollArea *scroll = scrollAreaAround(b, window))
            scroll->ensureWidgetVisible(b, 0, 0);
        QApplication::processEvents();
        // The part of the button not cut off by the widgets around it.
        QRect shown = b->rect();
        // Each step moves the rectangle into the parent's coordinates and clips it to the parent.
        // A button 24 high at y 90 in a parent 100 high keeps the rows 90 to 99, a height of 10.
        for (QWidget *p = b; p != window; p = p->parentWidget()) {
            shown = shown.translated(p->pos()).intersected(p->parentWidget()->rect());
            if (shown.isEmpty())
                break;
        }
        const QRect onScreen(window->mapToGlobal(shown.topLeft()), shown.size());
        // The full height must show, but the width may be cut down to 16: a 200 × 24 button passes
        // when shown as 16 × 24 and fails as 15 × 24 or 200 × 23.
        const bool whole = shown.size() == b->size() || (shown.height() >= b->height() && shown.width() >= 16);
        if (shown.isEmpty() || !whole || !area.contains(onScreen)) {
            faults() << QStringLiteral("%1: button \"%2\" (%3) shown as %4 in %5")
                            .arg(what, b->text().isEmpty() ? b->objectName() : b->text(),
                                 QString::fromLatin1(b->metaObject()->className()), describe(onScreen), describe(area));
        }
    }
    // With no button the loop has checked nothing, and the window would pass unexamined.
    if (buttons == 0)
        faults() << QStringLiteral("%1: no button found").arg(what);
}

// Checks the next modal window and closes it; `then` runs in it first (a
// nested window).
void checkModal(const QString &what, std::function<void(QWidget *)> then = {})
{
    // Registered before the window opens, because the call that opens a modal window does not
    // return until it closes. The captures are by value since the handler runs after this function
    // has returned.
    ModalAnswerer::handle([what, then](QWidget *w) {
        checkWindow(w, what);
        if (then)
            then(w);
        // Closing waits for the next turn of the event loop, after the handler has returned; with
        // w as context the call is dropped if the window is gone by then.
        QTimer::singleShot(0, w, [w] { w->close(); });
    });
}

bool trigger(QWidget *in, const char *name)
{
    auto *action = in->findChild<QAction *>(QString::fromLatin1(name));
    // Triggering a disabled action does nothing, so it is reported here by name and not just as a
    // window that never came.
    if (!action || !action->isEnabled()) {
        faults() << QStringLiteral("no enabled action %1").arg(QString::fromLatin1(name));
        return false;
    }
    action->trigger();
    return true;
}

// The child: opens the window named in kWindowVariable as the program does.
int runChild(int argc, char *argv[])
{
    // Qt reads the scale factor and the platform from the environment when the application object
    // is made, which is why each scale needs its own process.
    QApplication app(argc, argv);
    nalu::speakPolish(app);
    nalu::keepWindowsOnScreen();
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);

    const QString which = qEnvironmentVariable(kWindowVariable);
    TForm1 form;
    if (!form.FormCreate())
        return 2;
    nalu::fitMainWindow(form);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 2;

    if (which == QLatin1String("main")) {
        checkWindow(&form, which);
    } else if (which == QLatin1String("viewer")) {
        TImageShowForm viewer;
        viewer.Init(1, 1, QStringLiteral("Rower"));
        checkModal(which);
        viewer.exec();
    } else {
        // The names must match those listed in everyButtonOnScreen_data(). "kinds" and "kind add"
        // share an action, since the second window is opened from the first.
        const struct {
            const char *window;
            const char *action;
        } opened[] = {
            {"add", "MenuItemDodaj"},
            {"about", "MenuItem4"},
            {"ownership", "actionOwnership"},
            {"card", "actionItemCard"},
            {"kinds", "MenuItem10"},
            {"kind add", "MenuItem10"},
            {"value", "actionValueSummary"},
            {"backup", "actionBackup"},
            {"restore", "actionRestore"},
            {"csv", "actionExportCsv"},
            {"import", "actionImport"},
            {"claim", "actionClaim"},
            {"labels", "actionLabels"},
            {"auto backup", "actionAutoBackup"},
        };
        const char *action = nullptr;
        for (const auto &o : opened) {
            if (which == QLatin1String(o.window))
                action = o.action;
        }
        if (!action) {
            faults() << QStringLiteral("unknown window %1").arg(which);
        } else if (which == QLatin1String("kind add")) {
            // The kinds window's "Dodaj" opens the add-kind dialog over it.
            ModalAnswerer::handle([which](QWidget *kinds) {
                // The inner handler must be in place before add->trigger(), which opens the second
                // window on top of this one.
                checkModal(which);
                if (auto *add = kinds->findChild<QAction *>(QStringLiteral("MenuItem1")))
                    add->trigger();
                else
                    faults() << QStringLiteral("no add action in the kinds window");
                QTimer::singleShot(0, kinds, [kinds] { kinds->close(); });
            });
            trigger(&form, action);
        } else {
            checkModal(which);
            trigger(&form, action);
        }
        if (!testsupport::waitFor([] { return ModalAnswerer::allDone(); }))
            faults() << QStringLiteral("%1: the window never came").arg(which);
    }
    QTextStream out(stdout);
    for (const QString &f : faults())
        out << "FAULT " << f << '\n';
    out.flush();
    return faults().isEmpty() ? 0 : 1;
}

} // namespace

class TestDialogFit : public QObject {
    Q_OBJECT

private slots:
    void everyButtonOnScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("scale");
        const char *windows[] = {"main", "add", "viewer", "about", "ownership", "card", "kinds", "kind add",
                                 "value", "backup", "restore", "csv", "import", "claim", "labels", "auto backup"};
        for (const char *w : windows) {
            for (const char *scale : {"1.25", "1.5", "2"})
                QTest::addRow("%s at %s", w, scale) << QString::fromLatin1(w) << QString::fromLatin1(scale);
        }
    }

    void everyButtonOnScreen()
    {
        QFETCH(QString, window);
        QFETCH(QString, scale);
        TempHome home;
        QVERIFY(seedDatabase(home, {{"Rower", "R-1", 1}, {"Telefon", "T-1", 2}}, {},
                             {{1, QStringLiteral("a.png"), 1}}));
        QVERIFY(QDir().mkpath(home.fotoDir() + QStringLiteral("/1")));
        // The picture is larger than the whole screen, so a viewer sized after it would not fit
        // even at scale 1.
        QImage picture(1600, 1200, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QVERIFY(picture.save(home.fotoDir() + QStringLiteral("/1/a.png")));

        // A laptop screen: 1366 × 768 pixels, a panel of 32 at the bottom is
        // not part of the available area on a desktop, but the headless
        // screen has none.
        const QString config = home.path() + QStringLiteral("/screen.json");
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        f.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        env.insert(QString::fromLatin1(kWindowVariable), window);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        // Two minutes at most. A child that could not be started fails here too, and one still
        // running is killed when the QProcess is destroyed.
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(output));
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kWindowVariable))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestDialogFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogfit.moc"
