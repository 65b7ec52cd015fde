/*
 * Measures how fast list, search and thumbnail work can go when done directly with sqlite3, memmem
 * and turbojpeg. ListScan keeps one read-only connection open for repeated scans. FoldedTexts
 * reads the searched columns into a single buffer when constructed, so its run touches only
 * memory. The free functions open and release their own connection or decoder in each call.
 * Timings are in milliseconds, and most failures are thrown as std::runtime_error.
 */
#include "bench/floors.h"

#include <QElapsedTimer>
#include <QFile>
#include <cstring>
#include <sqlite3.h>
#include <stdexcept>
#include <turbojpeg.h>
#include <vector>

namespace floors {

namespace {

// The same texts as the item list runs; ?1 is the search pattern.
const char *const kListAll = "SELECT id, nazwa, is_active FROM inw_data";
// ?1 stands in both conditions, so a single bind fills both.
const char *const kListSearch = "SELECT id, nazwa, is_active FROM inw_data WHERE nazwa LIKE ?1 OR numer_ident LIKE ?1";

// The caller owns the connection returned. A failed open can still hand back a handle, which
// supplies the message and then has to be closed; sqlite3_close accepts null as well.
sqlite3 *openReadOnly(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string text = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(path.toStdString() + ": " + text);
    }
    return db;
}

} // namespace

ListScan::ListScan(const QString &dbPath) : m_db(openReadOnly(dbPath))
{
}

ListScan::~ListScan()
{
    sqlite3_close(m_db);
}

// The time covers preparing, binding, stepping through every row and finalizing. An empty text
// scans the whole list; otherwise abc becomes the pattern %abc%.
double ListScan::run(const QString &text, int *rows)
{
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, text.isEmpty() ? kListAll : kListSearch, -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    if (!text.isEmpty()) {
        const QByteArray pattern = ('%' + text + '%').toUtf8();
        sqlite3_bind_text(stmt, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
    }
    int count = 0;
    quint64 sum = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        sum += quint64(sqlite3_column_int64(stmt, 0));
        const unsigned char *name = sqlite3_column_text(stmt, 1);
        // The length is asked for after sqlite3_column_text, so that it is the length of the UTF-8
        // form just fetched. A NULL name has a null pointer and adds nothing.
        sum += quint64(sqlite3_column_bytes(stmt, 1)) + (name ? name[0] : 0);
        if (sqlite3_column_type(stmt, 2) != SQLITE_NULL)
            sum += quint64(sqlite3_column_int64(stmt, 2));
        ++count;
    }
    sqlite3_finalize(stmt);
    const double ms = clock.nsecsElapsed() / 1e6;
    // A loop that ended with anything but SQLITE_DONE broke off on an error, so its partial count
    // is not reported.
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(m_db));
    // Keeps the reads from being optimised away.
    if (sum == 1)
        count = -count;
    if (rows)
        *rows = count;
    return ms;
}

namespace {

// The two strings run in parallel: a marked letter is replaced by the one at the same position in
// plain, then case is folded. Żółw becomes Zolw and then zolw. A letter added to one string needs
// its partner in the other.
QString foldForSearch(const QString &text)
{
    static const QString withMarks = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    static const QString plain = QStringLiteral("acelnoszzACELNOSZZ");
    QString out = text;
    for (QChar &c : out) {
        const qsizetype at = withMarks.indexOf(c);
        if (at >= 0)
            c = plain.at(at);
    }
    return out.toCaseFolded();
}

} // namespace

