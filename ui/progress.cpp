/*
 * Runs a job on a pool thread while a local event loop keeps the calling thread painting, and
 * returns only once the job has ended. The two threads share three atomics on this function's
 * stack: the job stores its done and total counts, and a timer on the calling thread shows them in
 * the dialog and passes a press of Anuluj back as the cancel flag. An exception thrown by the job
 * travels back as the future's result.
 */
#include "ui/progress.h"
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
#include <exception>

namespace nalu {

namespace {

constexpr int kSteps = 1000;
constexpr int kShowAfterMs = 500;
int showAfterMs = kShowAfterMs;
constexpr int kTickMs = 50;

// Keeps the user's hands off the window's data while a job runs; painting
// and moving the window go on. The window itself stays enabled: the progress
// dialog, its child, would be disabled with it.
class WindowLock {
public:
    explicit WindowLock(QWidget *window)
    {
        if (auto *main = qobject_cast<QMainWindow *>(window)) {
            m_parts = {main->centralWidget(), main->menuBar()};
        } else if (window) {
            // Only children that are enabled now are noted, so one that was disabled before stays
            // disabled afterwards. Child windows are left out.
            for (QWidget *child : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                if (!child->isWindow() && child->isEnabled())
                    m_parts.append(child);
        }
        for (const QPointer<QWidget> &w : m_parts)
            if (w)
                w->setEnabled(false);
    }
    ~WindowLock()
    {
        for (const QPointer<QWidget> &w : m_parts)
            if (w)
                w->setEnabled(true);
    }

private:
    // Guarded pointers, since the event loop runs during the lock and a part may be deleted
    // meanwhile.
    QList<QPointer<QWidget>> m_parts;
};

} // namespace

void setProgressShowDelay(int ms)
{
    showAfterMs = qMax(0, ms);
}

bool runWithProgress(QWidget *window, const QString &label, const QString &objectName,
                     const std::function<void(const WorkControl &)> &work, bool lockWindow)
{
    std::atomic<bool> cancel{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    WorkControl control;
    control.cancel = &cancel;
    control.progress = [&done, &total](qint64 d, qint64 t) {
        done = d;
        total = t;
    };

    WindowLock lock(lockWindow ? window : nullptr);
    QProgressDialog dialog(label, QStringLiteral("Anuluj"), 0, kSteps, window);
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(appTitle());
    dialog.setWindowModality(Qt::WindowModal);
    // Without these two, reaching kSteps would hide and reset the dialog while the job is still
    // finishing.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(showAfterMs);
    dialog.setValue(0);

    QFutureWatcher<std::exception_ptr> watcher;
    QEventLoop loop;
    // Connected before setFuture(), so that the end of a very short job is not missed.
    QObject::connect(&watcher, &QFutureWatcher<std::exception_ptr>::finished, &loop, &QEventLoop::quit);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
        if (dialog.wasCanceled())
            cancel = true;
        const qint64 t = total;
        // Multiplied before dividing, as whole numbers would otherwise give 0 until the end: 300
        // of 1200 is 300 * 1000 / 1200 = 250 steps. The clamp below covers a tick that falls
        // between the job's two stores.
        const qint64 steps = t > 0 ? done * kSteps / t : 0;
        if (t > 0)
            dialog.setValue(int(qBound(qint64(0), steps, qint64(kSteps))));
    });
    tick.start(kTickMs);
    watcher.setFuture(QtConcurrent::run([&control, &work]() -> std::exception_ptr {
        try {
            work(control);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }));
    loop.exec();
    tick.stop();
    dialog.close();
    // Only Cancelled becomes false; other exceptions leave this function, and the lock's
    // destructor enables the window again. A job that finishes despite a press of Anuluj still
    // returns true.
    if (const std::exception_ptr failure = watcher.result()) {
        try {
            std::rethrow_exception(failure);
        } catch (const Cancelled &) {
            return false;
        }
    }
    return true;
}

} // namespace nalu
