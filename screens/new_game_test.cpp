// The new-game flow: the cards' fees and prizes, the play button's network and coin checks,
// a Classic game of every length chosen through the pagers, and the hand-over of two-player
// games.
#include "screens/new_game.h"

#include <gtest/gtest.h>

#include "core/game_types.h"
#include "screens/flow_test_fixture.h"
#include "ui/dialogs.h"
#include "ui/message_dialog.h"
#include "ui/white_dialog.h"

namespace tavrik::screens {
namespace {

using testing::FlowFixture;

// Checks the way from a card to a started game at two depths. The fee, prize and play rules are
// called directly with tables of cases, while the `NewGameTest` cases mostly drive the real
// screens with taps and drags and then look at the session, the profile and the game list.
// `choose_type` leads to the challenge screen and `play` presses a card's button there, so `play`
// has to come second.
TEST(NewGameCards, FeesAndPrizesComeFromTheConfiguration) {
    struct Case {
        int type, index;
        const char* fee;
        const char* prize;
    };
    const Case cases[] = {
        {0, 0, "Fee: Free", "Prize: 150"},    {0, 4, "Fee: Free", "Prize: 15000"},
        {1, 0, "Fee: 300", "Prize: 600"},     {1, 2, "Fee: 5000", "Prize: 10000"},
        {2, 4, "Fee: 30000", "Prize: 60000"},
    };
    const storage::Config config;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " card " << c.index);
        EXPECT_EQ(fee_line(config, c.type, c.index), c.fee);
        EXPECT_EQ(prize_line(config, c.type, c.index), c.prize);
    }
    // A configuration that prices Classic games shows it; nothing is taken for them.
    storage::Config priced;
    // Classic card 1 reads its fee from slot 1, so changing this one value is enough to turn
    // "Free" into a number.
    priced.fee[1] = 40;
    EXPECT_EQ(fee_line(priced, 0, 1), "Fee: 40");
}

TEST(NewGameCards, ThePlayButtonChecksTheNetworkThenTheCoins) {
    struct Case {
        int type, index;
        std::int64_t coin;
        bool connected;
        PlayCheck expected;
    };
    // The first two rows stand on either side of a fee of 300: 299 is refused and 300 starts,
    // because only fewer coins than the fee are too few.
    const Case cases[] = {
        {1, 0, 299, true, PlayCheck::not_enough_coin},
        {1, 0, 300, true, PlayCheck::start},
        {2, 0, 500, true, PlayCheck::start},
        {2, 1, 1999, true, PlayCheck::not_enough_coin},
        {1, 0, 300, false, PlayCheck::no_network},
        {2, 0, 0, false, PlayCheck::no_network},  // the network first
        {0, 4, 0, false, PlayCheck::start},       // Classic: free, and no network needed
    };
    const storage::Config config;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " card " << c.index << " coins "
                                          << c.coin << " connected " << c.connected);
        EXPECT_EQ(check_play(config, c.type, c.index, c.coin, c.connected), c.expected);
    }
}

class NewGameTest : public FlowFixture {
protected:
    // Repeats the height at which both screens place their pager and cards; if that changes in the
    // screen builders, it must change here, or the gestures may miss.
    float band_y() { return static_cast<float>(rt().metrics().centerY) + 40 * adj(); }
    float adj() { return static_cast<float>(rt().metrics().adjustedScale); }
    // A slow drag of one card toward the last card; it snaps to the next card.
    void swipe_to_next() {
        // The finger travels 400 units, far beyond the 10 that still count as a tap, so the
        // release chooses no card. The frames afterwards give the pager time to settle before the
        // next gesture.
        drag(600, band_y(), 200, band_y(), 30);
        frames(110);
    }
    // From the menu, which opens the input gate whatever the last screen left it at.
    void choose_type(int type) {
        gs().session.game_clickable = 1;
        open("select_game");
        // The pager opens at card 0, so the type number is also the number of swipes: X-Change,
        // type 2, needs two.
        for (int i = 0; i < type; ++i) swipe_to_next();
        tap_at(320, band_y());
        frames(2);
        // A failed `ASSERT` leaves only this helper, and the calling test carries on, so later
        // failures may stem from this one.
        ASSERT_EQ(rt().screen(), "select_challenge");
        ASSERT_EQ(gs().session.gameType, type);
        frames(60);
    }
    void play(int index) {
        for (int i = 0; i < index; ++i) swipe_to_next();
        ChallengePlayButton* button =
            rt().find_all<ChallengePlayButton>().at(static_cast<std::size_t>(index));
        // The position is read after the swipes, since the button moves with its card and its
        // earlier coordinates would be out of date.
        tap_at(button->x, button->y);
        frames(2);
    }
};

