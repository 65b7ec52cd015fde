/*
 * Appends one time-stamped line to a log file and flushes it at once, so that a failed write
 * reaches the caller as nalu::Error.
 */
#include "core/eventlog.h"
#include "core/error.h"

#include <QDateTime>
#include <QFile>

void WriteLog(const QString &message, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw nalu::Error(QStringLiteral("Nie można otworzyć pliku %1: %2").arg(path, file.errorString()));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QByteArray line = (stamp + QStringLiteral(" | ") + message).toUtf8() + "\r\n";
    const bool written = file.write(line) == line.size() && file.flush();
    // Read before close(), which clears the error text.
    const QString why = file.errorString();
    file.close();
    if (!written)
        throw nalu::Error(QStringLiteral("Błąd zapisu pliku %1: %2").arg(path, why));
}
