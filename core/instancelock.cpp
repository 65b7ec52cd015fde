#include "core/instancelock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace nalu {

namespace {

constexpr int kKnockTimeoutMs = 1000;

// One name per data folder, short enough for a socket path.
QString doorName(const QString &lockPath)
{
    const QByteArray key = QDir::cleanPath(QFileInfo(lockPath).absoluteFilePath()).toUtf8();
    return QStringLiteral("nalu-")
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
    const QString name = doorName(m_path);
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
            visitor->disconnectFromServer();
            if (onKnock)
                onKnock();
        }
    });
    m_door = std::move(server);
    return true;
}

bool InstanceLock::knock() const
{
    QLocalSocket socket;
    socket.connectToServer(doorName(m_path));
    if (!socket.waitForConnected(kKnockTimeoutMs))
        return false;
    socket.write("raise\n");
    const bool written = socket.waitForBytesWritten(kKnockTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

QString alreadyRunningText()
{
    return QStringLiteral("Program Nalu jest już uruchomiony.");
}

} // namespace nalu
