// Board scrolling on a 1080 x 2160 display (s = 1, H = 1280, a window of 880 units): rows fit
// up to guessNum 6 and the board then only gives 10 units upwards; longer boards follow the
// finger, flicks of more than 30 units jump to either end, slow drags stay where they end, and
// a finished game ends with its last row just below the top frame.
#include <gtest/gtest.h>

#include "game/controller.h"
#include "game/game_test_util.h"
#include "ui/dialogs.h"

namespace tavrik::game {
namespace {

using testing::Screen;

constexpr float k_rest = 1080;  // bottomWoodYPos at s = 1

struct Scrolling : ::testing::Test {
    // A 4-peg game with `rows` wrong guesses stored, opened and settled.
    void open(int rows) {
        if (rows == 0)
            g.open_classic_with_code(4, "0,1,2,3");
        else
            g.open_stored(4, "0,1,2,3", Screen::wrong_guesses(rows));
        ASSERT_TRUE(g.step_until([&] { return g.settled() && g.tray_ready(); }));
        ASSERT_EQ(g.session().guessNum, rows);
    }
    // End of the scroll range for the current row count: rows + o rows above the rest.
    float top_end(double o) {
        return static_cast<float>(k_rest + (g.session().guessNum + o) * 110 - 880);
    }
    void settle() {
        ASSERT_TRUE(g.step_until([&] { return !g.board().moving(); }));
    }

    Screen g{1080, 2160};
};

TEST_F(Scrolling, WhileTheRowsFitTheBoardGivesTenUnitsUpAndNoneDown) {
    for (int rows : {0, 6}) {
        SCOPED_TRACE("guessNum " + std::to_string(rows));
        open(rows);
        EXPECT_FLOAT_EQ(g.board().y, k_rest);
        float lowest = k_rest, highest = k_rest;
        g.after_frame = [&] {
            lowest = std::min(lowest, g.board().y);
            highest = std::max(highest, g.board().y);
        };
        g.drag(320, 1040, 320, 980, 10);  // up 60
        EXPECT_FLOAT_EQ(lowest, k_rest - 10) << "pulled up at most 10 units";
        g.step(25);
        EXPECT_FLOAT_EQ(g.board().y, k_rest) << "and springs back";
        g.drag(320, 1000, 320, 1060, 10);  // down 60
        EXPECT_FLOAT_EQ(highest, k_rest);
        g.after_frame = nullptr;
        g.step(25);
        EXPECT_FLOAT_EQ(g.board().y, k_rest);
    }
}

TEST_F(Scrolling, FromGuessNumSevenTheLatestRowIsBroughtIntoView) {
    open(7);
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5));
    // The row being filled sits just below the top frame.
    EXPECT_FLOAT_EQ(g.board().row_y(7), 200 + 110);
}

TEST_F(Scrolling, FlicksOfMoreThanThirtyUnitsJumpToEitherEnd) {
    open(10);
    ASSERT_FLOAT_EQ(g.board().y, top_end(1.5));
    g.drag(320, 800, 320, 769, 5);  // a flick up of 31
    settle();
    EXPECT_FLOAT_EQ(g.board().y, k_rest);
    g.drag(320, 800, 320, 831, 5);  // down 31
    settle();
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5));
    g.drag(320, 800, 320, 769, 5);
    settle();
    g.drag(320, 800, 320, 830, 5);  // down 30: only the drag itself moved it
    settle();
    EXPECT_FLOAT_EQ(g.board().y, k_rest + 30);
}

TEST_F(Scrolling, ASlowDragStaysWhereItEndsWithinTheRange) {
    open(10);
    g.drag(320, 800, 320, 769, 5);
    settle();
    g.drag(320, 700, 320, 850, 30);  // down 150 over half a second
    settle();
    EXPECT_FLOAT_EQ(g.board().y, k_rest + 150);
    g.drag(320, 400, 320, 1000, 30);  // far beyond the end: held at the end
    settle();
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5));
    g.drag(320, 1000, 320, 400, 40);  // far below the rest: pulled 10, then back
    settle();
    EXPECT_FLOAT_EQ(g.board().y, k_rest);
}

TEST_F(Scrolling, TheWheelAndTheArrowKeysScrollWithinTheSameEnds) {
    open(10);
    ASSERT_FLOAT_EQ(g.board().y, top_end(1.5));
    auto wheel = [&](float y, float dy) {
        g.rt.wheel(320, y, 0, dy);
        g.step(1);
    };
    auto key = [&](engine::Key k) {
        engine::InputEvent in;
        in.kind = engine::InputEvent::Kind::key;
        in.key.key = k;
        g.rt.push_input(std::move(in));
        g.step(1);
    };
    wheel(600, 100);  // down: towards the older rows
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5) - 100);
    wheel(600, 5000);
    EXPECT_FLOAT_EQ(g.board().y, k_rest) << "held at the rest, not pulled past it";
    key(engine::Key::up);
    EXPECT_FLOAT_EQ(g.board().y, k_rest + 110) << "one row";
    wheel(600, -5000);
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5));
    wheel(1150, 300);  // over the tray, below the board's window
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5));
    ui::raise_message(g.rt, "a dialog", ui::INFO_MESSAGE);
    g.step(40);
    wheel(600, 300);
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5)) << "no scrolling under a dialog";
}

TEST_F(Scrolling, NoDragWhileAPegIsHeldOrADialogIsOpen) {
    open(10);
    g.drag(320, 800, 320, 769, 5);
    settle();
    ui::raise_message(g.rt, "Hello", ui::INFO_MESSAGE);
    g.step();
    g.drag(320, 600, 320, 700, 30);
    EXPECT_FLOAT_EQ(g.board().y, k_rest);
    ui::close_message_dialogs(g.rt);
    ASSERT_TRUE(g.step_until([&] { return !ui::any_dialog_open(g.rt); }));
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
    g.open_stored(4, "0,1,2,3", Screen::wrong_guesses(8) + ":0,1,2,3");
    ASSERT_TRUE(g.step_until([&] { return g.settled() && g.tray_ready(); }));
    const core::Session& s = g.session();
    EXPECT_EQ(s.gameState, core::k_state_broken);
    EXPECT_EQ(s.guessNum, 9);
    EXPECT_EQ(s.showPuzzle, 1);
    EXPECT_EQ(g.rt.count(names::cover), 0);
    EXPECT_EQ(g.rt.count(names::row), 0) << "no new row";
    EXPECT_EQ(g.rt.count(names::replay_row), 0) << "the board draws the replayed rows";
    EXPECT_FLOAT_EQ(g.board().y, top_end(0.5));
    EXPECT_FLOAT_EQ(g.board().row_y(8), 310);
    // A drag reaches one row further; a flick down stops at the half-row end.
    g.drag(320, 700, 320, 1000, 30);
    settle();
    EXPECT_FLOAT_EQ(g.board().y, top_end(1.5));
    g.drag(320, 800, 320, 769, 5);
    settle();
    g.drag(320, 800, 320, 850, 5);
    settle();
    EXPECT_FLOAT_EQ(g.board().y, top_end(0.5));
}

}  // namespace
}  // namespace tavrik::game
