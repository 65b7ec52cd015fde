#include "card/carditem.h"
#include "core/error.h"
#include "core/money.h"
#include "photos/photostore.h"
#include "storage/database.h"
#include "storage/ownership.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>
#include <array>

namespace card {

namespace {

const char *const kItem =
    "SELECT nazwa, rodzaj_id, marka, model, rozmiar, kolor, opis, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3 "
    "FROM inw_data WHERE id = :id";
const char *const kKindName = "SELECT nazwa FROM inw_rodzaj WHERE id = :id";
const char *const kPhotos = "SELECT filename, image_order FROM inw_images WHERE data_id = :id";

constexpr int kSlots = 12;

void addFilled(QList<Field> &fields, const char *label, const QString &value)
{
    if (!value.trimmed().isEmpty())
        fields.append({QString::fromUtf8(label), value});
}

QString dateText(const QDate &date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

void readOwnership(Item &item)
{
    const ownership::Record record = ownership::read(item.id);
    addFilled(item.ownership, "Data zakupu", dateText(record.purchaseDate));
    if (record.priceGrosze)
        addFilled(item.ownership, "Cena", nalu::formatGrosze(*record.priceGrosze) + QStringLiteral(" zł"));
    addFilled(item.ownership, "Sklep", record.seller);
    addFilled(item.ownership, "Gwarancja do", dateText(record.warrantyUntil));
    if (record.status != ownership::Status::InHands)
        addFilled(item.ownership, "Status", ownership::statusLabel(record.status));
    addFilled(item.ownership, "Data zdarzenia", dateText(record.eventDate));
    addFilled(item.ownership, "Numer sprawy", record.caseNumber);
    item.statusLine = ownership::statusLine(record);
    for (const ownership::Document &document : ownership::documents(item.id))
        item.documents << document.fileName;
}

// Only a regular file (or a link to one) is a photo: reading a pipe or a
// device would never end.
bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace

Item readItem(qint64 id)
{
    Item item;
    item.id = id;
    QSqlQuery query(db::readConnection());
    query.setForwardOnly(true);
    db::prepare(query, QString::fromLatin1(kItem));
    query.bindValue(QStringLiteral(":id"), id);
    db::exec(query);
    if (!query.next())
        throw nalu::Error(QStringLiteral("Przedmiot nr %1 nie istnieje.").arg(id));
    auto text = [&query](int column) { return query.value(column).toString(); };
    item.nazwa = text(0);
    const qint64 kindId = query.value(1).toLongLong();
    const QString marka = text(2), model = text(3), rozmiar = text(4), kolor = text(5);
    item.opis = text(6);
    addFilled(item.identifiers, "Numer seryjny", text(7));
    addFilled(item.identifiers, "IMEI 1", text(8));
    addFilled(item.identifiers, "IMEI 2", text(9));
    addFilled(item.identifiers, "MAC 1", text(10));
    addFilled(item.identifiers, "MAC 2", text(11));
    addFilled(item.identifiers, "MAC 3", text(12));
    query.finish();

    QString kind;
    if (kindId != 0) {
        db::prepare(query, QString::fromLatin1(kKindName));
        query.bindValue(QStringLiteral(":id"), kindId);
        db::exec(query);
        if (query.next())
            kind = query.value(0).toString();
        query.finish();
    }
    addFilled(item.details, "Rodzaj", kind);
    addFilled(item.details, "Marka", marka);
    addFilled(item.details, "Model", model);
    addFilled(item.details, "Rozmiar", rozmiar);
    addFilled(item.details, "Kolor", kolor);

    // As the photo strip shows them: per slot the last record, in the
    // database's order, whose bare name designates an existing file.
    std::array<QString, kSlots> names;
    db::prepare(query, QString::fromLatin1(kPhotos));
    query.bindValue(QStringLiteral(":id"), id);
    db::exec(query);
    while (query.next()) {
        const QString name = query.value(0).toString();
        const int slot = query.value(1).toInt();
        const QString path = photos::storedPath(id, name);
        if (path.isEmpty() || slot < 1 || slot > kSlots || !isRegularFile(path))
            continue;
        names[size_t(slot - 1)] = name;
    }
    // The reading connection holds no unfinished statement between commands.
    query.finish();
    for (int i = 0; i < kSlots; ++i) {
        if (!names[size_t(i)].isEmpty())
            item.photos.append({i + 1, names[size_t(i)], photos::storedPath(id, names[size_t(i)])});
    }
    readOwnership(item);
    return item;
}

QString identifiersText(const Item &item)
{
    QStringList lines;
    for (const Field &field : item.identifiers)
        lines << field.label + QStringLiteral(": ") + field.value;
    return lines.join(QLatin1Char('\n'));
}

QString safeFileName(const QString &name)
{
    constexpr int kMaxLength = 60;
    QString safe;
    bool gap = false;
    for (const QChar c : name) {
        // Surrogate halves are dropped with the rest: a cut could split a pair.
        if (c.isLetterOrNumber() && !c.isSurrogate()) {
            if (gap && !safe.isEmpty())
                safe += QLatin1Char('-');
            gap = false;
            safe += c;
            if (safe.size() >= kMaxLength)
                break;
        } else {
            gap = true;
        }
    }
    return safe.isEmpty() ? QStringLiteral("przedmiot") : safe;
}

QString proposedFileName(const QList<Item> &items)
{
    if (items.isEmpty())
        return QStringLiteral("karta.pdf");
    if (items.size() == 1)
        return QStringLiteral("karta-%1-%2.pdf").arg(items.first().id).arg(safeFileName(items.first().nazwa));
    return QStringLiteral("karty-%1-%2.pdf").arg(items.first().id).arg(items.last().id);
}

} // namespace card
