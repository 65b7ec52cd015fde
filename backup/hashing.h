#pragma once

#include "backup/zipwriter.h"

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

struct evp_md_ctx_st;

// The sums of a backup's files: SHA-256 through the crypto library, and a
// second thread that takes them while the calling thread moves the same bytes.
namespace backup {

// Pieces of 4 MiB: fewer hand-overs to the summing thread and fewer system
// calls than 1 MiB, measured a little faster; more gained nothing.
constexpr size_t kChunk = size_t(4) << 20;

// SHA-256 through the crypto library, which is several times faster than a
// portable implementation on large photo folders.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void add(const void *data, size_t bytes);
    // The sum in lower-case hexadecimal; the object is spent after it.
    QByteArray hex();

private:
    evp_md_ctx_st *m_ctx;
};

// Takes the SHA-256 of a piece on a second thread while the calling thread
// does the rest with the same bytes (CRC-32 and writing, or writing): with
// two cores the sum, the largest cost of a backup, then costs little time.
class SideHasher {
public:
    SideHasher();
    ~SideHasher();
    SideHasher(const SideHasher &) = delete;
    SideHasher &operator=(const SideHasher &) = delete;

    // The bytes must stay unchanged until wait() returns.
    void start(Sha256 &sha, const char *data, size_t bytes);
    void wait();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Sha256 *m_sha = nullptr;
    const char *m_data = nullptr;
    size_t m_bytes = 0;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread; // last: starts once the members above exist
};

// Feeds the pieces of an entry into its sum on the side thread, one piece
// behind: the piece handed over is summed while the caller copies the next
// one into its other buffer. The caller alternates between two buffers, and
// drain() (or the end of this object) waits for the last piece.
class HashPieces : public PieceObserver {
public:
    HashPieces(Sha256 &sha, SideHasher &hasher) : m_sha(sha), m_hasher(hasher) {}
    ~HashPieces() override { drain(); }
    HashPieces(const HashPieces &) = delete;
    HashPieces &operator=(const HashPieces &) = delete;
    void start(const char *data, size_t bytes) override;
    void finish() override {}
    void drain();

private:
    Sha256 &m_sha;
    SideHasher &m_hasher;
    bool m_aside = false;
};

} // namespace backup
