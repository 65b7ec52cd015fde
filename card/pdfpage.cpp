#include "card/pdfpage.h"
#include "core/error.h"
#include "core/outputtarget.h"
#include "core/paths.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace card {

namespace {

// Ligatures would put one glyph for "fi" into the text layer, and a search
// for a word with it would miss; any letter spacing turns them off.
void keepLettersApart(QFont &font)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
}

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Why the folder of path cannot take a new file, when that is visible
// before trying; empty otherwise.
QString folderProblem(const QString &path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.exists())
        return QStringLiteral("folder %1 nie istnieje").arg(folder.filePath());
    if (!folder.isDir())
        return QStringLiteral("%1 nie jest folderem").arg(folder.filePath());
    if (!folder.isWritable())
        return QStringLiteral("brak uprawnień do zapisu w folderze %1").arg(folder.filePath());
    return QString();
}

} // namespace

double mm(double value)
{
    return value * kDeviceDpi / 25.4;
}

QFont sansFont(double points, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    keepLettersApart(font);
    return font;
}

QFont monoFont(double points)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(points);
    keepLettersApart(font);
    return font;
}

void setUpWriter(QPdfWriter &writer, const QString &title)
{
    writer.setResolution(kDeviceDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setCreator(QStringLiteral("Nalu %1").arg(QStringLiteral(NALU_VERSION)));
    writer.setTitle(title);
}

void paintFooter(QPainter &painter, QPdfWriter *writer, int page, int pageCount)
{
    const QFont footerFont = sansFont(8);
    const QFontMetricsF metrics(footerFont, writer);
    const double footerTop = mm(kPageHeightMm - 12);
    const double left = mm(kMarginMm), width = mm(kPageWidthMm - 2 * kMarginMm);
    painter.setPen(QPen(Qt::black, mm(0.2)));
    painter.drawLine(QPointF(left, footerTop), QPointF(left + width, footerTop));
    painter.setFont(footerFont);
    const QRectF line(left, footerTop + mm(1), width, metrics.height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Nalu %1").arg(QStringLiteral(NALU_VERSION)));
    painter.drawText(line, Qt::AlignRight | Qt::AlignTop, QStringLiteral("strona %1 z %2").arg(page).arg(pageCount));
}

void savePdf(const QString &target, const std::function<void(QIODevice *)> &write,
             const std::function<QString(const QString &path, const QString &reason)> &failedText)
{
    // Checked before anything else: the reason must not be a side effect.
    const QString intoData = nalu::outputTargetProblem(target, nalu::dataDir());
    if (!intoData.isEmpty())
        throw nalu::Error(intoData);
    const QString problem = folderProblem(target);
    if (!problem.isEmpty())
        throw nalu::Error(failedText(target, problem));
    if (QFileInfo(target).isDir())
        throw nalu::Error(failedText(target, QStringLiteral("w tym miejscu jest folder")));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw nalu::Error(failedText(target, file.errorString()));
    // QSaveFile removes its temporary file when it goes without a commit,
    // also when write() throws.
    write(&file);
    const int code = errno;
    if (!file.commit()) {
        QString reason = file.errorString();
        if (file.error() == QFileDevice::WriteError || file.error() == QFileDevice::ResourceError)
            reason = QStringLiteral("zapis przerwany, może brak miejsca na dysku (%1)")
                         .arg(reason.isEmpty() ? systemReason(code) : reason);
        throw nalu::Error(failedText(target, reason));
    }
}

} // namespace card
