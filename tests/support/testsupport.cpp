#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <deque>

namespace testsupport {

namespace {

struct Pending {
    std::function<void(QWidget *)> action;
};

std::deque<Pending> &queue()
{
    static std::deque<Pending> q;
    return q;
}

QPointer<QWidget> &lastHandled()
{
    static QPointer<QWidget> w;
    return w;
}

QTimer *pollTimer()
{
    static QTimer *timer = nullptr;
    if (!timer) {
        timer = new QTimer(qApp);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [] {
            if (queue().empty()) {
                timer->stop();
                return;
            }
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == lastHandled() || !modal->isVisible())
                return;
            // A progress dialog comes only when the work is slow (a loaded
            // machine); it is never what a test answers, and closing it would
            // cancel the work. Before it shows, the window that started the
            // work is the modal one while its event loop turns: that window is
            // busy, not asking, and a box comes only once the work has ended.
            if (qobject_cast<QProgressDialog *>(modal) || modal->findChild<QProgressDialog *>())
                return;
            lastHandled() = modal;
            auto action = std::move(queue().front().action);
            queue().pop_front();
            // Run the action from a timer of its own: it may open a nested modal
            // window that this (then busy) poll timer must still be able to answer.
            QTimer::singleShot(0, modal, [action, modal] { action(modal); });
        });
    }
    return timer;
}

void enqueue(std::function<void(QWidget *)> action)
{
    queue().push_back({std::move(action)});
    pollTimer()->start();
}

void record(QMessageBox *box, SeenBox &seen)
{
    seen.seen = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    if (auto *def = box->defaultButton())
        seen.defaultButton = box->standardButton(def);
}

} // namespace

std::shared_ptr<SeenBox> ModalAnswerer::press(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<SeenBox>();
    enqueue([seen, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            // Not a message box: close it so the test does not hang, and leave
            // `seen` unset so the test's check fails.
            w->close();
            return;
        }
        record(box, *seen);
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->close();
        // Let the box return so the focus lands where the code puts it.
        QTimer::singleShot(0, [seen] {
            if (QWidget *f = QApplication::focusWidget())
                seen->focusObjectName = f->objectName();
        });
    });
    return seen;
}

std::shared_ptr<SeenBox> ModalAnswerer::pressKey(int key)
{
    auto seen = std::make_shared<SeenBox>();
    enqueue([seen, key](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            record(box, *seen);
        QWidget *target = QApplication::focusWidget();
        if (!target || target->window() != w)
            target = w;
        QTest::keyClick(target, static_cast<Qt::Key>(key));
    });
    return seen;
}

void ModalAnswerer::handle(std::function<void(QWidget *)> action)
{
    enqueue(std::move(action));
}

bool ModalAnswerer::allDone()
{
    return queue().empty();
}

void ModalAnswerer::reset()
{
    queue().clear();
    lastHandled() = nullptr;
}

FileDialogStart::FileDialogStart(bool documents, const QString &workingDir)
    : m_documents(documents), m_startedFrom(QDir::currentPath())
{
    const QString documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    m_ready = (documents ? QDir().mkpath(documentsDir) : !QFileInfo::exists(documentsDir))
        && QDir::setCurrent(workingDir);
}

FileDialogStart::~FileDialogStart()
{
    QDir::setCurrent(m_startedFrom);
}

void FileDialogStart::answerNextDialog()
{
    ModalAnswerer::handle([seen = m_seen](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            *seen = dialog->directory().absolutePath();
        modal->close();
    });
}

QString FileDialogStart::expected() const
{
    return QDir(m_documents ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : QDir::homePath())
        .absolutePath();
}

QStringList visibleTopLevels()
{
    QStringList names;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        if (w->isVisible())
            names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                : w->objectName());
    }
    return names;
}

} // namespace testsupport
