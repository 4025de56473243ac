// Journal: the one writer of the cloud's SQLite file. Jobs queued by any thread are
// committed in queue order, many to a transaction (group commit), and each job's
// completion runs only once its transaction is on disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "server/sqlite.h"

namespace tavrik::server {

// One change to the stored tree. The table holds one row per leaf: its path (keys joined
// by "/", "" for a plain value at the root) and its JSON text, so a write touches only the
// rows of the subtree it replaces.
struct RowOp {
    enum Kind { put_leaf, delete_row, delete_subtree } kind = put_leaf;
    std::string path;
    std::string value;  // put_leaf: the leaf's JSON text
};

struct JournalJob {
    std::vector<RowOp> rows;
    std::function<Status(Database&)> sql;  // other tables; optional
    // Runs on the writer thread after the commit (ok) or its failure; must not block.
    std::function<void(bool ok)> done;
};

class Journal {
public:
    // Opens the file and creates the tree table. `full_sync` and `sync_floor_ms` as in
    // Database::open.
    static Result<std::unique_ptr<Journal>> open(const std::string& file, bool full_sync,
                                                 int sync_floor_ms = 0);
    ~Journal();

    // Before start(): the connection, for owners that create their tables and load rows.
    Database& database() { return m_db; }
    // SQLite's synchronous level on the connection, read back when opened (2 = FULL).
    int synchronous() const { return m_synchronous; }
    // Before start(): every stored leaf, in path order.
    Status load_tree(
        const std::function<void(const std::string& path, const std::string& value)>& row);

    // Starts the writer thread. `on_failure` runs on it when a commit fails, before that
    // batch's completions, so the owner can put its memory back to what is stored.
    void start(std::function<void()> on_failure);

    // Queues a job; completions run in queue order. A job refused because the journal is
    // not running has its completion run at once, on this thread: never call this under a
    // lock the completion may take.
    void append(JournalJob job);
    // The same for owners that need an order between their memory and the disk and so call
    // it under their own lock: a refused job comes back, for its owner to undo and complete
    // once it holds no lock.
    [[nodiscard]] std::optional<JournalJob> try_append(JournalJob job);

    // Runs `action` once everything queued before it is durable: at once on this thread
    // when nothing is pending and `inline_ok`, else on the writer thread in queue order.
    void after_durable(std::function<void(bool ok)> action, bool inline_ok = true);
    // Whether nothing is queued or being committed, without taking the lock: then whatever
    // an owner's memory showed a moment ago is durable already (every job is queued before
    // its owner lets others see its change), and a read can be answered at once.
    bool settled() const { return m_unsettled.load(std::memory_order_acquire) == 0; }

    // Whether append() takes jobs now (started and not stopping).
    bool accepting() const;

    // Takes every job and waiter still queued (from on_failure, under the owner's lock)
    // and returns their completions, which the owner runs with false once it has let go.
    std::vector<std::function<void(bool)>> take_pending();

    // Commits what is queued, then stops the writer. Later appends fail at once.
    void stop();

    std::uint64_t commits() const;

private:
    Journal() = default;
    void run();
    bool commit(std::vector<JournalJob>& batch);
    void count_locked() {
        m_unsettled.store(m_queue.size() + m_in_flight, std::memory_order_release);
    }

    struct Entry {
        JournalJob job;
        std::function<void(bool)> waiter;  // set for after_durable entries
    };

    int m_synchronous = -1;
    Database m_db;
    Statement m_put, m_delete_row, m_delete_range, m_begin, m_commit, m_rollback;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_queue;
    std::size_t m_in_flight = 0;  // entries taken by the writer, not yet completed
    // m_queue.size() + m_in_flight, set under m_mutex (count_locked) and read without it.
    std::atomic<std::size_t> m_unsettled{0};
    bool m_stopping = false;
    bool m_running = false;
    std::uint64_t m_commits = 0;
    std::function<void()> m_on_failure;
    std::thread m_thread;
};

}  // namespace tavrik::server
