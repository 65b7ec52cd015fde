/*
 * Builds a claim folder, and on request a zip of it, for a set of items, and stores the details of
 * an event in their ownership records. The two entry points meet only in the database: writeClaim
 * reads each record afresh, so an event has to be applied first for the lists to show it.
 * writeClaim gathers everything into one ItemData per item, copying the documents on the way, and
 * the writers of the lists work from that. All output goes into a hidden temporary folder beside
 * the final place, with the manifest written last because it hashes the other files. Only then are
 * the folder and the archive renamed to their final names, so a failure before that leaves no
 * half-made claim under them.
 */
#include "claim/claimfolder.h"
#include "card/carditem.h"
#include "card/cardpdf.h"
#include "card/pdfpage.h"
#include "claim/listdocument.h"
#include "core/error.h"
#include "core/money.h"
#include "core/outputtarget.h"
#include "core/paths.h"
#include "ownership/documentstore.h"
#include "storage/database.h"
#include "storage/marking.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <zip.h>

namespace claim {

namespace {

const char *const kPoliceFile = "wykaz-dla-policji.pdf";
const char *const kLossesPdfFile = "wykaz-strat.pdf";
const char *const kLossesCsvFile = "wykaz-strat.csv";
// Named once because filesOf has to leave this file out and writeZip has to add it back.
const char *const kManifestFile = "manifest.json";
// The highest number freeName tries; past it the claim is refused rather than the search going on.
constexpr int kMaxFreeNames = 999;
// One MiB (1 << 20 = 1048576 bytes), so that a large document is never held in memory whole.
constexpr qint64 kCopyChunk = 1 << 20;

// Everything the lists need of one item, read once.
struct ItemData {
    card::Item card;
    db::ownership::Record record;
    db::marking::Record marks;
    QString place;
    // In grosze. Without a value the PDF shows a dash, the CSV an empty cell, and the total is not
    // changed; that differs from a claim of 0, which is printed as an amount.
    std::optional<qint64> claimed;
    QStringList documentNames; // "<id>-<name>" of the copies made
    QStringList missingNames;  // "<id>-<name>" of documents that could not be copied
};

// An invalid date gives an empty text, so that callers can pass an unset date on without checking
// it.
QString dateText(const QDate &date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

// For the PDF lists, where a missing amount has to be seen as missing; the CSV uses csvMoney,
// which leaves the cell empty instead.
QString moneyText(const std::optional<qint64> &grosze)
{
    return grosze ? nalu::formatGrosze(*grosze) + QStringLiteral(" zł") : QStringLiteral("—");
}

// "1299,99" for spreadsheets: no grouping, a decimal comma.
QString csvMoney(const std::optional<qint64> &grosze)
{
    if (!grosze)
        return QString();
    // The remainder is padded to two digits: 129905 gives 1299 and 5, written as "1299,05";
    // without the padding it would read "1299,5", ten times as many grosze.
    return QStringLiteral("%1,%2").arg(*grosze / 100).arg(*grosze % 100, 2, 10, QLatin1Char('0'));
}

// A cell in double quotes; a text a spreadsheet would take for a formula is
// kept as text by a leading apostrophe.
QString csvCell(const QString &text)
{
    // The apostrophe goes in first and the quotes are doubled after it, before the outer pair is
    // added, so that the outer pair is not doubled itself. For example =1+2 becomes "'=1+2" and 5"
    // rura becomes "5"" rura".
    QString cell = text;
    if (!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

// The parts come in the order the card lists its details, not in the order of the test below. An
// item with neither field gives an empty text.
QString brandAndModel(const card::Item &item)
{
    QStringList parts;
    for (const card::Field &field : item.details) {
        if (field.label == QLatin1String("Marka") || field.label == QLatin1String("Model"))
            parts << plainLine(field.value).simplified();
    }
    return parts.join(QLatin1Char(' '));
}

// The value of the first field with this label, or an empty text. The label has to be plain ASCII:
// it is compared as Latin-1, so a Polish letter written in UTF-8 would never match.
QString detail(const card::Item &item, const char *label)
{
    for (const card::Field &field : item.details) {
        if (field.label == QLatin1String(label))
            return field.value;
    }
    return QString();
}

// Needs the name lists that copyDocuments fills, so it gives a true answer only after the copying.
// A document whose file is gone still counts as a proof and is marked, as in "tak: 12-faktura.pdf,
// 12-paragon.pdf (brak pliku)"; "nie" means that no document is recorded at all.
QString proofText(const ItemData &data)
{
    if (data.documentNames.isEmpty() && data.missingNames.isEmpty())
        return QStringLiteral("nie");
    QStringList names = data.documentNames;
    for (const QString &missing : data.missingNames)
        names << missing + QStringLiteral(" (brak pliku)");
    return QStringLiteral("tak: ") + names.join(QStringLiteral(", "));
}

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The frame both PDF lists share: fill adds the content, and the rest (page setup, finishing,
// replacing the target only on success) is done here. The writer and the document live inside the
// callback, so both are gone before savePdf commits the file. Passing failedText makes savePdf
// report errors in the words of a claim.
void writePdf(const QString &path, const QString &title, const std::function<void(ListDocument &)> &fill)
{
    card::savePdf(
        path,
        [&](QIODevice *device) {
            QPdfWriter writer(device);
            card::setUpWriter(writer, title);
            ListDocument document(&writer);
            fill(document);
            document.finish();
        },
        failedText);
}

// One block per item, numbered from 1 in the order of the claim, with the number in the register
// beside it. Identifiers, the marking code and the case number are set in the monospaced face,
// whose similar characters can be told apart when copied off paper.
void writePoliceList(const QString &path, const QList<ItemData> &items, const QDateTime &createdAt)
{
    writePdf(path, QStringLiteral("Wykaz przedmiotów dla policji"), [&](ListDocument &document) {
        document.title(QStringLiteral("Wykaz przedmiotów dla policji"),
                       QStringLiteral("Sporządzono: %1. Przedmiotów: %2.")
                           .arg(createdAt.toString(QStringLiteral("dd.MM.yyyy, HH:mm")))
                           .arg(items.size()));
        const QFont plain = card::sansFont(10);
        const QFont mono = card::monoFont(12);
        int number = 0;
        for (const ItemData &data : items) {
            const card::Item &item = data.card;
            document.heading(QStringLiteral("%1. %2 (nr w ewidencji %3)")
                                 .arg(++number)
                                 .arg(item.nazwa.simplified().isEmpty() ? QStringLiteral("—") : item.nazwa)
                                 .arg(item.id),
                             card::mm(30));
            if (!item.photos.isEmpty()) {
                // A photo that cannot be read is left out of the list; the
                // item's card names the reason.
                try {
                    document.picture(card::decodePhoto(item.photos.first().path, card::photoBox(1)), 70, 50);
                } catch (const nalu::Error &) {
                }
            }
            document.row(QStringLiteral("Nazwa"), plainLine(item.nazwa), card::sansFont(11, true));
            for (const char *label : {"Rodzaj", "Marka", "Model", "Kolor", "Rozmiar"})
                document.row(QString::fromUtf8(label), plainLine(detail(item, label)), plain);
            // Said outright, so that a reader can tell an item without recorded numbers from a row
            // left out by mistake.
            if (item.identifiers.isEmpty())
                document.row(QStringLiteral("Numery"), QStringLiteral("nie zapisano"), plain);
            for (const card::Field &field : item.identifiers)
                document.row(field.label, plainLine(field.value), mono);
            document.row(QStringLiteral("Znaki szczególne"), data.marks.marks, plain);
            document.row(QStringLiteral("Kod znakowania"), plainLine(data.marks.code), mono);
            // Collects only the marking details that are filled in and joins them into one row;
            // when none is, the row is left out.
            QStringList how;
            if (!db::marking::methodLabel(data.marks.method).isEmpty())
                how << db::marking::methodLabel(data.marks.method);
            if (!data.marks.place.trimmed().isEmpty())
                how << QStringLiteral("miejsce: ") + plainLine(data.marks.place);
            if (data.marks.date.isValid())
                how << dateText(data.marks.date);
            if (!data.marks.registry.trimmed().isEmpty())
                how << QStringLiteral("rejestr: ") + plainLine(data.marks.registry);
            if (!how.isEmpty())
                document.row(QStringLiteral("Znakowanie"), how.join(QStringLiteral(", ")), plain);
            // InHands is the one status that gets no row; every other one is printed by its label.
            if (data.record.status != db::ownership::Status::InHands)
                document.row(QStringLiteral("Status"), db::ownership::statusLabel(data.record.status), plain);
            document.row(QStringLiteral("Data zdarzenia"), dateText(data.record.eventDate), plain);
            document.row(QStringLiteral("Miejsce zdarzenia"), plainLine(data.place), plain);
            document.row(QStringLiteral("Numer sprawy"), plainLine(data.record.caseNumber), mono);
            document.space(4);
        }
    });
}

// total comes from the caller, which sums the same claimed values, so that this list and the CSV
// end with the same figure.
void writeLossesList(const QString &path, const QList<ItemData> &items, qint64 total, const QDateTime &createdAt)
{
    writePdf(path, QStringLiteral("Wykaz strat"), [&](ListDocument &document) {
        document.title(QStringLiteral("Wykaz strat"), QStringLiteral("Sporządzono: %1. Przedmiotów: %2.").arg(createdAt.toString(QStringLiteral("dd.MM.yyyy, HH:mm"))).arg(items.size()));
        const QFont plain = card::sansFont(10);
        int number = 0;
        for (const ItemData &data : items) {
            document.heading(QStringLiteral("%1. %2 (nr w ewidencji %3)")
                                 .arg(++number)
                                 .arg(data.card.nazwa.simplified())
                                 .arg(data.card.id),
                             card::mm(20));
            document.row(QStringLiteral("Marka i model"), brandAndModel(data.card), plain);
            document.row(QStringLiteral("Rok zakupu"),
                         data.record.purchaseDate.isValid() ? QString::number(data.record.purchaseDate.year())
                                                            : QStringLiteral("—"),
                         plain);
            document.row(QStringLiteral("Cena zakupu"), moneyText(data.record.priceGrosze), plain);
            document.row(QStringLiteral("Dowód zakupu"), proofText(data), plain);
            document.row(QStringLiteral("Wartość roszczenia"), moneyText(data.claimed), card::sansFont(10, true));
            document.space(3);
        }
        document.heading(QStringLiteral("Razem wartość roszczenia: %1 zł").arg(nalu::formatGrosze(total)), 0);
    });
}

// The same figures as the PDF list, for a spreadsheet. Cells are parted by semicolons because the
// amounts contain a decimal comma. Texts from the items go through csvCell; numbers and amounts
// stay bare so that they can be read as numbers. The whole file is put together in memory and
// written through QSaveFile, so it appears complete or not at all.
void writeLossesCsv(const QString &path, const QList<ItemData> &items, qint64 total)
{
    QStringList lines;
    lines << QStringList{QStringLiteral("Lp."), QStringLiteral("Nr w ewidencji"), QStringLiteral("Przedmiot"),
                         QStringLiteral("Marka i model"), QStringLiteral("Rok zakupu"),
                         QStringLiteral("Cena zakupu (zł)"), QStringLiteral("Dowód zakupu"),
                         QStringLiteral("Wartość roszczenia (zł)")}
                 .join(QLatin1Char(';'));
    int number = 0;
    for (const ItemData &data : items) {
        // The order and the number of cells have to match the heading line above and the total
        // line below.
        const QStringList cells{
            QString::number(++number),
            QString::number(data.card.id),
            csvCell(plainLine(data.card.nazwa)),
            csvCell(brandAndModel(data.card)),
            data.record.purchaseDate.isValid() ? QString::number(data.record.purchaseDate.year()) : QString(),
            csvMoney(data.record.priceGrosze),
            csvCell(proofText(data)),
            csvMoney(data.claimed),
        };
        lines << cells.join(QLatin1Char(';'));
    }
    // Two empty cells, "Razem" under the item's name, four more empty cells, then the total in the
    // eighth column, under the claimed values.
    lines << QStringList{QString(), QString(), csvCell(QStringLiteral("Razem")), QString(), QString(), QString(),
                         QString(), csvMoney(total)}
                 .join(QLatin1Char(';'));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw nalu::Error(failedText(path, file.errorString()));
    // A mark of UTF-8 first, so that spreadsheets read the Polish letters right.
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8()
        + QByteArrayLiteral("\r\n");
    // commit() is reached only after a full write; it can fail on its own, since the last data and
    // the rename happen there.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw nalu::Error(failedText(path, file.errorString()));
}

// Copies a regular file; a failed write says why (a full disk is EFBIG or ENOSPC).
void copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw nalu::Error(source.errorString());
    QFile target(to);
    // NewOnly makes opening fail when the name is already taken, so one copy never overwrites
    // another.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw nalu::Error(failedText(to, target.errorString()));
    QByteArray chunk;
    while (!(chunk = source.read(kCopyChunk)).isEmpty()) {
        if (target.write(chunk) != chunk.size())
            throw nalu::Error(failedText(to, target.errorString()));
    }
    // read() returns an empty chunk both at the end of the file and on an error, so only this
    // check tells a complete copy from one cut short.
    if (source.error() != QFileDevice::NoError)
        throw nalu::Error(failedText(from, source.errorString()));
    // QFile buffers what it is given, so a write can seem to succeed and fail only when flushed.
    // close() returns nothing, which is why the flush is checked before it.
    if (!target.flush())
        throw nalu::Error(failedText(to, target.errorString()));
    target.close();
}

// The documents of one item into the folder. A document that is no longer
// there, or cannot be read, is named and skipped; a failure to write stops
// everything.
void copyDocuments(const QString &folder, ItemData &data, QStringList &missing)
{
    for (const db::ownership::Document &document : db::ownership::documents(data.card.id)) {
        // The id in front keeps the documents of different items apart in the one folder. Base
        // name and suffix are cleaned separately and the dot is put back between them, so the type
        // of the file stays visible: "faktura.pdf" of item 12 becomes "12-faktura.pdf".
        const QString name = QStringLiteral("%1-%2").arg(data.card.id).arg(card::safeFileName(QFileInfo(document.fileName).completeBaseName()))
            + (QFileInfo(document.fileName).suffix().isEmpty()
                   ? QString()
                   : QLatin1Char('.') + card::safeFileName(QFileInfo(document.fileName).suffix()));
        QString copyName = name;
        // Two documents of an item may end up with the same cleaned name. The number goes after
        // the id, and the part behind the first dash is kept: a second "12-faktura.pdf" becomes
        // "12-2-faktura.pdf", a third "12-3-faktura.pdf".
        for (int n = 2; QFileInfo::exists(QDir(folder).filePath(copyName)); ++n)
            copyName = QStringLiteral("%1-%2-%3").arg(data.card.id).arg(n).arg(name.mid(name.indexOf('-') + 1));
        const QString source = ownership::documentPath(data.card.id, document.fileName);
        const QFileInfo info(source);
        if (source.isEmpty() || !info.exists() || !info.isFile()) {
            // Recorded twice for two readers: the name alone for the proof of purchase in the
            // lists, and the name with its reason for the manifest and the caller.
            data.missingNames << copyName;
            missing << QStringLiteral("%1: plik %2 nie istnieje").arg(copyName, document.fileName);
            continue;
        }
        // copyFile throws for a source it cannot open just as for a target it cannot write.
        // Opening the source here first lets an unreadable document be noted and skipped instead
        // of ending the whole claim.
        QFile probe(source);
        if (!probe.open(QIODevice::ReadOnly)) {
            data.missingNames << copyName;
            missing << QStringLiteral("%1: %2").arg(copyName, probe.errorString());
            continue;
        }
        probe.close();
        copyFile(source, QDir(folder).filePath(copyName));
        data.documentNames << copyName;
    }
}

// The hash as lower-case hex, 64 characters. The file is read through the device, not loaded
// whole.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw nalu::Error(failedText(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw nalu::Error(failedText(path, file.errorString()));
    return hash.result().toHex();
}

// The files of the folder sorted by name, hidden ones included, without the manifest: it cannot
// hold its own hash, and writeZip adds it separately.
QStringList filesOf(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(QString::fromLatin1(kManifestFile));
    return names;
}

// Has to run after every other file is in place, since sizes and hashes are taken from what is on
// disk now. A file added or changed later would be missing from the manifest or disagree with it.
void writeManifest(const QString &folder, const QList<ItemData> &items, const QStringList &missing,
                   const QDateTime &createdAt)
{
    QJsonArray files;
    for (const QString &name : filesOf(folder)) {
        const QString path = QDir(folder).filePath(name);
        files.append(QJsonObject{{QStringLiteral("nazwa"), name},
                                 {QStringLiteral("rozmiar"), QFileInfo(path).size()},
                                 {QStringLiteral("sha256"), QString::fromLatin1(sha256Of(path))}});
    }
    QJsonArray ids;
    for (const ItemData &data : items)
        ids.append(data.card.id);
    const QJsonObject root{{QStringLiteral("utworzono"), createdAt.toString(Qt::ISODate)},
                           {QStringLiteral("przedmioty"), ids},
                           {QStringLiteral("pliki"), files},
                           {QStringLiteral("brakujace_dokumenty"), QJsonArray::fromStringList(missing)}};
    const QString path = QDir(folder).filePath(QString::fromLatin1(kManifestFile));
    QSaveFile file(path);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw nalu::Error(failedText(path, file.errorString()));
}

// Packs the finished folder, manifest last, with every entry under entryFolder, so that unpacking
// gives one folder instead of loose files. libzip reads the added files only in zip_close, so the
// folder must keep its path until this returns. On failure the partial archive is removed here,
// and the caller need not do it.
void writeZip(const QString &folder, const QString &entryFolder, const QString &target)
{
    int error = 0;
    // ZIP_EXCL refuses a file that already exists, so the caller clears away an old partial
    // archive first.
    zip_t *archive = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        throw nalu::Error(failedText(target, reason));
    }
    QStringList names = filesOf(folder);
    names << QString::fromLatin1(kManifestFile);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        zip_source_t *source = zip_source_file(archive, path.constData(), 0, -1);
        const QByteArray entry = (entryFolder + QLatin1Char('/') + name).toUtf8();
        if (!source || zip_file_add(archive, entry.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // The archive owns a source only once zip_file_add has succeeded; until then it has to
            // be freed here.
            if (source)
                zip_source_free(source);
            // The reason is copied out before zip_discard, which frees the archive that holds the
            // message.
            const QString reason = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            QFile::remove(target);
            throw nalu::Error(failedText(target, reason));
        }
    }
    if (zip_close(archive) != 0) {
        const QString reason = QString::fromUtf8(zip_strerror(archive));
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        QFile::remove(target);
        throw nalu::Error(failedText(target, reason));
    }
}

// Renames without replacing anything that came meanwhile.
bool renameNoReplace(const QString &from, const QString &to, int *code)
{
    // A plain rename would replace an existing file, or an empty folder, without a word. With
    // RENAME_NOREPLACE the kernel checks and renames in one step and fails with EEXIST when the
    // name is taken.
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE)
        == 0)
        return true;
    *code = errno;
    return false;
}

// The first name for which neither the folder nor the .zip exists, so that the two always carry
// the same number: base, then base-2, base-3 and so on. Both are checked even when no archive is
// wanted. The name is not reserved; renameNoReplace catches one that is taken in the meantime.
QString freeName(const QString &parent, const QString &base)
{
    const QDir dir(parent);
    for (int n = 1; n <= kMaxFreeNames; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        if (!QFileInfo::exists(dir.filePath(name)) && !QFileInfo::exists(dir.filePath(name + QStringLiteral(".zip"))))
            return name;
    }
    throw nalu::Error(failedText(parent, QStringLiteral("brak wolnej nazwy dla %1").arg(base)));
}

} // namespace

