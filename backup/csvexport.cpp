/*
 * Exports chosen items from the SQLite database to a CSV file, running one prepared query per item
 * id. writeCsv turns each result row into strings, with priceText and statusText converting the
 * two columns that need it, and passes the cells through csvCell, which guards formulas, marks
 * identifiers and quotes. Column positions tie together the SELECT, the header and the index
 * constants, so these have to change together.
 */
#include "backup/csvexport.h"
#include "core/error.h"
#include "core/outputtarget.h"
#include "storage/ownership.h"

#include <QFileInfo>

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <sqlite3.h>

namespace backup {

namespace {

// %1 takes the ownership columns and %2 their join. The column order is that of csvHeader(), and
// the two lists are matched by position alone.
const char *const kItemRow = "SELECT d.id, d.nazwa, d.opis, d.marka, d.model, d.rozmiar, d.kolor, r.nazwa, d.numer_ident, "
                             "d.imei_1, d.imei_2, d.mac_1, d.mac_2, d.mac_3, "
                             "(SELECT COUNT(*) FROM inw_images i WHERE i.data_id = d.id)%1 "
                             "FROM inw_data d LEFT JOIN inw_rodzaj r ON r.id = d.rodzaj_id%2 WHERE d.id = ?1";
const char *const kOwnershipColumns = ", w.data_zakupu, w.cena_grosze, w.sklep, w.gwarancja_do, w.status, w.data_zdarzenia, w.numer_sprawy";
const char *const kOwnershipJoin = " LEFT JOIN inw_wlasnosc w ON w.data_id = d.id";
// Seven NULLs stand in for the seven ownership columns, so positions 15 to 21 exist with or
// without the table.
const char *const kNoOwnershipColumns = ", NULL, NULL, NULL, NULL, NULL, NULL, NULL";
const char *const kHasOwnership = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'inw_wlasnosc'";

constexpr int kPriceColumn = 16;
constexpr int kStatusColumn = 19;
constexpr int kColumns = 22;
constexpr int kFirstIdentifier = 8;
constexpr int kLastIdentifier = 13;
// Invisible, and no spreadsheet reads a number that starts with it.
constexpr char16_t kWordJoiner = 0x2060;

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// A tab needs no mention here: csvCell has turned it into a space before this is asked.
bool isBoundary(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char(';') || isLineBreak(c);
}

// What a spreadsheet may run as a formula, from `at` (the start of the cell
// or just after a boundary) to the next boundary.
bool formulaAt(const QString &text, qsizetype at)
{
    while (at < text.size() && text.at(at) == QLatin1Char(' '))
        ++at;
    if (at >= text.size())
        return false;
    const QChar first = text.at(at);
    if (first == QLatin1Char('='))
        return true;
    if (first != QLatin1Char('+') && first != QLatin1Char('-') && first != QLatin1Char('@'))
        return false;
    // A sign before digits, spaces and number punctuation is a number or a
    // phone number; anything else (a letter, an operator, a bracket of a
    // call) may be an expression.
    for (qsizetype i = at + 1; i < text.size() && !isBoundary(text.at(i)); ++i) {
        // The scan ends at the next boundary, as what follows is judged on its own: in "-5,=A1"
        // the "-5" passes, and "=A1" is caught when csvCell reaches the comma.
        const QChar c = text.at(i);
        if (!c.isDigit() && c != QLatin1Char(' ') && c != QChar(0xA0) && c != QLatin1Char('.')
            && c != QLatin1Char('/'))
            return true;
    }
    return false;
}

// Where the apostrophe goes: before the formula's first character.
qsizetype guardPosition(const QString &text, qsizetype at)
{
    while (at < text.size() && text.at(at) == QLatin1Char(' '))
        ++at;
    return at;
}

// Grosze as złote: 123456 gives "1234,56". A value not stored as an integer is passed on as its
// text.
QString priceText(sqlite3_stmt *st, int column)
{
    if (sqlite3_column_type(st, column) != SQLITE_INTEGER)
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, column)));
    // A number with a decimal comma and no thousands separator: a Polish
    // spreadsheet reads it as a number.
    const qint64 grosze = sqlite3_column_int64(st, column);
    // Division truncates towards zero, so -5 gives whole 0 and part -5; the sign is therefore
    // taken from grosze itself, which makes "-0,05".
    const qint64 whole = grosze / 100;
    const qint64 part = grosze % 100;
    return QStringLiteral("%1%2,%3")
        .arg(grosze < 0 ? QStringLiteral("-") : QString())
        .arg(qAbs(whole))
        .arg(qAbs(part), 2, 10, QLatin1Char('0'));
}

// NULL comes from an item without an ownership row as well as from a database without the table;
// both count as InHands.
QString statusText(sqlite3_stmt *st, int column)
{
    const int type = sqlite3_column_type(st, column);
    if (type == SQLITE_NULL)
        return db::ownership::statusLabel(db::ownership::Status::InHands);
    // -1 fails the range check below, so a value that is not an integer is shown as stored and
    // never cast to Status.
    const qint64 code = type == SQLITE_INTEGER ? sqlite3_column_int64(st, column) : -1;
    if (code >= 0 && code < db::ownership::kStatusCount)
        return db::ownership::statusLabel(db::ownership::Status(code));
    // Written by another tool: shown as stored.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, column)));
}

} // namespace

