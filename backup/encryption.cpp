#include "backup/encryption.h"
#include "core/folderswap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gpgme.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {

namespace {

// The engine's settings in our private home: AES-256 for the data, the
// strongest key derivation OpenPGP has (iterated and salted S2K over SHA-512,
// at its largest count), no compression (a zip of photos does not shrink),
// and nothing random kept between runs.
const char *const kGpgConf = "no-greeting\n"
                             "no-permission-warning\n"
                             "cipher-algo AES256\n"
                             "s2k-cipher-algo AES256\n"
                             "s2k-digest-algo SHA512\n"
                             "s2k-mode 3\n"
                             "s2k-count 65011712\n"
                             "compress-algo none\n"
                             "no-random-seed-file\n";
const char *const kAgentConf = "allow-loopback-pinentry\n";

const char *const kEncryptedSuffix = ".zip.gpg";
const char *const kIoBufferSize = "1048576";

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString gpgText(gpgme_error_t err)
{
    return QString::fromUtf8(gpgme_strerror(err));
}

bool writeFile(const QString &path, const char *text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == qint64(std::strlen(text));
}

// A GnuPG home of our own for one run, so the user's keyrings and settings
// are neither read nor changed; its agent is stopped and the folder removed
// at the end.
class PrivateHome {
public:
    PrivateHome()
        : m_dir(QDir::tempPath() + QStringLiteral("/nalu-gpg-XXXXXX"))
    {
        m_ok = m_dir.isValid() && writeFile(m_dir.filePath(QStringLiteral("gpg.conf")), kGpgConf)
            && writeFile(m_dir.filePath(QStringLiteral("gpg-agent.conf")), kAgentConf);
    }
    ~PrivateHome()
    {
        if (!m_dir.isValid())
            return;
        const char *gpgconf = gpgme_get_dirinfo("gpgconf-name");
        if (gpgconf)
            QProcess::execute(QString::fromLocal8Bit(gpgconf),
                              {QStringLiteral("--homedir"), m_dir.path(), QStringLiteral("--kill"),
                               QStringLiteral("gpg-agent")});
    }
    bool ok() const { return m_ok; }
    QByteArray path() const { return native(m_dir.path()); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

struct Asked {
    const QByteArray *passphrase = nullptr;
    int times = 0;
    bool refusedOnce = false;
};

gpgme_error_t answerPassphrase(void *hook, const char *, const char *, int previousWasBad, int fd)
{
    auto *asked = static_cast<Asked *>(hook);
    ++asked->times;
    if (previousWasBad) {
        asked->refusedOnce = true;
        return gpgme_error(GPG_ERR_BAD_PASSPHRASE);
    }
    const QByteArray &p = *asked->passphrase;
    if (gpgme_io_writen(fd, p.constData(), size_t(p.size())) != 0 || gpgme_io_writen(fd, "\n", 1) != 0)
        return gpgme_error_from_errno(errno);
    return 0;
}

// The input read in pieces, with progress and Anuluj.
struct Source {
    int fd = -1;
    qint64 done = 0;
    qint64 total = 0;
    const Control *control = nullptr;
};

ssize_t readSource(void *handle, void *buffer, size_t size)
{
    auto *s = static_cast<Source *>(handle);
    if (s->control->cancel && s->control->cancel->load()) {
        errno = ECANCELED;
        return -1;
    }
    ssize_t n;
    do
        n = ::read(s->fd, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        s->done += n;
        if (s->control->progress)
            s->control->progress(s->done, s->total);
    }
    return n;
}

class Context {
public:
    explicit Context(const PrivateHome &home, Asked &asked)
    {
        static std::once_flag init;
        std::call_once(init, [] { gpgme_check_version(nullptr); });
        m_err = gpgme_new(&m_ctx);
        if (m_err)
            return;
        m_err = gpgme_ctx_set_engine_info(m_ctx, GPGME_PROTOCOL_OpenPGP, nullptr, home.path().constData());
        if (!m_err)
            m_err = gpgme_set_protocol(m_ctx, GPGME_PROTOCOL_OpenPGP);
        if (!m_err)
            m_err = gpgme_set_pinentry_mode(m_ctx, GPGME_PINENTRY_MODE_LOOPBACK);
        // The agent keeps no passphrase after the run.
        if (!m_err)
            m_err = gpgme_set_ctx_flag(m_ctx, "no-symkey-cache", "1");
        gpgme_set_armor(m_ctx, 0);
        gpgme_set_passphrase_cb(m_ctx, answerPassphrase, &asked);
    }
    ~Context()
    {
        if (m_ctx)
            gpgme_release(m_ctx);
    }
    gpgme_ctx_t get() const { return m_ctx; }
    gpgme_error_t error() const { return m_err; }

private:
    gpgme_ctx_t m_ctx = nullptr;
    gpgme_error_t m_err = 0;
};

class Data {
public:
    ~Data()
    {
        if (m_data)
            gpgme_data_release(m_data);
    }
    gpgme_data_t *out() { return &m_data; }
    gpgme_data_t get() const { return m_data; }

private:
    gpgme_data_t m_data = nullptr;
};

class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { close(); }
    int get() const { return m_fd; }
    int close()
    {
        int rc = 0;
        if (m_fd >= 0)
            rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

void syncFolderOf(const QString &path)
{
    const int fd = ::open(native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Runs one encryption or decryption from inPath into outPath (created).
enum class Direction { Encrypt,
                       Decrypt };

CryptoResult run(Direction direction, const QString &inPath, const QString &outPath, const QByteArray &passphrase,
                 const Control &control)
{
    CryptoResult result;
    PrivateHome home;
    if (!home.ok()) {
        result.error = QStringLiteral("Nie można przygotować folderu roboczego szyfrowania.");
        return result;
    }
    Asked asked;
    asked.passphrase = &passphrase;
    Context ctx(home, asked);
    if (ctx.error()) {
        result.error = QStringLiteral("Nie można uruchomić szyfrowania (GnuPG): %1").arg(gpgText(ctx.error()));
        return result;
    }
    Fd in(::open(native(inPath).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        result.error = QStringLiteral("Nie można otworzyć pliku %1: %2").arg(inPath, systemText(errno));
        return result;
    }
    struct stat st;
    Source source;
    source.fd = in.get();
    source.total = ::fstat(in.get(), &st) == 0 ? qint64(st.st_size) : 0;
    source.control = &control;
    Fd out(::open(native(outPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        result.error = QStringLiteral("Nie można utworzyć pliku %1: %2").arg(outPath, systemText(errno));
        return result;
    }
    const auto failed = [&](const QString &text) {
        out.close();
        QFile::remove(outPath);
        result.ok = false;
        result.error = text;
        return result;
    };
    gpgme_data_cbs cbs{readSource, nullptr, nullptr, nullptr};
    Data plainIn;
    Data sink;
    gpgme_error_t err = gpgme_data_new_from_cbs(plainIn.out(), &cbs, &source);
    if (!err)
        err = gpgme_data_new_from_fd(sink.out(), out.get());
    // The library moves the bytes to and from the engine in pieces of 4 KiB
    // unless told otherwise: larger pieces cost far fewer system calls.
    if (!err)
        err = gpgme_data_set_flag(plainIn.get(), "io-buffer-size", kIoBufferSize);
    if (!err)
        err = gpgme_data_set_flag(sink.get(), "io-buffer-size", kIoBufferSize);
    if (!err) {
        if (direction == Direction::Encrypt)
            err = gpgme_op_encrypt(ctx.get(), nullptr,
                                   gpgme_encrypt_flags_t(GPGME_ENCRYPT_SYMMETRIC | GPGME_ENCRYPT_NO_COMPRESS),
                                   plainIn.get(), sink.get());
        else
            err = gpgme_op_decrypt(ctx.get(), plainIn.get(), sink.get());
    }
    if (control.cancel && control.cancel->load()) {
        result.cancelled = true;
        return failed(QStringLiteral("Przerwano."));
    }
    if (direction == Direction::Decrypt && !err) {
        // A message without integrity protection could have been altered
        // unnoticed: it is refused like a damaged one.
        const gpgme_decrypt_result_t info = gpgme_op_decrypt_result(ctx.get());
        if (info && info->legacy_cipher_nomdc)
            return failed(QStringLiteral("Kopia nie ma ochrony przed zmianami, więc nie można jej zaufać."));
    }
    if (err) {
        const gpgme_err_code_t code = gpgme_err_code(err);
        if (direction == Direction::Decrypt
            && (code == GPG_ERR_BAD_PASSPHRASE || code == GPG_ERR_BAD_KEY || asked.refusedOnce)) {
            result.wrongPassphrase = true;
            return failed(QStringLiteral("Hasło jest błędne."));
        }
        if (direction == Direction::Decrypt)
            return failed(QStringLiteral("Kopii nie da się odszyfrować: plik jest uszkodzony, niepełny lub "
                                         "został zmieniony (%1).")
                              .arg(gpgText(err)));
        return failed(QStringLiteral("Nie udało się zaszyfrować kopii: %1").arg(gpgText(err)));
    }
    if (::fsync(out.get()) != 0)
        return failed(QStringLiteral("Nie udało się zapisać pliku %1: %2").arg(outPath, systemText(errno)));
    if (out.close() != 0)
        return failed(QStringLiteral("Nie udało się zapisać pliku %1: %2").arg(outPath, systemText(errno)));
    result.ok = true;
    return result;
}

bool startsWith(const QByteArray &head, const char *magic)
{
    return head.startsWith(QByteArray(magic));
}

} // namespace

QString encryptedSuffix()
{
    return QString::fromLatin1(kEncryptedSuffix);
}

CopyKind copyKind(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return CopyKind::Unknown;
    const QByteArray head = f.read(64);
    if (startsWith(head, "PK\x03\x04") || startsWith(head, "PK\x05\x06"))
        return CopyKind::Plain;
    if (startsWith(head, "-----BEGIN PGP MESSAGE-----"))
        return CopyKind::Encrypted;
    if (head.isEmpty())
        return CopyKind::Unknown;
    // An OpenPGP message encrypted with a passphrase opens with its
    // symmetric-key packet (tag 3), in the old or the new packet format.
    const auto first = quint8(head.at(0));
    if ((first & 0xFC) == 0x8C || first == 0xC3)
        return CopyKind::Encrypted;
    return CopyKind::Unknown;
}

PassphraseVerdict judgePassphrase(const QString &passphrase)
{
    if (passphrase.size() < kMinPassphraseLength)
        return PassphraseVerdict::TooShort;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (digits.match(passphrase).hasMatch())
        return PassphraseVerdict::AllDigits;
    // One word, perhaps capitalised and with a few digits or signs stuck on
    // its end ("Rowerowanie2024!"): what guessing tries first.
    static const QRegularExpression word(QStringLiteral("^\\p{L}+[0-9\\p{P}\\p{S}]{0,6}$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    if (word.match(passphrase).hasMatch())
        return PassphraseVerdict::SingleWord;
    return PassphraseVerdict::Good;
}

CryptoResult encryptFile(const QString &plainPath, const QString &targetPath, const QByteArray &passphrase,
                         const Control &control)
{
    const QString part = targetPath + QStringLiteral(".part");
    QFile::remove(part);
    CryptoResult result = run(Direction::Encrypt, plainPath, part, passphrase, control);
    if (!result.ok)
        return result;
    if (::rename(native(part).constData(), native(targetPath).constData()) != 0) {
        result.ok = false;
        result.error = QStringLiteral("Nie można nadać kopii nazwy %1: %2").arg(targetPath, systemText(errno));
        QFile::remove(part);
        return result;
    }
    syncFolderOf(targetPath);
    return result;
}

CryptoResult decryptFile(const QString &encryptedPath, const QString &plainPath, const QByteArray &passphrase,
                         const Control &control)
{
    return run(Direction::Decrypt, encryptedPath, plainPath, passphrase, control);
}

BackupResult createEncryptedBackup(const QString &dataDir, const QString &archivePath, const QByteArray &passphrase,
                                   const Control &control)
{
    BackupResult result;
    QTemporaryDir work(QFileInfo(dataDir).absolutePath() + QLatin1Char('/') + nalu::encryptionWorkPrefix()
                       + QStringLiteral("XXXXXX"));
    if (!work.isValid()) {
        result.error = QStringLiteral("Nie można utworzyć folderu roboczego obok %1.").arg(dataDir);
        return result;
    }
    const QString plain = work.filePath(QStringLiteral("kopia.zip"));
    result = createBackup(dataDir, plain, control);
    if (!result.ok)
        return result;
    if (control.phaseDone)
        control.phaseDone("plain");
    const CryptoResult sealed = encryptFile(plain, archivePath, passphrase, control);
    QFile::remove(plain);
    if (!sealed.ok) {
        result.ok = false;
        result.cancelled = sealed.cancelled;
        result.error = sealed.error;
        return result;
    }
    if (control.phaseDone)
        control.phaseDone("encrypt");
    return result;
}

CheckedCopy unpackEncrypted(const QString &archivePath, const QString &dataDir, const QByteArray &passphrase,
                            bool *wrongPassphrase, const Control &control)
{
    CheckedCopy copy;
    if (wrongPassphrase)
        *wrongPassphrase = false;
    if (copyKind(archivePath) != CopyKind::Encrypted) {
        copy.error = QStringLiteral("Plik %1 nie jest zaszyfrowaną kopią zapasową.").arg(archivePath);
        return copy;
    }
    QTemporaryDir work(QFileInfo(dataDir).absolutePath() + QLatin1Char('/') + nalu::decryptionWorkPrefix()
                       + QStringLiteral("XXXXXX"));
    if (!work.isValid()) {
        copy.error = QStringLiteral("Nie można utworzyć folderu roboczego obok %1.").arg(dataDir);
        return copy;
    }
    const QString plain = work.filePath(QStringLiteral("kopia.zip"));
    const CryptoResult opened = decryptFile(archivePath, plain, passphrase, control);
    if (!opened.ok) {
        copy.cancelled = opened.cancelled;
        copy.error = opened.error;
        if (wrongPassphrase)
            *wrongPassphrase = opened.wrongPassphrase;
        return copy;
    }
    if (control.phaseDone)
        control.phaseDone("decrypt");
    copy = unpackAndCheck(plain, dataDir, control);
    QFile::remove(plain);
    return copy;
}

void forget(QByteArray &passphrase)
{
    if (!passphrase.isEmpty())
        OPENSSL_cleanse(passphrase.data(), size_t(passphrase.size()));
    passphrase.clear();
}

} // namespace backup
