// Exponential back-off with equal jitter from a seeded splitmix64 generator.
#include "net/backoff.h"

#include <algorithm>
#include <cmath>

namespace tavrik::net {

Backoff::Backoff(BackoffPolicy policy, std::uint64_t seed) : m_policy(policy), m_state(seed) {
    m_policy.initial_ms = std::max<std::int64_t>(1, m_policy.initial_ms);
    m_policy.max_ms = std::max(m_policy.initial_ms, m_policy.max_ms);
    m_policy.multiplier = std::max(1.0, m_policy.multiplier);
}

std::uint64_t Backoff::next_random() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::int64_t Backoff::next_delay_ms() {
    // Computed in floating point and clamped, so a long run of failures cannot overflow.
    double base = static_cast<double>(m_policy.initial_ms) *
                  std::pow(m_policy.multiplier, std::min(m_attempts, 62));
    auto capped = static_cast<std::int64_t>(std::min(base, static_cast<double>(m_policy.max_ms)));
    ++m_attempts;
    std::int64_t half = capped / 2;
    std::uint64_t span = static_cast<std::uint64_t>(capped - half) + 1;
    return half + static_cast<std::int64_t>(next_random() % span);
}

}  // namespace tavrik::net
