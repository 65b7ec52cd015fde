/*
 * Reads a spreadsheet row by row and either counts what an import would add or stores it with
 * copied photos. Both ways go through the same pass, so a dry run counts by the same checks as the
 * real one. A row is checked, compared for duplicates, matched with photos and a kind, and only
 * then written. Database writes end in one commit, and the photo folders are kept only after it;
 * an exception before that removes them. The report gathered on the way feeds the text functions.
 */
#include "import/importrun.h"
#include "core/error.h"
#include "core/eventlog.h"
#include "core/paths.h"
#include "import/photosource.h"
#include "itemfolder/itemfolder.h"
#include "photos/photofolder.h"
#include "photos/photostore.h"
#include "storage/importwrites.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace import {

namespace {

const char *const kSummary = "Zostanie dodanych %1 przedmiotów i %2 zdjęć; pominiętych wierszy: %3";
const char *const kDone = "Dodano %1 przedmiotów i %2 zdjęć; pominiętych wierszy: %3.";
const char *const kCancelled = "Import przerwany: nic nie zostało zapisane.";
const char *const kDuplicateOfItem = "powtarza przedmiot nr %1 w bazie (%2)";
const char *const kDuplicateOfRow = "powtarza wiersz %1 pliku (%2)";
const char *const kDuplicateSkipped = "duplikat: %1";
const char *const kDuplicateKept = "duplikat dodany mimo to: %1";
const char *const kNewKinds = "Nowe rodzaje sprzętu: %1";
const char *const kRowLine = "wiersz %1: %2";
const char *const kLogLine = "Import z pliku [%1]: dodano %2 przedmiotów i %3 zdjęć, pominięto %4 wierszy.";
const char *const kRenameFailed = "Nie można nadać nazwy skopiowanemu zdjęciu %1.";
const char *const kFolderFailed = "Nie można utworzyć folderu %1.";
constexpr int kProgressEvery = 256;

// Thrown by pass at its cancel checks and turned by analyse and run into a report with only the
// flag set. Being apart from nalu::Error, a stop is not taken for a failure.
struct Cancelled {};

// The first byte of a key picks the wording; an empty key or another first byte means the match
// was by description.
QString keyLabel(const std::string &key)
{
    switch (key.empty() ? '\0' : key.front()) {
    case 'S':
        return QStringLiteral("numer seryjny");
    case 'I':
        return QStringLiteral("IMEI");
    case 'M':
        return QStringLiteral("MAC");
    default:
        return QStringLiteral("te same opisy, bez numerów");
    }
}

// The photo files and folders one run made, undone when the run does not end
// in a commit.
class Copies {
public:
    // Runs on every way out of pass, so an exception or a cancel undoes the folders without a
    // catch block; keep turns it off.
    ~Copies()
    {
        if (!m_kept)
            undo();
    }
    void keep() { m_kept = true; }

    int copy(qint64 itemId, const QStringList &sources, db::ImportWriter &writer)
    {
        const QString folder = nalu::itemPhotoDir(itemId);
        QDir().mkpath(nalu::fotoDir());
        // A folder already standing under the new item's number is moved away, for mkdir fails
        // when the folder exists. Both paths are remembered so that undo can move it back.
        const QString moved = photos::setAsideItemFolder(itemId);
        if (!moved.isEmpty())
            m_setAside.append({folder, moved});
        if (!QDir().mkdir(folder))
            throw nalu::Error(QString::fromUtf8(kFolderFailed).arg(folder));
        // Listed only after mkdir made it, so undo deletes no folder this run did not create.
        m_folders << folder;
        QSet<QString> used;
        int slot = 0;
        for (const QString &source : sources) {
            const QString own = QFileInfo(source).fileName();
            QString name = own;
            // Names are compared case-folded: "a.jpg" and then "A.JPG" from another folder clash,
            // and the second is numbered from 2. The placeholder's name is avoided even when no
            // file uses it yet.
            for (int n = 2; used.contains(name.toCaseFolded()) || photos::isPlaceholderName(name); ++n)
                name = itemfolder::numberedName(own, n);
            // The bytes go to a part file first and get the final name by a rename, so no
            // half-copied photo carries a final name.
            const QString part = itemfolder::copyToPartFile(source, folder).path;
            if (part.isEmpty())
                throw nalu::Error(itemfolder::copyFailedText() + QStringLiteral(": ") + source);
            const QString target = nalu::joinPath(folder, name);
            if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
                QFile::remove(part);
                throw nalu::Error(QString::fromUtf8(kRenameFailed).arg(name));
            }
            used.insert(name.toCaseFolded());
            writer.insertPhoto(itemId, ++slot, name);
        }
        return slot;
    }

private:
    void undo()
    {
        // New folders go first, since a rename back would fail on a folder still standing there
        // with files in it.
        for (const QString &folder : std::as_const(m_folders))
            itemfolder::removeTree(folder);
        for (auto it = m_setAside.crbegin(); it != m_setAside.crend(); ++it)
            std::rename(QFile::encodeName(it->second).constData(), QFile::encodeName(it->first).constData());
    }

