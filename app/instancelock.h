#pragma once

#include <QLockFile>
#include <QString>

namespace nalu {

// One copy of the program at a time on one data folder: two copies would each
// show a list the other one changes behind its back. The lock is a file in the
// data folder holding the owner's process id; a file left by a copy that was
// killed is taken over.
class InstanceLock {
public:
    enum class Result { Taken, HeldByAnother, Failed };

    explicit InstanceLock(const QString &path);
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    Result take();
    bool isTaken() const { return m_file.isLocked(); }
    QString path() const { return m_path; }

private:
    QString m_path;
    QLockFile m_file;
};

QString alreadyRunningText();   // "Program Nalu jest już uruchomiony."

} // namespace nalu
