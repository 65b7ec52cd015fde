/*
 * Builds spreadsheet files on disk and turns a database or a folder tree into plain values that a
 * test can compare. The XLSX and ODS writers put their XML parts together in memory and hand them
 * to the ZIP writer as name and bytes, while CSV goes through the plain byte writer. Each writer
 * answers with a bool, so a test must check it before it reads the file. The database reader opens
 * a connection of its own under a fixed name and removes it again, apart from the program's
 * connections. Comparing its rows or the folder map before and after an import shows what the
 * import changed.
 */
#pragma once

// What the import tests share: files written byte for byte (CSV in either
// encoding, XLSX and ODS packed with libzip in their real layout), the stored
// rows read back as one line each, and a snapshot of ~/nalu to prove a failed
// import left it as it was.

#include "tests/support/testhome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <zip.h>

namespace importtest {

// The parent folder is made first, so a test may name a path in a folder that does not exist yet.
// WriteOnly empties a file that is already there, which lets a test write a second list under the
// same path. Empty input gives an empty file and true, since 0 bytes written equals size 0.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A ZIP with these entries in this order; the first is stored (ODS wants its
// mimetype so), the rest deflated.
inline bool writeZip(const QString &path, const QList<std::pair<QString, QByteArray>> &entries, bool firstStored)
{
    int error = 0;
    // An old archive under this path is removed first, so its entries cannot mix with the new
    // ones.
    QFile::remove(path);
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    // libzip reads the buffers at zip_close: they must live until then.
    QList<QByteArray> keep;
    // The order of the list becomes the order of the entries in the archive. A name given twice
    // makes zip_file_add fail, because the overwrite flag is not passed, and the whole call then
    // returns false.
    for (int i = 0; i < entries.size(); ++i) {
        keep << entries.at(i).second;
        // The last argument 0 tells libzip not to free the buffer, so it stays owned by keep.
        // Growing keep may move the QByteArray handles but not the bytes they point to, so
        // pointers handed out in earlier rounds stay valid.
        zip_source_t *src = zip_source_buffer(zip, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        const zip_int64_t index = zip_file_add(zip, entries.at(i).first.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        // zip_file_add takes over the source only when it succeeds. After a failure the source
        // still belongs to this function and has to be freed here, before zip_discard drops the
        // archive without writing it.
        if (index < 0) {
            zip_source_free(src);
            zip_discard(zip);
            return false;
        }
        // The method is set for each entry by its index. With firstStored, as writeOds calls it,
        // entry 0 is stored and entries 1 and 2 are deflated; writeXlsx passes false and all of
        // its seven entries are deflated.
        zip_set_file_compression(zip, zip_uint64_t(index), i == 0 && firstStored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // Nothing is compressed or written before this call, so a full disk or a bad path may show up
    // only here. That is why its result is the result of the function.
    return zip_close(zip) == 0;
}

// An XLSX workbook with one sheet: shared strings, inline strings, a
// formula's string, built-in and custom date formats and a text-formatted
// serial number, as spreadsheet programs write them.
inline bool writeXlsx(const QString &path)
{
    // The part names here start with a slash and must match the entry names in the writeZip call
    // below, which have none: "/xl/workbook.xml" is the entry "xl/workbook.xml". A renamed part
    // has to change in both places and in the relationships.
    const QByteArray contentTypes = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                    "<Override PartName=\"/xl/workbook.xml\" "
                                    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                                    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                                    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                                    "<Override PartName=\"/xl/styles.xml\" "
                                    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                                    "<Override PartName=\"/xl/sharedStrings.xml\" "
                                    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
                                    "</Types>";
    // A reader starts here: this relationship leads from the package to xl/workbook.xml.
    const QByteArray rootRels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" "
                                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                                "Target=\"xl/workbook.xml\"/></Relationships>";
    // The sheet does not name its file. Its r:id "rId1" is looked up in workbookRels, where the
    // target "worksheets/sheet1.xml" is relative to the folder xl.
    const QByteArray workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"Sprzęt\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray workbookRels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                    "<Relationship Id=\"rId1\" "
                                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                                    "Target=\"worksheets/sheet1.xml\"/>"
                                    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                                    "Target=\"styles.xml\"/>"
                                    "<Relationship Id=\"rId3\" "
                                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                                    "Target=\"sharedStrings.xml\"/></Relationships>";
    // A cell's s attribute is a position in cellXfs, counted from 0: s="1" is the built-in date
    // format 14, s="2" the custom format 164 (day, month, year with dots) and s="3" the text
    // format 49. A new xf put before these would shift the styles of the cells in the sheet.
    const QByteArray styles = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                              "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd\\.mm\\.yyyy\"/></numFmts>"
                              "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"14\" fontId=\"0\" applyNumberFormat=\"1\"/>"
                              "<xf numFmtId=\"164\" fontId=\"0\" applyNumberFormat=\"1\"/><xf numFmtId=\"49\" fontId=\"0\" "
                              "applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
    // Cells with t="s" hold a position in this list, counted from 0: 0 to 4 are headers, 5 is
    // "Aparat", 6 the serial and 7 a price written as text. Entry 5 is split into two formatted
    // runs, "Apa" and "rat", which a reader has to join.
    const QByteArray shared = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"8\" uniqueCount=\"8\">"
                              "<si><t>Nazwa</t></si><si><t>Numer seryjny</t></si><si><t>Data zakupu</t></si><si><t>Cena</t></si>"
                              "<si><t>Gwarancja do</t></si><si><r><t>Apa</t></r><r><rPr><b/></rPr><t>rat</t></r></si>"
                              "<si><t>0012345</t></si><si><t xml:space=\"preserve\">1 299,99 zł</t></si></sst>";
    // The dates of row 2 are day numbers that become dates by their style: 45296 is 2024-01-05 and
    // 46022 is 2025-12-31. Row 3 is absent and row 5 has no cell B5, so row numbers and columns
    // must come from the r attributes. Counting elements instead would call the last row 4 and put
    // its date in the serial column. That date, 2024/01/05, is in a form the import refuses.
    const QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                             "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
                             "<c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c>"
                             "<c r=\"F1\" t=\"inlineStr\"><is><t>Opis</t></is></c></row>"
                             "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>5</v></c><c r=\"B2\" s=\"3\" t=\"s\"><v>6</v></c>"
                             "<c r=\"C2\" s=\"1\"><v>45296</v></c><c r=\"D2\"><v>1299.99</v></c><c r=\"E2\" s=\"2\"><v>46022</v></c>"
                             "<c r=\"F2\" t=\"inlineStr\"><is><t>Z torbą</t></is></c></row>"
                             "<row r=\"4\"><c r=\"A4\" t=\"str\"><f>\"Dr\"&amp;\"on\"</f><v>Dron</v></c>"
                             "<c r=\"B4\" t=\"inlineStr\"><is><t>000789</t></is></c>"
                             "<c r=\"C4\" t=\"inlineStr\"><is><t>05.01.2024</t></is></c><c r=\"D4\" t=\"s\"><v>7</v></c></row>"
                             "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t>Zła data</t></is></c>"
                             "<c r=\"C5\" t=\"inlineStr\"><is><t>2024/01/05</t></is></c></row>"
                             "</sheetData></worksheet>";
    return writeZip(path,
                    {{QStringLiteral("[Content_Types].xml"), contentTypes},
                     {QStringLiteral("_rels/.rels"), rootRels},
                     {QStringLiteral("xl/workbook.xml"), workbook},
                     {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels},
                     {QStringLiteral("xl/styles.xml"), styles},
                     {QStringLiteral("xl/sharedStrings.xml"), shared},
                     {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}},
                    false);
}

// An ODS document: dates and numbers in their value attributes, a serial as
// text, spaces as <text:s/>, two paragraphs, and the repeated empty columns
// and rows spreadsheet programs write to the sheet's end.
inline bool writeOds(const QString &path)
{
    // The manifest lists the document itself, as "/", and content.xml; the media type given for
    // "/" is the same text as the mimetype entry below.
    const QByteArray manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                                "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
                                "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
                                "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
                                "</manifest:manifest>";
    // Row numbers include the repeats: header 1, laptop 2, three empty rows 3 to 5, and "bez
    // nazwy" in row 6. The covered cell of row 6 still fills column A, so the text lands under S/N
    // and the row has no name. The last repeat brings the sheet to 6 + 1048570 = 1048576 rows, so
    // a reader that built each repeated row would do a huge amount of work. The date and the price
    // differ in form from their shown text, 2499.5 against "2 499,50".
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
                               "<office:body><office:spreadsheet>"
                               "<table:table table:name=\"Arkusz1\">"
                               "<table:table-column table:number-columns-repeated=\"5\"/>"
                               "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Nazwa</text:p></table:table-cell>"
                               "<table:table-cell office:value-type=\"string\"><text:p>S/N</text:p></table:table-cell>"
                               "<table:table-cell office:value-type=\"string\"><text:p>Kupiono</text:p></table:table-cell>"
                               "<table:table-cell office:value-type=\"string\"><text:p>Price</text:p></table:table-cell>"
                               "<table:table-cell office:value-type=\"string\"><text:p>Opis</text:p></table:table-cell>"
                               "<table:table-cell table:number-columns-repeated=\"1019\"/></table:table-row>"
                               "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Laptop</text:p></table:table-cell>"
                               "<table:table-cell office:value-type=\"string\"><text:p>000123</text:p></table:table-cell>"
                               "<table:table-cell office:value-type=\"date\" office:date-value=\"2023-03-15\"><text:p>15.03.2023</text:p>"
                               "</table:table-cell>"
                               "<table:table-cell office:value-type=\"float\" office:value=\"2499.5\"><text:p>2 499,50</text:p>"
                               "</table:table-cell>"
                               "<table:table-cell office:value-type=\"string\"><text:p>Dwa<text:s text:c=\"2\"/>spacje</text:p>"
                               "<text:p>druga linia</text:p></table:table-cell>"
                               "<table:table-cell table:number-columns-repeated=\"1019\"/></table:table-row>"
                               "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell table:number-columns-repeated=\"1024\"/>"
                               "</table:table-row>"
                               "<table:table-row><table:covered-table-cell/><table:table-cell office:value-type=\"string\">"
                               "<text:p>bez nazwy</text:p></table:table-cell></table:table-row>"
                               "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
                               "table:number-columns-repeated=\"1024\"/></table:table-row>"
                               "</table:table></office:spreadsheet></office:body></office:document-content>";
    // The mimetype entry has to stay first in this list, since the true below applies to entry 0
    // alone.
    return writeZip(path,
                    {{QStringLiteral("mimetype"), QByteArray("application/vnd.oasis.opendocument.spreadsheet")},
                     {QStringLiteral("META-INF/manifest.xml"), manifest},
                     {QStringLiteral("content.xml"), content}},
                    true);
}

// Every stored item, one line each in id order: the fields that are not
// empty as name=value, with its kind's name, its ownership record and its
// photo records.
inline QStringList storedRows(const QString &dbPath)
{
    QStringList rows;
    const QString name = QStringLiteral("importtest-dump");
    {
        // The connection and its queries live in this inner block so that they are gone before
        // removeDatabase runs. Qt warns that a connection is still in use, and breaks its queries,
        // when a handle outlives the removal.
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(dbPath);
        if (!c.open())
            return {QStringLiteral("cannot open")};
        // A database without the ownership table can be dumped too: the query then leaves out the
        // join and its eight columns instead of failing.
        const bool owned = c.tables().contains(QStringLiteral("inw_wlasnosc"));
        QSqlQuery q(c);
        // Both joins are LEFT JOINs, so an item without a kind or without an ownership record
        // still gives a line. The two texts are filled in by one arg call, which does not search
        // the first inserted text for further place marks.
        const bool ran = q.exec(QStringLiteral("SELECT d.id, d.nazwa, d.opis, d.marka, d.model, d.rozmiar, d.kolor, r.nazwa, "
                                               "d.numer_ident, d.imei_1, d.imei_2, d.mac_1, d.mac_2, d.mac_3 %1 FROM inw_data d "
                                               "LEFT JOIN inw_rodzaj r ON r.id = d.rodzaj_id %2 ORDER BY d.id")
                                    .arg(owned ? QStringLiteral(", w.data_zakupu, w.cena_grosze, w.sklep, w.gwarancja_do, w.status, "
                                                                "w.data_zdarzenia, w.numer_sprawy, w.uwagi")
                                               : QString(),
                                         owned ? QStringLiteral("LEFT JOIN inw_wlasnosc w ON w.data_id = d.id") : QString()));
        // The error text becomes a row of its own. A comparison with the expected rows then fails
        // and shows the SQL error, rather than an empty list that could pass for an empty table.
        if (!ran)
            rows << QStringLiteral("query failed: ") + q.lastError().text();
        // These names follow the order of the SELECT after d.id, so names[i] belongs to column i +
        // 1. A column added to the query needs its name at the same place here.
        const QStringList names{QStringLiteral("nazwa"), QStringLiteral("opis"), QStringLiteral("marka"),
                                QStringLiteral("model"), QStringLiteral("rozmiar"), QStringLiteral("kolor"),
                                QStringLiteral("rodzaj"), QStringLiteral("serial"), QStringLiteral("imei1"),
                                QStringLiteral("imei2"), QStringLiteral("mac1"), QStringLiteral("mac2"),
                                QStringLiteral("mac3"), QStringLiteral("zakup"), QStringLiteral("cena"),
                                QStringLiteral("sklep"), QStringLiteral("gwarancja"), QStringLiteral("status"),
                                QStringLiteral("zdarzenie"), QStringLiteral("sprawa"), QStringLiteral("uwagi")};
        while (q.next()) {
            QStringList parts;
            // The second condition ends the loop when the ownership columns were not selected:
            // with 14 columns the last name used is number 12, mac3.
            for (int i = 0; i < names.size() && i + 1 < q.record().count(); ++i) {
                const QVariant v = q.value(i + 1);
                // Status 0 is what a record holds when no status was given, so it is dropped like
                // an empty text. A price of 0 would still be shown, as cena=0.
                if (!v.isNull() && !v.toString().isEmpty() && !(names.at(i) == QLatin1String("status") && v.toInt() == 0))
                    parts << names.at(i) + QLatin1Char('=') + v.toString();
            }
            // The photos come in slot order after the fields, for example
            // "foto1=a.png|foto2=c.png". The slot number is part of the text, so a gap or a
            // swapped order shows as well.
            QSqlQuery photos(c);
            photos.prepare(QStringLiteral("SELECT image_order, filename FROM inw_images WHERE data_id = ? ORDER BY image_order"));
            photos.addBindValue(q.value(0));
            photos.exec();
            while (photos.next())
                parts << QStringLiteral("foto%1=%2").arg(photos.value(0).toInt()).arg(photos.value(1).toString());
            rows << parts.join(QLatin1Char('|'));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Every file and folder under root with a hash of its bytes (a link as its target).
inline QMap<QString, QByteArray> snapshot(const QString &root)
{
    // The map is sorted by path, so two snapshots compare equal whatever order the folder iterator
    // gave.
    QMap<QString, QByteArray> files;
    // Hidden and System bring in dot files, broken links and special files, so a temporary file
    // left behind is noticed. Linked folders are listed but not entered, because FollowSymlinks is
    // not set.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // This value stays for a folder and for anything else that is neither a link nor a regular
        // file, such as a pipe, which is therefore not opened. An empty folder left behind still
        // adds a key.
        QByteArray value = "dir";
        // The link test must come first, because isFile follows a link and would be true for a
        // link to a file.
        if (info.isSymLink()) {
            value = "link:" + info.symLinkTarget().toUtf8();
        } else if (info.isFile()) {
            QFile f(path);
            value = f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                                : QByteArray("unreadable");
        }
        // The key is the path with the root cut off, "/foto/1" for example, so trees under
        // different roots can be compared. The root itself has no entry.
        files.insert(path.mid(root.size()), value);
    }
    return files;
}

} // namespace importtest
