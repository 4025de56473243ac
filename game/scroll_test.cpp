// Board scrolling on a 1080 x 2160 display (s = 1, H = 1280, a window of 880 units): rows fit
// up to guessNum 6 and the board then only gives 10 units upwards; longer boards follow the
// finger, flicks of more than 30 units jump to either end, slow drags stay where they end, and
// a finished side ends with its last row just below the top frame. The player's board and the
// opponent's (view 1, 1000 units to the right) scroll alike; each case runs on both.
#include <gtest/gtest.h>

#include "game/board_scroll.h"
#include "game/controller.h"
#include "game/game_test_util.h"
#include "game/opponent_board.h"
#include "ui/dialogs.h"

namespace tavrik::game {
namespace {

using testing::Screen;

constexpr float k_rest = 1080;  // bottomWoodYPos at s = 1
const std::string k_code = "0,1,2,3";

enum class Which { own, opponent };

std::string which_name(const ::testing::TestParamInfo<Which>& info) {
    return info.param == Which::own ? "PlayersBoard" : "OpponentsBoard";
}

// One board on show with `rows` rows on it: the player's board of a stored Classic game, or
// the opponent's board of a Common game whose opponent has made those guesses.
struct BoardScrolling : ::testing::TestWithParam<Which> {
    bool opponent() const { return GetParam() == Which::opponent; }

    // `finished`: the side of the rows broke the code with its last one.
    void open(int rows, bool finished = false) {
        const std::string progress =
            finished ? Screen::wrong_guesses(rows - 1) + ":" + k_code : Screen::wrong_guesses(rows);
        if (!opponent()) {
            if (rows == 0)
                g.open_classic_with_code(4, k_code);
            else
                g.open_stored(4, k_code, progress);
            ASSERT_TRUE(g.step_until([&] { return g.settled() && g.tray_ready(); }));
            ASSERT_EQ(g.session().own.rows, rows);
            return;
        }
        open_common();
        // What the watch of the opponent's node puts into the session, then the board's
        // refresh.
        core::Session& s = g.session();
        s.opponent.code = k_code;
        s.opponent.progress = progress;
        s.opponent.state = finished ? core::SideState::broken : core::SideState::playing;
        s.opponent.code_pegs = core::parse_code(k_code, 4, s.totalColor).value();
        s.opponent.guesses = core::filled_guess_table(-1);
        const auto guesses = core::parse_progress(progress, 4, s.totalColor, s.maxGuess).value();
        for (std::size_t i = 0; i < guesses.size(); ++i) s.opponent.guesses[i] = guesses[i];
        s.opponent.rows = static_cast<int>(guesses.size());
        g.rt.find_first<OpponentBoard>()->run_timer(0);
        g.rt.show_view(1);
        settle();
    }
    // A Common game of 4 pegs the player has just begun, opened as the game list opens one.
    void open_common() {
        core::Session s;
        g.state.random.reseed(1);
        core::start_classic_session(s, "player", 4, g.clock, g.state.random);
        s.gameType = core::k_type_common;
        s.gameId = "player1700000000";
        s.gameExpiry = g.clock.now_ms() + 3'600'000;
        s.own.code = k_code;
        s.opponent.code = k_code;
        s.p2 = "rival";
        s.own.state = core::SideState::playing;
        s.opponent.state = core::SideState::fresh;
        const core::GameTable table{Screen::record_of(s)};
        ASSERT_EQ(core::load_game(g.session(), table, s.gameId, 0, g.clock).code,
                  core::k_load_loaded);
        g.rt.goto_screen("game");
        ASSERT_TRUE(g.step_until([&] { return g.settled() && g.tray_ready(); }));
    }

    ScrollingBoard& board() {
        if (opponent()) return *g.rt.find_first<OpponentBoard>();
        return g.board();
    }
    int rows() { return opponent() ? g.session().opponent.rows : g.session().own.rows; }
    // End of the scroll range for the board's rows: rows + o rows above the rest.
    float top_end(double o) { return static_cast<float>(k_rest + (rows() + o) * 110 - 880); }
    void settle() {
        ASSERT_TRUE(g.step_until([&] { return !board().moving(); }));
    }
    void wheel(float y, float dy) {
        g.rt.wheel(320, y, 0, dy);
        g.step(1);
    }
    void key(engine::Key k) {
        engine::InputEvent in;
        in.kind = engine::InputEvent::Kind::key;
        in.key.key = k;
        g.rt.push_input(std::move(in));
        g.step(1);
    }

