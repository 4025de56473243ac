// The chests: what they show and pay across the clock's edges, a clock moved backwards, the
// peg chest's threshold (pegRewardNum, reached exactly), and one payout per opening on the menu.
#include <gtest/gtest.h>

#include "core/game_types.h"
#include "rewards/chest_rules.h"
#include "rewards/chests.h"
#include "rewards/rewards_test_fixture.h"

namespace tavrik::rewards {
namespace {

using testing::MenuRun;

// Epoch milliseconds at which the chest falls due. The rule tests write every clock reading as an
// offset from it, so `k_next - 8 * 60 * k_min` is eight hours early.
constexpr std::int64_t k_next = 1'700'000'000'000;
constexpr std::int64_t k_min = 60'000;

TEST(TimeChestRules, OpensOnlyOnceTheTimeHasPassed) {
    struct Case {
        std::int64_t now;
        bool open;
        const char* txt1;
    };
    // The edge is strict: at exactly `k_next` the chest is still shut, and 1 ms later it opens.
    // The countdown drops partial minutes, so 8 h less 1 ms reads "7H, 59m", 60,001 ms reads "0H,
    // 1m" and the last second reads "0H, 0m".
    const Case cases[] = {
        {k_next - 8 * 60 * k_min, false, "Next: 8H, 0m"},
        {k_next - 8 * 60 * k_min + 1, false, "Next: 7H, 59m"},
        {k_next - k_min - 1, false, "Next: 0H, 1m"},
        {k_next - 1000, false, "Next: 0H, 0m"},
        {k_next, false, "Next: 0H, 0m"},
        {k_next + 1, true, "Open Chest"},
        {k_next + 1000, true, "Open Chest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("now - next = " + std::to_string(c.now - k_next) + " ms");
        const ChestView v = time_chest_view(c.now, k_next);
        EXPECT_EQ(v.canOpenChest, c.open);
        EXPECT_EQ(v.image, c.open ? 0 : 1);
        EXPECT_EQ(v.txt1, c.txt1);

        // A fresh profile for each case, so one payout cannot carry over into the next row's coins
        // or time.
        storage::Profile p;
        p.coin = 1000;
        p.nextRewardTime = k_next;
        const storage::Config config;
        EXPECT_EQ(open_time_chest(p, config, c.now), c.open ? 500 : 0);
        EXPECT_EQ(p.coin, c.open ? 1500 : 1000);
        // The next wait runs from the moment of opening, not from the old due time: opened 1000 ms
        // late, the chest is due 28,800,000 ms after that late moment. A refused opening must
        // leave the time untouched.
        EXPECT_EQ(p.nextRewardTime, c.open ? c.now + 8 * 3600 * 1000 : k_next);
    }
}

TEST(TimeChestRules, AClockMovedBackwardsNeverPaysEarlyOrTwice) {
    storage::Profile p;
    p.coin = 0;
    p.nextRewardTime = k_next;
    const storage::Config config;
    const std::int64_t opened = k_next + 5000;
    ASSERT_EQ(open_time_chest(p, config, opened), 500);
    // Thirty seconds after the opening 7 h 59 min 30 s remain, and the seconds are dropped.
    EXPECT_EQ(time_chest_view(opened + 30'000, p.nextRewardTime).txt1, "Next: 7H, 59m");
    // Back by a day, then by a year, then forward again to just before the new time.
    for (std::int64_t now : std::initializer_list<std::int64_t>{opened, opened - 24 * 60 * k_min,
                                                                opened - 365 * 24 * 60 * k_min,
                                                                k_next - 1, p.nextRewardTime}) {
        // Each reading is at or before the new due time, so each must be refused. The last one
        // equals it exactly, which still counts as waiting. Refusals leave `nextRewardTime` alone,
        // so the next reading is judged against the same limit.
        EXPECT_EQ(open_time_chest(p, config, now), 0) << "at " << now - opened << " ms";
    }
    EXPECT_EQ(p.coin, 500);
    // One millisecond past the due time is enough for the second payout.
    EXPECT_EQ(open_time_chest(p, config, p.nextRewardTime + 1), 500);
    EXPECT_EQ(p.coin, 1000);
}

// The chest opens once the pegs reach pegRewardNum (24 by default: six 4-peg wins land on it
// exactly) and carries at most one more opening's worth over.
TEST(PegChestRules, OpensAtPegRewardNumAndCarriesAtMostOneOpeningOver) {
    struct Case {
        std::int64_t winCounter, pegRewardNum;
        const char* txt1;
        std::int64_t paid, left;
    };
    const Case cases[] = {
        {10, 24, "10/24", 0, 10},
        {23, 24, "23/24", 0, 23},
        {24, 24, "Open Chest", 1500, 0},
        {25, 24, "Open Chest", 1500, 1},
        {30, 24, "Open Chest", 1500, 6},
        {60, 24, "Open Chest", 1500, 24},
        {12, 12, "Open Chest", 1500, 0},
        {11, 12, "11/12", 0, 11},
        {5, 0, "5/0", 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("winCounter " + std::to_string(c.winCounter) + " of " +
                     std::to_string(c.pegRewardNum));
        EXPECT_EQ(peg_chest_view(c.winCounter, c.pegRewardNum).txt1, c.txt1);
        storage::Config config;
        config.pegRewardNum = c.pegRewardNum;
        storage::Profile p;
        p.coin = 100;
        p.winCounter = c.winCounter;
        EXPECT_EQ(open_peg_chest(p, config), c.paid);
        EXPECT_EQ(p.coin, 100 + c.paid);
        EXPECT_EQ(p.winCounter, c.left);
        // What is left opens it once more at most.
        if (c.paid > 0 && peg_chest_view(p.winCounter, c.pegRewardNum).canOpenChest) {
            EXPECT_EQ(open_peg_chest(p, config), c.paid);
            EXPECT_FALSE(peg_chest_view(p.winCounter, c.pegRewardNum).canOpenChest);
        }
    }
}

// A menu whose time chest is ready, with 1000 coins, checked once.
struct ReadyTimeChest : MenuRun {
    // The profile must be filled in before the frames run, because the chest's first check reads
    // it one frame after creation. The due time lies one second in the past, so that check finds
    // the chest ready. The next check is 60 frames away, which lets a test change the clock while
    // `canOpenChest` is still 1.
    explicit ReadyTimeChest(const std::string& name) : MenuRun(testing::fresh_folder(name)) {
        state.profile.coin = 1000;
        state.profile.nextRewardTime = core::get_epoch_time(clock, 0) - 1000;
        chest = rt.create<TimeChest>(160, 569);
        frames(2);
    }
    TimeChest* chest = nullptr;
};

// The time chest on the menu, opened by a tap: coins saved and counted, the caption moved on.
TEST(TimeChest, ATapOpensItOnceAndTheCoinsAreSavedAndCounted) {
    ReadyTimeChest run("time_chest");
    TimeChest* chest = run.chest;
    ASSERT_EQ(chest->canOpenChest, 1);
    EXPECT_EQ(chest->txt1, "Open Chest");
    EXPECT_TRUE(chest->image()->jumping());

    run.tap(*chest);
    // The second tap must find the chest already shut; a second payout would show as 2000 coins
    // below.
    run.tap(*chest);
    EXPECT_EQ(run.state.profile.coin, 1500);
    EXPECT_EQ(run.stored_coin(), 1500) << "the profile is saved before the count";
    EXPECT_TRUE(run.counter()->counting());
    EXPECT_EQ(run.counter()->targetCoin, 1500);
    EXPECT_FALSE(chest->image()->jumping());
    // One second off the full eight hours turns the caption from "8H, 0m" into "7H, 59m".
    run.clock.advance_seconds(1);
    // One frame more than the 60-frame check period, so a new check is sure to have run.
    run.frames(61);
    EXPECT_EQ(chest->txt1, "Next: 7H, 59m");
    EXPECT_EQ(chest->canOpenChest, 0);
}

TEST(TimeChest, AClockMovedBackAfterTheCheckPaysNothing) {
    ReadyTimeChest run("time_chest_back");
    TimeChest* chest = run.chest;
    ASSERT_EQ(chest->canOpenChest, 1);
    // `canOpenChest` is still 1 from the earlier check, so the tap gets as far as the payout,
    // which has to compare the time again by itself.
    run.clock.advance_ms(-3600 * 1000);  // the player sets the clock back an hour
    run.tap(*chest);
    EXPECT_EQ(run.state.profile.coin, 1000);
    // Only the next periodic check corrects the caption. The chest was due 1 s before the old
    // time, so after going back an hour 59 min 59 s remain.
    run.frames(61);
    EXPECT_EQ(chest->canOpenChest, 0);
    EXPECT_EQ(chest->txt1, "Next: 0H, 59m");
}

TEST(PegChest, OpensWithItsPegsAndIsCheckedAgainAtOnce) {
    MenuRun run(testing::fresh_folder("peg_chest"));
    run.state.profile.coin = 0;
    run.state.profile.winCounter = 30;
    // Exactly pegRewardNum opens it.
    auto* exactly = run.rt.create<PegChest>(480, 769);
    run.state.profile.winCounter = 24;
    run.frames(2);
    EXPECT_EQ(exactly->canOpenChest, 1);
    EXPECT_EQ(exactly->txt1, "Open Chest");
    exactly->destroy();
    run.state.profile.winCounter = 30;
    auto* chest = run.rt.create<PegChest>(480, 569);
    run.frames(2);
    ASSERT_EQ(chest->canOpenChest, 1);
    run.tap(*chest);
    run.tap(*chest);
    EXPECT_EQ(run.state.profile.coin, 1500);
    EXPECT_EQ(run.state.profile.winCounter, 6);
    EXPECT_EQ(chest->txt1, "6/24");
    EXPECT_EQ(run.stored_coin(), 1500);
}

}  // namespace
}  // namespace tavrik::rewards