QStringList csvHeader()
{
    return {QStringLiteral("Id"), QStringLiteral("Nazwa"), QStringLiteral("Opis"), QStringLiteral("Marka"),
            QStringLiteral("Model"), QStringLiteral("Rozmiar"), QStringLiteral("Kolor"), QStringLiteral("Rodzaj"),
            QStringLiteral("Numer seryjny"), QStringLiteral("IMEI 1"), QStringLiteral("IMEI 2"),
            QStringLiteral("MAC 1"), QStringLiteral("MAC 2"), QStringLiteral("MAC 3"),
            QStringLiteral("Liczba zdjęć"), QStringLiteral("Data zakupu"), QStringLiteral("Cena (zł)"),
            QStringLiteral("Sklep"), QStringLiteral("Gwarancja do"), QStringLiteral("Status"),
            QStringLiteral("Data zdarzenia"), QStringLiteral("Numer sprawy")};
}

QString csvCell(const QString &text, CsvKind kind)
{
    QString cell = text;
    // Control characters go first: a NUL before '=' vanishes on import and
    // would leave the formula start unguarded.
    for (QChar &c : cell) {
        const char16_t u = c.unicode();
        if ((u < 32 && !isLineBreak(c)) || (u >= 0x7F && u < 0xA0))
            c = QLatin1Char(' ');
    }
    // Starts at -1 to test the cell's own beginning. An inserted apostrophe is no boundary, so the
    // scan moves on past it and guards each start once: "a,=b" becomes "a,'=b" at i = 1.
    for (qsizetype i = -1; i < cell.size(); ++i) {
        if ((i < 0 || isBoundary(cell.at(i))) && formulaAt(cell, i + 1))
            cell.insert(guardPosition(cell, i + 1), QLatin1Char('\''));
    }
    // Comes after the guard, so an identifier that now starts with an apostrophe gets no joiner as
    // well; "0012345" gets one, "AB12" needs none.
    if (kind == CsvKind::Identifier && !cell.isEmpty()) {
        const QChar first = cell.front();
        if (first.isDigit() || first == QLatin1Char('+') || first == QLatin1Char('-') || first == QLatin1Char('.')
            || first == QLatin1Char(','))
            cell.prepend(QChar(kWordJoiner));
    }
    if (cell.contains(QLatin1Char(';')) || cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"'))
        || cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))) {
        // Doubled before the outer quotes are added, or those would be doubled too: a"b ends as
        // "a""b".
        cell.replace(QLatin1String("\""), QLatin1String("\"\""));
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
    }
    return cell;
}

void writeCsv(const QString &databasePath, const QList<qint64> &ids, const QString &target)
{
    const QString intoData = nalu::outputTargetProblem(target, QFileInfo(databasePath).absolutePath());
    if (!intoData.isEmpty())
        throw nalu::Error(intoData);
    // Both start null because the guard may run before either is set; SQLite finalizes and closes
    // null as a no-op.
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    // The statement and the connection end with the export, however it ends.
    const auto closeDatabase = qScopeGuard([&] {
        // The statement goes first: sqlite3_close refuses a connection that still has one.
        sqlite3_finalize(st);
        sqlite3_close(db);
    });
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw nalu::Error(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_busy_timeout(db, 5000);
    // One read transaction: the rows come from one moment.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, kHasOwnership, -1, &st, nullptr) != SQLITE_OK)
        throw nalu::Error(QString::fromUtf8(sqlite3_errmsg(db)));
    // A database no version with ownership records has opened yet.
    const bool hasOwnership = sqlite3_step(st) == SQLITE_ROW;
    // The transaction stays open after this, so the table found or missed here is still so when
    // the rows are read.
    sqlite3_finalize(st);
    st = nullptr;
    const QByteArray itemRow = QString::fromLatin1(kItemRow)
                                   .arg(QLatin1String(hasOwnership ? kOwnershipColumns : kNoOwnershipColumns),
                                        QLatin1String(hasOwnership ? kOwnershipJoin : ""))
                                   .toUtf8();
    if (sqlite3_prepare_v2(db, itemRow.constData(), -1, &st, nullptr) != SQLITE_OK)
        throw nalu::Error(QString::fromUtf8(sqlite3_errmsg(db)));

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw nalu::Error(file.errorString());
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray endOfRow("\r\n");
    auto writeRow = [&](const QStringList &cells) {
        QStringList quoted;
        quoted.reserve(cells.size());
        for (int c = 0; c < cells.size(); ++c)
            quoted << csvCell(cells.at(c), c >= kFirstIdentifier && c <= kLastIdentifier ? CsvKind::Identifier : CsvKind::Text);
        // A failed write is not noticed here: QSaveFile remembers it and commit() then returns
        // false.
        file.write(quoted.join(QLatin1Char(';')).toUtf8());
        file.write(endOfRow);
    };
    file.write(bom);
    writeRow(csvHeader());
    // Order and repeats follow ids: an id listed twice gives two rows, and an empty list leaves
    // the header alone.
    for (const qint64 id : ids) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, id);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            continue; // deleted since it was listed
        if (rc != SQLITE_ROW)
            throw nalu::Error(QString::fromUtf8(sqlite3_errmsg(db)));
        QStringList cells;
        for (int c = 0; c < kColumns; ++c) {
            // A NULL price goes to the last branch and becomes an empty cell, not "0,00".
            if (c == kPriceColumn && sqlite3_column_type(st, c) != SQLITE_NULL) {
                cells << priceText(st, c);
            } else if (c == kStatusColumn) {
                cells << statusText(st, c);
            } else {
                // The byte count is asked after the text, so it is that of the UTF-8 form; with
                // it, text beyond an embedded NUL is kept, and csvCell makes the NUL a space.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                cells << (text ? QString::fromUtf8(text, sqlite3_column_bytes(st, c)) : QString());
            }
        }
        writeRow(cells);
    }
    if (!file.commit())
        throw nalu::Error(file.errorString());
}

} // namespace backup
