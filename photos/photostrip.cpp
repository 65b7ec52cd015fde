/*
 * Runs a grid of thumbnail slots: fills them from an item's photo records and turns menu clicks
 * and file drops into add, replace and delete steps of the photos namespace. The thumbnails hold
 * the display state themselves: a slot's hint is read back to tell whether it is empty and which
 * old name a replace or delete passes on. The current item is not kept here but asked for through
 * a callback when a fill or command starts. Commands run inside nalu::guarded, and helpers report
 * trouble to it by throwing nalu::Error. Menu commands act on m_popupSlot, so it has to be set
 * before the menu opens.
 */
#include "photos/photostrip.h"
#include "core/error.h"
#include "ui/guard.h"
#include "core/paths.h"
#include "photos/imageshow.h"
#include "photos/photostore.h"
#include "photos/storedphoto.h"
#include "photos/pictureformats.h"
#include "photos/thumbnails.h"
#include "storage/database.h"
#include "widgets/imageview.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QCompleter>
#include <QFileDialog>
#include <QAbstractItemView>
#include <QDir>
#include <QStandardPaths>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVariant>
#include <memory>

namespace {

constexpr int kPanelWidth = 120;
constexpr int kPanelHeight = 116;
// Added to the y of the panels and of the help label, so that they move together when it changes.
constexpr int kTitleOffset = 16; // the group box's caption sits above its client area

QString noCurrentItemText()
{
    return QStringLiteral("Brak zaznaczonego rekordu.");
}

QString placeholderName()
{
    return QString::fromLatin1(nalu::placeholderName());
}

// The local files of a drag, or nothing when any of its URLs is not one.
QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl &url : urls) {
        // One foreign URL refuses the whole drag, so that a mixed one is not added in part. A file
        // URL with an empty local path counts as foreign too.
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            return QStringList();
        paths << url.toLocalFile();
    }
    return paths;
}

QStringList pictureFilters()
{
    return photos::pictureDialogFilters();
}

// A dynamic property on the dialog object holds the last folder, so it lasts as long as that
// dialog and is not kept between runs of the program.
const char *const kLastFolder = "naluLastPictureFolder";

// Opens the picture dialog where the last picture was taken from, and leaves
// no completion list of its file name box behind when it closes.
QStringList runPictureDialog(QFileDialog *dialog, QFileDialog::FileMode mode)
{
    // One dialog object serves both single and multiple choice, so the mode has to be set again on
    // each run.
    dialog->setFileMode(mode);
    const QString last = dialog->property(kLastFolder).toString();
    // The folder may be gone since the last run; the dialog then stays in the directory it already
    // has.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        dialog->setDirectory(last);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    for (QCompleter *completer : dialog->findChildren<QCompleter *>()) {
        if (completer->popup())
            completer->popup()->hide();
    }
    if (!accepted)
        return {};
    const QStringList files = dialog->selectedFiles();
    // Only an accepted choice moves the remembered folder. After a cancel the next run goes back
    // to the old one, wherever the user had browsed to.
    if (!files.isEmpty())
        dialog->setProperty(kLastFolder, QFileInfo(files.first()).absolutePath());
    return files;
}

} // namespace

