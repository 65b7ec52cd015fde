/*
 * Adapts work that takes this namespace's Control to nalu::runWithProgress(): inside the callback
 * a new Control receives the shared one's cancel and progress before the work starts.
 */
#include "backup/progressrun.h"
#include "ui/progress.h"

namespace backup {

bool runWithProgress(QWidget *window, const ProgressLook &look, const std::function<void(const Control &)> &work)
{
    return nalu::runWithProgress(
        window, look.label, look.objectName,
        [&work](const nalu::WorkControl &shared) {
            Control control;
            control.cancel = shared.cancel;
            control.progress = shared.progress;
            work(control);
        },
        look.lockWindow);
}

} // namespace backup
