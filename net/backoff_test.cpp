// Reconnection delays: bounds, growth, cap, reset and determinism.
#include "net/backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrik::net {
namespace {

TEST(Backoff, DelaysLieBetweenHalfAndAllOfAGrowingCappedBase) {
    Backoff b(BackoffPolicy{100, 3000, 2.0}, 42);
    // Uncapped, the sixth base would be 100 * 2^5 = 3200, so the cap of 3000 takes over there; the
    // repeats check that it holds.
    const std::int64_t bases[] = {100, 200, 400, 800, 1600, 3000, 3000, 3000};
    for (std::int64_t base : bases) {
        std::int64_t d = b.next_delay_ms();
        EXPECT_GE(d, base / 2) << "base " << base;
        EXPECT_LE(d, base) << "base " << base;
    }
    EXPECT_EQ(b.attempts(), 8);
}

TEST(Backoff, ResetStartsFromTheInitialDelay) {
    Backoff b(BackoffPolicy{100, 3000, 2.0}, 7);
    for (int i = 0; i < 10; ++i) (void)b.next_delay_ms();
    b.reset();
    // After ten attempts the base is 3000 and its lowest draw 1500, so a delay of at most 100 can
    // only follow a reset.
    EXPECT_LE(b.next_delay_ms(), 100);
}

TEST(Backoff, ALongRunOfFailuresStaysAtTheCap) {
    Backoff b(BackoffPolicy{500, 30000, 2.0}, 1);
    for (int i = 0; i < 10000; ++i) {
        std::int64_t d = b.next_delay_ms();
        // 250 is half the initial 500, the lowest any draw can go; the loop runs far past the
        // point where the exponent stops at 62.
        ASSERT_GE(d, 250);
        ASSERT_LE(d, 30000);
    }
}

TEST(Backoff, TheSameSeedGivesTheSameDelaysAndOthersSpreadThem) {
    auto run = [](std::uint64_t seed) {
        Backoff b(BackoffPolicy{1000, 60000, 2.0}, seed);
        std::vector<std::int64_t> out;
        for (int i = 0; i < 6; ++i) out.push_back(b.next_delay_ms());
        return out;
    };
    // Each run builds its own Backoff, so equality here depends on the seed alone.
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

}  // namespace
}  // namespace tavrik::net