PhotoStrip::PhotoStrip(QWidget *parent) : QGroupBox(QStringLiteral("Zdjęcia"), parent)
{
    setObjectName(QStringLiteral("GroupBox2"));
    buildMenu();
    // Three numberings meet here: the array index from 0, the slot from 1 and the object names
    // from 2. For i = 5 that is slot 6, Panel7 and Image7.
    for (int i = 0; i < kSlots; ++i) {
        const int slot = i + 1;
        auto *panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 2));
        panel->setFrameShape(QFrame::Box);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setLineWidth(1);
        // Four panels to a row, 132 apart across and 128 down. For i = 5: x = 12 + 1 * 132 = 144
        // and y = 16 + 26 + 1 * 128 = 170.
        panel->setGeometry(12 + (i % 4) * 132, kTitleOffset + 26 + (i / 4) * 128, kPanelWidth, kPanelHeight);
        auto *thumb = new ImageView(panel);
        thumb->setObjectName(QStringLiteral("Image%1").arg(i + 2));
        // Inset by one pixel on each side, so that the thumbnail does not cover the panel's frame
        // line.
        thumb->setGeometry(1, 1, kPanelWidth - 2, kPanelHeight - 2);
        thumb->setCaption(QString::number(slot));
        thumb->setContextMenuPolicy(Qt::CustomContextMenu);
        // The slot is set before popup(), because showing the menu runs PopupMenu1Popup, which
        // reads m_popupSlot to enable the entries.
        connect(thumb, &QWidget::customContextMenuRequested, this, [this, slot, thumb](const QPoint &pos) {
            setPopupSlot(slot);
            PopupMenu1->popup(thumb->mapToGlobal(pos));
        });
        // Qt delivers drag and drop events only to widgets that accept drops. The filter installed
        // next lets the strip handle them in eventFilter on the thumbnail's behalf.
        thumb->setAcceptDrops(true);
        thumb->installEventFilter(this);
        // The arrays only point: the panel belongs to the strip and the thumbnail to the panel,
        // through their Qt parents.
        m_panels[size_t(i)] = panel;
        m_thumbs[size_t(i)] = thumb;
    }
    m_staticText = new QLabel(this);
    m_staticText->setObjectName(QStringLiteral("StaticText1"));
    m_staticText->setText(QStringLiteral("Prawy przycisk myszy na miniaturze otwiera menu:\n"
                                         "dodawanie, podmiana, usunięcie lub podgląd zdjęcia."));
    m_staticText->setAlignment(Qt::AlignCenter);
    m_staticText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QFont italic = m_staticText->font();
    italic.setItalic(true);
    m_staticText->setFont(italic);
    // The third row of panels ends at 16 + 26 + 2 * 128 + 116 = 414, so the label at 16 + 408 =
    // 424 leaves a gap of 10.
    m_staticText->setGeometry(104, kTitleOffset + 408, 328, 50);
}

PhotoStrip::~PhotoStrip() = default;

void PhotoStrip::buildMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto addItem = [this](const char *name, const QString &caption) {
        QAction *action = PopupMenu1->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    MenuItem9 = addItem("MenuItem9", QStringLiteral("Powiększ"));
    MenuItem6 = addItem("MenuItem6", QStringLiteral("Dodaj"));
    MenuItem7 = addItem("MenuItem7", QStringLiteral("Zmień"));
    MenuItem11 = addItem("MenuItem11", QStringLiteral("Usuń"));
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("Separator1"));
    // No handler is connected to this entry here; as with any entry, choosing it closes the menu.
    MenuItem8 = addItem("MenuItem8", QStringLiteral("Zakończ"));

    // Unlike the commands below, this one is not queued: the entries must have their enabled state
    // before the menu is drawn.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    // Queued: the menu is closed before a command opens its own windows.
    connect(
        MenuItem9, &QAction::triggered, this, [this] { MenuItem9Click(); }, Qt::QueuedConnection);
    connect(
        MenuItem6, &QAction::triggered, this, [this] { MenuItem6Click(); }, Qt::QueuedConnection);
    connect(
        MenuItem7, &QAction::triggered, this, [this] { MenuItem7Click(); }, Qt::QueuedConnection);
    connect(
        MenuItem11, &QAction::triggered, this, [this] { MenuItem11Click(); }, Qt::QueuedConnection);
}

void PhotoStrip::setCurrentItemSource(std::function<std::optional<CurrentItem>()> source)
{
    // The source may stay unset: callers test the function before calling it, and an unset one
    // counts as having no current item. Whatever it captures must live as long as the strip can
    // call it.
    m_currentItem = std::move(source);
}

