/*
 * Turns one row of cell texts into an item, its ownership record and its photo names, and gathers
 * a mark with a Polish reason for a value it cannot accept. checkRow walks the cells and the
 * mapping side by side, takes off the export's guard and outer spaces, and hands the value to
 * parseDate, statusOf, splitNames or the identifier checks. A mark does not end the reading, so
 * one pass finds the faults of the whole row. rowKeys then works on the finished fields and falls
 * back on plainKey when no identifier gives a key.
 */
#include "import/rowcheck.h"
#include "core/identifiers.h"
#include "core/money.h"

#include <QRegularExpression>
#include <algorithm>

namespace import {

namespace {

const char *const kMissingName = "brak nazwy";
const char *const kBadDate = "data nie rozpoznana: „%1” (RRRR-MM-DD, DD.MM.RRRR, DD/MM/RRRR lub DD-MM-RRRR)";
const char *const kBadPrice = "cena nie rozpoznana: „%1”";
const char *const kBadImei = "IMEI nie przechodzi sprawdzenia: „%1”";
const char *const kBadMac = "MAC w nieznanej postaci: „%1”";
const char *const kBadStatus = "status nie rozpoznany: „%1”";

// Our own CSV export puts an apostrophe before a text that a spreadsheet
// would take for a formula, and an invisible word joiner (U+2060) before an
// identifier a spreadsheet would read as a number; neither is part of the text.
QStringView withoutFormulaGuard(QStringView cell)
{
    // The joiner goes whatever follows it. A cell that holds nothing else becomes empty, and
    // checkRow then treats it as not filled in.
    if (!cell.isEmpty() && cell.front() == QChar(char16_t(0x2060)))
        return cell.mid(1);
    // The apostrophe goes only before a character that could start a formula: "'=A1" becomes
    // "=A1", while "'90s" keeps its apostrophe.
    if (cell.size() >= 2 && cell.front() == QLatin1Char('\'')) {
        const QChar second = cell.at(1);
        if (second == QLatin1Char('=') || second == QLatin1Char('+') || second == QLatin1Char('-')
            || second == QLatin1Char('@') || second == QLatin1Char('\t') || second == QLatin1Char('\r'))
            return cell.mid(1);
    }
    return cell;
}

// Text that folds to nothing counts as InHands; nullopt means an unknown word, which checkRow
// turns into a mark. The program's own labels are tried before the list of other words.
std::optional<db::ownership::Status> statusOf(const QString &text)
{
    const QString folded = foldHeader(text);
    if (folded.isEmpty())
        return db::ownership::Status::InHands;
    for (int code = 0; code < db::ownership::kStatusCount; ++code) {
        const auto status = db::ownership::statusFromCode(code);
        if (status && foldHeader(db::ownership::statusLabel(*status)) == folded)
            return status;
    }
    // The lookup uses the folded text, so a new key has to be written in the form foldHeader
    // returns or it will not be found.
    static const QHash<QString, db::ownership::Status> other{
        {QStringLiteral("in hands"), db::ownership::Status::InHands},
        {QStringLiteral("owned"), db::ownership::Status::InHands},
        {QStringLiteral("stolen"), db::ownership::Status::Stolen},
        {QStringLiteral("lost"), db::ownership::Status::Lost},
        {QStringLiteral("sold"), db::ownership::Status::Parted},
        {QStringLiteral("given away"), db::ownership::Status::Parted},
        {QStringLiteral("sprzedany"), db::ownership::Status::Parted},
        {QStringLiteral("oddany"), db::ownership::Status::Parted},
    };
    const auto it = other.constFind(folded);
    if (it != other.constEnd())
        return it.value();
    return std::nullopt;
}

QStringList splitNames(const QString &cell)
{
    // A comma or semicolon inside a file name also splits it. "a.jpg; b.jpg,,c.jpg" gives three
    // names, the empty part between the commas being skipped.
    static const QRegularExpression separators(QStringLiteral("[;,|\\n\\r]"));
    QStringList names;
    for (const QString &part : cell.split(separators, Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

} // namespace

QString missingNameText()
{
    return QString::fromUtf8(kMissingName);
}

QDate parseDate(QStringView text)
{
    // Read by hand: this runs for every date of every row.
    const QStringView t = text.trimmed();
    // The numbers are collected in the order written, with their digit counts; which one is the
    // year is decided from the counts after the loop.
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    QChar separator;
    int part = 0;
    for (const QChar ch : t) {
        // isDigit also accepts digits of other scripts; the second test leaves '0' to '9', for
        // which the subtraction below gives 0 to 9.
        if (ch.isDigit() && ch.unicode() < 0x80) {
            parts[part] = parts[part] * 10 + (ch.unicode() - u'0');
            // Giving up at the fifth digit keeps a part at 99999 or less, so a long run of digits
            // cannot overflow the int.
            if (++digits[part] > 4)
                return QDate();
        } else if (ch == QLatin1Char('-') || ch == QLatin1Char('.') || ch == QLatin1Char('/')) {
            // Refuses a third separator, which would also index past the arrays, a separator with
            // no digit before it, and two different ones, as in "1.2-2024".
            if (part == 2 || digits[part] == 0 || (part == 1 && ch != separator))
                return QDate();
            separator = ch;
            ++part;
        } else {
            return QDate();
        }
    }
    if (part != 2 || digits[2] == 0)
        return QDate();
    // RRRR-MM-DD
    if (digits[0] == 4 && separator == QLatin1Char('-') && digits[1] <= 2 && digits[2] <= 2)
        return QDate(parts[0], parts[1], parts[2]);
    // DD.MM.RRRR, DD/MM/RRRR, DD-MM-RRRR
    if (digits[0] <= 2 && digits[1] <= 2 && digits[2] == 4)
        return QDate(parts[2], parts[1], parts[0]);
    // Reached by other shapes, such as the two-digit year of "1.2.24", or "2024.01.02", since the
    // year comes first only with hyphens.
    return QDate();
}

CheckedRow checkRow(const QStringList &cells, const QVector<Field> &mapping, int line)
{
    CheckedRow row;
    row.line = line;
    bool anything = false;
    auto mark = [&](int column, const QString &reason) { row.marks.append({column, reason}); };
    auto date = [&](int column, QStringView value, QDate *out) {
        *out = parseDate(value);
        if (!out->isValid())
            mark(column, QString::fromUtf8(kBadDate).arg(value));
        row.hasOwnership = true;
    };
    // Stops at the shorter list: fields of cells missing from a short row keep their defaults, and
    // cells past the mapping are ignored.
    for (int c = 0; c < mapping.size() && c < cells.size(); ++c) {
        const Field field = mapping.at(c);
        if (field == Field::Skip)
            continue;
        // Read as views of the cell; a text is stored as the cell's own when
        // it is all of the cell, so that most cells make no copy.
        const QString &cell = cells.at(c);
        const QStringView rawView = withoutFormulaGuard(cell);
        const QStringView valueView = rawView.trimmed();
        if (valueView.isEmpty())
            continue;
        // The views are cut only at the ends of the cell, so equal length means equal text and the
        // cell's own string can be shared.
        auto text = [&cell](QStringView part) { return part.size() == cell.size() ? cell : part.toString(); };
        const auto raw = [&] { return text(rawView); };
        const auto value = [&] { return text(valueView); };
        // Set for the id and photo count columns too, though they store nothing: a row with only
        // those filled is not empty and gets the mark for a missing name.
        anything = true;
        ItemFields &f = row.fields;
        // When two columns are mapped to one field, the later filled one overwrites the earlier,
        // but marks from both stay.
        switch (field) {
        case Field::Skip:
        case Field::IdWPliku:
        case Field::LiczbaZdjec:
            break;
        case Field::Nazwa:
            f.nazwa = value();
            break;
        case Field::Opis:
            // Descriptions and notes keep their outer spaces and line breaks; the other texts are
            // stored trimmed.
            f.opis = raw();
            break;
        case Field::Marka:
            f.marka = value();
            break;
        case Field::Model:
            f.model = value();
            break;
        case Field::Rozmiar:
            f.rozmiar = value();
            break;
        case Field::Kolor:
            f.kolor = value();
            break;
        case Field::Rodzaj:
            row.kindName = value();
            break;
        case Field::NumerIdent:
            f.numerIdent = value();
            break;
        case Field::Imei1:
        case Field::Imei2:
            (field == Field::Imei1 ? f.imei1 : f.imei2) = value();
            // The value is already stored, so a refused IMEI stays in the fields beside its mark.
            // The same holds for a MAC, which is kept as typed and not in its canonical form.
            if (!nalu::isValidImei(value()))
                mark(c, QString::fromUtf8(kBadImei).arg(valueView));
            break;
        case Field::Mac1:
        case Field::Mac2:
        case Field::Mac3:
            (field == Field::Mac1 ? f.mac1 : field == Field::Mac2 ? f.mac2
                                                                  : f.mac3)
                = value();
            if (nalu::canonicalMac(value()).isEmpty())
                mark(c, QString::fromUtf8(kBadMac).arg(valueView));
            break;
        case Field::DataZakupu:
            date(c, valueView, &row.record.purchaseDate);
            break;
        case Field::GwarancjaDo:
            date(c, valueView, &row.record.warrantyUntil);
            break;
        case Field::DataZdarzenia:
            date(c, valueView, &row.record.eventDate);
            break;
        case Field::Cena: {
            qint64 grosze = 0;
            if (nalu::parseGrosze(valueView, &grosze) && grosze <= db::ownership::kMaxPriceGrosze)
                row.record.priceGrosze = grosze;
            else
                mark(c, QString::fromUtf8(kBadPrice).arg(valueView));
            row.hasOwnership = true;
            break;
        }
        case Field::Sklep:
            row.record.seller = value();
            row.hasOwnership = true;
            break;
        case Field::Uwagi:
            row.record.notes = raw();
            row.hasOwnership = true;
            break;
        case Field::NumerSprawy:
            row.record.caseNumber = value();
            row.hasOwnership = true;
            break;
        case Field::Status: {
            const auto status = statusOf(value());
            if (status)
                row.record.status = *status;
            else
                mark(c, QString::fromUtf8(kBadStatus).arg(valueView));
            row.hasOwnership = true;
            break;
        }
        case Field::Zdjecia:
            row.photoNames = splitNames(value());
            break;
        case Field::FolderZdjec:
            row.photoFolder = value();
            break;
        }
    }
    row.isEmpty = !anything;
    // Tested after the loop because the name may be in any column. The mark is put first among the
    // reasons, and indexOf gives -1, the row as a whole, when no column is mapped to the name.
    if (anything && row.fields.nazwa.isEmpty())
        row.marks.prepend({int(mapping.indexOf(Field::Nazwa)), missingNameText()});
    return row;
}

// The vector grows but does not shrink, so strings past the returned count may hold keys of
// earlier rows and must not be read.
int rowKeys(const ItemFields &f, std::vector<std::string> &keys)
{
    // A serial number is compared with serial numbers, an IMEI with IMEIs, a
    // MAC with MACs, as the item window compares them.
    const std::pair<char, const QString *> values[] = {{'S', &f.numerIdent}, {'I', &f.imei1}, {'I', &f.imei2}, {'M', &f.mac1}, {'M', &f.mac2}, {'M', &f.mac3}};
    int count = 0;
    for (const auto &[group, value] : values) {
        if (value->isEmpty())
            continue;
        if (keys.size() <= size_t(count))
            keys.emplace_back();
        std::string &key = keys[size_t(count)];
        key.assign(1, group);
        nalu::appendIdentifierKey(*value, key);
        // A lone group letter means that the identifier gave nothing to compare. Then, or for a
        // repeated key, count stays put and the next value writes over this slot: two equal IMEIs
        // leave one key.
        if (key.size() == 1 || std::find(keys.begin(), keys.begin() + count, key) != keys.begin() + count)
            continue;
        ++count;
    }
    if (count > 0)
        return count;
    if (keys.empty())
        keys.emplace_back();
    const QString plain = plainKey(f);
    keys[0].assign(1, 'P');
    keys[0].append(reinterpret_cast<const char *>(plain.constData()), size_t(plain.size()) * sizeof(QChar));
    return 1;
}

QString plainKey(const ItemFields &f)
{
    QStringList parts;
    // Case and runs of spaces do not count: "Rower  Górski" and "rower górski" give the same part.
    for (const QString *v : {&f.nazwa, &f.opis, &f.marka, &f.model, &f.rozmiar, &f.kolor})
        parts << v->simplified().toCaseFolded();
    // The separator keeps empty fields in their places, so "ab" with an empty next field differs
    // from "a" followed by "b".
    return parts.join(QChar(0x1F));
}

} // namespace import
