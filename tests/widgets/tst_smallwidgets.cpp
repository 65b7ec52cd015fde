/*
 * Drives a toggle switch, a link label and an image view with synthetic mouse, key and enter
 * events, then compares signals, palettes, tooltips and grabbed pixels. Each test builds its own
 * widgets, so no widget state passes from one test to the next. Two tests run once per row of a
 * table filled by the function of the same name ending in _data. The link test routes https
 * addresses to a catcher object, so a click is recorded instead of starting a browser.
 */
#include "widgets/imageview.h"
#include "widgets/linklabel.h"
#include "widgets/toggleswitch.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

// Stands in for the web browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to be a slot: QDesktopServices finds it by the name "open" at run time, not by a pointer
    // the compiler could check.
    void open(const QUrl &url) { opened << url; }
};

// Qt Test runs the private slots as test functions in the order declared here. A slot ending in
// _data is not a test itself but supplies rows to its namesake.
class TestSmallWidgets : public QObject {
    Q_OBJECT

private slots:
    void toggleReportsOnlyRealChanges();
    void toggleByMouseAnywhere_data();
    void toggleByMouseAnywhere();
    void toggleBySpaceKey();
    void togglePaintsKnobOnItsSide();

    void linkOpensAddressOnLeftClick();
    void linkShowsAddressAsTooltip();
    void linkTurnsRedUnderMouse();

    void imageFitsAndCentres_data();
    void imageFitsAndCentres();
    void imageCaptionOnlyWithoutPicture();
    void imageHintIsNotATooltip();
    void imageClicked();
};

void TestSmallWidgets::toggleReportsOnlyRealChanges()
{
    ToggleSwitch toggle(QStringLiteral("Podgląd"));
    QVERIFY(toggle.isCheckable());
    QVERIFY(!toggle.isChecked());
    QSignalSpy spy(&toggle, &QAbstractButton::toggled);

    // The switch starts unchecked, so this sets the state it already has and must emit nothing.
    // The count then goes 0, 1, 1, 2: one signal for each real change, whether it comes from code
    // or from a click.
    toggle.setChecked(false);
    QCOMPARE(spy.count(), 0);
    toggle.setChecked(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    toggle.setChecked(true);
    QCOMPARE(spy.count(), 1);
    toggle.click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
}

void TestSmallWidgets::toggleByMouseAnywhere_data()
{
    // The column name and type must match the QFETCH in the test, or the lookup fails at run time.
    QTest::addColumn<QPoint>("where");
    // The points belong to the 138 by 28 widget the test builds: 14 is its middle line, x = 120
    // lies toward the right end where the switch is drawn, and (1, 1) is just inside the corner.
    QTest::newRow("caption") << QPoint(10, 14);
    QTest::newRow("switch") << QPoint(120, 14);
    QTest::newRow("corner") << QPoint(1, 1);
}

void TestSmallWidgets::toggleByMouseAnywhere()
{
    QFETCH(QPoint, where);
    ToggleSwitch toggle(QStringLiteral("Podgląd"));
    toggle.resize(138, 28);
    toggle.show();
    QSignalSpy spy(&toggle, &QAbstractButton::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, where);
    QVERIFY(toggle.isChecked());
    QCOMPARE(spy.count(), 1);

    // The switch is on at this point, so a click that still got through would turn it off and fail
    // the check below.
    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, where);
    QVERIFY(toggle.isChecked());
}

void TestSmallWidgets::toggleBySpaceKey()
{
    QWidget window;
    // Created before the switch because Tab follows the order of creation by default. It gives the
    // focus a place to start from, so that the switch has to gain it through Tab.
    auto *before = new QWidget(&window);
    before->setFocusPolicy(Qt::StrongFocus);
    auto *toggle = new ToggleSwitch(QStringLiteral("Podgląd"), &window);
    // Moved below the first widget, which keeps the default child size of 100 by 30 at the top
    // left.
    toggle->move(0, 30);
    window.show();
    QApplication::setActiveWindow(&window);
    before->setFocus();
    // Window activation can arrive later through the event loop, and hasFocus() is false until the
    // window is active.
    QVERIFY(testsupport::waitFor([before] { return before->hasFocus(); }));

    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(toggle->hasFocus());
    QSignalSpy spy(toggle, &QAbstractButton::toggled);
    QTest::keyClick(toggle, Qt::Key_Space);
    QVERIFY(toggle->isChecked());
    QTest::keyClick(toggle, Qt::Key_Space);
    QVERIFY(!toggle->isChecked());
    QCOMPARE(spy.count(), 2);
}

