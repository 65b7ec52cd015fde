/*
 * Shows one photo slot of an item in a fixed-size dialog and pages through the slots in a ring.
 * Init stores the item and the starting slot and must run before any paging. Buttons and keys then
 * change PhotoNo and call ShowPhoto, which reads the records again each time and rebuilds the
 * caption, the number and the picture from DataId and PhotoNo.
 */
#include "photos/imageshow.h"
#include "ui/guard.h"
#include "core/paths.h"
#include "photos/photostore.h"
#include "photos/storedphoto.h"
#include "photos/thumbnails.h"
#include "storage/database.h"
#include "storage/photorecords.h"
#include "widgets/imageview.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QVariant>
#include <optional>

namespace {

constexpr int kSlots = photos::kSlots;
// Children of a group box sit below its caption.
constexpr int kTitleOffset = 16;

// The parent owns the button; the object name lets it be found by name among the dialog's
// children.
QPushButton *makeButton(const QString &text, const char *name, QWidget *parent, const QRect &geometry)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

} // namespace

TImageShowForm::TImageShowForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TImageShowForm"));
    setWindowTitle(QStringLiteral("Podgląd zdjęć"));
    setFixedSize(kClientWidth, kClientHeight);

    RxLabel1 = new QLabel(this);
    RxLabel1->setObjectName(QStringLiteral("RxLabel1"));
    RxLabel1->setGeometry(72, 16, 736, 24);
    // Item names are free text, so one containing markup such as <b> is shown literally instead of
    // being formatted.
    RxLabel1->setTextFormat(Qt::PlainText);

    GroupBox1 = new QGroupBox(QStringLiteral("Zdjęcie nr:"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(72, 48, 736, 464);
    GroupBox1->setFocusPolicy(Qt::TabFocus);

    Image1 = new ImageView(GroupBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The view starts at 24 and is 433 high, so it ends at 457 inside the 464 of the group box.
    Image1->setGeometry(8, 8 + kTitleOffset, 720, 433);

    BTPrev = makeButton(QStringLiteral("<<<"), "BTPrev", this, QRect(72, 520, 96, 41));
    BTClose = makeButton(QStringLiteral("Zakończ"), "BTClose", this, QRect(400, 520, 104, 41));
    BTNext = makeButton(QStringLiteral(">>>"), "BTNext", this, QRect(710, 520, 98, 41));
    connect(BTPrev, &QPushButton::clicked, this, [this] { BTPrevClick(); });
    connect(BTNext, &QPushButton::clicked, this, [this] { BTNextClick(); });
    connect(BTClose, &QPushButton::clicked, this, [this] { BTCloseClick(); });

    // The keys a picture viewer pages with; the buttons keep Enter and Space.
    const std::pair<QKeySequence, int> pageKeys[] = {
        {QKeySequence(Qt::Key_Left), -1},
        {QKeySequence(Qt::Key_PageUp), -1},
        {QKeySequence(Qt::Key_Right), +1},
        {QKeySequence(Qt::Key_PageDown), +1},
        {QKeySequence(Qt::Key_Home), 0},
        {QKeySequence(Qt::Key_End), kSlots + 1},
    };
    for (const auto &[keys, step] : pageKeys) {
        auto *shortcut = new QShortcut(keys, this);
        // Copied to a plain variable because C++17 does not let a lambda capture a structured
        // binding.
        const int move = step;
        connect(shortcut, &QShortcut::activated, this, [this, move] {
            if (move == -1)
                BTPrevClick();
            else if (move == +1)
                BTNextClick();
            else
                nalu::guarded(this, [this, move] {
                    // Home carries 0 and End carries kSlots + 1, both outside the valid slots and
                    // distinct from the steps -1 and +1. They jump straight to the first and last
                    // slot.
                    PhotoNo = move == 0 ? 1 : kSlots;
                    ShowPhoto();
                });
        });
    }

    setTabOrder(GroupBox1, BTPrev);
    setTabOrder(BTPrev, BTNext);
    setTabOrder(BTNext, BTClose);

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Both centres are subtracted to get the top left corner: in a 1920 by 1040 area at the
        // origin, (959, 519) minus (441, 290) puts the dialog at (518, 229).
        move(area.center() - rect().center());
    }
}

// ShowPhoto is called without nalu::guarded here, so an error in the first photo reaches the
// caller, which can then decide not to show the window.
void TImageShowForm::Init(qint64 dataId, qint32 photoNo, const QString &itemName)
{
    DataId = dataId;
    PhotoNo = photoNo;
    m_itemName = itemName;
    ShowPhoto();
}

void TImageShowForm::ShowPhoto()
{
    const QString placeholder = nalu::placeholderPath();
    const QString folder = nalu::itemPhotoDir(DataId);

    // The name keeps to its one line above the photo: a long or multi-line
    // name is cut with an ellipsis and given whole in the tooltip.
    QString oneLine = m_itemName;
    // A whole run of breaks and tabs becomes one space, so a name split by a carriage return and a
    // line feed gets a single gap.
    oneLine.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t\\x{2028}\\x{2029}]+")), QStringLiteral(" "));
    RxLabel1->setText(RxLabel1->fontMetrics().elidedText(oneLine, Qt::ElideRight, RxLabel1->width()));
    RxLabel1->setToolTip(m_itemName);
    GroupBox1->setTitle(QStringLiteral("Zdjęcie nr: ") + QString::number(PhotoNo));

    // The photo the strip shows in this slot; a slot whose records all name
    // a missing file (a name that is not bare is never followed, a pipe
    // never opened: both count as missing) says so.
    QString path = placeholder;
    std::optional<QString> missing;
    for (const photos::SlotPhoto &photo : photos::slotPhotos(DataId)) {
        if (photo.slot == PhotoNo)
            path = photo.path;
    }
    // The records are asked only when the slot has no photo to show. This separates an empty slot,
    // which shows the placeholder, from one whose file is gone; with several records the last one
    // names the file.
    if (path == placeholder) {
        for (const db::PhotoRecord &record : db::photoRecords(DataId)) {
            if (record.imageOrder == PhotoNo)
                missing = record.filename;
        }
    }

    // Cleared before anything below can fail or return, so the previous photo never stays visible
    // under the new number.
    Image1->clear();
    // The picture is decoded at the size it is shown, and never larger.
    const QSize box = Image1->size() * Image1->devicePixelRatioF();
    if (missing) {
        nalu::showPlain(this, QStringLiteral("Brak pliku: ") + nalu::joinPath(folder, *missing));
        return;
    }
    // The box is in device pixels: at a ratio of 2, the 720 by 433 view asks for 1440 by 866.
    Image1->setImage(thumbnails::decode(path, box));
}

void TImageShowForm::BTNextClick()
{
    nalu::guarded(this, [this] {
        // The last slot wraps to 1. PhotoNo changes before the photo is shown, so after a slot
        // that fails to decode the next click moves on from there.
        PhotoNo = PhotoNo + 1 > kSlots ? 1 : PhotoNo + 1;
        ShowPhoto();
    });
}

void TImageShowForm::BTPrevClick()
{
    nalu::guarded(this, [this] {
        // The mirror of BTNextClick: slot 1 wraps to kSlots.
        PhotoNo = PhotoNo - 1 < 1 ? kSlots : PhotoNo - 1;
        ShowPhoto();
    });
}

void TImageShowForm::BTCloseClick()
{
    nalu::guarded(this, [this] { close(); });
}

void TImageShowForm::FormShow()
{
    // Focus goes to the forward button, so Space pages on at once; otherwise the group box, first
    // in the tab order, could take it.
    nalu::guarded(this, [this] { BTNext->setFocus(Qt::OtherFocusReason); });
}

void TImageShowForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}
