/*
 * Opens a CSV, XLSX or ODS file and gives its rows one by one as lists of text. detect looks at
 * the first block of the file to choose the format, encoding and separator; openSource builds the
 * matching source from such options, and repeated calls of next move it forward to the end.
 * CsvSource decodes blocks of bytes and runs a small state machine over them. The other two stream
 * an XML entry out of the archive and turn typed cells into plain text, dates as RRRR-MM-DD, so
 * that later steps need not know the format. Failures are thrown as nalu::Error with a message in
 * Polish.
 */
#include "import/sheetreader.h"
#include "core/error.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QVector>
#include <QXmlStreamReader>
#include <zip.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace import {

namespace {

// The size in bytes of one read, both from a file and from an archive entry, and of the sample
// that detect judges a file by.
constexpr qint64 kChunk = 1 << 16;
// The top bit of each of eight bytes. The mask is the same in either byte order, and a zero result
// means eight ASCII bytes.
constexpr std::uint64_t kHighBits = 0x8080808080808080u;
constexpr int kSampleLines = 20;
// A sheet's rows and columns beyond these are not data: spreadsheet programs
// write formatted empty rows repeated to the end of the sheet.
constexpr int kMaxColumns = 1024;
// The repeat count of an ODS row is just a number in the file; without a limit one short element
// could stand for an almost endless run of rows.
constexpr qint64 kMaxRepeatedRows = 100000;

const char *const kNotReadable = "Nie można odczytać pliku %1: %2";
const char *const kBadBytes = "Plik %1 ma w wierszu %2 bajty, których nie ma w kodowaniu %3. Wybierz inne kodowanie.";
const char *const kNulBytes = "Plik %1 nie jest plikiem tekstowym (wiersz %2).";
const char *const kBadArchive = "Plik %1 nie jest poprawnym plikiem %2 (uszkodzony lub niepełny): %3";
const char *const kNoSheet = "W pliku %1 nie ma arkusza nr %2.";
const char *const kBadXml = "Plik %1 jest uszkodzony: %2 (%3)";

// 0x80..0xFF of Windows-1250; 0 for the five bytes without a character.
const char16_t kCp1250[128] = {
    0x20AC, 0, 0x201A, 0, 0x201E, 0x2026, 0x2020, 0x2021, 0, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164,
    0x017D, 0x0179, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0, 0x2122, 0x0161, 0x203A,
    0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9,
    0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139,
    0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1,
    0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD,
    0x0163, 0x02D9};

QString fileName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Length of the valid UTF-8 prefix; *complete false when what stops it is
// only a sequence cut at the end.
qsizetype validUtf8Prefix(const QByteArray &bytes, bool *cutAtEnd)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    *cutAtEnd = false;
    while (i < n) {
        // Eight bytes at a time while none has its high bit set.
        std::uint64_t eight;
        // memcpy is used because p + i need not be aligned for a 64-bit read. Once a block holds a
        // high bit, the code below takes its characters one at a time.
        while (i + 8 <= n && (std::memcpy(&eight, p + i, 8), (eight & kHighBits) == 0))
            i += 8;
        if (i >= n)
            break;
        const unsigned char c = p[i];
        int extra;
        char32_t min;
        // The lead byte tells how many bytes follow, and min is the smallest code point that needs
        // that length. A stray continuation byte, or one from 0xF8 up, fits no case and ends the
        // valid prefix.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return i;
        }
        // The last byte of the sequence would be at i + extra. With 10 bytes and a two-byte lead
        // at index 9, 9 + 1 >= 10, so the sequence is cut.
        if (i + extra >= n) {
            // Not all of the sequence is here: valid only if what is here fits.
            for (qsizetype k = i + 1; k < n; ++k) {
                if ((p[k] & 0xC0) != 0x80)
                    return i;
            }
            *cutAtEnd = true;
            return i;
        }
        // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes. C5 82 gives 5 << 6 | 2 = 0x142, the letter ł.
        char32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the end of Unicode. C0 80, for one,
        // decodes to 0, below its min of 0x80.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += extra + 1;
    }
    return i;
}

int lineOfOffset(const QByteArray &bytes, qsizetype offset, int firstLine)
{
    // firstLine is the line on which the block begins; the line feeds before the offset are added
    // to it.
    return firstLine + int(bytes.left(offset).count('\n'));
}

// ---------------------------------------------------------------- CSV

class CsvSource : public RowSource {
public:
    CsvSource(const QString &path, const SourceOptions &options) : m_file(path), m_options(options)
    {
        // Read in blocks of our own: the device's buffer would copy them once more.
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw nalu::Error(QString::fromUtf8(kNotReadable).arg(path, m_file.errorString()));
        m_size = m_file.size();
    }

