#pragma once

#include "storage/ownership.h"

#include <QString>
#include <QStringList>

// The file steps behind an item's documents (receipts, invoices, warranty
// cards) in dok/<item id>, with the rules the photos follow: the file is
// copied (under a hidden part-file name first) before its record is written;
// a name already used gets a free "name (2).ext"; a name read from the
// database is used only as a bare name in the item's folder; nothing is
// replaced or removed through a link.
namespace ownership {

// "Wybrany plik nie jest dokumentem (PDF, JPEG, PNG, HEIC): <name>"
QString notDocumentText(const QString &name);
// "Nie udało się usunąć pliku <name>"
QString notRemovedText(const QString &name);

// Throws nalu::Error(notDocumentText) unless the file is a PDF or a picture
// in JPEG, PNG or (where a reader is built in) HEIC/HEIF that decodes whole.
void requireDocument(const QString &path);

// The file the record names in the item's folder; empty for a name that is
// not bare.
QString documentPath(qint64 itemId, const QString &fileName);

struct DocumentOutcome {
    bool stored = false;    // a file and its record are both there
    QString fileName;       // the name it is stored under
    QStringList notices;    // plain messages for the user
};

// Copies the file into the item's folder and records it. A file that is no
// document and a failed statement throw nalu::Error (after the file just
// placed is removed again); a failed copy is a notice with stored == false:
// no file, no record.
DocumentOutcome addDocumentFile(qint64 itemId, const QString &sourcePath);

// Removes the record and then its file (unless another record of the item
// names it, the name is not bare, or the folder is a link). Notices for a
// file that stayed.
QStringList removeDocumentFile(qint64 itemId, const Document &document);

// Removes the item's document folder as the photo folder is removed: a link
// is unlinked, never emptied through.
void removeItemDocumentFolder(qint64 itemId);

// Part files an interrupted copy left in every item's document folder.
void removeAllDocumentPartFiles();

} // namespace ownership
