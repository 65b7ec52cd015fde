#pragma once

#include "card/carditem.h"
#include "core/workcontrol.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

class QIODevice;

namespace card {

// The resolution photos are prepared for: above the 150 dpi a print needs,
// low enough that twelve photos make a small file.
constexpr int kPhotoDpi = 200;
// No photo is printed larger than its pixels allow at this resolution.
constexpr int kMinPhotoDpi = 150;

// The pixels a photo is decoded to fit: the first one is printed large, the
// others in a grid.
QSize photoBox(int index);

// A photo decoded upright, at most the size of box (pixels), opaque and without
// anything of the original file but its pixels. Throws nalu::Error when the
// file cannot be read or decoded; a file that is not a regular file is never
// opened.
QImage decodePhoto(const QString &path, const QSize &box);

// Writes one card per item, in order, as an A4 PDF to device.
// Throws nalu::Error when the device refuses the document, and
// nalu::Cancelled as soon as control's flag is set.
void writeCards(const QList<Item> &items, QIODevice *device, const QDateTime &printedAt,
                const nalu::WorkControl &control = {});

// Writes the cards to target through a temporary file beside it, renamed into
// place at the end. On failure nothing is left behind and nalu::Error says
// the path and the reason; a cancelled save (nalu::Cancelled) leaves nothing
// either.
void saveCards(const QList<Item> &items, const QString &target, const QDateTime &printedAt,
               const nalu::WorkControl &control = {});

// "Nie udało się zapisać karty <path>: <reason>"
QString saveFailedText(const QString &path, const QString &reason);

} // namespace card