void TestSmallWidgets::togglePaintsKnobOnItsSide()
{
    ToggleSwitch toggle(QStringLiteral("Podgląd"));
    toggle.resize(138, 28);
    // The fixed size used here must hold the whole hint, otherwise the sample points below could
    // miss the switch.
    QVERIFY(toggle.sizeHint().width() <= 138);
    QVERIFY(toggle.sizeHint().height() <= 28);
    const QColor highlight = toggle.palette().color(QPalette::Active, QPalette::Highlight);

    // Samples near both ends of the switch, on its middle line.
    auto ends = [&toggle] {
        const QImage image = toggle.grab().toImage();
        // With a width of 138 and a height of 28, right is 134, so the samples are at x = 104 and
        // x = 128 on line y = 14. The knob covers one of them and leaves the track visible at the
        // other.
        const int y = toggle.height() / 2;
        const int right = toggle.width() - 4;
        return qMakePair(image.pixelColor(right - 30, y), image.pixelColor(right - 6, y));
    };
    const auto off = ends();
    QCOMPARE(off.first, QColor(Qt::white)); // knob on the left
    QVERIFY(off.second != QColor(Qt::white));
    QVERIFY(off.second != highlight);

    toggle.setChecked(true);
    const auto on = ends();
    QCOMPARE(on.second, QColor(Qt::white)); // knob on the right
    QCOMPARE(on.first, highlight);

    // Still checked, so the left sample shows the track, which must lose the highlight colour once
    // the switch is disabled.
    toggle.setEnabled(false);
    const auto disabled = ends();
    QVERIFY(disabled.first != highlight);
}

void TestSmallWidgets::linkOpensAddressOnLeftClick()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    LinkLabel link(QStringLiteral("Strona"));
    link.setUrl(QUrl(QStringLiteral("https://nalu.example.org/")));
    link.show();
    QSignalSpy clicked(&link, &LinkLabel::clicked);

    // A right click comes first, while both counts are zero, so that anything it triggers shows up
    // at once.
    QTest::mouseClick(&link, Qt::RightButton);
    QCOMPARE(catcher.opened.size(), 0);
    QCOMPARE(clicked.count(), 0);

    QTest::mouseClick(&link, Qt::LeftButton);
    // Unregistered before the comparisons below, because a failing QCOMPARE returns from the
    // function and would skip this call, leaving the handler set for the whole process.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://nalu.example.org/"))});
    QCOMPARE(clicked.count(), 1);
}

void TestSmallWidgets::linkShowsAddressAsTooltip()
{
    LinkLabel link(QStringLiteral("Strona"));
    link.setUrl(QUrl(QStringLiteral("https://nalu.example.org/o-nas")));
    QCOMPARE(link.toolTip(), QStringLiteral("https://nalu.example.org/o-nas"));
    QCOMPARE(link.url(), QUrl(QStringLiteral("https://nalu.example.org/o-nas")));
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
}

void TestSmallWidgets::linkTurnsRedUnderMouse()
{
    LinkLabel link(QStringLiteral("Strona"));
    link.show();
    // The expected colour comes from the palette, not from a constant, so the test holds under
    // different styles. It must differ from red, or the hover check would prove nothing.
    const QColor normal = link.palette().color(QPalette::Active, QPalette::Highlight);
    QVERIFY(normal != QColor(Qt::red));
    QCOMPARE(link.palette().color(link.foregroundRole()), normal);

    // Enter and leave events are sent straight to the label, so the result does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&link, &enter);
    QCOMPARE(link.palette().color(link.foregroundRole()), QColor(Qt::red));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    QCOMPARE(link.palette().color(link.foregroundRole()), normal);
}

void TestSmallWidgets::imageFitsAndCentres_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("expected");
    // Expected rectangles keep the proportions and round down. 50x200 in 120x100 is scaled by one
    // half to 25x100, and the left edge is (120 - 25) / 2 = 47.5, taken as 47.
    QTest::newRow("tall") << QSize(50, 200) << QSize(120, 100) << QRect(47, 0, 25, 100);
    QTest::newRow("wide") << QSize(300, 60) << QSize(120, 100) << QRect(0, 38, 120, 24);
    QTest::newRow("small is enlarged") << QSize(10, 10) << QSize(120, 100) << QRect(10, 0, 100, 100);
    // The height limits the size: 433 * 4000 / 3000 = 577.3 gives a width of 577, and (720 - 577)
    // / 2 = 71.5 gives a left edge of 71.
    QTest::newRow("photo viewer") << QSize(4000, 3000) << QSize(720, 433)
                                  << QRect(71, 0, 577, 433);
}

