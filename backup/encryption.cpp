#include "backup/encryption.h"
#include "backup/archivestream.h"
#include "backup/zipwriter.h"
#include "core/error.h"
#include "core/folderswap.h"
#include "core/outputtarget.h"
#include "core/workcontrol.h"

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
#include <csignal>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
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
// The library moves the bytes to and from the engine through pipes of 64 KiB
// in pieces of its io-buffer-size. Larger pieces do not help: a piece the
// pipe takes only in part has its rest moved to the buffer's front after
// every write: an encryption of 300 MB took 2.6 s of this process's time
// with pieces of 1 MiB, 1.0 s with 64 KiB (and 2.8 s against 0.9 s to decrypt).
const char *const kIoBufferSize = "65536";
// The pipe between the zip writer and the engine: 1 MiB, so that neither
// side waits on the other at every piece.
constexpr int kPipeSize = 1 << 20;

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

const char *const kHomePrefix = "nalu-gpg-";

// Stops the agent working in home and removes the folder. The agent goes a
// moment after it is told to, removing its sockets as it goes, so the
// removal is tried again for up to a second.
void removeHome(const QString &home)
{
    const char *gpgconf = gpgme_get_dirinfo("gpgconf-name");
    if (gpgconf)
        QProcess::execute(QString::fromLocal8Bit(gpgconf),
                          {QStringLiteral("--homedir"), home, QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
    for (int tries = 0; tries < 40; ++tries) {
        QDir(home).removeRecursively();
        if (!QFileInfo::exists(home))
            return;
        ::usleep(25000);
    }
}

// A GnuPG home of our own for one run, so the user's keyrings and settings
// are neither read nor changed; its agent is stopped and the folder removed
// at the end. The folder is locked (flock) while in use, so that a home a
// killed run left behind is known by its lock being free
// (removeStaleEngineHomes).
class PrivateHome {
public:
    PrivateHome()
    {
        // Another run's sweep may take the new folder for a stale one before
        // it is locked: then it is gone once the lock is had, and made anew.
        for (int tries = 0; tries < 3 && !m_ok; ++tries) {
            release();
            m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kHomePrefix)
                                                    + QStringLiteral("XXXXXX"));
            if (!m_dir->isValid())
                return;
            m_lock = ::open(native(m_dir->path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            m_ok = m_lock >= 0 && ::flock(m_lock, LOCK_EX) == 0 && ::fstat(m_lock, &st) == 0 && st.st_nlink > 0
                && writeFile(m_dir->filePath(QStringLiteral("gpg.conf")), kGpgConf)
                && writeFile(m_dir->filePath(QStringLiteral("gpg-agent.conf")), kAgentConf);
        }
    }
    ~PrivateHome() { release(); }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;
    bool ok() const { return m_ok; }
    QByteArray path() const { return native(m_dir->path()); }

private:
    void release()
    {
        if (m_dir && m_dir->isValid() && QFileInfo::exists(m_dir->path())) {
            m_dir->setAutoRemove(false);
            removeHome(m_dir->path());
        }
        m_dir.reset();
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_lock = -1;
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

// The library must be set up once before any other of its calls.
void initEngine()
{
    static std::once_flag init;
    std::call_once(init, [] { gpgme_check_version(nullptr); });
}

class Context {
public:
    explicit Context(const PrivateHome &home, Asked &asked)
    {
        initEngine();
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

// The engine's output written to a file, put on the disk in steps meanwhile.
struct FileSink {
    explicit FileSink(int out) : fd(out), sync(out, BackgroundSync::Kind::File, ZipWriter::kSyncStep) {}
    int fd;
    BackgroundSync sync;
};

ssize_t writeToFile(void *handle, const void *buffer, size_t size)
{
    auto *sink = static_cast<FileSink *>(handle);
    ssize_t n;
    do
        n = ::write(sink->fd, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n > 0)
        sink->sync.wrote(quint64(n));
    return n;
}

// The engine's output handed on as it comes.
ssize_t writeToSink(void *handle, const void *buffer, size_t size)
{
    (*static_cast<const StreamSink *>(handle))(static_cast<const char *>(buffer), size);
    return ssize_t(size);
}

// Runs one encryption or decryption from the engine's data object in to out.
enum class Direction { Encrypt,
                       Decrypt };

void runEngine(Direction direction, gpgme_data_t in, gpgme_data_t out, const QByteArray &passphrase,
               const Control &control)
{
    removeStaleEngineHomes();
    PrivateHome home;
    if (!home.ok())
        throw nalu::Error(QStringLiteral("Nie można przygotować folderu roboczego szyfrowania."));
    Asked asked;
    asked.passphrase = &passphrase;
    Context ctx(home, asked);
    if (ctx.error())
        throw nalu::Error(QStringLiteral("Nie można uruchomić szyfrowania (GnuPG): %1").arg(gpgText(ctx.error())));
    // Pieces of 4 KiB unless told otherwise; those of a pipe's size cost far
    // fewer calls and no moving (kIoBufferSize).
    gpgme_error_t err = gpgme_data_set_flag(in, "io-buffer-size", kIoBufferSize);
    if (!err)
        err = gpgme_data_set_flag(out, "io-buffer-size", kIoBufferSize);
    if (!err) {
        if (direction == Direction::Encrypt)
            err = gpgme_op_encrypt(ctx.get(), nullptr,
                                   gpgme_encrypt_flags_t(GPGME_ENCRYPT_SYMMETRIC | GPGME_ENCRYPT_NO_COMPRESS), in, out);
        else
            err = gpgme_op_decrypt(ctx.get(), in, out);
    }
    if (control.cancel && control.cancel->load())
        throw nalu::Cancelled();
    if (direction == Direction::Decrypt && !err) {
        // A message without integrity protection could have been altered
        // unnoticed: it is refused like a damaged one.
        const gpgme_decrypt_result_t info = gpgme_op_decrypt_result(ctx.get());
        if (info && info->legacy_cipher_nomdc)
            throw nalu::Error(QStringLiteral("Kopia nie ma ochrony przed zmianami, więc nie można jej zaufać."));
    }
    if (err) {
        const gpgme_err_code_t code = gpgme_err_code(err);
        if (direction == Direction::Decrypt
            && (code == GPG_ERR_BAD_PASSPHRASE || code == GPG_ERR_BAD_KEY || asked.refusedOnce))
            throw WrongPassphrase(QStringLiteral("Hasło jest błędne."));
        if (direction == Direction::Decrypt)
            throw nalu::Error(QStringLiteral("Kopii nie da się odszyfrować: plik jest uszkodzony, niepełny lub "
                                             "został zmieniony (%1).")
                                  .arg(gpgText(err)));
        throw nalu::Error(QStringLiteral("Nie udało się zaszyfrować kopii: %1").arg(gpgText(err)));
    }
}

// The input file read in pieces through Source, with progress and Anuluj.
class FileSource {
public:
    FileSource(const QString &path, const Control &control) : m_fd(::open(native(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st;
        m_source.fd = m_fd.get();
        m_source.total = m_fd.get() >= 0 && ::fstat(m_fd.get(), &st) == 0 ? qint64(st.st_size) : 0;
        m_source.control = &control;
        if (m_fd.get() >= 0)
            gpgme_data_new_from_cbs(m_data.out(), &m_callbacks, &m_source);
    }
    // Null when the file cannot be read; errno says why.
    gpgme_data_t get() const { return m_data.get(); }

private:
    Fd m_fd;
    Source m_source;
    gpgme_data_cbs m_callbacks{readSource, nullptr, nullptr, nullptr};
    Data m_data;
};

// The encrypted copy's file in its target folder: without a name (O_TMPFILE)
// until it is whole and on the disk, where the file system allows, else
// under a part name; then named, over an older copy of the same name through
// a part name, which the next backup into the folder clears should a kill
// come between the two.
class SealedFile {
public:
    explicit SealedFile(const QString &path) : m_path(path) {}
    ~SealedFile() { abandon(); }
    SealedFile(const SealedFile &) = delete;
    SealedFile &operator=(const SealedFile &) = delete;

    // Throws nalu::Error when the file cannot be made.
    void open()
    {
        const QString folder = QFileInfo(m_path).absolutePath();
        nalu::beforeFileChange("create archive");
        m_fd = ::open(native(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        m_unnamed = m_fd >= 0;
        if (!m_unnamed) {
            m_part = partPathFor(m_path);
            m_fd = ::open(native(m_part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }
        if (m_fd < 0)
            throw nalu::Error(QStringLiteral("Nie można utworzyć pliku %1: %2").arg(m_path, systemText(errno)));
    }
    int fd() const { return m_fd; }

    // Puts the file on the disk, gives it its name and closes it; on failure
    // throws nalu::Error, leaving no part of it.
    void name()
    {
        if (::fsync(m_fd) != 0)
            failed(QStringLiteral("Nie udało się zapisać pliku %1: %2").arg(m_path, systemText(errno)));
        if (m_unnamed) {
            const bool direct = !QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink();
            m_part = direct ? QString() : partPathFor(m_path);
            nalu::beforeFileChange("name archive");
            const int linked = linkUnnamedFile(m_fd, direct ? m_path : m_part);
            if (linked != 0)
                failed(QStringLiteral("Nie można nadać kopii nazwy %1: %2").arg(m_path, systemText(linked)));
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            failed(QStringLiteral("Nie udało się zapisać pliku %1: %2").arg(m_path, systemText(errno)));
        if (!m_part.isEmpty()) {
            nalu::beforeFileChange("rename archive");
            if (::rename(native(m_part).constData(), native(m_path).constData()) != 0)
                failed(QStringLiteral("Nie można nadać kopii nazwy %1: %2").arg(m_path, systemText(errno)));
            m_part.clear();
        }
        syncFolderOf(m_path);
    }

    // Closes the file; a part of it that has a name goes.
    void abandon()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_part.isEmpty())
            QFile::remove(m_part);
        m_part.clear();
    }

private:
    [[noreturn]] void failed(const QString &text)
    {
        abandon();
        throw nalu::Error(text);
    }

    QString m_path;
    QString m_part;
    int m_fd = -1;
    bool m_unnamed = false;
};

// Encrypts the engine's data in into sealed, putting it on the disk in steps.
void encryptInto(gpgme_data_t in, SealedFile &sealed, const QByteArray &passphrase, const Control &control)
{
    FileSink sink(sealed.fd());
    gpgme_data_cbs callbacks{nullptr, writeToFile, nullptr, nullptr};
    Data out;
    const gpgme_error_t err = gpgme_data_new_from_cbs(out.out(), &callbacks, &sink);
    if (err)
        throw nalu::Error(QStringLiteral("Nie można uruchomić szyfrowania (GnuPG): %1").arg(gpgText(err)));
    try {
        runEngine(Direction::Encrypt, in, out.get(), passphrase, control);
    } catch (...) {
        sink.sync.stop();
        throw;
    }
    const int background = sink.sync.stop();
    if (background != 0)
        throw nalu::Error(QStringLiteral("Nie udało się zapisać kopii: %1").arg(systemText(background)));
}

// Whether the failure caught is Anuluj.
bool isCancel(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const nalu::Cancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool startsWith(const QByteArray &head, const char *magic)
{
    return head.startsWith(QByteArray(magic));
}

} // namespace

void removeStaleEngineHomes()
{
    const QDir temp(QDir::tempPath());
    const QStringList names = temp.entryList({QLatin1String(kHomePrefix) + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString home = temp.filePath(name);
        const int fd = ::open(native(home).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        // Only this user's, and only those no run holds.
        if (::fstat(fd, &st) == 0 && st.st_uid == getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeHome(home);
        }
        ::close(fd);
    }
}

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

void encryptFile(const QString &plainPath, const QString &targetPath, const QByteArray &passphrase,
                 const Control &control)
{
    initEngine();
    FileSource in(plainPath, control);
    if (!in.get())
        throw nalu::Error(QStringLiteral("Nie można otworzyć pliku %1: %2").arg(plainPath, systemText(errno)));
    SealedFile sealed(targetPath);
    sealed.open();
    encryptInto(in.get(), sealed, passphrase, control);
    sealed.name();
}

void decryptFile(const QString &encryptedPath, const QString &plainPath, const QByteArray &passphrase,
                 const Control &control)
{
    initEngine();
    FileSource in(encryptedPath, control);
    if (!in.get())
        throw nalu::Error(QStringLiteral("Nie można otworzyć pliku %1: %2").arg(encryptedPath, systemText(errno)));
    Fd out(::open(native(plainPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        throw nalu::Error(QStringLiteral("Nie można utworzyć pliku %1: %2").arg(plainPath, systemText(errno)));
    try {
        Data sink;
        const gpgme_error_t err = gpgme_data_new_from_fd(sink.out(), out.get());
        if (err)
            throw nalu::Error(QStringLiteral("Nie można uruchomić szyfrowania (GnuPG): %1").arg(gpgText(err)));
        runEngine(Direction::Decrypt, in.get(), sink.get(), passphrase, control);
        if (::fsync(out.get()) != 0 || out.close() != 0)
            throw nalu::Error(QStringLiteral("Nie udało się zapisać pliku %1: %2").arg(plainPath, systemText(errno)));
    } catch (...) {
        out.close();
        QFile::remove(plainPath);
        throw;
    }
}

BackupResult createEncryptedBackup(const QString &dataDir, const QString &archivePath, const QByteArray &passphrase,
                                   const Control &control)
{
    initEngine();
    // Nothing of the backup may land in the data.
    const QString intoData = nalu::outputTargetProblem(archivePath, dataDir);
    if (!intoData.isEmpty())
        throw nalu::Error(intoData);
    const QString targetFolder = QFileInfo(archivePath).absolutePath();
    removeStaleParts(targetFolder);
    SealedFile sealed(archivePath);
    sealed.open();
    // The zip goes from the writer's thread through a pipe straight into the
    // engine: no plain archive is ever written anywhere.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw nalu::Error(QStringLiteral("Nie można uruchomić szyfrowania: %1").arg(systemText(errno)));
    Fd zipEnd(pipeFds[0]);
    ::fcntl(pipeFds[1], F_SETPIPE_SZ, kPipeSize);
    BackupResult made;
    std::exception_ptr writerFailure;
    std::thread writer([&] {
        // Should the engine stop reading, the next write fails (EPIPE) and
        // ends the backup instead of a signal ending the program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        try {
            made = writeBackupStream(dataDir, archivePath, pipeFds[1], control);
        } catch (...) {
            writerFailure = std::current_exception();
        }
    });
    std::exception_ptr engineFailure;
    try {
        Data zipIn;
        const gpgme_error_t err = gpgme_data_new_from_fd(zipIn.out(), zipEnd.get());
        if (err)
            throw nalu::Error(QStringLiteral("Nie można uruchomić szyfrowania (GnuPG): %1").arg(gpgText(err)));
        encryptInto(zipIn.get(), sealed, passphrase, control);
    } catch (...) {
        engineFailure = std::current_exception();
    }
    // The writer, if it is still writing, is told so by a broken pipe.
    zipEnd.close();
    writer.join();
    if (writerFailure || engineFailure) {
        sealed.abandon();
        // A writer that failed on its own (a photo changed, Anuluj) ends the
        // stream early, which the engine takes as its end; an engine that
        // failed breaks the pipe under the writer, whose error then says less.
        if (writerFailure && (isCancel(writerFailure) || !engineFailure))
            std::rethrow_exception(writerFailure);
        std::rethrow_exception(engineFailure);
    }
    if (control.phaseDone)
        control.phaseDone("encrypt");
    sealed.name();
    if (control.phaseDone)
        control.phaseDone("rename");
    return made;
}

CheckedCopy unpackEncrypted(const QString &archivePath, const QString &dataDir, const QByteArray &passphrase,
                            const Control &control)
{
    initEngine();
    if (copyKind(archivePath) != CopyKind::Encrypted)
        throw nalu::Error(QStringLiteral("Plik %1 nie jest zaszyfrowaną kopią zapasową.").arg(archivePath));
    // The decrypted bytes go straight from the engine into the unpacking:
    // the plain archive is never written anywhere.
    const qint64 size = QFileInfo(archivePath).size();
    Control unpacking = control;
    // The progress is of the encrypted file read, which the engine sets.
    unpacking.progress = nullptr;
    const StreamSource decrypt = [&](const StreamSink &sink) {
        FileSource in(archivePath, control);
        if (!in.get())
            throw nalu::Error(QStringLiteral("Nie można otworzyć pliku %1: %2").arg(archivePath, systemText(errno)));
        gpgme_data_cbs callbacks{nullptr, writeToSink, nullptr, nullptr};
        Data out;
        const gpgme_error_t err = gpgme_data_new_from_cbs(out.out(), &callbacks, const_cast<StreamSink *>(&sink));
        if (err)
            throw nalu::Error(QStringLiteral("Nie można uruchomić szyfrowania (GnuPG): %1").arg(gpgText(err)));
        runEngine(Direction::Decrypt, in.get(), out.get(), passphrase, control);
        if (control.phaseDone)
            control.phaseDone("decrypt");
    };
    return unpackStream(dataDir, size, decrypt, unpacking);
}

void forget(QByteArray &passphrase)
{
    if (!passphrase.isEmpty())
        OPENSSL_cleanse(passphrase.data(), size_t(passphrase.size()));
    passphrase.clear();
}

} // namespace backup
