// Placing pegs by touch: quick taps fill the row in order, the guess button waits for the last
// landing, placed pegs come out, move and swap by drag, a held peg follows the finger only after
// 10 frames, dialogs and submitted rows freeze the pegs, and random touches anywhere never
// corrupt the row.
#include <gtest/gtest.h>

#include "core/random.h"
#include "game/controller.h"
#include "game/game_test_util.h"
#include "ui/dialogs.h"

namespace tavrik::game {
namespace {

using testing::Screen;

struct Placement : ::testing::Test {
    Placement() {
        g.open_classic_with_code(4, "0,1,2,3");
        EXPECT_TRUE(g.step_until([&] { return g.tray_ready(); }));
    }
    const core::Pegs& row() {
        return g.session().own.guesses[static_cast<std::size_t>(g.session().own.rows)];
    }
    core::Pegs cells(std::initializer_list<int> v) {
        core::Pegs p = core::filled_pegs(-1);
        std::copy(v.begin(), v.end(), p.begin());
        return p;
    }
    void fill(std::initializer_list<int> colours) {
        for (int c : colours) g.tap(*g.tray_peg(c));
        ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    }
    // Drags from one element's centre to a point, slowly enough that the peg follows.
    void drag_to(const engine::Element& from, float x, float y) {
        g.drag(from.x, from.y, x, y, 16);
    }

