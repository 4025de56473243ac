// RateLimiter: a token bucket per client address, for the endpoints that create something
// on every call (accounts, development tokens, analytics rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrik::server {

struct RateLimit {
    double burst = 0;       // calls allowed at once; 0 means no limit
    double per_second = 0;  // calls added back each second
};

class RateLimiter {
public:
    explicit RateLimiter(RateLimit limit) : m_limit(limit) {}

    // Whether one more call from `key` is allowed at `now_ms`; takes it when so.
    // Thread-safe.
    bool allow(std::string_view key, std::int64_t now_ms);
    // For a call that may wait its turn: 0 when one is allowed now (taken), else how many ms
    // until the one it is given comes (taken ahead, so the next waits longer), or -1 when that
    // would be more than `max_wait_ms` away (nothing taken). Thread-safe.
    std::int64_t wait_ms(std::string_view key, std::int64_t now_ms, std::int64_t max_wait_ms);

    std::size_t max_keys = 100000;  // addresses remembered; idle full ones go first

private:
    struct Bucket {
        double tokens;  // below 0 while calls wait for turns taken ahead
        std::int64_t at_ms;
    };
    double refilled(const Bucket& b, std::int64_t now_ms) const;
    // The bucket of `key` as it is at `now_ms`, made full when new. Under m_mutex.
    Bucket& bucket(std::string_view key, std::int64_t now_ms);

    RateLimit m_limit;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

}  // namespace tavrik::server