FoldedTexts::FoldedTexts(const QString &dbPath)
{
    sqlite3 *db = openReadOnly(dbPath);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT nazwa, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3 FROM inw_data", -1,
                           &stmt, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot read the texts");
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < 7; ++c) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            if (!text || !*text)
                continue;
            m_text += foldForSearch(QString::fromUtf8(text, sqlite3_column_bytes(stmt, c))).toUtf8();
            // The newline keeps the end of one text and the start of the next from forming a match
            // together.
            m_text += '\n';
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// Folds the needle as the stored texts were folded, before the clock starts. It counts hits, not
// items: a needle found in two columns of one row counts twice. Hits do not overlap, so aa is
// found twice in aaaa.
double FoldedTexts::run(const QString &text, qint64 *found) const
{
    const QByteArray needle = foldForSearch(text).toUtf8();
    QElapsedTimer clock;
    clock.start();
    qint64 count = 0;
    const char *p = m_text.constData();
    const char *const end = p + m_text.size();
    while (p < end) {
        const void *hit = memmem(p, size_t(end - p), needle.constData(), size_t(needle.size()));
        if (!hit)
            break;
        ++count;
        p = static_cast<const char *>(hit) + needle.size();
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (found)
        *found = count;
    return ms;
}

qint64 listedBytes(const QString &dbPath)
{
    sqlite3 *db = openReadOnly(dbPath);
    sqlite3_stmt *stmt = nullptr;
    qint64 bytes = 0;
    // Casting to BLOB makes length count bytes instead of characters: Żółw has 4 characters but 7
    // bytes, so its row adds 16 + 7 = 23. total gives 0 for an empty table, where sum would give
    // NULL.
    if (sqlite3_prepare_v2(db, "SELECT count(*) * 16 + total(length(CAST(nazwa AS BLOB))) FROM inw_data",
                           -1, &stmt, nullptr)
            == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        bytes = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return bytes;
}

// Returns an empty string when the id has no row or the query cannot be prepared.
QString serialOf(const QString &dbPath, qint64 id)
{
    sqlite3 *db = openReadOnly(dbPath);
    sqlite3_stmt *stmt = nullptr;
    QString serial;
    if (sqlite3_prepare_v2(db, "SELECT numer_ident FROM inw_data WHERE id = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, id);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            serial = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return serial;
}

JpegResult decodeScaled(const QStringList &paths, const QSize &thumbnail)
{
    JpegResult result;
    tjhandle handle = tjInitDecompress();
    if (!handle)
        throw std::runtime_error("tjInitDecompress failed");
    int factorCount = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&factorCount);
    std::vector<unsigned char> pixels;
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        const QByteArray bytes = file.readAll();
        const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        if (tjDecompressHeader3(handle, data, (unsigned long)bytes.size(), &width, &height, &subsampling,
                                &colourspace)
            != 0)
            throw std::runtime_error(path.toStdString() + ": " + tjGetErrorStr2(handle));
        // The thumbnail fits the picture into the box: the side that limits
        // it decides; the other side comes out smaller.
        const QSize fitted = QSize(width, height).scaled(thumbnail, Qt::KeepAspectRatio);
        // The file may be shown turned, so its sides are also fitted swapped and then swapped
        // back. For 4000x3000 in a 160x120 box this gives 120x90 against 160x120 upright, and the
        // need becomes 160x120, which a 1/8 decode at 500x375 covers.
        const QSize fittedTurned = QSize(height, width).scaled(thumbnail, Qt::KeepAspectRatio).transposed();
        const QSize need = fitted.expandedTo(fittedTurned);
        int best = -1;
        for (int i = 0; i < factorCount; ++i) {
            const int w = TJSCALED(width, factors[i]);
            const int h = TJSCALED(height, factors[i]);
            if (w >= need.width() && h >= need.height()
                && (best < 0 || w < TJSCALED(width, factors[best])))
                best = i;
        }
        const tjscalingfactor factor = best < 0 ? tjscalingfactor{1, 1} : factors[best];
        const int w = TJSCALED(width, factor);
        const int h = TJSCALED(height, factor);
        pixels.resize(size_t(w) * size_t(h) * 4);
        if (tjDecompress2(handle, data, (unsigned long)bytes.size(), pixels.data(), w, w * 4, h, TJPF_BGRX, 0) != 0)
            throw std::runtime_error(path.toStdString() + ": " + tjGetErrorStr2(handle));
        // Each file overwrites these two, so they describe the last path, while ms covers all of
        // them.
        result.factor = QStringLiteral("%1/%2").arg(factor.num).arg(factor.denom);
        result.decoded = QSize(w, h);
    }
    result.ms = clock.nsecsElapsed() / 1e6;
    tjDestroy(handle);
    return result;
}

} // namespace floors
