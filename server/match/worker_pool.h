// WorkerPool: a few threads of the matchmaker's own that run queued jobs, so the blocking
// pairing steps never run on the cloud's transport threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrik::server::match {

class WorkerPool {
public:
    WorkerPool(int threads, std::size_t max_queued);
    ~WorkerPool();  // stops
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `job`; false (and nothing queued) when the queue is full or the pool stopped.
    bool post(std::function<void()> job);

    // Refuses new jobs, runs every queued one and joins the threads. Safe to call twice.
    void stop();

private:
    void run();

    std::size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace tavrik::server::match
