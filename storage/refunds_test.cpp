// The refund of an expired challenge: paid exactly once whichever step a restart falls on.
#include "storage/refunds.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/files/temp_folder.h"
#include "storage/settings.h"
#include "storage/storage.h"

namespace tavrik::storage {
namespace {

constexpr std::int64_t k_now = 1718445600000;

// One device's files, and a "run" of the game over them: a fresh profile and game table read
// from the files, as a restart would.
class RefundTest : public ::testing::Test {
public:
    struct Run {
        Profile profile;
        GameList games;
    };

    Run start_run() {
        Run run;
        run.profile.userFile = user_file_name("me");
        run.games.gameSaveFile = game_file_name("me");
        (void)store.profiles.load_user_profile(run.profile, week_of_year(k_now), config, clock);
        store.games.load_save_game(run.games);
        return run;
    }

    // A new device: 1000 coins, a Classic game and a 4-peg Common challenge (fee 300) that
    // expired waiting.
    void SetUp() override {
        Run run = start_run();
        run.profile.coin = 1000;
        ASSERT_TRUE(store.profiles.save_user_profile(run.profile).ok());
        SavedGame classic{.id = "me1", .type = 0, .color = 5, .p1 = "me"};
        classic.gameOn = 1;
        SavedGame waiting{
            .id = "me2", .type = 1, .color = 4, .gameExpiry = k_now - 1000, .p1 = "me"};
        ASSERT_TRUE(store.games.save_game(run.games, classic, {}).ok());
        ASSERT_TRUE(store.games.save_game(run.games, waiting, {}).ok());
    }

    // What the message's dismissal does: the entry and the coins in one save.
    void dismiss(Run& run) {
        take_refund(run.profile, "me2");
        run.profile.coin += get_entry_fee(config, 1, 0);
        ASSERT_TRUE(store.profiles.save_user_profile(run.profile).ok());
    }

    files::TempFolder temp;
    files::MemoryLog log;
    files::DataFolder folder{temp.path()};
    Storage store{folder, log};
    core::FakeClock clock{k_now};
    Config config;
};

TEST_F(RefundTest, TheFeeComesBackExactlyOnceWhereverARestartFalls) {
    struct Case {
        const char* name;
        // What happened in the run that a restart then cut short.
        std::function<void(RefundTest&, Run&)> before_restart;
    };
    const Case cases[] = {
        {"nothing yet: the row is tapped after the restart", [](RefundTest&, Run&) {}},
        {"the fee owed is saved but the game not yet deleted",
         [](RefundTest& t, Run& run) {
             run.profile.refundsOwed = "1_4|me2";
             ASSERT_TRUE(t.store.profiles.save_user_profile(run.profile).ok());
         }},
        {"the game is deleted and the message still open",
         [](RefundTest& t, Run& run) {
             ASSERT_TRUE(
                 owe_refund(run.profile, t.store.profiles, run.games, t.store.games, 1, 4, "me2")
                     .ok());
         }},
        {"the message was dismissed",
         [](RefundTest& t, Run& run) {
             ASSERT_TRUE(
                 owe_refund(run.profile, t.store.profiles, run.games, t.store.games, 1, 4, "me2")
                     .ok());
             t.dismiss(run);
         }},
        {"settled once after an earlier restart, then restarted again",
         [](RefundTest& t, Run& run) {
             ASSERT_TRUE(
                 owe_refund(run.profile, t.store.profiles, run.games, t.store.games, 1, 4, "me2")
                     .ok());
             Run second = t.start_run();
             ASSERT_TRUE(settle_owed_refunds(second.profile, t.store.profiles, second.games,
                                             t.store.games, t.config, t.log)
                             .ok());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        {
            Run run = start_run();
            c.before_restart(*this, run);
        }
        // The next start settles what is owed; the player then taps whatever row is left.
        Run run = start_run();
        ASSERT_TRUE(
            settle_owed_refunds(run.profile, store.profiles, run.games, store.games, config, log)
                .ok());
        if (run.games.totalGames == 2) {
            ASSERT_TRUE(
                owe_refund(run.profile, store.profiles, run.games, store.games, 1, 4, "me2").ok());
            dismiss(run);
        }
        Run after = start_run();
        EXPECT_EQ(after.profile.coin, 1300);
        EXPECT_EQ(after.profile.refundsOwed, "");
        ASSERT_EQ(after.games.totalGames, 1);
        EXPECT_EQ(after.games.data[0].id.to_text(), "me1");
    }
}

TEST_F(RefundTest, ARowTappedAgainAfterARestartIsNotOwedTwice) {
    Run run = start_run();
    run.profile.refundsOwed = "1_4|me2";
    ASSERT_TRUE(store.profiles.save_user_profile(run.profile).ok());
    // Before anything settles it, the row is opened once more.
    Run again = start_run();
    ASSERT_TRUE(
        owe_refund(again.profile, store.profiles, again.games, store.games, 1, 4, "me2").ok());
    EXPECT_EQ(again.profile.refundsOwed, "1_4|me2");
    EXPECT_EQ(again.games.totalGames, 1);
}

TEST_F(RefundTest, AnEntryWithABadCategoryPaysNothingAndIsDropped) {
    Run run = start_run();
    run.profile.refundsOwed = "9_9|x,1_5|me2";
    ASSERT_TRUE(store.profiles.save_user_profile(run.profile).ok());
    Run next = start_run();
    auto paid =
        settle_owed_refunds(next.profile, store.profiles, next.games, store.games, config, log);
    ASSERT_TRUE(paid.ok());
    EXPECT_EQ(*paid, get_entry_fee(config, 1, 1));
    EXPECT_EQ(start_run().profile.refundsOwed, "");
}

}  // namespace
}  // namespace tavrik::storage
