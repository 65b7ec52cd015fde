#pragma once

#include <QFont>
#include <QString>
#include <functional>

class QIODevice;
class QPainter;
class QPdfWriter;

// What every printed document of the program shares: an A4 page in device
// units of a fixed resolution, the faces, the footer with the page numbers,
// and writing the file so that a failure leaves nothing behind.
namespace card {

// Device units: the writer's resolution, so that a millimetre is a whole
// number of units and lines stay sharp.
constexpr int kDeviceDpi = 1200;
constexpr double kPageWidthMm = 210.0;
constexpr double kPageHeightMm = 297.0;
constexpr double kMarginMm = 16.0;
constexpr double kTopMm = 14.0;
constexpr double kBottomMm = 20.0; // room for the footer below the text

// Millimetres in device units.
double mm(double value);

QFont sansFont(double points, bool bold = false);
// A monospaced face whose 0 carries a dot and whose 1, l and I differ in
// shape, so that an identifier read off paper is read right.
QFont monoFont(double points);

// Sets the writer up for the program's pages (A4, no margins, kDeviceDpi) and
// names the document.
void setUpWriter(QPdfWriter &writer, const QString &title);

// The rule, the program's name and version, and "strona N z M" at the foot
// of a page; page counts from 1.
void paintFooter(QPainter &painter, QPdfWriter *writer, int page, int pageCount);

// Writes a document to target through a temporary file beside it, renamed
// into place at the end. write() fills the device (throwing nalu::Error when
// it cannot). On any failure nothing is left under target nor beside it, and
// nalu::Error carries failedText(target, reason).
void savePdf(const QString &target, const std::function<void(QIODevice *)> &write,
             const std::function<QString(const QString &path, const QString &reason)> &failedText);

} // namespace card
