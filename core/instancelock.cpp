#include "core/instancelock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nalu {

namespace {

constexpr int kKnockTimeoutMs = 1000;

// The user's runtime folder ($XDG_RUNTIME_DIR, or the one Qt makes in the
// temporary folder), only when nobody else can enter it: in a shared folder
// another user could take the door's name first. Empty when there is none.
QString privateFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        return QString();
    return folder;
}

// One door per data folder, in the private folder; empty when there is none.
QString doorFor(const QString &lockPath)
{
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return QString();
    const QByteArray key = QDir::cleanPath(QFileInfo(lockPath).absoluteFilePath()).toUtf8();
    return folder + QStringLiteral("/nalu-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

// A lock file whose process is gone is taken over at once. One that cannot be
// read (a copy killed while writing it) is taken over once it is this old. A
// live copy keeps its lock however old the file: it also holds a lock on the
// open file, and a stale lock is removed only by whoever can take that one.
InstanceLock::InstanceLock(const QString &path) : m_path(path), m_file(path)
{
    m_file.setStaleLockTime(30000);
}

InstanceLock::~InstanceLock() = default;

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

bool InstanceLock::listenForSecondStart(std::function<void()> onKnock)
{
    if (!m_file.isLocked())
        return false;
    const QString name = doorFor(m_path);
    if (name.isEmpty())
        return false;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        // We hold the lock, so a socket left under this name is a killed
        // copy's.
        QLocalServer::removeServer(name);
        if (!server->listen(name))
            return false;
    }
    QLocalServer *door = server.get();
    QObject::connect(door, &QLocalServer::newConnection, door, [door, onKnock] {
        while (QLocalSocket *visitor = door->nextPendingConnection()) {
            QObject::connect(visitor, &QLocalSocket::disconnected, visitor, &QObject::deleteLater);
            const bool ours = peerIsThisUser(visitor->socketDescriptor());
            visitor->disconnectFromServer();
            if (ours && onKnock)
                onKnock();
        }
    });
    m_door = std::move(server);
    return true;
}

bool InstanceLock::knock() const
{
    const QString name = doorFor(m_path);
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kKnockTimeoutMs))
        return false;
    // Only the user's own copy is told anything.
    if (!peerIsThisUser(socket.socketDescriptor()))
        return false;
    socket.write("raise\n");
    const bool written = socket.waitForBytesWritten(kKnockTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

QString InstanceLock::doorPath() const
{
    return m_door ? m_door->fullServerName() : QString();
}

bool peerIsThisUser(qintptr socket)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

QString alreadyRunningText()
{
    return QStringLiteral("Program Nalu jest już uruchomiony.");
}

} // namespace nalu
