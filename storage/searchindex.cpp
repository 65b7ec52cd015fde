#include "storage/searchindex.h"
#include "storage/database.h"
#include "storage/sqlitehandle.h"
#include "core/error.h"
#include "core/identifiers.h"
#include "core/utf8.h"

#include <QChar>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <unordered_map>

namespace {

// Every item with the texts the search looks in, in the order of a plain read
// of inw_data. The marking code comes from its own table where that exists; a
// subquery rather than a join, so a table with more than one row per item
// still gives one row per item.
// What the list shows, and no more: the first list at start-up.
const char *const kReadList = "SELECT id, nazwa, is_active FROM inw_data";
const char *const kReadItems = "SELECT id, nazwa, is_active, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3 "
                               "FROM inw_data";
const char *const kReadItemsWithMarking = "SELECT id, nazwa, is_active, numer_ident, imei_1, imei_2, mac_1, mac_2, mac_3, "
                                          "(SELECT kod FROM inw_znakowanie WHERE inw_znakowanie.data_id = inw_data.id LIMIT 1) FROM inw_data";
constexpr int kFirstIdentifierColumn = 3;

const QString kTooLong = QStringLiteral("Lista przedmiotów jest zbyt duża, aby ją wyświetlić.");

// An item's folded texts follow one another, each after a byte saying how the
// search reads it. These bytes never occur in UTF-8 text, and the folded texts
// are written as UTF-8, so a text found in a block is found inside one of them.
constexpr unsigned char kNoText = 0xFC; // a NULL name: never found
constexpr unsigned char kByLike = 0xFD; // found by LIKE as the user types
constexpr unsigned char kByKey = 0xFE;  // found by the normal form
constexpr unsigned char kByBoth = 0xFF; // an identifier whose folded text is its normal form
constexpr unsigned char kFirstMark = kNoText;

constexpr char32_t kAnyRun = 0xFFFFFFFFu;
constexpr char32_t kAnyOne = 0xFFFFFFFEu;

struct AsciiLower {
    unsigned char table[128];
    constexpr AsciiLower() : table()
    {
        for (int c = 0; c < 128; ++c)
            table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
};
constexpr AsciiLower kAsciiLower;

char32_t foldLetter(char32_t c)
{
    if (c < 128)
        return kAsciiLower.table[c];
    switch (c) {
    case 0x104:
    case 0x105: return 'a'; // Ą ą
    case 0x106:
    case 0x107: return 'c'; // Ć ć
    case 0x118:
    case 0x119: return 'e'; // Ę ę
    case 0x141:
    case 0x142: return 'l'; // Ł ł
    case 0x143:
    case 0x144: return 'n'; // Ń ń
    case 0xD3:
    case 0xF3: return 'o'; // Ó ó
    case 0x15A:
    case 0x15B: return 's'; // Ś ś
    case 0x179:
    case 0x17A:
    case 0x17B:
    case 0x17C: return 'z'; // Ź ź Ż ż
    default: return QChar::toCaseFolded(c);
    }
}

// Reads one character of stored text at p (p < end) as the search reads it:
// a byte that starts no valid sequence stands for itself, as one character.
char32_t readLoose(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char b = *p;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2
        : b >= 0xC0                       ? 1
                                          : 0;
    char32_t c = b & (0x3F >> extra);
    if (extra == 0 || end - p <= extra) {
        ++p;
        return b;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return b;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += 1 + extra;
    return c;
}

// The folded text of stored UTF-8 text, written as UTF-8.
void appendFolded(const unsigned char *text, size_t bytes, std::string &out)
{
    const unsigned char *p = text;
    const unsigned char *const end = text + bytes;
    while (p < end) {
        if (*p < 0x80) {
            out += char(kAsciiLower.table[*p++]);
            continue;
        }
        nalu::appendUtf8(foldLetter(readLoose(p, end)), out);
    }
}

// How a name's folded text is turned back into its stored bytes: a list of
// changes, each a number, (bytes of folded text kept as they are << 2) | kind,
// written seven bits a byte, low bits first, the high bit set on all but the
// last; the folded character after the kept bytes is then replaced as its kind
// says. Most names differ from their folded text in a few capitals only, so
// this is a byte or two a capital rather than the name again.
constexpr unsigned kUpper = 0; // the ASCII capital of the folded letter
constexpr unsigned kChar = 1;  // a character follows, its length told by its first byte
constexpr unsigned kByte = 2;  // one byte follows, a byte that starts no valid sequence

// The length of the sequence that starts with byte b, as readLoose reads it
// when it is valid and as appendUtf8 writes it.
size_t sequenceLength(unsigned char b)
{
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3
        : b >= 0xC0                  ? 2
                                     : 1;
}

void appendChange(size_t kept, unsigned kind, std::string &restore)
{
    size_t value = (kept << 2) | kind;
    while (value >= 0x80) {
        restore += char(0x80 | (value & 0x7F));
        value >>= 7;
    }
    restore += char(value);
}

// appendFolded for a name, writing beside it what restores the stored bytes.
void appendFoldedName(const unsigned char *text, size_t bytes, std::string &out, std::string &restore)
{
    const unsigned char *p = text;
    const unsigned char *const end = text + bytes;
    size_t kept = 0;
    while (p < end) {
        if (*p < 0x80) {
            const char folded = char(kAsciiLower.table[*p]);
            out += folded;
            if (folded != char(*p)) {
                appendChange(kept, kUpper, restore);
                kept = 0;
            } else {
                ++kept;
            }
            ++p;
            continue;
        }
        const unsigned char *const from = p;
        const size_t at = out.size();
        nalu::appendUtf8(foldLetter(readLoose(p, end)), out);
        const size_t length = size_t(p - from);
        if (out.size() - at == length && std::memcmp(out.data() + at, from, length) == 0) {
            kept += length;
            continue;
        }
        appendChange(kept, length == sequenceLength(*from) ? kChar : kByte, restore);
        restore.append(reinterpret_cast<const char *>(from), length);
        kept = 0;
    }
}

// The stored bytes of a name from its folded text and what restores it.
void restoreName(std::string_view folded, std::string_view restore, std::string &out)
{
    out.clear();
    out.reserve(folded.size() + restore.size());
    size_t at = 0;
    size_t r = 0;
    while (r < restore.size() && at < folded.size()) {
        size_t value = 0;
        for (int shift = 0; r < restore.size(); shift += 7) {
            const auto b = static_cast<unsigned char>(restore[r++]);
            value |= size_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        const size_t kept = std::min(value >> 2, folded.size() - at);
        out.append(folded.data() + at, kept);
        at += kept;
        if (at >= folded.size())
            break;
        const auto letter = static_cast<unsigned char>(folded[at]);
        at += std::min(sequenceLength(letter), folded.size() - at);
        size_t length = 0;
        switch (value & 3) {
        case kUpper: out += char(letter - ('a' - 'A')); break;
        case kChar: length = r < restore.size() ? sequenceLength(static_cast<unsigned char>(restore[r])) : 0; break;
        default: length = 1; break;
        }
        length = std::min(length, restore.size() - r);
        out.append(restore.data() + r, length);
        r += length;
    }
    out.append(folded.data() + at, folded.size() - at);
}

// The characters of folded text (well-formed, as written above).
void decodeFolded(const char *text, size_t bytes, std::vector<char32_t> &out)
{
    out.clear();
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *const end = p + bytes;
    while (p < end)
        out.push_back(readLoose(p, end));
}

bool wildcardMatch(const std::vector<char32_t> &pattern, const std::vector<char32_t> &text)
{
    size_t p = 0;
    size_t t = 0;
    size_t star = size_t(-1);
    size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == text[t] || pattern[p] == kAnyOne)) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == kAnyRun) {
            star = p++;
            resume = t;
        } else if (star != size_t(-1)) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == kAnyRun)
        ++p;
    return p == pattern.size();
}

