// Ticker: a thread that runs one job every period until stopped, for services' sweeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tavrik::server::match {

class Ticker {
public:
    Ticker() = default;
    ~Ticker() { stop(); }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // Runs `job` now and then every `period` on a thread of its own. Not while running.
    void start(std::chrono::milliseconds period, std::function<void()> job) {
        m_stop = false;
        m_thread = std::thread([this, period, job = std::move(job)] {
            std::unique_lock lock(m_mutex);
            while (!m_stop) {
                lock.unlock();
                job();
                lock.lock();
                m_wake.wait_for(lock, period, [this] { return m_stop; });
            }
        });
    }

    // Waits for a job under way to end. Safe to call twice.
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace tavrik::server::match