// Texts of nothing but spaces count as empty, in line with applyEvent, which trims them and skips
// them.
bool Event::isEmpty() const
{
    return !status && !date.isValid() && place.trimmed().isEmpty() && caseNumber.trimmed().isEmpty();
}

// Only the fields filled in the event are changed; an empty one leaves what the record already
// holds, so this cannot clear a value. Each record is read and written back inside the one
// transaction for all ids. The place is stored by a call of its own, as it is not part of the
// record.
void applyEvent(const QList<qint64> &ids, const Event &event)
{
    if (event.isEmpty() || ids.isEmpty())
        return;
    db::ownership::ensureTables();
    db::inUpdateTransaction([&ids, &event] {
        for (qint64 id : ids) {
            db::ownership::Record record = db::ownership::read(id);
            if (event.status)
                record.status = *event.status;
            if (event.date.isValid())
                record.eventDate = event.date;
            if (!event.caseNumber.trimmed().isEmpty())
                record.caseNumber = event.caseNumber.trimmed();
            db::ownership::write(id, record);
            if (!event.place.trimmed().isEmpty())
                db::ownership::writeEventPlace(id, event.place.trimmed());
        }
    });
}

// The ISO date makes the names sort by day, for example "zgloszenie-2024-03-05".
QString folderName(const QDate &date)
{
    return QStringLiteral("zgloszenie-") + date.toString(Qt::ISODate);
}