    // The cells are written into the caller's list: a cell's text whose
    // block no one else holds is written over, so that a caller that reads
    // row after row into the same list makes no new blocks for them.
    bool next(QStringList *cells) override
    {
        // The list is borrowed for this call only. The loop below goes on until the row ends, over
        // as many blocks as that takes, so a half-read row is not carried over to another list.
        m_cells = cells;
        m_count = 0;
        m_open = false;
        for (;;) {
            // The text left from the last block is used up before a new one is read, because
            // readChunk replaces it. On the first call there is none, and parse returns false at
            // once.
            if (parse())
                return true;
            // With no cell begun, the last row already ended with its line break and there is
            // nothing more to give. Otherwise the rest of the file is a row without a break: after
            // "a;" m_count is 1, and endRow adds the empty second cell.
            if (m_last) {
                // An unclosed quote ends with the file, as spreadsheet programs read it.
                if (m_done || (m_count == 0 && m_state == State::FieldStart)) {
                    m_done = true;
                    return false;
                }
                m_done = true;
                endRow();
                return true;
            }
            readChunk();
        }
    }
    int line() const override { return m_line; }
    // Counts the bytes read from the file, so it runs ahead of the row just returned by up to a
    // block. An empty file gives 1.
    double fraction() const override { return m_size > 0 ? double(m_file.pos()) / double(m_size) : 1.0; }

private:
    // QuoteInQuoted is the state just after a quote inside a quoted cell. The next character
    // decides whether that quote closed the cell or was the first of a doubled one: "a""b" in
    // quotes reads as a"b.
    enum class State { FieldStart,
                       Unquoted,
                       Quoted,
                       QuoteInQuoted };

    void readChunk()
    {
        // One block of bytes and one of text, reused from block to block.
        QByteArray &bytes = m_bytes;
        const qsizetype kept = m_pending.size();
        // Bytes kept from the last block go in front of the new ones, so that a character split
        // between two blocks is decoded whole: C5 at the end of one block waits for 82 at the
        // start of the next.
        bytes.resize(kept + kChunk);
        std::memcpy(bytes.data(), m_pending.constData(), size_t(kept));
        const qint64 got = m_file.read(bytes.data() + kept, kChunk);
        if (got < 0)
            throw nalu::Error(QString::fromUtf8(kNotReadable).arg(m_file.fileName(), m_file.errorString()));
        bytes.resize(kept + qsizetype(got));
        m_pending.clear();
        m_last = m_file.atEnd();
        if (m_first) {
            // The mark is taken off only at the start of the file; left in, it would become part
            // of the first header cell and spoil the match of its name.
            m_first = false;
            if (bytes.startsWith("\xEF\xBB\xBF"))
                bytes.remove(0, 3);
        }
        // A zero byte is valid in UTF-8 and would pass both decoders, so it needs a test of its
        // own. It also stops UTF-16 text with Latin letters, in which every other byte of such
        // letters is zero.
        if (bytes.contains('\0'))
            throw nalu::Error(QString::fromUtf8(kNulBytes)
                                  .arg(fileName(m_file.fileName()))
                                  .arg(lineOfOffset(bytes, bytes.indexOf('\0'), m_currentLine)));
        if (m_options.encoding == Encoding::Utf8) {
            bool cut = false;
            const qsizetype valid = validUtf8Prefix(bytes, &cut);
            // A sequence cut by the end of the block is no error while more bytes are to come; in
            // the last block it is, since nothing can complete it.
            if (valid < bytes.size() && (!cut || m_last))
                throw badBytes(bytes, valid);
            m_pending = bytes.mid(valid);
            // Valid UTF-8 has at most one UTF-16 unit a byte.
            m_text.resize(valid);
            const QChar *end = m_decoder.appendToBuffer(m_text.data(), QByteArrayView(bytes.constData(), valid));
            m_text.resize(end - m_text.constData());
        } else {
            qsizetype bad = 0;
            // Here one byte is one character, so nothing can be cut at the end of the block and
            // m_pending stays empty.
            if (!decodeWindows1250(bytes, &m_text, &bad))
                throw badBytes(bytes, bad);
        }
        m_at = 0;
    }

    nalu::Error badBytes(const QByteArray &bytes, qsizetype offset) const
    {
        return nalu::Error(QString::fromUtf8(kBadBytes)
                               .arg(fileName(m_file.fileName()))
                               .arg(lineOfOffset(bytes, offset, m_currentLine))
                               .arg(encodingLabel(m_options.encoding)));
    }

    // The cell being read, emptied when it is first written to in this row.
    QString &field()
    {
        // The list grows only when this row has more cells than it already holds from the row
        // before.
        if (m_count == m_cells->size())
            m_cells->append(QString());
        QString &cell = (*m_cells)[m_count];
        if (!m_open) {
            m_open = true;
            // A caller may have kept the cell's text, as checkRow does with whole cells. A shared
            // block is left to its other holder; one held here alone is emptied and keeps its
            // room.
            if (cell.isDetached())
                cell.resize(0);
            else
                cell = QString();
        }
        return cell;
    }
    void endField()
    {
        // Called for its effect: it makes sure that the cell exists and is cleared. Without it the
        // middle cell of "a;;b" would still show the text of the previous row.
        field();
        ++m_count;
        m_open = false;
    }
    void endRow()
    {
        endField();
        // Cuts off cells left over from a longer row before this one.
        m_cells->resize(m_count);
        m_line = m_rowLine;
        m_state = State::FieldStart;
    }

