// The passphrase of automatic copies in a real desktop secret store: a
// session bus of the test's own and a GNOME Keyring daemon on it, its login
// keyring unlocked through the daemon's standard input. The program stores,
// looks up and clears the passphrase through libsecret, the window takes it
// without asking twice, the copy made at exit opens with it, and when the
// daemon is gone the program says no store answers. Skipped, saying why, where
// no bus or keyring daemon can start.
#include "app/form1.h"
#include "backup/autobackup.h"
#include "backup/encryption.h"
#include "backup/secretstore.h"
#include "tests/app/fixture.h"
#include "tests/backup/backupfixture.h"
#include "tests/backup/encryptedfixture.h"
#include "tests/support/failure.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using testsupport::ModalAnswerer;

namespace {

const QByteArray kPassphrase = QByteArrayLiteral("Żółty kajak pod wiatą, 7 wioseł");
const QByteArray kKeyringPassword = QByteArrayLiteral("hasło pęku kluczy testu");
const char *const kSecretsName = "org.freedesktop.secrets";

// A session bus that activates nothing: the secret store on it is the daemon
// the test starts, never one the bus would start from the system's files.
const char *const kBusConfig = "<busconfig>\n"
                               "  <type>session</type>\n"
                               "  <listen>unix:path=%1</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n";

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace

class TestSecretStore : public testsupport::MainWindowFixture {
    Q_OBJECT

private:
    QTemporaryDir m_keyringHome;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_skip;

    void typeAndEnter(QWidget *dialog, const char *field, const QByteArray &text)
    {
        auto *edit = dialog->findChild<QLineEdit *>(QString::fromLatin1(field));
        QVERIFY2(edit, field);
        edit->setText(QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Sets automatic copies into folder, encrypted or not, through the window;
    // passphrase empty leaves both password fields empty.
    void setAutoCopies(const QString &folder, bool encrypted, const QByteArray &passphrase)
    {
        ModalAnswerer::handle([&](QWidget *w) {
            QCOMPARE(w->objectName(), QStringLiteral("TKopieAutoForm"));
            w->findChild<QCheckBox *>(QStringLiteral("CheckWlaczone"))->setChecked(true);
            w->findChild<QLineEdit *>(QStringLiteral("EditFolder"))->setText(folder);
            w->findChild<QCheckBox *>(QStringLiteral("CheckSzyfruj"))->setChecked(encrypted);
            w->findChild<QLineEdit *>(QStringLiteral("EditHaslo2"))->setText(QString::fromUtf8(passphrase));
            typeAndEnter(w, "EditHaslo", passphrase);
        });
        // Were the store to refuse, a box would offer a plain copy or none:
        // it is read, cancelled, and the window closed, so that the test
        // fails with its text instead of waiting on it.
        QString refused;
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                refused = box->text();
                box->reject();
            } else if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && !refused.isEmpty()) {
                dialog->reject();
            }
        });
        watch.start();
        QVERIFY(triggerAction("actionAutoBackup"));
        watch.stop();
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        QVERIFY(ModalAnswerer::allDone());
    }
    // No file under the test's home or the keyring daemon's holds the
    // passphrase as it is (the keyring is written encrypted).
    void passphraseInNoFile()
    {
        for (const QString &root : {home->path(), m_keyringHome.path()}) {
            const auto files = backuptest::filesUnder(root);
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                QVERIFY2(!it.value().contains(kPassphrase), qPrintable(it.key()));
        }
    }

