// The group-commit writer of the cloud's SQLite file.
#include "server/journal.h"

#include <pthread.h>

#include <cstdio>

namespace tavrik::server {

// Commits queued jobs to SQLite in groups from one writer thread, and reports each outcome only
// after its transaction has ended. open() prepares the connection and statements, and start()
// launches run(), which sleeps on m_wake, takes the whole queue, passes its jobs to commit() as
// one transaction and then runs completions in queue order. Callers and the writer share m_queue
// and m_in_flight under m_mutex; count_locked() must follow each change to either, because
// settled() reads the sum without the lock. Callbacks run with m_mutex released, so they may call
// back into the journal.
Result<std::unique_ptr<Journal>> Journal::open(const std::string& file, bool full_sync,
                                               int sync_floor_ms) {
    auto db = Database::open(file, full_sync, sync_floor_ms);
    if (!db.ok()) return db.error();
    std::unique_ptr<Journal> j(new Journal());
    j->m_db = std::move(db.value());
    auto st = j->m_db.exec(
        "CREATE TABLE IF NOT EXISTS tree (path TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT "
        "ROWID");
    if (!st.ok()) return st.error();
    // What SQLite says it does, not what was asked of it, for the durability test.
    auto level = j->m_db.prepare("PRAGMA synchronous");
    if (!level.ok()) return level.error();
    j->m_synchronous = level->step() ? static_cast<int>(level->column_int(0)) : -1;
    struct Prep {
        Statement& into;
        const char* sql;
    };
    // The table must exist by now, since SQLite compiles these statements against the schema.
    Prep preps[] = {
        {j->m_put, "INSERT OR REPLACE INTO tree (path, value) VALUES (?1, ?2)"},
        {j->m_delete_row, "DELETE FROM tree WHERE path = ?1"},
        {j->m_delete_range, "DELETE FROM tree WHERE path > ?1 AND path < ?2"},
        {j->m_begin, "BEGIN IMMEDIATE"},
        {j->m_commit, "COMMIT"},
        {j->m_rollback, "ROLLBACK"},
    };
    for (auto& p : preps) {
        auto stmt = j->m_db.prepare(p.sql);
        if (!stmt.ok()) return stmt.error();
        p.into = std::move(stmt.value());
    }
    return j;
}

Journal::~Journal() {
    stop();
}

Status Journal::load_tree(const std::function<void(const std::string&, const std::string&)>& row) {
    auto stmt = m_db.prepare("SELECT path, value FROM tree ORDER BY path");
    if (!stmt.ok()) return stmt.error();
    while (stmt->step()) row(stmt->column_text(0), stmt->column_text(1));
    return stmt->status();
}

void Journal::start(std::function<void()> on_failure) {
    std::lock_guard lock(m_mutex);
    if (m_running) return;
    // Set before the thread exists, so the writer can read it without the lock.
    m_on_failure = std::move(on_failure);
    m_running = true;
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "cloud-journal");
        run();
    });
}

void Journal::append(JournalJob job) {
    // try_append() has released m_mutex by the time the refused completion runs here.
    if (auto refused = try_append(std::move(job)); refused && refused->done) refused->done(false);
}

std::optional<JournalJob> Journal::try_append(JournalJob job) {
    std::lock_guard lock(m_mutex);
    if (!m_running || m_stopping) return job;
    m_queue.push_back(Entry{std::move(job), nullptr});
    count_locked();
    m_wake.notify_one();
    return std::nullopt;
}

void Journal::after_durable(std::function<void(bool)> action, bool inline_ok) {
    if (inline_ok && settled()) return action(true);
    {
        std::unique_lock lock(m_mutex);
        // Checked again under the lock, because the writer may have finished since settled() was
        // read. With inline_ok false a running journal queues the action even when idle, so that
        // it runs on the writer thread.
        if (m_running && (!inline_ok || m_in_flight > 0 || !m_queue.empty())) {
            m_queue.push_back(Entry{JournalJob{}, std::move(action)});
            count_locked();
            m_wake.notify_one();
            return;
        }
    }
    action(true);
}

std::vector<std::function<void(bool)>> Journal::take_pending() {
    std::deque<Entry> taken;
    {
        std::lock_guard lock(m_mutex);
        taken.swap(m_queue);
        // Entries the writer has already taken still count through m_in_flight; run() completes
        // those itself.
        count_locked();
    }
    std::vector<std::function<void(bool)>> out;
    for (auto& e : taken) {
        if (e.waiter)
            out.push_back(std::move(e.waiter));
        else if (e.job.done)
            out.push_back(std::move(e.job.done));
    }
    return out;
}