void PhotoStrip::setFileChooser(std::function<QString()> chooser)
{
    // With a chooser set, MenuItem6Click adds the one file it returns instead of running the
    // dialog for several files.
    m_fileChooser = std::move(chooser);
}

ImageView *PhotoStrip::thumbnail(int slot) const
{
    // A number out of range, 0 among them, gives null. The commands use this as their test that a
    // slot is valid.
    return (slot >= 1 && slot <= kSlots) ? m_thumbs[size_t(slot - 1)] : nullptr;
}

QString PhotoStrip::slotFileName(int slot) const
{
    const ImageView *thumb = thumbnail(slot);
    return thumb ? thumb->hint() : QString();
}

bool PhotoStrip::isSlotEmpty(int slot) const
{
    // Only the placeholder's name makes a slot empty. A slot with the broken mark keeps its file's
    // name, so it counts as filled and can be replaced or deleted but not added to.
    return photos::isPlaceholderName(slotFileName(slot));
}

int PhotoStrip::slotOf(const QObject *thumb) const
{
    for (int i = 0; i < kSlots; ++i) {
        if (m_thumbs[size_t(i)] == thumb)
            return i + 1;
    }
    return 0;
}

void PhotoStrip::setPopupSlot(int slot)
{
    // An invalid number is stored as 0, so that the commands stop at their thumbnail() test
    // instead of acting on the slot chosen before.
    m_popupSlot = thumbnail(slot) ? slot : 0;
}

// The first thumbnail stands for all, as the constructor gives them one size. At a pixel ratio of
// 2 its 118 by 114 becomes 236 by 228.
QSize PhotoStrip::thumbnailBox() const
{
    // In device pixels, so that a high-density screen gets the large thumbnails.
    return m_thumbs[0]->size() * m_thumbs[0]->devicePixelRatioF();
}

// Both callers catch a nalu::Error from this load, so that they can still clear the slots and
// report the failure afterwards.
QImage PhotoStrip::placeholderImage()
{
    return thumbnails::load(nalu::placeholderPath(), thumbnailBox());
}

QImage PhotoStrip::brokenMark() const
{
    // A torn sheet: a grey page split by a red zigzag, drawn at the slot's size.
    const QSize size = thumbnailBox().expandedTo(QSize(16, 16));
    // The size is at least 16 by 16, so the image is not null and can be painted on.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 236, 236));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    const QRectF page(w * 0.25, h * 0.15, w * 0.5, h * 0.7);
    // Pens grow with the picture but have a minimum: at a width of 236 this line is about 3.9
    // wide, and below 60 it stays at 1.
    p.setPen(QPen(QColor(120, 120, 120), qMax(1.0, w / 60)));
    p.setBrush(Qt::white);
    p.drawRect(page);
    // Seven points at equal steps across the page, even ones below its middle and odd ones above.
    // With h = 100 the middle is at 50, and the y values alternate between 56 and 44.
    QPolygonF tear;
    const int teeth = 6;
    for (int i = 0; i <= teeth; ++i)
        tear << QPointF(page.left() + page.width() * i / teeth, page.center().y() + ((i % 2) ? -1 : 1) * h * 0.06);
    p.setPen(QPen(QColor(200, 30, 30), qMax(2.0, w / 30)));
    p.drawPolyline(tear);
    p.end();
    return image;
}

void PhotoStrip::setBroken(int slot, bool broken, const QString &why)
{
    // The slot must be valid here, since the thumbnail is used without a null test.
    ImageView *thumb = thumbnail(slot);
    thumb->setProperty("broken", broken);
    thumb->setToolTip(broken ? why : QString());
}

bool PhotoStrip::isSlotBroken(int slot) const
{
    ImageView *thumb = thumbnail(slot);
    // A property that was not set yet reads as an invalid QVariant, which converts to false.
    return thumb && thumb->property("broken").toBool();
}

