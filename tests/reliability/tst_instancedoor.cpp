// The door a second start knocks on: it lives where only the user can enter,
// and only the user's own processes are heard.

#include "core/instancelock.h"
#include "tests/support/runasnobody.h"
#include "tests/support/testhome.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempHome;

namespace {

// Tests where the instance lock puts the socket that a second start connects to, and whose
// processes count as the user's own. The class below swaps XDG_RUNTIME_DIR for the length of a
// scope, so that the first test can run with a private folder, a folder of another user or no
// folder. That test takes the lock, listens, inspects the folder the socket landed in and lets a
// second lock object knock. The second test does without the lock and hands both ends of real
// local connections to peerIsThisUser, one made as the user and one as nobody.
class RuntimeDir {
public:
    explicit RuntimeDir(const QByteArray &value) : m_old(qgetenv("XDG_RUNTIME_DIR")), m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        // A null array unsets the variable, while an empty one that is not null would still set
        // it, to an empty value.
        if (value.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", value);
    }
    ~RuntimeDir()
    {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_old);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QByteArray m_old;
    // Tells a variable that was set to an empty value from one that was not set, so that the
    // destructor puts back the exact state.
    bool m_had;
};

} // namespace

class TestInstanceDoor : public QObject {
    Q_OBJECT

private slots:
    void doorIsPrivate_data()
    {
        QTest::addColumn<QString>("runtime"); // "private", "another user's", "unset"
        QTest::newRow("private runtime folder") << QStringLiteral("private");
        QTest::newRow("runtime folder of another user") << QStringLiteral("another user's");
        QTest::newRow("no runtime folder set") << QStringLiteral("unset");
    }

    void doorIsPrivate()
    {
        QFETCH(QString, runtime);
        TempHome home;
        QVERIFY(QDir().mkpath(home.dataDir()));
        const QString folder = home.path() + QStringLiteral("/run");
        QVERIFY(QDir().mkpath(folder));
        // mkpath leaves the mode to the umask; with the explicit 0700 the folder is private
        // whatever the umask is.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        if (runtime == QLatin1String("another user's")) {
            if (::geteuid() != 0)
                QSKIP("needs root to give the folder to another user");
            QVERIFY(::chown(QFile::encodeName(folder).constData(), testsupport::RunAsNobody::kNobody,
                            testsupport::RunAsNobody::kNobody)
                    == 0);
        }
        // Made before both lock objects and so destroyed after them: they see the changed variable
        // for their whole life.
        RuntimeDir env(runtime == QLatin1String("unset") ? QByteArray() : QFile::encodeName(folder));

        nalu::InstanceLock first(home.dataDir() + QStringLiteral("/nalu.lock"));
        QCOMPARE(first.take(), nalu::InstanceLock::Result::Taken);
        int knocks = 0;
        const bool listening = first.listenForSecondStart([&knocks] { ++knocks; });
        nalu::InstanceLock second(home.dataDir() + QStringLiteral("/nalu.lock"));
        QVERIFY(listening);
        const QFileInfo door(first.doorPath());
        if (runtime == QLatin1String("private"))
            QCOMPARE(door.absolutePath(), folder);
        // Never in a folder another user owns; wherever it is, the folder is
        // the user's alone.
        if (runtime == QLatin1String("another user's"))
            QVERIFY(door.absolutePath() != folder);
        // lstat does not follow a link, so a link standing in for the folder fails the S_ISDIR
        // check.
        struct stat status {};
        QVERIFY(::lstat(QFile::encodeName(door.absolutePath()).constData(), &status) == 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_uid, ::geteuid());
        // 077 keeps the bits of group and others: 0700 gives 0, while 0750 would give 050 and
        // fail.
        QCOMPARE(int(status.st_mode & 077), 0);
        QVERIFY(door.absolutePath() != QDir::tempPath());
        QVERIFY(second.knock());
        QVERIFY(testsupport::waitFor([&] { return knocks == 1; }));
    }

    // A process of another user that reaches a socket of ours is told apart.
    void peerOfAnotherUserIsNotHeard()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        QTemporaryDir open;
        // The open folder and WorldAccessOption let nobody's connection through, so the difference
        // between the two rounds comes from the peer check alone.
        QVERIFY(::chmod(QFile::encodeName(open.path()).constData(), 0777) == 0);
        QLocalServer server;
        server.setSocketOptions(QLocalServer::WorldAccessOption);
        QVERIFY(server.listen(open.path() + QStringLiteral("/door")));
        for (const bool asNobody : {false, true}) {
            QLocalSocket visitor;
            {
                // The guard is gone before the server's end is examined, and the arrival made
                // under it must still be told apart.
                std::unique_ptr<testsupport::RunAsNobody> nobody;
                if (asNobody) {
                    nobody = std::make_unique<testsupport::RunAsNobody>(open.path());
                    QVERIFY(nobody->ok());
                }
                visitor.connectToServer(server.fullServerName());
                QVERIFY(visitor.waitForConnected(2000));
            }
            QVERIFY(server.waitForNewConnection(2000));
            QLocalSocket *arrived = server.nextPendingConnection();
            QVERIFY(arrived);
            QCOMPARE(nalu::peerIsThisUser(arrived->socketDescriptor()), !asNobody);
            // And the visitor sees who listens.
            QVERIFY(nalu::peerIsThisUser(visitor.socketDescriptor()));
            delete arrived;
        }
    }
};

QTEST_MAIN(TestInstanceDoor)
#include "tst_instancedoor.moc"
