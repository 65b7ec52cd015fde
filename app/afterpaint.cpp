#include "app/afterpaint.h"
#include "core/error.h"
#include "core/paths.h"
#include "itemfolder/itemfolder.h"
#include "ownership/documentstore.h"
#include "photos/photofolder.h"

#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kUnpaintedMs = 1000;

class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget *watched, std::function<void()> work) : QObject(watched), m_work(std::move(work))
    {
        watched->installEventFilter(this);
        QTimer::singleShot(kUnpaintedMs, this, [this] { run(); });
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // Queued: the paint under way finishes first.
        if (event->type() == QEvent::Paint && m_work && !m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(
                this, [this] { run(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void run()
    {
        if (!m_work)
            return;
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        deleteLater();
        work();
    }

    std::function<void()> m_work;
    bool m_queued = false;
};

// The ids of the item folders under folder that hold a file with a part
// file's name. Reads the folders only, one entry at a time: a data folder of a
// million items is never held as a list.
QList<qint64> foldersWithPartFiles(const QString &folder)
{
    constexpr QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QList<qint64> ids;
    QDirIterator entries(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        bool isId = false;
        const qint64 id = entry.fileName().toLongLong(&isId);
        if (!isId || entry.isSymLink())
            continue;
        QDirIterator names(entry.filePath(), everything);
        while (names.hasNext()) {
            if (itemfolder::isPartFileName(names.nextFileInfo().fileName())) {
                ids << id;
                break;
            }
        }
    }
    return ids;
}

} // namespace

void clearPartFilesInBackground(QObject *owner)
{
    auto *watcher = new QFutureWatcher<QList<qint64>>(owner);
    QObject::connect(watcher, &QFutureWatcher<QList<qint64>>::finished, owner, [watcher] {
        watcher->deleteLater();
        try {
            for (const qint64 id : watcher->result())
                photos::removePartFiles(id);
            // Few items have documents: their folders are cleared here.
            ownership::removeAllDocumentPartFiles();
        } catch (const nalu::Error &) {
            // Left for the next start, as a copy that fails leaves its part file.
        }
    });
    watcher->setFuture(QtConcurrent::run(foldersWithPartFiles, nalu::fotoDir()));
}

void runAfterFirstPaint(QWidget *widget, std::function<void()> work)
{
    new AfterFirstPaint(widget, std::move(work));
}