void PhotoStrip::WypelnijZdjecia()
{
    // Works in passes: clear every slot, load the distinct files together, then fill the slots
    // that have a record. Errors and notices are held back until the slots are in their final
    // state.
    const std::optional<CurrentItem> item = m_currentItem ? m_currentItem() : std::nullopt;

    // A placeholder that cannot be read still clears every slot (to a blank
    // one); its error comes after the item's photos are shown.
    QString error;
    QImage placeholder;
    try {
        placeholder = placeholderImage();
    } catch (const nalu::Error &failure) {
        error = failure.message();
    }
    // Every slot is reset first, so those without a record need no further step below and no
    // broken mark stays from the last fill.
    for (int slot = 1; slot <= kSlots; ++slot) {
        thumbnail(slot)->setImage(placeholder);
        thumbnail(slot)->setHint(placeholderName());
        setBroken(slot, false);
    }
    // With no current item no slot may keep a photo of the one before.
    if (!item) {
        if (!error.isEmpty())
            throw nalu::Error(error);
        return;
    }

    // Indexed by slot - 1; an empty entry means the slot has no photo. This relies on slotPhotos
    // giving slots from 1 to kSlots.
    std::array<QString, kSlots> names;
    QStringList paths;
    for (const photos::SlotPhoto &photo : photos::slotPhotos(item->id)) {
        names[size_t(photo.slot - 1)] = photo.name;
        // A file named by two slots is loaded once: slots 1 and 4 both naming a.jpg add one path,
        // and both find it again in the fill loop.
        if (!paths.contains(photo.path))
            paths << photo.path;
    }
    const QVector<thumbnails::Loaded> loaded = thumbnails::loadAll(paths, thumbnailBox());
    QString notice;

    for (int i = 0; i < kSlots; ++i) {
        const QString &name = names[size_t(i)];
        if (name.isEmpty())
            continue;
        // The results run parallel to paths, so a path's index is also its picture's. The lookup
        // needs storedPath to build the same string that slotPhotos gave as photo.path.
        const thumbnails::Loaded &picture = loaded[paths.indexOf(photos::storedPath(item->id, name))];
        if (picture.image.isNull()) {
            // An undecodable file is marked and the others are still filled;
            // no box stops the user on every visit. The slot keeps the file's
            // name, so that its menu offers to replace or delete the photo.
            m_thumbs[size_t(i)]->setImage(brokenMark());
            m_thumbs[size_t(i)]->setHint(name);
            setBroken(i + 1, true, name + QLatin1Char('\n') + picture.failure);
            if (notice.isEmpty())
                notice = picture.failure;
            continue;
        }
        m_thumbs[size_t(i)]->setImage(picture.image);
        m_thumbs[size_t(i)]->setHint(name);
    }
    // Sent before the placeholder's error is thrown, because the throw would skip it.
    if (!notice.isEmpty())
        emit photoNotice(notice);
    if (!error.isEmpty())
        throw nalu::Error(error);
}

bool PhotoStrip::chkFilename(qint64 data_id, qint32 image_order, const QString &filename)
{
    return photos::chkFilename(data_id, image_order, filename);
}

std::optional<CurrentItem> PhotoStrip::requireItem()
{
    std::optional<CurrentItem> item = m_currentItem ? m_currentItem() : std::nullopt;
    // The box is shown here, so a caller that gets nullopt has only to return.
    if (!item)
        nalu::showPlain(this, noCurrentItemText());
    return item;
}

