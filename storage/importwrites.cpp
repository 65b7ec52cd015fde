#include "storage/importwrites.h"
#include "core/utf8.h"
#include "storage/database.h"
#include "storage/sqlitehandle.h"

#include <QDate>
#include <QFile>
#include <cstdio>
#include <iterator>
#include <limits>
#include <sqlite3.h>

namespace db {

namespace {

const char *const kReadItems = "SELECT id, nazwa, opis, marka, model, rozmiar, kolor, numer_ident, imei_1, imei_2, "
                               "mac_1, mac_2, mac_3 FROM inw_data";
const char *const kReadKinds = "SELECT id, nazwa FROM inw_rodzaj ORDER BY id";
const char *const kInsertKind = "INSERT INTO inw_rodzaj (nazwa) VALUES (?1)";
// The statements below end with one value per column, each a parameter when
// the row has it and the column's empty value written out when it does not.
const char *const kInsertItem = "INSERT INTO inw_data (osoba_id, rodzaj_id, nazwa, opis, numer_ident, marka, model, "
                                "rozmiar, kolor, imei_1, imei_2, mac_1, mac_2, mac_3) VALUES (0, ?";
const char *const kInsertOwnership = "INSERT INTO inw_wlasnosc (data_id, data_zakupu, cena_grosze, sklep, "
                                     "gwarancja_do, status, data_zdarzenia, numer_sprawy, uwagi) VALUES (?";
const char *const kReplaceOwnership = "INSERT OR REPLACE INTO inw_wlasnosc (data_id, data_zakupu, cena_grosze, sklep, "
                                      "gwarancja_do, status, data_zdarzenia, numer_sprawy, uwagi) VALUES (?";
// The largest record id and the largest item id: a new item gets an id above
// the largest (unless that is the last id there is), so a record can stand
// in its way only when one is above it.
const char *const kLargestIds = "SELECT (SELECT max(data_id) FROM inw_wlasnosc), (SELECT max(id) FROM inw_data)";
const char *const kInsertPhoto = "INSERT INTO inw_images (data_id, filename, image_order) VALUES (?1, ?2, ?3)";
const char *const kEmptyText = "''";
const char *const kNull = "NULL";
// The ownership record's values after data_id, in the order of its columns;
// status is always bound.
const char *const kOwnershipEmpty[] = {kNull, kNull, kEmptyText, kNull, nullptr, kNull, kEmptyText, kEmptyText};
constexpr int kOwnershipValues = int(std::size(kOwnershipEmpty));
constexpr unsigned kStatusBit = 1u << 4;
constexpr int kItemTexts = 12;
const char *const kItemEmpty[kItemTexts] = {kEmptyText, kEmptyText, kEmptyText, kEmptyText, kEmptyText, kEmptyText,
                                            kEmptyText, kEmptyText, kEmptyText, kEmptyText, kEmptyText, kEmptyText};
constexpr int kDateBytes = 10;
constexpr int kBusyMilliseconds = 5000;

QString columnText(sqlite3_stmt *st, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(st, column)) : QString();
}

// Appends text as UTF-8, as QString::toUtf8 writes it (a lone surrogate as '?').
void appendUtf8(const QString &text, std::string &out)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80)
            out += char(c);
        else if (!QChar::isSurrogate(c))
            nalu::appendUtf8(c, out);
        else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            nalu::appendUtf8(QChar::surrogateToUcs4(c, *p++), out);
        else
            out += '?';
    }
}

// The statement that ends with the values of a row: for each bit of present,
// a parameter, and for each other the column's empty value.
std::string valuesStatement(const char *start, const char *const *empty, int count, unsigned present)
{
    std::string sql(start);
    for (int i = 0; i < count; ++i) {
        sql += ", ";
        sql += (present & (1u << i)) ? "?" : empty[i];
    }
    sql += ')';
    return sql;
}

} // namespace

ImportWriter::ImportWriter(const QString &path) : m_path(QFile::encodeName(path))
{
    // One thread at a time uses the connection: the engine's own locking of it is not needed.
    const int rc = sqlite3_open_v2(m_path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const nalu::Error error = engineError(m_db);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw error;
    }
    sqlite3_busy_timeout(m_db, kBusyMilliseconds);
}

