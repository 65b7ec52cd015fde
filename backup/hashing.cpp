/*
 * Computes SHA-256 sums, either in the calling thread or on one worker thread that is handed a
 * single piece at a time. HashPieces picks the way by size and first waits for the previous piece;
 * SideHasher passes a piece over under a mutex, with one condition to wake the worker and another
 * to report it done.
 */
#include "backup/hashing.h"

#include <openssl/evp.h>

namespace backup {

namespace {

// Pieces smaller than this are summed in place: handing them over would cost
// more than it saves.
constexpr size_t kSideHashFrom = size_t(64) << 10;

} // namespace

Sha256::Sha256() : m_ctx(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_ctx);
}

void Sha256::add(const void *data, size_t bytes)
{
    EVP_DigestUpdate(m_ctx, data, bytes);
}

QByteArray Sha256::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_ctx, digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

SideHasher::SideHasher() : m_thread([this] { run(); }) {}

SideHasher::~SideHasher()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// There is room for one piece only: wait() must return before the next start().
void SideHasher::start(Sha256 &sha, const char *data, size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sha = &sha;
        m_data = data;
        m_bytes = bytes;
        m_busy = true;
    }
    m_wake.notify_all();
}

void SideHasher::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return !m_busy; });
}

void SideHasher::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_busy || m_quit; });
        // m_busy goes before m_quit, so a piece still pending at destruction is summed first.
        if (!m_busy)
            return;
        Sha256 *sha = m_sha;
        const char *data = m_data;
        const size_t bytes = m_bytes;
        lock.unlock();
        sha->add(data, bytes);
        lock.lock();
        m_busy = false;
        m_done.notify_all();
    }
}

void HashPieces::start(const char *data, size_t bytes)
{
    // Needed before a small piece too: the sum depends on the order, and two threads must not use
    // m_sha at once.
    drain();
    m_aside = bytes >= kSideHashFrom;
    if (m_aside)
        m_hasher.start(m_sha, data, bytes);
    else
        m_sha.add(data, bytes);
}

void HashPieces::drain()
{
    if (m_aside)
        m_hasher.wait();
    m_aside = false;
}

} // namespace backup
