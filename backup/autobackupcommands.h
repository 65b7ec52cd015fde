#pragma once

#include <QString>

class QWidget;

namespace backup {

// Makes the automatic copy when one is due (at exit), with a progress
// dialog. Returns the text for the status bar: why no copy was made (an
// unplugged target, no secret store) or that one was; empty when none was
// due. A copy that failed is also said in a message box.
QString runAutoBackupIfDue(QWidget *window, const QString &dataDir);

} // namespace backup