TEST_F(NewGameTest, ASwipeEndingOverACardDoesNotChooseItATapDoes) {
    open("select_game");
    swipe_to_next();
    EXPECT_EQ(rt().screen(), "select_game") << "the swipe ended over card 1";
    tap_at(320, band_y());
    frames(2);
    EXPECT_EQ(rt().screen(), "select_challenge");
    EXPECT_EQ(gs().session.gameType, core::k_type_common);
}

TEST_F(NewGameTest, BackFromTheChallengesShowsTheTypesFromTheFirstWithTheBackButtonInPlace) {
    // Only two frames pass, so that the pop-in is still running when it is checked below.
    open("select_game", 2);
    auto* back = dynamic_cast<ui::ScreenButton*>(rt().find("back_button"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->popping_in()) << "from the menu the back button pops in";

    choose_type(core::k_type_xchange);
    tap("back_button");
    // A single frame, so a pop-in wrongly begun on this route would still be seen.
    frames(1);
    ASSERT_EQ(rt().screen(), "select_game");
    EXPECT_EQ(gs().screens.prevRoom, PrevRoom::select_challenge);
    EXPECT_EQ(gs().session.gameType, core::k_type_xchange) << "the chosen type is kept";
    back = dynamic_cast<ui::ScreenButton*>(rt().find("back_button"));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->popping_in());
    EXPECT_FLOAT_EQ(back->scale, back->base_scale());
    frames(60);
    // Tapped without a swipe while the session still says X-Change: a pager that reopened at the
    // kept type would choose 2 here, not 0.
    tap_at(320, band_y());
    frames(2);
    EXPECT_EQ(gs().session.gameType, core::k_type_classic) << "the cards start from the first";
}

TEST_F(NewGameTest, AClassicGameOfEveryLengthThroughThePagers) {
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(::testing::Message() << "card " << index);
        // For Classic, the counter slot equals the card index, so slot 3 counts the games of 7
        // pegs. The old value is kept because the test checks for a rise of one.
        const auto started = gs().profile.totalGameArray[static_cast<std::size_t>(index)];
        const int stored = gs().games.totalGames;
        choose_type(core::k_type_classic);
        play(index);
        EXPECT_EQ(rt().screen(), "game");
        EXPECT_EQ(gs().session.colorNum, index + 4);
        EXPECT_EQ(gs().session.gameType, core::k_type_classic);
        // Stored before the screen opened, with an unknown opponent.
        ASSERT_EQ(gs().games.totalGames, stored + 1);
        const core::GameRecord& g = gs().games.data.back();
        EXPECT_EQ(g.id.to_text(), gs().session.gameId);
        EXPECT_EQ(g.color.as_int(), index + 4);
        EXPECT_EQ(g.oppTrophy.as_int(), gs().config.initTrophy);
        EXPECT_EQ(g.oppName.to_text(), "");
        EXPECT_EQ(gs().profile.totalGameArray[static_cast<std::size_t>(index)], started + 1);
        frames(30);
        clock.advance_seconds(60);  // game ids are the uid and the second of the start
    }
    // The counters reached the file.
    restart();
    // These values are read after the restart, so they show what was stored and not what was still
    // in memory. Each length was played once, hence 1 in the last slot and 5 games in all.
    EXPECT_EQ(gs().profile.totalGameArray[4], 1);
    EXPECT_EQ(gs().games.totalGames, 5);
}

