#pragma once

#include "core/workcontrol.h"
#include "value/valuereport.h"

#include <QDate>
#include <QDateTime>
#include <QString>

class QIODevice;

namespace value {

// Writes the report as an A4 PDF to device: title, the day and hour it was
// made, the table by kind with the total, the items without a price, page
// numbers. Throws nalu::Error when the device refuses the document, and
// nalu::Cancelled as soon as control's flag is set.
void writeReportPdf(const Report &report, QIODevice *device, const QDateTime &madeAt,
                    const nalu::WorkControl &control = {});

// Writes it to target through a temporary file beside it, renamed into place
// at the end. On failure nothing is left behind and nalu::Error says the path
// and the reason; a cancelled save (nalu::Cancelled) leaves nothing either.
void saveReportPdf(const Report &report, const QString &target, const QDateTime &madeAt,
                   const nalu::WorkControl &control = {});

// "Nie udało się zapisać zestawienia <path>: <reason>"
QString saveFailedText(const QString &path, const QString &reason);

// "wartość-mienia-2026-12-16.pdf"
QString proposedFileName(const QDate &day);

} // namespace value