    // Reads on in the text block; true when a row ended in it.
    bool parse()
    {
        const QChar sep = m_options.separator;
        const QChar *const data = m_text.constData();
        const qsizetype n = m_text.size();
        qsizetype i = m_at;
        while (i < n) {
            const QChar ch = data[i];
            // The carriage return already ended the line, so a line feed right after it belongs to
            // the same break. The flag is a member so that the pair is also recognised when a
            // block ends between the two.
            if (m_skipLf) {
                m_skipLf = false;
                if (ch == QLatin1Char('\n')) {
                    ++i;
                    continue;
                }
            }
            if (m_state == State::FieldStart && m_count == 0)
                m_rowLine = m_currentLine;
            const bool newline = ch == QLatin1Char('\n') || ch == QLatin1Char('\r');
            bool rowEnded = false;
            switch (m_state) {
            case State::FieldStart:
                // A quote has a meaning only as the first character of a cell. Later in an
                // unquoted cell it is plain text, so 5" stays as written.
                if (ch == QLatin1Char('"')) {
                    m_state = State::Quoted;
                    ++i;
                    continue;
                }
                // The character is then handled as part of an unquoted cell; a separator or a line
                // break here ends the cell at once and leaves it empty. A blank line thus gives a
                // row of one empty cell.
                m_state = State::Unquoted;
                [[fallthrough]];
            case State::Unquoted:
            case State::QuoteInQuoted:
                if (m_state == State::QuoteInQuoted && ch == QLatin1Char('"')) {
                    field() += ch;
                    m_state = State::Quoted;
                } else if (ch == sep) {
                    endField();
                    m_state = State::FieldStart;
                } else if (newline) {
                    endRow();
                    rowEnded = true;
                } else {
                    // A run of plain characters at once; a character after a
                    // closing quote is kept, as spreadsheet programs keep it.
                    qsizetype end = i + 1;
                    while (end < n && data[end] != sep && data[end] != QLatin1Char('\n')
                           && data[end] != QLatin1Char('\r'))
                        ++end;
                    field().append(data + i, end - i);
                    m_state = State::Unquoted;
                    i = end;
                    continue;
                }
                break;
            case State::Quoted: {
                if (ch == QLatin1Char('"')) {
                    m_state = State::QuoteInQuoted;
                    break;
                }
                // Separators and line breaks inside quotes are text of the cell. Line numbers are
                // counted here, since the count after the switch sees only breaks outside quotes.
                qsizetype end = i;
                while (end < n && data[end] != QLatin1Char('"')) {
                    if (data[end] == QLatin1Char('\n')
                        || (data[end] == QLatin1Char('\r') && (end + 1 >= n || data[end + 1] != QLatin1Char('\n'))))
                        ++m_currentLine;
                    ++end;
                }
                field().append(data + i, end - i);
                i = end;
                // The closing quote, if the block holds it, is left for the next round of the
                // loop, which moves to QuoteInQuoted.
                continue;
            }
            }
            if (newline) {
                ++m_currentLine;
                m_skipLf = ch == QLatin1Char('\r');
            }
            ++i;
            if (rowEnded) {
                // Reading resumes just after the break, so the rest of the block serves the next
                // calls.
                m_at = i;
                return true;
            }
        }
        m_at = i;
        return false;
    }

    QFile m_file;
    SourceOptions m_options;
    qint64 m_size = 0;
    // Bytes at the end of a block that begin a UTF-8 character but do not complete it, at most
    // three.
    QByteArray m_pending;
    QByteArray m_bytes;
    QString m_text;
    qsizetype m_at = 0; // where reading goes on in m_text
    // A byte order mark inside the file stays a character, as QString::fromUtf8 keeps it.
    QStringDecoder m_decoder{QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom};
    bool m_first = true;
    bool m_last = false; // the last block is read
    bool m_done = false; // and every row of it returned
    bool m_skipLf = false;
    State m_state = State::FieldStart;
    QStringList *m_cells = nullptr;
    qsizetype m_count = 0; // cells of the row ended so far
    bool m_open = false;   // the cell at m_count is emptied for this row
    int m_currentLine = 1;
    int m_rowLine = 1;
    int m_line = 0;
};

// ---------------------------------------------------------------- ZIP + XML

class Zip {
public:
    Zip(const QString &path, const char *kind) : m_path(path), m_kind(kind)
    {
        int error = 0;
        // ZIP_CHECKCONS asks libzip for stricter consistency checks on opening, so that more kinds
        // of damage show here and not in the middle of an import.
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!m_zip) {
            zip_error_t ze;
            // zip_open gives only a code; the error object turns it into text. The text is copied
            // into a QString before the object is released.
            zip_error_init_with_code(&ze, error);
            const QString why = QString::fromUtf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            throw fail(why);
        }
    }
    // Closes the archive without writing anything. A constructor that throws does not lead here,
    // so the handle is not null.
    ~Zip() { zip_discard(m_zip); }
    Zip(const Zip &) = delete;
    Zip &operator=(const Zip &) = delete;

    bool has(const QString &name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }
    nalu::Error fail(const QString &why) const
    {
        return nalu::Error(QString::fromUtf8(kBadArchive).arg(fileName(m_path), QString::fromLatin1(m_kind), why));
    }
    zip_t *handle() const { return m_zip; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    const char *m_kind;
    zip_t *m_zip = nullptr;
};

