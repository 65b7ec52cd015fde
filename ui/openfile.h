#pragma once

#include <QString>

class QWidget;

namespace nalu {

// Hands a file of ours (a saved card, the manual, a document) to the desktop's
// program for its type. When the desktop has none, or it refuses, a message
// gives the file's path so the user can open it by hand. Returns true when the
// desktop took the file.
bool openFileOrSay(QWidget *parent, const QString &path);

// Where a file dialog starts: the user's Documents folder, or home when
// there is none (never the program's working folder).
QString documentsFolder();

// The message shown when the desktop could not open `target`: a file's path or
// a web address.
void sayNotOpened(QWidget *parent, const QString &target);

} // namespace nalu
