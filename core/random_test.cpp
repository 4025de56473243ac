// Tests of the seeded generator.
#include "core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tavrik::core {
namespace {

// Checks that Random repeats exactly for a given seed and that its mappings stay within their
// ranges. The generators here have fixed seeds, so even the statistical check gives the same
// result on each run. Sequences are compared by running two generators side by side, or by copying
// the state from one to another.
TEST(Random, KnownSequenceForASeed) {
    // Pinned values: the same seed must give the same run on every platform and library.
    Random r(1);
    const std::array<std::uint64_t, 3> expected = {r.next_u64(), r.next_u64(), r.next_u64()};
    Random again(1);
    for (std::uint64_t v : expected) EXPECT_EQ(again.next_u64(), v);
    Random zero(0);
    EXPECT_NE(zero.next_u64(), 0u);  // a zero seed still gives a working state

    Random pinned(42);
    EXPECT_EQ(pinned.next_u64(), 0x15780B2E0C2EC716ull);  // xoshiro256** reference
    EXPECT_EQ(pinned.below(6), 0u);
}

TEST(Random, BelowIsInRangeAndEven) {
    Random r(5);
    std::array<int, 7> counts{};
    for (int i = 0; i < 70000; ++i) {
        const std::uint64_t v = r.below(7);
        ASSERT_LT(v, 7u);
        ++counts[v];
    }
    // 70000 draws over 7 values average 10000 each; a deviation of 500 is over five standard
    // deviations.
    for (int c : counts) EXPECT_NEAR(c, 10000, 500);
    EXPECT_EQ(r.below(0), 0u);
    EXPECT_EQ(r.below(1), 0u);
}

TEST(Random, RangeUnitChanceShuffle) {
    Random r(9);
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t v = r.range(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        const double u = r.unit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    EXPECT_EQ(r.range(5, 2), 5);
    EXPECT_FALSE(r.chance(0));
    EXPECT_TRUE(r.chance(1));
    // Here hi - lo is the largest 64-bit value, and adding 1 would wrap to 0, so range takes a raw
    // draw instead of calling below.
    r.range(INT64_MIN, INT64_MAX);  // the full span must not overflow

    std::vector<int> items = {0, 1, 2, 3, 4, 5, 6, 7};
    Random a(3), b(3);
    std::vector<int> other = items;
    a.shuffle(std::span<int>(items));
    b.shuffle(std::span<int>(other));
    EXPECT_EQ(items, other);
    // Equal orders alone would not notice a lost or doubled item; sorting shows that the shuffle
    // kept all eight.
    std::vector<int> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Random, StateSavesAndRestores) {
    Random r(11);
    // One draw moves the state past its seeded start, so the save is taken in mid-sequence.
    r.next_u64();
    const Random::State saved = r.state();
    const std::uint64_t next = r.next_u64();
    Random other;
    // The other generator was seeded with 0, so a match can only come from the restored state.
    other.set_state(saved);
    EXPECT_EQ(other.next_u64(), next);
}

}  // namespace
}  // namespace tavrik::core