// One XML entry of the archive read as a stream, a piece at a time.
class XmlEntry {
public:
    // Keeps a reference to the archive, which therefore has to outlive the entry.
    XmlEntry(const Zip &zip, const QString &name) : m_zip(zip), m_name(name)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip.handle(), name.toUtf8().constData(), 0, &st) != 0)
            throw zip.fail(QStringLiteral("brak części %1").arg(name));
        // The size serves only to tell the progress; when libzip does not know it, fraction
        // returns 1.
        m_size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        m_file = zip_fopen(zip.handle(), name.toUtf8().constData(), 0);
        if (!m_file)
            throw zip.fail(QString::fromUtf8(zip_strerror(zip.handle())));
    }
    ~XmlEntry()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    XmlEntry(const XmlEntry &) = delete;
    XmlEntry &operator=(const XmlEntry &) = delete;

    // The next token; false at the end of the document.
    bool next()
    {
        // The parser gets its input in pieces, so running out of it shows as a premature end of
        // the document. That is answered with another piece and a new try; the very first call
        // goes this way too, as the parser starts empty. Any other error is thrown, and so is a
        // premature end once the entry has no more bytes.
        for (;;) {
            const QXmlStreamReader::TokenType t = m_xml.readNext();
            if (t == QXmlStreamReader::EndDocument)
                return false;
            if (t != QXmlStreamReader::Invalid)
                return true;
            if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_ended)
                throw nalu::Error(QString::fromUtf8(kBadXml)
                                      .arg(fileName(m_zip.path()), m_name,
                                           m_ended && m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError
                                               ? QStringLiteral("dokument urwany")
                                               : m_xml.errorString()));
            QByteArray chunk(kChunk, Qt::Uninitialized);
            const zip_int64_t n = zip_fread(m_file, chunk.data(), kChunk);
            if (n < 0)
                throw m_zip.fail(QString::fromUtf8(zip_file_strerror(m_file)));
            m_read += n;
            if (n == 0)
                m_ended = true;
            chunk.truncate(n);
            m_xml.addData(chunk);
        }
    }
    QXmlStreamReader &xml() { return m_xml; }
    double fraction() const { return m_size > 0 ? double(m_read) / double(m_size) : 1.0; }

    // The text of the element just started, with its children's text, ending at its end.
    QString elementText() { return m_xml.readElementText(QXmlStreamReader::IncludeChildElements); }

private:
    const Zip &m_zip;
    QString m_name;
    zip_file_t *m_file = nullptr;
    QXmlStreamReader m_xml;
    qint64 m_size = 0;
    qint64 m_read = 0;
    bool m_ended = false;
};

// Reads a small entry whole and gives the reader over it.
QByteArray entryBytes(const Zip &zip, const QString &name)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip.handle(), name.toUtf8().constData(), 0, &st) != 0)
        throw zip.fail(QStringLiteral("brak części %1").arg(name));
    zip_file_t *f = zip_fopen(zip.handle(), name.toUtf8().constData(), 0);
    if (!f)
        throw zip.fail(QString::fromUtf8(zip_strerror(zip.handle())));
    QByteArray all;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    zip_int64_t n;
    // Both the end of the entry (0) and a failure (below 0) stop the loop; they are told apart
    // after it.
    while ((n = zip_fread(f, chunk.data(), kChunk)) > 0)
        all.append(chunk.constData(), n);
    // The message belongs to the open entry, so it is copied before the entry is closed.
    const QString why = n < 0 ? QString::fromUtf8(zip_file_strerror(f)) : QString();
    zip_fclose(f);
    if (n < 0)
        throw zip.fail(why);
    return all;
}

void requireWellFormed(const QXmlStreamReader &xml, const Zip &zip, const QString &name)
{
    // atEnd of the parser is true after an error as well as at the real end, so the loops that run
    // until atEnd need this check to tell a damaged part from a finished one.
    if (xml.hasError())
        throw nalu::Error(QString::fromUtf8(kBadXml).arg(fileName(zip.path()), name, xml.errorString()));
}

// "AB12" -> 27 (zero-based column); -1 when there is no letter.
int columnOfReference(QStringView ref)
{
    int column = 0;
    int letters = 0;
    for (const QChar ch : ref) {
        const char16_t u = ch.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        // Counts in base 26 with A as 1, not 0. For "AB12", A gives 1 and B gives 1 × 26 + 2 = 28;
        // the digit stops the loop and 28 - 1 = 27 is returned.
        column = column * 26 + (u - u'A' + 1);
        ++letters;
        // Stopping early keeps a long run of letters from overflowing. The value returned is the
        // first column past the limit, which readRow drops.
        if (column > kMaxColumns)
            return kMaxColumns;
    }
    return letters ? column - 1 : -1;
}

// A number as the sheet keeps it ("1299.99", "1E-3") as a person reads it: no
// exponent, no needless digits.
QString plainNumber(const QString &value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        return value;
    // Without an exponent the file's own digits are returned, so that a price like "1299.99" does
    // not pass through a double.
    if (!value.contains(QLatin1Char('E')) && !value.contains(QLatin1Char('e')))
        return value;
    // With 15 significant digits this form is plain from 0.0001 up to just under 1E15: "1.5E3"
    // becomes "1500" and "1E-3" becomes "0.001".
    return QString::number(d, 'g', 15);
}

// ---------------------------------------------------------------- XLSX

bool isDateFormatCode(const QString &code)
{
    // Letters count only outside quoted text and square brackets: "yyyy-mm-dd" is a date, while
    // "[Red]0.00" is not, although Red holds a d. A time such as "hh:mm" counts as well, because
    // of its m.
    bool quoted = false;
    bool bracket = false;
    for (const QChar ch : code) {
        if (ch == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && ch == QLatin1Char('['))
            bracket = true;
        else if (bracket && ch == QLatin1Char(']'))
            bracket = false;
        else if (!quoted && !bracket) {
            const QChar c = ch.toLower();
            if (c == QLatin1Char('d') || c == QLatin1Char('m') || c == QLatin1Char('y'))
                return true;
        }
    }
    return false;
}

