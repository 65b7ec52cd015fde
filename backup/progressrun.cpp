#include "backup/progressrun.h"
#include "ui/guard.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace backup {

namespace {

// Keeps the user's hands off the window's data while a job runs; painting
// and moving the window go on.
class WindowLock {
public:
    WindowLock(QWidget *window, bool active)
    {
        auto *main = active ? qobject_cast<QMainWindow *>(window) : nullptr;
        if (main) {
            m_parts = {main->centralWidget(), main->menuBar()};
            for (QWidget *w : m_parts)
                if (w)
                    w->setEnabled(false);
        }
    }
    ~WindowLock()
    {
        for (const QPointer<QWidget> &w : m_parts)
            if (w)
                w->setEnabled(true);
    }

private:
    QList<QPointer<QWidget>> m_parts;
};

} // namespace

void runWithProgress(QWidget *window, const ProgressLook &look, const std::function<void(const Control &)> &work)
{
    std::atomic<bool> cancel{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    Control control;
    control.cancel = &cancel;
    control.progress = [&](qint64 d, qint64 t) {
        done = d;
        total = t;
    };

    WindowLock lock(window, look.lockWindow);
    QProgressDialog dialog(look.label, QStringLiteral("Anuluj"), 0, 1000, window);
    dialog.setObjectName(look.objectName);
    dialog.setWindowTitle(nalu::appTitle());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(500);
    dialog.setValue(0);

    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
        if (dialog.wasCanceled())
            cancel = true;
        const qint64 t = total;
        if (t > 0)
            dialog.setValue(int(done * 1000 / t));
    });
    tick.start(50);
    watcher.setFuture(QtConcurrent::run([&control, &work] { work(control); }));
    loop.exec();
    tick.stop();
    dialog.close();
    watcher.waitForFinished();
}

} // namespace backup