void PhotoStrip::PopupMenu1Popup()
{
    nalu::guarded(this, [this] {
        const bool hasItem = m_currentItem && m_currentItem();
        if (!hasItem) {
            // Nothing to act on: only "Zakończ" is left.
            for (QAction *action : {MenuItem9, MenuItem6, MenuItem7, MenuItem11})
                action->setEnabled(false);
            return;
        }
        // Without a valid slot the entries keep the state they had.
        if (!thumbnail(m_popupSlot))
            return;
        const bool empty = isSlotEmpty(m_popupSlot);
        // Adding needs an empty slot and the other three a filled one, so a command cannot be
        // chosen for the wrong kind of slot.
        MenuItem6->setEnabled(empty);
        MenuItem9->setEnabled(!empty);
        MenuItem7->setEnabled(!empty);
        MenuItem11->setEnabled(!empty);
    });
}

QFileDialog *PhotoStrip::openPictureDialog()
{
    // Built on first use and then kept, so that the folder remembered on it carries over to later
    // runs.
    if (!OpenPictureDialog1) {
        OpenPictureDialog1 = new QFileDialog(this);
        OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
        // Qt's own widget dialog: runPictureDialog looks for completers among its child widgets.
        OpenPictureDialog1->setOption(QFileDialog::DontUseNativeDialog);
        OpenPictureDialog1->setFileMode(QFileDialog::ExistingFile);
        OpenPictureDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        OpenPictureDialog1->setNameFilters(pictureFilters());
        // The first time in the user's pictures folder; later in the folder
        // the last picture was taken from (see runPictureDialog).
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        OpenPictureDialog1->setDirectory(!pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures
                                                                                            : QDir::homePath());
        // Gives the first run a remembered folder as well, so that after browsing elsewhere and
        // cancelling the dialog opens here again.
        OpenPictureDialog1->setProperty(kLastFolder, OpenPictureDialog1->directory().absolutePath());
    }
    return OpenPictureDialog1;
}

QString PhotoStrip::choosePicture()
{
    if (m_fileChooser)
        return m_fileChooser();
    // value(0) of an empty list is an empty string, which callers read as cancelled.
    return runPictureDialog(openPictureDialog(), QFileDialog::ExistingFile).value(0);
}

void PhotoStrip::showNotices(const QStringList &notices)
{
    for (const QString &notice : notices)
        nalu::showPlain(this, notice);
}

void PhotoStrip::showStored(const CurrentItem &item, int slot, const QString &name)
{
    ImageView *thumb = thumbnail(slot);
    const QString path = photos::storedPath(item.id, name);
    // The file may have been rewritten under the same name within the second
    // the cache entry records.
    thumbnails::forget(path);
    QImage image;
    QString error;
    try {
        image = thumbnails::load(path, thumbnailBox());
    } catch (const nalu::Error &failure) {
        error = failure.message();
    }
    // The photo is already stored at this point, so the slot takes the new name even when its
    // picture could not be loaded. Otherwise a later replace or delete would pass on the old name.
    // The error is thrown only after that.
    thumb->setImage(image);
    thumb->setHint(name);
    setBroken(slot, false);
    if (!error.isEmpty())
        throw nalu::Error(error);
}

void PhotoStrip::forgetRemoved(const CurrentItem &item, const QString &name)
{
    const QString path = photos::storedPath(item.id, name);
    // The thumbnail is kept while the file exists, since another slot may still name it. A name
    // that is not bare has an empty path and nothing to forget.
    if (!path.isEmpty() && !QFileInfo::exists(path))
        thumbnails::forget(path);
}

void PhotoStrip::showPlaceholder(int slot)
{
    ImageView *thumb = thumbnail(slot);
    QImage image;
    QString error;
    try {
        image = placeholderImage();
    } catch (const nalu::Error &failure) {
        error = failure.message();
    }
    // The photo is already deleted when this runs, so the slot is emptied even without a readable
    // placeholder. It is the hint, not the image, that makes the slot count as empty.
    thumb->setImage(image);
    thumb->setHint(placeholderName());
    setBroken(slot, false);
    if (!error.isEmpty())
        throw nalu::Error(error);
}