TEST_F(NewGameTest, TwoClassicGamesStartedInOneSecondAreBothKept) {
    start_classic_game(gs(), 4);
    const std::string first = gs().session.gameId;
    // The clock isn't advanced between the two starts, so both would get the same id and the
    // second has to move on by a second. The different lengths, 4 and 6, show below that neither
    // record replaced the other.
    start_classic_game(gs(), 6);
    const std::string second = gs().session.gameId;
    EXPECT_NE(first, second);
    ASSERT_EQ(gs().games.totalGames, 2);
    EXPECT_EQ(gs().games.data[0].id.to_text(), first);
    EXPECT_EQ(gs().games.data[0].color.as_int(), 4);
    EXPECT_EQ(gs().games.data[1].id.to_text(), second);
    EXPECT_EQ(gs().games.data[1].color.as_int(), 6);
}

TEST_F(NewGameTest, TheCoinCheckRefusesTooDearAGameAndLetsTheFeeThrough) {
    // One coin below the fee of 300; the second half repeats the same steps with exactly 300, so
    // the coins alone make the difference.
    set_coins(299);
    choose_type(core::k_type_common);
    play(0);
    EXPECT_EQ(rt().screen(), "select_challenge");
    auto* confirm = rt().find_first<ui::WhiteDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->action, ui::NOT_ENOUGH_COIN);

    set_coins(300);
    choose_type(core::k_type_common);
    play(0);
    EXPECT_EQ(rt().screen(), "game_matching");
    EXPECT_EQ(gs().session.gameId, "-2");
    EXPECT_EQ(gs().session.colorNum, 4);
    EXPECT_FALSE(gs().session.own.code.empty());
    // In a Common game both sides guess the same code, so the session holds it twice as soon as
    // the game is started.
    EXPECT_EQ(gs().session.own.code, gs().session.opponent.code);
    EXPECT_EQ(gs().profile.coin, 300) << "the fee is taken by matchmaking, not here";
    EXPECT_EQ(gs().games.totalGames, 0) << "nothing is stored for a two-player game yet";
}

TEST_F(NewGameTest, WithoutANetworkOnlyClassicStarts) {
    set_coins(5000);
    // Stays off for the rest of the test, so the Classic game at the end starts offline as well.
    system.connected = false;
    choose_type(core::k_type_xchange);
    play(1);
    EXPECT_EQ(rt().screen(), "select_challenge");
    auto* message = rt().find_first<ui::MessageDialog>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->txt, ui::k_msg_unable_to_connect);
    EXPECT_EQ(message->index, 1) << "the challenge's title artwork";

    choose_type(core::k_type_classic);
    play(0);
    EXPECT_EQ(rt().screen(), "game");
}

TEST_F(NewGameTest, AnXChangeGameGoesToTheCodeSettingScreenWhoseBackButtonLeadsToTheMenu) {
    set_coins(5000);
    choose_type(core::k_type_xchange);
    // Card 2 can be read without swiping to it, because all five cards are created with the screen
    // and get their texts then.
    EXPECT_EQ(rt().find_all<ChallengeCard>().at(2)->fee(), "Fee: 8000");
    play(0);
    EXPECT_EQ(rt().screen(), "set_color");
    EXPECT_EQ(gs().session.gameId, "-2");
    frames(30);
    tap("back_button");
    frames(2);
    // The route from the code screen goes straight to the menu and skips the challenge screen the
    // player came from.
    EXPECT_EQ(rt().screen(), "menu");
}

}  // namespace
}  // namespace tavrik::screens
