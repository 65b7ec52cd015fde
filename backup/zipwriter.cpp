/*
 * Writes a ZIP archive of stored entries to a named file, an unnamed file or a stream. After one
 * of the create calls, each entry goes through beginEntry(), write() or copyPiece() until the
 * announced size is reached, and endEntry(). writeDirectory() then lists the collected m_entries
 * and must precede syncAndClose() or syncLinkAndClose(); finishStream() calls it itself. Apart
 * from the CRC-32 patched into a file's local header, all bytes pass through put(), which advances
 * m_offset and reports to BackgroundSync, whose thread flushes the file as it grows.
 */
#include "backup/zipwriter.h"
#include "core/folderswap.h"

#include <QFile>

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {

namespace {

constexpr quint32 kLocalSignature = 0x04034b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kEnd64Signature = 0x06064b50;
constexpr quint32 kEnd64LocatorSignature = 0x07064b50;
constexpr quint32 kDescriptorSignature = 0x08074b50;
constexpr quint16 kVersionClassic = 20;
constexpr quint16 kVersionZip64 = 45;
constexpr quint16 kMadeOnUnix = 3 << 8;
constexpr quint16 kNameIsUtf8 = 0x0800;
constexpr quint16 kHasDescriptor = 0x0008;
constexpr quint16 kZip64ExtraId = 0x0001;
constexpr quint32 kMax32 = 0xffffffffu;
constexpr quint16 kMax16 = 0xffffu;
// Offset of the CRC-32 field within a local header.
constexpr quint64 kLocalCrcAt = 14;

// ZIP stores numbers low byte first, whatever the machine's order: le32 of 0x04034b50 gives the
// bytes 50 4b 03 04.
void le16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void le32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

void le64(QByteArray &out, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// The value 0xffffffff is itself the mark for "see the ZIP64 field", so a number equal to it can't
// be stored here either; hence >= and not >.
quint32 clamp32(quint64 v, bool forceMax)
{
    return forceMax || v >= kMax32 ? kMax32 : quint32(v);
}

// MS-DOS date and time in local time, as zip tools show them; the format
// starts in 1980.
void dosDateTime(time_t t, quint16 &date, quint16 &time)
{
    struct tm local;
    // A time that can't be converted or lies before 1980 becomes 1 January 1980, 00:00.
    if (!localtime_r(&t, &local) || local.tm_year < 80) {
        date = quint16((0 << 9) | (1 << 5) | 1);
        time = 0;
        return;
    }
    // Seven bits of year since 1980, four of month, five of day; tm_mon counts from 0. 15 March
    // 2024 gives 44 << 9 | 3 << 5 | 15 = 0x586f.
    date = quint16(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are kept in steps of two: 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 0x6daf, and
    // 13:45:31 gives the same.
    time = quint16((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

int linkUnnamedFile(int fd, const QString &path)
{
    // Naming an unnamed file through /proc needs no privilege, unlike AT_EMPTY_PATH.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW the link itself would be the
    // thing to name. An existing path is not replaced: linkat fails with EEXIST.
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_FOLLOW) != 0)
        return errno;
    return 0;
}

// A step of 0 is raised to 1, since otherwise the wait condition in run() would hold with nothing
// written and the thread would spin.
BackgroundSync::BackgroundSync(int fd, Kind kind, quint64 step)
    : m_fd(fd), m_kind(kind), m_step(std::max<quint64>(step, 1)), m_thread([this] { run(); })
{
}

BackgroundSync::~BackgroundSync()
{
    stop();
}

// Called by the writer after each write. The count changes under the mutex, and the notification
// comes after unlocking so that the woken thread doesn't run straight into a held lock.
void BackgroundSync::wrote(quint64 bytes)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unsynced += bytes;
        wake = m_unsynced >= m_step;
    }
    if (wake)
        m_wake.notify_one();
}

// Ends the thread and returns the first sync error, or 0. A second call, as from the destructor,
// finds nothing to join and returns the same value. Bytes below the step or still pending are not
// synced here, so the caller needs its own fsync.
int BackgroundSync::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the thread can't miss it between testing the condition and going
        // to sleep.
        m_quit = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    // Read without the lock: after the join no other thread writes it.
    return m_error;
}

void BackgroundSync::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_unsynced >= m_step; });
        if (m_quit)
            return;
        // Reset before the lock is released, so bytes written during the sync count towards the
        // next one. With a step of 64 and 80 bytes arriving meanwhile, the next wait returns at
        // once.
        m_unsynced = 0;
        lock.unlock();
        // The slow call runs unlocked, so wrote() isn't held up by the disk. Kind::File flushes
        // one file, the other kind the whole file system that holds m_fd.
        const int rc = m_kind == Kind::File ? ::fdatasync(m_fd) : ::syncfs(m_fd);
        const int error = rc != 0 ? errno : 0;
        lock.lock();
        if (error != 0 && m_error == 0)
            m_error = error;
    }
}

