/*
 * Gathers what a card prints about one item into an Item of ready texts, and proposes names for
 * the PDF. readItem() collects the fields, identifiers, photos and ownership data from storage;
 * blank values are left out on the way, so a list holds only lines worth printing. The Item is a
 * copy, so later edits in the database do not reach a card already being made.
 */
#include "card/carditem.h"
#include "core/error.h"
#include "core/identifiers.h"
#include "core/money.h"
#include "photos/storedphoto.h"
#include "storage/itemwrites.h"
#include "storage/kinds.h"
#include "storage/marking.h"
#include "storage/ownership.h"

#include <optional>

namespace card {

namespace {

// A one-line value as printed: control characters (which print as empty
// boxes) and line or paragraph separators become spaces, as in the
// description.
QString oneLine(const QString &text)
{
    // Replaces one character by one space, so the length stays the same: a carriage return with a
    // line feed leaves two spaces.
    QString line = text;
    for (QChar &c : line) {
        const char16_t u = c.unicode();
        if (u < 32 || (u >= 0x7F && u < 0xA0) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}
// As the item window marks these fields.
const char *const kImeiWarning = "Sprawdź numer: IMEI ma 15 cyfr, ostatnia to cyfra kontrolna.";
const char *const kMacWarning = "Sprawdź adres: adres MAC ma 12 cyfr szesnastkowych.";

// A value of nothing but spaces adds no line, so callers pass optional fields without checking
// them. The trimmed text is only for this test; the value keeps its outer spaces.
void addFilled(QList<Field> &fields, const char *label, const QString &value)
{
    if (!value.trimmed().isEmpty())
        fields.append({QString::fromUtf8(label), oneLine(value), QString()});
}

// An unset date becomes an empty text, which addFilled() then leaves out.
QString dateText(const QDate &date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

// The lines stand in the order of the calls below.
void readOwnership(Item &item)
{
    const db::ownership::Record record = db::ownership::read(item.id);
    addFilled(item.ownership, "Data zakupu", dateText(record.purchaseDate));
    // Tests whether a price is set, not its amount, so a price of 0 still gets its line.
    if (record.priceGrosze)
        addFilled(item.ownership, "Cena", nalu::formatGrosze(*record.priceGrosze) + QStringLiteral(" zł"));
    addFilled(item.ownership, "Sklep", record.seller);
    addFilled(item.ownership, "Gwarancja do", dateText(record.warrantyUntil));
    // An item still in its owner's hands gets no status line in this list.
    if (record.status != db::ownership::Status::InHands)
        addFilled(item.ownership, "Status", db::ownership::statusLabel(record.status));
    addFilled(item.ownership, "Data zdarzenia", dateText(record.eventDate));
    addFilled(item.ownership, "Miejsce zdarzenia", db::ownership::eventPlace(item.id));
    addFilled(item.ownership, "Numer sprawy", record.caseNumber);
    const db::marking::Record marks = db::marking::read(item.id);
    addFilled(item.ownership, "Kod znakowania", marks.code);
    addFilled(item.ownership, "Metoda znakowania", db::marking::methodLabel(marks.method));
    addFilled(item.ownership, "Miejsce znakowania", marks.place);
    addFilled(item.ownership, "Data znakowania", dateText(marks.date));
    addFilled(item.ownership, "Rejestr znakowania", marks.registry);
    addFilled(item.ownership, "Znaki szczególne", marks.marks);
    item.statusLine = db::ownership::statusLine(record);
    for (const db::ownership::Document &document : db::ownership::documents(item.id))
        item.documents << document.fileName;
}

} // namespace

Item readItem(qint64 id)
{
    Item item;
    item.id = id;
    const std::optional<ItemFields> fields = db::items::read(id);
    if (!fields)
        throw nalu::Error(QStringLiteral("Przedmiot nr %1 nie istnieje.").arg(id));
    item.nazwa = oneLine(fields->nazwa);
    // Kept as stored, since oneLine() would take away its line breaks.
    item.opis = fields->opis;
    addFilled(item.identifiers, "Numer seryjny", fields->numerIdent);
    addFilled(item.identifiers, "IMEI 1", fields->imei1);
    addFilled(item.identifiers, "IMEI 2", fields->imei2);
    addFilled(item.identifiers, "MAC 1", fields->mac1);
    addFilled(item.identifiers, "MAC 2", fields->mac2);
    addFilled(item.identifiers, "MAC 3", fields->mac3);
    // The checks go by the start of the label, so renaming "IMEI 1" or "MAC 1" above would switch
    // its warning off. A value marked as none is skipped, and a serial number gets no warning.
    for (Field &field : item.identifiers) {
        if (nalu::isNoneMark(field.value))
            continue;
        if (field.label.startsWith(QLatin1String("IMEI")) && !nalu::isValidImei(field.value))
            field.warning = QString::fromUtf8(kImeiWarning);
        else if (field.label.startsWith(QLatin1String("MAC")) && nalu::canonicalMac(field.value).isEmpty())
            field.warning = QString::fromUtf8(kMacWarning);
    }

    addFilled(item.details, "Rodzaj", GetRodzajIdTxt(fields->rodzajId));
    addFilled(item.details, "Marka", fields->marka);
    addFilled(item.details, "Model", fields->model);
    addFilled(item.details, "Rozmiar", fields->rozmiar);
    addFilled(item.details, "Kolor", fields->kolor);

    // As the photo strip shows them.
    for (const photos::SlotPhoto &photo : photos::slotPhotos(id))
        item.photos.append({photo.slot, photo.name, photo.path});
    readOwnership(item);
    return item;
}

// One "label: value" line for each identifier, without the warnings; empty when the item has none.
QString identifiersText(const Item &item)
{
    QStringList lines;
    for (const Field &field : item.identifiers)
        lines << field.label + QStringLiteral(": ") + field.value;
    return lines.join(QLatin1Char('\n'));
}

// "Rower: górski (26)" becomes "Rower-górski-26": letters of any alphabet and digits stay, and
// each run of other characters becomes one dash.
QString safeFileName(const QString &name)
{
    constexpr int kMaxLength = 60;
    QString safe;
    bool gap = false;
    for (const QChar c : name) {
        // Surrogate halves are dropped with the rest: a cut could split a pair.
        if (c.isLetterOrNumber() && !c.isSurrogate()) {
            // The dash is written only when the next kept character comes, so none stands at the
            // start or the end.
            if (gap && !safe.isEmpty())
                safe += QLatin1Char('-');
            gap = false;
            safe += c;
            // A dash and a character can be added in one round, so a name of 59 may end at 61.
            if (safe.size() >= kMaxLength)
                break;
        } else {
            gap = true;
        }
    }
    return safe.isEmpty() ? QStringLiteral("przedmiot") : safe;
}

// Item 7 called "Rower" gives "karta-7-Rower.pdf". Several items give the first and last id in the
// order passed, not the lowest and highest: 7, 12, 9 gives "karty-7-9.pdf".
QString proposedFileName(const QList<Item> &items)
{
    if (items.isEmpty())
        return QStringLiteral("karta.pdf");
    if (items.size() == 1)
        return QStringLiteral("karta-%1-%2.pdf").arg(items.first().id).arg(safeFileName(items.first().nazwa));
    return QStringLiteral("karty-%1-%2.pdf").arg(items.first().id).arg(items.last().id);
}

} // namespace card