    Screen g{1080, 2160};
};

TEST_F(Placement, QuickTapsFillTheHolesInOrderAndTheButtonWaitsForTheLastLanding) {
    for (int c : {3, 1, 4, 1}) {
        ASSERT_NE(g.tray_peg(c), nullptr)
            << "the tray gives a new peg of colour " << c << " at once";
        g.tap(*g.tray_peg(c));
    }
    // Each tap claimed the leftmost hole still empty, also while earlier pegs were flying.
    const int tapped[] = {3, 1, 4, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(row()[static_cast<std::size_t>(i)] == -2 ||
                    row()[static_cast<std::size_t>(i)] == tapped[i]);
    int landed_frame = -1, ready_frame = -1;
    for (int f = 0; f < 80; ++f) {
        bool landing = false;
        for (Peg* p : g.rt.find_all<Peg>()) landing = landing || p->landing();
        if (!landing && landed_frame < 0) landed_frame = f;
        if (g.session().submitReady == 1 && ready_frame < 0) ready_frame = f;
        if (landing) {
            ASSERT_EQ(g.session().submitReady, 0) << "ready while a peg is still flying";
        }
        g.step();
    }
    EXPECT_EQ(row(), cells({3, 1, 4, 1}));
    EXPECT_GE(ready_frame, landed_frame);
    EXPECT_LE(ready_frame - landed_frame, 11);
    for (int i = 0; i < 4; ++i) ASSERT_NE(g.row_peg_at(i), nullptr);
}

TEST_F(Placement, ClaimedHolesAreSkippedWhilePegsFly) {
    g.tap(*g.tray_peg(5));
    g.tap(*g.tray_peg(5));
    EXPECT_EQ(row()[0], -2);
    EXPECT_EQ(row()[1], -2);
    EXPECT_EQ(row()[2], -1);
}

TEST_F(Placement, ATapOnAPlacedPegTakesItOutAndFreesItsHoleAtOnce) {
    fill({0, 1, 2, 3});
    ASSERT_EQ(g.session().submitReady, 1);
    const int pegs = g.rt.count(names::peg);
    g.tap(*g.row_peg_at(1));
    EXPECT_EQ(row(), cells({0, -1, 2, 3}));
    // The hole is empty from this moment, so a press now submits nothing.
    EXPECT_EQ(g.session().submitReady, 0);
    g.press_guess();
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    EXPECT_EQ(g.session().own.progress, "");
    EXPECT_EQ(g.rt.count(names::peg), pegs - 1) << "the peg taken out disappears in the tray";
    g.tap(*g.tray_peg(5));
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    EXPECT_EQ(row(), cells({0, 5, 2, 3}));
    EXPECT_EQ(g.session().submitReady, 1);
}

TEST_F(Placement, DragsMoveSwapAndTakeOut) {
    fill({0, 1, 2});  // hole 3 stays empty
    const GameLayout& L = controller_of(g.rt).layout();
    // Onto the empty hole: a move.
    drag_to(*g.row_peg_at(0), g.row_hole(3)->x, g.row_hole(3)->y);
    EXPECT_EQ(row(), cells({-1, 1, 2, 0})) << "both cells change at once";
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    ASSERT_NE(g.row_peg_at(3), nullptr);
    EXPECT_EQ(g.row_peg_at(3)->color, 0);
    // Onto another peg: a swap.
    drag_to(*g.row_peg_at(1), g.row_peg_at(3)->x, g.row_peg_at(3)->y);
    EXPECT_EQ(row(), cells({-1, 0, 2, 1}));
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    EXPECT_EQ(g.row_peg_at(1)->color, 0);
    EXPECT_EQ(g.row_peg_at(3)->color, 1);
    // Into empty space above the row: out.
    drag_to(*g.row_peg_at(2), L.centerX, 500);
    EXPECT_EQ(row(), cells({-1, 0, -1, 1}));
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    EXPECT_EQ(g.row_pegs().size(), 2u);
    // A tray peg dragged onto an empty hole lands there; onto a taken one it goes home.
    drag_to(*g.tray_peg(4), g.row_hole(2)->x, g.row_hole(2)->y);
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    EXPECT_EQ(row(), cells({-1, 0, 4, 1}));
    drag_to(*g.tray_peg(5), g.row_hole(2)->x, g.row_hole(2)->y);
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    EXPECT_EQ(row(), cells({-1, 0, 4, 1}));
    EXPECT_FLOAT_EQ(g.tray_peg(5)->x, L.tray_x(5));
    EXPECT_FLOAT_EQ(g.tray_peg(5)->y, L.base);
}

TEST_F(Placement, AHeldPegFollowsTheFingerOnlyAfterTenFrames) {
    Peg* p = g.tray_peg(2);
    const float x0 = p->x, y0 = p->y;
    g.rt.press(x0, y0);
    g.step();
    for (int f = 1; f <= 20; ++f) {
        g.rt.move(x0, y0 - 4 * static_cast<float>(f));
        g.step();
        if (p->pressedTime <= 10) {
            ASSERT_FLOAT_EQ(p->y, y0) << "frame " << f;
        }
    }
    EXPECT_FLOAT_EQ(p->y, y0 - 80);
    EXPECT_GT(p->scale, controller_of(g.rt).layout().get_peg_scale()) << "drawn larger while held";
    // Released still over its own tray hole after a real move: a drag, so it flies home and
    // nothing is placed.
    g.rt.move(x0, y0 - 30);
    g.step();
    g.rt.release(x0, y0 - 30);
    g.step();
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    EXPECT_EQ(row(), cells({-1, -1, -1, -1}));
    EXPECT_FLOAT_EQ(p->x, x0);
    EXPECT_EQ(g.session().pressed, 0);
}

TEST_F(Placement, ATapWhenTheRowIsFullChangesNothing) {
    fill({0, 1, 2, 3});
    const int pegs = g.rt.count(names::peg);
    g.tap(*g.tray_peg(4));
    g.step(30);
    EXPECT_EQ(row(), cells({0, 1, 2, 3}));
    EXPECT_EQ(g.rt.count(names::peg), pegs);
}

TEST_F(Placement, PegsIgnoreTouchesUnderADialogAndAHeldPegWaitsForItToClose) {
    ui::raise_message(g.rt, "Hello", ui::INFO_MESSAGE);
    g.step();
    g.audio.played.clear();
    g.tap(*g.tray_peg(0));
    g.step(30);
    EXPECT_EQ(row(), cells({-1, -1, -1, -1}));
    EXPECT_TRUE(std::find(g.audio.played.begin(), g.audio.played.end(), engine::Sound::click) ==
                g.audio.played.end());
    ui::close_message_dialogs(g.rt);
    ASSERT_TRUE(g.step_until(
        [&] { return g.session().game_clickable == 1 && !ui::any_dialog_open(g.rt); }));

    // Held, then a dialog opens: the release is ignored and the peg stays held.
    Peg* p = g.tray_peg(0);
    g.rt.press(p->x, p->y);
    g.step(3);
    ui::raise_message(g.rt, "Again", ui::INFO_MESSAGE);
    g.rt.release(p->x, p->y);
    g.step();
    EXPECT_EQ(p->pressed, 1);
    ui::close_message_dialogs(g.rt);
    ASSERT_TRUE(g.step_until([&] { return !ui::any_dialog_open(g.rt); }));
    // The next release with no dialog open is handled where the peg is then: it has followed
    // the finger back to where it was pressed, so this is a tap.
    const float x0 = p->originalX, y0 = p->originalY;
    g.rt.press(x0, y0);
    g.step();
    g.rt.release(x0, y0);
    g.step();
    EXPECT_EQ(p->pressed, 0);
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    EXPECT_EQ(row(), cells({0, -1, -1, -1}));
}

TEST_F(Placement, ASubmittedRowIgnoresTouchesAndTwoFastPressesSubmitOnce) {
    fill({0, 0, 1, 1});
    const engine::Element* button = g.rt.find(names::guess);
    g.tap(*button);
    g.tap(*button);
    // Its pegs are frozen until the row closes: taps, drags and the tray change nothing.
    if (Peg* p = g.row_peg_at(0)) g.tap(*p);
    if (Peg* p = g.row_peg_at(1)) drag_to(*p, g.row_peg_at(3)->x, g.row_peg_at(3)->y);
    g.tap(*g.tray_peg(5));
    ASSERT_TRUE(g.step_until([&] { return g.session().own.rows == 1 && g.settled(); }));
    EXPECT_EQ(g.session().own.progress, "0,0,1,1");
    EXPECT_EQ(g.session().own.guesses[0], cells({0, 0, 1, 1}));
    EXPECT_EQ(row(), cells({-1, -1, -1, -1}));
    EXPECT_EQ(g.row_pegs().size(), 0u);
    EXPECT_EQ(g.session().pressed, 0);
}

// Random presses, drags and releases anywhere, outside the view too, with the guess button in
// the mix: the row stays sound after every frame and only full rows are ever scored.
class RandomTouches : public ::testing::TestWithParam<int> {};

TEST_P(RandomTouches, NeverCorruptTheRow) {
    Screen g(1080, 2160);
    std::uint64_t seed = 99;
    g.open_classic(GetParam(), seed);
    int scored = 0;
    std::string first_problem;
    g.after_frame = [&] {
        if (first_problem.empty()) first_problem = g.row_problems();
    };
    core::Random random(12345 + static_cast<std::uint64_t>(GetParam()));
    const float H = static_cast<float>(g.rt.metrics().height);
    auto point = [&](float& x, float& y) {
        // Mostly where the pegs and rows are, sometimes anywhere or off the view.
        if (random.chance(0.7)) {
            std::vector<engine::Element*> all = g.rt.live_elements();
            const engine::Element* e = all[static_cast<std::size_t>(random.below(all.size()))];
            x = e->x + static_cast<float>(random.range(-20, 20));
            y = e->y + static_cast<float>(random.range(-20, 20));
        } else {
            x = static_cast<float>(random.range(-100, 740));
            y = static_cast<float>(random.range(-100, static_cast<std::int64_t>(H) + 100));
        }
    };
    for (int action = 0; action < 900; ++action) {
        // The back button leaves and the forfeit button may quit: come back, or start anew.
        if (g.rt.screen() != "game") g.rt.goto_screen("game");
        if (core::is_finished(g.session().own.state)) {
            scored += core::count_guesses(g.session().own.progress);
            g.open_classic(GetParam(), ++seed);
        }
        float x1, y1, x2, y2;
        point(x1, y1);
        point(x2, y2);
        switch (random.below(7)) {
            case 0:
                g.tap(x1, y1);
                break;
            case 1:
                g.drag(x1, y1, x2, y2, static_cast<int>(random.range(1, 25)));
                break;
            case 2:  // two fingers' worth: presses and releases in one frame
                g.rt.press(x1, y1);
                g.rt.release(x1, y1);
                g.rt.press(x2, y2);
                g.step();
                g.rt.release(x2, y2);
                g.step();
                break;
            case 3:
                g.press_guess();
                break;
            case 4:
                g.step(static_cast<int>(random.range(1, 30)));
                break;
            default:  // a peg from the tray, the way a player fills rows
                if (Peg* p = g.tray_peg(static_cast<int>(
                        random.below(static_cast<std::uint64_t>(g.session().totalColor)))))
                    g.tap(*p);
                break;
        }
        ASSERT_TRUE(first_problem.empty()) << "after action " << action << ": " << first_problem;
    }
    g.step(200);
    EXPECT_TRUE(first_problem.empty()) << first_problem;
    scored += core::count_guesses(g.session().own.progress);
    EXPECT_GT(scored, 0) << "the touches should have scored some rows";
}

INSTANTIATE_TEST_SUITE_P(Lengths, RandomTouches, ::testing::Values(4, 8),
                         [](const auto& info) { return "length" + std::to_string(info.param); });

}  // namespace
}  // namespace tavrik::game
