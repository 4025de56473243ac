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

    std::size_t max_keys = 100000;  // addresses remembered; idle full ones go first

private:
    struct Bucket {
        double tokens;
        std::int64_t at_ms;
    };
    double refilled(const Bucket& b, std::int64_t now_ms) const;

    RateLimit m_limit;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

}  // namespace tavrik::server
