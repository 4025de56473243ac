// The game info dialog: what a decided match pays with the built-in configuration (a table),
// the dialog of a Classic game holding the clock until it closes, and the rematch button
// priced by the game's own length.
#include <gtest/gtest.h>

#include "core/game_types.h"
#include "game/frames.h"
#include "game/game_end.h"
#include "game/game_info_dialog.h"
#include "game/game_test_util.h"
#include "game/opponent_board.h"
#include "online/settlement.h"
#include "storage/config.h"
#include "ui/white_dialog.h"

namespace tavrik::game {
namespace {

using testing::Screen;

// Checks the payout tables, the Classic dialog's hold on the clock and the price of a rematch. The
// first test works on plain values: each row goes through payout_of() and then settle_payout() on
// a fresh profile. The other two drive a whole game screen frame by frame through taps, so they
// wait for elements to grow or dialogs to close before looking at the result.
TEST(GameInfoPayout, ADecidedMatchPaysWhatTheTablesSay) {
    const storage::Config config;
    struct Case {
        const char* what;
        int type, length, winner;
        std::int64_t trophy;
        std::int64_t own, opponent;  // the counters
        std::int64_t coin_gain, trophy_after, weekly_trophy_change;
    };
    // The loss row starts with 3 trophies: the total stops at 0, while the weekly figure still
    // records the full -4. Its opponent reward uses index 3, which is 7 pegs less 4.
    const Case cases[] = {
        {"a won 6-peg X-Change game", 2, 6, 1, 1000, 16000, 0, 16000, 1006, 6},
        {"a drawn 4-peg Common game", 1, 4, 0, 1000, 300, 300, 300, 1000, 0},
        {"a lost game with fewer trophies than it costs", 1, 7, 2, 3, 0,
         storage::get_game_reward(config, 1, 3), 0, 0, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A draw gives back the fee the game holds: here the configured one.
        const std::int64_t held = storage::get_entry_fee(config, c.type, c.length - 4);
        const online::Payout pay = online::payout_of(config, c.type, c.length, c.winner, held);
        EXPECT_EQ(pay.own_coins, c.own);
        EXPECT_EQ(pay.opponent_coins, c.opponent);
        storage::Profile p;
        p.trophy = c.trophy;
        // Starting from 0 coins makes the final balance equal to the gain.
        p.coin = 0;
        online::settle_payout(p, c.type, c.length, pay, c.winner);
        EXPECT_EQ(p.coin, c.coin_gain);
        EXPECT_EQ(p.trophy, c.trophy_after);
        EXPECT_EQ(p.weeklyTrophy, c.weekly_trophy_change);
        const auto cat = static_cast<std::size_t>(core::category_index(c.type, c.length));
        EXPECT_EQ(p.totalWinArray[cat], c.winner == 1 ? 1 : 0);
        // A win adds the code length, not 1, so the 6-peg win gives 6.
        EXPECT_EQ(p.winCounter, c.winner == 1 ? c.length : 0);
    }
}

GameHooks app_hooks() {
    return two_player_hooks(end_of_game_hooks());
}

TEST(GameInfoDialogScreen, TheInfoButtonOfAClassicGameOpensItAndTheClockRestartsAfter) {
    Screen g(1080, 2160, app_hooks());
    g.open_classic(4, 7);
    auto* button = g.rt.find(names::info);
    // The button grows in, so the tap waits until it is nearly full size.
    ASSERT_TRUE(g.step_until([&] { return button->scale > 0.9f; }));
    g.tap(*button);
    auto* info = g.rt.find_first<GameInfoDialog>();
    ASSERT_NE(info, nullptr);
    g.step(ui::PopupDialog::k_pop_frames + 5);
    EXPECT_EQ(info->gameType, "1-Player Classic");
    EXPECT_EQ(info->status, "In progress");
    EXPECT_EQ(g.rt.count(names::continue_button), 1);
    EXPECT_EQ(g.rt.count(names::quit_button), 1);
    EXPECT_EQ(g.rt.count(names::rematch_button), 0);
    // Read after the dialog has opened, so the comparison covers only the frames during which it
    // stays open.
    const std::int64_t time1 = g.session().own.time;
    g.step(180);
    EXPECT_EQ(g.session().own.time, time1) << "the clock stands while the dialog is open";
    g.tap(*g.rt.find(names::continue_button));
    ASSERT_TRUE(g.step_until([&] { return g.rt.count(names::game_info) == 0; }));
    EXPECT_EQ(g.session().game_clickable, 1);
    ASSERT_TRUE(g.step_until([&] { return g.session().own.time == time1 + 1; }, 200))
        << "the clock starts again once the dialog has closed";
}

// A decided 8-peg Common game: the rematch costs the 8-peg fee, not the 4-peg one.
TEST(GameInfoDialogScreen, TheRematchIsPricedByTheGamesLength) {
    Screen g(1080, 2160, app_hooks());
    int matching = 0;
    // The screen must be registered, because ask_rematch() skips the change when has_screen() is
    // false. The counter shows that it was entered.
    g.rt.add_screen("game_matching", [&](engine::Runtime&) { ++matching; });
    g.open_classic(8, 3);
    core::Session& s = g.session();
    // The Classic session is rewritten into a Common match before the screen is opened again, so
    // the new visit sets itself up from these fields.
    s.gameType = core::k_type_common;
    s.gameId = "player17";
    s.p1 = "player";
    s.p2 = "rival";
    s.gameExpiry = g.clock.now_ms() - 1000;  // expired: decided, a draw
    g.rt.goto_screen("game");
    g.step(40);
    auto* info = g.rt.find_first<GameInfoDialog>();
    ASSERT_NE(info, nullptr);
    // Called directly in place of the cloud's answer; the rematch button appears only after a
    // report with details 1.
    info->report(1);
    g.step(ui::PopupDialog::k_pop_frames + 5);
    ASSERT_EQ(g.rt.count(names::rematch_button), 1);
    const std::int64_t fee8 = storage::get_entry_fee(g.state.config, 1, 4);
    // Guards the test itself: were the two fees equal, pricing by the wrong length would go
    // unnoticed.
    ASSERT_GT(fee8, storage::get_entry_fee(g.state.config, 1, 0));
    // One coin short of the 8-peg fee still covers the smaller 4-peg fee, so a refusal shows that
    // the longer length was used.
    g.state.profile.coin = fee8 - 1;
    g.tap(*g.rt.find(names::rematch_button));
    g.step(2);
    EXPECT_EQ(g.rt.count("white_dialog"), 1) << "not enough coins for an 8-peg game";
    EXPECT_EQ(s.isRematch, 0);
    // The notice is cleared so that the second tap reaches the rematch button.
    g.rt.destroy_all("white_dialog");
    g.step(2);
    // Exactly the fee must be accepted, which pins the boundary of the comparison.
    g.state.profile.coin = fee8;
    g.tap(*g.rt.find(names::rematch_button));
    g.step(2);
    EXPECT_EQ(s.isRematch, 1);
    EXPECT_EQ(matching, 1);
}

}  // namespace
}  // namespace tavrik::game