bool PhotoStrip::addTo(const CurrentItem &item, int slot, const QString &path)
{
    bool stored = false;
    // A guard of its own inside the caller's, so that each file of a batch is handled separately.
    // The result leaves the lambda through stored.
    nalu::guarded(this, [&] {
        photos::SlotOutcome outcome;
        try {
            outcome = photos::addPhoto(item.id, slot, path);
        } catch (const photos::CopyFailed &failure) {
            nalu::showPlain(this, failure.message());
            return;
        }
        // Set before anything is shown: a picture that is stored but cannot be displayed still
        // counts, and dropFiles then moves on to the next slot.
        stored = true;
        showNotices(outcome.notices);
        showStored(item, slot, outcome.fileName);
    });
    return stored;
}

bool PhotoStrip::replaceIn(const CurrentItem &item, int slot, const QString &path)
{
    bool stored = false;
    nalu::guarded(this, [&] {
        // Read before the replacement, because showStored overwrites the hint that holds it.
        const QString oldName = slotFileName(slot);
        photos::SlotOutcome outcome;
        try {
            // CopyFailed is caught here, ahead of the guard, to be shown as a plain notice; other
            // errors go on to the guard.
            outcome = photos::replacePhoto(item.id, slot, oldName, path);
        } catch (const photos::CopyFailed &failure) {
            forgetRemoved(item, oldName);
            nalu::showPlain(this, failure.message());
            return;
        }
        stored = true;
        forgetRemoved(item, oldName);
        showStored(item, slot, outcome.fileName);
        showNotices(outcome.notices);
    });
    return stored;
}

void PhotoStrip::withChosenPicture(const std::function<void(const CurrentItem &, int, const QString &)> &step)
{
    nalu::guarded(this, [this, &step] {
        const std::optional<CurrentItem> item = requireItem();
        // Item and slot are copied before the dialog runs. Its event loop could let either change,
        // and the picture belongs to the slot the menu was opened on.
        const int slot = m_popupSlot;
        if (!item || !thumbnail(slot))
            return;
        // Checked before the dialog, so that the user does not pick a picture for a database that
        // cannot take it.
        db::requireWritable();
        const QString path = choosePicture();
        if (!path.isEmpty())
            step(*item, slot, path);
    });
}

void PhotoStrip::MenuItem6Click()
{
    if (m_fileChooser) {
        withChosenPicture([this](const CurrentItem &item, int slot, const QString &path) { addTo(item, slot, path); });
        return;
    }
    // Several pictures at once: the slot clicked first, then the free slots
    // after it, then those before it.
    nalu::guarded(this, [this] {
        const std::optional<CurrentItem> item = requireItem();
        const int slot = m_popupSlot;
        if (!item || !thumbnail(slot))
            return;
        const QStringList paths = runPictureDialog(openPictureDialog(), QFileDialog::ExistingFiles);
        QStringList left;
        for (const QString &path : paths) {
            int target = 0;
            // The search starts again at the clicked slot for each file and reads the hints
            // afresh, so slots filled by earlier files are passed over and one left free by a
            // refused file is tried again.
            for (int step = 0; step < kSlots && !target; ++step) {
                // Wraps round after the last slot. From slot 11 of 12 the candidates are 11, 12
                // and then (10 + 2) % 12 + 1 = 1.
                const int candidate = (slot - 1 + step) % kSlots + 1;
                if (isSlotEmpty(candidate))
                    target = candidate;
            }
            // The loop goes on when no slot is free, so that a single box can name all the files
            // left over.
            if (!target)
                left << QFileInfo(path).fileName();
            else
                addTo(*item, target, path);
        }
        if (!left.isEmpty())
            nalu::showPlain(this, QStringLiteral("Nie ma już wolnych miejsc na zdjęcia. Nie dodano: ") + left.join(QStringLiteral(", ")));
    });
}

void PhotoStrip::MenuItem7Click()
{
    withChosenPicture([this](const CurrentItem &item, int slot, const QString &path) { replaceIn(item, slot, path); });
}

