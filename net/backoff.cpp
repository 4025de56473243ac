// Exponential back-off with equal jitter from the seeded generator.
#include "net/backoff.h"

#include <algorithm>
#include <cmath>

namespace tavrik::net {

Backoff::Backoff(BackoffPolicy policy, std::uint64_t seed) : m_policy(policy), m_random(seed) {
    m_policy.initial_ms = std::max<std::int64_t>(1, m_policy.initial_ms);
    m_policy.max_ms = std::max(m_policy.initial_ms, m_policy.max_ms);
    m_policy.multiplier = std::max(1.0, m_policy.multiplier);
}

std::int64_t Backoff::next_delay_ms() {
    // Computed in floating point and clamped, so a long run of failures cannot overflow.
    double base = static_cast<double>(m_policy.initial_ms) *
                  std::pow(m_policy.multiplier, std::min(m_attempts, 62));
    auto capped = static_cast<std::int64_t>(std::min(base, static_cast<double>(m_policy.max_ms)));
    ++m_attempts;
    return m_random.range(capped / 2, capped);
}

}  // namespace tavrik::net
