#include "storage/importwrites.h"
#include "core/utf8.h"
#include "storage/database.h"
#include "storage/sqlitehandle.h"

#include <QDate>
#include <QFile>
#include <cstdio>
#include <iterator>
#include <sqlite3.h>

namespace db {

namespace {

const char *const kReadItems = "SELECT id, nazwa, opis, marka, model, rozmiar, kolor, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3 "
                               "FROM inw_data";
const char *const kReadKinds = "SELECT id, nazwa FROM inw_rodzaj ORDER BY id";
const char *const kInsertKind = "INSERT INTO inw_rodzaj (nazwa) VALUES (?1)";
const char *const kInsertItem = "INSERT INTO inw_data (osoba_id, rodzaj_id, nazwa, opis, numer_ident, marka, model, rozmiar, kolor, imei_1, "
                                "imei_2, mac_1, mac_2, mac_3) VALUES (0, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
const char *const kInsertOwnership = "INSERT OR REPLACE INTO inw_wlasnosc (data_id, data_zakupu, cena_grosze, sklep, gwarancja_do, status, "
                                     "data_zdarzenia, numer_sprawy, uwagi) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
const char *const kInsertPhoto = "INSERT INTO inw_images (data_id, filename, image_order) VALUES (?1, ?2, ?3)";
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

void bindDate(sqlite3_stmt *st, int index, const QDate &date)
{
    if (date.isValid()) {
        int year = 0;
        int month = 0;
        int day = 0;
        date.getDate(&year, &month, &day);
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        sqlite3_bind_text(st, index, text, n, SQLITE_TRANSIENT);
    } else
        sqlite3_bind_null(st, index);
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
    sqlite3_finalize(m_item);
    sqlite3_finalize(m_ownership);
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

sqlite3_stmt *ImportWriter::prepared(sqlite3_stmt *&stmt, const char *sql, std::initializer_list<const QString *> texts)
{
    if (!stmt && sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // Room for the texts' UTF-8 at once (at most three bytes a UTF-16 unit),
    // so that bindText never moves what is bound before it.
    size_t room = 0;
    for (const QString *t : texts)
        room += size_t(t->size()) * 3;
    m_utf8.clear();
    m_utf8.reserve(room);
    return stmt;
}

void ImportWriter::bindText(sqlite3_stmt *st, int index, const QString &value)
{
    const size_t at = m_utf8.size();
    appendUtf8(value, m_utf8);
    sqlite3_bind_text(st, index, m_utf8.data() + at, int(m_utf8.size() - at), SQLITE_STATIC);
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
    for (const QString &statement : ownership::creationStatements()) {
        if (sqlite3_exec(m_db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
}

qint64 ImportWriter::insertKind(const QString &name)
{
    sqlite3_stmt *st = prepared(m_kind, kInsertKind, {&name});
    bindText(st, 1, name);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail();
    return sqlite3_last_insert_rowid(m_db);
}

qint64 ImportWriter::insertItem(const ItemFields &f)
{
    const std::initializer_list<const QString *> texts = {&f.nazwa, &f.opis, &f.numerIdent, &f.marka, &f.model, &f.rozmiar,
                                                          &f.kolor, &f.imei1, &f.imei2, &f.mac1, &f.mac2, &f.mac3};
    sqlite3_stmt *st = prepared(m_item, kInsertItem, texts);
    sqlite3_bind_int64(st, 1, f.rodzajId);
    int index = 2;
    for (const QString *t : texts)
        bindText(st, index++, *t);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail();
    return sqlite3_last_insert_rowid(m_db);
}

void ImportWriter::insertOwnership(qint64 itemId, const ownership::Record &r)
{
    sqlite3_stmt *st = prepared(m_ownership, kInsertOwnership, {&r.seller, &r.caseNumber, &r.notes});
    sqlite3_bind_int64(st, 1, itemId);
    bindDate(st, 2, r.purchaseDate);
    if (r.priceGrosze)
        sqlite3_bind_int64(st, 3, *r.priceGrosze);
    else
        sqlite3_bind_null(st, 3);
    bindText(st, 4, r.seller);
    bindDate(st, 5, r.warrantyUntil);
    sqlite3_bind_int(st, 6, int(r.status));
    bindDate(st, 7, r.eventDate);
    bindText(st, 8, r.caseNumber);
    bindText(st, 9, r.notes);
    if (sqlite3_step(st) != SQLITE_DONE)
        fail();
}

void ImportWriter::insertPhoto(qint64 itemId, int slot, const QString &fileName)
{
    sqlite3_stmt *st = prepared(m_photo, kInsertPhoto, {&fileName});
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