bool isBuiltInDateFormat(int id)
{
    // A cell may use one of these ids without the file defining a format for it, so they are known
    // by number alone. readStyles asks here only when the file has no format of its own under the
    // id.
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// A serial day number of the 1900 date system as RRRR-MM-DD (the fraction, a
// time of day, left out).
QString serialDate(const QString &value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    // Text, a bare time of day (below 1) and numbers past the upper limit are returned as they
    // stand, not turned into a wrong date.
    if (!ok || d < 1 || d > 2958465)
        return value;
    // The 1900 system counts a 29 February 1900 that did not exist, which is why the base is 30
    // December 1899 and not the first of January. Day 61 gives 1900-03-01, and 45292.75 gives
    // 2024-01-01.
    return QDate(1899, 12, 30).addDays(qint64(std::floor(d))).toString(Qt::ISODate);
}

class XlsxSource : public RowSource {
public:
    XlsxSource(const QString &path, int sheet) : m_zip(path, "XLSX")
    {
        // The sheet is looked up first, so a wrong number fails before the larger parts are read.
        // Shared strings and styles are then loaded whole, because cells refer to them by
        // position; only the sheet itself is streamed.
        const QString sheetPart = sheetPartName(sheet);
        readSharedStrings();
        readStyles();
        m_sheet = std::make_unique<XmlEntry>(m_zip, sheetPart);
    }

    static QStringList names(const QString &path)
    {
        Zip zip(path, "XLSX");
        return sheets(zip).first;
    }

    bool next(QStringList *cells) override
    {
        while (m_sheet->next()) {
            QXmlStreamReader &x = m_sheet->xml();
            if (!x.isStartElement() || x.name() != QLatin1String("row"))
                continue;
            const int rowNumber = x.attributes().value(QLatin1String("r")).toInt();
            m_line = rowNumber > 0 ? rowNumber : m_line + 1;
            *cells = readRow();
            return true;
        }
        return false;
    }
    int line() const override { return m_line; }
    double fraction() const override { return m_sheet->fraction(); }

private:
    // Sheet names and their parts, in the workbook's order.
    static std::pair<QStringList, QStringList> sheets(const Zip &zip)
    {
        QHash<QString, QString> targets;
        {
            QXmlStreamReader rels(entryBytes(zip, QStringLiteral("xl/_rels/workbook.xml.rels")));
            while (!rels.atEnd()) {
                rels.readNext();
                if (rels.isStartElement() && rels.name() == QLatin1String("Relationship")) {
                    QString target = rels.attributes().value(QLatin1String("Target")).toString();
                    // A target with a leading slash counts from the root of the archive, another
                    // one from xl/: "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
                    if (target.startsWith(QLatin1Char('/')))
                        target = target.mid(1);
                    else
                        target = QStringLiteral("xl/") + target;
                    targets.insert(rels.attributes().value(QLatin1String("Id")).toString(), target);
                }
            }
            requireWellFormed(rels, zip, QStringLiteral("xl/_rels/workbook.xml.rels"));
        }
        QStringList names;
        QStringList parts;
        QXmlStreamReader book(entryBytes(zip, QStringLiteral("xl/workbook.xml")));
        while (!book.atEnd()) {
            book.readNext();
            if (book.isStartElement() && book.name() == QLatin1String("sheet")) {
                QString rid;
                // The attribute has a namespace prefix, usually r:id. Comparing the local name
                // finds it whatever prefix the file declares, and does not confuse it with
                // sheetId.
                for (const QXmlStreamAttribute &a : book.attributes()) {
                    if (a.name() == QLatin1String("id"))
                        rid = a.value().toString();
                }
                names << book.attributes().value(QLatin1String("name")).toString();
                // Added even when the id has no target, as an empty text, so that names and parts
                // keep the same positions; sheetPartName refuses such a sheet.
                parts << targets.value(rid);
            }
        }
        requireWellFormed(book, zip, QStringLiteral("xl/workbook.xml"));
        return {names, parts};
    }

    QString sheetPartName(int sheet) const
    {
        const auto [names, parts] = sheets(m_zip);
        if (sheet < 0 || sheet >= parts.size() || parts.at(sheet).isEmpty())
            throw nalu::Error(QString::fromUtf8(kNoSheet).arg(fileName(m_zip.path())).arg(sheet + 1));
        return parts.at(sheet);
    }

    void readSharedStrings()
    {
        const QString part = QStringLiteral("xl/sharedStrings.xml");
        // A workbook may come without this part. The list then stays empty, and a cell that points
        // into it reads as empty.
        if (!m_zip.has(part))
            return;
        XmlEntry entry(m_zip, part);
        while (entry.next()) {
            QXmlStreamReader &x = entry.xml();
            // Each <si> adds one entry, an empty one too; leaving one out would shift the texts of
            // the cells that refer to later positions.
            if (x.isStartElement() && x.name() == QLatin1String("si"))
                m_strings << richText(entry, QLatin1String("si"));
        }
    }

    // The text of <si> or <is>: its <t> runs, leaving out phonetic runs (<rPh>).
    static QString richText(XmlEntry &entry, QLatin1String end)
    {
        QString text;
        int phonetic = 0;
        while (entry.next()) {
            QXmlStreamReader &x = entry.xml();
            if (x.isStartElement() && x.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (x.isEndElement() && x.name() == QLatin1String("rPh"))
                --phonetic;
            else if (x.isStartElement() && x.name() == QLatin1String("t") && phonetic == 0)
                text += x.readElementText();
            else if (x.isEndElement() && x.name() == end)
                break;
        }
        return text;
    }

    void readStyles()
    {
        const QString part = QStringLiteral("xl/styles.xml");
        if (!m_zip.has(part))
            return;
        QHash<int, bool> customDate;
        XmlEntry entry(m_zip, part);
        // <xf> elements also occur in the list of named styles, but a cell's style number counts
        // only those in <cellXfs>.
        bool inCellXfs = false;
        while (entry.next()) {
            QXmlStreamReader &x = entry.xml();
            if (x.isStartElement() && x.name() == QLatin1String("numFmt")) {
                customDate.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                                  isDateFormatCode(x.attributes().value(QLatin1String("formatCode")).toString()));
            } else if (x.isStartElement() && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            } else if (inCellXfs && x.isStartElement() && x.name() == QLatin1String("xf")) {
                const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
                // The position in m_dateStyles is the style number used by cells. A format defined
                // in the file goes before the built-in meaning of its id.
                m_dateStyles << (customDate.contains(id) ? customDate.value(id) : isBuiltInDateFormat(id));
                x.skipCurrentElement();
            }
        }
    }

    QStringList readRow()
    {
        QStringList cells;
        int nextColumn = 0;
        while (m_sheet->next()) {
            QXmlStreamReader &x = m_sheet->xml();
            if (x.isEndElement() && x.name() == QLatin1String("row"))
                break;
            if (!x.isStartElement() || x.name() != QLatin1String("c"))
                continue;
            const QXmlStreamAttributes attrs = x.attributes();
            // A cell without a reference stands right after the one before it.
            int column = columnOfReference(attrs.value(QLatin1String("r")));
            if (column < 0)
                column = nextColumn;
            const QString type = attrs.value(QLatin1String("t")).toString();
            const int style = attrs.value(QLatin1String("s")).toInt();
            QString value;
            QString inlineText;
            bool hasInline = false;
            // x refers to the parser inside m_sheet, so after each call of next it shows the new
            // token.
            while (m_sheet->next()) {
                if (x.isEndElement() && x.name() == QLatin1String("c"))
                    break;
                if (x.isStartElement() && x.name() == QLatin1String("v")) {
                    value = x.readElementText();
                } else if (x.isStartElement() && x.name() == QLatin1String("is")) {
                    inlineText = richText(*m_sheet, QLatin1String("is"));
                    hasInline = true;
                } else if (x.isStartElement()) {
                    x.skipCurrentElement();
                }
            }
            QString shown;
            if (type == QLatin1String("s")) {
                // For type "s" the value is not the text but its position among the shared
                // strings; a position outside the list gives an empty cell.
                const int index = value.toInt();
                shown = index >= 0 && index < m_strings.size() ? m_strings.at(index) : QString();
            } else if (type == QLatin1String("inlineStr") || hasInline) {
                shown = inlineText;
            } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                shown = value;
            } else if (type == QLatin1String("b")) {
                shown = value == QLatin1String("1") ? QStringLiteral("PRAWDA") : QStringLiteral("FAŁSZ");
            } else if (type == QLatin1String("d")) {
                // Keeps the date and drops the time: "2024-05-01T08:30:00" becomes "2024-05-01", a
                // form that parseDate reads.
                shown = value.left(10);
            } else if (style >= 0 && style < m_dateStyles.size() && m_dateStyles.at(style) && !value.isEmpty()) {
                // Dates are usually stored as plain numbers, and only the style tells them from
                // other numbers. Without this step a purchase date would reach the row check as a
                // number such as 45292.
                shown = serialDate(value);
            } else {
                shown = plainNumber(value);
            }
            if (column >= kMaxColumns)
                continue;
            // Empty cells may be missing from the file. For a row with only A and D, two empty
            // cells are added before D, so that positions still match the column mapping.
            while (cells.size() < column)
                cells << QString();
            if (cells.size() == column)
                cells << shown;
            else
                cells[column] = shown;
            nextColumn = column + 1;
        }
        return cells;
    }

    // Declared before m_sheet on purpose: members are destroyed in reverse order, so the open
    // entry is closed before its archive is discarded.
    Zip m_zip;
    QStringList m_strings;
    QVector<bool> m_dateStyles;
    std::unique_ptr<XmlEntry> m_sheet;
    int m_line = 0;
};

