#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// Reading the rows of a spreadsheet file one by one, cells as the user sees
// them: CSV and TSV (UTF-8 or Windows-1250, RFC 4180 quoting), XLSX and ODS.
// Nothing is kept but the row being read, so a file of any length reads in
// the same memory. Every failure is a nalu::Error with the text the user is
// shown.
namespace import {

enum class Format { Csv,
                    Xlsx,
                    Ods };
enum class Encoding { Utf8,
                      Windows1250 };

struct SourceOptions {
    Format format = Format::Csv;
    Encoding encoding = Encoding::Utf8; // CSV only
    QChar separator = QLatin1Char(';'); // CSV only
    int sheet = 0;                      // XLSX and ODS: which sheet, in the workbook's order
};

// The format by the file's first bytes (a ZIP holding a workbook or a
// spreadsheet document; anything else is read as CSV), and for CSV the
// encoding and separator read from its start.
SourceOptions detect(const QString &path);

// For CSV bytes: UTF-8 when they carry a BOM or are valid UTF-8 (an
// incomplete sequence cut at the end of the sample is allowed), else
// Windows-1250.
Encoding detectEncoding(const QByteArray &head);
// The one of ';', ',' and tab that splits the first lines (outside quotes)
// most evenly into more than one cell; ';' when none does.
QChar detectSeparator(const QString &head);

// Windows-1250 text to Unicode; false (with the offset of the byte) when a
// byte has no character in that code page.
bool decodeWindows1250(const QByteArray &bytes, QString *out, qsizetype *badOffset = nullptr);

// The sheets of an XLSX or ODS file by name; empty for CSV.
QStringList sheetNames(const QString &path, Format format);

class RowSource {
public:
    virtual ~RowSource() = default;
    // The next row's cells; false at the end of the file.
    virtual bool next(QStringList *cells) = 0;
    // The line (CSV) or row (sheets) of the file the last row started on, from 1.
    virtual int line() const = 0;
    // How far into the file reading is, 0..1.
    virtual double fraction() const = 0;
};

std::unique_ptr<RowSource> openSource(const QString &path, const SourceOptions &options);

// "UTF-8", "Windows-1250"; ";" → "średnik" and so on, as the window lists them.
QString encodingLabel(Encoding encoding);

} // namespace import
