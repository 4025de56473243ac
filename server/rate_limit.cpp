// Token buckets per client address.
#include "server/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace tavrik::server {

// Keeps a count of tokens for each key and brings it up to date only when that key is asked about.
// allow and wait_ms both lock, let bucket find or create the entry and refill it, then spend a
// token if the call may go on. Time that runs backwards counts as none, and the refill stops at
// the burst. A burst of 0 or less answers before the lock is taken.
double RateLimiter::refilled(const Bucket& b, std::int64_t now_ms) const {
    const double elapsed = static_cast<double>(std::max<std::int64_t>(0, now_ms - b.at_ms));
    return std::min(m_limit.burst, b.tokens + elapsed / 1000.0 * m_limit.per_second);
}

RateLimiter::Bucket& RateLimiter::bucket(std::string_view key, std::int64_t now_ms) {
    auto it = m_buckets.find(std::string(key));
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= max_keys) {
            // Addresses whose bucket has filled up again are as good as new: forget them.
            std::erase_if(m_buckets, [&](const auto& e) {
                return refilled(e.second, now_ms) >= m_limit.burst;
            });
            // If no bucket was full enough to drop, all go, debts included, which keeps the map
            // bounded.
            if (m_buckets.size() >= max_keys) m_buckets.clear();
        }
        it = m_buckets.emplace(std::string(key), Bucket{m_limit.burst, now_ms}).first;
    }
    Bucket& b = it->second;
    b.tokens = refilled(b, now_ms);
    b.at_ms = now_ms;
    return b;
}

bool RateLimiter::allow(std::string_view key, std::int64_t now_ms) {
    if (m_limit.burst <= 0) return true;
    std::lock_guard lock(m_mutex);
    Bucket& b = bucket(key, now_ms);
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

std::int64_t RateLimiter::wait_ms(std::string_view key, std::int64_t now_ms,
                                  std::int64_t max_wait_ms) {
    if (m_limit.burst <= 0) return 0;
    std::lock_guard lock(m_mutex);
    Bucket& b = bucket(key, now_ms);
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return 0;
    }
    if (m_limit.per_second <= 0) return -1;
    // At 4 a second and -1 tokens, (1 + 1) / 4 * 1000 gives 500 ms.
    const double wait = std::ceil((1 - b.tokens) / m_limit.per_second * 1000.0);
    if (wait > static_cast<double>(max_wait_ms)) return -1;
    b.tokens -= 1;
    return static_cast<std::int64_t>(wait);
}

}  // namespace tavrik::server
