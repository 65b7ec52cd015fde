#pragma once

#include <QString>

// Files the program writes on request (the card, the value summary, the CSV
// export, a backup, and whatever is printed later) must never land inside the
// program's own data: saving over the database or a photo through a link
// destroys what the file was meant to describe.
namespace nalu {

// Where target really leads: the folder above it resolved, and a link in its
// place followed, also when what it names does not exist yet. Relative link
// texts are read against the link's own folder.
QString resolvedOutputPath(const QString &target);

// Empty when a file may be written at target; otherwise the Polish reason
// (outputInDataText). Refused is every target that resolves into dataDir or
// into one of the restore's folders beside it (<dataDir>-przywracanie-*,
// <dataDir>-przed-przywroceniem-*), or onto one of those folders itself.
QString outputTargetProblem(const QString &target, const QString &dataDir);

// "Nie można zapisać pliku <target> w folderze danych programu (<folder>): ..."
QString outputInDataText(const QString &target, const QString &folder);

} // namespace nalu