void Journal::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_running) return;
        m_stopping = true;
        m_wake.notify_one();
    }
    // Joined without m_mutex, which the writer needs to drain the queue. A thread cannot join
    // itself, so stop() must not be called from a completion.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool Journal::accepting() const {
    std::lock_guard lock(m_mutex);
    return m_running && !m_stopping;
}

std::uint64_t Journal::commits() const {
    std::lock_guard lock(m_mutex);
    return m_commits;
}

bool Journal::commit(std::vector<JournalJob>& batch) {
    if (!m_begin.run().ok()) return false;
    Status st = Ok{};
    for (auto& job : batch) {
        // The first failure ends both loops and fails the whole batch, including jobs whose own
        // rows went through.
        for (const auto& op : job.rows) {
            switch (op.kind) {
                case RowOp::put_leaf:
                    st = m_put.bind(1, op.path).bind(2, op.value).run();
                    break;
                case RowOp::delete_row:
                    st = m_delete_row.bind(1, op.path).run();
                    break;
                case RowOp::delete_subtree:
                    // The empty path is the root. The range form would cover only "/" to "0" and
                    // miss a row such as "users/x", so the whole table is cleared. For "a" the
                    // range removes "a/b" but keeps "a" itself and "ab".
                    if (op.path.empty()) {
                        st = m_db.exec("DELETE FROM tree");
                    } else {
                        // Keys never contain "/", and "0" follows "/" in byte order, so the
                        // rows below P are exactly those between "P/" and "P0".
                        st = m_delete_range.bind(1, op.path + "/").bind(2, op.path + "0").run();
                    }
                    break;
            }
            if (!st.ok()) break;
        }
        // Runs inside the open transaction, after the job's rows, so it must not begin or end one
        // itself.
        if (st.ok() && job.sql) st = job.sql(m_db);
        if (!st.ok()) break;
    }
    if (st.ok()) st = m_commit.run();
    // A failed COMMIT lands here too and can leave the transaction open; without the rollback the
    // next BEGIN would fail.
    if (!st.ok()) {
        std::fprintf(stderr, "CLOUD: a commit failed, its writes are refused: %s\n",
                     st.error().message.c_str());
        (void)m_rollback.run();
        return false;
    }
    return true;
}

void Journal::run() {
    std::vector<Entry> taken;
    std::vector<JournalJob> batch;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // Stopping alone does not end the loop: what is still queued is committed first.
            if (m_queue.empty() && m_stopping) return;
            taken.assign(std::make_move_iterator(m_queue.begin()),
                         std::make_move_iterator(m_queue.end()));
            m_queue.clear();
            // Set in the same locked section that empties the queue, so settled() cannot report
            // true while this batch is uncommitted.
            m_in_flight = taken.size();
            count_locked();
        }
        // Waiters ahead of every job of this batch wait for nothing: all that was queued
        // before them is durable already (earlier batches). They run now, not after this
        // batch's commit, so a read never waits for writes queued after it.
        std::size_t first = 0;
        for (; first < taken.size() && taken[first].waiter; ++first) taken[first].waiter(true);
        // Dropped so the completion loop below does not run them twice.
        taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(first));
        batch.clear();
        // Every job gets a batch slot, even one with only a completion, so that next_job stays in
        // step. From W1, J1, W2, J2, W1 has already run, the batch is J1, J2, and completions go
        // J1, W2, J2.
        for (auto& e : taken) {
            if (!e.waiter && (!e.job.rows.empty() || e.job.sql))
                batch.push_back(std::move(e.job));
            else if (!e.waiter)
                batch.push_back(JournalJob{{}, nullptr, std::move(e.job.done)});
        }
        bool ok = true;
        bool wrote = false;
        for (const auto& j : batch) wrote = wrote || !j.rows.empty() || j.sql;
        if (wrote) {
            ok = commit(batch);
            if (ok) {
                // Counted before the completions run, so they see their own commit in commits().
                std::lock_guard lock(m_mutex);
                ++m_commits;
            }
        }
        // Called without m_mutex, which take_pending() locks.
        if (!ok && m_on_failure) m_on_failure();
        // Completions in queue order: a job's answer and events go out only now.
        std::size_t next_job = 0;
        for (auto& e : taken) {
            if (e.waiter) {
                e.waiter(ok);
            } else {
                auto& job = batch[next_job++];
                if (job.done) job.done(ok);
            }
        }
        taken.clear();
        // Cleared only after the completions, so an after_durable() call made from one of them
        // queues behind this batch.
        std::lock_guard lock(m_mutex);
        m_in_flight = 0;
        count_locked();
    }
}

}  // namespace tavrik::server
