// Backoff: how long to wait before the next reconnection attempt.
#pragma once

#include <cstdint>

#include "core/random.h"

namespace tavrik::net {

struct BackoffPolicy {
    std::int64_t initial_ms = 500;
    std::int64_t max_ms = 30000;
    double multiplier = 2.0;
};

// Exponential back-off with jitter. The n-th delay is drawn uniformly from
// [base/2, base] where base = min(max, initial * multiplier^n): waiting at least half the
// base keeps a dead server from being hammered, and the random half spreads the
// reconnections of many clients that lost the same server at the same moment.
//
// The jitter comes from the game's seeded generator, so a test (or a replay) with the
// same seed sees the same delays.
class Backoff {
public:
    explicit Backoff(BackoffPolicy policy = {}, std::uint64_t seed = 0x9E3779B97F4A7C15ull);

    // The delay before the next attempt; each call counts one attempt.
    std::int64_t next_delay_ms();
    // A connection worked: the next failure starts from the initial delay again.
    void reset() { m_attempts = 0; }
    int attempts() const { return m_attempts; }

private:
    BackoffPolicy m_policy;
    core::Random m_random;
    int m_attempts = 0;
};

}  // namespace tavrik::net