    QStringList m_folders;
    QVector<std::pair<QString, QString>> m_setAside;
    bool m_kept = false;
};

// With store false the writer only reads: no transaction is begun and no kind, item or photo is
// written, but duplicates and photos are still looked up so that the report has the same counts.
Report pass(const Settings &settings, const Control &control, bool store)
{
    Report report;
    db::ImportWriter writer(nalu::databasePath());
    // Begun before the items are read, so rows are compared with the database inside the
    // transaction that stores them.
    if (store)
        writer.begin();
    // Keys in UTF-8 bytes: each row's are looked up and entered in one step.
    std::unordered_map<std::string, qint64> existing;
    std::vector<std::string> keys;
    writer.readItems([&](qint64 id, const ItemFields &fields) {
        const int count = rowKeys(fields, keys);
        for (int k = 0; k < count; ++k)
            existing.insert_or_assign(keys[size_t(k)], id);
    });
    QHash<QString, qint64> kinds = writer.readKinds();
    // Kinds are matched by folded name but keep their exact one: " LAPTOP " finds "Laptop".
    QHash<QString, QString> kindByFolded;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        kindByFolded.insert(it.key().simplified().toCaseFolded(), it.key());

    // Declared after writer, so on an exception the photo folders are undone before the writer is
    // destroyed.
    Copies copies;
    std::unordered_map<std::string, int> fileKeys;
    std::vector<int> entered; // the keys of keys this row entered in fileKeys
    std::unique_ptr<RowSource> source = openSource(settings.path, settings.source);
    QStringList cells;
    bool header = true;
    int sinceProgress = 0;
    while (source->next(&cells)) {
        if (control.cancel && control.cancel->load())
            throw Cancelled();
        if (++sinceProgress >= kProgressEvery && control.progress) {
            sinceProgress = 0;
            control.progress(source->fraction());
        }
        if (header) {
            bool any = false;
            for (const QString &c : std::as_const(cells))
                any = any || !c.trimmed().isEmpty();
            header = !any;
            continue;
        }
        CheckedRow row = checkRow(cells, settings.mapping, source->line());
        if (row.isEmpty)
            continue;
        // A row with a mark is left out before its keys are entered, so a later good row with the
        // same number is not called its duplicate.
        if (!row.marks.isEmpty()) {
            QStringList reasons;
            for (const CellMark &m : row.marks)
                reasons << m.reason;
            ++report.skipped;
            report.skippedRows.append({row.line, reasons.join(QStringLiteral("; "))});
            continue;
        }
        // The first row with a key keeps it; a row kept as a duplicate adds
        // only the keys no row had before; a row left out adds none.
        const int keyCount = rowKeys(row.fields, keys);
        QString duplicate;
        // Holds positions in keys, so keys must not change until the erase below.
        entered.clear();
        for (int k = 0; k < keyCount; ++k) {
            const std::string &key = keys[size_t(k)];
            // For each key the database is asked before the file, and only the first match found
            // is reported.
            if (duplicate.isEmpty() && !existing.empty()) {
                const auto item = existing.find(key);
                if (item != existing.end())
                    duplicate = QString::fromUtf8(kDuplicateOfItem).arg(item->second).arg(keyLabel(key));
            }
            if (!duplicate.isEmpty() && !settings.importDuplicates)
                break;
            const auto [at, isNew] = fileKeys.try_emplace(key, row.line);
            if (isNew) {
                entered.push_back(k);
            } else if (duplicate.isEmpty()) {
                duplicate = QString::fromUtf8(kDuplicateOfRow).arg(at->second).arg(keyLabel(key));
                if (!settings.importDuplicates)
                    break;
            }
        }
        if (!duplicate.isEmpty()) {
            report.duplicates.append({row.line, duplicate});
            if (!settings.importDuplicates) {
                // Say row 3 holds B and row 5 brings A and B: A is entered, then B matches row 3
                // and row 5 is left out. Taking A back out lets a row 7 with A alone be imported,
                // instead of repeating a row that was not stored.
                for (const int k : entered)
                    fileKeys.erase(keys[size_t(k)]);
                ++report.skipped;
                report.skippedRows.append({row.line, QString::fromUtf8(kDuplicateSkipped).arg(duplicate)});
                continue;
            }
        }
        // Looked up only for rows that are to be stored, so photoNotes does not mention a skipped
        // row.
        const RowPhotos found = findPhotos(row, settings.photoRoot);
        for (const QString &problem : found.problems)
            report.photoNotes.append({row.line, problem});

        ItemFields fields = std::move(row.fields);
        if (!row.kindName.isEmpty()) {
            const QString folded = row.kindName.simplified().toCaseFolded();
            const QString known = kindByFolded.value(folded);
            if (!known.isNull()) {
                fields.rodzajId = kinds.value(known);
            } else {
                // Entered in both maps at once, so a second row with the same kind reuses it and
                // newKinds names it once. The dry run enters id 0, which is not stored.
                report.newKinds << row.kindName;
                kindByFolded.insert(folded, row.kindName);
                kinds.insert(row.kindName, store ? writer.insertKind(row.kindName) : 0);
                fields.rodzajId = kinds.value(row.kindName);
            }
        }
        ++report.items;
        report.photos += int(found.paths.size());
        if (!store)
            continue;
        // The item goes in first because the photo folder is named after its id.
        const qint64 id = writer.insertItem(fields);
        if (row.hasOwnership)
            writer.insertOwnership(id, row.record);
        if (!found.paths.isEmpty())
            copies.copy(id, found.paths, writer);
    }
    if (store) {
        // Last chance to cancel: after the commit the flag is not looked at again.
        if (control.cancel && control.cancel->load())
            throw Cancelled();
        writer.commit();
        // Must follow the commit: if that throws, the copied folders are still removed.
        copies.keep();
    }
    if (control.progress)
        control.progress(1.0);
    return report;
}

} // namespace

