#pragma once

#include <QtGlobal>
#include <atomic>
#include <exception>
#include <functional>

namespace nalu {

// Thrown by long work that was asked to stop. Whatever throws it has left
// nothing behind: no output file, no part file, no record.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// What long work running off the window's thread is given: a flag it looks
// at between its steps, and where it says how far it got. Both are read and
// called from the working thread; either may be unset.
struct WorkControl {
    const std::atomic<bool> *cancel = nullptr;
    std::function<void(qint64 done, qint64 total)> progress;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    // Throws Cancelled once the flag is set.
    void stopIfCancelled() const
    {
        if (cancelled())
            throw Cancelled();
    }
    void report(qint64 done, qint64 total) const
    {
        if (progress)
            progress(done, total);
    }
};

} // namespace nalu
