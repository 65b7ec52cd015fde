#include "app/instancelock.h"

#include <QFileInfo>

namespace nalu {

// A lock file whose process is gone is taken over at once. One that cannot be
// read (a copy killed while writing it) is taken over once it is this old. A
// live copy keeps its lock however old the file: it also holds a lock on the
// open file, and a stale lock is removed only by whoever can take that one.
InstanceLock::InstanceLock(const QString &path) : m_path(path), m_file(path)
{
    m_file.setStaleLockTime(30000);
}

InstanceLock::Result InstanceLock::take()
{
    if (m_file.isLocked() || m_file.tryLock(0))
        return Result::Taken;
    if (m_file.error() != QLockFile::LockFailedError)
        return Result::Failed;
    // Something that is no file in the lock's place is nobody's lock.
    const QFileInfo info(m_path);
    return info.isFile() && !info.isSymLink() ? Result::HeldByAnother : Result::Failed;
}

QString alreadyRunningText()
{
    return QStringLiteral("Program Nalu jest już uruchomiony.");
}

} // namespace nalu
