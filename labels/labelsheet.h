#pragma once

#include "card/carditem.h"

#include <QList>
#include <QRectF>
#include <QString>

class QPagedPaintDevice;
class QPainter;

// Labels to stick on one's things: per item a QR code with its number, name
// and identifiers, and a line of the owner's text, on label sheets of exact
// sizes or on a continuous roll.
namespace labels {

struct Preset {
    QString name;           // as the window lists it
    double pageWidthMm = 0; // the sheet, or one label of a roll
    double pageHeightMm = 0;
    double labelWidthMm = 0;
    double labelHeightMm = 0;
    double leftMm = 0; // the first label's top left corner
    double topMm = 0;
    double pitchXMm = 0; // from one label to the next, across and down
    double pitchYMm = 0;
    int columns = 1;
    int rows = 1;
    bool roll = false; // a page per label
    int perPage() const { return columns * rows; }
};

// A4 sheets of 189, 65, 48, 24 and 14 labels, then rolls 62 mm and 29 mm wide.
QList<Preset> presets();

// The smallest QR module printed: below it a phone or a scanner no longer
// reads a code printed on an ordinary office printer.
constexpr double kMinModuleMm = 0.33;
// White modules around a code, as readers expect.
constexpr int kQuietModules = 4;
// The space kept clear inside a label's edge.
constexpr double kPaddingMm = 1.0;

// What a label's code holds: "Nalu nr <id>: <name>", then the identifiers as
// the card's code lists them.
QString qrText(const card::Item &item);

// Where one label goes and what it shows.
struct Placement {
    int page = 0;
    QRectF labelMm; // on its page
    QRectF qrMm;    // the code with its quiet zone; empty when it cannot be read at this size
    QString qrText;
    QString name;
    qint64 id = 0;
};

// The labels of the items in order, from position `skip` on (positions
// already used on the first sheet are left blank; a roll skips nothing).
QList<Placement> layout(const Preset &preset, const QList<card::Item> &items, int skip);

// The items whose code would be too small to read at this size ("nr 3 Rower"),
// for the window to say so before anything is printed.
QStringList unreadable(const QList<Placement> &placements);

// Paints the labels on a device already begun by painter, page after page.
void paint(QPainter &painter, QPagedPaintDevice *device, const Preset &preset, const QList<Placement> &placements,
           const QString &userLine);

// Writes the labels as a PDF of the preset's page size, through a temporary
// file renamed at the end (nothing is left behind on failure).
void savePdf(const QString &target, const Preset &preset, const QList<Placement> &placements,
             const QString &userLine);

// "Nie udało się zapisać etykiet <path>: <reason>"
QString saveFailedText(const QString &path, const QString &reason);

} // namespace labels
