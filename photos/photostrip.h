#pragma once

#include <QGroupBox>
#include <QString>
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
    static constexpr int kSlots = 12;

    explicit PhotoStrip(QWidget *parent = nullptr);
    ~PhotoStrip() override;

    // Where the strip learns the current item; nullopt while the list is empty.
    void setCurrentItemSource(std::function<std::optional<CurrentItem>()> source);

    // Rebuilds the twelve slots for the current item; leaves the strip as it is
    // when there is none.
    void WypelnijZdjecia();

    // True when a photo record of item data_id in another slot than image_order
    // names exactly this file name (letter case counts).
    bool chkFilename(qint32 data_id, qint32 image_order, const QString &filename);

    ImageView *thumbnail(int slot) const;          // slot 1..12
    QString slotFileName(int slot) const;          // "" before the first fill
    bool isSlotEmpty(int slot) const;

private:
    std::function<std::optional<CurrentItem>()> m_currentItem;
    std::array<QFrame *, kSlots> m_panels{};
    std::array<ImageView *, kSlots> m_thumbs{};
    QLabel *m_staticText = nullptr;
};
