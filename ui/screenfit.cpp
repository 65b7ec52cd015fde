/*
 * Shrinks windows that are larger than the free area of their screen, moving their content into a
 * scroll area that keeps it at full size, and shifts windows that reach past an edge. A main
 * window is shrunk only by a direct call of fitMainWindow(), since fitWindow() refuses it. For
 * other windows a filter on the application calls fitWindow() at each Show event and then moves
 * the window. Sizes are compared without the frame, so the frame's share is first taken off the
 * screen's area.
 */
#include "ui/screenfit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace nalu {

namespace {

// An empty rectangle means that no screen is known; the callers then leave the window as it is.
QRect availableArea(const QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

const char *const kFitScrollArea = "FitScrollArea";

// The title bar and borders the window manager adds; before the first show
// they are not known yet, so a usual title bar is assumed.
QSize decorationOf(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    // Equal sizes mean the frame is not known yet. With a title bar of 24 pixels the guess is 8
    // wide and 32 high.
    return frame.size() != window.size() ? frame.size() - window.size() : QSize(8, titleBar + 8);
}

// Moves the window's content (its layout with the widgets it manages, and the
// widgets placed by hand) into a scroll area that becomes its only content,
// with the dialog's row of buttons, when its layout has one, below it.
void wrapInScrollArea(QWidget &window)
{
    const QSize before = window.size();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("FitContent"));
    QDialogButtonBox *buttons = nullptr;
    if (QLayout *layout = window.layout()) {
        for (int i = 0; i < layout->count() && !buttons; ++i)
            buttons = qobject_cast<QDialogButtonBox *>(layout->itemAt(i)->widget());
        if (buttons)
            layout->removeWidget(buttons);
        // This also frees the window of its layout, without which the new outer layout could not
        // be installed on it.
        content->setLayout(layout); // takes it, with the widgets it manages
    }
    for (QWidget *child : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child == buttons || child->isWindow())
            continue;
        // Before the first show every child counts as hidden, so only one hidden by an explicit
        // call is to stay hidden. setParent() hides the child and moves it to (0, 0), which is why
        // place and visibility are restored after it.
        const bool hidden = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
        const QRect place = child->geometry();
        child->setParent(content);
        child->setGeometry(place);
        child->setVisible(!hidden);
    }
    const int buttonRow = buttons ? buttons->sizeHint().height() : 0;
    // The scroll area resizes its content to the viewport but not below this minimum, so the
    // scroll bars appear instead of a squeezed layout. A 600 x 900 dialog with a button row of 30
    // gets a minimum of 600 x 870.
    content->setMinimumSize(before.width(), before.height() - buttonRow);

    auto *scroll = new QScrollArea;
    // fitWindow() looks for this name, so a window shown again is not wrapped twice.
    scroll->setObjectName(QString::fromLatin1(kFitScrollArea));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, buttons ? outer->contentsMargins().bottom() : 0);
    outer->addWidget(scroll, 1);
    if (buttons) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(outer->contentsMargins().bottom(), 0, outer->contentsMargins().bottom(), 0);
        row->addWidget(buttons);
        outer->addLayout(row);
        buttons->show();
    }
    content->show();
    scroll->show();
}

// Where the window's frame may go: inside the area, its top-left corner
// first when it does not fit.
QPoint placedInside(const QRect &frame, const QRect &area)
{
    QPoint at = frame.topLeft();
    // right() is the last pixel inside, hence the + 1. In an area from 0 to 1919 a frame 800 wide
    // at 1500 moves to 1120; one 2000 wide would get -80, and qMax brings it back to 0.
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
        // Fitting comes first because it changes the size that the move depends on.
        fitWindow(*w);
        moveInside(w);
        // The window manager's frame is known only once the window is up.
        QPointer<QWidget> shown(w);
        // Queued, so it runs after the Show event has been handled; by then the window may be
        // closed or deleted, which the guarded pointer and the visibility test catch.
        QMetaObject::invokeMethod(
            this, [shown] {
                if (shown && shown->isVisible())
                    moveInside(shown);
            },
            Qt::QueuedConnection);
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
    const QSize room = area.size() - decorationOf(window);
    if (window.width() <= room.width() && window.height() <= room.height())
        return false;
    // Taken out rather than replaced, because setCentralWidget() deletes the old central widget.
    // From here on this function holds it until the scroll area takes it over.
    QWidget *client = window.takeCentralWidget();
    if (!client)
        return false;
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ClientScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    // The client keeps its present size whatever the viewport's, and the scroll bars reach the
    // rest.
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

bool fitWindow(QWidget &window)
{
    if (!window.isWindow() || qobject_cast<QMainWindow *>(&window) || qobject_cast<QMessageBox *>(&window)
        || qobject_cast<QProgressDialog *>(&window))
        return false;
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return false;
    const QSize room = area.size() - decorationOf(window);
    if (window.width() <= room.width() && window.height() <= room.height())
        return false;
    if (!window.findChild<QScrollArea *>(QString::fromLatin1(kFitScrollArea), Qt::FindDirectChildrenOnly))
        wrapInScrollArea(window);
    // A scroll bar along one side takes room from the other.
    const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window);
    const bool tall = window.height() > room.height(), wide = window.width() > room.width();
    // In a room of 1000 x 700, a 600 x 900 dialog with a 16 pixel bar is too tall but not too
    // wide, so it becomes 616 x 700 and the vertical bar covers nothing.
    const QSize size(qMin(window.width() + (tall ? bar : 0), room.width()),
                     qMin(window.height() + (wide ? bar : 0), room.height()));
    // The limits of a fixed-size dialog would otherwise override the resize.
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window.resize(size);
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