ImportWriter::~ImportWriter()
{
    const bool undone = m_inTransaction;
    rollback();
    sqlite3_finalize(m_kind);
    for (sqlite3_stmt *st : m_items)
        sqlite3_finalize(st);
    for (sqlite3_stmt *st : m_ownerships)
        sqlite3_finalize(st);
    sqlite3_finalize(m_photo);
    sqlite3_close(m_db);
    if (!undone)
        return;
    // After a failed write (a full disk) the engine may leave its journal for
    // the next connection to play back; that happens here, not at some later
    // start, so that the file is as it was when the import ends.
    sqlite3 *again = nullptr;
    if (sqlite3_open_v2(m_path.constData(), &again, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(again, kBusyMilliseconds);
        sqlite3_exec(again, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    sqlite3_close(again);
}

void ImportWriter::fail()
{
    throw engineError(m_db);
}

sqlite3_stmt *ImportWriter::ready(sqlite3_stmt *&stmt, const char *sql, size_t room)
{
    if (!stmt && sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail();
    // Every parameter is bound again before the next step.
    sqlite3_reset(stmt);
    // Room for what this row binds at once, so that binding never moves what
    // is bound before it.
    m_utf8.clear();
    m_utf8.reserve(room);
    return stmt;
}

size_t ImportWriter::utf8Room(std::initializer_list<const QString *> texts)
{
    size_t room = 0;
    for (const QString *t : texts)
        room += size_t(t->size()) * 3; // at most three bytes a UTF-16 unit
    return room;
}

void ImportWriter::bindText(sqlite3_stmt *st, int index, const QString &value)
{
    const size_t at = m_utf8.size();
    appendUtf8(value, m_utf8);
    sqlite3_bind_text(st, index, m_utf8.data() + at, int(m_utf8.size() - at), SQLITE_STATIC);
}

void ImportWriter::bindDate(sqlite3_stmt *st, int index, const QDate &date)
{
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (year < 1 || year > 9999) {
        // Years a spreadsheet's date does not give.
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        sqlite3_bind_text(st, index, text, n, SQLITE_TRANSIENT);
        return;
    }
    // RRRR-MM-DD
    const char text[kDateBytes] = {char('0' + year / 1000), char('0' + year / 100 % 10),
                                   char('0' + year / 10 % 10), char('0' + year % 10),
                                   '-',
                                   char('0' + month / 10), char('0' + month % 10),
                                   '-',
                                   char('0' + day / 10), char('0' + day % 10)};
    const size_t at = m_utf8.size();
    m_utf8.append(text, kDateBytes);
    sqlite3_bind_text(st, index, m_utf8.data() + at, kDateBytes, SQLITE_STATIC);
}

void ImportWriter::readItems(const std::function<void(qint64, const ItemFields &)> &visit)
{
    Statement items;
    if (sqlite3_prepare_v2(m_db, kReadItems, -1, &items.stmt, nullptr) != SQLITE_OK)
        fail();
    int rc;
    while ((rc = sqlite3_step(items.stmt)) == SQLITE_ROW) {
        ItemFields f;
        QString *texts[] = {&f.nazwa, &f.opis, &f.marka, &f.model, &f.rozmiar, &f.kolor,
                            &f.numerIdent, &f.imei1, &f.imei2, &f.mac1, &f.mac2, &f.mac3};
        int column = 1;
        for (QString *t : texts)
            *t = columnText(items.stmt, column++);
        visit(sqlite3_column_int64(items.stmt, 0), f);
    }
    if (rc != SQLITE_DONE)
        fail();
}

QHash<QString, qint64> ImportWriter::readKinds()
{
    QHash<QString, qint64> kinds;
    Statement st;
    if (sqlite3_prepare_v2(m_db, kReadKinds, -1, &st.stmt, nullptr) != SQLITE_OK)
        fail();
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW)
        kinds.insert(columnText(st.stmt, 1), sqlite3_column_int64(st.stmt, 0));
    if (rc != SQLITE_DONE)
        fail();
    return kinds;
}

void ImportWriter::begin()
{
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
    m_inTransaction = true;
    // The start creates them; a file made by an older version gets them with the rows.
    for (const QString &statement : db::ownership::creationStatements()) {
        if (sqlite3_exec(m_db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    // A record left behind by its item (a file another program changed) may
    // carry the id a new item gets: the new record then takes its place.
    Statement largest;
    if (sqlite3_prepare_v2(m_db, kLargestIds, -1, &largest.stmt, nullptr) != SQLITE_OK
        || sqlite3_step(largest.stmt) != SQLITE_ROW)
        fail();
    const bool noRecords = sqlite3_column_type(largest.stmt, 0) == SQLITE_NULL;
    const qint64 largestRecord = sqlite3_column_int64(largest.stmt, 0);
    const qint64 largestItem = sqlite3_column_int64(largest.stmt, 1);
    m_replaceRecords = !noRecords
        && (largestRecord > largestItem || largestItem == std::numeric_limits<qint64>::max());
}

qint64 ImportWriter::insertKind(const QString &name)
{
    sqlite3_stmt *st = ready(m_kind, kInsertKind, utf8Room({&name}));
    bindText(st, 1, name);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail();
    return sqlite3_last_insert_rowid(m_db);
}

qint64 ImportWriter::insertItem(const ItemFields &f)
{
    const QString *const texts[kItemTexts] = {&f.nazwa, &f.opis, &f.numerIdent, &f.marka, &f.model, &f.rozmiar,
                                              &f.kolor, &f.imei1, &f.imei2, &f.mac1, &f.mac2, &f.mac3};
    unsigned present = 0;
    size_t room = 0;
    for (int i = 0; i < kItemTexts; ++i) {
        if (!texts[i]->isEmpty()) {
            present |= 1u << i;
            room += size_t(texts[i]->size()) * 3;
        }
    }
    if (m_items.empty())
        m_items.resize(size_t(1) << kItemTexts, nullptr);
    sqlite3_stmt *&stmt = m_items[present];
    const std::string sql = stmt ? std::string() : valuesStatement(kInsertItem, kItemEmpty, kItemTexts, present);
    sqlite3_stmt *st = ready(stmt, sql.c_str(), room);
    sqlite3_bind_int64(st, 1, f.rodzajId);
    int index = 2;
    for (int i = 0; i < kItemTexts; ++i) {
        if (present & (1u << i))
            bindText(st, index++, *texts[i]);
    }
    if (sqlite3_step(st) != SQLITE_DONE)
        fail();
    return sqlite3_last_insert_rowid(m_db);
}

void ImportWriter::insertOwnership(qint64 itemId, const db::ownership::Record &r)
{
    const bool has[kOwnershipValues] = {r.purchaseDate.isValid(), r.priceGrosze.has_value(), !r.seller.isEmpty(),
                                        r.warrantyUntil.isValid(), true, r.eventDate.isValid(),
                                        !r.caseNumber.isEmpty(), !r.notes.isEmpty()};
    unsigned present = 0;
    for (int i = 0; i < kOwnershipValues; ++i)
        present |= has[i] ? 1u << i : 0u;
    if (m_ownerships.empty())
        m_ownerships.resize(size_t(1) << kOwnershipValues, nullptr);
    sqlite3_stmt *&stmt = m_ownerships[present];
    const std::string sql = stmt ? std::string()
                                 : valuesStatement(m_replaceRecords ? kReplaceOwnership : kInsertOwnership,
                                                   kOwnershipEmpty, kOwnershipValues, present);
    sqlite3_stmt *st = ready(stmt, sql.c_str(), utf8Room({&r.seller, &r.caseNumber, &r.notes}) + 3 * kDateBytes);
    int index = 1;
    sqlite3_bind_int64(st, index++, itemId);
    if (has[0])
        bindDate(st, index++, r.purchaseDate);
    if (has[1])
        sqlite3_bind_int64(st, index++, *r.priceGrosze);
    if (has[2])
        bindText(st, index++, r.seller);
    if (has[3])
        bindDate(st, index++, r.warrantyUntil);
    Q_ASSERT(present & kStatusBit);
    sqlite3_bind_int(st, index++, int(r.status));
    if (has[5])
        bindDate(st, index++, r.eventDate);
    if (has[6])
        bindText(st, index++, r.caseNumber);
    if (has[7])
        bindText(st, index++, r.notes);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail();
}

void ImportWriter::insertPhoto(qint64 itemId, int slot, const QString &fileName)
{
    sqlite3_stmt *st = ready(m_photo, kInsertPhoto, utf8Room({&fileName}));
    sqlite3_bind_int64(st, 1, itemId);
    bindText(st, 2, fileName);
    sqlite3_bind_int(st, 3, slot);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail();
}

void ImportWriter::commit()
{
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const nalu::Error error = engineError(m_db);
        rollback();
        throw error;
    }
    m_inTransaction = false;
}

void ImportWriter::rollback()
{
    if (m_db && m_inTransaction && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_inTransaction = false;
}

} // namespace db
