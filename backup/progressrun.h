#pragma once

#include "backup/archive.h"

#include <QString>
#include <functional>

class QWidget;

namespace backup {

// How a long job shows itself: the progress dialog's text and object name,
// and whether the window's panes and menus are disabled meanwhile.
struct ProgressLook {
    QString label;
    QString objectName;
    bool lockWindow = true;
};

// Runs work on a worker thread while the window keeps painting; a progress
// dialog with Anuluj shows when it takes longer than half a second, and
// Anuluj sets the control's cancel flag.
void runWithProgress(QWidget *window, const ProgressLook &look, const std::function<void(const Control &)> &work);

template <typename Result>
Result withProgress(QWidget *window, const ProgressLook &look, const std::function<Result(const Control &)> &work)
{
    Result result;
    runWithProgress(window, look, [&](const Control &control) { result = work(control); });
    return result;
}

} // namespace backup