ZipWriter::ZipWriter(Zip64 mode, quint64 syncStep) : m_mode(mode), m_syncStep(syncStep) {}

ZipWriter::~ZipWriter()
{
    abandon();
}

// Used for both the local header and the central directory, so the two agree on whether a data
// descriptor follows the data.
quint16 ZipWriter::flags() const
{
    return m_stream ? quint16(kNameIsUtf8 | kHasDescriptor) : kNameIsUtf8;
}

// The first failure is kept, as later ones tend to follow from it. Returns false so that callers
// can return its result directly.
bool ZipWriter::failWith(const QString &text)
{
    if (m_error.isEmpty())
        m_error = text;
    return false;
}

bool ZipWriter::create(const QString &path)
{
    // O_EXCL makes an existing file an error instead of overwriting it.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return failWith(systemText(errno));
    m_offset = 0;
    m_entries.clear();
    m_sync = std::make_unique<BackgroundSync>(m_fd, BackgroundSync::Kind::File, m_syncStep);
    return true;
}

// Takes over fd: finishStream() or abandon() closes it. No BackgroundSync is started, and offsets
// count from 0 at this call, whatever was sent through fd before.
bool ZipWriter::createStream(int fd)
{
    m_fd = fd;
    m_stream = true;
    m_offset = 0;
    m_entries.clear();
    return m_fd >= 0 || failWith(QStringLiteral("archiwum nie jest otwarte"));
}

bool ZipWriter::finishStream()
{
    if (!writeDirectory())
        return false;
    const int fd = m_fd;
    // Cleared before closing, so that abandon() can't close the same number again, even when close
    // reports an error.
    m_fd = -1;
    if (::close(fd) != 0)
        return failWith(systemText(errno));
    return true;
}

bool ZipWriter::createUnnamed(const QString &folder)
{
    // An O_TMPFILE file has no name and disappears when closed, unless syncLinkAndClose() links it
    // first; an abandoned archive leaves nothing behind.
    m_fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return failWith(systemText(errno));
    m_offset = 0;
    m_entries.clear();
    m_sync = std::make_unique<BackgroundSync>(m_fd, BackgroundSync::Kind::File, m_syncStep);
    return true;
}