    Screen g{1080, 2160,
             GetParam() == Which::opponent ? two_player_hooks(GameHooks{}) : GameHooks{}};
};

INSTANTIATE_TEST_SUITE_P(Both, BoardScrolling, ::testing::Values(Which::own, Which::opponent),
                         which_name);

TEST_P(BoardScrolling, WhileTheRowsFitTheBoardGivesTenUnitsUpAndNoneDown) {
    for (int rows : {0, 6}) {
        SCOPED_TRACE("rows " + std::to_string(rows));
        open(rows);
        EXPECT_FLOAT_EQ(board().y, k_rest);
        float lowest = k_rest, highest = k_rest;
        g.after_frame = [&] {
            lowest = std::min(lowest, board().y);
            highest = std::max(highest, board().y);
        };
        g.drag(320, 1040, 320, 980, 10);  // up 60
        EXPECT_FLOAT_EQ(lowest, k_rest - 10) << "pulled up at most 10 units";
        g.step(25);
        EXPECT_FLOAT_EQ(board().y, k_rest) << "and springs back";
        g.drag(320, 1000, 320, 1060, 10);  // down 60
        EXPECT_FLOAT_EQ(highest, k_rest);
        g.after_frame = nullptr;
        g.step(25);
        EXPECT_FLOAT_EQ(board().y, k_rest);
    }
}

TEST_P(BoardScrolling, APulledBoardFollowsTheFingerBackToItsRest) {
    open(3);
    g.rt.press(320, 1040);
    g.step();
    for (float y : {1030.f, 1020.f, 1010.f}) {
        g.rt.move(320, y);
        g.step();
    }
    EXPECT_FLOAT_EQ(board().y, k_rest - 10) << "pulled up";
    // Still held, the finger comes back down past where it went down.
    for (float y : {1036.f, 1050.f}) {
        g.rt.move(320, y);
        g.step();
    }
    EXPECT_FLOAT_EQ(board().y, k_rest) << "at rest while the finger is below its start";
    g.rt.release(320, 1050);
    g.step(25);
    EXPECT_FLOAT_EQ(board().y, k_rest);
}

TEST_P(BoardScrolling, OnlyATouchOnTheRowsDragsTheBoard) {
    open(2);  // the touch area: three rows above the rest, from y 750 to 1080
    float lowest = k_rest;
    g.after_frame = [&] { lowest = std::min(lowest, board().y); };
    g.drag(320, 600, 320, 540, 10);  // in the window, above the rows
    EXPECT_FLOAT_EQ(lowest, k_rest) << "a touch above the rows is not on the board";
    g.drag(320, 1000, 320, 940, 10);
    EXPECT_FLOAT_EQ(lowest, k_rest - 10);
    g.after_frame = nullptr;
}

TEST_P(BoardScrolling, FlicksOfMoreThanThirtyUnitsJumpToEitherEnd) {
    open(10);
    // The latest row in view: the row being filled on the player's board, the opponent's
    // last row on theirs.
    ASSERT_FLOAT_EQ(board().y, top_end(opponent() ? 0.5 : 1.5));
    g.drag(320, 800, 320, 769, 5);  // a flick up of 31
    settle();
    EXPECT_FLOAT_EQ(board().y, k_rest);
    g.drag(320, 800, 320, 831, 5);  // down 31
    settle();
    EXPECT_FLOAT_EQ(board().y, top_end(1.5));
    g.drag(320, 800, 320, 769, 5);
    settle();
    g.drag(320, 800, 320, 830, 5);  // down 30: only the drag itself moved it
    settle();
    EXPECT_FLOAT_EQ(board().y, k_rest + 30);
}

TEST_P(BoardScrolling, ASlowDragStaysWhereItEndsWithinTheRange) {
    open(10);
    g.drag(320, 800, 320, 769, 5);
    settle();
    g.drag(320, 700, 320, 850, 30);  // down 150 over half a second
    settle();
    EXPECT_FLOAT_EQ(board().y, k_rest + 150);
    g.drag(320, 400, 320, 1000, 30);  // far beyond the end: held at the end
    settle();
    EXPECT_FLOAT_EQ(board().y, top_end(1.5));
    g.drag(320, 1000, 320, 400, 40);  // far below the rest: pulled 10, then back
    settle();
    EXPECT_FLOAT_EQ(board().y, k_rest);
}

TEST_P(BoardScrolling, TheWheelAndTheArrowKeysScrollTheBoardOnShowWithinTheSameEnds) {
    open(10);
    const float start = board().y;
    const float own_start = g.board().y;
    wheel(600, 100);  // down: towards the older rows
    EXPECT_FLOAT_EQ(board().y, start - 100);
    wheel(600, 5000);
    EXPECT_FLOAT_EQ(board().y, k_rest) << "held at the rest, not pulled past it";
    key(engine::Key::up);
    EXPECT_FLOAT_EQ(board().y, k_rest + 110) << "one row";
    wheel(600, -5000);
    EXPECT_FLOAT_EQ(board().y, top_end(1.5));
    wheel(1150, 300);  // over the tray, below the board's window
    EXPECT_FLOAT_EQ(board().y, top_end(1.5));
    if (opponent()) {
        EXPECT_FLOAT_EQ(g.board().y, own_start) << "the board not on show stays";
    }
    ui::raise_message(g.rt, "a dialog", ui::INFO_MESSAGE);
    g.step(40);
    wheel(600, 300);
    EXPECT_FLOAT_EQ(board().y, top_end(1.5)) << "no scrolling under a dialog";
}

TEST_P(BoardScrolling, NoDragWhileADialogIsOpen) {
    open(10);
    g.drag(320, 800, 320, 769, 5);
    settle();
    ui::raise_message(g.rt, "Hello", ui::INFO_MESSAGE);
    g.step();
    g.drag(320, 600, 320, 700, 30);
    EXPECT_FLOAT_EQ(board().y, k_rest);
}

TEST_P(BoardScrolling, AFinishedSidesFlickDownStopsHalfARowBelowTheTopFrame) {
    open(9, true);
    EXPECT_FLOAT_EQ(board().y, top_end(0.5));
    // A drag reaches one row further; a flick down stops at the half-row end.
    g.drag(320, 700, 320, 1000, 30);
    settle();
    EXPECT_FLOAT_EQ(board().y, top_end(1.5));
    g.drag(320, 800, 320, 769, 5);
    settle();
    g.drag(320, 800, 320, 850, 5);
    settle();
    EXPECT_FLOAT_EQ(board().y, top_end(0.5));
}

// The player's board alone.
struct Scrolling : ::testing::Test {
    // A 4-peg game with `rows` wrong guesses stored, opened and settled.
    void open(int rows) {
        g.open_stored(4, k_code, Screen::wrong_guesses(rows));
        ASSERT_TRUE(g.step_until([&] { return g.settled() && g.tray_ready(); }));
        ASSERT_EQ(g.session().own.rows, rows);
    }
    float top_end(double o) {
        return static_cast<float>(k_rest + (g.session().own.rows + o) * 110 - 880);
    }
    void settle() {
        ASSERT_TRUE(g.step_until([&] { return !g.board().moving(); }));
    }

