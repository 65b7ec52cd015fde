/*
 * Checks that windows fit on a screen smaller than they ask for. The main window is built on
 * seeded data, passed through nalu::fitMainWindow before it is shown, and then scrolled to its
 * visible buttons and text fields one by one. The dialog test runs once for each data row, calling
 * nalu::keepWindowsOnScreen before the dialog appears and then waiting for its frame to come
 * inside the available area. Each test function works in a fresh TempHome, made by init() and
 * dropped by cleanup().
 */
#include "fixture.h"

#include "ui/screenfit.h"

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using testsupport::TempHome;

// The headless screen is 800 × 600: smaller than the main window, as a
// 1366 × 768 screen at 150 % or a 1920 × 1080 one at 200 % is.
class TestScreenFit : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home;

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void largeMainWindowScrollsToEveryControl()
    {
        QVERIFY(seedDatabase(*home, {{"Rower", "R-1", 1}}));
        TForm1 form;
        QVERIFY(form.FormCreate());
        const QRect area = form.screen()->availableGeometry();
        // Without this the test would prove nothing: a window that already fits passes the later
        // checks unscaled and unscrolled.
        QVERIFY2(form.width() > area.width(), "the screen is not smaller than the window");
        QVERIFY(nalu::fitMainWindow(form));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(area.contains(form.frameGeometry()));
        auto *scroll = qobject_cast<QScrollArea *>(form.centralWidget());
        QVERIFY(scroll);
        QWidget *client = scroll->widget();
        QVERIFY(client);
        QList<QWidget *> controls;
        for (QWidget *w : client->findChildren<QWidget *>()) {
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w))
                controls << w;
        }
        QVERIFY(controls.size() > 10);
        for (QWidget *w : controls) {
            // isVisibleTo ignores whether a control is scrolled out of sight; it skips just those
            // hidden within the client.
            if (!w->isVisibleTo(client))
                continue;
            scroll->ensureWidgetVisible(w, 0, 0);
            const QRect shown(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            const QRect visible = shown.intersected(scroll->viewport()->rect());
            // A control larger than the viewport cannot be shown whole, so it need only fill the
            // viewport in that direction.
            QVERIFY2(visible.width() >= qMin(w->width(), scroll->viewport()->width())
                         && visible.height() >= qMin(w->height(), scroll->viewport()->height()),
                     qPrintable(w->objectName()));
        }
        form.close();
    }

    void windowsOpenInsideTheScreen_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QSize>("size");
        QTest::newRow("left and above") << QPoint(-400, -300) << QSize(300, 200);
        QTest::newRow("right and below") << QPoint(5000, 4000) << QSize(300, 200);
        // Starts on the screen but ends off it: 700 + 300 = 1000, which is 200 past the right edge
        // of an 800 wide screen.
        QTest::newRow("half off the right edge") << QPoint(700, 100) << QSize(300, 200);
    }

    void windowsOpenInsideTheScreen()
    {
        QFETCH(QPoint, at);
        QFETCH(QSize, size);
        nalu::keepWindowsOnScreen();
        QDialog dialog;
        dialog.setFixedSize(size);
        dialog.move(at);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect area = dialog.screen()->availableGeometry();
        QTRY_VERIFY(area.contains(dialog.frameGeometry()));
        QVERIFY2(area.contains(dialog.frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 in %5x%6").arg(dialog.frameGeometry().x()).arg(dialog.frameGeometry().y()).arg(dialog.frameGeometry().width()).arg(dialog.frameGeometry().height()).arg(area.width()).arg(area.height())));
        dialog.close();
    }
};

QTEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
