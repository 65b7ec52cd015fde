#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What an item's card shows, read from the database and the photo folder as
// they are at one moment.
namespace card {

struct Field {
    QString label;
    QString value;
    QString warning; // an IMEI or MAC address that fails its check: why; empty otherwise
};

struct Photo {
    int slot = 0; // 1..12
    QString name; // the stored file name
    QString path; // where it lies in the item's folder
};

struct Item {
    qint64 id = 0;
    QString nazwa;
    QList<Field> details; // kind, brand, model, size, colour; only those filled in
    QString opis;
    QList<Field> identifiers; // serial number, IMEI 1, IMEI 2, MAC 1..3; only those filled in
    QList<Photo> photos;      // slot order; as the strip shows them (photos::slotPhotos)
    // Purchase and status as the owner recorded them: purchase date, price,
    // shop, warranty until, status (when not in the owner's hands), date of
    // the event, case number; only those given.
    QList<Field> ownership;
    QString statusLine;    // "SKRADZIONY 2026-11-03, sprawa RSD-123/26"; empty in the owner's hands
    QStringList documents; // file names of the item's documents, in the order they were added
};

// Reads the item through the reading connection; throws nalu::Error when a
// statement fails or no item has the id.
Item readItem(qint64 id);

// The identifiers as the QR code holds them: "label: value", one a line.
QString identifiersText(const Item &item);

// A name usable in a file name on any common file system: letters and digits
// kept (Polish ones too), every other run of characters one '-', at most 60
// characters; "przedmiot" when nothing is left.
QString safeFileName(const QString &name);

// "karta-<id>-<safe name>.pdf" for one item; "karty-<first id>-<last id>.pdf"
// for several.
QString proposedFileName(const QList<Item> &items);

} // namespace card
