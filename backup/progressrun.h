#pragma once

#include "backup/archive.h"

#include <QString>
#include <functional>
#include <optional>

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
// Anuluj sets the control's cancel flag. Returns false when the work stopped
// on it (nalu::Cancelled); an error the work threw is thrown again here.
bool runWithProgress(QWidget *window, const ProgressLook &look, const std::function<void(const Control &)> &work);

// runWithProgress() for work that returns its result: nothing when stopped.
template <typename Result>
std::optional<Result> withProgress(QWidget *window, const ProgressLook &look,
                                   const std::function<Result(const Control &)> &work)
{
    Result result;
    if (!runWithProgress(window, look, [&](const Control &control) { result = work(control); }))
        return std::nullopt;
    return result;
}

} // namespace backup