// One half of the search: the pattern in the form of the texts it is compared
// with, and which texts those are.
struct Pass {
    bool nothing = false;
    bool anything = false; // "%": every text it reads, however short
    bool plain = false;    // "%literal%": a search for the literal's bytes
    std::string literal;
    std::vector<char32_t> wildcard; // otherwise: the characters, wildcards marked
    bool accepts[256] = {};
};

void finish(Pass &pass, std::vector<char32_t> chars)
{
    // "%%" matches what "%" matches.
    chars.erase(std::unique(chars.begin(), chars.end(),
                            [](char32_t a, char32_t b) { return a == kAnyRun && b == kAnyRun; }),
                chars.end());
    pass.anything = chars.size() == 1 && chars.front() == kAnyRun;
    const bool inner = chars.size() >= 3 && chars.front() == kAnyRun && chars.back() == kAnyRun
        && std::none_of(chars.begin() + 1, chars.end() - 1,
                        [](char32_t c) { return c == kAnyRun || c == kAnyOne; });
    if (inner) {
        pass.plain = true;
        for (size_t i = 1; i + 1 < chars.size(); ++i)
            nalu::appendUtf8(chars[i], pass.literal);
    } else {
        pass.wildcard = chars;
    }
}

Pass likePass(const QByteArray &pattern)
{
    Pass pass;
    std::vector<char32_t> chars;
    const auto *p = reinterpret_cast<const unsigned char *>(pattern.constData());
    const auto *const end = p + pattern.size();
    while (p < end) {
        const char32_t c = readLoose(p, end);
        chars.push_back(c == '%' ? kAnyRun : c == '_' ? kAnyOne
                                                      : foldLetter(c));
    }
    finish(pass, chars);
    pass.accepts[kByLike] = pass.accepts[kByBoth] = true;
    return pass;
}