// ---------------------------------------------------------------- ODS

class OdsSource : public RowSource {
public:
    OdsSource(const QString &path, int sheet) : m_zip(path, "ODS")
    {
        m_content = std::make_unique<XmlEntry>(m_zip, QStringLiteral("content.xml"));
        // Up to the sheet asked for.
        int seen = -1;
        while (m_content->next()) {
            QXmlStreamReader &x = m_content->xml();
            if (x.isStartElement() && x.name() == QLatin1String("table")
                && x.namespaceUri() == QLatin1String(kTableNs)) {
                // Sheets are counted from 0. On a match the parser is left just inside the <table>
                // element, which is where next goes on reading.
                if (++seen == sheet)
                    return;
                x.skipCurrentElement();
            }
        }
        throw nalu::Error(QString::fromUtf8(kNoSheet).arg(fileName(path)).arg(sheet + 1));
    }

    static QStringList names(const QString &path)
    {
        Zip zip(path, "ODS");
        XmlEntry content(zip, QStringLiteral("content.xml"));
        QStringList names;
        while (content.next()) {
            QXmlStreamReader &x = content.xml();
            if (x.isStartElement() && x.name() == QLatin1String("table")
                && x.namespaceUri() == QLatin1String(kTableNs)) {
                names << x.attributes().value(QLatin1String(kTableNs), QLatin1String("name")).toString();
                x.skipCurrentElement();
            }
        }
        return names;
    }

