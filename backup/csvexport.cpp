#include "backup/csvexport.h"

#include <QFile>
#include <QSaveFile>
#include <sqlite3.h>

namespace backup {

namespace {

const char *const kItemRow =
    "SELECT d.id, d.nazwa, d.opis, d.marka, d.model, d.rozmiar, d.kolor, r.nazwa, d.numer_ident, "
    "d.imei_1, d.imei_2, d.mac_1, d.mac_2, d.mac_3, "
    "(SELECT COUNT(*) FROM inw_images i WHERE i.data_id = d.id) "
    "FROM inw_data d LEFT JOIN inw_rodzaj r ON r.id = d.rodzaj_id WHERE d.id = ?1";
constexpr int kColumns = 15;

} // namespace

QStringList csvHeader()
{
    return {QStringLiteral("Id"), QStringLiteral("Nazwa"), QStringLiteral("Opis"), QStringLiteral("Marka"),
            QStringLiteral("Model"), QStringLiteral("Rozmiar"), QStringLiteral("Kolor"), QStringLiteral("Rodzaj"),
            QStringLiteral("Numer seryjny"), QStringLiteral("IMEI 1"), QStringLiteral("IMEI 2"),
            QStringLiteral("MAC 1"), QStringLiteral("MAC 2"), QStringLiteral("MAC 3"),
            QStringLiteral("Liczba zdjęć")};
}

QString csvCell(const QString &text)
{
    QString cell = text;
    if (!cell.isEmpty()) {
        const QChar first = cell.front();
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            cell.prepend(QLatin1Char('\''));
    }
    if (cell.contains(QLatin1Char(';')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n'))
        || cell.contains(QLatin1Char('\r'))) {
        cell.replace(QLatin1String("\""), QLatin1String("\"\""));
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
    }
    return cell;
}

QString writeCsv(const QString &databasePath, const QList<qint64> &ids, const QString &target)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    auto finish = [&](const QString &error) {
        sqlite3_finalize(st);
        sqlite3_close(db);
        return error;
    };
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return finish(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_busy_timeout(db, 5000);
    // One read transaction: the rows come from one moment.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, kItemRow, -1, &st, nullptr) != SQLITE_OK)
        return finish(QString::fromUtf8(sqlite3_errmsg(db)));

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return finish(file.errorString());
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray endOfRow("\r\n");
    auto writeRow = [&](const QStringList &cells) {
        QStringList quoted;
        quoted.reserve(cells.size());
        for (const QString &c : cells)
            quoted << csvCell(c);
        file.write(quoted.join(QLatin1Char(';')).toUtf8());
        file.write(endOfRow);
    };
    file.write(bom);
    writeRow(csvHeader());
    for (const qint64 id : ids) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, id);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            continue;   // deleted since it was listed
        if (rc != SQLITE_ROW)
            return finish(QString::fromUtf8(sqlite3_errmsg(db)));
        QStringList cells;
        for (int c = 0; c < kColumns; ++c) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
            cells << (text ? QString::fromUtf8(text, sqlite3_column_bytes(st, c)) : QString());
        }
        writeRow(cells);
    }
    if (!file.commit())
        return finish(file.errorString());
    return finish(QString());
}

} // namespace backup