Pass keyPass(const QByteArray &pattern)
{
    Pass pass;
    std::string key;
    nalu::appendIdentifierKey(pattern.constData(), size_t(pattern.size()), key);
    if (key.find_first_not_of("%_") == std::string::npos) {
        pass.nothing = true;
        return pass;
    }
    std::vector<char32_t> chars;
    decodeFolded(key.data(), key.size(), chars);
    for (char32_t &c : chars)
        c = c == '%' ? kAnyRun : c == '_' ? kAnyOne
                                          : c;
    finish(pass, chars);
    pass.accepts[kByKey] = pass.accepts[kByBoth] = true;
    return pass;
}

using db::engineError;
using db::Statement;

} // namespace

namespace db {

SearchIndex::SearchIndex() = default;
SearchIndex::~SearchIndex() = default;

namespace {

std::atomic<qint64> &wholeReadCount()
{
    static std::atomic<qint64> count{0};
    return count;
}

} // namespace

struct SearchIndex::Scratch {
    // One row as encodeRow leaves it.
    std::string texts;
    std::string restore;
    quint8 active = ItemRows::ActiveNull;
    qint64 activeOther = 0;
    // Used while encoding.
    std::string folded;
    std::string key;
    qint64 previousId = 0;
};

qint64 SearchIndex::wholeReads()
{
    return wholeReadCount().load();
}

void SearchIndex::encodeRow(sqlite3_stmt *st, int columns, Scratch &scratch) const
{
    std::string &texts = scratch.texts;
    std::string &restore = scratch.restore;
    texts.clear();
    restore.clear();
    scratch.activeOther = 0;
    if (sqlite3_column_type(st, 2) == SQLITE_NULL) {
        scratch.active = ItemRows::ActiveNull;
    } else {
        const qint64 active = sqlite3_column_int64(st, 2);
        scratch.active = active == 0 ? ItemRows::ActiveZero
            : active == 1            ? ItemRows::ActiveOne
                                     : ItemRows::ActiveOther;
        if (scratch.active == ItemRows::ActiveOther)
            scratch.activeOther = active;
    }

    const auto *name = sqlite3_column_text(st, 1);
    if (!m_searchable) {
        // Only what the list shows: the name as stored, folded when the
        // items are read for a search.
        if (name)
            texts.assign(reinterpret_cast<const char *>(name), size_t(sqlite3_column_bytes(st, 1)));
        return;
    }
    if (name) {
        texts += char(kByLike);
        appendFoldedName(name, size_t(sqlite3_column_bytes(st, 1)), texts, restore);
    } else {
        texts += char(kNoText);
    }

    std::string &folded = scratch.folded;
    std::string &key = scratch.key;
    bool byLike = name != nullptr; // the item has a text LIKE reads
    for (int c = kFirstIdentifierColumn; c < columns; ++c) {
        const auto *text = sqlite3_column_text(st, c);
        if (!text)
            continue; // NULL: LIKE finds nothing, and the normal form is empty
        const size_t bytes = size_t(sqlite3_column_bytes(st, c));
        if (bytes == 0) {
            // Only a search of nothing but '%' finds an empty text, and it
            // finds any other text LIKE reads as well: one is enough.
            if (!byLike)
                texts += char(kByLike);
            byLike = true;
            continue;
        }
        byLike = true;
        folded.clear();
        key.clear();
        appendFolded(text, bytes, folded);
        nalu::appendIdentifierKey(reinterpret_cast<const char *>(text), bytes, key);
        if (!key.empty() && key == folded) {
            texts += char(kByBoth);
            texts += folded;
            continue;
        }
        texts += char(kByLike);
        texts += folded;
        if (!key.empty()) {
            texts += char(kByKey);
            texts += key;
        }
    }
}

void SearchIndex::addRow(sqlite3_stmt *st, int columns, Scratch &scratch)
{
    ItemRows &rows = m_rows;
    if (rows.ids.size() >= size_t(std::numeric_limits<qint32>::max()))
        throw nalu::Error(kTooLong);
    const qint64 id = sqlite3_column_int64(st, 0);
    if (rows.ids.size() > 0 && id <= scratch.previousId)
        rows.idsAscending = false;
    scratch.previousId = id;
    rows.ids.push(id);
    encodeRow(st, columns, scratch);
    if (scratch.active == ItemRows::ActiveOther)
        rows.activeOther.insert(int(rows.active.size()), scratch.activeOther);
    rows.active.push(scratch.active);
    m_texts.append(scratch.texts.data(), scratch.texts.size());
    if (m_searchable)
        m_restore.append(scratch.restore.data(), scratch.restore.size());
}

bool SearchIndex::holds(size_t i, const Scratch &scratch) const
{
    const quint8 active = m_rows.active[i];
    return active == scratch.active
        && (active != ItemRows::ActiveOther || m_rows.activeOther.value(int(i)) == scratch.activeOther)
        && m_texts.at(i) == scratch.texts && (!m_searchable || m_restore.at(i) == scratch.restore);
}

void SearchIndex::copyItems(const SearchIndex &from, size_t first, size_t last)
{
    if (first >= last)
        return;
    ItemRows &rows = m_rows;
    if (rows.ids.size() + (last - first) > size_t(std::numeric_limits<qint32>::max()))
        throw nalu::Error(kTooLong);
    qint64 previous = rows.ids.size() > 0 ? rows.ids[rows.ids.size() - 1] : 0;
    bool hasPrevious = rows.ids.size() > 0;
    for (size_t i = first; i < last; ++i) {
        const qint64 id = from.m_rows.ids[i];
        if (hasPrevious && id <= previous)
            rows.idsAscending = false;
        previous = id;
        hasPrevious = true;
        rows.ids.push(id);
        const quint8 active = from.m_rows.active[i];
        if (active == ItemRows::ActiveOther)
            rows.activeOther.insert(int(rows.active.size()), from.m_rows.activeOther.value(int(i)));
        rows.active.push(active);
    }
    m_texts.appendRuns(from.m_texts, first, last);
    if (m_searchable)
        m_restore.appendRuns(from.m_restore, first, last);
}

QString SearchIndex::nameAt(size_t i) const
{
    const std::string_view texts = m_texts.at(i);
    if (!m_searchable)
        return QString::fromUtf8(texts.data(), qsizetype(texts.size()));
    // The name is the first text, up to the next mark.
    size_t end = 1;
    while (end < texts.size() && static_cast<unsigned char>(texts[end]) < kFirstMark)
        ++end;
    std::string name;
    if (!texts.empty() && static_cast<unsigned char>(texts[0]) == kByLike)
        restoreName(texts.substr(1, end - 1), m_restore.at(i), name);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

std::unique_ptr<SearchIndex> SearchIndex::read(sqlite3 *handle, bool searchTexts)
{
    ++wholeReadCount();
    auto index = std::make_unique<SearchIndex>();
    index->m_searchable = searchTexts;
    Statement st;
    if (!searchTexts) {
        if (sqlite3_prepare_v2(handle, kReadList, -1, &st.stmt, nullptr) != SQLITE_OK)
            throw engineError(handle);
    } else if (sqlite3_prepare_v2(handle, kReadItemsWithMarking, -1, &st.stmt, nullptr) != SQLITE_OK
               && sqlite3_prepare_v2(handle, kReadItems, -1, &st.stmt, nullptr) != SQLITE_OK) {
        throw engineError(handle);
    }
    const int columns = sqlite3_column_count(st.stmt);
    Scratch scratch;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW)
        index->addRow(st.stmt, columns, scratch);
    if (rc != SQLITE_DONE)
        throw engineError(handle);
    return index;
}

std::unique_ptr<SearchIndex> SearchIndex::withRowsReread(sqlite3 *handle, const std::vector<qint64> &ids) const
{
    const std::string byId = " WHERE id = ?";
    Statement st;
    if (!m_searchable) {
        if (sqlite3_prepare_v2(handle, (kReadList + byId).c_str(), -1, &st.stmt, nullptr) != SQLITE_OK)
            throw engineError(handle);
    } else if (sqlite3_prepare_v2(handle, (kReadItemsWithMarking + byId).c_str(), -1, &st.stmt, nullptr)
                   != SQLITE_OK
               && sqlite3_prepare_v2(handle, (kReadItems + byId).c_str(), -1, &st.stmt, nullptr) != SQLITE_OK) {
        throw engineError(handle);
    }
    const int columns = sqlite3_column_count(st.stmt);
    Scratch scratch;
    auto step = [&](qint64 id) {
        sqlite3_reset(st.stmt);
        sqlite3_bind_int64(st.stmt, 1, id);
        const int rc = sqlite3_step(st.stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw engineError(handle);
        return rc == SQLITE_ROW;
    };
    // Most writes leave the texts the list and the search read as they were
    // (a description, a photo, a date): then this index stays as it is.
    const size_t items = size();
    bool same = true;
    for (const qint64 id : ids) {
        size_t low = 0;
        size_t high = items;
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (m_rows.ids[mid] < id)
                low = mid + 1;
            else
                high = mid;
        }
        const bool held = low < items && m_rows.ids[low] == id;
        if (!step(id)) {
            same = !held;
        } else {
            encodeRow(st.stmt, columns, scratch);
            same = held && holds(low, scratch);
        }
        if (!same)
            break;
    }
    if (same)
        return nullptr;
    auto index = std::make_unique<SearchIndex>();
    index->m_searchable = m_searchable;
    // Both lists ascend by id: one pass merges them, each reread item taking
    // the place of its old copy, or its own place when it is new.
    size_t i = 0;
    for (const qint64 id : ids) {
        const size_t from = i;
        for (; i < items && m_rows.ids[i] < id; ++i) {
        }
        index->copyItems(*this, from, i);
        if (i < items && m_rows.ids[i] == id)
            ++i;
        if (step(id)) {
            if (index->m_rows.ids.size() > 0)
                scratch.previousId = index->m_rows.ids[index->m_rows.ids.size() - 1];
            index->addRow(st.stmt, columns, scratch);
        }
    }
    index->copyItems(*this, i, items);
    return index;
}

size_t SearchIndex::textBytes() const
{
    return m_texts.textBytes() + m_restore.textBytes();
}

size_t SearchIndex::overheadBytes() const
{
    return m_texts.overheadBytes() + m_restore.overheadBytes() + m_rows.ids.capacityBytes()
        + m_rows.active.capacityBytes() + size_t(m_rows.activeOther.size()) * 32;
}

bool SearchIndex::find(const QString &search, std::vector<quint32> &hits) const
{
    hits.clear();
    const size_t items = size();
    if (search.isEmpty())
        return true;
    const QByteArray pattern = (QLatin1Char('%') + search + QLatin1Char('%')).toUtf8();
    Pass like = likePass(pattern);
    Pass key = keyPass(pattern);
    // Most searches read the same in both forms ("lodz", "ab12"): one pass
    // then stands for both.
    if (like.plain && key.plain && like.literal == key.literal) {
        like.accepts[kByKey] = true;
        key.nothing = true;
    }
    const std::vector<Runs::Block> &blocks = m_texts.blocks();

    auto plainPass = [&](const Pass &pass, std::vector<quint32> &out) {
        const size_t length = pass.literal.size();
        for (size_t b = 0; b < blocks.size(); ++b) {
            const char *const text = blocks[b].text.get();
            const size_t used = blocks[b].used;
            const quint32 last = b + 1 < blocks.size() ? blocks[b + 1].first : quint32(items);
            size_t from = 0;
            quint32 low = blocks[b].first;
            size_t lowAt = 0;
            while (from < used) {
                const void *found = memmem(text + from, used - from, pass.literal.data(), length);
                if (!found)
                    break;
                const size_t at = size_t(static_cast<const char *>(found) - text);
                size_t mark = at;
                while (static_cast<unsigned char>(text[mark]) < kFirstMark)
                    --mark;
                if (!pass.accepts[static_cast<unsigned char>(text[mark])]) {
                    from = at + 1;
                    continue;
                }
                // The item whose texts hold the place.
                low = m_texts.runHolding(b, at, low, lowAt, &lowAt);
                out.push_back(low);
                from = lowAt + m_texts.length(low);
                lowAt = from;
                ++low;
                if (low >= last)
                    break;
            }
        }
    };

    // Calls visit(item, texts, end) for every item, its texts at [texts, end).
    auto eachItem = [&](auto visit) {
        quint32 i = 0;
        for (size_t b = 0; b < blocks.size(); ++b) {
            const auto *text = reinterpret_cast<const unsigned char *>(blocks[b].text.get());
            const quint32 last = b + 1 < blocks.size() ? blocks[b + 1].first : quint32(items);
            for (; i < last; ++i) {
                const size_t length = m_texts.length(i);
                visit(i, text, text + length);
                text += length;
            }
        }
    };

    auto wildcardPass = [&](const Pass &pass, std::vector<quint32> &out) {
        std::vector<char32_t> chars;
        eachItem([&](quint32 i, const unsigned char *at, const unsigned char *end) {
            while (at < end) {
                const unsigned char mark = *at;
                const unsigned char *next = at + 1;
                while (next < end && *next < kFirstMark)
                    ++next;
                if (pass.accepts[mark]) {
                    decodeFolded(reinterpret_cast<const char *>(at + 1), size_t(next - at - 1), chars);
                    if (wildcardMatch(pass.wildcard, chars)) {
                        out.push_back(i);
                        return;
                    }
                }
                at = next;
            }
        });
    };

    // Every item with a text the pass reads, without comparing a character;
    // nothing is written while every item so far has one.
    bool every = true;
    auto anythingPass = [&](const Pass &pass, std::vector<quint32> &out) {
        eachItem([&](quint32 i, const unsigned char *at, const unsigned char *end) {
            for (; at < end; ++at) {
                if (*at >= kFirstMark && pass.accepts[*at]) {
                    if (!every)
                        out.push_back(i);
                    return;
                }
            }
            if (every) {
                every = false;
                for (quint32 before = 0; before < i; ++before)
                    out.push_back(before);
            }
        });
    };

    auto run = [&](const Pass &pass, std::vector<quint32> &out) {
        if (pass.nothing)
            return;
        if (pass.anything)
            anythingPass(pass, out);
        else if (pass.plain)
            plainPass(pass, out);
        else
            wildcardPass(pass, out);
    };

    run(like, hits);
    if (like.anything && every)
        return true;
    std::vector<quint32> byKey;
    run(key, byKey);
    if (key.anything && every)
        return true;
    if (!byKey.empty()) {
        std::vector<quint32> both;
        both.reserve(hits.size() + byKey.size());
        std::set_union(hits.begin(), hits.end(), byKey.begin(), byKey.end(), std::back_inserter(both));
        hits.swap(both);
    }
    return false;
}

namespace {

// What the program's own writing connection changed, row by row as the
// engine reports it.
struct WriteLog {
    std::mutex lock;
    qint64 token = 0;
    qint64 rows = 0;         // every row reported, of any table
    qint64 dropped = 0;      // notes let go from the front of ids
    std::vector<qint64> ids; // the items whose texts may have changed
};

// Past this many notes unread, a whole read is cheaper than the notes.
constexpr size_t kMostNotes = size_t(1) << 16;

// The writing connection as it stood at one moment; valid only outside a
// transaction, when everything it has written is committed.
struct WriterState {
    bool valid = false;
    qint64 token = 0;
    qint64 dataVersion = 0;
    qint64 changes = 0; // sqlite3_total_changes64
    qint64 rows = 0;    // WriteLog::rows
    qint64 noted = 0;   // WriteLog::dropped + ids.size()
};

struct Cached {
    qint64 token = 0;
    qint64 dataVersion = -1;
    qint64 ownChanges = -1;
    std::shared_ptr<const SearchIndex> index;
    WriterState writer; // when the index was last known current
};

std::mutex &cacheLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<sqlite3 *, Cached> &cache()
{
    static std::unordered_map<sqlite3 *, Cached> all;
    return all;
}

std::atomic<qint64> &lastToken()
{
    static std::atomic<qint64> token{0};
    return token;
}

void tokenFunction(sqlite3_context *context, int, sqlite3_value **)
{
    sqlite3_result_int64(context, *static_cast<const qint64 *>(sqlite3_user_data(context)));
}

// Called by the engine when the connection closes: its index goes with it.
void forgetConnection(void *token)
{
    const qint64 gone = *static_cast<qint64 *>(token);
    delete static_cast<qint64 *>(token);
    std::shared_ptr<const SearchIndex> released;
    std::lock_guard<std::mutex> hold(cacheLock());
    for (auto it = cache().begin(); it != cache().end(); ++it) {
        if (it->second.token == gone) {
            released = std::move(it->second.index);
            cache().erase(it);
            break;
        }
    }
}

// The entry of the connection, made (with the function whose end removes it)
// when it has none.
qint64 registerConnection(sqlite3 *handle)
{
    {
        std::lock_guard<std::mutex> hold(cacheLock());
        const auto it = cache().find(handle);
        if (it != cache().end())
            return it->second.token;
    }
    auto *token = new qint64(++lastToken());
    const qint64 value = *token;
    if (sqlite3_create_function_v2(handle, "nalu_search_index_token", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, token,
                                   tokenFunction, nullptr, nullptr, forgetConnection)
        != SQLITE_OK)
        throw engineError(handle); // the engine has called forgetConnection for the token
    std::lock_guard<std::mutex> hold(cacheLock());
    cache()[handle].token = value;
    return value;
}

std::unordered_map<sqlite3 *, WriteLog *> &writeLogs()
{
    static std::unordered_map<sqlite3 *, WriteLog *> all;
    return all;
}

void noteRow(void *data, int, const char *database, const char *table, sqlite3_int64 rowid)
{
    auto *log = static_cast<WriteLog *>(data);
    std::lock_guard<std::mutex> hold(log->lock);
    ++log->rows;
    // inw_znakowanie's key is the item's id, as inw_data's is.
    if (std::strcmp(database, "main") != 0
        || (std::strcmp(table, "inw_data") != 0 && std::strcmp(table, "inw_znakowanie") != 0))
        return;
    if (log->ids.size() >= kMostNotes) {
        log->dropped += qint64(log->ids.size());
        log->ids.clear();
    }
    log->ids.push_back(rowid);
}

// Called by the engine when the writing connection closes.
void forgetWriter(void *data)
{
    auto *log = static_cast<WriteLog *>(data);
    {
        std::lock_guard<std::mutex> hold(cacheLock());
        for (auto it = writeLogs().begin(); it != writeLogs().end(); ++it) {
            if (it->second == log) {
                writeLogs().erase(it);
                break;
            }
        }
    }
    delete log;
}

// The log of the writing connection, started (with the function whose end
// removes it) when it has none. Call with cacheLock held.
WriteLog *writeLogOf(sqlite3 *writer)
{
    const auto it = writeLogs().find(writer);
    if (it != writeLogs().end())
        return it->second;
    auto *log = new WriteLog;
    log->token = ++lastToken();
    if (sqlite3_create_function_v2(writer, "nalu_search_write_log", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, log,
                                   tokenFunction, nullptr, nullptr, forgetWriter)
        != SQLITE_OK)
        return nullptr; // the engine has called forgetWriter for the log
    sqlite3_update_hook(writer, noteRow, log);
    writeLogs()[writer] = log;
    return log;
}

WriterState writerState(sqlite3 *writer)
{
    WriterState state;
    if (!writer || !sqlite3_get_autocommit(writer))
        return state;
    std::lock_guard<std::mutex> hold(cacheLock());
    WriteLog *log = writeLogOf(writer);
    if (!log || !db::detail::readDataVersion(writer, &state.dataVersion))
        return state;
    state.changes = sqlite3_total_changes64(writer);
    std::lock_guard<std::mutex> holdLog(log->lock);
    state.token = log->token;
    state.rows = log->rows;
    state.noted = log->dropped + qint64(log->ids.size());
    state.valid = true;
    return state;
}

// The items the writer noted between two of its states, ascending, each once;
// false when the notes do not account for everything it changed, or are too
// many. Call with cacheLock held.
bool notedBetween(sqlite3 *writer, const WriterState &from, const WriterState &to, std::vector<qint64> &ids)
{
    if (!from.valid || !to.valid || from.token != to.token || from.dataVersion != to.dataVersion
        || to.changes - from.changes != to.rows - from.rows)
        return false;
    const auto it = writeLogs().find(writer);
    if (it == writeLogs().end())
        return false;
    WriteLog *log = it->second;
    std::lock_guard<std::mutex> hold(log->lock);
    if (log->token != to.token || from.noted < log->dropped || to.noted > log->dropped + qint64(log->ids.size()))
        return false;
    ids.assign(log->ids.begin() + (from.noted - log->dropped), log->ids.begin() + (to.noted - log->dropped));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
}

// Lets go of the writer's notes before state: nobody reads them again.
void forgetNotesBefore(sqlite3 *writer, const WriterState &state)
{
    if (!state.valid)
        return;
    const auto it = writeLogs().find(writer);
    if (it == writeLogs().end())
        return;
    WriteLog *log = it->second;
    std::lock_guard<std::mutex> hold(log->lock);
    if (log->token != state.token || state.noted <= log->dropped)
        return;
    const qint64 gone = std::min(state.noted - log->dropped, qint64(log->ids.size()));
    log->ids.erase(log->ids.begin(), log->ids.begin() + gone);
    log->dropped += gone;
}

} // namespace

namespace detail {

bool readDataVersion(sqlite3 *handle, qint64 *version)
{
    Statement st;
    if (sqlite3_prepare_v2(handle, "PRAGMA data_version", -1, &st.stmt, nullptr) != SQLITE_OK
        || sqlite3_step(st.stmt) != SQLITE_ROW)
        return false;
    *version = sqlite3_column_int64(st.stmt, 0);
    return true;
}

void adoptSearchIndex(sqlite3 *handle, std::shared_ptr<const SearchIndex> index, qint64 dataVersion,
                      qint64 ownChanges)
{
    registerConnection(handle);
    std::lock_guard<std::mutex> hold(cacheLock());
    Cached &entry = cache()[handle];
    entry.index = std::move(index);
    entry.dataVersion = dataVersion;
    entry.ownChanges = ownChanges;
    entry.writer = WriterState();
}

} // namespace detail

std::shared_ptr<const SearchIndex> currentSearchIndex(sqlite3 *handle, bool forSearch, sqlite3 *writer)
{
    registerConnection(handle);
    // The writer before the reader: whatever another connection commits after
    // this shows in the writer's data_version next time.
    const WriterState written = writerState(writer);
    // Both read before the items: a commit in between makes the next call read
    // them again, never the other way round.
    qint64 version = 0;
    if (!detail::readDataVersion(handle, &version))
        throw engineError(handle);
    const qint64 changes = sqlite3_total_changes64(handle);
    // And the writer's data_version once more: unchanged, no other connection
    // committed between the writer's state and the reader's.
    qint64 writerVersionAfter = -1;
    if (written.valid && !detail::readDataVersion(writer, &writerVersionAfter))
        writerVersionAfter = -1;
    std::shared_ptr<const SearchIndex> stale;
    std::shared_ptr<const SearchIndex> base;
    std::vector<qint64> reread;
    {
        std::lock_guard<std::mutex> hold(cacheLock());
        Cached &entry = cache()[handle];
        const bool kindFits = entry.index && (!forSearch || entry.index->searchable());
        if (kindFits && entry.dataVersion == version && entry.ownChanges == changes) {
            // Nothing was committed since the index was read: it is current
            // as of the writer's state read above.
            forgetNotesBefore(writer, written);
            entry.writer = written;
            return entry.index;
        }
        // Only the writer committed since, and its notes say which items:
        // those are read again, the rest is copied.
        if (kindFits && entry.dataVersion >= 0 && entry.ownChanges == changes
            && writerVersionAfter == written.dataVersion && entry.index->rows().idsAscending
            && notedBetween(writer, entry.writer, written, reread)
            && reread.size() <= entry.index->size() / 4 + 64) {
            base = entry.index;
        } else {
            // The old index goes before the new one is read, so the two are
            // never held at once by the cache.
            stale = std::move(entry.index);
            entry.dataVersion = -1;
        }
    }
    stale.reset();
    // A write that touched no item (a photo record, say) leaves the index as it was.
    std::shared_ptr<const SearchIndex> index = !base ? SearchIndex::read(handle, forSearch)
        : reread.empty()                             ? base
                                                     : base->withRowsReread(handle, reread);
    if (!index)
        index = base;
    std::lock_guard<std::mutex> hold(cacheLock());
    Cached &entry = cache()[handle];
    entry.index = index;
    entry.dataVersion = version;
    entry.ownChanges = changes;
    entry.writer = written;
    forgetNotesBefore(writer, written);
    return index;
}

struct ItemReadAhead::Prefetched {
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> connection{nullptr, sqlite3_close};
    qint64 dataVersion = 0;
    std::unique_ptr<SearchIndex> index;
};

ItemReadAhead::ItemReadAhead() = default;

ItemReadAhead::~ItemReadAhead() = default;

void ItemReadAhead::start(const QString &databasePath, bool searchTexts, sqlite3 *taker)
{
    m_takerStamp = taker ? changeStamp(taker) : ChangeStamp();
    if (taker && m_takerStamp.connection == 0)
        return; // the taker's state cannot be read: nothing to compare with
    m_prefetch = std::async(std::launch::async, [path = QFile::encodeName(databasePath), searchTexts] {
        auto ahead = std::make_unique<Prefetched>();
        sqlite3 *handle = nullptr;
        // Read-only and never created; no waiting for another writer either:
        // whatever goes wrong here, the usual open meets it again and says so.
        const int rc = sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
        ahead->connection.reset(handle);
        if (rc != SQLITE_OK)
            throw engineError(handle);
        // The rows are read once, front to back: a page cache of a few pages is
        // enough, and a fresh process pays for every page of it that it touches.
        sqlite3_exec(handle, "PRAGMA cache_size = -64", nullptr, nullptr, nullptr);
        if (!detail::readDataVersion(handle, &ahead->dataVersion))
            throw engineError(handle);
        ahead->index = SearchIndex::read(handle, searchTexts);
        return ahead;
    });
}

void ItemReadAhead::drop()
{
    std::future<std::unique_ptr<Prefetched>> prefetch = std::move(m_prefetch);
}

bool ItemReadAhead::take(sqlite3 *handle)
{
    if (!m_prefetch.valid())
        return false;
    std::future<std::unique_ptr<Prefetched>> prefetch = std::move(m_prefetch);
    std::unique_ptr<Prefetched> ahead;
    try {
        ahead = prefetch.get();
    } catch (...) {
        return false;
    }
    if (m_takerStamp.connection != 0 && changeStamp(handle) != m_takerStamp)
        return false;
    // The taker's state first: a commit after this makes its next search read
    // the items again; one before it shows in the reader's data_version.
    qint64 takerVersion = 0;
    if (!detail::readDataVersion(handle, &takerVersion))
        return false;
    const qint64 takerChanges = sqlite3_total_changes64(handle);
    qint64 now = 0;
    if (!detail::readDataVersion(ahead->connection.get(), &now) || now != ahead->dataVersion)
        return false;
    detail::adoptSearchIndex(handle, std::move(ahead->index), takerVersion, takerChanges);
    return true;
}

void followWriter(sqlite3 *writer)
{
    // The writer before the readers, as in currentSearchIndex.
    const WriterState written = writerState(writer);
    if (!written.valid)
        return;
    std::vector<sqlite3 *> readers;
    {
        std::lock_guard<std::mutex> hold(cacheLock());
        for (const auto &entry : cache()) {
            if (entry.second.index && entry.second.dataVersion >= 0)
                readers.push_back(entry.first);
        }
    }
    for (sqlite3 *reader : readers) {
        qint64 version = 0;
        if (reader == writer || !detail::readDataVersion(reader, &version))
            continue;
        const qint64 changes = sqlite3_total_changes64(reader);
        std::lock_guard<std::mutex> hold(cacheLock());
        const auto it = cache().find(reader);
        if (it != cache().end() && it->second.index && it->second.dataVersion == version
            && it->second.ownChanges == changes)
            it->second.writer = written;
    }
}

ChangeStamp itemsStamp()
{
    const QString name = QString::fromLatin1(kReadConnection);
    if (!QSqlDatabase::contains(name) || !QSqlDatabase::database(name, false).isOpen())
        return ChangeStamp();
    try {
        return changeStamp(engineHandle(QSqlDatabase::database(name, false)));
    } catch (const nalu::Error &) {
        return ChangeStamp();
    }
}

ChangeStamp changeStamp(sqlite3 *handle)
{
    ChangeStamp stamp;
    try {
        const qint64 token = registerConnection(handle);
        if (!detail::readDataVersion(handle, &stamp.dataVersion))
            return ChangeStamp();
        stamp.ownChanges = sqlite3_total_changes64(handle);
        stamp.connection = token;
    } catch (const nalu::Error &) {
        return ChangeStamp();
    }
    return stamp;
}

void dropSearchIndex(sqlite3 *handle)
{
    std::shared_ptr<const SearchIndex> released;
    std::lock_guard<std::mutex> hold(cacheLock());
    const auto it = cache().find(handle);
    if (it != cache().end()) {
        released = std::move(it->second.index);
        it->second.dataVersion = -1;
    }
}

} // namespace db
