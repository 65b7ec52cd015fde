#include "app/instancelock.h"

namespace nalu {

InstanceLock::InstanceLock(const QString &path) : m_path(path), m_file(path)
{
    // A copy that runs for days keeps its lock: only a lock whose process is
    // gone counts as stale, never one that is merely old.
    m_file.setStaleLockTime(0);
}

InstanceLock::Result InstanceLock::take()
{
    if (m_file.isLocked() || m_file.tryLock(0))
        return Result::Taken;
    return m_file.error() == QLockFile::LockFailedError ? Result::HeldByAnother : Result::Failed;
}

QString alreadyRunningText()
{
    return QStringLiteral("Program Nalu jest już uruchomiony.");
}

} // namespace nalu
