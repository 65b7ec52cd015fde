#pragma once

#include "photos/storedphoto.h"

#include <QGroupBox>
#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class ImageView;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QAction;

// The item the strip shows: the current row of the main window's list.
struct CurrentItem {
    qint64 id = 0;
    QString nazwa;
};

// The twelve photo slots of the current item ("Zdjęcia"), their pop-up menu and
// the commands on them. Slot n (1..12) is the thumbnail Image<n+1> in Panel<n+1>;
// a slot's file name is its thumbnail's hint: the photo's bare file name, or
// "nofo.png" while it shows the placeholder.
class PhotoStrip : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kSlots = photos::kSlots;

    explicit PhotoStrip(QWidget *parent = nullptr);
    ~PhotoStrip() override;

    // Where the strip learns the current item; nullopt while the list is empty.
    void setCurrentItemSource(std::function<std::optional<CurrentItem>()> source);

    // Rebuilds the twelve slots for the current item; with none, every slot
    // shows the placeholder. A stored picture that cannot be decoded gets the
    // broken-picture mark, the reason in its tooltip and one photoNotice per
    // call. Throws nalu::Error when the records or the placeholder cannot be read.
    void WypelnijZdjecia();
    // True while the slot shows the mark of a picture that could not be decoded.
    bool isSlotBroken(int slot) const;

    // True when a photo record of item data_id in another slot than image_order
    // names exactly this file name (letter case counts).
    bool chkFilename(qint64 data_id, qint32 image_order, const QString &filename);

    ImageView *thumbnail(int slot) const; // slot 1..12
    QString slotFileName(int slot) const; // "" before the first fill
    bool isSlotEmpty(int slot) const;
    int slotOf(const QObject *thumbnail) const; // 0 for anything else

    // The pop-up menu of the thumbnails and the slot it was opened on.
    QMenu *popupMenu() const { return PopupMenu1; }
    void setPopupSlot(int slot);
    int popupSlot() const { return m_popupSlot; }

    // Handlers of the menu; each runs through the command guard.
    void PopupMenu1Popup();
    void MenuItem9Click();  // "Powiększ"
    void MenuItem6Click();  // "Dodaj"
    void MenuItem7Click();  // "Zmień"
    void MenuItem11Click(); // "Usuń"

    // Where add and replace get the chosen file: the open-picture dialog
    // unless replaced; an empty string means cancelled.
    void setFileChooser(std::function<QString()> chooser);
    QFileDialog *openPictureDialog();

    // Files dropped on a slot: on an empty slot they are added to it and the
    // empty slots after it, on a filled one the first replaces its photo.
    void dropFiles(int slot, const QStringList &paths);

signals:
    // Something the user should know, said without stopping them.
    void photoNotice(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<CurrentItem> requireItem();
    QString choosePicture();
    // Asks for a picture for the menu's slot of the current item and, unless
    // the user cancels, runs step on it.
    void withChosenPicture(const std::function<void(const CurrentItem &, int, const QString &)> &step);
    bool addTo(const CurrentItem &item, int slot, const QString &path);
    bool replaceIn(const CurrentItem &item, int slot, const QString &path);
    void showStored(const CurrentItem &item, int slot, const QString &name);
    void showPlaceholder(int slot);
    void forgetRemoved(const CurrentItem &item, const QString &name);
    QSize thumbnailBox() const;
    QImage placeholderImage();
    QImage brokenMark() const;
    void setBroken(int slot, bool broken, const QString &why = QString());
    void showNotices(const QStringList &notices);
    void buildMenu();

    std::function<std::optional<CurrentItem>()> m_currentItem;
    std::function<QString()> m_fileChooser;
    std::array<QFrame *, kSlots> m_panels{};
    std::array<ImageView *, kSlots> m_thumbs{};
    QLabel *m_staticText = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *MenuItem9 = nullptr;
    QAction *MenuItem6 = nullptr;
    QAction *MenuItem7 = nullptr;
    QAction *MenuItem11 = nullptr;
    QAction *MenuItem8 = nullptr;
    QFileDialog *OpenPictureDialog1 = nullptr;
    int m_popupSlot = 0;
};
