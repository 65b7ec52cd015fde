#pragma once

#include "import/fields.h"
#include "import/rowcheck.h"
#include "import/sheetreader.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The rows of a spreadsheet read and checked on a thread of their own while
// the caller stores the ones before them. They are handed over in batches
// through a queue of a few batches: when the caller falls behind, reading
// waits, so a file of any length is read in the same memory.
namespace import {

// A data row of the file (the header and rows with nothing in a mapped cell
// left out), checked.
struct ReadRow {
    CheckedRow row;
    QStringList keys; // what it is compared by (rowKeys); empty when it has marks
};

class RowReader {
public:
    // Starts reading at once. cancel, when given, stops the reading early;
    // the caller sees the cancel itself.
    RowReader(const QString &path, const SourceOptions &options, const QVector<Field> &mapping,
              const std::atomic<bool> *cancel);
    // Stops the reading and waits for the thread.
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // The next batch of rows in the file's order, replacing *rows, and how
    // far into the file reading was at its last row; false at the end. A
    // failure of the reading (nalu::Error: the file cannot be read, bytes
    // not in the encoding) is thrown here, after the rows before it. The
    // rows *rows held go back to the reading thread, which frees them and
    // fills the room again.
    bool next(std::vector<ReadRow> *rows, double *fraction);

private:
    struct Batch {
        std::vector<ReadRow> rows;
        double fraction = 0;
    };
    void read(const QString &path, const SourceOptions &options, const QVector<Field> &mapping);
    // False when the caller has stopped taking batches; *room gets a spent
    // batch's rows (freed, their room kept) when there is one.
    bool hand(Batch &&batch, std::vector<ReadRow> *room);
    // After the last batch: frees the spent batches until the caller stops.
    void freeSpent();

    const std::atomic<bool> *m_cancel;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_batches;
    std::vector<std::vector<ReadRow>> m_spent; // handed back by the caller, to be freed here
    bool m_ended = false;                      // the reading thread has handed its last batch
    std::atomic<bool> m_stopped{false};        // the caller takes no more
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace import
