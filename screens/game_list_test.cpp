// The game list: status texts and countdowns, the rows of each kind of game, the limit of
// open games, reopening a game, the expired challenge's refund across a restart, the rows
// following the stored games, and scrolling.
#include "screens/game_list.h"

#include <gtest/gtest.h>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/session.h"
#include "net/kinds.h"
#include "screens/flow_test_fixture.h"
#include "ui/dialogs.h"
#include "ui/message_dialog.h"

namespace tavrik::screens {
namespace {

using testing::FlowFixture;
using testing::k_now;

// In milliseconds, as `k_now` and the stored expiries are, so an expiry can be written as `k_now`
// plus or minus a number of minutes.
constexpr std::int64_t k_minute = 60'000;

TEST(GameListText, StatusOfEveryKindOfGame) {
    struct Case {
        int type, s1, s2, on;
        std::int64_t expiry;
        const char* status;
    };
    // The Classic rows (type 0) keep s2 at 2 and vary only s1: 1, 2 and 6 have a text, 0 and 7
    // give an empty one. In the two-player rows with `on` at 0 the expiry decides between waiting
    // and "Expired". Once `on` is 1, an expiry that has passed no longer gives "Expired": the 2/1
    // game with `k_now - 1` reads "Ended".
    const Case cases[] = {
        {0, 1, 2, 1, -1, "In progress"},
        {0, 2, 2, 1, -1, "Completed"},
        {0, 6, 2, 1, -1, "Game Over"},
        {0, 7, 2, 1, -1, ""},
        {0, 0, 2, 1, -1, ""},
        {1, 0, 0, 0, k_now + k_minute, "Wait for opponent"},
        {2, 0, 0, 0, k_now - 1, "Expired"},
        {1, 1, 0, 1, k_now + k_minute, "In progress"},
        {1, 2, 2, 1, k_now + k_minute, "Ended"},
        {2, 2, 1, 1, k_now - 1, "Ended"},
        {2, 6, 1, 1, -1, "In progress"},
    };
    // EXPECT_EQ lets the loop go on after a failure, so the trace has to name the case that
    // failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " states " << c.s1 << "/" << c.s2
                                          << " on " << c.on << " expiry " << c.expiry);
        EXPECT_EQ(get_status(c.type, c.s1, c.s2, c.on, c.expiry, k_now), c.status);
    }
}