QString failedText(const QString &path, const QString &reason)
{
    return QStringLiteral("Nie udało się zapisać zgłoszenia w %1: %2").arg(path, reason);
}

// Everything is checked, read and written before anything gets its final name. The temporary
// folder lies in parent itself, so that the last step is a rename within one file system and not a
// copy. QTemporaryDir opens its folder to the owner alone, so the permissions are widened before
// the rename. When anything throws before that, its destructor removes the folder with all it
// holds.
Outcome writeClaim(const QList<ClaimItem> &items, const QString &parent, bool zip, const QDateTime &createdAt)
{
    const QFileInfo parentInfo(parent);
    if (!parentInfo.exists())
        throw nalu::Error(failedText(parent, QStringLiteral("folder nie istnieje")));
    if (!parentInfo.isDir())
        throw nalu::Error(failedText(parent, QStringLiteral("to nie jest folder")));
    if (!nalu::outputTargetProblem(parent, nalu::dataDir()).isEmpty())
        throw nalu::Error(failedText(parent, QStringLiteral("zgłoszenie nie może leżeć w folderze danych programu")));
    if (!parentInfo.isWritable())
        throw nalu::Error(failedText(parent, QStringLiteral("brak uprawnień do zapisu")));

    const QString name = freeName(parent, folderName(createdAt.date()));
    QTemporaryDir work(QDir(parent).filePath(QStringLiteral(".") + name + QStringLiteral(".part-XXXXXX")));
    if (!work.isValid())
        throw nalu::Error(failedText(parent, work.errorString()));
    const QString folder = work.path();

    Outcome outcome;
    QList<ItemData> data;
    qint64 total = 0;
    // Every item is read and its documents copied before the first list is written, because the
    // lists name the copies and print the total.
    for (const ClaimItem &claimItem : items) {
        ItemData item;
        item.card = card::readItem(claimItem.id);
        item.record = db::ownership::read(claimItem.id);
        item.marks = db::marking::read(claimItem.id);
        item.place = db::ownership::eventPlace(claimItem.id);
        item.claimed = claimItem.claimedGrosze;
        if (item.claimed)
            total += *item.claimed;
        copyDocuments(folder, item, outcome.missing);
        data << item;
    }
    const QDir dir(folder);
    for (const ItemData &item : data) {
        card::savePdf(
            dir.filePath(card::proposedFileName({item.card})),
            [&](QIODevice *device) { card::writeCards({item.card}, device, createdAt); }, failedText);
    }
    writePoliceList(dir.filePath(QString::fromLatin1(kPoliceFile)), data, createdAt);
    writeLossesList(dir.filePath(QString::fromLatin1(kLossesPdfFile)), data, total, createdAt);
    writeLossesCsv(dir.filePath(QString::fromLatin1(kLossesCsvFile)), data, total);
    writeManifest(folder, data, outcome.missing, createdAt);

    const QString finalFolder = QDir(parent).filePath(name);
    QString partZip;
    if (zip) {
        partZip = QDir(parent).filePath(QStringLiteral(".") + name + QStringLiteral(".zip.part"));
        // A partial archive left by an interrupted run would make zip_open refuse the name.
        QFile::remove(partZip);
        writeZip(folder, name, partZip);
    }
    // The folder first, then the archive: each appears whole or not at all.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    int code = 0;
    if (!renameNoReplace(folder, finalFolder, &code)) {
        // The partial archive lies beside the temporary folder, not in it, so the clean-up of work
        // does not reach it.
        if (!partZip.isEmpty())
            QFile::remove(partZip);
        throw nalu::Error(failedText(finalFolder, systemReason(code)));
    }
    // The folder has moved to its final name and belongs to the user now; nothing is left at the
    // temporary path to remove.
    work.setAutoRemove(false);
    outcome.folder = finalFolder;
    if (zip) {
        const QString finalZip = finalFolder + QStringLiteral(".zip");
        // By now the folder is in place. If the archive cannot follow, only its partial file is
        // removed and the finished folder stays.
        if (!renameNoReplace(partZip, finalZip, &code)) {
            QFile::remove(partZip);
            throw nalu::Error(failedText(finalZip, systemReason(code)));
        }
        outcome.zip = finalZip;
    }
    return outcome;
}

} // namespace claim
