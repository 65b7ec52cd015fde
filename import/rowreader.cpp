/*
 * Reads and checks rows on a second thread and passes them to the caller in batches. read drops
 * the header, checks the rows and gives full batches to hand, which waits while the queue is full;
 * next takes them from the other end and sends used rows back to be freed. m_mutex guards the
 * queue, the spent rows, the end flag and the error. One condition variable serves both sides, so
 * each wait tests its own condition.
 */
#include "import/rowreader.h"

#include <utility>

namespace import {

namespace {

// Rows in a batch, and batches read ahead of the caller at most.
constexpr size_t kBatchRows = 256;
// With 256 rows a batch, at most 4 × 256 = 1024 rows wait in the queue.
constexpr size_t kQueuedBatches = 4;

} // namespace

RowReader::RowReader(const QString &path, const SourceOptions &options, const QVector<Field> &mapping,
                     const std::atomic<bool> *cancel)
    : m_cancel(cancel)
{
    // The arguments are captured by value because the caller's references may be gone while the
    // thread runs. cancel is kept as a pointer and has to outlive the reader.
    m_thread = std::thread([this, path, options, mapping] { read(path, options, mapping); });
}

RowReader::~RowReader()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so that a thread which has tested its condition but does not sleep
        // yet cannot miss the wake-up.
        m_stopped = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RowReader::read(const QString &path, const SourceOptions &options, const QVector<Field> &mapping)
{
    std::exception_ptr error;
    try {
        std::unique_ptr<RowSource> source = openSource(path, options);
        QStringList cells;
        bool header = true;
        Batch batch;
        batch.rows.reserve(kBatchRows);
        while (source->next(&cells)) {
            if (m_stopped.load(std::memory_order_relaxed) || (m_cancel && m_cancel->load(std::memory_order_relaxed)))
                break;
            // The first row with any text is taken as the header; blank rows above it are passed
            // over.
            if (header) {
                bool any = false;
                for (const QString &c : std::as_const(cells))
                    any = any || !c.trimmed().isEmpty();
                header = !any;
                continue;
            }
            CheckedRow row = checkRow(cells, mapping, source->line());
            if (row.isEmpty)
                continue;
            ReadRow &entry = batch.rows.emplace_back();
            if (row.marks.isEmpty())
                entry.keys = rowKeys(row.fields);
            entry.row = std::move(row);
            if (batch.rows.size() >= kBatchRows) {
                batch.fraction = source->fraction();
                std::vector<ReadRow> room;
                if (!hand(std::move(batch), &room))
                    break;
                batch = Batch();
                batch.rows = std::move(room);
                // Destroys the used rows on this thread but keeps the vector's room for the next
                // batch.
                batch.rows.clear();
                batch.rows.reserve(kBatchRows);
            }
        }
        batch.fraction = source->fraction();
        if (!batch.rows.empty())
            hand(std::move(batch), nullptr);
    } catch (...) {
        // An exception leaving the thread's function would end the program, so it is kept for next
        // to throw.
        error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_error = error;
    }
    m_changed.notify_all();
    freeSpent();
}

bool RowReader::hand(Batch &&batch, std::vector<ReadRow> *room)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || m_batches.size() < kQueuedBatches; });
    if (m_stopped)
        return false;
    m_batches.push_back(std::move(batch));
    if (room && !m_spent.empty()) {
        *room = std::move(m_spent.back());
        m_spent.pop_back();
    }
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void RowReader::freeSpent()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopped || !m_spent.empty(); });
        if (m_stopped)
            return;
        std::vector<std::vector<ReadRow>> spent;
        spent.swap(m_spent);
        // The rows are freed without the lock, so the caller can go on taking batches meanwhile.
        lock.unlock();
        spent.clear();
        lock.lock();
    }
}

bool RowReader::next(std::vector<ReadRow> *rows, double *fraction)
{
    std::vector<ReadRow> spent = std::move(*rows);
    rows->clear();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (spent.capacity() > 0) {
        m_spent.push_back(std::move(spent));
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return !m_batches.empty() || m_ended; });
    if (m_batches.empty()) {
        // Looked at only when the queue is empty, so queued rows come first. The exchange makes it
        // throw once; a further call returns false.
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
        return false;
    }
    Batch batch = std::move(m_batches.front());
    m_batches.pop_front();
    lock.unlock();
    m_changed.notify_all();
    *rows = std::move(batch.rows);
    *fraction = batch.fraction;
    return true;
}

} // namespace import
