/*
 * Hands local files to the desktop's program for them and shows a plain message with the path when
 * that fails; it also picks the folder where file dialogs start.
 */
#include "ui/openfile.h"
#include "ui/guard.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace nalu {

namespace {

const char *const kNotOpened = "Nie można otworzyć:\n%1\n\nW systemie nie ma programu, który otwiera ten plik; "
                               "otwórz go ręcznie.";

} // namespace

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt can name a Documents folder that does not exist on disk, hence the check.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void sayNotOpened(QWidget *parent, const QString &target)
{
    showPlain(parent, QString::fromUtf8(kNotOpened).arg(target));
}

bool openFileOrSay(QWidget *parent, const QString &path)
{
    // fromLocalFile() escapes characters such as # and %, which a URL would read differently.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    sayNotOpened(parent, path);
    return false;
}

} // namespace nalu
