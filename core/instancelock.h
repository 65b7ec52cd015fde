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
    enum class Result {
        Taken,
        HeldByAnother,
        Failed
    };

    explicit InstanceLock(const QString &path);
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    ~InstanceLock();

    Result take();
    QString path() const { return m_path; }

    // The holder of the lock listens on a local socket named after the lock's
    // path, in the user's runtime folder (one only the user can enter); a
    // second start on the same data folder knocks on it, and the holder runs
    // onKnock (brings its window to the front) when the visitor is the same
    // user. Returns false when nobody can listen (no private folder: the
    // second start then only shows its message).
    bool listenForSecondStart(std::function<void()> onKnock);
    // Tells the holder that the program was started again; true when it
    // heard, and was the same user.
    bool knock() const;
    // Where the door listens; empty when it does not.
    QString doorPath() const;

private:
    QString m_path;
    QLockFile m_file;
    std::unique_ptr<QLocalServer> m_door;
};

// True when the process at the other end of a connected local socket runs
// as this process's user.
bool peerIsThisUser(qintptr socket);

QString alreadyRunningText(); // "Program Nalu jest już uruchomiony."

} // namespace nalu