private slots:
    void initTestCase()
    {
        const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busDaemon.isEmpty() || keyringDaemon.isEmpty())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed: no real secret store to try");
        QVERIFY(m_keyringHome.isValid());
        const QString runtime = m_keyringHome.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString socket = m_keyringHome.filePath(QStringLiteral("bus"));
        QVERIFY(backuptest::writeFile(m_keyringHome.filePath(QStringLiteral("bus.conf")),
                                      QString::fromLatin1(kBusConfig).arg(socket).toUtf8()));

        m_bus.start(busDaemon, {QStringLiteral("--config-file=") + m_keyringHome.filePath(QStringLiteral("bus.conf")), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        QByteArray address;
        const QDeadlineTimer busDeadline(30000);
        while (!address.contains('\n') && m_bus.state() != QProcess::NotRunning && !busDeadline.hasExpired())
            if (m_bus.waitForReadyRead(1000))
                address += m_bus.readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no session bus could be started: %1")
                                 .arg(QString::fromLocal8Bit(m_bus.readAllStandardError()).trimmed())));
        // The program's libsecret connects to this bus at its first call.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_keyringHome.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_keyringHome.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(30000))
            QSKIP("gnome-keyring-daemon did not start");
        // The login keyring's password on the daemon's standard input: it
        // creates the keyring with it and unlocks it.
        m_keyring.write(kKeyringPassword);
        m_keyring.closeWriteChannel();

        QDBusConnection watch = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("watch"));
        QVERIFY2(watch.isConnected(), qPrintable(watch.lastError().message()));
        const QDeadlineTimer deadline(60000);
        while (!watch.interface()->isServiceRegistered(QString::fromLatin1(kSecretsName)) && !deadline.hasExpired()
               && m_keyring.state() == QProcess::Running)
            QTest::qWait(100);
        const bool registered = watch.interface()->isServiceRegistered(QString::fromLatin1(kSecretsName));
        QDBusConnection::disconnectFromBus(QStringLiteral("watch"));
        if (!registered)
            QSKIP(qPrintable(QStringLiteral("gnome-keyring-daemon did not take the secret store's name: %1")
                                 .arg(QString::fromLocal8Bit(m_keyring.readAllStandardError()).trimmed())));
    }
    void cleanupTestCase()
    {
        stop(m_keyring);
        stop(m_bus);
    }

    void storeLookUpAndClear()
    {
        std::optional<QByteArray> found;
        NALU_VERIFY_DONE(backup::secrets::clearAutoPassphrase());
        NALU_VERIFY_DONE(found = backup::secrets::lookupAutoPassphrase());
        QVERIFY(!found);

        NALU_VERIFY_DONE(backup::secrets::storeAutoPassphrase(kPassphrase));
        NALU_VERIFY_DONE(found = backup::secrets::lookupAutoPassphrase());
        QCOMPARE(found.value_or(QByteArray()), kPassphrase);

        // A new passphrase replaces the old one: the look-up finds one item.
        const QByteArray other = kPassphrase + QByteArrayLiteral(" i wiosło");
        NALU_VERIFY_DONE(backup::secrets::storeAutoPassphrase(other));
        NALU_VERIFY_DONE(found = backup::secrets::lookupAutoPassphrase());
        QCOMPARE(found.value_or(QByteArray()), other);

        NALU_VERIFY_DONE(backup::secrets::clearAutoPassphrase());
        NALU_VERIFY_DONE(found = backup::secrets::lookupAutoPassphrase());
        QVERIFY(!found);
    }

    void autoCopiesKeepTheirPassphraseInTheStore()
    {
        QVERIFY(seedDatabase(*home, {{"Rower", "R-1", 1}, {"Telefon", "T-2", 4}}, {}, {}));
        QVERIFY(backuptest::writeFile(home->fotoDir() + QStringLiteral("/1/a.jpg"), backuptest::bytesOf(5, 30000)));
        const QString stick = home->path() + QStringLiteral("/pendrive");
        QVERIFY(QDir().mkpath(stick));
        QVERIFY(startWindow());

        setAutoCopies(stick, true, kPassphrase);
        QVERIFY(backup::readAutoSettings(home->dataDir()).encrypted);
        std::optional<QByteArray> stored;
        NALU_VERIFY_DONE(stored = backup::secrets::lookupAutoPassphrase());
        QCOMPARE(stored.value_or(QByteArray()), kPassphrase);

        // At exit the copy is encrypted with the stored passphrase, and gpg
        // opens it with that passphrase.
        QVERIFY(form->close());
        const backuptest::Snapshot before = backuptest::snapshotOf(home->dataDir());
        QVERIFY(!before.foto.isEmpty());
        const QStringList copies = backup::autoCopies(stick);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(backup::copyKind(copies.first()), backup::CopyKind::Encrypted);
        QVERIFY2(form->statusBar()->currentMessage().contains(copies.first()),
                 qPrintable(form->statusBar()->currentMessage()));
        int exitCode = -1;
        const QByteArray plain = backuptest::gpgDecrypt(copies.first(), kPassphrase, &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY(plain.startsWith("PK"));
        backup::CheckedCopy c;
        NALU_VERIFY_DONE(c = backup::unpackEncrypted(copies.first(), home->dataDir(), kPassphrase));
        QVERIFY(backuptest::snapshotOf(c.stagingDir) == before);
        backup::discard(c.stagingDir);
        form.reset();

        // Opened again with the fields left empty, the window keeps the
        // stored passphrase and asks for none.
        QVERIFY(startWindow());
        setAutoCopies(stick, true, QByteArray());
        QVERIFY(backup::readAutoSettings(home->dataDir()).encrypted);
        NALU_VERIFY_DONE(stored = backup::secrets::lookupAutoPassphrase());
        QCOMPARE(stored.value_or(QByteArray()), kPassphrase);

        // Plain copies from now on: the store forgets the passphrase.
        setAutoCopies(stick, false, QByteArray());
        QVERIFY(!backup::readAutoSettings(home->dataDir()).encrypted);
        NALU_VERIFY_DONE(stored = backup::secrets::lookupAutoPassphrase());
        QVERIFY(!stored);
        passphraseInNoFile();
    }

    // Runs last: it stops the store.
    void storeGoneSaysSo()
    {
        stop(m_keyring);
        using backup::secrets::Unavailable;
        const std::optional<QString> lookup = testsupport::failureOf<Unavailable>([] { backup::secrets::lookupAutoPassphrase(); });
        QVERIFY(lookup && !lookup->isEmpty());
        const std::optional<QString> store = testsupport::failureOf<Unavailable>([] { backup::secrets::storeAutoPassphrase(kPassphrase); });
        QVERIFY(store && !store->isEmpty());
    }
};

QTEST_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