Head readHead(const QString &path, const SourceOptions &options, int rows)
{
    Head head;
    std::unique_ptr<RowSource> source = openSource(path, options);
    QStringList cells;
    bool header = true;
    // The header is searched for even when rows is 0, and the size test comes before next, so no
    // row beyond the wanted number is read. Blank rows after the header count and are returned.
    while ((header || head.rows.size() < rows) && source->next(&cells)) {
        if (header) {
            for (const QString &c : std::as_const(cells))
                header = header && c.trimmed().isEmpty();
            if (!header)
                head.headers = cells;
            continue;
        }
        head.rows << cells;
        head.lines << source->line();
    }
    return head;
}

Report analyse(const Settings &settings, const Control &control)
{
    try {
        return pass(settings, control, false);
    } catch (const Cancelled &) {
        Report report;
        report.cancelled = true;
        return report;
    }
}

Report run(const Settings &settings, const Control &control)
{
    Report report;
    try {
        report = pass(settings, control, true);
    } catch (const Cancelled &) {
        report = Report();
        report.cancelled = true;
        return report;
    }
    try {
        WriteLog(QString::fromUtf8(kLogLine)
                     .arg(QFileInfo(settings.path).fileName())
                     .arg(report.items)
                     .arg(report.photos)
                     .arg(report.skipped),
                 nalu::logPath());
    } catch (const nalu::Error &) {
        // The rows are stored; a log that cannot be written does not undo them.
    }
    return report;
}

QString summaryText(const Report &report)
{
    return QString::fromUtf8(kSummary).arg(report.items).arg(report.photos).arg(report.skipped);
}

QString detailsText(const Report &report, int maxLines)
{
    QStringList lines;
    // The limit covers rows only: with maxLines 10 and 12 skipped rows the text has ten of them,
    // the ellipsis and, if there are new kinds, their line. The ellipsis brings the size to 11,
    // which also keeps the photo notes out.
    auto add = [&](const QVector<Note> &notes) {
        for (const Note &n : notes) {
            if (lines.size() >= maxLines) {
                lines << QStringLiteral("…");
                return;
            }
            lines << QString::fromUtf8(kRowLine).arg(n.line).arg(n.text);
        }
    };
    add(report.skippedRows);
    if (lines.size() < maxLines)
        add(report.photoNotes);
    if (!report.newKinds.isEmpty())
        lines << QString::fromUtf8(kNewKinds).arg(report.newKinds.join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

QString reportText(const Report &report, const QString &path)
{
    QStringList lines;
    lines << QStringLiteral("Import z pliku %1").arg(path);
    if (report.cancelled) {
        lines << QString::fromUtf8(kCancelled);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    lines << QString::fromUtf8(kDone).arg(report.items).arg(report.photos).arg(report.skipped);
    if (!report.skippedRows.isEmpty()) {
        lines << QString() << QStringLiteral("Pominięte wiersze:");
        for (const Note &n : report.skippedRows)
            lines << QString::fromUtf8(kRowLine).arg(n.line).arg(n.text);
    }
    if (!report.photoNotes.isEmpty()) {
        lines << QString() << QStringLiteral("Pominięte zdjęcia:");
        for (const Note &n : report.photoNotes)
            lines << QString::fromUtf8(kRowLine).arg(n.line).arg(n.text);
    }
    if (!report.newKinds.isEmpty())
        lines << QString() << QString::fromUtf8(kNewKinds).arg(report.newKinds.join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void saveReport(const QString &target, const QString &text)
{
    // QSaveFile writes to a temporary file and replaces target at commit, so a failed write leaves
    // an earlier report as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw nalu::Error(QStringLiteral("Nie można zapisać raportu %1: %2").arg(target, file.errorString()));
}

} // namespace import
