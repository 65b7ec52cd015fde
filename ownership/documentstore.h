#pragma once

#include "core/error.h"
#include "core/workcontrol.h"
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

// A copy into the item's folder that failed: no file, no record. Its text
// (itemfolder::copyFailedText) is shown in a plain box, as a notice.
class CopyFailed : public nalu::Error {
public:
    using nalu::Error::Error;
};

// Copies the file into the item's folder and records it; returns the name it
// is stored under. A file that is no document and a failed statement throw
// nalu::Error (after the file just placed is removed again); a failed copy
// throws CopyFailed.
QString addDocumentFile(qint64 itemId, const QString &sourcePath);

// addDocumentFile in its three steps, for a window that copies a document of
// several hundred megabytes off its thread. The first and the last use the
// database and the picture reader and stay on the window's thread; the copy
// uses plain file calls only and runs anywhere.
struct DocumentPlan {
    qint64 itemId = 0;
    QString sourcePath;
    QString fileName; // the free name it is to be stored under
};
// Refuses a file that is no document and a data folder that is only read
// (nalu::Error), clears part files of earlier copies and picks the free name.
// Writes nothing else.
DocumentPlan planDocument(qint64 itemId, const QString &sourcePath);
// Makes the folders and copies the file in under plan.fileName. A failed copy
// throws CopyFailed, leaving no file; once control's flag is set it throws
// nalu::Cancelled, leaving no part file and no folder it made. Touches no
// database.
void copyDocument(const DocumentPlan &plan, const nalu::WorkControl &control = {});
// Writes the record of a copied file; when the statement fails, the file is
// removed again and the error thrown.
void recordDocument(const DocumentPlan &plan);

// Removes the record and then its file (unless another record of the item
// names it, the name is not bare, or the folder is a link). Notices for a
// file that stayed.
QStringList removeDocumentFile(qint64 itemId, const db::ownership::Document &document);

// Part files an interrupted copy left in every item's document folder.
void removeAllDocumentPartFiles();

} // namespace ownership
