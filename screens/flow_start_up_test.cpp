// The new-game flow and the game list reached the way a player reaches them: started app,
// menu, play button; and a refund that a restart cut short, paid by the next start.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/game_types.h"
#include "online/wallet.h"
#include "screens/game_list.h"
#include "screens/layout_check.h"
#include "screens/new_game.h"
#include "screens/screens_test_fixture.h"

namespace tavrik::screens {
namespace {

using testing::check_layout;
using testing::Device;
using testing::Display;
using testing::ScreensFixture;

// Drives the app by taps, swipes and waits for named screens, then checks the stored state and the
// layout that result. One test takes a classic game from the menu to the board and back to it
// through the list, one lets a paid challenge expire and restarts the app, and one checks the
// layout on two display sizes. The swipes and taps on the cards share one height, 40 scaled units
// below the centre. The frames run between inputs matter, since a tap lands on whatever is at that
// place by then.
float band_y(Device& d) {
    return static_cast<float>(d.rt.metrics().centerY) +
           40 * static_cast<float>(d.rt.metrics().adjustedScale);
}

// The finger lifts where the last move ended, so the release adds no travel of its own. From 600
// to 200 in 30 steps it moves about 13 units a frame.
void drag(Device& d, float x1, float x2, float y, int steps) {
    d.rt.press(x1, y);
    d.step();
    for (int i = 1; i <= steps; ++i) {
        d.rt.move(x1 + (x2 - x1) * static_cast<float>(i) / static_cast<float>(steps), y);
        d.step();
    }
    d.rt.release(x2, y);
    d.step();
}

// With games stored: the menu's play button, then the list's first row.
void tap_first_row_from_the_menu(Device& d) {
    // An ASSERT in a helper returns from the helper alone, so after a failure here the calling
    // test still goes on to its own next check.
    d.frames(40);
    ASSERT_TRUE(d.press("play_button"));
    ASSERT_TRUE(d.until_screen("game_list"));
    d.frames(60);
    ASSERT_TRUE(d.press("game_list_row"));
}

TEST_F(ScreensFixture, AClassicGameFromTheMenuIsTheGameTheListReopens) {
    Device& d = first_start("ann");
    d.frames(40);
    ASSERT_TRUE(d.press("play_button"));
    ASSERT_TRUE(d.until_screen("select_game")) << "an empty list leads to the game types";
    d.frames(40);
    d.tap(320, band_y(d));
    ASSERT_TRUE(d.until_screen("select_challenge"));
    d.frames(40);
    for (int i = 0; i < 4; ++i) {  // on to the 8-peg card
        drag(d, 600, 200, band_y(d), 30);
        d.frames(110);
    }
    auto buttons = d.rt.find_all<ChallengePlayButton>();
    ASSERT_EQ(buttons.size(), 5u);
    // Five buttons exist at once, so this one is tapped by its position. Index 4 is the 8-peg
    // card, which is why slot 4 of totalGameArray is checked below.
    d.tap(buttons[4]->x, buttons[4]->y);
    ASSERT_TRUE(d.until_screen("game"));
    const std::string id = d.state.session.gameId;
    EXPECT_EQ(d.state.session.colorNum, 8);
    ASSERT_EQ(d.state.games.totalGames, 1);
    EXPECT_EQ(d.state.games.data[0].oppTrophy.as_int(), d.state.config.initTrophy);
    EXPECT_EQ(d.state.profile.totalGameArray[4], 1);

    // Back to the menu; with a game stored, play leads to the list, and its row to the game.
    d.frames(60);
    ASSERT_TRUE(d.press("back_button"));
    ASSERT_TRUE(d.until_screen("menu"));
    tap_first_row_from_the_menu(d);
    ASSERT_TRUE(d.until_screen("game"));
    EXPECT_EQ(d.state.session.gameId, id);
}

TEST_F(ScreensFixture, AnExpiredChallengesFeeComesBackOnceWhereverTheAppStops) {
    Device& first = first_start("bo");
    const std::int64_t coins = first.state.profile.coin;
    // Type 2 and length index 1, the index of the 5 colours in the record below.
    const std::int64_t fee = storage::get_entry_fee(first.state.config, 2, 1);
    // The expiry lies one minute in the past already, so the tap on the row meets an expired game
    // without the clock being moved.
    storage::SavedGame expired{
        .id = "uid-a1", .type = 2, .color = 5, .gameExpiry = now_ms - 60'000, .p1 = "uid-a"};
    ASSERT_TRUE(online::store_paid_game(first.state, expired, {}));
    // Shows that the fee was really taken; without this the equal balance after the tap would
    // prove nothing.
    EXPECT_EQ(first.state.profile.coin, coins - fee);
    tap_first_row_from_the_menu(first);
    ASSERT_TRUE(first.until_element("message_dialog"));
    EXPECT_EQ(first.state.profile.coin, coins) << "the fee comes back with the tap";
    EXPECT_EQ(first.state.games.totalGames, 0);

    // The app stops with the message still open; no later start pays it again.
    for (int start = 0; start < 2; ++start) {
        // The second start reads the files as the first one left them, so a refund repeated by
        // either start shows up in the balance.
        SCOPED_TRACE(start);
        Device& d = boot();
        ASSERT_TRUE(d.until_screen("menu"));
        EXPECT_EQ(d.state.profile.coin, coins);
        EXPECT_EQ(d.state.games.totalGames, 0);
    }
}

TEST_F(ScreensFixture, TheGameListAndTheNewGameScreensPassTheLayoutCheck) {
    for (Display display : {Display{1080, 1920}, Display{1536, 2048}}) {
        const std::string size = std::to_string(display.w) + "x" + std::to_string(display.h);
        // Both passes use the same folder and cloud, so each begins with empty files and a new
        // anonymous account. The uid has to be set before the first start, because the records
        // below name it as their first player.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        cloud.sign_out();
        cloud.set_next_anonymous_uid("uid-" + size);
        first_start("ann");
        Device& d = boot(true, display);
        ASSERT_TRUE(d.until_screen("menu"));
        // A list of every kind of row, more than the wide display shows at once.
        const std::string me = "uid-" + size;
        storage::SavedGame classic{.id = me + "1", .type = 0, .color = 8, .p1 = me};
        classic.status1 = 1;
        classic.gameOn = 1;
        storage::SavedGame waiting{
            .id = me + "2", .type = 1, .color = 6, .gameExpiry = now_ms + 3'600'000, .p1 = me};
        storage::SavedGame on = waiting;
        on.id = me + "3";
        on.type = 2;
        on.gameOn = 1;
        on.p2 = "rosa";
        storage::SavedGame expired = waiting;
        expired.id = me + "4";
        expired.gameExpiry = now_ms - 1;
        for (const auto& g : {classic, waiting, on, expired})
            ASSERT_TRUE(
                d.storage.games.save_game(d.state.games, g, {"3", "A rather long player name", 999})
                    .ok());
        d.rt.goto_screen("game_list");
        d.frames(90);
        check_layout(d, size + " game list");
        for (const char* screen :
             {"select_game", "select_challenge", "game_matching", "set_color"}) {
            // The screens are opened directly, without a type having been chosen on the way, so
            // the session is given one first.
            d.state.session.gameType = 1;
            d.rt.goto_screen(screen);
            d.frames(60);
            check_layout(d, size + " " + screen);
        }
        d.rt.goto_screen("game_list");
        d.frames(60);
        ASSERT_TRUE(d.press("new_game_button"));
        d.frames(2);
        d.rt.goto_screen("select_challenge");
        d.frames(40);
        ASSERT_TRUE(d.press("dialog_play_button"));
        d.frames(40);
        check_layout(d, size + " select_challenge with a confirmation");
    }
}

}  // namespace
}  // namespace tavrik::screens