    Screen g{1080, 2160};
};

TEST_F(Scrolling, FromGuessNumSevenTheLatestRowIsBroughtIntoView) {
    open(7);
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5));
    // The row being filled sits just below the top frame.
    EXPECT_FLOAT_EQ(g.board().row_y(7), 200 + 110);
}

TEST_F(Scrolling, NoDragWhileAPegIsHeld) {
    open(10);
    g.drag(320, 800, 320, 769, 5);
    settle();
    // Holding a tray peg and moving it into the upper half scrolls once to the current row,
    // and the finger's movement never drags the board.
    Peg* p = g.tray_peg(2);
    g.drag(p->x, p->y, p->x, 500, 15);
    EXPECT_EQ(p->moveBoard, 0) << "forgotten on release";
    settle();
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5));
}

TEST_F(Scrolling, AFinishedGameEndsWithItsLastRowBelowTheTopFrame) {
    // The ninth stored guess broke the code although the stored state still says 1.
    g.open_stored(4, k_code, Screen::wrong_guesses(8) + ":" + k_code);
    ASSERT_TRUE(g.step_until([&] { return g.settled() && g.tray_ready(); }));
    const core::Session& s = g.session();
    EXPECT_EQ(s.own.state, core::SideState::broken);
    EXPECT_EQ(s.own.rows, 9);
    EXPECT_EQ(s.showPuzzle, 1);
    EXPECT_EQ(g.rt.count(names::cover), 0);
    EXPECT_EQ(g.rt.count(names::row), 0) << "no new row";
    EXPECT_EQ(g.rt.count(names::replay_row), 0) << "the board draws the replayed rows";
    EXPECT_FLOAT_EQ(g.board().y, top_end(0.5));
    EXPECT_FLOAT_EQ(g.board().row_y(8), 310);
}

}  // namespace
}  // namespace tavrik::game