void PhotoStrip::MenuItem11Click()
{
    nalu::guarded(this, [this] {
        const std::optional<CurrentItem> item = requireItem();
        const int slot = m_popupSlot;
        if (!item || !thumbnail(slot))
            return;
        db::requireWritable();
        // Read before showPlaceholder replaces the hint, as both the delete and forgetRemoved need
        // the old name.
        const QString oldName = slotFileName(slot);
        const photos::SlotOutcome outcome = photos::deletePhoto(item->id, slot, oldName);
        forgetRemoved(*item, oldName);
        QString placeholderError;
        // The photo is gone already, so a placeholder error waits until the notices of the delete
        // have been shown.
        try {
            showPlaceholder(slot);
        } catch (const nalu::Error &e) {
            placeholderError = e.message();
        }
        showNotices(outcome.notices);
        if (!placeholderError.isEmpty())
            throw nalu::Error(placeholderError);
    });
}

void PhotoStrip::MenuItem9Click()
{
    nalu::guarded(this, [this] {
        const std::optional<CurrentItem> item = requireItem();
        const int slot = m_popupSlot;
        if (!item || !thumbnail(slot))
            return;
        // Owned by nobody, and gone when the command ends, however it ends.
        auto viewer = std::make_unique<TImageShowForm>();
        viewer->Init(item->id, slot, item->nazwa);
        viewer->exec();
    });
}

void PhotoStrip::dropFiles(int slot, const QStringList &paths)
{
    nalu::guarded(this, [&] {
        const std::optional<CurrentItem> item = requireItem();
        if (!item || !thumbnail(slot) || paths.isEmpty())
            return;
        db::requireWritable();
        QStringList refused;
        if (!isSlotEmpty(slot)) {
            replaceIn(*item, slot, paths.first());
            // A drop on a filled slot replaces that photo only; the remaining files are refused
            // even if other slots are free.
            refused = paths.mid(1);
        } else {
            int next = slot;
            for (const QString &path : paths) {
                // The search only moves forward and does not wrap as MenuItem6Click does. With
                // three files dropped on empty slot 11 and slot 12 filled, the first goes to 11,
                // next passes 12, and the other two are refused.
                while (next <= kSlots && !isSlotEmpty(next))
                    ++next;
                if (next > kSlots) {
                    refused << path;
                    continue;
                }
                // A file that was refused leaves its slot free for the next one.
                if (addTo(*item, next, path))
                    ++next;
            }
        }
        if (!refused.isEmpty()) {
            QStringList names;
            for (const QString &path : refused)
                names << QFileInfo(path).fileName();
            nalu::showPlain(this, QStringLiteral("Brak wolnego miejsca na zdjęcia. Nie dodano: ") + names.join(QStringLiteral(", ")));
        }
    });
}

bool PhotoStrip::eventFilter(QObject *watched, QEvent *event)
{
    const int slot = slotOf(watched);
    if (slot == 0)
        return QGroupBox::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Stays false if the check inside the guard fails, and the drag is then ignored.
        bool acceptable = false;
        nalu::guarded(this, [&] {
            acceptable = !localFiles(drag->mimeData()).isEmpty() && m_currentItem && m_currentItem();
        });
        if (acceptable)
            drag->acceptProposedAction();
        else
            drag->ignore();
        // True keeps the event from the thumbnail itself, which would otherwise handle it after
        // the strip has answered.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = localFiles(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        // Accepted without asking for the current item, which dropFiles looks up when it runs. The
        // paths are copied into the queued call because the mime data is not to be used once the
        // drop has returned.
        drop->acceptProposedAction();
        // The drag source waits for the drop to return: boxes come afterwards.
        QMetaObject::invokeMethod(
            this, [this, slot, paths] { dropFiles(slot, paths); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return QGroupBox::eventFilter(watched, event);
    }
}
