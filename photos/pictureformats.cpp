#include "photos/pictureformats.h"

#include <QImageReader>

namespace photos {

QStringList pictureDialogFilters()
{
    return pictureDialogFilters(QImageReader::supportedImageFormats());
}

QStringList pictureDialogFilters(const QList<QByteArray> &formats)
{
    // What cameras, phones and browsers save, named first so that the line
    // shows them before it is cut off.
    static const char *const kFirst[] = {"jpg", "jpeg", "png", "heic", "heif", "webp"};
    QList<QByteArray> ordered;
    for (const char *name : kFirst) {
        if (formats.contains(QByteArray(name)))
            ordered << QByteArray(name);
    }
    for (const QByteArray &format : formats) {
        const QByteArray lower = format.toLower();
        if (!ordered.contains(lower))
            ordered << lower;
    }
    QStringList patterns;
    for (const QByteArray &format : ordered)
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return {QStringLiteral("Zdjęcia (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'),
            QStringLiteral("Wszystkie pliki (*)")};
}

} // namespace photos
