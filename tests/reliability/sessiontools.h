#pragma once

// Small tools the reliability tests share: a seed from the environment, an
// independent model of the search and the event log's line formats. The
// watchdog for message boxes nobody expected is in modalwatch.h.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "core/text.h"
#include "tests/support/testhome.h"

namespace reliability {

// NALU_SEED unset: the fixed seed (what CI runs); "random": a fresh one;
// otherwise the number given, to replay a run.
inline quint64 seedFromEnvironment(quint64 fixedSeed)
{
    const QByteArray value = qgetenv("NALU_SEED").trimmed();
    if (value.isEmpty())
        return fixedSeed;
    if (value == "random")
        return QRandomGenerator::system()->generate64() % 1000000000ull;
    bool ok = false;
    const quint64 seed = value.toULongLong(&ok);
    return ok ? seed : fixedSeed;
}

inline int intFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The search box's text as the search uses it: characters below 33 cut off
// both ends, inner ones kept (the program's own rule, tested on its own).
inline QString searchTextInForce(const QString &text)
{
    return nalu::trimLow(text);
}

// The search's LIKE: '%' any run, '_' any one character, no escape; letter
// case ignored for every letter and the Polish diacritics dropped. Written out
// here so that the tests do not take the database's word for what the search
// should find.
inline uint searchFold(uint c)
{
    static const QString withMarks = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    static const QString plain = QStringLiteral("acelnoszzACELNOSZZ");
    const qsizetype at = c <= 0xFFFF ? withMarks.indexOf(QChar(char16_t(c))) : -1;
    if (at >= 0)
        c = plain.at(at).unicode();
    return QChar::toCaseFolded(char32_t(c));
}

inline bool likeMatches(const QList<uint> &pattern, qsizetype p, const QList<uint> &text, qsizetype t,
                        uint (*fold)(uint) = searchFold)
{
    while (p < pattern.size()) {
        const uint pc = pattern[p];
        if (pc == '%') {
            while (p < pattern.size() && pattern[p] == '%')
                ++p;
            if (p == pattern.size())
                return true;
            for (qsizetype from = t; from <= text.size(); ++from) {
                if (likeMatches(pattern, p, text, from, fold))
                    return true;
            }
            return false;
        }
        if (t >= text.size())
            return false;
        if (pc != '_' && fold(pc) != fold(text[t]))
            return false;
        ++p;
        ++t;
    }
    return t == text.size();
}

inline bool searchFinds(const QString &searchText, const QString &value)
{
    const QString pattern = QLatin1Char('%') + searchText + QLatin1Char('%');
    return likeMatches(pattern.toUcs4(), 0, value.toUcs4(), 0);
}

// An identifier (serial number, IMEI, MAC) as it is compared: letter case
// folded, spaces and the separators - : . / left out.
inline QList<uint> identifierForm(const QString &text)
{
    QList<uint> form;
    for (const uint c : text.toUcs4()) {
        if (!QChar::isSpace(char32_t(c)) && c != '-' && c != ':' && c != '.' && c != '/')
            form << uint(QChar::toCaseFolded(char32_t(c)));
    }
    return form;
}

inline uint sameCharacter(uint c)
{
    return c;
}

// The search's part in normal form: both sides in that form, '%' and '_'
// wildcards as before; a search that is nothing but wildcards there, and an
// empty identifier, find nothing.
inline bool identifierSearchFinds(const QString &searchText, const QString &value)
{
    const QList<uint> typed = identifierForm(searchText);
    const QList<uint> stored = identifierForm(value);
    if (stored.isEmpty() || std::all_of(typed.begin(), typed.end(), [](uint c) { return c == '%' || c == '_'; }))
        return false;
    const QList<uint> pattern = QList<uint>{'%'} + typed + QList<uint>{'%'};
    return likeMatches(pattern, 0, stored, 0, sameCharacter);
}

// The search's rule for every identifier (serial number, IMEI, MAC, marking
// code): found as typed, as a name is, or in normal form.
inline bool identifierFieldFinds(const QString &searchText, const QString &value)
{
    return searchFinds(searchText, value) || identifierSearchFinds(searchText, value);
}

// The only lines the event log may hold: the start-up's four kinds and a
// photo folder moved aside for a new item.
inline QString foreignLogLine(const QString &logPath)
{
    QFile file(logPath);
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<log unreadable>");
    const QString text = QString::fromUtf8(file.readAll());
    if (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n")))
        return QStringLiteral("<log does not end with CR LF>");
    static const QRegularExpression line(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\| "
        "(Baza danych \\[[^\\r\\n]*\\] utworzona\\."
        "|Błąd tworzenia bazy \\[[^\\r\\n]*\\]: [^\\r\\n]*"
        "|Wygenerowano \\[[^\\r\\n]*\\] "
        "|GenerateNoPhotoImage ERROR \\[[^\\r\\n]*\\]: [^\\r\\n]*"
        "|Przeniesiono folder zdjęć \\[[^\\r\\n]*\\] do \\[[^\\r\\n]*\\]\\.)$"));
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &l : lines) {
        if (!line.match(l).hasMatch())
            return l;
    }
    return QString();
}

inline QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hash.result();
}

} // namespace reliability
