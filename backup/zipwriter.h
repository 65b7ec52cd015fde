#pragma once

#include <QByteArray>
#include <QString>
#include <ctime>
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

// Writes a zip archive front to back, in one pass: stored (uncompressed)
// entries whose sizes are known before their bytes come. A file's bytes are
// moved into the archive by the kernel (copy_file_range, as `cp` does) and
// read back from the archive for the CRC-32 and the caller's observer, so
// both are of the very bytes stored. The CRC-32 is put into the entry's local
// header once the entry ends. ZIP64 records are written where a size, an
// offset or the number of entries outgrows the classic fields.
class ZipWriter {
public:
    enum class Zip64 {
        WhenNeeded,
        Always,   // every entry and the end records in ZIP64 form
    };

    explicit ZipWriter(Zip64 mode = Zip64::WhenNeeded);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Creates the file; it must not exist yet.
    bool create(const QString &path);
    // Starts an entry that will hold exactly `size` bytes.
    bool beginEntry(const QString &name, quint64 size, time_t modified);
    bool write(const char *data, size_t bytes);
    // Copies up to buffer.size() bytes from the file position of `source`
    // into the entry; returns the bytes copied, 0 at the end of the file, -1
    // on failure. The buffer receives the bytes as stored.
    qint64 copyPiece(int source, std::vector<char> &buffer, PieceObserver &observer);
    // Ends the entry: fails if its bytes differ in number from the size given.
    bool endEntry();
    // Writes the central directory and the end records and puts the file on
    // the disk (fsync). The archive is complete only when this succeeds.
    bool finish() { return writeDirectory() && syncAndClose(); }
    // finish() in its two steps.
    bool writeDirectory();
    bool syncAndClose();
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
    bool countIn(size_t bytes);
    bool readBack(char *data, size_t bytes, quint64 at);

    Zip64 m_mode;
    int m_fd = -1;
    quint64 m_offset = 0;
    std::vector<Central> m_entries;
    bool m_kernelCopy = true;
    bool m_inEntry = false;
    quint64 m_entryWritten = 0;
    quint32 m_crc = 0;
    QString m_error;
};

} // namespace backup
