/*
 * Finds the photo files that belong to one row: the names in its cell, then the entries of its own
 * folder, each looked up below the photo root without following links there. A photo that cannot
 * be used becomes a problem text and does not stop the row. The accepted paths keep that order,
 * and the import numbers the photos by it.
 */
#include "import/photosource.h"
#include "core/error.h"
#include "photos/photostore.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace import {

namespace {

const char *const kProblem = "zdjęcie „%1”: %2";
const char *const kNoRoot = "nie wybrano folderu ze zdjęciami";
const char *const kAbsolute = "ścieżka bezwzględna (podaj nazwę względem folderu ze zdjęciami)";
const char *const kOutside = "ścieżka wychodzi poza folder ze zdjęciami";
const char *const kMissing = "nie ma takiego pliku w folderze ze zdjęciami";
const char *const kLink = "jest dowiązaniem (dowiązania nie są czytane)";
const char *const kNotFile = "nie jest zwykłym plikiem";
const char *const kNotFolder = "nie jest folderem";
const char *const kNotPicture = "nie jest obrazem, który program umie odczytać";
const char *const kTooMany = "więcej niż %1 zdjęć przy jednym przedmiocie";

enum class Kind { File,
                  Folder };

// The path of name inside root, checked component by component without
// following anything; an empty string and the reason when it is refused.
QString safePath(const QString &root, const QString &name, Kind kind, QString *why)
{
    QString relative = name;
    // Backslashes are turned first, so the tests below also see names written the Windows way:
    // "\a.jpg" and "C:\a.jpg" are both refused as absolute.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.startsWith(QLatin1Char('/')) || (relative.size() > 1 && relative.at(1) == QLatin1Char(':'))
        || relative.startsWith(QLatin1Char('~'))) {
        *why = QString::fromUtf8(kAbsolute);
        return QString();
    }
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Any ".." is refused, even in "a/../b.jpg", which would end up inside; an empty name gives no
    // parts and is refused the same way.
    if (parts.isEmpty() || parts.contains(QStringLiteral(".."))) {
        *why = QString::fromUtf8(kOutside);
        return QString();
    }
    QString path = root;
    for (int i = 0; i < parts.size(); ++i) {
        if (parts.at(i) == QLatin1String("."))
            continue;
        path += QLatin1Char('/') + parts.at(i);
        struct stat st {};
        // lstat reports on the link itself; stat would describe what it points to, and the link
        // test below could not catch it.
        if (lstat(QFile::encodeName(path).constData(), &st) != 0) {
            *why = QString::fromUtf8(kMissing);
            return QString();
        }
        if (S_ISLNK(st.st_mode)) {
            *why = QString::fromUtf8(kLink);
            return QString();
        }
        const bool last = i == parts.size() - 1;
        // A component before the last must be a folder: "a.jpg/b.jpg", where a.jpg is a file, is
        // reported as missing.
        if (!last || kind == Kind::Folder) {
            if (!S_ISDIR(st.st_mode)) {
                *why = QString::fromUtf8(last ? kNotFolder : kMissing);
                return QString();
            }
        } else if (!S_ISREG(st.st_mode)) {
            *why = QString::fromUtf8(kNotFile);
            return QString();
        }
    }
    return path;
}

} // namespace

RowPhotos findPhotos(const CheckedRow &row, const QString &photoRoot)
{
    RowPhotos found;
    if (row.photoNames.isEmpty() && row.photoFolder.isEmpty())
        return found;
    // One arg call fills both places, so a "%2" inside a file name is not taken for the second
    // one.
    auto problem = [&](const QString &name, const QString &why) {
        found.problems << QString::fromUtf8(kProblem).arg(name, why);
    };
    const QString root = photoRoot.isEmpty() ? QString() : QDir(photoRoot).absolutePath();
    // Without a root each name and the folder get their own note, and nothing on disk is looked
    // at.
    if (root.isEmpty()) {
        for (const QString &name : row.photoNames)
            problem(name, QString::fromUtf8(kNoRoot));
        if (!row.photoFolder.isEmpty())
            problem(row.photoFolder, QString::fromUtf8(kNoRoot));
        return found;
    }
    // Candidates: the names the cell gives, then a row's own folder's files by name.
    QStringList names = row.photoNames;
    if (!row.photoFolder.isEmpty()) {
        QString why;
        const QString folder = safePath(root, row.photoFolder, Kind::Folder, &why);
        if (folder.isEmpty()) {
            problem(row.photoFolder, why);
        } else {
            // Hidden and system entries and subfolders are listed too, so what cannot be used gets
            // a note below instead of being passed over in silence.
            const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                               QDir::Name);
            QString base = row.photoFolder;
            base.replace(QLatin1Char('\\'), QLatin1Char('/'));
            // The folder is put back in front of each entry, as safePath takes names relative to
            // root.
            for (const QString &entry : entries)
                names << base + QLatin1Char('/') + entry;
        }
    }
    for (const QString &name : names) {
        QString why;
        const QString path = safePath(root, name, Kind::File, &why);
        if (path.isEmpty()) {
            problem(name, why);
            continue;
        }
        // Tested before the picture is opened; only accepted photos count, so a refused name takes
        // no place.
        if (found.paths.size() >= kMaxPhotos) {
            problem(name, QString::fromUtf8(kTooMany).arg(kMaxPhotos));
            continue;
        }
        try {
            photos::requirePicture(path);
        } catch (const nalu::Error &) {
            problem(name, QString::fromUtf8(kNotPicture));
            continue;
        }
        found.paths << path;
    }
    return found;
}

} // namespace import