void TestSmallWidgets::imageFitsAndCentres()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, view);
    QFETCH(QRect, expected);
    QImage image(picture, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));

    // A green parent behind a blue picture tells the two apart in the grab, and shows whether the
    // view paints a background of its own over the parent.
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(0, 255, 0));
    window.setPalette(pal);
    window.resize(view);
    auto *imageView = new ImageView(&window);
    imageView->resize(view);
    imageView->setImage(image);
    QVERIFY(imageView->hasImage());
    QCOMPARE(imageView->pictureRect(), expected);

    const QImage shot = window.grab().toImage();
    auto isPicture = [&shot](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        // Thresholds instead of exact colours leave room for slight blending when the picture is
        // scaled.
        return c.blue() > 200 && c.green() < 60;
    };
    auto isBackground = [&shot](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return c.green() > 200 && c.blue() < 60;
    };
    const QPoint centre = expected.center();
    QVERIFY(isPicture(centre.x(), centre.y()));
    // Edge samples sit one pixel inside the rectangle and the background samples two pixels
    // outside, so a blended border pixel cannot decide the result.
    QVERIFY(isPicture(expected.left() + 1, centre.y()));
    QVERIFY(isPicture(expected.right() - 1, centre.y()));
    QVERIFY(isPicture(centre.x(), expected.top() + 1));
    QVERIFY(isPicture(centre.x(), expected.bottom() - 1));
    // Outside the picture the parent shows through.
    if (expected.left() > 1) {
        // The condition keeps left - 2 inside the grab; rows where the picture fills the full
        // width skip this. For the tall row the samples are at x = 45 and x = 73.
        QVERIFY(isBackground(expected.left() - 2, centre.y()));
        QVERIFY(isBackground(expected.right() + 2, centre.y()));
    }
    if (expected.top() > 1) {
        QVERIFY(isBackground(centre.x(), expected.top() - 2));
        QVERIFY(isBackground(centre.x(), expected.bottom() + 2));
    }

    // After a resize the picture follows.
    imageView->resize(view.width() * 2, view.height());
    const QRect moved = imageView->pictureRect();
    QVERIFY(moved.width() >= expected.width());
    // QRect::right() is left + width - 1, hence the extra 1 in the right margin. The tall picture
    // in a 240 wide view would have margins of 107 and 108, so a difference of one is allowed for
    // odd remainders.
    QVERIFY(qAbs(moved.left() - (imageView->width() - 1 - moved.right())) <= 1);
    QVERIFY(qAbs(moved.top() - (imageView->height() - 1 - moved.bottom())) <= 1);
}

void TestSmallWidgets::imageCaptionOnlyWithoutPicture()
{
    ImageView view;
    view.resize(118, 114);
    auto darkPixels = [&view] {
        const QImage shot = view.grab().toImage();
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                dark += shot.pixelColor(x, y).lightness() < 100;
        return dark;
    };
    QCOMPARE(darkPixels(), 0);
    view.setCaption(QStringLiteral("12"));
    QVERIFY(darkPixels() > 10);

    QImage white(40, 40, QImage::Format_RGB32);
    white.fill(Qt::white);
    view.setImage(white);
    // The caption is still set here, so zero dark pixels means the picture suppresses it. After
    // clear() the same caption must come back without being set again.
    QCOMPARE(darkPixels(), 0);
    view.clear();
    QVERIFY(!view.hasImage());
    QVERIFY(view.image().isNull());
    QVERIFY(darkPixels() > 10);
}

void TestSmallWidgets::imageHintIsNotATooltip()
{
    ImageView view;
    view.setHint(QStringLiteral("/home/x/nalu/foto/a.jpg"));
    QCOMPARE(view.hint(), QStringLiteral("/home/x/nalu/foto/a.jpg"));
    QVERIFY(view.toolTip().isEmpty());
}

void TestSmallWidgets::imageClicked()
{
    ImageView view;
    view.resize(118, 114);
    view.show();
    QSignalSpy spy(&view, &ImageView::clicked);
    QTest::mouseClick(&view, Qt::RightButton);
    QCOMPARE(spy.count(), 0);
    QTest::mouseClick(&view, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
