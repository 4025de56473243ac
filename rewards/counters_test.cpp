// The coin and prize counters: the values of a count frame by frame, its sound, restarts,
// and the entry mode that opens the game list.
#include <gtest/gtest.h>

#include "rewards/counters.h"
#include "rewards/rewards_test_fixture.h"

namespace tavrik::rewards {
namespace {

using testing::MenuRun;

TEST(CountedCoin, RunsFromOldToNewAndNeverPast) {
    struct Case {
        std::int64_t from, to;
        int frame;
        std::int64_t want;
    };
    // Covers both ends, a frame past the end, an empty count and a fall. The last row pins the
    // rounding: from 5 to 6, the first frame after the start already shows 6.
    const Case cases[] = {
        {1000, 1500, 0, 1000}, {1000, 1500, 50, 1500}, {1000, 1500, 80, 1500}, {0, 150, 0, 0},
        {0, 0, 25, 0},         {1500, 1200, 0, 1500},  {1500, 1200, 50, 1200}, {5, 6, 1, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(counted_coin(c.from, c.to, c.frame), c.want)
            << c.from << " -> " << c.to << " at frame " << c.frame;
    }
    for (auto [from, to] : {std::pair<std::int64_t, std::int64_t>{1000, 1500},
                            {1500, 1200},
                            {0, 7},
                            {0, 1'000'000'007}}) {
        std::int64_t last = from;
        // Frame 50 is included so that the jump to the exact target is checked for direction too.
        for (int f = 0; f <= 50; ++f) {
            const std::int64_t v = counted_coin(from, to, f);
            EXPECT_GE(v, std::min(from, to));
            EXPECT_LE(v, std::max(from, to));
            // A rise may never drop and a fall may never climb, though neighbouring frames may
            // show the same amount, as most do from 0 to 7.
            EXPECT_TRUE(to >= from ? v >= last : v <= last) << "frame " << f << " went back";
            last = v;
        }
    }
}

TEST(CoinCounter, CountsOnScreenWithTheCoinSoundOnEveryFrame) {
    MenuRun run(testing::fresh_folder("count"));
    // Set before the count, because its end shows the profile's coin.
    run.state.profile.coin = 1500;
    CoinCounter& c = *run.counter();
    c.count(1000, 1500);
    EXPECT_EQ(c.currentCoin, 1000) << "the first frame shows the old amount";
    std::vector<std::int64_t> shown{c.currentCoin};
    for (int i = 0; i < 49; ++i) {
        run.frames(1);
        shown.push_back(c.currentCoin);
    }
    for (std::int64_t v : shown) EXPECT_LE(v, 1500);
    EXPECT_TRUE(c.counting()) << "a count takes 50 frames";
    // The 50th frame only ends the count and plays nothing. The 50 sounds come from `count()`
    // itself and the 49 frames before this one.
    run.frames(1);
    EXPECT_EQ(c.currentCoin, 1500);
    EXPECT_FALSE(c.counting());
    EXPECT_EQ(run.sounds(engine::Sound::coin), 50);

    run.state.settings.sound = 0;
    c.count(1500, 1700);
    // Sixty frames outlast the count, so a sound on any of its steps would be caught.
    run.frames(60);
    EXPECT_EQ(run.sounds(engine::Sound::coin), 50) << "no sound while sound is off";
}

TEST(CoinCounter, ANewCountRestartsFromItsOwnStart) {
    MenuRun run(testing::fresh_folder("restart"));
    run.state.profile.coin = 2000;
    CoinCounter& c = *run.counter();
    c.count(1000, 1500);
    run.frames(10);
    // Interrupts the first count after 10 frames. The display must jump to 1500, not go on from
    // the amount reached.
    c.count(1500, 2000);
    EXPECT_EQ(c.currentCoin, 1500);
    // The restart gets its full 50 frames. If the first count's timer went on beside the new one,
    // two steps would run per frame and this would end early.
    run.frames(49);
    EXPECT_TRUE(c.counting());
    run.frames(1);
    EXPECT_EQ(c.currentCoin, 2000);
}

TEST(CoinCounter, EntryModeOpensTheGameListWhenTheCountEnds) {
    MenuRun run(testing::fresh_folder("entry"));
    run.state.profile.coin = 700;
    ASSERT_TRUE(count_coins(run.rt, 1000, 700, 1));
    run.frames(49);
    EXPECT_EQ(run.rt.screen(), "menu");
    // The count ends on the first of these two frames and asks for the screen there.
    run.frames(2);
    EXPECT_EQ(run.rt.screen(), "game_list");
    EXPECT_FALSE(count_coins(run.rt, 1, 2)) << "the game list has no counter";
}

TEST(PrizeCounter, CountsUpFromZeroAndALostGameShowsZeroThroughout) {
    MenuRun run(testing::fresh_folder("prize"));
    // A target of 0 still runs all 50 frames, and the upper bound below then allows no amount
    // above 0.
    for (std::int64_t target : {0, 150}) {
        auto* p = run.rt.create<PrizeCounter>(320, 600, 1);
        p->count(target);
        std::int64_t most = 0;
        for (int i = 0; i < 50; ++i) {
            // Sampled before each frame, so the amount shown right after `count()` is included.
            most = std::max(most, p->currentCoin);
            run.frames(1);
        }
        EXPECT_EQ(p->currentCoin, target);
        EXPECT_LE(most, target);
        p->destroy();
    }
}

}  // namespace
}  // namespace tavrik::rewards