    bool next(QStringList *cells) override
    {
        // A row with a repeat count stands in the file once; its further copies are served from
        // here without touching the parser, each with a line number of its own.
        if (m_repeatLeft > 0) {
            --m_repeatLeft;
            ++m_line;
            *cells = m_repeated;
            return true;
        }
        while (!m_done && m_content->next()) {
            QXmlStreamReader &x = m_content->xml();
            // The rows of the following sheet come in the same entry, so reading has to stop at
            // the end of this table. m_done keeps later calls from going on into it.
            if (x.isEndElement() && x.name() == QLatin1String("table")) {
                m_done = true;
                break;
            }
            if (!x.isStartElement() || x.name() != QLatin1String("table-row"))
                continue;
            // Read before readRow is called, because that moves the parser on and the row's
            // attributes are gone by then.
            qint64 repeat = x.attributes().value(QLatin1String(kTableNs), QLatin1String("number-rows-repeated")).toLongLong();
            if (repeat < 1)
                repeat = 1;
            QStringList row = readRow();
            repeat = qMin(repeat, kMaxRepeatedRows);
            // A single empty row is still returned, as an empty list; only repeated ones are
            // passed over here.
            if (row.isEmpty() && repeat > 1) {
                // Empty rows repeated to the end of the sheet are formatting, not data.
                m_line += int(repeat);
                continue;
            }
            ++m_line;
            if (repeat > 1) {
                m_repeated = row;
                // This call returns the first copy, so a count of 3 leaves 2 for the calls that
                // follow.
                m_repeatLeft = repeat - 1;
            }
            *cells = row;
            return true;
        }
        return false;
    }
    int line() const override { return m_line; }
    double fraction() const override { return m_content->fraction(); }

private:
    // Prefixes are free for a document to choose, so elements and attributes are matched by these
    // namespace addresses and not by "table:" or "text:".
    static constexpr const char *kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
    static constexpr const char *kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
    static constexpr const char *kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

    QStringList readRow()
    {
        QStringList cells;
        QXmlStreamReader &x = m_content->xml();
        while (m_content->next()) {
            if (x.isEndElement() && x.name() == QLatin1String("table-row"))
                break;
            // Cells covered by a merged one are read as well: they still take up a column, and
            // skipping them would move the rest of the row to the left.
            if (!x.isStartElement()
                || (x.name() != QLatin1String("table-cell") && x.name() != QLatin1String("covered-table-cell")))
                continue;
            const QXmlStreamAttributes a = x.attributes();
            int repeat = a.value(QLatin1String(kTableNs), QLatin1String("number-columns-repeated")).toInt();
            if (repeat < 1)
                repeat = 1;
            // For dates and numbers the typed attribute is preferred to the visible text, which
            // follows the sheet's display format: a price shown as "1 299,99 zł" is kept as
            // "1299.99".
            const QString type = a.value(QLatin1String(kOfficeNs), QLatin1String("value-type")).toString();
            QString shown;
            if (type == QLatin1String("date")) {
                shown = a.value(QLatin1String(kOfficeNs), QLatin1String("date-value")).left(10).toString();
            } else if (type == QLatin1String("float") || type == QLatin1String("currency")
                       || type == QLatin1String("percentage")) {
                shown = plainNumber(a.value(QLatin1String(kOfficeNs), QLatin1String("value")).toString());
            }
            // Called even when the value is known already, as it also takes the parser to the end
            // of the cell. Its text is used for the other types and for a missing value.
            const QString text = cellText();
            if (shown.isEmpty())
                shown = text;
            for (int i = 0; i < repeat && cells.size() < kMaxColumns; ++i)
                cells << shown;
        }
        // Blank cells that only carry formatting would otherwise fill the row up to the column
        // limit. With them gone such a row is an empty list, which is what next tests before it
        // drops repeated rows.
        while (!cells.isEmpty() && cells.constLast().isEmpty())
            cells.removeLast();
        return cells;
    }

    // The paragraphs of the cell just started, joined by line breaks; <text:s>
    // stands for spaces, <text:tab> for a tab, <text:line-break> for a break.
    QString cellText()
    {
        QXmlStreamReader &x = m_content->xml();
        QString text;
        int paragraphs = 0;
        // Depth 1 is the cell itself, and the loop ends when its own end tag brings this to 0.
        // Text is taken from depth 2 on, which leaves out the white space between paragraphs.
        int depth = 1;
        while (depth > 0 && m_content->next()) {
            if (x.isStartElement()) {
                ++depth;
                if (x.namespaceUri() != QLatin1String(kTextNs))
                    continue;
                // The counter goes up only at a paragraph, and the break is added from the second
                // one on, so a cell with one paragraph gets none.
                if (x.name() == QLatin1String("p") && paragraphs++ > 0)
                    text += QLatin1Char('\n');
                else if (x.name() == QLatin1String("s")) {
                    // The count may be left out, which reads as 0 and stands for one space.
                    const int c = x.attributes().value(QLatin1String(kTextNs), QLatin1String("c")).toInt();
                    text += QString(qMax(c, 1), QLatin1Char(' '));
                } else if (x.name() == QLatin1String("tab"))
                    text += QLatin1Char('\t');
                else if (x.name() == QLatin1String("line-break"))
                    text += QLatin1Char('\n');
            } else if (x.isEndElement()) {
                --depth;
            } else if (x.isCharacters() && depth >= 2) {
                text += x.text();
            }
        }
        return text;
    }

