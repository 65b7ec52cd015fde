#pragma once

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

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

    ~InstanceLock();

    Result take();
    QString path() const { return m_path; }

    // The holder of the lock listens on a local socket named after the lock's
    // path; a second start on the same data folder knocks on it, and the
    // holder runs onKnock (brings its window to the front). Returns false when
    // nobody can listen (the second start then only shows its message).
    bool listenForSecondStart(std::function<void()> onKnock);
    // Tells the holder that the program was started again; true when it heard.
    bool knock() const;

private:
    QString m_path;
    QLockFile m_file;
    std::unique_ptr<QLocalServer> m_door;
};

QString alreadyRunningText();   // "Program Nalu jest już uruchomiony."

} // namespace nalu
