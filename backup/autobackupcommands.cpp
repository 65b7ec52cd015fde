#include "backup/autobackupcommands.h"
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "backup/secretstore.h"
#include "ui/guard.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace backup {

namespace {

const char *const kMaking = "Tworzenie kopii automatycznej…";
const char *const kMissing = "Nie zrobiono kopii automatycznej: %1";
const char *const kNoSecret = "Nie zrobiono kopii automatycznej: magazyn haseł pulpitu nie podał jej hasła.";
const char *const kMade = "Zrobiono kopię automatyczną %1.";
const char *const kFailed = "Nie udało się zrobić kopii automatycznej; wcześniejsze kopie zostały. %1";

AutoResult withProgress(QWidget *window, const std::function<AutoResult(const Control &)> &work)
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
    QProgressDialog dialog(QString::fromUtf8(kMaking), QStringLiteral("Anuluj"), 0, 1000, window);
    dialog.setObjectName(QStringLiteral("AutoBackupProgress"));
    dialog.setWindowTitle(nalu::appTitle());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(500);
    dialog.setValue(0);
    QFutureWatcher<AutoResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<AutoResult>::finished, &loop, &QEventLoop::quit);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
        if (dialog.wasCanceled())
            cancel = true;
        const qint64 t = total;
        if (t > 0)
            dialog.setValue(int(done * 1000 / t));
    });
    tick.start(50);
    watcher.setFuture(QtConcurrent::run([&control, &work] { return work(control); }));
    loop.exec();
    tick.stop();
    dialog.close();
    return watcher.result();
}

} // namespace

QString runAutoBackupIfDue(QWidget *window, const QString &dataDir)
{
    const AutoSettings settings = readAutoSettings(dataDir);
    const QDateTime now = QDateTime::currentDateTime();
    if (!autoCopyDue(settings, lastCopyTime(dataDir), now))
        return {};
    QByteArray passphrase;
    if (settings.encrypted) {
        secrets::Lookup found = secrets::lookupAutoPassphrase();
        if (found.answer != secrets::Answer::Found)
            return QString::fromUtf8(kNoSecret);
        passphrase = found.passphrase;
        forget(found.passphrase);
    }
    const AutoResult result = withProgress(
        window, [&](const Control &control) { return makeAutoCopy(dataDir, settings, passphrase, now, control); });
    forget(passphrase);
    switch (result.outcome) {
    case AutoResult::Outcome::Made:
        noteCopyMade(dataDir, now);
        return QString::fromUtf8(kMade).arg(result.made);
    case AutoResult::Outcome::TargetMissing:
        return QString::fromUtf8(kMissing).arg(result.error);
    default:
        nalu::showError(window, QString::fromUtf8(kFailed).arg(result.error));
        return QString::fromUtf8(kFailed).arg(result.error);
    }
}

} // namespace backup