TEST(GameListText, CountdownInHoursAndMinutes) {
    struct Case {
        std::int64_t left_ms;  // expiry - now; the sentinel -1 expiry is its own case below
        const char* hours;
        const char* minutes;
        bool running;
    };
    // The first case is 1440 - 10 = 1430 minutes, which is 23 x 60 + 50. The last two show the
    // same "00" "00" and differ only in `running`: a game expiring exactly now still counts, one a
    // millisecond past does not.
    const Case cases[] = {
        {24 * 60 * k_minute - 10 * k_minute, "23", "50", true},
        {7 * k_minute + 29'999, "00", "07", true},  // rounded to the nearest minute
        {7 * k_minute + 30'000, "00", "08", true},
        {100 * 60 * k_minute, "100", "00", true},  // a hundred hours take three digits
        {0, "00", "00", true},
        {-1, "00", "00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left_ms);
        const Countdown cd = countdown(k_now + c.left_ms, k_now);
        EXPECT_EQ(cd.timeString[0], c.hours);
        EXPECT_EQ(cd.timeString[1], c.minutes);
        EXPECT_EQ(cd.running, c.running);
    }
    const Countdown never = countdown(-1, k_now);
    EXPECT_EQ(never.timeString[0], "--");
    EXPECT_FALSE(never.running);
}

// The helpers search the runtime again on each call instead of keeping pointers, so a test sees
// the rows that exist after a reopen, a restart or a deletion.
class GameListTest : public FlowFixture {
protected:
    std::vector<GameListRow*> rows() { return rt().find_all<GameListRow>(); }
    GameListBoard* list() { return rt().find_first<GameListBoard>(); }
    ui::MessageDialog* message() { return rt().find_first<ui::MessageDialog>(); }
    // Taps at the row's current y, so it also holds for a list that has moved. `at` throws when
    // there is no row i, which fails the test instead of reading past the end.
    void tap_row(int i) {
        GameListRow* row = rows().at(static_cast<std::size_t>(i));
        tap_at(view_w() / 2, row->y);
    }
    // Expects a message to be up already. The frames after the tap let the dismissal take effect
    // before the caller looks at the coins or the screen.
    void dismiss_message() {
        frames(40);
        tap("message_ok_button");
        frames(40);
    }
};

TEST_F(GameListTest, RowsShowEachKindOfGame) {
    store(classic("me1", 5, 1));
    store(waiting("me2", 1, 6, k_now + 24 * 60 * k_minute - 10 * k_minute));
    // Starts as a waiting challenge and becomes a started one through `p2`, `gameOn` and
    // `status1`. The opponent given to `store` supplies the name that the avatar is checked for
    // below.
    storage::SavedGame on = waiting("me3", 2, 4, k_now + 60 * k_minute);
    on.p2 = "you";
    on.gameOn = 1;
    on.status1 = 1;
    store(on, {"7", "Rosa", 1200});
    open("game_list");
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(rows()[0]->type, "5-Color Classic");
    EXPECT_EQ(rows()[0]->statusString, "In progress");
    EXPECT_EQ(rows()[0]->timeString[0] + ":" + rows()[0]->timeString[1], "--:--");
    EXPECT_EQ(rows()[0]->avatar(), nullptr);  // "Computer", no avatar

    EXPECT_EQ(rows()[1]->statusString, "Wait for opponent");
    EXPECT_EQ(rows()[1]->timeString[0] + ":" + rows()[1]->timeString[1], "23:50");
    ASSERT_NE(rows()[1]->avatar(), nullptr);
    EXPECT_FALSE(rows()[1]->avatar()->shown());  // nothing while waiting

    EXPECT_EQ(rows()[2]->type, "4-Color X-Change");
    ASSERT_NE(rows()[2]->avatar(), nullptr);
    EXPECT_TRUE(rows()[2]->avatar()->shown());
    EXPECT_EQ(rows()[2]->avatar()->player_name(), "Rosa");

    // The profile's games text names every two-player game, and each is watched; the
    // Classic game is not.
    EXPECT_EQ(gs().profile.gameString, "1_6|me2,2_4|me3");
    EXPECT_EQ(run->cloud.watch_count(), 2u);

    // A minute later the countdown has moved on by one.
    clock.advance_ms(k_minute);
    // Moving the clock does not change a row's text by itself; frames have to run for the row to
    // count down again.
    frames(60);
    EXPECT_EQ(rows()[1]->timeString[1], "49");
    // Past the expiry it reads 00:00 and stops.
    clock.advance_ms(24 * 60 * k_minute);
    // The clock is now 24 hours and 1 minute past the start, 11 minutes beyond the expiry at
    // 23:50.
    frames(60);
    EXPECT_EQ(rows()[1]->timeString[0] + ":" + rows()[1]->timeString[1], "00:00");
    // Timer 0 drives the countdown, and -1 means that it is no longer set.
    EXPECT_EQ(rows()[1]->timer(0), -1);
}

// Every cloud read answered while it is alive.
class ReadLog final : public engine::Element {
public:
    ReadLog() : Element("read_log") {}
    void on_async(const engine::AsyncResult& r) override {
        if (r.kind == net::k_db_read) paths.push_back(r.path);
    }
    std::vector<std::string> paths;
};

TEST_F(GameListTest, BackFromTheBackgroundReadsEveryTwoPlayerGameOnce) {
    store(classic("me1"));
    store(waiting("me2", 1, 6, k_now + 60 * k_minute));
    open("game_list");
    // Created once the screen is open, so reads answered during the opening are not logged and the
    // log starts out empty.
    auto* log = rt().create<ReadLog>(0, 0);
    frames(10);
    EXPECT_TRUE(log->paths.empty()) << "nothing is read while the app stays in front";
    rt().set_paused(true);
    frames(5);
    rt().set_paused(false);
    frames(5);
    // Comparing the whole list checks two things at once: the Classic game me1 causes no read, and
    // me2 is read once and not again in the later frames. The path is made of the category, type 1
    // with 6 colors, and the game id.
    EXPECT_EQ(log->paths, std::vector<std::string>{"games/1_6/me2"});
}

TEST_F(GameListTest, TheNewGameButtonStopsAtTheLimitOfOpenGames) {
    for (int i = 0; i < 9; ++i) store(classic("me" + std::to_string(i)));
    open("game_list");
    tap("new_game_button");
    frames(2);
    EXPECT_EQ(rt().screen(), "select_game") << "with 9 of 10 games the flow opens";

    // The tenth game, after me0 to me8, reaches the limit. The list is opened again because the
    // first tap left it for `select_game`.
    store(classic("me9"));
    open("game_list");
    tap("new_game_button");
    frames(2);
    EXPECT_EQ(rt().screen(), "game_list");
    ASSERT_NE(message(), nullptr);
    EXPECT_EQ(message()->txt, ui::max_active_games_message(10));
    // The check above ties the text to the limit of 10; this one fixes the wording itself.
    EXPECT_EQ(message()->txt,
              "Maximum 10 active games are allowed. Please complete or quit unfinished games "
              "first");
    // Under the message the rows open nothing.
    frames(40);
    tap_row(0);
    frames(2);
    EXPECT_EQ(rt().screen(), "game_list");
}

TEST_F(GameListTest, AnUnfinishedGameReopensWithItsRows) {
    storage::SavedGame g = classic("me1", 4, 1);
    g.puzzle1 = "0,1,2,3";
    const core::Pegs guesses[] = {{5, 5, 5, 5, -1, -1, -1, -1}, {0, 1, 3, 2, -1, -1, -1, -1}};
    g.progress1 = core::progress_to_string(guesses, 4);
    store(g);
    open("game_list");
    tap_row(0);
    frames(120);
    EXPECT_EQ(rt().screen(), "game");
    EXPECT_EQ(gs().session.gameId, "me1");
    EXPECT_EQ(gs().session.own.rows, 2);
    EXPECT_EQ(gs().session.own.guesses[1][2], 3);
}

TEST_F(GameListTest, AWaitingChallengeStaysWithItsMessage) {
    store(waiting("me1", 1, 4, k_now + 60 * k_minute));
    open("game_list");
    tap_row(0);
    frames(2);
    EXPECT_EQ(rt().screen(), "game_list");
    EXPECT_NE(rt().find("toast"), nullptr);
}

// The same waiting game as in the test above, which gave a toast; without a connection the tap is
// answered by a message dialog.
TEST_F(GameListTest, ATwoPlayerRowNeedsTheNetwork) {
    store(waiting("me1", 1, 4, k_now + 60 * k_minute));
    system.connected = false;
    open("game_list");
    tap_row(0);
    frames(2);
    ASSERT_NE(message(), nullptr);
    EXPECT_EQ(message()->txt, ui::k_msg_unable_to_connect);
}

TEST_F(GameListTest, AnExpiredChallengeIsRefundedExactlyOnceAcrossARestart) {
    set_coins(1300);
    store(classic("me1"));
    store_paid(waiting("me2", 1, 4, k_now - k_minute));  // 4-peg Common: fee 300
    EXPECT_EQ(gs().profile.coin, 1000);
    open("game_list");
    tap_row(1);
    frames(2);
    ASSERT_NE(message(), nullptr);
    EXPECT_EQ(message()->dialogType, ui::CHALLENGE_EXPIRED);
    EXPECT_EQ(message()->txt, "No one accepted your challenge. Please try again");
    EXPECT_EQ(gs().profile.coin, 1300) << "the fee comes back with the tap, not the message";
    EXPECT_EQ(gs().games.totalGames, 1);

    // The game stops before the message is dismissed; no start pays it again.
    restart();
    open("game_list");
    EXPECT_EQ(gs().profile.coin, 1300);
    ASSERT_EQ(rows().size(), 1u);
    restart();
    open("game_list");
    EXPECT_EQ(gs().profile.coin, 1300);

    // The same row back in the list (a list restored from elsewhere) is refunded no more.
    store(waiting("me2", 1, 4, k_now - k_minute));
    open("game_list");
    tap_row(1);
    dismiss_message();
    EXPECT_EQ(gs().profile.coin, 1300);

    // Without a restart the message's dismissal opens the list again.
    store_paid(waiting("me3", 1, 5, k_now - k_minute));  // fee 1000
    open("game_list");
    tap_row(1);
    dismiss_message();
    EXPECT_EQ(rt().screen(), "game_list");
    EXPECT_EQ(gs().profile.coin, 1300);
    restart();
    open("game_list");
    EXPECT_EQ(gs().profile.coin, 1300);
}

// The fee of a waiting challenge is taken with its record, not when "Game created" closes: an
// app closed on that message has paid, and the challenge's expiry gives back that fee only.
TEST_F(GameListTest, AnAppClosedOnGameCreatedHasPaidAndItsExpiryGivesBackOnlyThat) {
    set_coins(1000);
    run->cloud.set_signed_in("me");
    core::start_two_player_session(gs().session, core::k_type_common, 4, gs().random);
    run->cloud.set_http_answer(gs().match_url, 200,
                               R"({"game":"me-w1","category":"1_4","type":"0","uid1":"me",)"
                               R"("expiry":)" +
                                   std::to_string(k_now + 10 * k_minute) + "}");
    open("game_matching", 5);
    ASSERT_NE(message(), nullptr);
    EXPECT_EQ(message()->dialogType, ui::MATCH_CREATED);
    EXPECT_EQ(gs().profile.coin, 700);

    // The app is closed on the message, and opened again once nobody took the challenge.
    restart();
    EXPECT_EQ(gs().profile.coin, 700) << "the fee was saved with the waiting record";
    ASSERT_EQ(gs().games.totalGames, 1);
    clock.advance_ms(20 * k_minute);
    open("game_list");
    tap_row(0);
    dismiss_message();
    EXPECT_EQ(gs().profile.coin, 1000) << "the fee back, and nothing never paid";
    restart();
    EXPECT_EQ(gs().profile.coin, 1000);
}

TEST_F(GameListTest, TheLastExpiredChallengeLeadsToTheMenu) {
    set_coins(500);
    store_paid(waiting("me1", 2, 4, k_now - k_minute));
    EXPECT_EQ(gs().profile.coin, 0);
    open("game_list");
    tap_row(0);
    dismiss_message();
    EXPECT_EQ(gs().profile.coin, 500);
    EXPECT_EQ(gs().games.totalGames, 0);
    EXPECT_NE(rt().screen(), "game_list");
}

TEST_F(GameListTest, RowsFollowTheStoredGamesAndCountAStartOnce) {
    store(classic("me1"));
    store(waiting("me2", 1, 6, k_now + 60 * k_minute));
    open("game_list");
    // The counter is compared with its value after the list has opened, so only a start noticed
    // while the list is open counts as the difference.
    const int cat = core::category_index(1, 6);
    const auto before = gs().profile.totalGameArray[static_cast<std::size_t>(cat)];

    // The opponent joins: the cloud's state reaches the stored record while the list is open.
    storage::CloudGame joined{.id = "me2",
                              .gameExpiry = core::FieldValue::int_text(k_now + 60 * k_minute)};
    joined.p1 = "me";
    joined.p2 = "you";
    joined.status1 = 0;
    joined.gameOn = 1;
    joined.oppName = "Kai";
    joined.oppPhoto = "3";
    joined.oppTrophy = 990;
    // The change goes into the stored table and not through the screen, so the rows can only learn
    // of it by noticing that the table differs from what they were filled from.
    ASSERT_TRUE(run->storage.games.update_game(gs().games, joined).ok());
    frames(30);
    EXPECT_EQ(rows()[1]->statusString, "In progress");
    EXPECT_TRUE(rows()[1]->avatar()->shown());
    EXPECT_EQ(rows()[1]->avatar()->player_name(), "Kai");
    EXPECT_EQ(gs().profile.totalGameArray[static_cast<std::size_t>(cat)], before + 1);

    // Later changes of the same game count nothing more.
    joined.progress2 = "x";
    // `gameOn` was already 1 in the stored record, so this update changes the game without
    // starting it again.
    ASSERT_TRUE(run->storage.games.update_game(gs().games, joined).ok());
    frames(30);
    EXPECT_EQ(gs().profile.totalGameArray[static_cast<std::size_t>(cat)], before + 1);

    // A game that goes away leaves the list with its row.
    ASSERT_TRUE(run->storage.games.delete_game(gs().games, "me1").ok());
    frames(2);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0]->gameId, "me2");
    EXPECT_EQ(rows()[0]->index, 0);
}

// An opponent's row this device has not had yet, heard over the list's watch, is pointed out to
// the player (the browser's tab title); the player's own rows and a node heard again are not.
TEST_F(GameListTest, AnOpponentsNewRowIsPointedOutAndNothingElseIs) {
    storage::SavedGame g = waiting("me5", 1, 4, k_now + 60 * k_minute);
    g.p2 = "you";
    g.gameOn = 1;
    g.status1 = 1;
    g.puzzle1 = "0,1,2,3";
    g.puzzle2 = "1,2,3,4";
    store(g, {"7", "Rosa", 1200});
    const std::string path = "games/1_4/me5";
    auto node = [](const std::string& mine, const std::string& theirs) {
        auto side = [](const char* uid, const char* code, const std::string& rows) {
            return std::string(R"({"uid":")") + uid + R"(","puzzle":")" + code +
                   R"(","progress":")" + rows + R"(","time":0,"status":)" +
                   (rows.empty() ? "0" : "1") + "}";
        };
        return R"({"expiry":)" + std::to_string(k_now + 60 * k_minute) + R"(,"rematch":0,"p1":)" +
               side("me", "0,1,2,3", mine) + R"(,"p2":)" + side("you", "1,2,3,4", theirs) + "}";
    };
    run->cloud.set_node(path, node("", ""));
    open("game_list");
    EXPECT_EQ(system.opponent_moves, 0);
    struct Step {
        const char* what;
        std::string mine, theirs;
        int moves;  // opponent_moved calls so far
    };
    const Step steps[] = {
        {"the opponent's first row", "", "5,5,5,5", 1},
        {"the player's own row", "4,4,4,4", "5,5,5,5", 1},
        {"the same node again", "4,4,4,4", "5,5,5,5", 1},
        {"the opponent's second row", "4,4,4,4", "5,5,5,5:3,3,3,3", 2},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        run->cloud.set_node(path, node(st.mine, st.theirs));
        frames(5);
        EXPECT_EQ(system.opponent_moves, st.moves);
    }
}