    Zip m_zip;
    std::unique_ptr<XmlEntry> m_content;
    QStringList m_repeated;
    qint64 m_repeatLeft = 0;
    int m_line = 0;
    bool m_done = false;
};

} // namespace

// *out is written only on success. On failure it keeps its old text, and *badOffset, if asked for,
// gives the index of the first byte without a character.
bool decodeWindows1250(const QByteArray &bytes, QString *out, qsizetype *badOffset)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        if (b < 0x80) {
            text += QChar(char16_t(b));
            continue;
        }
        const char16_t u = kCp1250[b - 0x80];
        if (u == 0) {
            if (badOffset)
                *badOffset = i;
            return false;
        }
        text += QChar(u);
    }
    *out = text;
    return true;
}

Encoding detectEncoding(const QByteArray &head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return Encoding::Utf8;
    bool cut = false;
    const qsizetype valid = validUtf8Prefix(head, &cut);
    // The sample may end in the middle of a character, so a cut at its end still counts as UTF-8.
    // Plain ASCII does too; a byte sequence that is wrong in UTF-8 makes the whole file
    // Windows-1250.
    return valid == head.size() || cut ? Encoding::Utf8 : Encoding::Windows1250;
}

QChar detectSeparator(const QString &head)
{
    // The order settles ties, since a later candidate has to score higher to win. The semicolon is
    // also the answer when none of them splits the first line.
    const QChar candidates[] = {QLatin1Char(';'), QLatin1Char('\t'), QLatin1Char(',')};
    QChar best = QLatin1Char(';');
    int bestScore = 0;
    for (const QChar sep : candidates) {
        // Cells per line, outside quotes.
        QVector<int> counts{1};
        bool quoted = false;
        for (const QChar ch : head) {
            if (ch == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && ch == sep)
                ++counts.last();
            else if (!quoted && ch == QLatin1Char('\n')) {
                if (counts.size() >= kSampleLines)
                    break;
                counts << 1;
            }
        }
        if (counts.size() > 1 && counts.last() == 1)
            counts.removeLast(); // the sample cut a line short, or the file ends with a break
        const int first = counts.first();
        if (first < 2)
            continue;
        int even = 0;
        for (const int c : counts)
            even += c == first ? 1 : 0;
        // Agreement with the first line weighs most, and the number of cells decides between
        // equals. Four lines of three cells each score 4 × 1000 + 3 = 4003, ahead of a separator
        // that splits only two lines alike.
        const int score = even * 1000 + first;
        if (score > bestScore) {
            bestScore = score;
            best = sep;
        }
    }
    return best;
}

SourceOptions detect(const QString &path)
{
    SourceOptions options;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw nalu::Error(QString::fromUtf8(kNotReadable).arg(path, file.errorString()));
    const QByteArray head = file.read(kChunk);
    // The content decides, not the file's extension: both XLSX and ODS are ZIP archives and are
    // told apart by the parts inside.
    if (head.startsWith("PK\x03\x04")) {
        file.close();
        Zip zip(path, "XLSX/ODS");
        if (zip.has(QStringLiteral("xl/workbook.xml"))) {
            options.format = Format::Xlsx;
            return options;
        }
        if (zip.has(QStringLiteral("content.xml"))) {
            options.format = Format::Ods;
            return options;
        }
        throw zip.fail(QStringLiteral("brak arkusza"));
    }
    options.format = Format::Csv;
    options.encoding = detectEncoding(head);
    QString text;
    if (options.encoding == Encoding::Utf8) {
        bool cut = false;
        text = QString::fromUtf8(head.constData(), validUtf8Prefix(head, &cut));
    } else {
        qsizetype bad = 0;
        QByteArray upTo = head;
        // A byte without a character is not reported here: the text before it is enough to guess
        // the separator. Reading the rows later stops at that byte with its line number.
        if (!decodeWindows1250(head, &text, &bad)) {
            upTo.truncate(bad);
            decodeWindows1250(upTo, &text);
        }
    }
    // The .tsv extension settles the separator by itself, even where the sample holds more
    // semicolons or commas than tabs.
    options.separator = path.endsWith(QLatin1String(".tsv"), Qt::CaseInsensitive) ? QLatin1Char('\t')
                                                                                  : detectSeparator(text);
    return options;
}

QStringList sheetNames(const QString &path, Format format)
{
    switch (format) {
    case Format::Xlsx:
        return XlsxSource::names(path);
    case Format::Ods:
        return OdsSource::names(path);
    case Format::Csv:
        break;
    }
    // A CSV file has no sheets to choose from, so its list is empty.
    return {};
}

std::unique_ptr<RowSource> openSource(const QString &path, const SourceOptions &options)
{
    switch (options.format) {
    case Format::Xlsx:
        return std::make_unique<XlsxSource>(path, options.sheet);
    case Format::Ods:
        return std::make_unique<OdsSource>(path, options.sheet);
    case Format::Csv:
        break;
    }
    return std::make_unique<CsvSource>(path, options);
}

QString encodingLabel(Encoding encoding)
{
    return encoding == Encoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Windows-1250");
}

} // namespace import
