#include "photos/photostrip.h"
#include "app/error.h"
#include "app/paths.h"
#include "storage/database.h"
#include "widgets/imageview.h"

#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QSqlQuery>
#include <QVariant>

namespace {

const char *const kSlotRecords = "SELECT * FROM inw_images WHERE data_id = :data_id";
const char *const kOtherSlots =
    "SELECT * FROM inw_images WHERE data_id = :data_id AND image_order <> :imageorder";

constexpr int kPanelWidth = 120;
constexpr int kPanelHeight = 116;
constexpr int kTitleOffset = 16;   // the group box's caption sits above its client area

// A stored name is only ever a bare name inside the item's folder.
bool isBareName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QImage loadScaled(const QString &path, const QSize &box, QString *error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid()) {
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        QSize fitted = size.scaled(box, Qt::KeepAspectRatio);
        if (fitted.width() < size.width()) {
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                fitted.transpose();
            reader.setScaledSize(fitted);
        }
    }
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = QStringLiteral("Nie można wczytać obrazu %1: %2").arg(path, reader.errorString());
    return image;
}

} // namespace

PhotoStrip::PhotoStrip(QWidget *parent) : QGroupBox(QStringLiteral("Zdjęcia"), parent)
{
    setObjectName(QStringLiteral("GroupBox2"));
    for (int i = 0; i < kSlots; ++i) {
        auto *panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 2));
        panel->setFrameShape(QFrame::Box);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setLineWidth(1);
        panel->setGeometry(12 + (i % 4) * 132, kTitleOffset + 26 + (i / 4) * 128, kPanelWidth, kPanelHeight);
        auto *thumb = new ImageView(panel);
        thumb->setObjectName(QStringLiteral("Image%1").arg(i + 2));
        thumb->setGeometry(1, 1, kPanelWidth - 2, kPanelHeight - 2);
        thumb->setCaption(QString::number(i + 1));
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
    m_staticText->setGeometry(104, kTitleOffset + 408, 328, 50);
}

PhotoStrip::~PhotoStrip() = default;

void PhotoStrip::setCurrentItemSource(std::function<std::optional<CurrentItem>()> source)
{
    m_currentItem = std::move(source);
}

ImageView *PhotoStrip::thumbnail(int slot) const
{
    return (slot >= 1 && slot <= kSlots) ? m_thumbs[size_t(slot - 1)] : nullptr;
}

QString PhotoStrip::slotFileName(int slot) const
{
    const ImageView *thumb = thumbnail(slot);
    return thumb ? thumb->hint() : QString();
}

bool PhotoStrip::isSlotEmpty(int slot) const
{
    return slotFileName(slot).compare(QLatin1String(nalu::placeholderName()), Qt::CaseInsensitive) == 0;
}

void PhotoStrip::WypelnijZdjecia()
{
    const std::optional<CurrentItem> item = m_currentItem ? m_currentItem() : std::nullopt;
    if (!item)
        return;

    const QSize box = m_thumbs[0]->size();
    QString error;
    const QImage placeholder = loadScaled(nalu::placeholderPath(), box, &error);
    for (ImageView *thumb : m_thumbs) {
        thumb->setImage(placeholder);
        thumb->setHint(QString::fromLatin1(nalu::placeholderName()));
    }

    const QString folder = nalu::itemPhotoDir(item->id);
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::prepare(query, QString::fromLatin1(kSlotRecords));
    query.bindValue(QStringLiteral(":data_id"), item->id);
    db::exec(query);
    while (query.next()) {
        const QString name = query.value(QStringLiteral("filename")).toString();
        const int slot = query.value(QStringLiteral("image_order")).toInt();
        if (!isBareName(name))
            continue;
        const QString path = nalu::joinPath(folder, name);
        if (!QFileInfo::exists(path) || slot < 1 || slot > kSlots)
            continue;
        QString slotError;
        const QImage image = loadScaled(path, box, &slotError);
        ImageView *thumb = m_thumbs[size_t(slot - 1)];
        if (image.isNull()) {
            // An undecodable file leaves its slot on the placeholder; the others
            // are still filled and the error is reported once at the end.
            thumb->setImage(placeholder);
            thumb->setHint(QString::fromLatin1(nalu::placeholderName()));
            if (error.isEmpty())
                error = slotError;
            continue;
        }
        thumb->setImage(image);
        thumb->setHint(name);
    }
    query.finish();
    if (!error.isEmpty())
        throw nalu::Error(error);
}

bool PhotoStrip::chkFilename(qint32 data_id, qint32 image_order, const QString &filename)
{
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::prepare(query, QString::fromLatin1(kOtherSlots));
    query.bindValue(QStringLiteral(":data_id"), data_id);
    query.bindValue(QStringLiteral(":imageorder"), image_order);
    db::exec(query);
    while (query.next()) {
        if (query.value(QStringLiteral("filename")).toString() == filename)
            return true;
    }
    return false;
}
