#include "ui/screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QMenuBar>
#include <QStyle>

namespace nalu {

namespace {

QRect availableArea(const QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Where the window's frame may go: inside the area, its top-left corner
// first when it does not fit.
QPoint placedInside(const QRect &frame, const QRect &area)
{
    QPoint at = frame.topLeft();
    at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - frame.width())));
    at.setY(qMax(area.top(), qMin(at.y(), area.bottom() + 1 - frame.height())));
    return at;
}

class OnScreen final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        const Qt::WindowType type = w->windowType();
        if (!w->isWindow() || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen)
            return false;
        moveInside(w);
        // The window manager's frame is known only once the window is up.
        QPointer<QWidget> shown(w);
        QMetaObject::invokeMethod(this, [shown] {
            if (shown && shown->isVisible())
                moveInside(shown);
        }, Qt::QueuedConnection);
        return false;
    }

private:
    static void moveInside(QWidget *w)
    {
        const QRect area = availableArea(*w);
        if (area.isEmpty())
            return;
        const QRect frame = w->frameGeometry();
        if (!area.contains(frame)) {
            const QPoint at = placedInside(frame, area);
            w->move(w->pos() + (at - frame.topLeft()));
        }
    }
};

} // namespace

bool fitMainWindow(QMainWindow &window)
{
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return false;
    // The title bar and borders the window manager adds; before the first
    // show they are not known yet, so a usual title bar is assumed.
    const QRect frame = window.frameGeometry();
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    const QSize decoration = frame.size() != window.size() ? frame.size() - window.size() : QSize(8, titleBar + 8);
    const QSize room = area.size() - decoration;
    if (window.width() <= room.width() && window.height() <= room.height())
        return false;
    QWidget *client = window.takeCentralWidget();
    if (!client)
        return false;
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ClientScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    client->setFixedSize(client->size());
    scroll->setWidget(client);
    window.setCentralWidget(scroll);
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QSize size(qMin(window.width(), room.width()), qMin(window.height(), room.height()));
    window.setFixedSize(size);
    window.move(area.topLeft());
    return true;
}

void keepWindowsOnScreen()
{
    static QPointer<OnScreen> filter;
    if (filter || !qApp)
        return;
    filter = new OnScreen(qApp);
    qApp->installEventFilter(filter);
}

} // namespace nalu
