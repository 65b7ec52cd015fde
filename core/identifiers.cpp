/*
 * Brings identifiers to one comparable form and checks IMEI, MAC and "none" entries. The three
 * functions that build the form walk different text (UTF-16 or UTF-8), but take ASCII from one
 * table and pass everything else through keyChar, so a change to the rule in those two places
 * reaches them all and their keys stay equal. The IMEI and MAC checks do not use that form: each
 * parses the typed text itself and accepts fewer separators.
 */
#include "core/identifiers.h"
#include "core/utf8.h"

#include <QChar>

namespace nalu {

namespace {

constexpr int kImeiDigits = 15;
constexpr int kImeiSvDigits = 16;

// Byte classes of the ASCII half: 0 left out, else the byte the form keeps.
struct AsciiKey {
    unsigned char table[128];
    constexpr AsciiKey() : table()
    {
        for (int c = 0; c < 128; ++c) {
            // The range from tab to carriage return takes in line feed, vertical tab and form
            // feed. NUL is not listed, yet its own entry is 0, so it is left out as well.
            const bool dropped = c == ' ' || c == '-' || c == ':' || c == '.' || c == '/' || (c >= '\t' && c <= '\r');
            table[c] = dropped ? 0 : static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
    }
};
constexpr AsciiKey kAsciiKey;

// What a character becomes in the normal form; 0 when it is left out.
char32_t keyChar(char32_t c)
{
    if (c < 128)
        return kAsciiKey.table[c];
    if (QChar::isSpace(c))
        return 0;
    return QChar::toCaseFolded(c);
}

// Decodes one character at p (p < end); a byte that starts no valid sequence
// (overlong forms, surrogates and values beyond U+10FFFF included) is U+FFFD.
char32_t decodeUtf8(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char b = *p;
    // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2. An ASCII byte
    // also gets 0 here and would come out as U+FFFD, so the caller must deal with those first.
    const int extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2
        : b >= 0xC2                                          ? 1
                                                             : 0;
    // The length test keeps the loop below inside the buffer: a three-byte start with two bytes
    // left gives 2 <= 2 and is refused.
    if (extra == 0 || b > 0xF4 || end - p <= extra) {
        ++p;
        return 0xFFFD;
    }
    // Keeps the payload bits of the first byte: for C5 82 the mask is 1F, giving 5, and the next
    // byte makes it 5 * 64 + 2 = 0x142, "ł".
    char32_t c = b & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            // Steps over the first byte only, so that a valid character right after a broken start
            // is still read.
            ++p;
            return 0xFFFD;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++p;
        return 0xFFFD;
    }
    p += 1 + extra;
    return c;
}

// The digits of an IMEI with its spaces and dashes taken out, into out;
// false when anything else is left or there are more than the room for.
template <size_t N>
bool imeiDigits(const QString &value, int (&out)[N], int *count)
{
    int n = 0;
    for (const QChar c : value) {
        if (c == u' ' || c == u'-')
            continue;
        // The room is checked before the digit is stored: with room for 16, a 17th digit ends the
        // parse instead of running past the array.
        if (c < u'0' || c > u'9' || n == int(N))
            return false;
        out[n++] = c.unicode() - u'0';
    }
    *count = n;
    return true;
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString identifierKey(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        char32_t c = value.at(i).unicode();
        if (c < 128) {
            if (const unsigned char k = kAsciiKey.table[c])
                out += QLatin1Char(char(k));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(value.at(i).unicode(), value.at(i + 1).unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD; // a lone half, as UTF-8 would carry it
        }
        if (const char32_t k = keyChar(c)) {
            if (QChar::requiresSurrogates(k)) {
                out += QChar(QChar::highSurrogate(k));
                out += QChar(QChar::lowSurrogate(k));
            } else {
                out += QChar(char16_t(k));
            }
        }
    }
    return out;
}

void appendIdentifierKey(const char *text, size_t bytes, std::string &out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *const end = p + bytes;
    while (p < end) {
        if (*p < 0x80) {
            if (const unsigned char k = kAsciiKey.table[*p])
                out += char(k);
            ++p;
            continue;
        }
        // decodeUtf8 moves p on by at least one byte whatever it finds, so the loop ends on
        // malformed text too.
        if (const char32_t k = keyChar(decodeUtf8(p, end)))
            appendUtf8(k, out);
    }
}

void appendIdentifierKey(const QString &value, std::string &out)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(value.constData());
    const char16_t *const end = p + value.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 128) {
            if (const unsigned char k = kAsciiKey.table[c])
                out += char(k);
            continue;
        }
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        else if (QChar::isSurrogate(c))
            c = 0xFFFD; // a lone half, as UTF-8 would carry it
        if (const char32_t k = keyChar(c))
            appendUtf8(k, out);
    }
}

bool isValidImei(const QString &value)
{
    int digits[kImeiSvDigits];
    int count = 0;
    if (!imeiDigits(value, digits, &count))
        return false;
    if (count == kImeiSvDigits)
        return true;
    if (count != kImeiDigits)
        return false;
    // Luhn: every second digit from the right of the first 14 doubled.
    int sum = 0;
    // Counted from the left, the doubled digits are the odd indexes, since the last of the 14 has
    // index 13. For 490154203237518 the sum is 52, and (10 - 2) % 10 = 8 matches the last digit.
    for (int i = 0; i < kImeiDigits - 1; ++i) {
        int d = digits[i];
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return (10 - sum % 10) % 10 == digits[kImeiDigits - 1];
}

QString canonicalMac(const QString &value)
{
    const QString text = value.trimmed();
    QString hex;
    if (text.size() == 12) {
        hex = text;
    } else if (text.size() == 17) {
        // The first separator sets the one for the whole address, so AA:BB-CC:DD:EE:FF is refused.
        const QChar separator = text.at(2);
        if (separator != u':' && separator != u'-')
            return QString();
        for (int i = 0; i < 17; ++i) {
            if (i % 3 == 2) {
                if (text.at(i) != separator)
                    return QString();
            } else {
                hex += text.at(i);
            }
        }
    } else if (text.size() == 14) {
        for (int i = 0; i < 14; ++i) {
            if (i % 5 == 4) {
                if (text.at(i) != u'.')
                    return QString();
            } else {
                hex += text.at(i);
            }
        }
    } else {
        return QString();
    }
    // The layouts above check only length and separators; twelve characters with spaces among them
    // fail here.
    for (const QChar c : hex) {
        if (!isHex(c))
            return QString();
    }
    hex = hex.toUpper();
    QString out;
    for (int i = 0; i < 12; i += 2) {
        if (i > 0)
            out += u':';
        out += hex.mid(i, 2);
    }
    return out;
}

// An en or em dash survives in identifierKey while "-" gives an empty key, so an empty key cannot
// stand in for this test.
bool isNoneMark(const QString &value)
{
    const QString t = value.trimmed();
    return t == QLatin1String("-") || t == QStringLiteral("–") || t == QStringLiteral("—");
}

} // namespace nalu
