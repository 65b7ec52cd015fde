#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

struct sqlite3;

// What the same work costs with nothing of the program around it.
namespace floors {

// The list statements as the program runs them, stepped with the SQLite C
// API on a connection of its own; every listed column is read, nothing kept.
class ListScan {
public:
    explicit ListScan(const QString &dbPath);
    ~ListScan();
    ListScan(const ListScan &) = delete;
    ListScan &operator=(const ListScan &) = delete;

    // Milliseconds for one run of the search for text ("" lists all).
    double run(const QString &text, int *rows = nullptr);

private:
    sqlite3 *m_db = nullptr;
};

// The texts the search looks in (name, serial number, IMEIs, MACs), folded
// as the search folds them (letter case, Polish diacritics) and held in one
// buffer; the floor is one memmem pass over all of it for the folded search
// text, counting the places found.
class FoldedTexts {
public:
    explicit FoldedTexts(const QString &dbPath);

    // Milliseconds for one pass for text (no wildcards).
    double run(const QString &text, qint64 *found = nullptr) const;
    size_t bytes() const { return m_text.size(); }

private:
    QByteArray m_text;
};

// The bytes the list's columns hold: 8 for id, the name's UTF-8 length, 8 for
// is_active, summed over every row.
qint64 listedBytes(const QString &dbPath);

// Any text found in some row's serial number, for a search that hits one item.
QString serialOf(const QString &dbPath, qint64 id);

// libjpeg-turbo decodes each file, one after the other on this thread, with
// the DCT scaling factor that gives the smallest picture still covering the
// thumbnail once turned upright. Milliseconds, file reading included.
struct JpegResult {
    double ms = 0;
    QString factor; // "1/8"
    QSize decoded;  // of the last file
};
JpegResult decodeScaled(const QStringList &paths, const QSize &thumbnail);

} // namespace floors
