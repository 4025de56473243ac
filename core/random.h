// Random: the seedable generator behind every random choice of the game and the bot.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace tavrik::core {

// xoshiro256** seeded through splitmix64, with our own unbiased range mapping, so one seed
// gives the same sequence with every compiler and standard library (the standard
// distributions differ between implementations). Not for secrets.
class Random {
public:
    using State = std::array<std::uint64_t, 4>;

    explicit Random(std::uint64_t seed = 0) { reseed(seed); }

    // Restarts the sequence; the same seed always gives the same sequence.
    void reseed(std::uint64_t seed);

    std::uint64_t next_u64();

    // Uniform in [0, bound); bound 0 gives 0.
    std::uint64_t below(std::uint64_t bound);

    // Uniform in [lo, hi], both included; hi < lo gives lo.
    std::int64_t range(std::int64_t lo, std::int64_t hi);

    // Uniform in [0, 1), 53 bits.
    double unit();

    // True with probability p (p <= 0 never, p >= 1 always).
    bool chance(double p);

    // Fisher-Yates with below(), so the order depends only on the seed.
    template <class T>
    void shuffle(std::span<T> items) {
        for (std::size_t i = items.size(); i > 1; --i) {
            std::size_t j = static_cast<std::size_t>(below(i));
            std::swap(items[i - 1], items[j]);
        }
    }

    // The whole state, to save a run and continue it later.
    State state() const { return m_s; }
    void set_state(const State& state) { m_s = state; }

    bool operator==(const Random&) const = default;

private:
    State m_s{};
};

}  // namespace tavrik::core
