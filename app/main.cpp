#include "app/form1.h"
#include "ui/language.h"
#include "ui/screenfit.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nalu"));
    QApplication::setApplicationVersion(QStringLiteral(NALU_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/nalu.png")));
    nalu::speakPolish(app);
    nalu::enterPressesButtons();
    nalu::nameProgramInTitles();
    nalu::keepWindowsOnScreen();
    // The windows are laid out in fixed pixel positions: one style and a
    // compact font keep every label inside its place on any desktop.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);

    TForm1 form;
    if (!form.FormCreate())
        return 1;
    if (QScreen *screen = QGuiApplication::primaryScreen(); screen && !nalu::fitMainWindow(form)) {
        const QRect area = screen->availableGeometry();
        form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
    }
    form.show();
    return app.exec();
}
