// The replay of a finished game: its pace as a table, and through the game info dialog of a
// Classic and a two-player game the same rows and key pegs the stored game scored, with
// pause, step and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codes.h"
#include "core/game_types.h"
#include "game/game_end.h"
#include "game/game_info_dialog.h"
#include "game/game_test_util.h"
#include "game/opponent_board.h"
#include "game/replay.h"

namespace tavrik::game {
namespace {

using testing::Screen;

// Each case starts from a fresh ReplayPace with just `total` set, so the first row is a full
// k_frames_per_row away. The letters of `actions` are then played in order on the plain value,
// with no screen involved.
TEST(ReplayPace, PausesStepsAndResumesAsTheTableSays) {
    constexpr int n = ReplayPace::k_frames_per_row;
    struct Case {
        const char* what;
        int total;
        std::string actions;  // t: one frame, s: step, p: pause or resume, T: n frames
        int shown;
        bool paused;
    };
    // Two cases traced. "TsTT" with 4 rows: 40 frames show row 1, the step shows row 2 and pauses,
    // and the 80 frames after it add nothing. "TTpT" with 2 rows: 80 frames reach the end, so the
    // toggle goes back to 0 rows and keeps running, and 40 more frames show 1.
    const Case cases[] = {
        {"nothing before the first row's frames", 3, std::string(n - 1, 't'), 0, false},
        {"a row on exactly frame n", 3, std::string(n, 't'), 1, false},
        {"every row, then it stands at the end", 3, "TTTTTT", 3, false},
        {"a paused replay stands still", 3, "TpTTT", 1, true},
        {"step shows exactly one row and pauses", 3, "sTT", 1, true},
        {"two steps, two rows", 3, "ss", 2, true},
        {"step at the end adds nothing", 2, "sss", 2, true},
        {"resume goes on from the paused row", 3, "TpTpT", 2, false},
        {"a step while running pauses there", 4, "TsTT", 2, true},
        {"resume at the end starts again", 2, "TTpT", 1, false},
        {"an empty game shows nothing", 0, "TsT", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (" + c.actions + ")");
        ReplayPace pace;
        pace.total = c.total;
        // `t` is needed beside `T` for the boundary of a row: n - 1 frames must show nothing and
        // the nth must show the row.
        for (char a : c.actions) {
            if (a == 't') pace.tick();
            if (a == 'T')
                for (int i = 0; i < n; ++i) pace.tick();
            if (a == 's') pace.step();
            if (a == 'p') pace.toggle();
        }
        // Both fields are checked because a step at the end, or in an empty game, leaves `shown`
        // alone but still has to pause.
        EXPECT_EQ(pace.shown, c.shown);
        EXPECT_EQ(pace.paused, c.paused);
    }
}

// A stored guess and the key pegs it must show against the code 0,1,2,3.
struct Expected {
    // Compared as text with code_to_string, so it has to be written the way that function writes
    // it: commas and no spaces.
    const char* guess;
    // Black counts pegs of the right colour in the right hole, white those of a right colour in
    // another hole.
    int black, white;
};

// Joins the guesses with ":" into the stored progress form, so two rows give "0,0,1,1:1,0,3,2".
// There is no separator at either end, and an empty list gives an empty string.
std::string progress_of(const std::vector<Expected>& rows) {
    std::string out;
    for (const Expected& e : rows) out += (out.empty() ? "" : ":") + std::string(e.guess);
    return out;
}

// `black` and `white`: what the game screen scored for the side on loading it, when it did.
void expect_rows(const std::vector<ReplayRow>& shown, const std::vector<Expected>& stored,
                 const core::HintRow* black = nullptr, const core::HintRow* white = nullptr) {
    // Length 4 and 6 colours match the tables below, where colour 5 is the highest used.
    const core::Pegs code = core::parse_code("0,1,2,3", 4, 6).value();
    // The size check has to be an ASSERT because the loop indexes `shown` by the length of
    // `stored`. It ends only this helper; the calling test goes on.
    ASSERT_EQ(shown.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + stored[i].guess);
        EXPECT_EQ(core::code_to_string(shown[i].guess, 4), stored[i].guess);
        EXPECT_EQ(shown[i].score, (core::Score{stored[i].black, stored[i].white}));
        // Scored again from the code itself, so a wrong number in the table and the same mistake
        // in the replay could not agree unnoticed.
        EXPECT_EQ(shown[i].score, core::score_reference(code, shown[i].guess, 4))
            << "the plain scorer agrees";
        // Both rows of hints are needed for this comparison. A caller that has none leaves them
        // null and relies on the two checks above.
        if (black && white) {
            EXPECT_EQ(shown[i].score, (core::Score{(*black)[i], (*white)[i]}))
                << "the board of the loaded game scored the same";
        }
    }
}

// Row 3 shows how repeats count: against 0,1,2,3 the guess 3,1,1,5 has its first 1 in place
// (black) and its 3 out of place (white), while the second 1 and the 5 score nothing. The last row
// is the code, which fits the broken state the tests store.
const std::vector<Expected> k_own = {
    {"0,0,1,1", 1, 1}, {"1,0,3,2", 0, 4}, {"3,1,1,5", 1, 1}, {"0,1,2,3", 4, 0}};
// Two rows longer than k_own, so the two-player test can tell the longer side's length from the
// player's own.
const std::vector<Expected> k_opponent = {{"5,4,5,4", 0, 0}, {"2,2,2,2", 1, 0}, {"0,1,3,2", 2, 2},
                                          {"3,2,1,0", 0, 4}, {"0,1,2,4", 3, 0}, {"0,1,2,3", 4, 0}};

// Opens the game info dialog over the loaded game and presses its replay button.
ReplayDialog* open_replay(Screen& g) {
    g.step(60);
    // Popups already open are closed and waited out first, so the dialog opened below is the only
    // game info dialog and the button found belongs to it.
    for (auto* d : g.rt.find_all<ui::PopupDialog>()) d->close();
    EXPECT_TRUE(g.step_until([&] { return g.rt.count(names::game_info) == 0; }));
    g.step(10);
    auto* info = open_game_info_dialog(g.rt);
    g.step(2);
    info->report(1);
    g.step(ui::PopupDialog::k_pop_frames + 5);
    auto* button = g.rt.find(names::replay_button);
    EXPECT_NE(button, nullptr) << "a finished game offers its replay";
    // A function that returns a value cannot use ASSERT, so a failure is passed on as null and the
    // callers assert on the result.
    if (!button) return nullptr;
    g.tap(*button);
    EXPECT_TRUE(g.step_until([&] { return g.rt.count(names::replay) == 1; }));
    g.step(ui::PopupDialog::k_pop_frames + 5);
    return g.rt.find_first<ReplayDialog>();
}

TEST(ReplayScreen, AClassicReplayShowsTheStoredRowsAndPauseAndStepHoldIt) {
    Screen g(1080, 2160, two_player_hooks(end_of_game_hooks()));
    // The last two arguments are the stored state and the time in seconds.
    g.open_stored(4, "0,1,2,3", progress_of(k_own), core::k_state_broken, 95);
    ReplayDialog* replay = open_replay(g);
    ASSERT_NE(replay, nullptr);
    EXPECT_FALSE(replay->two_player());
    EXPECT_EQ(replay->pace().total, 4);

    // Waiting for the row itself, not for a number of frames, keeps this independent of how long
    // the replay has already run in open_replay.
    ASSERT_TRUE(g.step_until([&] { return replay->pace().shown == 1; }));
    g.tap(*g.rt.find(names::replay_pause_button));
    // Read after the tap, so a row that came in while the tap was handled does not count against
    // the pause.
    const int paused_at = replay->pace().shown;
    // Five row times would bring in all the remaining rows if the replay were still running.
    g.step(5 * ReplayPace::k_frames_per_row);
    EXPECT_EQ(replay->pace().shown, paused_at) << "a paused replay shows no more rows";
    g.tap(*g.rt.find(names::replay_step_button));
    EXPECT_EQ(replay->pace().shown, paused_at + 1) << "step shows exactly one more row";
    g.step(5 * ReplayPace::k_frames_per_row);
    EXPECT_EQ(replay->pace().shown, paused_at + 1);
    // The step left the replay paused, so this press resumes it with rows still to come.
    g.tap(*g.rt.find(names::replay_pause_button));
    ASSERT_TRUE(g.step_until([&] { return replay->pace().at_end(); }));
    expect_rows(replay->rows(1), k_own, &g.session().own.black, &g.session().own.white);

    g.tap(*g.rt.find(names::replay_back_button));
    ASSERT_TRUE(g.step_until([&] { return g.rt.count(names::replay) == 0; }));
    g.step(2);
    EXPECT_EQ(g.rt.count(names::game_info), 1) << "back returns to the game info dialog";
    EXPECT_EQ(g.rt.count(names::replay_pause_button), 0);
}

TEST(ReplayScreen, ATwoPlayerReplayShowsBothStoredSidesRowByRow) {
    Screen g(1080, 2160, two_player_hooks(end_of_game_hooks()));
    core::Session s;
    g.state.random.reseed(1);
    // Fills in a valid session first. The fields that make it a finished Common game, including
    // the codes, are then overwritten.
    core::start_classic_session(s, "player", 4, g.clock, g.state.random);
    s.gameType = core::k_type_common;
    s.gameId = "player17";
    s.p1 = "player";
    s.p2 = "rival";
    s.gameOn = 1;
    // One hour ahead of the test clock, in milliseconds, so the game has not expired when it is
    // loaded.
    s.gameExpiry = g.clock.now_ms() + 3'600'000;
    s.own.code = s.opponent.code = "0,1,2,3";
    s.own.progress = progress_of(k_own);
    s.opponent.progress = progress_of(k_opponent);
    s.own.state = s.opponent.state = core::SideState::broken;
    s.own.time = 80;
    s.opponent.time = 120;
    // The session goes through a stored record and load_game instead of being copied into place,
    // so the replay is built from what loading yields.
    const core::GameTable table{Screen::record_of(s)};
    ASSERT_EQ(core::load_game(g.state.session, table, s.gameId, 0, g.clock).code,
              core::k_load_loaded);
    g.rt.goto_screen("game");
    ReplayDialog* replay = open_replay(g);
    ASSERT_NE(replay, nullptr);
    EXPECT_TRUE(replay->two_player());
    EXPECT_EQ(replay->pace().total, 6) << "the longer side sets the length";

    // Both boards advance together, one row per step.
    g.tap(*g.rt.find(names::replay_step_button));
    g.tap(*g.rt.find(names::replay_step_button));
    // Exactly 2 also requires that no row came in by itself before the first step. A longer wait
    // in open_replay or a shorter k_frames_per_row could break this.
    EXPECT_EQ(replay->pace().shown, 2);
    EXPECT_TRUE(replay->pace().paused);
    g.tap(*g.rt.find(names::replay_pause_button));
    ASSERT_TRUE(g.step_until([&] { return replay->pace().at_end(); }));
    // `shown` runs past the player's own four rows, while the row lists keep their own lengths, as
    // expect_rows checks next.
    EXPECT_EQ(replay->pace().shown, 6);
    const core::Session& loaded = g.session();
    expect_rows(replay->rows(1), k_own, &loaded.own.black, &loaded.own.white);
    expect_rows(replay->rows(2), k_opponent);
}

}  // namespace
}  // namespace tavrik::game
