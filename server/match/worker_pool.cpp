// The matchmaker's worker threads.
#include "server/match/worker_pool.h"

namespace tavrik::server::match {

// Runs posted jobs on a fixed set of threads, at least one even when zero or fewer are asked for.
// post() and run() meet at a bounded queue guarded by the mutex, and jobs are taken oldest first.
// After stop() sets its flag, threads leave only once the queue is empty.
WorkerPool::WorkerPool(int threads, std::size_t max_queued) : m_max(max_queued) {
    for (int i = 0; i < (threads < 1 ? 1 : threads); ++i) m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    stop();
}

bool WorkerPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_jobs.size() >= m_max) return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void WorkerPool::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) {
        if (t.joinable()) t.join();
    }
    m_threads.clear();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) return;  // stopping, and everything queued has run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the mutex, so other threads can post and take jobs meanwhile.
        job();
    }
}

}  // namespace tavrik::server::match
