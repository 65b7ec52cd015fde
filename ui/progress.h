#pragma once

#include "core/workcontrol.h"

#include <QString>
#include <functional>

class QWidget;

namespace nalu {

// Runs work on a worker thread while the window's event loop turns: the window
// paints and moves, but its panes and menus take no input until the work has
// ended. When the work takes longer than half a second, a progress dialog
// (object name objectName, label text, button "Anuluj") shows; Anuluj sets
// the work's cancel flag and the work is waited for to its end either way.
// Returns false when the work stopped because it was cancelled (it threw
// Cancelled); an error it threw is thrown again here, on the window's thread.
// lockWindow false leaves the panes and menus alone (work at exit).
bool runWithProgress(QWidget *window, const QString &label, const QString &objectName,
                     const std::function<void(const WorkControl &)> &work, bool lockWindow = true);

// How long work runs before its progress dialog shows, in milliseconds (half a
// second unless set). Tests that press Anuluj set 0, so that a fast machine
// cannot finish the work before the dialog is there to be pressed.
void setProgressShowDelay(int ms);

} // namespace nalu