bool ZipWriter::put(const char *data, size_t bytes)
{
    if (m_fd < 0)
        return failWith(QStringLiteral("archiwum nie jest otwarte"));
    nalu::beforeFileChange("write archive");
    while (bytes > 0) {
        // A stream may not be seekable, so it gets plain write. A file is written at m_offset,
        // which leaves endEntry() free to patch an earlier place without moving the end. Short
        // writes go round the loop for the rest.
        const ssize_t n = m_stream ? ::write(m_fd, data, bytes) : ::pwrite(m_fd, data, bytes, off_t(m_offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failWith(systemText(errno));
        data += n;
        bytes -= size_t(n);
        m_offset += quint64(n);
        if (m_sync)
            m_sync->wrote(quint64(n));
    }
    return true;
}

// The size must be known beforehand: it decides on ZIP64 and goes into the header, and endEntry()
// fails when the bytes written don't match it.
bool ZipWriter::beginEntry(const QString &name, quint64 size, time_t modified)
{
    if (m_inEntry)
        return failWith(QStringLiteral("poprzedni plik archiwum nie został zamknięty"));
    Central e;
    e.name = name.toUtf8();
    if (e.name.isEmpty() || e.name.size() > kMax16)
        return failWith(QStringLiteral("niepoprawna nazwa pliku w archiwum: %1").arg(name));
    e.size = size;
    e.offset = m_offset;
    e.zip64 = m_mode == Zip64::Always || size >= kMax32;
    dosDateTime(modified, e.dosDate, e.dosTime);

    QByteArray header;
    header.reserve(30 + e.name.size() + 20);
    le32(header, kLocalSignature);
    le16(header, e.zip64 ? kVersionZip64 : kVersionClassic);
    le16(header, flags());
    le16(header, 0); // stored
    le16(header, e.dosTime);
    le16(header, e.dosDate);
    le32(header, 0); // CRC-32, filled in by endEntry (or in the data descriptor)
    // In a stream the sizes, like the CRC-32, are left to the data
    // descriptor, as readers that compare the local header with the central
    // directory want it; the size is then given in a field of our own, for a
    // reader of the stream to find the end of the entry.
    const quint64 declared = m_stream ? 0 : size;
    le32(header, clamp32(declared, e.zip64));
    le32(header, clamp32(declared, e.zip64));
    le16(header, quint16(e.name.size()));
    // Each extra field has a 4-byte head: ZIP64 takes 4 + 16 = 20 bytes and the stream size 4 + 8
    // = 12, so a ZIP64 entry in a stream announces 32. The fields appended below must add up to
    // this.
    le16(header, quint16((e.zip64 ? 20 : 0) + (m_stream ? 4 + 8 : 0)));
    header.append(e.name);
    if (e.zip64) {
        le16(header, kZip64ExtraId);
        le16(header, 16);
        le64(header, declared);
        le64(header, declared);
    }
    if (m_stream) {
        le16(header, kStreamSizeExtraId);
        le16(header, 8);
        le64(header, size);
    }
    if (!put(header))
        return false;
    // Recorded only after its header went out whole.
    m_entries.push_back(e);
    m_inEntry = true;
    m_entryWritten = 0;
    m_crc = 0;
    return true;
}

// Runs before the bytes are summed or written, so data beyond the announced size never reaches the
// archive.
bool ZipWriter::countIn(size_t bytes)
{
    if (!m_inEntry)
        return failWith(QStringLiteral("brak otwartego pliku archiwum"));
    m_entryWritten += bytes;
    if (m_entryWritten > m_entries.back().size)
        return failWith(QStringLiteral("plik %1 urósł w czasie zapisu").arg(QString::fromUtf8(m_entries.back().name)));
    return true;
}

bool ZipWriter::write(const char *data, size_t bytes)
{
    if (!countIn(bytes))
        return false;
    m_crc = libdeflate_crc32(m_crc, data, bytes);
    return put(data, bytes);
}

// Returns the bytes copied, 0 at the end of source and -1 on failure. The buffer must not be
// empty, or its zero-byte read would look like the end.
qint64 ZipWriter::copyPiece(int source, std::vector<char> &buffer, PieceObserver &observer)
{
    if (!m_inEntry) {
        failWith(QStringLiteral("brak otwartego pliku archiwum"));
        return -1;
    }
    // One read into memory and one write out of it: the bytes pass through
    // memory once, and both sums are taken there. (The kernel's own copy,
    // copy_file_range, then needs the piece read back for its sums, and
    // measured no faster in all.)
    ssize_t n;
    do
        n = ::read(source, buffer.data(), buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        failWith(systemText(errno));
        return -1;
    }
    if (n == 0)
        return 0;
    if (!countIn(size_t(n)))
        return -1;
    observer.start(buffer.data(), size_t(n));
    m_crc = libdeflate_crc32(m_crc, buffer.data(), size_t(n));
    const bool written = put(buffer.data(), size_t(n));
    // Called even when put() failed, so every start() has its finish(); between the two the buffer
    // is only read here.
    observer.finish();
    return written ? n : -1;
}

bool ZipWriter::endEntry()
{
    if (!m_inEntry)
        return failWith(QStringLiteral("brak otwartego pliku archiwum"));
    Central &e = m_entries.back();
    if (m_entryWritten != e.size)
        return failWith(QStringLiteral("plik %1 zmienił rozmiar w czasie zapisu").arg(QString::fromUtf8(e.name)));
    e.crc = m_crc;
    // What was sent can't be patched, so the CRC-32 and sizes follow the data. The sizes take 8
    // bytes each just when the local header has a ZIP64 field, which is how a reader knows their
    // width.
    if (m_stream) {
        QByteArray descriptor;
        le32(descriptor, kDescriptorSignature);
        le32(descriptor, m_crc);
        if (e.zip64) {
            le64(descriptor, e.size);
            le64(descriptor, e.size);
        } else {
            le32(descriptor, quint32(e.size));
            le32(descriptor, quint32(e.size));
        }
        m_inEntry = false;
        return put(descriptor);
    }
    QByteArray crc;
    le32(crc, m_crc);
    // Overwrites the zero left by beginEntry(): for an entry at offset 1000, bytes 1014 to 1017.
    // m_offset stays at the end of the data.
    const off_t at = off_t(e.offset + kLocalCrcAt);
    for (;;) {
        const ssize_t n = ::pwrite(m_fd, crc.constData(), 4, at);
        if (n == 4)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return failWith(n < 0 ? systemText(errno) : QStringLiteral("niepełny zapis"));
    }
    m_inEntry = false;
    return true;
}

bool ZipWriter::writeDirectory()
{
    if (m_inEntry)
        return failWith(QStringLiteral("ostatni plik archiwum nie został zamknięty"));
    const bool always = m_mode == Zip64::Always;
    const quint64 centralStart = m_offset;
    QByteArray central;
    for (const Central &e : m_entries) {
        // The ZIP64 field holds, in this order, only what the classic
        // fields cannot.
        QByteArray extra;
        const bool bigSize = e.zip64;
        // Judged apart from the size: without Zip64::Always, a small file beyond 4 GiB gets an
        // extra field of 8 bytes (offset), a 5 GiB file at offset 0 one of 16 (two sizes).
        const bool bigOffset = always || e.offset >= kMax32;
        if (bigSize) {
            le64(extra, e.size);
            le64(extra, e.size);
        }
        if (bigOffset)
            le64(extra, e.offset);
        QByteArray zip64;
        if (!extra.isEmpty()) {
            le16(zip64, kZip64ExtraId);
            le16(zip64, quint16(extra.size()));
            zip64.append(extra);
        }
        const quint16 version = e.zip64 || bigOffset ? kVersionZip64 : kVersionClassic;
        le32(central, kCentralSignature);
        le16(central, kMadeOnUnix | version);
        le16(central, version);
        le16(central, flags());
        le16(central, 0);
        le16(central, e.dosTime);
        le16(central, e.dosDate);
        le32(central, e.crc);
        le32(central, bigSize ? kMax32 : quint32(e.size));
        le32(central, bigSize ? kMax32 : quint32(e.size));
        le16(central, quint16(e.name.size()));
        le16(central, quint16(zip64.size()));
        le16(central, 0); // comment
        le16(central, 0); // disk
        le16(central, 0); // internal attributes
        // For an entry made on Unix, the upper 16 bits hold the file mode: a regular file,
        // rw-r--r--.
        le32(central, quint32(S_IFREG | 0644) << 16);
        le32(central, bigOffset ? kMax32 : quint32(e.offset));
        central.append(e.name);
        central.append(zip64);
        // Large archives: the directory goes out in pieces.
        if (central.size() >= (1 << 20)) {
            if (!put(central))
                return false;
            central.clear();
        }
    }
    if (!put(central))
        return false;
    // Taken from the offset, since central may have been emptied several times on the way.
    const quint64 centralSize = m_offset - centralStart;
    const quint64 count = m_entries.size();
    // One value too large for the classic end record is enough to call for the ZIP64 records;
    // 65535 entries already count, as that number is the mark.
    const bool end64 = always || count >= kMax16 || centralSize >= kMax32 || centralStart >= kMax32;

    QByteArray end;
    if (end64) {
        const quint64 end64At = m_offset;
        le32(end, kEnd64Signature);
        // 2 + 2 + 4 + 4 + 4 × 8 = 44: the signature and this length field are not counted.
        le64(end, 44); // the size of the rest of this record
        le16(end, kMadeOnUnix | kVersionZip64);
        le16(end, kVersionZip64);
        le32(end, 0);
        le32(end, 0);
        le64(end, count);
        le64(end, count);
        le64(end, centralSize);
        le64(end, centralStart);
        le32(end, kEnd64LocatorSignature);
        le32(end, 0);
        // Readers find the classic end record first, then the locator just before it, which leads
        // them to the ZIP64 record.
        le64(end, end64At);
        le32(end, 1);
    }
    le32(end, kEndSignature);
    le16(end, 0);
    le16(end, 0);
    le16(end, always || count >= kMax16 ? kMax16 : quint16(count));
    le16(end, always || count >= kMax16 ? kMax16 : quint16(count));
    le32(end, clamp32(centralSize, always));
    le32(end, clamp32(centralStart, always));
    le16(end, 0); // comment
    return put(end);
}

bool ZipWriter::syncAndClose()
{
    if (m_fd < 0)
        return failWith(QStringLiteral("archiwum nie jest otwarte"));
    // The thread is stopped first and its error checked by itself: Linux reports a write-back
    // failure once per open file, so the fsync below could succeed after the thread had already
    // received it.
    const int background = m_sync ? m_sync->stop() : 0;
    m_sync.reset();
    if (background != 0)
        return failWith(systemText(background));
    if (::fsync(m_fd) != 0)
        return failWith(systemText(errno));
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failWith(systemText(errno));
    return true;
}

bool ZipWriter::syncLinkAndClose(const QString &path)
{
    if (m_fd < 0)
        return failWith(QStringLiteral("archiwum nie jest otwarte"));
    const int background = m_sync ? m_sync->stop() : 0;
    m_sync.reset();
    if (background != 0)
        return failWith(systemText(background));
    if (::fsync(m_fd) != 0)
        return failWith(systemText(errno));
    // Linked only after the fsync, so the name never appears on an archive whose data isn't on
    // disk yet. The descriptor must still be open, as the link goes through it.
    const int linked = linkUnnamedFile(m_fd, path);
    if (linked != 0)
        return failWith(systemText(linked));
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failWith(systemText(errno));
    return true;
}

// Closes without syncing or writing the directory. After a successful close m_fd is -1, so the
// destructor's call then closes nothing.
void ZipWriter::abandon()
{
    // The thread may be syncing this file: it ends before the file closes.
    m_sync.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_inEntry = false;
}

} // namespace backup
