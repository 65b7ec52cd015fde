/*
 * Builds the program's About dialog and answers its clicks. The constructor lays out the widgets
 * at fixed pixel positions, top to bottom, and gives each label its font and text before
 * placeCentred() measures it. Clicks on either picture go through a handler to openWebSite(),
 * while the link label holds the address itself and the button closes the dialog. The handlers and
 * FormCreate() do their work inside nalu::guarded().
 */
#include "about/opro.h"
#include "about/links.h"
#include "ui/guard.h"
#include "widgets/imageview.h"
#include "widgets/linklabel.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {

// A one-line label kept on the centre line of its designed place, widened
// when the running font needs more room than the design gave it.
void placeCentred(QLabel *label, int x, int y, int width, int height)
{
    // Measured once, so text and font must be set before the call; the 4 pixels are spare room.
    const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 4;
    const int w = qMax(width, needed);
    // Widening moves the left edge so that the centre stays put: with x 232 and width 49 the
    // centre is 232 + 24 = 256, and a needed width of 81 gives a left edge of 256 - 40 = 216.
    // Extra height only grows downwards, as y is kept.
    label->setGeometry(x + width / 2 - w / 2, y, w, qMax(height, label->sizeHint().height()));
    label->setAlignment(Qt::AlignCenter);
}

// Works on a copy, so the dialog's own font stays as it was for the labels that are not bold.
QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

TOProgramie::TOProgramie(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TOProgramie"));
    setWindowTitle(QStringLiteral("O programie"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(498, 592);
    // The size is fixed first because rect().center(), here (248, 295), is the offset that puts
    // the dialog's middle on the screen's. Without a screen the move is skipped.
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    const QString site = QString::fromUtf8(NALU_WEBSITE_ADDRESS);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 32, 480, 320);
    Image1 = new ImageView(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 480, 321);
    Image1->setImage(QImage(QStringLiteral(":/images/banner.png")));
    Image1->setToolTip(site);
    connect(Image1, &ImageView::clicked, this, [this] { Image1Click(); });

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(176, 368, 160, 49);
    Image2 = new ImageView(Panel2);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(0, 0, 160, 48);
    Image2->setImage(QImage(QStringLiteral(":/images/logo.png")));
    Image2->setToolTip(site);
    connect(Image2, &ImageView::clicked, this, [this] { Image2Click(); });

    // The label opens the address itself.
    KLinkLabel1 = new LinkLabel(QStringLiteral("Fundacja Vozi Zovere"), this);
    KLinkLabel1->setObjectName(QStringLiteral("KLinkLabel1"));
    QFont linkFont = bold(font());
    linkFont.setPixelSize(15);
    KLinkLabel1->setFont(linkFont);
    KLinkLabel1->setUrl(QUrl(site));
    KLinkLabel1->setToolTip(site);
    placeCentred(KLinkLabel1, 104, 424, 299, 22);

    RxLabel1 = new QLabel(QStringLiteral("Vozi Zovere – Nalu"), this);
    RxLabel1->setObjectName(QStringLiteral("RxLabel1"));
    RxLabel1->setFont(bold(font()));
    placeCentred(RxLabel1, 200, 448, 100, 16);

    RxLabel2 = new QLabel(QStringLiteral("wer. ") + QStringLiteral(NALU_VERSION), this);
    RxLabel2->setObjectName(QStringLiteral("RxLabel2"));
    placeCentred(RxLabel2, 232, 464, 49, 16);

    RxLabel3 = new QLabel(QStringLiteral("© 2026 Fundacja Vozi Zovere"), this);
    RxLabel3->setObjectName(QStringLiteral("RxLabel3"));
    RxLabel3->setFont(bold(font()));
    placeCentred(RxLabel3, 192, 488, 135, 16);

    LicenseLabel = new QLabel(QStringLiteral("Licencja: GNU GPL w wersji 3 lub późniejszej (GPL-3.0-or-later)"), this);
    LicenseLabel->setObjectName(QStringLiteral("LicenseLabel"));
    placeCentred(LicenseLabel, 104, 508, 299, 16);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(192, 534, 135, 40);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    // Comes last because FormCreate() uses Image1 and Image2, which are null until created above.
    nalu::guarded(this, [this] { FormCreate(); });
}

void TOProgramie::FormCreate()
{
    Image1->setCursor(Qt::PointingHandCursor);
    Image2->setCursor(Qt::PointingHandCursor);
}

void TOProgramie::Image1Click()
{
    nalu::guarded(this, [] { openWebSite(); });
}

void TOProgramie::Image2Click()
{
    nalu::guarded(this, [] { openWebSite(); });
}

void TOProgramie::Button1Click()
{
    // close() makes a running exec() return, as in TForm1::MenuItem4Click().
    nalu::guarded(this, [this] { close(); });
}
