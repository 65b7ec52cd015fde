#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace backup {

// Sees each piece of an entry's bytes as stored in the archive: start() is
// called with the piece, the writer takes its CRC-32 meanwhile, then finish().
// The bytes stay unchanged until finish() returns.
class PieceObserver {
public:
    virtual ~PieceObserver() = default;
    virtual void start(const char *data, size_t bytes) = 0;
    virtual void finish() = 0;
};

// Puts written bytes on the disk on a thread of its own while the writer goes
// on: each time `step` more bytes have been written it syncs the file
// (fdatasync) or its whole file system (syncfs). A single sync at the end
// would wait for every byte at once; syncing in steps lets the disk work
// while the next pieces are read and summed, and the final sync has only the
// last step left. (Starting writeback piece by piece with sync_file_range
// did worse: it blocks the writing thread whenever the disk's queue is full,
// and it does not empty the disk's own cache, which the final sync then waits
// for.)
class BackgroundSync {
public:
    enum class Kind {
        File,
        FileSystem
    };
    BackgroundSync(int fd, Kind kind, quint64 step);
    ~BackgroundSync();
    BackgroundSync(const BackgroundSync &) = delete;
    BackgroundSync &operator=(const BackgroundSync &) = delete;

    void wrote(quint64 bytes);
    // Ends the thread, after the sync in hand if any; returns the error
    // (errno) of the first sync that failed, else 0. A failed sync must fail
    // the work: the kernel reports a write error to a file once, so the
    // final sync may no longer see it.
    int stop();

private:
    void run();

    const int m_fd;
    const Kind m_kind;
    const quint64 m_step;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    quint64 m_unsynced = 0;
    bool m_quit = false;
    int m_error = 0;
    std::thread m_thread; // last: starts once the members above exist
};

// The extra field of a local header in which an archive written as a stream
// gives the entry's size, which the header's own fields leave to the data
// descriptor ("NL", 8 bytes, little-endian). Other readers skip it.
constexpr quint16 kStreamSizeExtraId = 0x4c4e;

// Gives a file opened without a name (O_TMPFILE) the name path, which must
// not exist. Returns 0, or the errno of the failure.
int linkUnnamedFile(int fd, const QString &path);

// Writes a zip archive front to back, in one pass: stored (uncompressed)
// entries whose sizes are known before their bytes come. A file's bytes are
// read once into the caller's buffer, summed there (the CRC-32 here, the
// caller's observer meanwhile) and written with one pwrite, so the sums are
// of the very bytes stored. The CRC-32 is put into the entry's local header
// once the entry ends, or, in a stream, into a data descriptor after it. ZIP64 records are written where a size, an offset or
// the number of entries outgrows the classic fields. The file is synced in
// steps while it is written (BackgroundSync) and once more at the end.
class ZipWriter {
public:
    enum class Zip64 {
        WhenNeeded,
        Always, // every entry and the end records in ZIP64 form
    };

    // Bytes written between two syncs in the background.
    static constexpr quint64 kSyncStep = quint64(128) << 20;

    explicit ZipWriter(Zip64 mode = Zip64::WhenNeeded, quint64 syncStep = kSyncStep);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Creates the file; it must not exist yet.
    bool create(const QString &path);
    // Writes the archive front to back into fd (a pipe, say), which this
    // writer then owns: nothing is ever written twice, so each entry's CRC-32
    // follows its bytes in a data descriptor (the local header still gives
    // the sizes, known in advance, so that a reader of the stream finds the
    // end of each entry). finishStream() ends it.
    bool createStream(int fd);
    // Writes the central directory and the end records and closes the stream.
    bool finishStream();
    // Creates a file without a name in folder (O_TMPFILE): a run killed
    // before syncAndLink() leaves nothing behind. False where the file system
    // cannot; create() is then the way.
    bool createUnnamed(const QString &folder);
    // Starts an entry that will hold exactly `size` bytes.
    bool beginEntry(const QString &name, quint64 size, time_t modified);
    bool write(const char *data, size_t bytes);
    // Copies up to buffer.size() bytes from the file position of `source`
    // into the entry; returns the bytes copied, 0 at the end of the file, -1
    // on failure. The buffer holds the bytes as stored; the observer sees
    // them while they are written.
    qint64 copyPiece(int source, std::vector<char> &buffer, PieceObserver &observer);
    // Ends the entry: fails if its bytes differ in number from the size given.
    bool endEntry();
    // Writes the central directory and the end records and puts the file on
    // the disk (fsync). The archive is complete only when this succeeds.
    bool finish() { return writeDirectory() && syncAndClose(); }
    // finish() in its two steps.
    bool writeDirectory();
    bool syncAndClose();
    // For a file made by createUnnamed(): puts it on the disk, gives it the
    // name path (which must not exist) and closes it.
    bool syncLinkAndClose(const QString &path);
    // Closes the file without finishing it (the caller removes it).
    void abandon();

    QString errorText() const { return m_error; }

private:
    struct Central {
        QByteArray name;
        quint64 size = 0;
        quint64 offset = 0;
        quint32 crc = 0;
        quint16 dosTime = 0;
        quint16 dosDate = 0;
        bool zip64 = false;
    };

    bool put(const char *data, size_t bytes);
    bool put(const QByteArray &bytes) { return put(bytes.constData(), size_t(bytes.size())); }
    bool failWith(const QString &text);
    quint16 flags() const;
    bool countIn(size_t bytes);

    Zip64 m_mode;
    quint64 m_syncStep;
    int m_fd = -1;
    bool m_stream = false;
    std::unique_ptr<BackgroundSync> m_sync;
    quint64 m_offset = 0;
    std::vector<Central> m_entries;
    bool m_inEntry = false;
    quint64 m_entryWritten = 0;
    quint32 m_crc = 0;
    QString m_error;
};

} // namespace backup