TEST_F(GameListTest, AFewRowsOnlyStretchDownAndEaseBack) {
    for (int i = 0; i < 4; ++i) store(classic("me" + std::to_string(i)));
    open("game_list");
    const float top = list()->originalY;
    rt().press(320, 400);
    rt().step_frame();
    // y grows downwards, so the highest position is the smallest y and the lowest the largest.
    float highest = top, lowest = top;
    for (int i = 1; i <= 30; ++i) {
        // The finger goes down to 520 at i = 15, then back up by 24 a step to 160 at i = 30, far
        // above where it started. With only four rows the list must stretch at most 10 units down
        // and never follow it above the top.
        rt().move(320, 400 + (i < 15 ? 8.0f * i : 120 - 8.0f * (i - 15) * 3));
        rt().step_frame();
        highest = std::min(highest, list()->y);
        lowest = std::max(lowest, list()->y);
    }
    EXPECT_EQ(highest, top) << "the list never goes up";
    EXPECT_LE(lowest, top + 10);
    EXPECT_GT(lowest, top);
    rt().release(320, 400);
    frames(25);
    EXPECT_FLOAT_EQ(list()->y, top);
    EXPECT_EQ(rt().screen(), "game_list") << "a drag that ends over a row opens nothing";
}

TEST_F(GameListTest, AFlickScrollsTwelveRowsToEitherEnd) {
    for (int i = 0; i < 12; ++i) store(classic("me" + std::to_string(i)));
    open("game_list", 90);
    const float top = list()->originalY;
    drag(320, 800, 320, 700, 6);  // quick, 100 units up
    frames(25);
    EXPECT_FLOAT_EQ(list()->y, list()->end_y());
    EXPECT_LT(list()->end_y(), top);
    // The last row now meets the bottom of the view.
    const float last_bottom = list()->row_centre(11) + list()->rowHeight / 2;
    EXPECT_NEAR(last_bottom, view_h(), 12);
    EXPECT_LE(last_bottom, view_h() + 1);
    drag(320, 500, 320, 600, 6);
    frames(25);
    EXPECT_FLOAT_EQ(list()->y, top);
    // Both flicks were released over the list, and neither may count as a tap that opens a game.
    EXPECT_EQ(rt().screen(), "game_list");
}

}  // namespace
}  // namespace tavrik::screens
