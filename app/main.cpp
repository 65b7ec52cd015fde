#include "app/form1.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nalu"));
    QApplication::setApplicationVersion(QStringLiteral(NALU_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/nalu.png")));

    TForm1 form;
    if (!form.FormCreate())
        return 1;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
    }
    form.show();
    return app.exec();
}
